"""What a run shows: the lines, the tables of times (beside their floors), work and scaling, where
parallel pays, the warnings on noise under them; the number and time forms the other tables share."""

import math

from .process import shown
from .programs import BY_NAME, THREADED
from .records import on_runtime
from .values import Caution, Check, Noise

SPREAD_LIMIT = 1.5   # a max/min of the counted runs above this is worth a warning


def table(headers, rows, right):
    """A plain text table; columns whose index is in `right` are right-aligned."""
    widths = [max(len(str(x)) for x in column) for column in zip(headers, *rows)]
    lines = []
    for row in [headers, ["-" * w for w in widths]] + rows:
        lines.append("  ".join(str(x).rjust(w) if i in right else str(x).ljust(w)
                               for i, (x, w) in enumerate(zip(row, widths))).rstrip())
    return "\n".join(lines)


def thousands(value):
    """A whole number with thousands commas; "-" for none."""
    return "-" if value is None else "{:,}".format(value)


def seconds(value):
    return "%.3f" % value if value < 100 else "%.1f" % value


def rate_text(found):
    if "compare_exchanges_per_ns" in found:
        return "%.2f cx/ns" % found["compare_exchanges_per_ns"]
    if "comparator_calls_per_ns" in found:
        return "%.3f calls/ns" % found["comparator_calls_per_ns"]
    return "-"


def per_step_text(found):
    if "us_per_region" in found:
        return "%.1f us/region" % found["us_per_region"]
    if "us_per_launch" in found:
        return "%.1f us/launch" % found["us_per_launch"]
    return "-"


def floor_text(floor):
    return "-" if floor is None else seconds(floor)


def vs_floor_text(median, floor):
    return "%.2f" % (median / floor) if floor else "-"


def line_shown(stdout):
    """A run's output in the lines table: its one line as it is, anything else escaped and cut."""
    return shown(stdout[:-1] if stdout.endswith("\n") else stdout)


def lines_table(results):
    """Each program's sample line, as its last run printed it."""
    rows = [[r.program + on_runtime(getattr(r, "runtime", None)), line_shown(r.runs[-1].stdout) if r.runs else "-"]
            for r in results]
    return table(["program", "line"], rows, set())


def plus_minus(summary):
    """The median's 95% interval as plus or minus a share of it; "?" with too few rounds for one."""
    width = summary.half_width
    return "?" if width == math.inf else "%.1f%%" % (100 * width)


def ratio_text(ratio, places=2):
    """A ratio formed round by round: its median and 95% interval, the median alone with too few
    rounds, "-" without one."""
    if ratio is None:
        return "-"
    form = "%%.%df" % places
    mark = "" if ratio.agrees else STRAY_MARK
    if ratio.low is None:
        return form % ratio.median + mark
    return (form + " " + form + "-" + form) % (ratio.median, ratio.low, ratio.high) + mark


STRAY_MARK = "!"


def named_ratios(programs, scaling):
    """Every round-by-round ratio of a run's tables as (row name, column, Ratio)."""
    found = []
    for r in [r for r in list(programs) + list(scaling) if not failed(r)]:
        name = r.key if hasattr(r, "key") else "%s team %d" % (r.program, r.team)
        found += [(name, "vs floor", r.vs_floor), (name, "vs serial", getattr(r, "vs_serial", None)),
                  (name, "vs peak", getattr(r, "vs_peak", None)), (name, "vs bound", getattr(r, "vs_bound", None))]
    return found


def stray_lines(named):
    """Under a table: each ratio among `named` (row name, column, Ratio) marked STRAY_MARK, with the
    ratio of the medians it strays from."""
    found = ["%s %s %.2f (the medians give %s)" % (name, what, ratio.median,
                                                    "none" if ratio.medians is None else "%.2f" % ratio.medians)
             for name, what, ratio in named if ratio is not None and not ratio.agrees]
    if not found:
        return []
    return ["%s: the rounds' ratio strays from the ratio of the medians it comes from, as when a run or a probe "
            "beside it was disturbed: %s" % (STRAY_MARK, "; ".join(found))]


def interval_text(summary):
    return "-" if summary.low_s is None else "%s-%s" % (seconds(summary.low_s), seconds(summary.high_s))


def team_cell(row):
    """A row's team, with its OpenMP runtime where the run chose runtimes."""
    return "%s %s" % (row.team, row.runtime) if getattr(row, "runtime", None) else row.team


REGION_COLUMNS = (("empty", "empty region us"), ("flag_store", "flag store us"), ("reduction_fold", "fold us"))


def regions_table(runtime_regions):
    """Each OpenMP runtime's region costs at every probed team, the medians over the rounds (the
    flag store and the fold with the block edges, as the floors take them)."""
    rows = []
    for name, teams in runtime_regions.items():
        for team in sorted(teams, key=int):
            kinds = teams[team]
            rows.append([name, team] + ["%.2f%s" % (kinds[kind]["median_us"], " (cut)" if kinds[kind].get(
                "shortened") else "") if kind in kinds else "-" for kind, _ in REGION_COLUMNS])
    return table(["runtime", "team"] + [title for _, title in REGION_COLUMNS], rows, {1, 2, 3, 4})


def failed(row):
    """Whether a row failed its check: its runs' times are no figures of a right program."""
    return row.verdict is not Check.OK


def against_failed(result, results):
    """Whether a result's ratio to its serial counterpart would be formed against a failed run."""
    base = BY_NAME[result.program].base if result.program in BY_NAME else None
    return any(failed(r) for r in results if base and r.program == base)


def times_table(results, wide=False):
    """The main table: each program's median time with its interval, and its time over its floor
    and over its serial counterpart's, both formed round by round; `wide` adds the rest. A failed
    program shows its failure and no figure; a ratio against a failed counterpart shows none."""
    rows = []
    for r in results:
        s = r.summary
        if failed(r):
            rows.append([r.program, team_cell(r)] + ["-"] * 4 + [r.verdict] if not wide else
                        [r.program, r.method, thousands(r.n), team_cell(r)] + ["-"] * 11 + [floor_text(r.floor_s)] +
                        ["-"] * 2 + [r.verdict])
            continue
        vs_serial = ratio_text(None if against_failed(r, results) else r.vs_serial)
        if not wide:
            rows.append([r.program, team_cell(r), seconds(s.median_s), plus_minus(s), ratio_text(r.vs_floor), vs_serial,
                         r.verdict])
            continue
        rows.append([r.program, r.method, thousands(r.n), team_cell(r), seconds(s.median_s), plus_minus(s),
                     interval_text(s),
                     "%s-%s" % (seconds(s.min_s), seconds(s.max_s)), seconds(s.cpu_s),
                     "%.1f" % (s.maxrss_kib / 1024), rate_text(r.rates), ratio_text(r.vs_peak),
                     "-" if r.bound is None else "%.2f cx/ns" % r.bound, ratio_text(r.vs_bound), per_step_text(r.rates),
                     floor_text(r.floor_s), ratio_text(r.vs_floor), vs_serial, r.verdict])
    if not wide:
        return table(["program", "team", "median s", "+-95%", "vs floor (95%)", "vs serial (95%)", "check"], rows,
                     {1, 2, 3})
    return table(["program", "method", "N", "team", "median s", "+-95%", "95% interval s", "min-max s", "CPU s",
                  "peak MiB", "rate", "vs peak (95%)", "bound", "vs bound (95%)", "per step", "floor s",
                  "vs floor (95%)", "vs serial (95%)", "check"], rows, set(range(2, 16)))


def work_table(results):
    keys = ["passes", "sweeps", "order_checks", "parallel_regions", "kernel_launches", "compare_exchanges",
            "exchanges", "comparator_calls"]
    shown = []
    rows = []
    for r in results:
        if r.program not in shown:
            shown.append(r.program)
            rows.append([r.program] + [thousands(r.work.get(k)) for k in keys])
    return table(["program", "passes", "sweeps", "order checks", "regions", "launches", "compare-exchanges",
                  "exchanges", "comparator calls"], rows, set(range(1, 9)))


def scaling_table(scaling, wide=False):
    """Each threaded program's time at each team, its speed-up over its team of one and its time
    over its floor; a failed row shows no figure, nor a speed-up over a failed team of one."""
    rows = []
    for s in scaling:
        one = next(t for t in scaling if (t.program, t.runtime) == (s.program, s.runtime))   # teams ascend from 1
        if failed(s):
            row = [s.program, team_cell(s), "-", "-", "-", "-", "-", s.verdict]
        else:
            speedup = ["-", "-"] if failed(one) else ["%.2f" % s.speedup, "%.0f%%" % (100 * s.efficiency)]
            row = [s.program, team_cell(s), seconds(s.summary.median_s), plus_minus(s.summary)] + speedup + [
                ratio_text(s.vs_floor), s.verdict]
        if wide:
            row[4:4] = [floor_text(s.floor_s) if k == 3 else "-" for k in range(4)] if failed(s) else [
                interval_text(s.summary), seconds(s.summary.cpu_s), per_step_text(s.rates), floor_text(s.floor_s)]
        rows.append(row)
    headers = ["program", "team", "median s", "+-95%", "speed-up", "efficiency", "vs floor (95%)", "check"]
    if wide:
        headers[4:4] = ["95% interval s", "CPU s", "per step", "floor s"]
    return table(headers, rows, set(range(1, len(headers) - 2)))


def precision_lines(rounds):
    """Under the tables: how the rounds went, and the figures that did not reach the precision."""
    if rounds is None:
        return []
    lines = ["%d counted round%s after one warm-up (%s); seed %d; serial programs and their floors ran on each "
             "round's fastest CPU" % (rounds.rounds, "" if rounds.rounds == 1 else "s", rounds.stopped_because,
                                      rounds.seed)]
    if rounds.imprecise:
        shown = ["%s (%s)" % (key, "no interval: fewer than 6 rounds" if width < 0 else "+-%.1f%%" % (100 * width))
                 for key, width in rounds.imprecise.items()]
        lines.append("not within +-%g%% of the median at 95%%: %s" % (rounds.precision, ", ".join(shown)))
    return lines


def pays_table(break_even):
    """For each threaded program: its fastest team on this machine by the floors, and the array
    length from which it would beat its serial counterpart."""
    rows = []
    for b in break_even:
        length = "never" if b.break_even_n is None else "{:,}".format(b.break_even_n)
        rows.append([b.program, thousands(b.n), b.fastest_team, seconds(b.fastest_floor_s), b.base,
                     floor_text(b.base_floor_s), length, "-" if b.break_even_team is None else b.break_even_team])
    return table(["program", "N", "fastest team", "its floor s", "serial counterpart", "its floor s",
                  "breaks even from N", "with team"], rows, {1, 2, 3, 5, 6, 7})


def warnings(results, scaling, cpus):
    """The noise a reader should know of: counted runs whose slowest took more than SPREAD_LIMIT
    times the fastest, and programs that started while the load average (of the whole system)
    exceeded its `cpus`."""
    found, loaded = [], []
    named = [(r.key, r) for r in results] + [(s.key, s) for s in scaling]
    for name, r in [(name, r) for name, r in named if not failed(r)]:
        if r.summary.spread > SPREAD_LIMIT:
            found.append(Caution(Noise.SPREAD, dict(name=name, spread=r.summary.spread)))
        if r.load and r.load[0] > cpus:
            loaded.append([name, r.load[0]])
    if loaded:
        found.append(Caution(Noise.LOADED, dict(cpus=cpus, loaded=loaded)))
    return found


def joins_text(joins):
    return "about {:,}".format(joins) if joins else "many"


# Each kind of warning's text, from its figures.
WARNING_TEXT = {
    Noise.SPREAD: lambda f: "%s: the slowest counted run took %.2fx as long as the fastest; other work or changing "
                            "CPU speeds disturbed the runs" % (f["name"], f["spread"]),
    Noise.SPREAD_AT_SIZE: lambda f: "%s team %s at N = %s: the slowest counted run took %.2fx as long as the "
                                    "fastest" % (f["program"], f["team"], thousands(f["n"]), f["spread"]),
    Noise.LOADED: lambda f: "the load average was above the %d CPUs before %s: their times include waiting for a "
                            "CPU" % (f["cpus"], ", ".join("%s (%.2f)" % tuple(item) for item in f["loaded"])),
    Noise.LOADED_RUNS: lambda f: "the load average was above the %d CPUs (up to %.2f) before %d of the %d "
                                 "programs' runs: their times include waiting for a CPU" % (
                                     f["cpus"], f["highest"], f["loaded"], f["runs"]),
    Noise.UNEVEN_CPUS: lambda f: "the CPUs ran at different speeds %s the rounds: the slowest took %.2fx as long as "
                                 "the fastest (CPU %d) on the same kernel; slower than %.1fx: CPU %s" % (
                                     f["when"], f["slowest"], f["fastest_cpu"], f["limit"],
                                     ", ".join(str(c) for c in f["slow_cpus"])),
    Noise.CPUS_MOVED: lambda f: "the CPUs' speeds moved during the rounds: %s (time after / before); the medians "
                                "mix these speeds, the ratios within a round much less" % ", ".join(
                                    "CPU %d %.2fx" % tuple(item) for item in f["changes"]),
    Noise.TEAM_OVER_CPUS: lambda f: "%s: its team of %d is larger than the %d usable CPUs: each of its %s joins waits "
                                    "for threads the kernel has to take turns running, so one run may take minutes; "
                                    "run a team of at most %d (--threads or OMP_NUM_THREADS)" % (
                                        f["key"], f["team"], f["cpus"], joins_text(f["joins"]), f["cpus"]),
    Noise.BUSY_CPUS: lambda f: "%s: other processes keep about %d of the %d usable CPUs busy (load average %s), fewer "
                               "than its team of %d needs: each of its %s joins waits for a thread the kernel has "
                               "descheduled, so one run may take minutes instead of about a second; run a smaller "
                               "team (--threads or OMP_NUM_THREADS=%d) or wait for a quieter machine" % (
                                   f["key"], f["busy"], f["cpus"], "%.1f" % f["load"][0] if f["load"] else "unknown",
                                   f["team"], joins_text(f["joins"]), max(1, f["cpus"] - f["busy"])),
    Noise.OTHER_RUNNERS: lambda f: "another suite measured on the same CPUs during the rounds (%s): the two took turns "
                                   "on them, so the times of both include waiting; measure one run at a time" % "; ".join(
                                       "pid %d on CPUs %s: %s" % (r["pid"], r["cpus"], shown(r["command"]))
                                       for r in f["runners"]),
}


def warning_text(caution):
    """A warning as the reports print it (after "warning: ") and the JSON report keeps it."""
    return WARNING_TEXT[caution.noise](caution.facts)


def warning_texts(cautions):
    return [warning_text(c) for c in cautions]


def text(report, notes, scaling_asked, wide=False):
    """The whole printed report: lines, times (with the work when wide), scaling, notes, the
    rounds, warnings and the verdict."""
    parts = [lines_table(report.programs), times_table(report.programs, wide)]
    if wide:
        parts.append(work_table(report.programs))
    if scaling_asked:
        parts.append(scaling_table(report.scaling, wide) if report.scaling else
                     "no scaling runs: --threads applies to %s, and none of them was selected" % ", ".join(THREADED))
    if wide and report.runtime_regions:
        parts.append("the region costs of each OpenMP runtime, probed in the rounds (medians):\n" +
                     regions_table(report.runtime_regions))
    if report.break_even:
        parts.append("where parallel pays, by the floors (teams probed: %s):\n" % ", ".join(
            sorted(report.floors.regions, key=int)) + pays_table(report.break_even))
    strays = stray_lines(named_ratios(report.programs, report.scaling))
    if strays:
        parts.append("\n".join(strays))
    if notes:
        parts.append("\n".join("note: " + n for n in notes))
    if report.warnings:
        parts.append("\n".join("warning: " + w for w in report.warnings))
    summary = ["%d of %d programs right; times are whole-process wall times" % (
        sum(r.verdict == Check.OK for r in report.programs), len(report.programs))]
    summary += precision_lines(report.rounds)
    summary += ["FAIL " + problem for problem in report.failures]
    parts.append("\n".join(summary))
    return "\n\n".join(parts)
