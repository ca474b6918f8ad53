"""The number and time forms and the cells that every report's tables share: seconds, counts,
intervals, ratios formed round by round (marked where they stray from the ratio of their medians,
named where a time stands below its floor) and teams, each cell holding its exact figure."""

import math

from .document import Cell, Table, columns


def table(headers, rows, right, fields=None, keys=()):
    """A Table of `headers` and `rows` (Rows or lists of cells), the columns whose index is in
    `right` right-aligned and those in `keys` its key columns, each column with its field from
    `fields` (header -> field path)."""
    return Table.of(columns(headers, right, fields, keys), rows)


def thousands(value):
    """A whole number with thousands commas; "-" for none."""
    return "-" if value is None else "{:,}".format(value)


def seconds(value):
    return "%.3f" % value if value < 100 else "%.1f" % value


def floor_text(floor):
    return "-" if floor is None else seconds(floor)


def seconds_cell(value):
    """A time in seconds as the tables round it, holding its exact figure; "-" for none."""
    return Cell("-") if value is None else Cell(seconds(value), value)


def count_cell(value):
    """A whole number with thousands commas, holding its exact figure; "-" for none."""
    return Cell(thousands(value), value)


def plus_minus(summary):
    """The median's 95% interval as plus or minus a share of it; "?" with too few rounds for one."""
    return plus_minus_share(summary.half_width).text


def plus_minus_share(width):
    """An interval's half-width as a share of its median, holding it; "?" for none (too few rounds)."""
    return Cell("?") if width is None or width == math.inf else Cell("%.1f%%" % (100 * width), width)


def ratio_cell(ratio, places=2):
    """A ratio formed round by round: its median and 95% interval (the median alone with too few
    rounds), marked where it strays from the ratio of its medians; "-" without one."""
    if ratio is None:
        return Cell("-")
    form = "%%.%df" % places
    mark = "" if ratio.agrees else STRAY_MARK
    interval = None if ratio.low is None else (form + "-" + form) % (ratio.low, ratio.high)
    return Cell(form % ratio.median, ratio, interval, mark)


STRAY_MARK = "!"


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


def interval_cell(summary):
    """The median's 95% interval in seconds, holding its ends; "-" with too few rounds for one."""
    if summary.low_s is None:
        return Cell("-")
    return Cell("%s-%s" % (seconds(summary.low_s), seconds(summary.high_s)), (summary.low_s, summary.high_s))


def team_cell(row):
    """A row's team, with its OpenMP runtime where the run chose runtimes."""
    return "%s %s" % (row.team, row.runtime) if getattr(row, "runtime", None) else row.team


BELOW_FLOOR = 0.98   # a vs floor median below this says the floor is none at that length


def below_floor_text(named):
    """The line naming each of `named` [(name, vs floor median or None)] that stands under
    BELOW_FLOOR, and why such a floor is none; [] when none does."""
    below = [(name, ratio) for name, ratio in named if ratio is not None and ratio < BELOW_FLOOR]
    if not below:
        return []
    return ["below its floor: %s; a floor is what the method cannot go below, so this one is none here: its rates "
            "were taken where the CPU ran slower than it did for the program (another length, or a disturbed "
            "probe); docs/floors.md says what each floor's rates leave out" % ", ".join("%s at %.2f" % item
                                                                                      for item in below)]


INTERVAL_ROUNDS = 6   # the fewest rounds whose median has a 95% interval
