"""The suite's programs as the runner knows them, read from programs/programs.json, the table the
build reads too (cmake/program-table.cmake): for each program its method, array length, how it
runs, what work-count counts, how its floor and expected exponent are made, the line it must agree
on, its serial counterpart and the textbook loops beside it. A row that is not well formed stops
the runner with the row and the field named."""

import json
import os
from dataclasses import dataclass

from .errors import fail, reading_error
from .kinds import FloorForm, WorkKind

DEFAULT_N = 100_000         # SORTSUITE_N's default: the bubble and pair sorts and fill-only
DEFAULT_N_LARGE = 10_000_000   # SORTSUITE_N_LARGE's default: the qsort programs
CHUNKS = 8                  # SORTSUITE_CHUNKS: qs-chunked's chunks, whatever the team size

TABLE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__)))), "programs",
                     "programs.json")

# The rates floor-probe measures; every floor starts with the fill, the rest are the sorts' kernels.
FILL_RATE = "fill"
# The CPU's own peak of the basic operation: compare-exchanges of independent vector pairs.
PEAK_RATE = "peak"
KERNEL_RATES = ("bubble_fixed", "bubble_flagged", "bubble_scan", "pair_phase", "pair_phase_counted", "lane_walk",
                "tile_pass", "order_check", "qsort", "qsort_runs")
# What a row's fields may hold. model: "serial", "omp" (thread teams sized by the OpenMP runtime) or
# "acc" (OpenACC kernels); links: what the program links for its model besides harness and kernels.
LENGTHS = ("N", "N_LARGE")
MODEL_LINKS = {"serial": [], "omp": ["OpenMP::OpenMP_CXX"], "acc": ["sortsuite_offload"]}
WORK_UNITS = tuple(WorkKind)
FLOOR_FORMS = tuple(FloorForm)
REGION_FORMS = ("empty", "flag_store", "reduction_fold")   # floor-probe's region kinds
TEAM_START = "team_start"   # beside them: what a fresh process pays once to start the team
TEAM_QSORT = "qsort_team"   # and each member's qsort while the others sort theirs, with its speed's share
EXPONENTS = (1, 2, "N log N")
LINES = ("raw", "sorted")
# The textbook loops of reference/textbook.hpp, as tools/textbook-sort.cpp runs them by name.
TEXTBOOK_LOOPS = ("bubble-fixed", "bubble-shortened", "bubble-flagged", "bubble-scan", "pairs")
FIELDS = ("name", "method", "length", "model", "links", "work", "floor", "floor_kernels", "region", "exponent",
          "team_exponent", "base", "line", "textbook")


@dataclass(frozen=True)
class Sizes:
    """The two array lengths a build tree was configured with (SORTSUITE_N, SORTSUITE_N_LARGE)."""
    small: int = DEFAULT_N
    large: int = DEFAULT_N_LARGE

    def of(self, program):
        """The array length of `program` in a build of these sizes."""
        return self.small if program.size == "N" else self.large


@dataclass(frozen=True)
class Program:
    """One program of the suite: one row of the table."""
    name: str
    method: str
    size: str                 # "N" or "N_LARGE"
    model: str
    base: str | None          # the serial counterpart its speed is compared against
    work: WorkKind            # what work-count counts for it
    floor: FloorForm          # how its floor is made (see floors.floor_terms)
    floor_kernels: tuple      # the rates its floor takes besides the fill
    region: str | None        # the region probe that stands for one of its threaded regions
    exponent: int | str       # time against N: N^exponent, or "N log N"
    team_exponent: tuple | None   # (low, high) instead, at a team above one
    line: str                 # "raw": it prints the unsorted data; "sorted"
    textbook: tuple = ()      # the textbook loops timed and counted beside it, its method's own first

    @property
    def group(self):
        """Programs of one group must print the same line; "raw" is the unsorted data."""
        if self.line == "raw":
            return "raw"
        return "small" if self.size == "N" else "large"

    @property
    def threaded(self):
        return self.model == "omp"

    @property
    def offloaded(self):
        return self.model == "acc"

    @property
    def beside_peak(self):
        """A serial program made of compare-exchanges, whose rate is set beside the CPU's peak."""
        return self.model == "serial" and self.work in (WorkKind.PASSES, WorkKind.SWEEPS)


def field(row, where, key, allowed):
    """Field `key` of `row`, which must be one of `allowed`; a SuiteError names the row otherwise."""
    value = row[key]
    if isinstance(value, bool) or value not in allowed:
        fail("%s: \"%s\" is %s, not one of %s" % (where, key, json.dumps(value), ", ".join(
            json.dumps(a) for a in allowed)))
    return value


def program_of(row, where):
    """The Program of one table row; a SuiteError names the row and the field that is wrong."""
    if not isinstance(row, dict):
        fail("%s is %s, not an object" % (where, type(row).__name__))
    name = row.get("name")
    if not isinstance(name, str) or not name or not all(c.islower() or c.isdigit() or c == "-" for c in name) \
            or not name[0].islower():
        fail("%s: \"name\" is %s, not a program name of lower-case letters, digits and '-'" % (where, json.dumps(name)))
    where = "%s (%s)" % (where, name)
    missing = [k for k in FIELDS if k not in row]
    unknown = [k for k in row if k not in FIELDS]
    if missing or unknown:
        fail("%s: %s; a row has %s" % (where, "; ".join(["no field \"%s\"" % k for k in missing] + [
            "unknown field \"%s\"" % k for k in unknown]), ", ".join(FIELDS)))
    method = row["method"]
    if not isinstance(method, str) or not method:
        fail("%s: \"method\" is %s, not a text" % (where, json.dumps(method)))
    model = field(row, where, "model", tuple(MODEL_LINKS))
    if row["links"] != MODEL_LINKS[model]:
        fail("%s: \"links\" is %s; model %s links %s" % (where, json.dumps(row["links"]), model,
                                                         json.dumps(MODEL_LINKS[model])))
    kernels = row["floor_kernels"]
    if not isinstance(kernels, list):
        fail("%s: \"floor_kernels\" is %s, not a list" % (where, json.dumps(kernels)))
    for kernel in kernels:
        field({"floor_kernels": kernel}, where, "floor_kernels", KERNEL_RATES)
    team_exponent = row["team_exponent"]
    if team_exponent is not None and not (
            isinstance(team_exponent, list) and len(team_exponent) == 2 and
            all(isinstance(x, (int, float)) and not isinstance(x, bool) and x > 0 for x in team_exponent) and
            team_exponent[0] <= team_exponent[1]):
        fail("%s: \"team_exponent\" is %s, not null or [low, high]" % (where, json.dumps(team_exponent)))
    loops = row["textbook"]
    if not isinstance(loops, list):
        fail("%s: \"textbook\" is %s, not a list" % (where, json.dumps(loops)))
    for loop in loops:
        field({"textbook": loop}, where, "textbook", TEXTBOOK_LOOPS)
    work = WorkKind(field(row, where, "work", WORK_UNITS))
    if loops and work not in (WorkKind.PASSES, WorkKind.SWEEPS):
        fail("%s: \"textbook\" is %s, but a textbook loop stands beside a program of passes or sweeps" % (
            where, json.dumps(loops)))
    base = row["base"]
    if base is not None and not isinstance(base, str):
        fail("%s: \"base\" is %s, not null or a program's name" % (where, json.dumps(base)))
    return Program(name=name, method=method, size=field(row, where, "length", LENGTHS), model=model, base=base,
                   work=work,
                   floor=FloorForm(field(row, where, "floor", FLOOR_FORMS)),
                   floor_kernels=tuple(kernels), region=field(row, where, "region", (None,) + REGION_FORMS),
                   exponent=field(row, where, "exponent", EXPONENTS),
                   team_exponent=tuple(team_exponent) if team_exponent is not None else None,
                   line=field(row, where, "line", LINES), textbook=tuple(loops))


def read_table(path=TABLE):
    """The programs of the table at `path`, in its order, every row and counterpart checked."""
    try:
        with open(path, encoding="utf-8") as f:
            rows = json.load(f)["programs"]
    except (OSError, ValueError, KeyError, TypeError) as error:
        fail("%s: no table of programs (%s)" % (path, reading_error(error)))
    if not isinstance(rows, list) or not rows:
        fail("%s: \"programs\" is not a list of rows" % path)
    found = []
    for k, row in enumerate(rows):
        p = program_of(row, "%s: row %d" % (path, k + 1))
        if any(q.name == p.name for q in found):
            fail("%s: row %d (%s): \"name\" is taken by an earlier row" % (path, k + 1, p.name))
        found.append(p)
    by_name = {p.name: p for p in found}
    for k, p in enumerate(found):
        base = by_name.get(p.base)
        if p.base is not None and (base is None or base.model != "serial" or base.size != p.size):
            fail("%s: row %d (%s): \"base\" '%s' is not a serial program of length %s in the table" % (
                path, k + 1, p.name, p.base, p.size))
    return found


PROGRAMS = read_table()
BY_NAME = {p.name: p for p in PROGRAMS}
THREADED = [p.name for p in PROGRAMS if p.threaded]
# Each program's method's own textbook loop, the first its row names, for the programs that name one.
METHOD_LOOPS = {p.name: p.textbook[0] for p in PROGRAMS if p.textbook}


def select_programs(names):
    """The programs named in a comma-separated list, in the suite's order; all of them when None."""
    if names is None:
        return list(PROGRAMS)
    wanted = [n.strip() for n in names.split(",") if n.strip()]
    unknown = [n for n in wanted if n not in BY_NAME]
    if unknown:
        fail("unknown program %s; the programs are: %s" % (
            ", ".join("'%s'" % n for n in unknown), ", ".join(p.name for p in PROGRAMS)))
    if not wanted:
        fail("--programs names no program")
    return [p for p in PROGRAMS if p.name in wanted]
