"""The runner's typed records: one process run, a program's result, a row of the thread scaling,
the machine, the floors and the whole report of run and of scale, the counts of `suite count`, and
their versioned JSON form (`format`) with the loading of a report back into its records."""

import dataclasses
import enum
import json
import math
import os
import re
import stat
import statistics
import types
import typing
from dataclasses import dataclass, field

from ..base import stats
from ..base.errors import fail, figure
from ..base.inputs import MAX_TEAM
from ..base.programs import BY_NAME
from ..base.values import Caution, Change, Check, Crossing, Stop, Team, WorkUnit, threads

# The JSON layout's version: raised whenever a field is added, changes meaning or goes away, as
# a reader refuses fields it does not know.
FORMAT = 10
# Formats 3 to 6 lack only fields that read as defaults: format 3 a ratio's medians (here) and a
# probe's shortened (floors.py: absent is not shortened), 3 and 4 the typed cautions beside the
# warnings' text and the typed reason the rounds stopped (here), 3 to 6 the break-even's
# intervals and measured length and the textbook rows (here). Format 8 gives the break-even's
# main fields the length by the run's own cost, which format 7 kept as measured_n: upgraded(). Format
# 9 adds where the rounds ran (machine.cpu_use) and the rows that were not timed (untimed), format 10
# the intervals of scale's exponents and the source's revision (source), each absent before.
READS = (3, 4, 5, 6, 7, 8, 9, 10)


@dataclass
class Run:
    """One finished process: wall time to reaped exit, and what the kernel accounted for it."""
    wall_s: float
    user_s: float
    sys_s: float
    maxrss_kib: int
    exit: int | None
    stdout: str
    stderr: str
    counted: bool = False
    round: int = 0                 # 0: the warm-up round
    cpu: int | None = None         # the CPU it was pinned to, None when it could use every CPU
    timed_out: bool = False        # ended at the bound on one run


@dataclass
class Summary:
    """The counted runs of one program in a few numbers: the median with its 95% interval (from
    order statistics; None with fewer than 6 runs), the range, CPU time and peak memory."""
    median_s: float
    low_s: float | None
    high_s: float | None
    min_s: float
    max_s: float
    cpu_s: float
    user_s: float
    sys_s: float
    maxrss_kib: int
    rounds: int

    @classmethod
    def of(cls, runs):
        """The summary of the counted runs among `runs` (the warm-up's when none is counted)."""
        counted = [r for r in runs if r.counted] or list(runs)
        walls = [r.wall_s for r in counted]
        middle, low, high = stats.median_interval(walls)
        return cls(median_s=middle, low_s=low, high_s=high, min_s=min(walls), max_s=max(walls),
                   cpu_s=statistics.median(r.user_s + r.sys_s for r in counted),
                   user_s=statistics.median(r.user_s for r in counted),
                   sys_s=statistics.median(r.sys_s for r in counted),
                   maxrss_kib=max(r.maxrss_kib for r in counted), rounds=sum(r.counted for r in counted))

    @property
    def spread(self):
        """The slowest counted run over the fastest; 1 when they are equal."""
        return self.max_s / self.min_s if self.min_s > 0 else 1.0

    @property
    def half_width(self):
        """The interval's larger half as a fraction of the median; infinite without an interval."""
        return stats.relative_half_width(self.median_s, self.low_s, self.high_s)


@dataclass
class Ratio:
    """A ratio formed round by round (a time over its floor, or over another time in the same
    round): the median of the rounds' ratios with its 95% interval, how many rounds gave one, and
    the ratio of the medians it comes from with whether the two agree (see stats.agrees_with_medians)."""
    median: float
    low: float | None
    high: float | None
    rounds: int
    medians: float | None = None
    agrees: bool = True

    @classmethod
    def of(cls, values, medians=None):
        """The Ratio of the per-round values, held against `medians` when given; None without any value."""
        if not values:
            return None
        middle, low, high = stats.median_interval(values)
        agrees = medians is None or stats.agrees_with_medians(middle, low, high, medians)
        return cls(middle, low, high, rounds=len(values), medians=medians, agrees=agrees)

    @property
    def half_width(self):
        return stats.relative_half_width(self.median, self.low, self.high)


@dataclass
class Device:
    """Where the OpenACC runtime runs kernels, as the acc-device probe reported it."""
    type: str                  # "host", "nvidia", ...
    number: int | None = None
    name: str | None = None
    note: str | None = None    # why the runner assumed the host, when the probe could not tell

    @property
    def offloads(self):
        return self.type != "host"


@dataclass
class ProgramResult:
    """A program's warm-up and counted runs under one environment, checked and summarized."""
    program: str
    method: str
    n: int
    group: str
    team: Team                 # threads per region, or where the offloaded program's kernels ran
    expected: str
    verdict: Check
    problems: list[str]
    runs: list[Run]
    summary: Summary
    work: dict[str, int]
    rates: dict[str, float]
    load: list[float]          # the 1-, 5- and 15-minute load averages before the first run
    settings: dict[str, str] = field(default_factory=dict)   # what the runner set in the environment
    device: Device | None = None
    floor_s: float | None = None                               # what the method cannot go below here
    floor_terms: dict[str, float] = field(default_factory=dict)   # the floor's parts, in seconds
    vs_floor: Ratio | None = None       # time over the floor of the same round
    vs_serial: Ratio | None = None      # time over the serial counterpart's in the same round
    vs_peak: Ratio | None = None        # its compare-exchanges per ns over the CPU's peak, by round
    bound: float | None = None          # its kernel's bound from its instructions, compare-exchanges per ns
    vs_bound: Ratio | None = None       # its compare-exchanges per ns over that bound, by round
    runtime: str | None = None          # the OpenMP runtime it ran on, where the run chose runtimes
    untimed: str | None = None          # why it was not timed: a run stopped at its bound, and the cause

    @property
    def key(self):
        """What names this result across runs: the program, its runtime where the run chose one, and
        the settings the runner gave it (but the preload that put it on its runtime, which the
        runtime names)."""
        return self.program + on_runtime(self.runtime) + "".join(
            " %s=%s" % item for item in sorted(self.settings.items()) if item[0] != "LD_PRELOAD" or not self.runtime)


def on_runtime(runtime):
    """What a row's name adds for its OpenMP runtime: nothing where the run chose none."""
    return " on %s" % runtime if runtime else ""


@dataclass
class ScalingRow:
    """A threaded program's runs at one team size, against its team of one."""
    program: str
    team: int                  # the team the runtime makes: OMP_NUM_THREADS capped by OMP_THREAD_LIMIT
    requested: int             # the team size asked for by --threads
    verdict: Check
    problems: list[str]
    runs: list[Run]
    summary: Summary
    rates: dict[str, float]
    load: list[float]
    speedup: float | None = 0.0   # the median over the rounds of the team of one's time over this team's; None
    efficiency: float | None = 0.0   # where either failed or was not timed
    floor_s: float | None = None
    vs_floor: Ratio | None = None
    vs_serial: Ratio | None = None     # time over the serial counterpart's in the same round
    floor_terms: dict[str, float] = field(default_factory=dict)   # the floor's parts, in seconds
    runtime: str | None = None   # the OpenMP runtime it ran on, where the run chose runtimes
    untimed: str | None = None   # why it was not timed: a run stopped at its bound, and the cause

    @property
    def key(self):
        """What names this row across runs: the program, its team and its runtime."""
        return "%s team %d%s" % (self.program, self.team, on_runtime(self.runtime))


@dataclass
class CpuUse:
    """Where the rounds ran: the CPUs the runner may use, each one's busy share by other processes
    over a window before the rounds, those at `busy_share` or more, the CPUs the rounds ran on and
    why those (`chosen`: "idle", "all" where none was busy or none idle, "--cpus")."""
    allowed: list[int]
    window_s: float
    busy_share: float
    shares: dict[str, float]
    busy: list[int]
    used: list[int]
    chosen: str


class CpuQuota(typing.TypedDict):
    """The CPU time a cgroup grants, in CPUs, as its quota and period, and the file that says so."""
    cpus: float
    quota_us: int
    period_us: int
    source: str


class OffloadBuild(typing.TypedDict):
    """The offload build of pairs-offload as configure found it: image, ISA, setting, its cache entries."""
    image: str | None
    isa: str | None
    setting: str | None
    cache: dict[str, str]


class RuntimeFacts(typing.TypedDict):
    """One OpenMP runtime of a run: its name, how a program is put on it, the library, the file it
    resolves to and its version."""
    name: str
    how: str
    library: str | None
    resolved: str | None
    version: str | None


@dataclass
class Machine:
    """What the times depend on: the CPU, memory, compiler and flags, offload, runtime settings."""
    hostname: str
    os: str
    kernel: str
    cpu_model: str
    logical_cpus: int | None
    physical_cores: int | None
    usable_cpus: int
    cpu_quota: CpuQuota | None
    memory_bytes: int | None
    compiler: dict[str, str]
    build_type: str | None
    native: str | None
    program_flags: dict[str, str]
    offload: OffloadBuild
    environment: dict[str, str]
    # each OpenMP runtime the run took: name, how a program is put on it, library, resolved file, version
    openmp_runtimes: list[RuntimeFacts] = field(default_factory=list)
    cpu_use: CpuUse | None = None   # where the rounds ran, and how busy the CPUs were before them


@dataclass
class Floors:
    """The probes the floors are made of, measured in the run: floor-probe's serial rates (work per
    ns on a cache-resident block: passes, sweeps and whole sorts; `peak`, the CPU's compare-exchanges
    of independent vector pairs per ns) and
    region costs per team size (microseconds: median, min, max, mean), and launch-probe's per
    environment of pairs-offload."""
    blocks: list[int]
    lane_max_n: int                                # the largest array pairs-serial sorts in its lane layout
    rates_per_ns: dict[str, float]
    regions: dict[str, dict[str, dict[str, float]]]    # team -> empty/flag_store/reduction_fold -> stats
    launches: dict[str, dict[str, dict[str, float]]]   # settings -> launch/flag_round_trip -> stats
    round: int | None = None   # the round the probes were sampled in; None: the median over the rounds


@dataclass
class BreakEven:
    """Where a threaded program pays on this machine: its fastest team at n by the floors, and the
    array length from which a team beats its serial counterpart (None: no team does), by this run's
    own cost of a region where the run measured one (`by` "own_cost"), by the floors otherwise."""
    program: str
    base: str
    n: int
    fastest_team: int
    fastest_floor_s: float
    base_floor_s: float | None
    break_even_n: int | None
    break_even_team: int | None
    break_even_low: int | None = None      # the 95% interval of the rounds' break-even lengths
    break_even_high: int | None = None     # (None with low set: some round's team never breaks even)
    by: str = "floors"                     # "own_cost": the run's own cost of a region at its team
    floor_n: int | None = None             # the least length by the floors' rates at n: a lower estimate
    floor_team: int | None = None
    floor_low: int | None = None
    floor_high: int | None = None

    def set_own_cost(self, team, spread):
        """Makes the break-even by the run's own cost at `team`, (median, low, high), the headline."""
        self.break_even_team, self.by = team, "own_cost"
        self.break_even_n, self.break_even_low, self.break_even_high = spread


@dataclass
class TextbookRow:
    """One program beside its method's textbook loop at the textbook length, in the same rounds."""
    program: str
    loop: str                  # the textbook loop's method, as textbook-sort names it
    n: int
    verdict: Check
    problems: list[str]
    runs: list[Run]
    loop_runs: list[Run]
    summary: Summary
    loop_summary: Summary
    vs_textbook: Ratio | None  # the program's time over the loop's in the same round


@dataclass
class Breakdown:
    """Where one program's time goes, from its instrumented build run in the same rounds: the
    median of each part (seconds; "start and exit" from the runner's clock, the rest inside main,
    "unexplained" what the named parts leave), the instrumented run's wall time and time in main,
    the program's own median, the work the instrumented run counted, its regions' totals (threaded
    programs), and the floors with members of equal speed and with the slowest member."""
    program: str
    parts: dict[str, float]
    rounds: int
    wall_s: float
    main_s: float
    program_s: float
    counts: dict[str, int]
    regions: dict[str, float] | None = None
    floor_s: float | None = None
    floor_slowest_s: float | None = None
    vs_floor: float | None = None   # the program's vs floor as its table row gives it (the rounds' ratios' median)


@dataclass
class Rounds:
    """How a run was measured: its seed (`--seed` repeats its orders), the counted rounds and why
    they stopped, the precision, budget and bound asked for, each round's CPU (the serial programs'
    and the probes'), the CPUs' kernel timings before and after the rounds and in each, the targets
    that did not reach the precision (key -> the half-width reached), and the floor probes of every
    round."""
    seed: int
    rounds: int
    stopped_because: str
    precision: float
    budget_s: float | None     # None: no budget, the rounds of --repeat exactly (format 6)
    bound_s: float | None
    cpus: list[int | None]
    speeds_before: dict[str, float]
    speeds_after: dict[str, float]
    speeds: list[dict[str, float]]
    imprecise: dict[str, float]
    floor_samples: list[Floors] = field(default_factory=list)
    stopped: Stop | None = None   # why they stopped, as a value (stopped_because is its text)


@dataclass
class Revision:
    """The source tree a run was made from: its git commit, the commit's time (ISO 8601, None where
    git did not say) and whether its tracked files differed from the commit (None: not known)."""
    commit: str
    committed: str | None
    dirty: bool | None


@dataclass
class Report:
    """One `suite run`: its settings, the machine, every run and the verdicts."""
    started: str
    command: list[str]
    repeat: int
    team_sizes: list[int]
    bin: str
    peak_rss_exact: bool
    machine: Machine
    quota_note: str | None
    verdict: Check
    failures: list[str]
    warnings: list[str]        # each caution's text, as the tables print it
    programs: list[ProgramResult]
    scaling: list[ScalingRow]
    notes: list[str] = field(default_factory=list)   # what the tables need beside them (quota, capped teams)
    floors: Floors | None = None
    break_even: list[BreakEven] = field(default_factory=list)
    rounds: Rounds | None = None
    breakdown: list[Breakdown] = field(default_factory=list)
    cautions: list[Caution] = field(default_factory=list)   # the warnings as values, in the same order
    textbook: list[TextbookRow] = field(default_factory=list)   # --textbook: the programs beside the textbook loops
    # each OpenMP runtime's region costs, probed in the same rounds: runtime -> team -> kind -> stats
    runtime_regions: dict[str, dict[str, dict[str, dict[str, float]]]] = field(default_factory=dict)
    untimed: list[str] = field(default_factory=list)   # the rows not timed, each with why: none is a wrong line
    source: Revision | None = None   # the checkout's commit the run was made from; None: not a git checkout
    format: int = FORMAT


def clear_failed_figures(programs, scaling):
    """Takes from the rows of a run every figure that a failed run would give: a failed or untimed
    row keeps its runs and their summary (what was measured) but no ratio, rate or speed-up (None),
    and a ratio or speed-up formed against one (its serial counterpart, its team of one) is dropped."""
    failed = {(r.program, r.runtime) for r in programs if r.verdict is not Check.OK}   # a runtime's rows its own
    for r in programs:
        if (r.program, r.runtime) in failed:
            r.vs_floor = r.vs_serial = r.vs_peak = r.vs_bound = None
            r.rates = {}
        elif r.program in BY_NAME and (BY_NAME[r.program].base, None) in failed:
            r.vs_serial = None
    for s in scaling:
        one = next(t for t in scaling if (t.program, t.runtime) == (s.program, s.runtime))   # teams ascend from 1
        if s.verdict is not Check.OK:
            s.vs_floor, s.rates = None, {}
        if s.verdict is not Check.OK or (s.program in BY_NAME and (BY_NAME[s.program].base, None) in failed):
            s.vs_serial = None
        if s.verdict is not Check.OK or one.verdict is not Check.OK:
            s.speedup = s.efficiency = None


def json_form(report):
    """A report record as the plain data of its JSON form, `format` first (a comparison's printed
    text only where a report of an older format brought it)."""
    data = dataclasses.asdict(report)
    if isinstance(report, CompareReport) and report.text is None:
        del data["text"]
    return dict(format=data.pop("format"), **data)


def json_text(data):
    """The JSON form of a report (see json_form) as the text of its file."""
    return json.dumps(data, indent=2) + "\n"


def to_json(report):
    """The report as JSON text, `format` first."""
    return json_text(json_form(report))


def load(path):
    """The report in a JSON file written by `suite run`; a one-line error when it cannot be read
    or is of another format."""
    try:
        found = os.stat(path)
        if not stat.S_ISREG(found.st_mode):
            fail("%s is %s, not a report file" % (path, file_kind(found.st_mode)))
        if found.st_size > REPORT_MAX_BYTES:
            fail("%s holds %s bytes, more than any report of suite run (%s at most)" % (
                path, "{:,}".format(found.st_size), "{:,}".format(REPORT_MAX_BYTES)))
        data = parse_json(path, file_text(path))
    except OSError as error:
        fail("cannot read %s: %s" % (path, error.strerror))
    if isinstance(data, dict) and data.get("kind") == "count":
        fail("%s is a report of suite count: compare two of them with suite compare --counts" % path)
    if isinstance(data, dict) and "series" in data and "factors" in data:
        fail("%s is a report of suite scale, which suite compare does not read" % path)
    if not isinstance(data, dict) or "format" not in data:
        fail("%s is not a report of suite run (it has no format number)" % path)
    if data["format"] not in READS or not isinstance(data["format"], int):
        fail("%s has report format %s; this runner reads format %d (and %s)" % (
            path, json.dumps(data["format"]), FORMAT, ", ".join(str(f) for f in READS if f != FORMAT)))
    try:
        report = build(Report, upgraded(data))
    except FieldError as error:
        fail("%s is not a report of suite run: %s" % (path, error))
    except (TypeError, ValueError, KeyError, RecursionError) as error:
        fail("%s is not a report of suite run: %s" % (path, error))
    check_figures(path, report)
    return report


def upgraded(data):
    """Report JSON `data` (run or scale) with its break-even records in this format's fields: before
    format 8 the main fields held the floors' least length (now floor_*) and measured_* the length
    by the run's own cost, which now leads where it was measured."""
    if not isinstance(data, dict) or not isinstance(data.get("format"), int) or data["format"] >= 8:
        return data
    for b in data.get("break_even") or []:
        if not isinstance(b, dict) or "by" in b:   # no format before 8 has `by`: upgraded already
            continue
        for name in ("n", "team", "low", "high"):
            b["floor_" + name] = b.get("break_even_" + name)
        measured = {name: b.pop("measured_" + name, None) for name in ("team", "n", "low", "high")}
        if measured["n"] is not None:
            b.update(by="own_cost", **{"break_even_" + name: value for name, value in measured.items()})
    return data


def file_text(path):
    """The text of the report file `path`, up to a byte past REPORT_MAX_BYTES, read as the UTF-8 the
    runner writes; a one-line error for bytes that are no such text (a report is never another
    encoding, whatever the locale)."""
    with open(path, "rb") as f:
        data = f.read(REPORT_MAX_BYTES + 1)
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        fail("%s is not a report: its byte %s is not UTF-8 text" % (path, "{:,}".format(error.start)))


def parse_json(path, text):
    """The parsed JSON `text` of the file `path`; a one-line error for what is not JSON and for
    values nested too deep to be read."""
    try:
        return json.loads(text)
    except RecursionError:
        fail("%s is not a report: its values are nested deeper than this runner reads" % path)
    except ValueError as error:
        fail("%s is not JSON: %s" % (path, error))


MAX_RUN_S = 1e7   # seconds: months, far above any run's bound, and far below what a column can show


def check_figures(path, report):
    """Fails with one line naming the field where a run's report holds what no run records (see
    report_problem)."""
    problem = report_problem(report)
    if problem:
        fail("%s: %s is %s" % (path, problem[0], problem[1]))


def report_problem(report):
    """What no run records in a run's report, as (field, what it holds and why it cannot), or None:
    no program, a program this suite has not, a team outside the teams run, a time that no run
    takes, a summary or ratio that the runs it summarizes do not give, or a right row whose runs
    did not print the program's line."""
    if not report.programs:
        return "programs", "empty: a report of suite run lists the programs it ran"
    lines = {r.program: r.expected for r in report.programs}
    rows = [(r.key, r, r.expected) for r in report.programs] + [
        ("%s team %d" % (s.program, s.team), s, lines.get(s.program)) for s in report.scaling]
    for key, row, expected in rows:
        problem = row_problem(row) or lines_problem(row, expected)
        if problem:
            return "%s of %s" % (problem[0], key), problem[1]
    return None


def lines_problem(row, expected):
    """A right row (`ok`) one of whose runs did not print `expected` and its newline alone, exit 0
    and write nothing to standard error: the check that made it right would have failed it."""
    if row.verdict is not Check.OK or expected is None:
        return None
    for k, run in enumerate(row.runs):
        if run.exit != 0 or run.stderr or run.stdout != expected + "\n":
            return "runs[%d]" % k, "a run that printed %r (exit %s), not the program's line, in a row checked ok" % (
                run.stdout[:80], run.exit)
    return None


def row_problem(row):
    """What check_figures refuses in one program result or scaling row: (field, what it holds and
    why it cannot), or None."""
    if row.program not in BY_NAME:
        return "program", "no program of this suite (the programs are: %s)" % ", ".join(BY_NAME)
    return figures_problem(row)


def figures_problem(row):
    """What no run records in the team, runs, summary, ratios and floor of a row (a program result,
    a scaling row, a point of scale): (field, why), or None."""
    for name in ("team", "requested"):
        value = getattr(row, name, 1)
        if isinstance(value, int) and not 1 <= value <= MAX_TEAM:
            return name, "%d, not a team of 1 to %d threads" % (value, MAX_TEAM)
    if not row.runs:
        return "runs", "empty: no run is recorded"
    s = row.summary
    figures = [("summary.median_s", s.median_s), ("summary.min_s", s.min_s), ("summary.max_s", s.max_s)]
    figures += [("runs[%d].wall_s" % k, run.wall_s) for k, run in enumerate(row.runs) if run.counted]
    least = 0 if row.verdict is not Check.OK else math.ulp(0)   # a program that could not start took no time
    for field, value in figures:
        if not (isinstance(value, (int, float)) and math.isfinite(value) and least <= value <= MAX_RUN_S):
            return field, "%r, not a time above 0 s (and below %g s)" % (value, MAX_RUN_S)
    for k, run in enumerate(row.runs):
        for name in ("wall_s", "user_s", "sys_s"):
            value = getattr(run, name)
            if not (math.isfinite(value) and 0 <= value <= MAX_RUN_S):
                return "runs[%d].%s" % (k, name), "%r, not a time from 0 to %g s" % (value, MAX_RUN_S)
    made = Summary.of(row.runs)
    for name in ("median_s", "low_s", "high_s", "min_s", "max_s", "rounds"):
        stored, given = getattr(s, name), getattr(made, name)
        if (stored is None) != (given is None) or stored is not None and not math.isclose(stored, given, rel_tol=1e-9):
            return "summary.%s" % name, "%r, not what its runs give (%r)" % (stored, given)
    for name in ("vs_floor", "vs_serial", "vs_peak"):
        ratio = getattr(row, name, None)
        if ratio is not None and not (1 <= ratio.rounds <= made.rounds and (ratio.low is None) == (
                ratio.high is None) and all(value is None or math.isfinite(value) and value > 0 for value in
                                            (ratio.median, ratio.low, ratio.high, ratio.medians))):
            return name, "a median of %r over %d rounds, not a ratio of its %d counted runs" % (
                ratio.median, ratio.rounds, made.rounds)
    floor = getattr(row, "floor_s", None)
    if floor is not None and not (math.isfinite(floor) and floor > 0):
        return "floor_s", "%r, not a floor above 0 s" % floor
    return None


REPORT_MAX_BYTES = 256 * 1024 * 1024   # far above the largest report: a 1,000-round run of every program


def file_kind(mode):
    """What a file that is not a regular one is, in words."""
    for test, name in ((stat.S_ISDIR, "a folder"), (stat.S_ISFIFO, "a FIFO"), (stat.S_ISCHR, "a device"),
                       (stat.S_ISBLK, "a device"), (stat.S_ISSOCK, "a socket")):
        if test(mode):
            return name
    return "no regular file"


class FieldError(ValueError):
    """A value of the wrong type or form in a record, with the path of fields that leads to it."""

    def __init__(self, where, reason):
        super().__init__("%s is %s" % (where, reason) if where else reason)
        self.where, self.reason = where, reason


def within(where, build_one):
    """`build_one()`, its errors named by the field path `where` (field, field.inner, list[3])."""
    try:
        return build_one()
    except FieldError as error:
        inner = "" if not error.where else error.where if error.where.startswith("[") else "." + error.where
        raise FieldError(where + inner, error.reason) from None
    except (TypeError, ValueError, KeyError) as error:
        raise FieldError(where, str(error)) from None


SHOWN_TEXT = 60   # what a refusal shows of a text from the file
NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")   # a key named as a field (events.Ir), any other in brackets


def shown_value(data):
    """A value read from a report as a refusal shows it: JSON's own words for true, false and null,
    a long number by its length, a long text cut, a list or an object by what it is."""
    if data is None or isinstance(data, bool):
        return json.dumps(data)
    if isinstance(data, int):
        return figure(data)
    if isinstance(data, float):
        return repr(data)
    if isinstance(data, str):
        return repr(data) if len(data) <= SHOWN_TEXT else repr(data[:SHOWN_TEXT]) + "...(cut)"
    if isinstance(data, list):
        return "a list of %d values" % len(data) if data else "an empty list"
    return "an object" if data else "an empty object"


def described(kind):
    """What a value of the annotated type `kind` is, in a reader's words (no type names)."""
    origin = typing.get_origin(kind)
    if origin in (typing.Union, types.UnionType):
        return " or ".join(described(option) for option in typing.get_args(kind))
    if kind is type(None):
        return "null"
    if isinstance(kind, type) and issubclass(kind, enum.Enum):
        return "one of %s" % ", ".join(m.value for m in kind)
    if origin is list:
        return "a list"
    if kind is bool:
        return "true or false"
    return {int: "a whole number", float: "a number", str: "a text"}.get(kind, "an object")


def wrong(data, kind):
    """The TypeError of `data` read as `kind`: what it is and what it should be."""
    return TypeError("%s, not %s" % (shown_value(data), described(kind)))


def build(kind, data):
    """`data` (parsed JSON) as a value of the annotated type `kind`, records included; a FieldError
    naming the field that is missing, unknown, of another type or no finite number."""
    origin = typing.get_origin(kind)
    if origin in (typing.Union, types.UnionType):
        options = typing.get_args(kind)
        if data is None and type(None) in options:
            return None
        kinds = [option for option in options if option is not type(None)]
        if len(kinds) == 1:   # an optional value: its own error, which names the field that is wrong
            return build(kinds[0], data)
        for option in kinds:
            try:
                return build(option, data)
            except (TypeError, ValueError, KeyError):
                continue
        raise wrong(data, kind)
    record = dataclasses.is_dataclass(kind)
    if record or typing.is_typeddict(kind):
        if not isinstance(data, dict):
            raise wrong(data, kind)
        hints = typing.get_type_hints(kind)
        names = set(hints) if not record else {f.name for f in dataclasses.fields(kind)}
        unknown = sorted(set(data) - names)
        if unknown:
            raise FieldError(unknown[0], "no field this runner knows%s" % (
                " (nor are %s)" % ", ".join(unknown[1:]) if len(unknown) > 1 else ""))
        required = kind.__required_keys__ if not record else [
            f.name for f in dataclasses.fields(kind)
            if f.default is dataclasses.MISSING and f.default_factory is dataclasses.MISSING]
        absent = [name for name in sorted(required) if name not in data]
        if absent:
            raise FieldError(absent[0], "missing")
        values = {name: within(name, lambda: build(hints[name], value)) for name, value in data.items()}
        return kind(**values) if record else values
    if origin is list:
        if not isinstance(data, list):
            raise wrong(data, kind)
        return [within("[%d]" % k, lambda: build(typing.get_args(kind)[0], item)) for k, item in enumerate(data)]
    if origin is dict or kind is dict:
        if not isinstance(data, dict):
            raise wrong(data, kind)
        if origin is None:
            return data   # a warning's facts, held against the text the warning printed (report_checks)
        value_kind = typing.get_args(kind)[1]
        return {key: within(key if NAME.fullmatch(key) else "[%s]" % json.dumps(key), lambda: build(value_kind, value))
                for key, value in data.items()}
    if isinstance(kind, type) and issubclass(kind, enum.Enum):
        if not isinstance(data, str) or data not in {m.value for m in kind}:
            raise wrong(data, kind)
        return kind(data)
    if kind is float and isinstance(data, (int, float)) and not isinstance(data, bool):
        if isinstance(data, int) and abs(data) > 2 ** 1023 or not math.isfinite(data):
            raise TypeError("%s, not a finite number" % shown_value(data))
        return float(data)
    if kind is int and isinstance(data, int) and not isinstance(data, bool) and abs(data) >= 2 ** 64:
        raise TypeError("%s, not a number this runner writes (they are below 2^64)" % shown_value(data))
    if kind in (int, str, bool, float) and not (isinstance(data, kind) and (kind is bool or not isinstance(data, bool))):
        raise wrong(data, kind)
    return data


@dataclass
class ScalePoint:
    """One program at one team and one problem size of `suite scale`, checked and summarized."""
    factor: str                # the factor of the default lengths, as given ("1/8")
    n: int
    team: Team
    verdict: Check
    problems: list[str]
    runs: list[Run]
    summary: Summary
    work: dict[str, int]
    work_unit: str | None      # "compare_exchanges" or "comparator_calls"; None for fill-only
    ns_per_unit: float | None  # median wall time per unit of work
    load: list[float]
    net_s: float | None = None      # median_s less fill-only's median at the same N, where it is positive
    floor_s: float | None = None    # what the method cannot go below at this size, where measured
    vs_floor: Ratio | None = None   # time over the floor of the same round and size
    untimed: str | None = None      # why it was not timed: a run stopped at its bound, and the cause


@dataclass
class ScaleSeries:
    """A program at one team across the sizes, with the exponent of time against N."""
    program: str
    team: Team
    points: list[ScalePoint]
    exponent: float | None         # least-squares slope of log(time) against log(N)
    net_exponent: float | None     # the same slope for the time less fill-only's
    work_exponent: float | None    # the same slope for the work count
    expected_low: float | None     # the exponent the method's cost model gives, or its range
    expected_high: float | None
    expected_text: str
    base: str | None = None                 # the serial counterpart of a threaded program
    crossing: Crossing | None = None        # against the counterpart over the sizes
    break_even_n: int | None = None         # the measured crossing with the counterpart, interpolated
    floor_break_even_n: int | None = None   # where the floors put it at this team (largest size's probes)
    floor_break_even_low: int | None = None   # its 95% interval over the rounds (high None: open above)
    floor_break_even_high: int | None = None
    verdict: str | None = None              # the measured crossing against that prediction (floors.Verdict)
    exponent_low: float | None = None       # the time exponent's 95% interval from the rounds at each size
    exponent_high: float | None = None      # (None: too few rounds for the medians' intervals)
    net_exponent_low: float | None = None   # the same for the net exponent
    net_exponent_high: float | None = None
    break_even_low: int | None = None       # the measured crossing's 95% interval from each round's own
    break_even_high: int | None = None      # crossing (None: too few rounds, or open at that end)


class ScaleSize(typing.TypedDict):
    """One size of a scale: its factor as given, the two lengths and the build tree made for them."""
    factor: str
    n: int
    n_large: int
    build_dir: str


@dataclass
class ScaleReport:
    """One `suite scale`: the sizes and their build trees, the machine, every series and the verdicts."""
    started: str
    command: list[str]
    factors: list[str]
    sizes: list[ScaleSize]     # per factor
    repeat: int
    team_sizes: list[int]
    peak_rss_exact: bool
    machine: Machine
    verdict: Check
    failures: list[str]
    warnings: list[str]
    series: list[ScaleSeries]
    notes: list[str] = field(default_factory=list)
    floors: list[Floors] = field(default_factory=list)    # per size, the probes measured in that tree
    break_even: list[BreakEven] = field(default_factory=list)   # per threaded program, by the largest size's floors
    teams_probed: list[int] = field(default_factory=list)      # the teams the floors were probed at
    rounds: Rounds | None = None
    cautions: list[Caution] = field(default_factory=list)
    untimed: list[str] = field(default_factory=list)   # the points not timed, each with why
    format: int = FORMAT


COUNT_FORMAT = 2
COUNT_READS = (1, 2)   # format 1 had no other data's preparation and shapes (read as none)


@dataclass
class Counted:
    """One process counted under cachegrind."""
    program: str               # the program, or "textbook <method>" for a textbook loop
    n: int
    team: Team
    settings: dict[str, str]   # the runtime settings it ran with
    target: str                # the kernel target the dispatch took under the simulator
    verdict: Check
    problems: list[str]
    events: dict[str, int]     # cachegrind's event -> the whole process's count
    places: dict[str, dict[str, int]]   # where it was spent -> event -> count
    work: dict[str, int]
    unit: WorkUnit | None
    units: int | None
    wall_s: float
    tree: str
    runtime: str | None = None   # the OpenMP runtime it ran on, where the count chose runtimes

    @property
    def key(self):
        """The row's name: the program, with its team when that is more than one thread, and its
        runtime where the count chose runtimes."""
        return ("%s team %d" % (self.program, self.team) if self.interleaved else self.program) + on_runtime(
            self.runtime)

    @property
    def interleaved(self):
        """Whether it ran on more threads than one, so that some counts depend on their interleaving."""
        return threads(self.team) > 1


@dataclass
class CountReport:
    """One `suite count`: the simulator and its caches, the machine, every count and the verdicts."""
    started: str
    command: list[str]
    valgrind: str
    caches: dict[str, str]     # "I1", "D1", "LL" -> what was simulated: size, ways, line
    cache_sources: dict[str, str]
    machine: Machine
    verdict: Check
    failures: list[str]
    programs: list[Counted]
    textbook: list[Counted]
    notes: list[str] = field(default_factory=list)
    data: str | None = None   # the shape the instrumented builds sorted (--data); None: the programs on their fill
    preparation: list[Counted] = field(default_factory=list)   # on other data, the values' arranging, apart
    shapes: dict[str, dict[str, dict[str, int]]] = field(default_factory=dict)   # shape -> program -> its work
    kind: str = "count"
    format: int = COUNT_FORMAT


def load_counts(path):
    """The report in a JSON file written by `suite count`; a one-line error otherwise."""
    try:
        data = parse_json(path, file_text(path))
    except OSError as error:
        fail("cannot read %s: %s" % (path, error.strerror))
    if isinstance(data, dict) and "kind" not in data and data.get("format") in READS and "programs" in data:
        fail("%s is a report of suite run: compare two of them without --counts" % path)
    if not isinstance(data, dict) or data.get("kind") != "count" or data.get("format") not in COUNT_READS:
        fail("%s is not a report of suite count (format %d)" % (path, COUNT_FORMAT))
    try:
        return build(CountReport, data)
    except (TypeError, ValueError, KeyError) as error:
        fail("%s is not a report of suite count: %s" % (path, error))


COMPARE_FORMAT = 3          # 3: the lines, differences and constructs as records; 2: no median of a side that failed
COMPARE_READS = (1, 2, 3)   # formats 1 and 2 keep the report as printed (text) in place of its lines


@dataclass
class Compared:
    """One program (or scaling row) of `suite compare`: A's and B's medians, B over A (round by round
    with its interval for two builds in the same rounds, the ratio of the medians for two reports),
    the test's p-value and its verdict."""
    program: str
    a_median_s: float | None    # None for a side that failed: no figure of a failed run
    b_median_s: float | None
    verdict: Change
    p: float | None
    ratio: Ratio | None = None               # two builds: the median of the per-round ratios B/A
    ratio_of_medians: float | None = None    # two reports: B's median over A's
    vs_floor_ratio: float | None = None      # two reports: B's time over its floor against A's
    a_half_width: float | None = None        # two builds: each median's interval as a share of it
    b_half_width: float | None = None
    a_spread: float | None = None            # two reports: (max - min) / median of the counted runs
    b_spread: float | None = None
    a_runs: int | None = None                # two reports: the counted runs of each side, the test's sizes
    b_runs: int | None = None


@dataclass
class Difference:
    """A fact that differs between A and B (the machine's, the build's, the teams'), each side's as text."""
    fact: str
    a: str
    b: str


@dataclass
class ConstructRatio:
    """One construct at one team on two OpenMP runtimes: each runtime's median cost over the rounds
    (microseconds) and B over A formed round by round."""
    team: str
    construct: str             # floor-probe's region kind: empty, flag_store, reduction_fold
    a_us: float
    b_us: float
    ratio: Ratio
    rounds: int


@dataclass
class CompareReport:
    """One `suite compare` of times: what A and B were, the rows, the failures, the lines above the
    table (what A and B are, how they were measured) and under it (what the verdicts are, the
    figures short of the precision), the warnings, what was left out, the facts that differ (with
    `same`, the line saying none does; None: no facts compared), the rows found in one side only,
    and on two OpenMP runtimes each construct's cost (None: no runtimes compared) with the probes' notes."""
    started: str
    command: list[str]
    a: str
    b: str
    measured: bool             # two builds measured in the same rounds; False: two reports compared
    rows: list[Compared]
    failures: list[str]
    lead: list[str] = field(default_factory=list)
    legend: list[str] = field(default_factory=list)
    warnings: list[str] = field(default_factory=list)
    left_out: list[str] = field(default_factory=list)
    differences: list[Difference] = field(default_factory=list)
    same: str | None = None
    only: list[str] = field(default_factory=list)
    constructs: list[ConstructRatio] | None = None
    notes: list[str] = field(default_factory=list)
    text: str | None = None    # formats 1 and 2: the report as printed, which they kept in place of the above
    kind: str = "compare"
    format: int = COMPARE_FORMAT
