"""`suite count`: every selected program run once under valgrind's cachegrind, with this machine's
caches simulated and branch prediction on, checked against the oracle, and counted: instructions,
data reads and writes, level-1 and last-level misses, conditional branches and mispredictions, in
all and per unit of the method's work, and split by where they were spent; the textbook loops
counted the same way beside the programs at a length where the simulator takes seconds. This is
the counting itself; the command is commands/count.py, its tables render/count_tables.py, its
records records/count_report.py, its chart render/chart.py, `suite compare --counts` commands/compare.py."""

import contextlib
import os
import shutil
import sys
from dataclasses import dataclass

from ..system import build, machine
from . import cachegrind, shapes, verify
from ..system import runtimes
from ..base.errors import fail
from ..system.process import become_subreaper, run_process, shown, step, temporary_folder
from ..base.programs import BY_NAME, METHOD_LOOPS, Sizes
from ..records.count_report import Counted
from .session import Fact, scaling_teams, team_size
from ..base.kinds import Check, Offload, WorkUnit, offloaded

PREPARATION = "data preparation"   # the name of a count of the values' preparation on other data (--data)
DEFAULT_TEXTBOOK_N = 10_000   # the bubble textbook loops take seconds under the simulator here, minutes at 100,000
DEFAULT_BOUND_S = 1800.0      # seconds under the simulator after which one program is ended and failed
TEXTBOOK = METHOD_LOOPS   # each program's method's own textbook loop (programs.json), counted beside it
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


def unit_of(work, n):
    """The unit of a program's work and how many it did: compare-exchanges, comparator calls, or
    for fill-only the elements filled."""
    for unit in (WorkUnit.COMPARE_EXCHANGES, WorkUnit.COMPARATOR_CALLS):
        if work.get(unit):
            return unit, work[unit]
    return WorkUnit.ELEMENTS, n


def valgrind_version(valgrind, env):
    """valgrind's version line, as `valgrind --version` prints it."""
    done = run_process([valgrind, "--version"], env, "valgrind --version", quiet=True)
    return done.stdout.strip() or "valgrind"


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

    def count(self, name, argv, settings, expected, check_name, n, team, target, work, tree, runtime=None,
              after=None):
        """Counts one process; its line checked against `expected` (None: it prints nothing), then by
        `after` (what is wrong once it ran, or None) when given."""
        self.done += 1
        out = os.path.join(self.folder.name, "cachegrind.out.%d" % self.done)
        log = os.path.join(self.folder.name, "valgrind.%d.log" % self.done)
        label = "[%d/%d] counting %s%s%s under cachegrind" % (self.done, self.total, name, " on %s" % runtime if
                                                              runtime else "", "".join(
            " %s=%s" % item for item in sorted(settings.items()) if item[0] != "LD_PRELOAD"))
        env = dict({k: self.env[k] for k in KEPT_ENV if k in self.env}, **settings)
        with within(tree):
            done = run_process(cachegrind.command(self.valgrind, out, self.caches, ["--log-file=" + log] + argv),
                               env, label, self.detached, timeout=self.bound_s)
        problems = []
        if expected is None:
            problem = None if done.exit == 0 and not done.stdout and not done.stderr else "%s: exit status %s, %s" % (
                name, done.exit, "wrote '%s'" % shown((done.stderr or done.stdout).strip()) if
                done.stderr or done.stdout else "no output")
        else:
            problem = verify.check_run(BY_NAME[check_name], done, expected)
        if not problem and not done.timed_out and after:
            problem = after()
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
                       work=work, unit=unit, units=units, wall_s=done.wall_s, tree=tree, runtime=runtime)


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


def program_entries(selected, env, team_sizes, chosen=(runtimes.Runtime(runtimes.DEFAULT),)):
    """What is counted of each program, as Facts (program, team, settings, runtime); the threaded
    ones at the team the runtime makes and at each --threads team, waiting passively, on each
    OpenMP runtime of `chosen` (its preload among the settings)."""
    teams = [team for team, _ in scaling_teams(team_sizes, env)[0]] if team_sizes else []
    named = list(chosen) != [runtimes.Runtime(runtimes.DEFAULT)]
    entries = []
    for p in selected:
        if p.threaded:
            for runtime in chosen:
                for team in dict.fromkeys([team_size(p, env)] + teams):
                    preload = {"LD_PRELOAD": runtime.library} if runtime.library else {}
                    entries.append(Fact(program=p, team=team, settings=dict(
                        THREAD_SETTINGS, OMP_NUM_THREADS=str(team), **preload),
                        runtime=runtime.name if named else None))
        elif p.offloaded:
            entries.append(Fact(program=p, team=Offload.HOST, settings=dict(OFFLOAD_SETTINGS)))
        else:
            entries.append(Fact(program=p, team=1))
    return entries


@dataclass
class Tree:
    """A counting tree made ready: its path, the programs it builds of those asked for, lengths,
    expected lines, work and simulated target."""
    path: str
    programs: list
    sizes: Sizes
    expected: dict
    work: dict
    target: str
    by_shape: dict   # on other data, each shape's work (shape -> program -> counts); else empty


def ready_tree(source_dir, path, lengths, programs, extra, no_build, valgrind, env, data=None, verbose=False,
               compiler=None):
    """Configures (as a counting build, by `compiler` when given) and builds `path` for those of
    `programs` that it builds and the helpers, unless `no_build`; with `data` (a shape, see
    shapes.py), the programs' instrumented builds too, and their work on that data; returns its Tree."""
    if not no_build:
        build.configure_counting(source_dir, path, lengths, verbose, compiler)
    elif not machine.cmake_cache(path):
        fail("%s is not a build tree; run without --no-build to make a counting build there" % path)
    programs, left_out_note = build.tree_programs(path, programs)
    if left_out_note:
        step("note: " + left_out_note)
    if not no_build:
        targets = [p.name for p in programs] + ["sample-oracle", "work-count", "kernel-target"] + extra
        if data:
            targets += ["instrumented-" + p.name for p in programs if shaped(p)]
        build.build_targets(source_dir, path, targets, verbose)
    else:
        build.hold(path)
    sizes = build.sizes(path)
    for p in programs:
        if not os.access(os.path.join(path, "bin", p.name), os.X_OK):
            fail("no program %s in %s" % (p.name, os.path.join(path, "bin")))
    expected = verify.expected_lines(path, programs, env, sizes)
    work, by_shape = verify.work_counts(path, programs, env, sizes), {}
    sorts = [p.name for p in programs if shaped(p)]
    if data and sorts:   # work-count without names counts every program of the table
        by_shape = shapes.work_by_shape(build.tool(path, "work-count"), sorts, env)
        work.update(by_shape[data])
    return Tree(path=path, programs=programs, sizes=sizes, expected=expected, work=work,
                target=simulated_target(valgrind, path, env), by_shape=by_shape)


def shaped(program):
    """Whether --data reshapes what `program` sorts: the sorts, not fill-only, whose line is its raw fill."""
    return program.line == "sorted"


def textbook_tree_path(build_dir, n):
    """Where the textbook loops' counting tree of length `n` goes beside `build_dir`."""
    return "%s-n%d" % (build_dir.rstrip("/"), n)


@dataclass(frozen=True)
class Job:
    """What one counting tree counts: the programs, the --threads teams, whether its trees are
    built first, the bound on one program and the textbook loops' length (0: none)."""
    build_dir: str
    programs: tuple
    team_sizes: tuple = ()
    build: bool = True
    bound_s: float = DEFAULT_BOUND_S
    textbook_n: int = 0
    data: str | None = None    # the shape the instrumented builds sort in place of the fill (None: the programs)
    verbose: bool = False      # the builds' own output shown
    runtimes: tuple = (runtimes.Runtime(runtimes.DEFAULT),)   # the OpenMP runtimes threaded programs run on


def count_trees(job, source_dir, env, valgrind, caches):
    """Counts every entry of the Job's tree and, with its textbook length, the textbook loops beside
    their programs in a tree of that length; on other data, the values' preparation at each length
    apart; returns (counted programs, counted textbook rows, counted preparations, the work on
    every shape of the data when counting on one: shape -> program -> counts)."""
    detached = become_subreaper()
    textbook_n, no_build = (0 if job.data else job.textbook_n), not job.build
    main = ready_tree(source_dir, job.build_dir, None, list(job.programs), [], no_build, valgrind, env, job.data,
                      job.verbose)
    threaded = [p for p in main.programs if p.threaded]
    if list(job.runtimes) != [runtimes.Runtime(runtimes.DEFAULT)] and threaded:
        runtimes.check_tree(os.path.join(main.path, "bin", threaded[0].name), env, main.path)
    entries = program_entries(main.programs, env, list(job.team_sizes), job.runtimes)
    # On other data, the values of each length arranged once, by a process of its own counted apart.
    # (by the instrumented build of the first program of that length).
    preparers = {main.sizes.of(p): p for p in reversed(main.programs) if shaped(p)} if job.data else {}
    beside = [p for p in main.programs if p.name in TEXTBOOK] if textbook_n else []
    side = None
    if beside:
        if main.sizes.small == textbook_n:
            path = main.path
        else:
            path = textbook_tree_path(job.build_dir, textbook_n)
        # The textbook loops built by the programs' own compiler.
        side = ready_tree(source_dir, path, Sizes(textbook_n, main.sizes.large), beside, ["textbook-sort"],
                          no_build, valgrind, env, verbose=job.verbose,
                          compiler=machine.cmake_cache(main.path).get("CMAKE_CXX_COMPILER"))
    methods = list(dict.fromkeys(TEXTBOOK[p.name] for p in beside))
    side_entries = program_entries(beside, env, [])
    total = len(preparers) + len(entries) + len(methods) + (len(side_entries) if side and side.path != main.path
                                                             else 0)
    counter = Counter(valgrind, caches, env, detached, job.bound_s, total)
    bin_dir = os.path.join(main.path, "bin")
    prepared, values = [], {}
    for n, p in sorted(preparers.items()):
        values[n] = os.path.join(counter.folder.name, "values.%d" % n)
        prepared.append(counter.count(PREPARATION, shapes.prepare_argv(bin_dir, p.name, job.data, values[n]), {},
                                      None, p.name, n, 1, main.target, {}, main.path))
    counted = []
    for k, fact in enumerate(entries):
        p = fact.program
        argv, after = [os.path.join(bin_dir, p.name)], None
        if job.data and shaped(p):
            n, out = main.sizes.of(p), os.path.join(counter.folder.name, "sorted.%d" % k)
            argv = shapes.argv(bin_dir, p.name, values[n], os.path.join(counter.folder.name, "counts.%d" % k), out)

            def after(n=n, out=out, name=p.name):
                problem = shapes.sorted_problem(values[n], out, n)
                return "%s: %s" % (name, problem) if problem else None
        counted.append(counter.count(p.name, argv, fact.settings, main.expected[p.name], p.name, main.sizes.of(p),
                                     fact.team, main.target, main.work[p.name], main.path, fact.runtime, after))
    textbook = []
    if side:
        for fact in side_entries:
            p = fact.program
            if side.path == main.path:
                textbook += [c for c in counted if c.program == p.name and c.team == fact.team and c.runtime in (
                    None, job.runtimes[0].name)]
                continue
            textbook.append(counter.count(p.name, [os.path.join(side.path, "bin", p.name)], fact.settings,
                                          side.expected[p.name], p.name, side.sizes.small, fact.team, side.target,
                                          side.work[p.name], side.path))
        for method in methods:
            first = next(p for p in beside if TEXTBOOK[p.name] == method)
            textbook.append(counter.count("textbook " + method, [build.tool(side.path, "textbook-sort"), method],
                                          {}, side.expected[first.name], first.name, side.sizes.small, 1,
                                          "-", side.work[first.name], side.path))
    counter.folder.cleanup()
    return counted, textbook, prepared, main.by_shape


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


def prepare(env):
    """valgrind's path and the caches it is to simulate; fails before any work without valgrind."""
    valgrind = cachegrind.check_valgrind(env)
    caches = cachegrind.machine_caches()
    return valgrind, caches


