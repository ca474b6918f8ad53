"""What `suite scale` prints, from its report record alone, as the sections of its document: per
size each program's time, per unit of work and over its floor and its serial counterpart; the
fitted exponents beside the expected ones; where the threaded programs cross their counterparts
and where parallel pays; notes, warnings and the verdict."""

from ..measure import floors
from . import cells, run_tables
from ..base import stats
from .document import NOTE, WARNING, Cell, Prose, row
from ..base.programs import BY_NAME, PROGRAMS
from .cells import count_cell, ratio_cell, seconds_cell, table, thousands
from ..base.kinds import Check, Crossing, FloorForm, WorkUnit

UNIT_TEXT = {WorkUnit.COMPARE_EXCHANGES: ("cx", "cx"), WorkUnit.COMPARATOR_CALLS: ("calls", "call")}


def right(point):
    """Whether a point passed its check, so that its time is a figure of the program."""
    return point.verdict is Check.OK


def serial_cell(series, s, pt):
    """A point's time over its serial counterpart's at the same N, the median of the rounds'
    ratios; "-" for a serial program or where the counterpart did not run."""
    base = BY_NAME[s.program].base
    if base is None or base == s.program:
        return Cell("-")
    found = next((q for other in series if other.program == base for q in other.points if q.n == pt.n), None)
    if found is None:
        return Cell("-")
    mine, theirs = ({r.round: r.wall_s for r in p.runs if r.counted} for p in (pt, found))
    ratios = [mine[k] / theirs[k] for k in set(mine) & set(theirs) if theirs[k] > 0]
    return Cell("%.2f" % stats.median(ratios), stats.median(ratios)) if ratios else Cell("-")


def crossing_lines(series, pays=()):
    """One line per threaded series with a counterpart: the measured crossing, then, at the team
    `pays` (BreakEven records) measured it for, the break-even by the run's own cost of a region,
    which leads, and the floors' prediction, a lower estimate, beside it."""
    lines = []
    measured = {(b.program, b.break_even_team): b for b in pays if b.by == "own_cost"}
    for s in (s for s in series if s.base):
        first, last = s.points[0].n, s.points[-1].n
        if s.crossing is Crossing.CROSSED:
            crossed = "crosses %s at about N = %s (log-log between the sizes around it%s)" % (
                s.base, thousands(s.break_even_n), crossing_spread(s))
        elif s.crossing is Crossing.FASTER_THROUGHOUT:
            crossed = "faster than %s already at N = %s" % (s.base, thousands(first))
        else:
            crossed = "slower than %s up to N = %s" % (s.base, thousands(last))
        line = "%s team %s: %s" % (s.program, s.team, crossed)
        b = measured.get((s.program, s.team))
        if b is not None:
            verdict = floors.prediction_verdict(b.break_even_n, b.break_even_low, b.break_even_high, s.crossing,
                                                s.break_even_n, first, last)
            line += "; by this run's own cost of a region at N = %s (its fork, join and waits): N = %s, %s" % (
                thousands(last), run_tables.length_text(b.break_even_n, b.break_even_low, b.break_even_high),
                MEASURED_TEXT[verdict])
        by_floors = "never" if s.floor_break_even_n is None else "N = %s" % run_tables.length_text(
            s.floor_break_even_n, s.floor_break_even_low, s.floor_break_even_high)
        said = (NEVER_TEXT if s.floor_break_even_n is None else VERDICT_TEXT).get(s.verdict, "the floors predicted %s")
        said = said % by_floors if "%s" in said else said
        lines.append(line + "; " + said)
    return lines


def crossing_spread(s):
    """A measured crossing's 95% interval over the rounds, as its line gives it, or "" without one."""
    if s.break_even_low is None and s.break_even_high is None:
        return ""
    low = "below N = %s" % thousands(s.points[0].n) if s.break_even_low is None else thousands(s.break_even_low)
    high = "above N = %s" % thousands(s.points[-1].n) if s.break_even_high is None else thousands(s.break_even_high)
    return "; 95%% interval of the rounds' own crossings %s to %s" % (low, high)


# How a crossing line sets the break-even by the run's own costs beside the measured crossing.
MEASURED_TEXT = {"agrees": "which the crossing bears out", "contradicted": "which the crossing contradicts",
                 "untested": "beyond what the sizes measured can test"}


# How a crossing line sets the floors' prediction beside the measurement (floors.Verdict).
VERDICT_TEXT = {"agrees": "the floors predicted %s, which the measurement bears out",
                "contradicted": "the floors' %s is contradicted by the measurement, which stands",
                "untested": "the floors put it at %s, beyond what the sizes measured can test"}
NEVER_TEXT = {"contradicted": "the floors said it never pays, which the measurement, which stands, contradicts",
              "untested": "the floors say it never pays, which the sizes measured do not contradict"}


def pays_lines(pays, teams, series=()):
    """One line per threaded program: where it beats its counterpart, by the run's own cost of a
    region where the scale measured one, and its fastest team and least length by the floors; a
    length by the floors that a measured crossing (`series`) contradicts is not given as the answer."""
    lines = []
    for b in pays:
        contradicted = b.by != "own_cost" and any(
            s.program == b.program and s.team == b.break_even_team and s.verdict == "contradicted" for s in series)
        length = ("from N = %s (team %d, by %s)" % (run_tables.length_text(b.break_even_n, b.break_even_low,
                                                                          b.break_even_high), b.break_even_team,
                                                     "this run's own cost of a region" if b.by == "own_cost"
                                                     else "the floors")
                  if b.break_even_n is not None else "at no length")
        if contradicted:
            length = ("where the measured crossing above says (the floors' N = %s at team %d is contradicted by it)"
                      % (thousands(b.break_even_n), b.break_even_team))
        least = ("; the floors' least length, a lower estimate, N = %s (team %d)" % (
            run_tables.length_text(b.floor_n, b.floor_low, b.floor_high), b.floor_team)
                 if b.by == "own_cost" and b.floor_n is not None else "")
        lines.append("%s at N = %s: beats %s %s%s; fastest team by the floors %d (floor %s s, %s's %s s; teams "
                     "probed: %s)" % (b.program, thousands(b.n), b.base, length, least, b.fastest_team,
                                      cells.seconds(b.fastest_floor_s), b.base, cells.floor_text(b.base_floor_s),
                                      ", ".join(str(t) for t in teams)))
    return lines


def exponent_cell(value, low=None, high=None):
    """An exponent, with its 95% interval where the rounds gave one; "-" for none."""
    if value is None:
        return Cell("-")
    return Cell("%.2f" % value, value, None if low is None else "%.2f-%.2f" % (low, high))


# The fields of a scale report's points that the columns of its first table show.
POINT_FIELDS = {"N": "n", "median s": "summary.median_s", "per unit": "ns_per_unit", "vs floor (95%)": "vs_floor",
                "check": "verdict"}


def sections(result):
    """The printed report's sections: per size, the exponents, the break-even lengths, notes,
    warnings, verdict."""
    rows = []
    for i, s in enumerate(result.series):
        for j, pt in enumerate(s.points):
            _, unit = UNIT_TEXT.get(pt.work_unit, (None, None))
            rows.append(row([s.program, s.team, count_cell(pt.n)] + (
                [seconds_cell(pt.summary.median_s), cells.plus_minus(pt.summary)] if right(pt) else ["-", "-"]) + [
                Cell("%.3f ns/%s" % (pt.ns_per_unit, unit), pt.ns_per_unit) if pt.ns_per_unit is not None else "-",
                ratio_cell(pt.vs_floor), serial_cell(result.series, s, pt), Cell(str(pt.verdict), pt.verdict)],
                ("series", i, "points", j), s.program))
    parts = [[table(["program", "team", "N", "median s", "+-95%", "per unit", "vs floor (95%)", "vs serial", "check"],
                    rows, {1, 2, 3, 4, 5, 7}, POINT_FIELDS, {0, 2, 3, 8})],
             [Prose.of(["per unit: the median time per compare-exchange or comparator call (the work and "
                        "the floors in seconds are in the JSON); vs serial: the time over the serial "
                        "counterpart's at the same N, the median of the rounds' ratios"])]]
    fits = [row([s.program, s.team, "%s-%s" % (thousands(s.points[0].n), thousands(s.points[-1].n)),
                 exponent_cell(s.exponent, s.exponent_low, s.exponent_high),
                 exponent_cell(s.net_exponent, s.net_exponent_low, s.net_exponent_high),
                 exponent_cell(s.work_exponent), s.expected_text], ("series", i)) for i, s in enumerate(result.series)]
    # the intervals promised in the headers only where the rounds gave some
    spread = " (95%)" if any(s.exponent_low is not None or s.net_exponent_low is not None
                             for s in result.series) else ""
    parts.append([table(["program", "team", "N", "time exponent" + spread, "net of fill-only" + spread,
                         "work exponent", "expected"], fits, {1, 2, 3, 4, 5},
                        {header + (spread if header != "work exponent" else ""): name
                         for header, name in FIT_FIELDS.items()})])
    parts.append([Prose.of(["exponents: least-squares slope of log(median time), of log(median time less "
                            "fill-only's at the same N: process start, fill and print), or of log(work), "
                            "against log(N) over the sizes; expected for N log N: the same slope of N log N "
                            "over these N"] + fit_lines(result.series, spread))])
    break_even = crossing_lines(result.series, result.break_even) + pays_lines(result.break_even, result.teams_probed,
                                                                              result.series)
    strays = cells.stray_lines([("%s%s N = %s" % (s.program, " team %s" % s.team if s.team != 1 else "",
                                                    thousands(pt.n)), "vs floor", pt.vs_floor)
                                 for s in result.series for pt in s.points])
    below = cells.below_floor_text([("%s%s N = %s" % (s.program, " team %s" % s.team if s.team != 1 else "",
                                                        thousands(pt.n)), pt.vs_floor.median if pt.vs_floor else None)
                                      for s in result.series for pt in s.points])
    for lines in (break_even, below, strays):
        if lines:
            parts.append([Prose.of(lines)])
    if result.notes:
        parts.append([Prose.of(result.notes, NOTE)])
    if result.warnings:
        parts.append([Prose.of(result.warnings, WARNING)])
    runs = sum(len(s.points) for s in result.series)
    untimed = sum(pt.verdict == Check.NOT_TIMED for s in result.series for pt in s.points)
    parts.append([run_tables.summary_prose(["%d of %d %sprograms right at %d sizes%s; times are whole-process wall times" % (
        sum(pt.verdict == Check.OK for s in result.series for pt in s.points), runs - untimed,
        "timed " if untimed else "", len(result.sizes), "; %d not timed" % untimed if untimed else "")],
        result.rounds, result.failures, result.untimed)])
    return parts


def fit_lines(series, spread):
    """What the fits' table needs said beside it: where the intervals come from, why the time's
    exponent and the net one differ, and what fill-only's exponent measures."""
    lines = []
    if spread:
        lines.append("(95%): the interval of the exponent from the medians' 95% intervals at each N (a slope "
                     "is a weighted sum of their logs); a program whose interval holds its expected exponent "
                     "grows as its method says, within what the rounds can tell")
    elif series:
        lines.append("no intervals on the exponents: the rounds at each N gave their medians none (fewer than "
                     "%d rounds); an exponent alone says little" % cells.INTERVAL_ROUNDS)
    if any(s.net_exponent is not None for s in series):
        lines.append("net of fill-only: a whole process pays a fixed cost (its start, and a team's start for "
                     "the threaded programs) that does not grow with N, which bends the time exponent below "
                     "the method's at small N; taking fill-only's time off leaves the part that grows, the "
                     "sort's, whose exponent is the one to hold against the expected")
    if any(s.program == BASELINE_NAME for s in series):
        lines.append("fill-only: the process start, the fill (one rand() per element) and the print, no sort; "
                     "its exponent lies near 0 while the start outweighs the fill and reaches 1 only where the "
                     "fill leads: it measures the fixed cost the net exponents take off")
    return lines


BASELINE_NAME = next(p.name for p in PROGRAMS if p.floor is FloorForm.FILL)   # as suite scale's baseline

# The fields of a series that the columns of the fits' table show.
FIT_FIELDS = {"time exponent": "exponent", "net of fill-only": "net_exponent", "work exponent": "work_exponent"}
