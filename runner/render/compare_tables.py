"""What `suite compare` of times prints, from its report record alone, as the sections of its
document: what A and B are and how they were measured, the table of rows (paired for two builds or
runtimes in the same rounds, each side's runs for two reports), what the verdicts are, the facts
that differ, and on two OpenMP runtimes each construct's cost."""

from ..base import stats
from .document import FAIL, NOTE, WARNING, Cell, Line, Prose, Verbatim, row
from .cells import count_cell, plus_minus_share, ratio_cell, seconds, table
from .run_tables import REGION_COLUMNS
from ..base.kinds import Change

# The fields of a compared row that the columns of the two tables show.
ROW_FIELDS = {"A median s": "a_median_s", "B median s": "b_median_s", "B/A (95%)": "ratio", "B/A": "ratio_of_medians",
              "vs floor B/A": "vs_floor_ratio", "p": "p"}


def fewest_runs():
    """The smallest number of counted runs per side with which the rank-sum test can give a verdict."""
    n = 1
    while not stats.rank_sum_enough(n, n):
        n += 1
    return n


def verdict_text(found, runs_a, runs_b):
    """A comparison's verdict as its table shows it: too few runs with how many the test needs."""
    if found is Change.TOO_FEW_RUNS:
        return "%s (%d and %d; the test needs %d each)" % (found, runs_a, runs_b, fewest_runs())
    return str(found)


def figure(value, form):
    """`value` in `form`, holding it; "-" for none."""
    return Cell("-") if value is None else Cell(form % value, value)


def share(value):
    """A share as a percentage to a tenth, holding it; "-" for none."""
    return Cell("-") if value is None else Cell("%.1f%%" % (100 * value), value)


def reports_table(rows):
    """Two reports' rows: each side's median, B's over A's, B's time over its floor against A's, each
    side's spread, the rank-sum test's p-value and its verdict."""
    return table(["program", "A median s", "B median s", "B/A", "vs floor B/A", "A spread", "B spread", "p",
                  "verdict"],
                 [row([r.program, figure(r.a_median_s, "%.3f"), figure(r.b_median_s, "%.3f"),
                       figure(r.ratio_of_medians, "%.3f"), figure(r.vs_floor_ratio, "%.3f"), share(r.a_spread),
                       share(r.b_spread), figure(r.p, "%.3f"), verdict_text(r.verdict, r.a_runs, r.b_runs)],
                      ("rows", k), r.program) for k, r in enumerate(rows)], {1, 2, 3, 4, 5, 6, 7}, ROW_FIELDS,
                 {0, 1, 2, 8})


def side_cells(median, half_width):
    """One side's median and its interval as a share of it; "-" for a side that failed (no median)."""
    if median is None:
        return ["-", "-"]
    return [Cell(seconds(median), median), plus_minus_share(half_width)]


def paired_table(rows):
    """Rows paired in the same rounds: each side's median with its interval, B/A round by round with
    its interval, the signed-rank test's p-value and its verdict."""
    return table(["program", "A median s", "+-95%", "B median s", "+-95%", "B/A (95%)", "p", "verdict"],
                 [row([r.program] + side_cells(r.a_median_s, r.a_half_width) + side_cells(r.b_median_s, r.b_half_width)
                      + [ratio_cell(r.ratio, 3), figure(r.p, "%.3f"), str(r.verdict)], ("rows", k), r.program)
                  for k, r in enumerate(rows)], {1, 2, 3, 4, 5, 6}, ROW_FIELDS, {0, 1, 3, 7})


def construct_table(found):
    """Each construct's cost on two runtimes (ConstructRatios): team, construct, each runtime's median
    microseconds, B/A round by round with its 95% interval."""
    names = dict(REGION_COLUMNS)
    return table(["team", "construct", "A us", "B us", "B/A (95%)", "rounds"],
                 [row([c.team, names[c.construct].replace(" us", ""), figure(c.a_us, "%.2f"), figure(c.b_us, "%.2f"),
                       ratio_cell(c.ratio, 3), count_cell(c.rounds)], ("constructs", k)) for k, c in enumerate(found)],
                 {0, 2, 3, 4, 5}, {"A us": "a_us", "B us": "b_us", "B/A (95%)": "ratio", "rounds": "rounds"})


def difference_lines(result):
    """The facts that differ, or the one line saying that none does."""
    if not result.differences:
        return [Line(result.same)]
    return [Line("machine facts that differ (A / B):")] + [Line("%s: %s / %s" % (d.fact, d.a, d.b), level=1)
                                                           for d in result.differences]


def sections(result):
    """The printed report's sections (a report of an older format: its text as it printed it)."""
    if result.text is not None:
        return [[Verbatim(result.text)]]
    parts = [[Prose.of(result.lead, wrap=False)], [paired_table(result.rows) if result.measured else
                                                   reports_table(result.rows)]]
    under = Prose([Line(t) for t in result.legend] + [Line(w, WARNING) for w in result.warnings] +
                  [Line("not compared: " + t) for t in result.left_out], wrap=False)
    parts.append([under])
    if result.same is not None:
        parts.append([Prose(difference_lines(result), wrap=False)])
    if result.constructs is not None:
        parts.append([Prose.of(["the constructs' costs, by each runtime's floor probe in the same rounds (medians; "
                                "the flag store and the fold with the block edges, as the floors take them):"],
                               wrap=False),
                      construct_table(result.constructs) if result.constructs else
                      Prose.of(["no round gave both runtimes' region costs"], wrap=False)])
    last = parts[-1]
    last += [Prose.of(result.notes, NOTE, wrap=False)] if result.notes else []
    last += [Prose.of(result.failures, FAIL, wrap=False)] if result.failures else []
    if result.only:
        parts.append([Prose.of(["in one run only: " + ", ".join(result.only)], wrap=False)])
    return parts
