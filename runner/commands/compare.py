"""`suite compare A B`: two builds measured in the same rounds, each program of A and of B back to
back in random order, with a verdict per program from the signed-rank test on the per-round log
ratios B/A; or two runs' JSON files, taken at different times, with a verdict from the rank-sum
test on their counted runs, as Google Benchmark's compare tool does. Then the machine and build
facts that differ. And `suite compare --counts A B`: the counts of two builds under the simulator,
difference by difference."""

import contextlib
import dataclasses
import math
import os
import time
from dataclasses import dataclass

from ..system import build
from ..measure import cachegrind, counting, rounds, verify
from ..render import documents
from . import publish
from ..base import inputs, stats
from ..records import loader, report_checks
from ..base.errors import fail
from ..measure.session import FULL_SPEED_TRIES, Watch, cpu_speeds, executor, rounds_of, seed_line
from ..system.machine import cmake_cache, machine as machine_facts
from ..system.process import become_subreaper, step
from ..render.export_text import table as table_text
from ..measure.caution_text import warning_texts
from ..render.cells import table, thousands
from ..records.compare_report import Compared, CompareReport, Difference
from ..records.run_report import Ratio, Summary
from ..base.kinds import Change, Check

ALPHA = stats.ALPHA


@dataclass
class Comparison:
    """A comparison of counts as it is printed, and the failures of the programs it counted."""
    text: str
    failures: list


def fewest_rounds():
    """The smallest number of paired rounds with which the signed-rank test can give a verdict."""
    n = 1
    while not stats.signed_rank_enough(n):
        n += 1
    return n


def verdict(a, b):
    """The Change of B's runs against A's (faster, slower, no difference, or too few runs), with the
    rank-sum test's p-value."""
    if not stats.rank_sum_enough(len(a), len(b)):
        return Change.TOO_FEW_RUNS, None
    p = stats.rank_sum(a, b)
    if p >= ALPHA:
        return Change.SAME, p
    return (Change.SLOWER if stats.median(b) > stats.median(a) else Change.FASTER), p


def paired_verdict(quotients):
    """The Change of B against A from the per-round ratios B/A (faster, slower, no difference, or
    too few rounds), with the signed-rank test's p-value on their logarithms."""
    if not stats.signed_rank_enough(len(quotients)):
        return Change.TOO_FEW_ROUNDS, None
    _, p = stats.signed_rank([math.log(q) for q in quotients])
    if p >= ALPHA:
        return Change.SAME, p
    return (Change.SLOWER if stats.median(quotients) > 1 else Change.FASTER), p


def results_of(report):
    """A report's program results by their keys."""
    return {r.key: r for r in report.programs}


def rows_of(report):
    """Every measured row of a report by its key: each program result, each scaling row."""
    rows = results_of(report)
    rows.update(("%s team %d" % (s.program, s.team), s) for s in report.scaling)
    return rows


def counted(row):
    return [run.wall_s for run in row.runs if run.counted]


def spread_share(summary):
    """The range of the counted runs as a share of their median, or None."""
    return (summary.max_s - summary.min_s) / summary.median_s if summary.median_s > 0 else None


def machine_differences(ma, mb, extra=()):
    """The facts a time depends on that differ between two machine records, as (fact, in A, in B),
    with the `extra` facts of the same form (the programs' teams, the load)."""
    facts = [("CPU", ma.cpu_model, mb.cpu_model), ("logical CPUs", ma.logical_cpus, mb.logical_cpus),
             ("physical cores", ma.physical_cores, mb.physical_cores), ("usable CPUs", ma.usable_cpus, mb.usable_cpus),
             ("CPU quota", (ma.cpu_quota or {}).get("cpus"), (mb.cpu_quota or {}).get("cpus")),
             ("memory bytes", ma.memory_bytes, mb.memory_bytes), ("host", ma.hostname, mb.hostname),
             ("kernel", ma.kernel, mb.kernel), ("compiler", ma.compiler.get("version"), mb.compiler.get("version")),
             ("build type", ma.build_type, mb.build_type), ("native", ma.native, mb.native),
             ("offload image", ma.offload.get("image"), mb.offload.get("image")),
             ("offload -misa", ma.offload.get("isa"), mb.offload.get("isa")),
             ("runtime settings", ma.environment, mb.environment)]
    for name in sorted(set(ma.program_flags) & set(mb.program_flags)):
        facts.append(("flags of " + name, ma.program_flags[name], mb.program_flags[name]))
    facts += list(extra)
    return [(name, x, y) for name, x, y in facts if x != y]


def load_range(report):
    loads = [r.load[0] for r in list(report.programs) + list(report.scaling) if r.load]
    return "%.1f-%.1f" % (min(loads), max(loads)) if loads else "-"


def shown(value):
    if isinstance(value, dict):
        return ", ".join("%s=%s" % item for item in sorted(value.items())) or "(none)"
    return "-" if value is None else str(value)


def differences_of(found):
    """Facts that differ, (fact, in A, in B), as Difference records, each side's value in words."""
    return [Difference(name, shown(x), shown(y)) for name, x, y in found]


def measured_differences(a, b, common):
    """What two reports measured differently, as (fact, in A, in B): the programs' folder, the
    build's flags and type, the teams of the rows they share."""
    facts = [("bin", a.bin, b.bin), ("build type", a.machine.build_type, b.machine.build_type),
             ("native", a.machine.native, b.machine.native)]
    for name in sorted(set(a.machine.program_flags) | set(b.machine.program_flags)):
        facts.append(("flags of " + name, a.machine.program_flags.get(name), b.machine.program_flags.get(name)))
    results_a, results_b = results_of(a), results_of(b)
    facts += [("team of " + key, results_a[key].team, results_b[key].team) for key in common
              if key in results_a and key in results_b]
    return [(name, x, y) for name, x, y in facts if x != y]


def floor_ratio(x, y):
    """B's time over its floor against A's, each formed in its own rounds: the machine's drift
    between the runs cancels in it where it moved the program and its floor alike; None without both floors."""
    if getattr(x, "vs_floor", None) is None or getattr(y, "vs_floor", None) is None or not x.vs_floor.median > 0:
        return None
    return y.vs_floor.median / x.vs_floor.median


def compare_files(path_a, path_b, selected=None):
    """The CompareReport of two run reports, of the programs `selected` (all when None), but for
    its command and start; a one-line error when they cannot be compared."""
    a, b = report_checks.load_run(path_a), report_checks.load_run(path_b)
    for path, r in ((path_a, a), (path_b, b)):
        if r.verdict is not Check.OK:
            fail("%s is a failed run (%s): its times are not those of right programs" % (
                path, r.failures[0] if r.failures else "verdict %s" % r.verdict))
    rows_a, rows_b = rows_of(a), rows_of(b)
    results_a, results_b = results_of(a), results_of(b)
    if selected is not None:
        names = {p.name for p in selected}
        rows_a = {k: r for k, r in rows_a.items() if r.program in names}
        rows_b = {k: r for k, r in rows_b.items() if r.program in names}
    common = [k for k in rows_a if k in rows_b]
    if not common:
        fail("%s and %s have no program in common%s" % (path_a, path_b, "" if selected is None else
                                                          " among --programs"))
    for key in (k for k in common if k in results_a and k in results_b):
        x, y = results_a[key], results_b[key]
        if (x.n, x.expected) != (y.n, y.expected):
            fail("%s differs between the runs: N = %d printing %r in %s, N = %d printing %r in %s" % (
                key, x.n, x.expected, path_a, y.n, y.expected, path_b))
    compared = []
    for key in common:
        x, y = rows_a[key], rows_b[key]
        found, p = verdict(counted(x), counted(y))
        ratio = y.summary.median_s / x.summary.median_s if x.summary.median_s > 0 else float("nan")
        compared.append(Compared(program=key, a_median_s=x.summary.median_s, b_median_s=y.summary.median_s,
                                 verdict=found, p=p, ratio_of_medians=ratio if math.isfinite(ratio) else None,
                                 vs_floor_ratio=floor_ratio(x, y), a_spread=spread_share(x.summary),
                                 b_spread=spread_share(y.summary), a_runs=len(counted(x)), b_runs=len(counted(y))))
    measured = measured_differences(a, b, common)
    lead = ["A and B measured different things, which the verdicts include: %s" % "; ".join(
        "%s %s / %s" % (name, shown(x), shown(y)) for name, x, y in measured)] if measured else []
    lead += ["A: %s (%s, %d counted runs per program)" % (path_a, a.started, len(counted(rows_a[common[0]]))),
             "B: %s (%s, %d counted runs per program)" % (path_b, b.started, len(counted(rows_b[common[0]]))),
             "A and B were measured at different times: how the machine drifted between them is part of what "
             "this shows; `suite compare TREE_A TREE_B` measures two builds in the same rounds"]
    legend = ["verdict: B against A by a two-sided Mann-Whitney U test on the counted runs at alpha %.2f, which "
              "includes how the machine changed between the runs; vs floor B/A: B's time over the floor probed "
              "beside it against A's, in which most of that change cancels; spread: (max - min) / median" % ALPHA]
    teams = [("team of " + key, results_a[key].team, results_b[key].team) for key in common
             if key in results_a and key in results_b]
    teams += [("bin", a.bin, b.bin), ("load average before the programs", load_range(a), load_range(b))]
    return CompareReport(started="", command=[], a=path_a, b=path_b, measured=False, rows=compared, failures=[],
                         lead=lead, legend=legend,
                         differences=differences_of(machine_differences(a.machine, b.machine, teams)),
                         same="machine facts: the same in both runs (CPU, cores, compiler, flags, teams, offload, "
                              "load)",
                         only=sorted(set(rows_a) ^ set(rows_b)))


def side(path, fallback_tree, programs, no_build, source_dir):
    """One side of a comparison of builds: (name, the directory of its programs, the build tree
    whose helpers serve it). A build tree (it has a CMake cache) is brought up to date first,
    unless `no_build`; any other directory is taken as holding the programs, served by
    `fallback_tree`."""
    if not os.path.isdir(path):
        fail("%s is neither a build tree nor a directory of programs" % path)
    tree = os.path.abspath(path)
    if cmake_cache(tree):
        if not no_build:
            build.build(cmake_cache(tree).get("CMAKE_HOME_DIRECTORY") or source_dir, tree, programs, False)
        else:
            build.hold(tree)
        return path, os.path.join(tree, "bin"), tree
    return path, tree, fallback_tree


def paired_rows(pairs):
    """The Compared records of paired entries (name -> (A's entry, B's entry)) and their failures:
    each side's median with its interval (none for a side that failed), B/A round by round with its
    interval (none against a failed run), the p-value, the verdict."""
    failures, compared = [], []
    for name, (a, b) in pairs.items():
        problems = a.problems + b.problems
        failures += problems
        quotients = rounds.ratios(rounds.per_round(b), rounds.per_round(a))
        gone = {side.key for side in (a, b) if side.problems or side.untimed}   # no figure of either
        found, p = (Change.FAILED if problems else Change.NOT_TIMED, None) if gone else paired_verdict(quotients)
        ratio = Ratio.of(quotients) if not gone else None   # none against a failed or stopped run
        sa, sb = Summary.of(a.runs), Summary.of(b.runs)
        compared.append(Compared(program=name, a_median_s=None if a.key in gone else sa.median_s,
                                 b_median_s=None if b.key in gone else sb.median_s, verdict=found, p=p, ratio=ratio,
                                 a_half_width=None if a.key in gone else finite(sa.half_width),
                                 b_half_width=None if b.key in gone else finite(sb.half_width)))
    return failures, compared


def paired_account(outcome, rounds_plan, before, after, alongside=(), compared=()):
    """How a comparison in the same rounds went: the line on its rounds (above the table), the lines
    under the table (what the verdicts are, the figures of the rows `compared` short of the
    precision, none of a row that failed or was not timed on either side) and the warnings (the
    runners that ran alongside, `alongside`: cautions, and the machine's noise)."""
    untested = {r.program for r in compared if r.verdict in (Change.FAILED, Change.NOT_TIMED)}
    imprecise = {k: w for k, w in outcome.imprecise.items() if k not in untested}
    measured = ("measured in the same rounds: %d counted after one warm-up (%s), each program of A and B back to "
                "back in random order; seed %d" % (outcome.rounds, outcome.stopped_because, rounds_plan.seed))
    legend = ["verdict: B against A by a two-sided Wilcoxon signed-rank test on the per-round log ratios B/A at "
              "alpha %.2f; B/A: the median of the per-round ratios with its 95%% interval" % ALPHA]
    if imprecise:
        legend.append("B/A not within +-%g%% at 95%%: %s" % (rounds_plan.precision, ", ".join(
            "%s (%s)" % (k, "no interval" if w == math.inf else "+-%.1f%%" % (100 * w))
            for k, w in imprecise.items())))
    return measured, legend, warning_texts(list(alongside) + rounds.noise_warnings(before, after))


def compare_builds(plan):
    """Measures the programs of two builds in the same rounds: their CompareReport, but for its
    command and start."""
    env = dict(os.environ)
    source_dir, selected = plan.source_dir, list(plan.programs)
    inputs.check_settings(env, any(p.offloaded for p in selected))
    detached = become_subreaper()
    fallback = plan.build_dir
    trees = [os.path.abspath(p) for p in (plan.a, plan.b) if cmake_cache(os.path.abspath(p))]
    served = len(trees) < 2   # a directory of programs, served by the fallback tree's helpers
    if served:
        build.check_tools(fallback if plan.build else None, env, False)
    with contextlib.ExitStack() as held:
        # Every tree to build is held alone at once, taken in one order, so that two compares that
        # build the same trees cannot each hold one while they wait for the other's.
        if plan.build:
            for tree in sorted({os.path.realpath(t) for t in trees + [fallback] * served}):
                held.enter_context(build.tree_locked(tree))
            if served:
                build.build(source_dir, fallback, [], True)
        sides = [side(p, fallback, selected, not plan.build, source_dir) for p in (plan.a, plan.b)]
    # The programs both trees build; each one left out is named.
    left_out = []
    for _, _, tree in sides:
        selected, note = build.tree_programs(tree, selected)
        if note:
            left_out.append(note)
            step("note: " + note)
    if not selected:
        fail("%s and %s build none of the programs to compare in common" % (plan.a, plan.b))
    sizes = [build.sizes(tree) for _, _, tree in sides]
    if sizes[0] != sizes[1]:
        fail("%s and %s are built for different lengths (N = %d and %d against %d and %d)" % (
            plan.a, plan.b, sizes[0].small, sizes[0].large, sizes[1].small, sizes[1].large))
    expected = verify.expected_lines(sides[0][2], selected, env, sizes[0])
    entries = []
    for p in selected:
        for label, (name, bin_dir, _) in zip("AB", sides):
            path = os.path.join(bin_dir, p.name)
            if not os.access(path, os.X_OK):
                fail("no program %s in %s" % (p.name, bin_dir))
            entries.append(rounds.Entry(key="%s: %s" % (label, p.name), argv=[path], env=env, pinned=not p.threaded,
                                        check=lambda run, p=p: verify.check_run(p, run, expected[p.name]),
                                        group=p.name))
    pairs = {p.name: (entries[2 * k], entries[2 * k + 1]) for k, p in enumerate(selected)}

    def targets():
        return {name: rounds.ratios(rounds.per_round(b), rounds.per_round(a)) for name, (a, b) in pairs.items()}

    probe_tree = sides[0][2]
    watch = Watch(entries)
    seed_line(plan.rounds)
    before = cpu_speeds(probe_tree, env, FULL_SPEED_TRIES)
    outcome = rounds.measure(entries, [], rounds_of(plan.rounds, max(plan.rounds.repeat, fewest_rounds())),
                             executor(detached), lambda: cpu_speeds(probe_tree, env,
                                                                                        rounds.SPEED_TRIES),
                             targets=targets, before_run=lambda _: watch.look())
    after = cpu_speeds(probe_tree, env, FULL_SPEED_TRIES)
    alongside = []
    watch.finish(alongside)
    failures, compared = paired_rows(pairs)
    measured, legend, warnings = paired_account(outcome, plan.rounds, before, after, alongside, compared)
    trees = [machine_facts(tree, cmake_cache(tree).get("CMAKE_HOME_DIRECTORY") or source_dir, None, env)
             for _, _, tree in sides]
    return CompareReport(started="", command=[], a=plan.a, b=plan.b, measured=True, rows=compared, failures=failures,
                         lead=["A: %s (programs in %s)" % (sides[0][0], sides[0][1]),
                               "B: %s (programs in %s)" % (sides[1][0], sides[1][1]), measured],
                         legend=legend, warnings=warnings, left_out=left_out,
                         differences=differences_of(machine_differences(*trees)),
                         same="build facts: the same in both (compiler, flags, build type, offload)")


def finite(value):
    return value if math.isfinite(value) else None


def run(plan):
    """`suite compare` of the ComparePlan `plan`: two JSON files, or two builds in the same rounds,
    printed and written to its outputs; returns the exit status. What A and B are is checked before
    any build, and the options that measure refused for files."""
    started = time.strftime("%Y-%m-%dT%H:%M:%S%z")
    publish.check_outputs(plan.outputs)
    folders = [os.path.isdir(p) for p in (plan.a, plan.b)]
    if any(folders) and not all(folders):
        path = plan.b if folders[0] else plan.a
        fail("%s is neither a build tree nor a directory of programs: compare takes two of those, or two run "
             "reports" % path)
    if not any(folders):
        if plan.measuring:
            fail("--%s applies to comparing builds, which are measured; two run reports are compared as they are"
                 % plan.measuring[0].replace("_", "-"))
        result = compare_files(plan.a, plan.b, plan.only)
    else:
        result = compare_builds(plan)
    result = dataclasses.replace(result, started=started, command=list(plan.command))
    return publish.publish(result, plan.outputs, documents.printed("compare"))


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
                exact = not x.interleaved or (where == "own code" and expression in counting.THREAD_EXACT)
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
        lines.append([key, name, thousands(va), thousands(vb), "{:+,}".format(vb - va), change,
                      "exact" if exact else "interleaving"])
        if exact:
            changed.setdefault(key, []).append("%s %s" % (name, change))
    keys = list(dict.fromkeys(r[0] for r in rows))
    out = ["A: %s" % name_a, "B: %s" % name_b, ""]
    if lines:
        out += [table_text(table(["program", "figure", "A", "B", "B-A", "change", "kind"], lines, {2, 3, 4, 5})), ""]
    out += ["changed: %s (%s)" % (key, ", ".join(figures)) for key, figures in changed.items()]
    same = [k for k in keys if k not in changed]
    out.append("the same in every exact figure: " + (", ".join(same) if same else "none"))
    out.append("exact: every figure of a run on one thread, and the own code's instructions, reads, writes and "
               "branches on more; interleaving: figures that depend on how valgrind interleaved the threads")
    return "\n".join(out)


def compare_counts(plan):
    """`suite compare --counts A B` of the CountComparePlan `plan`: two builds counted here, or two
    count reports; the exact differences; returns the exit status."""
    env = dict(os.environ)
    sides = []
    if all(os.path.isfile(p) for p in (plan.a, plan.b)):
        if plan.counting:
            fail("--%s applies to counting builds; two count reports are compared as they are" %
                 plan.counting[0].replace("_", "-"))
        for path in (plan.a, plan.b):
            made = report_checks.check("count", path, loader.load_counts(path))
            if made.failures:
                fail("%s is a failed count (%s): its counts are not those of right programs" % (
                    path, made.failures[0]))
            sides.append((path, made.programs))
    elif all(os.path.isdir(p) for p in (plan.a, plan.b)):
        valgrind, caches = counting.prepare(env)
        build.check_tools(plan.a if plan.build else None, env, False)
        for path in (plan.a, plan.b):
            if not cmake_cache(os.path.abspath(path)):
                fail("%s is not a build tree (no CMakeCache.txt)" % path)
        lengths = [build.sizes(os.path.abspath(p)) for p in (plan.a, plan.b)]
        if lengths[0] != lengths[1]:
            fail("%s and %s are built for different lengths (N = %d and %d against %d and %d)" % (
                plan.a, plan.b, lengths[0].small, lengths[0].large, lengths[1].small, lengths[1].large))
        for path in (plan.a, plan.b):
            job = counting.Job(build_dir=os.path.abspath(path), programs=plan.programs, build=plan.build,
                            bound_s=plan.bound_s)
            counted = counting.count_trees(job, plan.source_dir, env, valgrind, caches)[0]
            failed = [p for c in counted for p in c.problems]
            if failed:
                fail("counting %s failed: %s" % (path, failed[0]))
            sides.append((path, counted))
    else:
        fail("compare --counts takes two build trees or two reports of suite count --json")
    keys = [[c.key for c in counted] for _, counted in sides]
    only = [k for k in keys[0] if k not in keys[1]] + [k for k in keys[1] if k not in keys[0]]
    if not [k for k in keys[0] if k in keys[1]]:
        fail("%s and %s have no program in common" % (sides[0][0], sides[1][0]))
    text = difference_text(differences(sides[0][1], sides[1][1]), sides[0][0], sides[1][0])
    return publish.publish(Comparison(text + ("\nin one only: " + ", ".join(only) if only else ""), []), (),
                           lambda comparison: comparison.text)
