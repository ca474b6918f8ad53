"""`suite count`: every selected program run once under valgrind's cachegrind, with this machine's
caches simulated and branch prediction on, checked against the oracle, and counted: instructions,
data reads and writes, level-1 and last-level misses, conditional branches and mispredictions, in
all and per unit of the method's work, and split by where they were spent; the textbook loops
counted the same way beside the programs at a length where the simulator takes seconds. And
`suite compare --counts`: the counts of two builds, difference by difference."""

import contextlib
import json
import os
import shutil
import sys
import time
import types
from dataclasses import dataclass, field

from . import build, cachegrind, chart, files, machine, report, verify
from .errors import fail
from .measuring import scaling_teams, team_size
from .process import become_subreaper, run_process, step, temporary_folder
from .programs import BY_NAME, Sizes
from .records import Machine, build as build_record
from .values import Check, Offload, Team, offloaded, threads
from .report import count, table

COUNT_FORMAT = 1
DEFAULT_TEXTBOOK_N = 10_000   # the bubble textbook loops take seconds under the simulator here, minutes at 100,000
DEFAULT_BOUND_S = 1800.0      # seconds under the simulator after which one program is ended and failed
# Each method's textbook loop (tools/textbook-sort.cpp): the bubble sorts their own, the pair sorts
# on the host the one serial loop (pairs-offload's order checks every 16 sweeps are not in it).
TEXTBOOK = {"bubble-fixed": "bubble-fixed", "bubble-flagged": "bubble-flagged", "bubble-scan": "bubble-scan",
            "pairs-serial": "pairs", "pairs-shared": "pairs", "pairs-reduction": "pairs"}
# Threaded programs wait passively: the simulator runs one thread at a time, and a spinning thread
# would count its spins while the thread it waits for cannot run.
THREAD_SETTINGS = {"OMP_WAIT_POLICY": "passive"}
OFFLOAD_SETTINGS = {"ACC_DEVICE_TYPE": "host"}   # the simulator sees no device's work
# What a counted process keeps of the runner's environment: what valgrind and the dynamic loader may
# need to start at all. Anything else (the shell's variables, their number and length) would change
# what start-up counts from one shell to the next.
KEPT_ENV = ("VALGRIND_LIB", "LD_LIBRARY_PATH")
# What valgrind writes when the program holds instructions it cannot run.
UNRUNNABLE = ("unhandled instruction bytes", "Unrecognised instruction")
# The counts of a process run on more threads than one that do not depend on how valgrind
# interleaved them: those of the program's own code but its misses and mispredictions.
THREAD_EXACT = ("Ir", "Dr", "Dw", "Bc", "Bi")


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
    unit: str | None           # "compare_exchanges", "comparator_calls" or "elements"
    units: int | None
    wall_s: float
    tree: str

    @property
    def key(self):
        """The row's name: the program, with its team when that is more than one thread."""
        return "%s team %d" % (self.program, self.team) if self.interleaved else self.program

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
    kind: str = "count"
    format: int = COUNT_FORMAT


ESTIMATE_BASE = 64 * 1024      # a count report's machine, caches and notes, in bytes, about
ESTIMATE_PER_COUNT = 8 * 1024  # one count's events and places


def report_estimate(counts):
    """About how many bytes the JSON report of `counts` counted processes takes."""
    return ESTIMATE_BASE + counts * ESTIMATE_PER_COUNT


def derived(events):
    """The table's figures from cachegrind's events: level-1 and last-level misses of code and data together."""
    get = events.get
    return {"instructions": get("Ir", 0), "reads": get("Dr", 0), "writes": get("Dw", 0),
            "L1 misses": get("I1mr", 0) + get("D1mr", 0) + get("D1mw", 0),
            "LL misses": get("DLmr", 0) + get("DLmw", 0) + get("ILmr", 0),
            "branches": get("Bc", 0), "mispredicted": get("Bcm", 0)}


def unit_of(work, n):
    """The unit of a program's work and how many it did: compare-exchanges, comparator calls, or
    for fill-only the elements filled."""
    for unit in ("compare_exchanges", "comparator_calls"):
        if work.get(unit):
            return unit, work[unit]
    return "elements", n


def valgrind_version(valgrind, env):
    """valgrind's version line, as `valgrind --version` prints it."""
    done = run_process([valgrind, "--version"], env, "valgrind --version", quiet=True)
    return done.stdout.strip() or "valgrind"


def counting_configure(source_dir, tree, lengths):
    """Configures `tree` as a counting build, when it has no cache, its last configure failed or
    its lengths are not `lengths` (when given): the release preset without -march=native, so that
    the simulator runs every instruction (valgrind runs no AVX-512), and the kernels' dispatch takes
    the best target of the simulated CPU; no tests or benchmarks."""
    with build.tree_locked(tree):
        cache = machine.cmake_cache(tree)
        if cache and not build.configure_failed(tree) and (lengths is None or build.sizes(tree) == lengths):
            return
        lengths = lengths or build.sizes(tree)
        step("configuring a counting build in %s for N = %d and %d (without -march=native)" % (
            tree, lengths.small, lengths.large))
        build.call(["cmake", "--preset", build.PRESET, "-B", tree, "-DSORTSUITE_NATIVE=OFF",
                    "-DSORTSUITE_N=%d" % lengths.small, "-DSORTSUITE_N_LARGE=%d" % lengths.large,
                    "-DSORTSUITE_TESTS=OFF", "-DSORTSUITE_BENCH=OFF"] + (["--fresh"] if cache else []), source_dir)


def build_targets(source_dir, tree, targets):
    """Builds the counting job's targets in `tree`."""
    with build.tree_locked(tree):
        step("building " + " ".join(targets) + " in " + tree)
        build.call(["cmake", "--build", tree, "--target"] + targets, source_dir)


def simulated_target(valgrind, tree, env):
    """The kernel target the dispatch takes under the simulator's CPU, by kernel-target."""
    done = run_process([valgrind, "--tool=none", "-q", build.tool(tree, "kernel-target")], env,
                       "kernel-target under valgrind", quiet=True)
    if done.exit != 0:
        fail("kernel-target of %s does not run under valgrind: %s" % (tree, unrunnable_text(done.stderr) or
                                                                       done.stderr.strip() or "exit %s" % done.exit))
    return done.stdout.strip()


def unrunnable_text(log):
    """The reason to give when valgrind's log shows instructions it cannot run; None otherwise."""
    if any(mark in log for mark in UNRUNNABLE):
        return ("valgrind met instructions it cannot run: a build for this CPU (-march=native) holds AVX-512 "
                "code on a CPU that has it; count a build configured with -DSORTSUITE_NATIVE=OFF, as the default "
                "tree build/count is")
    return None


class Counter:
    """Runs processes of one tree under cachegrind, one at a time, with progress and a bound."""

    def __init__(self, valgrind, caches, env, detached, bound_s, total):
        self.valgrind, self.caches, self.env, self.detached, self.bound_s = valgrind, caches, env, detached, bound_s
        self.total, self.done = total, 0
        self.folder = temporary_folder("suite-count-")

    def count(self, name, argv, settings, expected, check_name, n, team, target, work, tree):
        """Counts one process; its line checked against `expected`."""
        self.done += 1
        out = os.path.join(self.folder.name, "cachegrind.out.%d" % self.done)
        log = os.path.join(self.folder.name, "valgrind.%d.log" % self.done)
        label = "[%d/%d] counting %s%s under cachegrind" % (self.done, self.total, name, "".join(
            " %s=%s" % item for item in sorted(settings.items())))
        env = dict({k: self.env[k] for k in KEPT_ENV if k in self.env}, **settings)
        with within(tree):
            done = run_process(cachegrind.command(self.valgrind, out, self.caches, ["--log-file=" + log] + argv),
                               env, label, self.detached, timeout=self.bound_s)
        problems = []
        problem = verify.check_run(BY_NAME[check_name], done, expected)
        valgrind_log = read(log)
        if done.timed_out:
            problems.append("%s: ended at its bound of %g s under the simulator (--timeout)" % (name, self.bound_s))
        elif problem:
            reason = unrunnable_text(valgrind_log)
            problems.append("%s: %s" % (name, reason) if reason else problem.replace(check_name, name, 1))
        events, places = {}, {}
        if not problems:
            try:
                with open(out) as f:
                    profile = cachegrind.parse(f.read())
            except OSError as error:
                fail("cachegrind wrote no output for %s: %s" % (name, error.strerror))
            events, places = profile.totals, cachegrind.split(profile, argv[0])
        for problem in problems:
            print("suite: FAIL " + problem, file=sys.stderr, flush=True)
        unit, units = unit_of(work, n)
        return Counted(program=name, n=n, team=team, settings=settings, target=target,
                       verdict=Check.of(problems), problems=problems, events=events, places=places,
                       work=work, unit=unit, units=units, wall_s=done.wall_s, tree=tree)


@contextlib.contextmanager
def within(directory):
    """Runs the block with `directory` as the working directory, which a counted process starts in:
    the same for every count of one tree (valgrind's counts of start-up depend on it)."""
    before = os.getcwd()
    os.chdir(directory)
    try:
        yield
    finally:
        os.chdir(before)


def read(path):
    """The text of the file at `path`; empty when it cannot be read."""
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def program_entries(selected, env, team_sizes):
    """What is counted of each program: (program, team, settings); the threaded ones at the team the
    runtime makes and at each --threads team, waiting passively."""
    teams = [team for team, _ in scaling_teams(team_sizes, env)[0]] if team_sizes else []
    entries = []
    for p in selected:
        if p.threaded:
            for team in dict.fromkeys([team_size(p, env)] + teams):
                entries.append((p, team, dict(THREAD_SETTINGS, OMP_NUM_THREADS=str(team))))
        elif p.offloaded:
            entries.append((p, Offload.HOST, dict(OFFLOAD_SETTINGS)))
        else:
            entries.append((p, 1, {}))
    return entries


@dataclass
class Tree:
    """A counting tree made ready: its path, lengths, expected lines, work and simulated target."""
    path: str
    sizes: Sizes
    expected: dict
    work: dict
    target: str


def ready_tree(source_dir, path, lengths, programs, extra, no_build, valgrind, env):
    """Configures (as a counting build) and builds `path` for `programs` and the helpers, unless
    `no_build`; returns its Tree."""
    targets = [p.name for p in programs] + ["sample-oracle", "work-count", "kernel-target"] + extra
    if not no_build:
        counting_configure(source_dir, path, lengths)
        build_targets(source_dir, path, targets)
    elif not machine.cmake_cache(path):
        fail("%s is not a build tree; run without --no-build to make a counting build there" % path)
    else:
        build.hold(path)
    sizes = build.sizes(path)
    for p in programs:
        if not os.access(os.path.join(path, "bin", p.name), os.X_OK):
            fail("no program %s in %s" % (p.name, os.path.join(path, "bin")))
    expected = verify.expected_lines(path, programs, env, sizes)
    work = verify.work_counts(path, programs, env, sizes)
    return Tree(path=path, sizes=sizes, expected=expected, work=work, target=simulated_target(valgrind, path, env))


def textbook_tree_path(build_dir, n):
    """Where the textbook loops' counting tree of length `n` goes beside `build_dir`."""
    return "%s-n%d" % (build_dir.rstrip("/"), n)


def count_trees(args, source_dir, env, valgrind, caches, textbook_n):
    """Counts every entry of the main tree and, with `textbook_n`, the textbook loops beside their
    programs in a tree of that length; returns (counted programs, counted textbook rows)."""
    detached = become_subreaper()
    main = ready_tree(source_dir, args.build_dir, None, args.selected, [], args.no_build, valgrind, env)
    entries = program_entries(args.selected, env, args.team_sizes)
    beside = [p for p in args.selected if p.name in TEXTBOOK] if textbook_n else []
    side = None
    if beside:
        if main.sizes.small == textbook_n:
            path = main.path
        else:
            path = textbook_tree_path(args.build_dir, textbook_n)
        side = ready_tree(source_dir, path, Sizes(textbook_n, main.sizes.large), beside, ["textbook-sort"],
                          args.no_build, valgrind, env)
    methods = list(dict.fromkeys(TEXTBOOK[p.name] for p in beside))
    side_entries = program_entries(beside, env, [])
    total = len(entries) + (len(side_entries) + len(methods) if side and side.path != main.path else len(methods))
    counter = Counter(valgrind, caches, env, detached, args.timeout or DEFAULT_BOUND_S, total)
    counted = []
    for p, team, settings in entries:
        counted.append(counter.count(p.name, [os.path.join(main.path, "bin", p.name)], settings,
                                     main.expected[p.name], p.name, main.sizes.of(p), team, main.target,
                                     main.work[p.name], main.path))
    textbook = []
    if side:
        for p, team, settings in side_entries:
            if side.path == main.path:
                textbook += [c for c in counted if c.program == p.name and c.team == team]
                continue
            textbook.append(counter.count(p.name, [os.path.join(side.path, "bin", p.name)], settings,
                                          side.expected[p.name], p.name, side.sizes.small, team, side.target,
                                          side.work[p.name], side.path))
        for method in methods:
            first = next(p for p in beside if TEXTBOOK[p.name] == method)
            textbook.append(counter.count("textbook " + method, [build.tool(side.path, "textbook-sort"), method],
                                          {}, side.expected[first.name], first.name, side.sizes.small, 1,
                                          "-", side.work[first.name], side.path))
    counter.folder.cleanup()
    return counted, textbook


def per(value, units):
    """value per unit, to three digits; "-" without units."""
    if not units:
        return "-"
    share = value / units
    return "%.3g" % share if share < 1000 else "{:,.0f}".format(share)


def totals_table(rows):
    """Each counted process's whole counts, its team (with the threads' wait policy), its target and its check."""
    lines = []
    for c in rows:
        d = derived(c.events)
        team = "%s %s" % (c.team, c.settings["OMP_WAIT_POLICY"]) if "OMP_WAIT_POLICY" in c.settings else c.team
        lines.append([c.program, team, c.target, count(c.n)] + [count(d[k]) for k in (
            "instructions", "reads", "writes", "L1 misses", "LL misses", "branches", "mispredicted")] +
            ["%.1f" % c.wall_s, c.verdict])
    return table(["program", "team", "target", "N", "instructions", "data reads", "data writes", "L1 misses",
                  "LL misses", "branches", "mispredicted", "s under tool", "check"], lines, set(range(3, 12)))


UNIT_NAMES = {"compare_exchanges": "compare-exchange", "comparator_calls": "comparator call", "elements": "element"}


def runtime_per_region(c):
    """The runtime's instructions (and the unnamed code's, libgomp's own functions among it) per
    parallel region (of a program that runs more than one) or kernel launch, or "-"."""
    regions = c.work.get("parallel_regions", 0) if c.work.get("parallel_regions", 0) > 1 else \
        c.work.get("kernel_launches", 0)
    if not regions or not c.places:
        return "-"
    spent = c.places[cachegrind.RUNTIME]["Ir"] + c.places[cachegrind.UNNAMED]["Ir"]
    return "{:,.0f}".format(spent / regions)


def after_startup(c):
    """The counts of a process but those spent in start-up: what its work costs at any length."""
    start = c.places.get(cachegrind.STARTUP, {})
    return {event: value - start.get(event, 0) for event, value in c.events.items()}


def units_table(rows):
    """Each counted process's counts after start-up per unit of its work, and the runtime's per region."""
    lines = []
    for c in rows:
        d = derived(after_startup(c))
        lines.append([c.program, c.team, UNIT_NAMES.get(c.unit, "-"), count(c.units)] +
                     [per(d[k], c.units) for k in ("instructions", "reads", "writes", "L1 misses", "branches",
                                                    "mispredicted")] + [runtime_per_region(c)])
    return table(["program", "team", "unit", "units", "instructions", "reads", "writes", "L1 misses", "branches",
                  "mispredicted", "runtime instr/region"], lines, set(range(3, 11)))


PLACE_NAMES = {cachegrind.PROGRAM: "program and kernels", cachegrind.RUNTIME: "OpenMP/OpenACC runtime",
               cachegrind.LIBRARIES: "C and C++ libraries", cachegrind.STARTUP: "start-up",
               cachegrind.UNNAMED: "no symbol"}


def places_table(rows):
    """Each counted process's counts by where they were spent, with each place's share of the instructions."""
    lines = []
    for c in rows:
        whole = c.events.get("Ir", 0) or 1
        for where in cachegrind.PLACES:
            d = derived(c.places.get(where, {}))
            if not d["instructions"]:
                continue
            lines.append([c.program, c.team, PLACE_NAMES[where], count(d["instructions"]),
                          "%.2f%%" % (100 * d["instructions"] / whole)] +
                         [count(d[k]) for k in ("L1 misses", "LL misses", "branches", "mispredicted")])
    return table(["program", "team", "where", "instructions", "share", "L1 misses", "LL misses", "branches",
                  "mispredicted"], lines, set(range(3, 9)))


def ratio_text(x, y):
    """x over y as a factor, with two decimals below 1; "-" over 0."""
    if not y:
        return "-"
    return ("%.1fx" if x >= y else "%.2fx") % (x / y)


def textbook_table(rows):
    """Each program beside its method's textbook loop at the same length, per compare-exchange."""
    loops = {c.program[len("textbook "):]: c for c in rows if c.program.startswith("textbook ")}
    lines = []
    for c in rows:
        if c.program.startswith("textbook ") or TEXTBOOK.get(c.program) not in loops:
            continue
        t = loops[TEXTBOOK[c.program]]
        for who, row in ((c.program, c), ("  textbook loop", t)):
            d = derived(after_startup(row))
            lines.append([who, row.team, count(row.n)] + [per(d[k], c.units) for k in (
                "instructions", "branches", "mispredicted", "L1 misses", "reads", "writes")])
        dp, dt = derived(after_startup(c)), derived(after_startup(t))
        lines.append(["  textbook / program", "", ""] + [
            ratio_text(dt[k], dp[k]) for k in ("instructions", "branches", "mispredicted",
                                                                  "L1 misses", "reads", "writes")])
    return table(["program", "team", "N", "instructions", "branches", "mispredicted", "L1 misses", "reads",
                  "writes"], lines, set(range(1, 9)))


def text(result):
    """The printed report."""
    skipped = "; level 2 not simulated" if result.cache_sources.get("LL", "").startswith("L3") else ""
    parts = ["counted by %s's cachegrind, one run each; caches simulated as %s%s" % (
        result.valgrind, ", ".join("%s %s (%s)" % (name, result.caches[name], result.cache_sources.get(name, "-"))
                                   for name in ("I1", "D1", "LL") if name in result.caches), skipped),
             totals_table(result.programs),
             "per unit of work (from work-count), start-up left out:\n\n" + units_table(result.programs),
             "where it was spent:\n\n" + places_table(result.programs)]
    if result.textbook:
        parts.append("beside the textbook loop at the same length, per compare-exchange, start-up left out:\n\n" +
                     textbook_table(result.textbook))
    if result.notes:
        parts.append("\n".join("note: " + n for n in result.notes))
    summary = ["%d of %d counted runs right" % (sum(c.verdict == Check.OK for c in result.programs + result.textbook),
                                                len(result.programs + result.textbook))]
    summary += ["FAIL " + problem for problem in result.failures]
    parts.append("\n".join(summary))
    return "\n\n".join(parts)


def level1_seen(valgrind, env):
    """The level-1 data cache size the C library reports natively and under valgrind (which
    presents a CPU of its own), in bytes; None for one it does not report."""
    getconf = shutil.which("getconf", path=env.get("PATH"))
    if getconf is None:
        return None, None
    sizes = []
    for prefix in ([], [valgrind, "--tool=none", "-q"]):
        done = run_process(prefix + [getconf, "LEVEL1_DCACHE_SIZE"], env, "getconf", quiet=True)
        text = done.stdout.strip()
        sizes.append(int(text) if done.exit == 0 and text.isdigit() and int(text) > 0 else None)
    return tuple(sizes)


def level1_note(native, simulated):
    """The note when the programs see another level-1 data cache under valgrind than natively."""
    if native == simulated or simulated is None:
        return None
    return ("under valgrind the C library reports a level-1 data cache of %d KiB (the CPU valgrind presents; %s "
            "natively), by which pairs-serial sizes its tiles (kernels/cache-sizes.hpp): its counts are those of "
            "tiles for %d KiB" % (simulated >> 10, "%d KiB" % (native >> 10) if native else "none reported",
                                  simulated >> 10))


def notes_of(counted, textbook, level1=None):
    """What the tables need beside them: the waits and the device, the target, the level-1 cache
    the programs see, what is exact."""
    notes = [level1] if level1 else []
    rows = counted + textbook
    if any(c.interleaved for c in rows):
        notes.append("threaded programs ran with %s; valgrind runs one thread at a time: at a team above one, "
                     "the instructions, reads, writes and branches of the program's own code are exact, while its "
                     "misses and mispredictions and the runtime's counts depend on how the threads were interleaved "
                     "in this run" % ", ".join("%s=%s" % item for item in THREAD_SETTINGS.items()))
    if any(offloaded(c.team) for c in rows):
        notes.append("pairs-offload ran with ACC_DEVICE_TYPE=host: the simulator counts no device's work")
    targets = sorted({c.target for c in rows if c.target != "-"})
    if targets:
        portable = all(machine.cmake_cache(c.tree).get("SORTSUITE_NATIVE", "ON").upper() in ("OFF", "0", "FALSE", "NO")
                       for c in rows)
        why = ""
        if " avx512f" in (machine.read_text("/proc/cpuinfo") or "") and portable:
            why = " (this CPU has AVX-512, which valgrind does not run: the counting builds are portable, " \
                  "-DSORTSUITE_NATIVE=OFF)"
        notes.append("kernel target counted: %s, the dispatch's choice on the CPU valgrind presents%s" % (
            ", ".join(targets), why))
    if any(c.places and c.places[cachegrind.UNNAMED]["Ir"] > 0.01 * c.events.get("Ir", 1) for c in rows):
        notes.append("'no symbol' is code that carries no symbol: the stubs through which calls into a shared "
                     "library jump (an instruction a call: fill-only's rand, the C library's calls of its own "
                     "functions in qsort) and, in the OpenMP programs, libgomp's own functions (barriers, the team's "
                     "start, the waits)")
    return notes


def draw(path, rows, textbook):
    """Stacked bars of instructions per unit of work, start-up left out, by where they were spent:
    the sorts per compare-exchange with the textbook loops beside them, and the others (per
    comparator call, per element) in a panel of their own."""
    loops = [t for t in textbook if t.program.startswith("textbook ")]
    beside = {TEXTBOOK.get(t.program): t for t in textbook if not t.program.startswith("textbook ")}
    panels = [("per compare-exchange", [(c.key, c, c.units) for c in rows if c.unit == "compare_exchanges"] +
               [("%s N=%s" % (t.program, count(t.n)), t, beside[t.program[len("textbook "):]].units) for t in loops
                if t.program[len("textbook "):] in beside]),
              ("per comparator call or element", [(c.key, c, c.units) for c in rows if c.unit != "compare_exchanges"])]
    panels = [(title, bars) for title, bars in panels if bars]
    if not panels:
        return
    lines = ["set terminal " + chart.terminal(path), "set output '%s'" % path.replace("'", "''")]
    for k, (_, bars) in enumerate(panels):
        lines.append("$counts%d << EOD" % k)
        for label, c, units in bars:
            share = {w: c.places[w]["Ir"] for w in cachegrind.PLACES if w != cachegrind.STARTUP}
            lines.append(label.replace(" ", "_") + " " + " ".join("%.6g" % (share[w] / (units or 1)) for w in share))
        lines.append("EOD")
    if len(panels) > 1:
        lines.append("set multiplot layout 1,%d" % len(panels))
    lines += ["set style data histograms", "set style histogram rowstacked", "set style fill solid 0.8 border -1",
              "set boxwidth 0.7", "set xtics rotate by -35 nomirror", "set key below horizontal", "set grid ytics",
              "set yrange [0:*]", "set ylabel 'instructions under cachegrind'"]
    for k, (title, _) in enumerate(panels):
        places = [w for w in cachegrind.PLACES if w != cachegrind.STARTUP]
        lines.append("set title 'Instructions %s, start-up left out'" % title)
        lines.append("plot " + ", ".join("$counts%d using %d%s title '%s' lc rgb '%s'" % (
            k, j + 2, ":xtic(1)" if j == 0 else "", PLACE_NAMES[w], chart.PALETTE[j]) for j, w in enumerate(places)))
    if len(panels) > 1:
        lines.append("unset multiplot")
    chart.plot(path, lines)


def prepare(env):
    """valgrind's path and the caches it is to simulate; fails before any work without valgrind."""
    valgrind = cachegrind.check_valgrind(env)
    caches = cachegrind.machine_caches()
    return valgrind, caches


def run(args, source_dir):
    """`suite count`: builds, counts, checks and reports; returns the exit status."""
    started = time.strftime("%Y-%m-%dT%H:%M:%S%z")
    env = dict(os.environ)
    files.check_writable(args.outputs, report_estimate(len(args.selected) * (1 + len(args.team_sizes)) +
                                                       (len(TEXTBOOK) if args.textbook_n else 0)))
    valgrind, caches = prepare(env)
    build.check_tools(None if args.no_build else args.build_dir, env, bool(args.chart))
    counted, textbook = count_trees(args, source_dir, env, valgrind, caches, args.textbook_n)
    failures = [problem for c in counted + textbook for problem in c.problems]
    result = CountReport(started=started, command=["suite"] + sys.argv[1:], valgrind=valgrind_version(valgrind, env),
                         caches={name: c.text() for name, c in caches.items() if c},
                         cache_sources={name: c.source for name, c in caches.items() if c},
                         machine=machine.machine(args.build_dir, source_dir, machine.cpu_quota(), env),
                         verdict=Check.of(failures), failures=failures, programs=counted, textbook=textbook,
                         notes=notes_of(counted, textbook, level1_note(*level1_seen(valgrind, env))))
    if args.json:
        report.write_atomically(args.json, result)
        step("wrote " + args.json)
    if args.chart:
        draw(args.chart, [c for c in counted if c.verdict == Check.OK], [t for t in textbook if t.verdict == Check.OK])
        step("wrote " + args.chart)
    print(text(result))
    return 1 if failures else 0


def load(path):
    """The report in a JSON file written by `suite count`; a one-line error otherwise."""
    try:
        with open(path) as f:
            data = json.load(f)
    except OSError as error:
        fail("cannot read %s: %s" % (path, error.strerror))
    except ValueError as error:
        fail("%s is not JSON: %s" % (path, error))
    if not isinstance(data, dict) or data.get("kind") != "count" or data.get("format") != COUNT_FORMAT:
        fail("%s is not a report of suite count (format %d)" % (path, COUNT_FORMAT))
    try:
        return build_record(CountReport, data)
    except (TypeError, ValueError, KeyError) as error:
        fail("%s is not a report of suite count: %s" % (path, error))


COMPARED = (("instructions", "Ir"), ("data reads", "Dr"), ("data writes", "Dw"), ("branches", "Bc"),
            ("mispredicted", "Bcm"), ("L1 misses", "I1mr+D1mr+D1mw"), ("LL misses", "DLmr+DLmw+ILmr"))


def figure(events, expression):
    """The sum of the events named in `expression` ("DLmr+DLmw+ILmr")."""
    return sum(events.get(name, 0) for name in expression.split("+"))


def differences(a, b):
    """Every figure of each program counted on both sides, as rows (program, figure, A, B, B-A,
    change, exact); exact is False for the figures that depend on how threads were interleaved."""
    rows = []
    by_key = {c.key: c for c in b}
    for x in a:
        y = by_key.get(x.key)
        if y is None or x.verdict != Check.OK or y.verdict != Check.OK:
            continue
        for name, expression in COMPARED:
            for where, ex, ey in [("whole", x.events, y.events)] + ([(
                    "own code", x.places[cachegrind.PROGRAM], y.places[cachegrind.PROGRAM])] if x.interleaved else []):
                va, vb = figure(ex, expression), figure(ey, expression)
                exact = not x.interleaved or (where == "own code" and expression in THREAD_EXACT)
                rows.append((x.key, name if where == "whole" else name + " (own code)", va, vb, exact))
    return rows


def percent(difference, base):
    """A difference as a percentage of its base, to three decimals or, below them, two digits."""
    if not base:
        return "from 0"
    share = 100 * difference / base
    return "%+.3f%%" % share if abs(share) >= 0.001 else "%+.2g%%" % share


def difference_text(rows, name_a, name_b):
    """The differences as a table, then which programs' exact figures changed and by how much."""
    lines, changed = [], {}
    for key, name, va, vb, exact in rows:
        if va == vb:
            continue
        change = percent(vb - va, va)
        lines.append([key, name, count(va), count(vb), "{:+,}".format(vb - va), change,
                      "exact" if exact else "interleaving"])
        if exact:
            changed.setdefault(key, []).append("%s %s" % (name, change))
    keys = list(dict.fromkeys(r[0] for r in rows))
    out = ["A: %s" % name_a, "B: %s" % name_b, ""]
    if lines:
        out += [table(["program", "figure", "A", "B", "B-A", "change", "kind"], lines, {2, 3, 4, 5}), ""]
    out += ["changed: %s (%s)" % (key, ", ".join(figures)) for key, figures in changed.items()]
    same = [k for k in keys if k not in changed]
    out.append("the same in every exact figure: " + (", ".join(same) if same else "none"))
    out.append("exact: every figure of a run on one thread, and the own code's instructions, reads, writes and "
               "branches on more; interleaving: figures that depend on how valgrind interleaved the threads")
    return "\n".join(out)


def compare(args, source_dir):
    """`suite compare --counts A B`: two builds counted here, or two count reports; the exact
    differences; returns the exit status."""
    env = dict(os.environ)
    sides = []
    if all(os.path.isfile(p) for p in (args.a, args.b)):
        for path in (args.a, args.b):
            sides.append((path, load(path).programs))
    elif all(os.path.isdir(p) for p in (args.a, args.b)):
        valgrind, caches = prepare(env)
        build.check_tools(None if args.no_build else args.a, env, False)
        for path in (args.a, args.b):
            if not machine.cmake_cache(os.path.abspath(path)):
                fail("%s is not a build tree (no CMakeCache.txt)" % path)
        lengths = [build.sizes(os.path.abspath(p)) for p in (args.a, args.b)]
        if lengths[0] != lengths[1]:
            fail("%s and %s are built for different lengths (N = %d and %d against %d and %d)" % (
                args.a, args.b, lengths[0].small, lengths[0].large, lengths[1].small, lengths[1].large))
        for path in (args.a, args.b):
            tree = os.path.abspath(path)
            side_args = types.SimpleNamespace(build_dir=tree, selected=args.selected, no_build=args.no_build,
                                              team_sizes=[], timeout=args.timeout)
            counted, _ = count_trees(side_args, source_dir, env, valgrind, caches, 0)
            failed = [p for c in counted for p in c.problems]
            if failed:
                fail("counting %s failed: %s" % (path, failed[0]))
            sides.append((path, counted))
    else:
        fail("compare --counts takes two build trees or two reports of suite count --json")
    print(difference_text(differences(sides[0][1], sides[1][1]), sides[0][0], sides[1][0]))
    return 0

