"""What a run shows, as the blocks of its document, made from its report record alone (so that a
saved table and its JSON cannot disagree): the lines, the tables of times (beside their floors),
work and scaling, where parallel pays, the warnings on noise under them, the textbook loops and
where the time goes."""

from . import breakdown, textbook
from .document import FAIL, NOTE, UNTIMED, WARNING, Cell, Line, Prose, row
from ..system.process import shown
from ..base.programs import BY_NAME, TEAM_START, THREADED
from ..records.run_report import on_runtime
from ..base.kinds import Caution, Check, Noise, Offload
from .cells import (INTERVAL_ROUNDS, below_floor_text, count_cell, floor_text, interval_cell, plus_minus, ratio_cell,
                    seconds, seconds_cell, stray_lines, table, team_cell, thousands)


SPREAD_LIMIT = 1.5   # a max/min of the counted runs above this is worth a warning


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


def line_shown(stdout):
    """A run's output in the lines table: its one line as it is, anything else escaped and cut."""
    return shown(stdout[:-1] if stdout.endswith("\n") else stdout)


def lines_table(results):
    """Each program's sample line, as its last run printed it."""
    rows = [[r.program + on_runtime(getattr(r, "runtime", None)), line_shown(r.runs[-1].stdout) if r.runs else "-"]
            for r in results]
    return table(["program", "line"], rows, set())


def named_ratios(programs, scaling):
    """Every round-by-round ratio of a run's tables as (row name, column, Ratio)."""
    found = []
    for r in [r for r in list(programs) + list(scaling) if not failed(r)]:
        name = r.key if hasattr(r, "key") else "%s team %d" % (r.program, r.team)
        found += [(name, "vs floor", r.vs_floor), (name, "vs serial", getattr(r, "vs_serial", None)),
                  (name, "vs peak", getattr(r, "vs_peak", None)), (name, "vs bound", getattr(r, "vs_bound", None))]
    return found


OFFLOADED = [name for name, p in BY_NAME.items() if p.offloaded]
HOST_MARK = "*"   # on a team of `host`: a footnote says why the kernels ran on the CPU


def team_text(team):
    """A row's team as the default table shows it: the threads, or where the offloaded kernels ran,
    marked where a footnote says why they ran on the host."""
    return "host" + HOST_MARK if team is Offload.HOST or team == "host" else str(team)


def team_shown(row):
    """A row's team as the default table shows it (see team_text), with its OpenMP runtime where the
    run chose runtimes."""
    return "%s %s" % (team_text(row.team), row.runtime) if getattr(row, "runtime", None) else team_text(row.team)


def host_note(results, machine):
    """The footnote on a team of `host`: why pairs-offload's OpenACC kernels ran on the CPU, and
    what its times then measure; None where no row ran there."""
    hosted = [r for r in results if r.team is Offload.HOST or r.team == "host"]
    if not hosted:
        return None
    asked = any(r.settings.get("ACC_DEVICE_TYPE") == "host" or (machine and machine.environment.get(
        "ACC_DEVICE_TYPE") == "host") for r in hosted)
    if asked:
        why = "ACC_DEVICE_TYPE=host asked for it"
    elif machine is not None and not machine.offload.get("image"):
        why = "this build carries no GPU image (no GPU or no offload compiler when it was configured)"
    else:
        why = "the OpenACC runtime found no GPU"
    return ("%shost: %s's OpenACC kernels ran on this CPU, one thread, as %s; its times are the host "
            "fallback's, not a GPU's" % (HOST_MARK, hosted[0].program, why))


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


# The fields of a run's records that the columns of its times and scaling tables show.
RUN_FIELDS = {"N": "n", "median s": "summary.median_s", "95% interval s": "summary.low_s", "CPU s": "summary.cpu_s",
              "bound": "bound", "floor s": "floor_s", "vs floor (95%)": "vs_floor", "vs serial (95%)": "vs_serial",
              "vs peak (95%)": "vs_peak", "vs bound (95%)": "vs_bound", "speed-up": "speedup",
              "efficiency": "efficiency", "check": "verdict"}


def times_table(results, wide=False):
    """The main table: each program's array length, team and median time with its interval, and
    its time over its floor and over its serial counterpart's, both formed round by round; `wide`
    adds the rest. A failed program shows its failure and no figure; a ratio against a failed
    counterpart shows none."""
    rows = []
    for k, r in enumerate(results):
        s = r.summary
        verdict, n = Cell(str(r.verdict), r.verdict), count_cell(r.n)
        if failed(r):
            cells = ([r.program, n, team_shown(r)] + ["-"] * 4 + [verdict] if not wide else
                     [r.program, r.method, n, team_cell(r)] + ["-"] * 11 + [seconds_cell(r.floor_s)] + ["-"] * 2 +
                     [verdict])
        elif not wide:
            cells = [r.program, n, team_shown(r), seconds_cell(s.median_s), plus_minus(s), ratio_cell(r.vs_floor),
                     ratio_cell(None if against_failed(r, results) else r.vs_serial), verdict]
        else:
            cells = [r.program, r.method, n, team_cell(r), seconds_cell(s.median_s), plus_minus(s), interval_cell(s),
                     "%s-%s" % (seconds(s.min_s), seconds(s.max_s)), seconds_cell(s.cpu_s),
                     "%.1f" % (s.maxrss_kib / 1024), rate_text(r.rates), ratio_cell(r.vs_peak),
                     "-" if r.bound is None else Cell("%.2f cx/ns" % r.bound, r.bound), ratio_cell(r.vs_bound),
                     per_step_text(r.rates), seconds_cell(r.floor_s), ratio_cell(r.vs_floor),
                     ratio_cell(None if against_failed(r, results) else r.vs_serial), verdict]
        rows.append(row(cells, ("programs", k), r.program))
    if not wide:
        return table(["program", "N", "team", "median s", "+-95%", "vs floor (95%)", "vs serial (95%)", "check"],
                     rows, {1, 2, 3, 4}, RUN_FIELDS, {0, 1, 3, 7})
    return table(["program", "method", "N", "team", "median s", "+-95%", "95% interval s", "min-max s", "CPU s",
                  "peak MiB", "rate", "vs peak (95%)", "bound", "vs bound (95%)", "wall per step", "floor s",
                  "vs floor (95%)", "vs serial (95%)", "check"], rows, set(range(2, 16)), RUN_FIELDS, {0, 2, 4, 18})


def region_costs_table(floors, threaded, offloads, on_host=()):
    """The cost of each construct the threaded programs' floors are made of, EPCC style, as a
    section: per team probed, the median over the rounds of each region probe's median
    (microseconds per region), and with `offloads` the launches of pairs-offload (`on_host`: the
    environments whose kernels ran on the host fallback); None without probes. `threaded` names the
    programs the regions are for."""
    if floors is None or not (floors.regions and threaded or floors.launches and offloads):
        return None
    if not threaded:
        return [Prose.of(launch_lines(floors, on_host))]
    rows, cut = [], []
    started = any(TEAM_START in kinds for kinds in floors.regions.values())
    columns = ("empty", "flag_store", "reduction_fold") + ((TEAM_START,) if started else ())
    for team in sorted(floors.regions, key=int):
        kinds = floors.regions[team]
        if any(kinds[k].get("shortened") for k in kinds):
            cut.append(team)
        rows.append([team] + [("cut" if kinds[k].get("shortened") else "%.2f" % kinds[k]["median_us"]) if k in kinds
                              else "-" for k in columns])
    made = [Prose.of(["what one parallel region costs here, in us, by the floor probes (the median over the rounds "
                      "of each probe's median), of which the floors of %s are made:" % ", ".join(threaded)]),
            table(["team", "empty region", "flag store", "reduction fold"] + (["team start"] if started else []),
                  rows, set(range(len(columns) + 1))),
            Prose.of(["flag store: a region in which each thread stores 1 into the shared flag, as pairs-shared "
                      "must; reduction fold: each thread folds its flag into the max-reduction, as pairs-reduction "
                      "must; in both each thread also rewrites the pairs at its block's edges, as the sorts' phases "
                      "do; empty: a region that does nothing (qs-chunked's one region)"] + (
                ["team start: what a process pays once, at its first region, to make the team's threads (and at its "
                 "exit to end them), timed in fresh processes against one that makes no region; the threaded "
                 "programs' floors pay it once"] if started else []) + (
                ["cut: the probe at team%s %s timed threads kept waiting by other work on their CPUs, not regions, in "
                 "every round: no figure, and no floor at that team" % ("s" if len(cut) > 1 else "", ", ".join(cut))]
                if cut else []))]
    if offloads and floors.launches:
        made.append(Prose.of(launch_lines(floors, on_host)))
    return made


def launch_lines(floors, on_host=()):
    """pairs-offload's constructs by the launch probe, one line per environment it ran under; where
    its kernels ran on the host fallback (`on_host`: those environments), said to be a call."""
    return ["pairs-offload%s: one kernel launch %.3g us, one order check's flag round trip %.3g us (the median of "
            "the probes)%s" % (" under " + settings if settings else "", probes["launch"]["median_us"],
                               probes["flag_round_trip"]["median_us"], HOST_LAUNCH if settings in on_host else "")
            for settings, probes in sorted(floors.launches.items())]


# What a launch is where the OpenACC runtime found no device.
HOST_LAUNCH = ("; on the host fallback a launch is a call of the kernel's host version, not a device's launch, "
               "which stands at microseconds (docs/offload.md)")


def below_floor_lines(results, scaling=()):
    """A line for each program, and each --threads row that is not the program's own row, whose
    time stands below its floor (vs floor under BELOW_FLOOR): that floor is no floor here, and
    docs/floors.md says what its rates leave out."""
    own = {(r.program, r.team, r.runtime) for r in results}
    rows = [(r.program + on_runtime(r.runtime), r) for r in results] + [
        (s.key, s) for s in scaling if (s.program, s.team, s.runtime) not in own]
    return below_floor_text([(name, r.vs_floor.median if r.vs_floor else None) for name, r in rows])


def gap_lines(results, scaling=()):
    """For each threaded pair sort beside its serial counterpart (at its default team and at each
    --threads team, the team of one among them): its time's gap to the serial program split by the
    floors' terms into what the method mandates (its regions), what its phase kernel's layout costs
    against the serial one's (split over the team), and the rest (waiting for the slowest thread,
    and what the floors leave out)."""
    by_name = {r.program: r for r in results}
    lines = []
    for r in list(results) + [s for s in scaling if s.team == 1]:
        base = by_name.get(BY_NAME[r.program].base) if r.program in BY_NAME else None
        if r.program not in THREADED or base is None or failed(r) or failed(base) or "regions" not in \
                r.floor_terms or "sweeps" not in r.floor_terms or "sweeps" not in base.floor_terms:
            continue
        gap = r.summary.median_s - base.summary.median_s
        regions = r.floor_terms["regions"]
        layout = r.floor_terms["sweeps"] - base.floor_terms["sweeps"]
        lines.append("%s, team %s, against %s: %+.3f s, of which its regions %.3f s (what the method mandates), "
                     "its phase kernel's layout %+.3f s (split over the team, against the serial layout), the rest "
                     "%+.3f s (waiting for the slowest thread, and what the floors leave out)" % (
                         r.program, r.team, base.program, gap, regions, layout, gap - regions - layout))
    return lines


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
    """The --threads rows: each team's time, its speed-up over the team of one and, beside it, its
    time over the serial program's (below 1 the team beats it), round by round; a failed row shows
    no figure, nor a speed-up over a failed team of one."""
    rows = []
    for k, s in enumerate(scaling):
        one = next(t for t in scaling if (t.program, t.runtime) == (s.program, s.runtime))   # teams ascend from 1
        verdict = Cell(str(s.verdict), s.verdict)
        if failed(s):
            cells = [s.program, team_cell(s)] + ["-"] * 6 + [verdict]
        else:
            speedup = ["-", "-"] if failed(one) else [Cell("%.2f" % s.speedup, s.speedup),
                                                      Cell("%.0f%%" % (100 * s.efficiency), s.efficiency)]
            cells = [s.program, team_cell(s), seconds_cell(s.summary.median_s), plus_minus(s.summary)] + speedup + [
                ratio_cell(s.vs_serial), ratio_cell(s.vs_floor), verdict]
        if wide:
            cells[4:4] = [seconds_cell(s.floor_s) if j == 3 else "-" for j in range(4)] if failed(s) else [
                interval_cell(s.summary), seconds_cell(s.summary.cpu_s), per_step_text(s.rates),
                seconds_cell(s.floor_s)]
        rows.append(row(cells, ("scaling", k), s.program))
    headers = ["program", "team", "median s", "+-95%", "speed-up", "efficiency", "vs serial (95%)",
               "vs floor (95%)", "check"]
    if wide:
        headers[4:4] = ["95% interval s", "CPU s", "wall per step", "floor s"]
    return table(headers, rows, set(range(1, len(headers) - 3)), RUN_FIELDS, {0, 1, 2, len(headers) - 1})


def stop_text(rounds):
    """Why the rounds stopped, in words: a budget of none (--repeat alone) used no budget."""
    if rounds.stopped_because == "budget used" and not rounds.budget_s:
        return "the rounds --repeat asked for"
    return rounds.stopped_because


def share_text(width, precision):
    """A half-width as a percentage that never reads as the precision it missed (2.04%, not 2.0%)."""
    shown = "%.1f" % (100 * width)
    return "+-%s%%" % ("%.2f" % (100 * width) if float(shown) <= precision else shown)


def precision_lines(rounds):
    """Under the tables: how the rounds went, and the figures that did not reach the precision; with
    fewer rounds than an interval needs, that once."""
    if rounds is None:
        return []
    lines = ["%d counted round%s after one warm-up (%s); seed %d; the serial programs and their floors ran "
             "on the fastest CPU of each round" % (rounds.rounds, "" if rounds.rounds == 1 else "s",
                                                   stop_text(rounds), rounds.seed)]
    if rounds.imprecise and all(width < 0 for width in rounds.imprecise.values()):
        lines.append("no +-95%% intervals: %d round%s, fewer than the %d an interval needs" % (
            rounds.rounds, "" if rounds.rounds == 1 else "s", INTERVAL_ROUNDS))
    elif rounds.imprecise:
        shown = ["%s (%s)" % (key, "no interval: fewer than %d rounds" % INTERVAL_ROUNDS if width < 0 else
                              share_text(width, rounds.precision))
                 for key, width in rounds.imprecise.items()]
        lines.append("wider than +-%g%% at 95%%: %s" % (rounds.precision, ", ".join(shown)))
    return lines


def length_text(middle, low, high):
    """A break-even length with the interval of its rounds where it has one (high None: open above)."""
    if middle is None:
        return "never"
    if low is None:
        return thousands(middle)
    return "%s (%s-%s)" % (thousands(middle), thousands(low), "never" if high is None else thousands(high))


def pays_length(b):
    """Where a threaded program breaks even, with the interval of its rounds where it has one."""
    return length_text(b.break_even_n, b.break_even_low, b.break_even_high)


def floors_length(b):
    """The floors' least break-even length of BreakEven `b`, with its team."""
    return "never" if b.floor_n is None else "%s at %d" % (thousands(b.floor_n), b.floor_team)


# What the `by` column of the pays table says each headline length was reckoned from.
BY_TEXT = {"own_cost": "own cost", "floors": "floors"}


def pays_table(break_even):
    """For each threaded program: the array length from which it beats its serial counterpart, with
    the interval of the rounds, its team and what it was reckoned from, beside the floors' least length."""
    rows = [[b.program, thousands(b.n), pays_length(b), "-" if b.break_even_team is None else b.break_even_team,
             BY_TEXT.get(b.by, b.by), floors_length(b)] for b in break_even]
    return table(["program", "N", "beats serial from N (95%)", "team", "by", "floors' least N"],
                 rows, {1, 2, 3, 5})


def pays_lines(break_even, floors):
    """The pays section: what its lengths are reckoned from, the table, and the floors' fastest team at N."""
    head = ("where parallel pays: the length from which a threaded program beats its serial counterpart, with "
            "the 95%% interval of the rounds; by this run's own cost of a region (its fork, join and waits, at the "
            "team it ran) where it ran beside that counterpart (by: own cost), by the floors otherwise. Floors' "
            "least N: a lower estimate from the floors' rates at N (teams probed: %s), which leave out waiting "
            "for the slowest thread:" % ", ".join(sorted(floors.regions, key=int)))
    fastest = ["fastest team at N by the floors: %s" % ", ".join(
        "%s %d (floor %s s, %s's %s s)" % (b.program, b.fastest_team, seconds(b.fastest_floor_s), b.base,
                                           floor_text(b.base_floor_s)) for b in break_even)]
    return [Prose.of([head]), pays_table(break_even), Prose.of(fastest)]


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


def verdict_line(rows, what="programs"):
    """How many of `rows` printed right lines: of all of them, or, where some were not timed (a run
    stopped at its bound, which says nothing of its lines), of the timed ones, the others named."""
    untimed = [r for r in rows if r.verdict is Check.NOT_TIMED]
    right = sum(r.verdict is Check.OK for r in rows)
    if not untimed:
        return "%d of %d %s right" % (right, len(rows), what)
    return "%d of %d timed %s right; %d not timed: %s" % (right, len(rows) - len(untimed), what, len(untimed),
                                                          ", ".join(r.key for r in untimed))


def sections(report, notes, scaling_asked, wide=False):
    """The whole printed report as sections: lines, times (with the work when wide), scaling, the
    region costs, notes, the rounds, warnings and the verdict."""
    host = host_note(report.programs, report.machine)
    parts = [[lines_table(report.programs)],
             [times_table(report.programs, wide)] + ([Prose.of([host])] if host else [])]
    if wide:
        parts.append([work_table(report.programs)])
    if scaling_asked:
        parts.append([scaling_table(report.scaling, wide) if report.scaling else Prose.of(
            ["no scaling runs: --threads applies to %s, and none of them was selected" % ", ".join(THREADED)],
            wrap=False)])
    threaded = list(dict.fromkeys(r.program for r in report.programs if r.program in THREADED))
    offloads = any(r.program in OFFLOADED for r in report.programs)
    on_host = {" ".join("%s=%s" % item for item in sorted(r.settings.items())) for r in report.programs
               if r.program in OFFLOADED and r.team == Offload.HOST}
    regions = region_costs_table(report.floors, threaded, offloads, on_host) if threaded or offloads else None
    if regions:
        parts.append(regions)
    gaps = gap_lines(report.programs, report.scaling)
    if gaps:
        parts.append([Prose.of(gaps)])
    if wide and report.runtime_regions:
        parts.append([Prose.of(["the region costs of each OpenMP runtime, probed in the rounds (medians):"],
                               wrap=False), regions_table(report.runtime_regions)])
    if report.break_even:
        parts.append(pays_lines(report.break_even, report.floors))
    for lines in (below_floor_lines(report.programs, report.scaling), stray_lines(named_ratios(report.programs, report.scaling))):
        if lines:
            parts.append([Prose.of(lines)])
    if notes:
        parts.append([Prose.of(notes, NOTE)])
    if report.warnings:
        parts.append([Prose.of(report.warnings, WARNING)])
    teams = [verdict_line(report.scaling, "team rows")] if report.scaling else []   # every configuration counted
    parts.append([summary_prose(["; ".join([verdict_line(report.programs)] + teams) +
                                 "; times are whole-process wall times"], report.rounds, report.failures,
                                report.untimed)])
    return parts


def summary_prose(lines, rounds, failures, untimed=()):
    """The report's last lines: what was right (`lines`), how the rounds went, each failure and each
    row not timed, with why."""
    return Prose([Line(text) for text in lines + precision_lines(rounds)] + [Line(f, FAIL) for f in failures] +
                 [Line(u, UNTIMED) for u in untimed])


def run_sections(result, wide=False):
    """The sections of tables and notes a run prints on standard output, from its report `result`."""
    made = sections(result, result.notes, bool(result.team_sizes), wide)
    if result.textbook:
        made.append(textbook.blocks(result.textbook))
    if result.breakdown:
        made.append([Prose.of(["where the time goes (--breakdown), by each program's instrumented build in the same "
                               "rounds:"], wrap=False)])
        made += breakdown.sections(result.breakdown)
    return made
