"""The charts drawn by gnuplot: of a run, median times as bars with min-max whiskers and, with
scaling runs, the speed-up per team size beside them; of `suite scale`, time against N on log-log
axes; of `suite count`, instructions per unit of work by where they were spent."""

import math
import os
import re
import subprocess

from ..measure import cachegrind
from ..system import files
from ..measure.counting import TEXTBOOK
from ..base.errors import SuiteError, fail
from ..system.process import shown
from ..base.programs import BY_NAME
from ..records.count_report import CountReport
from ..records.run_report import Report
from ..records.scale_report import ScaleReport
from ..base.kinds import Check, WorkUnit, offloaded


def draw_report(path, result):
    """Draws the chart of a report of run, scale or count into `path`."""
    if isinstance(result, Report):
        draw(path, result.programs, result.scaling)
    elif isinstance(result, ScaleReport):
        draw_scale(path, result.series)
    elif isinstance(result, CountReport):
        draw_counts(path, [c for c in result.programs if c.verdict == Check.OK],
                    [t for t in result.textbook if t.verdict == Check.OK])


class NothingToDraw(SuiteError):
    """No row of the report passed its check: a chart of failed runs would show no program's times."""


def terminal(path):
    """The gnuplot terminal for the chart file, chosen by its extension."""
    extension = os.path.splitext(path)[1].lower()
    if extension == ".png":
        return "pngcairo size 1400,560 noenhanced font ',10'"
    if extension == ".svg":
        return "svg size 1400,560 dynamic noenhanced font 'sans,10'"
    fail("--chart writes .png or .svg files, not '%s'" % path)


def label(result):
    """A bar's name: the program, its team (where its kernels ran, for the offloaded one), the
    settings the runner gave it and its runtime where the run chose runtimes."""
    team = ("kernels on the %s" % ("host CPU" if result.team == "host" else "device") if offloaded(result.team)
            else "team %d" % result.team)
    return "%s (%s)" % (result.program + ("-" + result.team if offloaded(result.team) and result.settings else "") +
                        ("/" + result.runtime if getattr(result, "runtime", None) else ""), team)


def quoted(text):
    """A string as a gnuplot data block holds it, in double quotes."""
    return '"%s"' % text.replace("\\", "\\\\").replace('"', "'")


def by_length(results):
    """The results grouped by array length, shortest first: [(n, results)]."""
    groups = {}
    for r in results:
        groups.setdefault(r.n, []).append(r)
    return sorted(groups.items())


def scaling_name(s):
    """A scaling row's line: its program, with its runtime where the run chose runtimes."""
    return s.program + (" " + s.runtime if getattr(s, "runtime", None) else "")


def serial_speedups(scaling, results):
    """Each threaded program's speed-up over its serial counterpart per team (the counterpart's
    median over the team's), where the counterpart ran: {line: [(team, speed-up)]}, and the
    counterparts by line."""
    base_of = {r.program: r for r in results}
    found, bases = {}, {}
    for s in scaling:
        base = base_of.get(BY_NAME[s.program].base) if s.program in BY_NAME else None
        if base is None or not s.summary.median_s:
            continue
        found.setdefault(scaling_name(s), []).append((s.team, base.summary.median_s / s.summary.median_s))
        bases[scaling_name(s)] = base.program
    return found, bases


def draw(path, results, scaling):
    """Draws each program's median time as a point on a log axis, one row per program in one panel
    per array length (the N in its title), with its whiskers (the median's 95% interval, or the
    range where the rounds give no interval, each kind named in the key) and its floor as a red
    dash where the table's vs floor puts it; a failed or untimed program keeps its row, marked.
    When there were scaling runs, the speed-up per team size over the serial counterpart stands
    beside them, with the serial program as the line at 1 (over the team of one where the
    counterpart did not run). The breakdowns' bars go into a second file beside it: see
    breakdown_path and draw_breakdown."""
    timed = [s for s in scaling if s.verdict is Check.OK and next(
        t for t in scaling if t.program == s.program).verdict is Check.OK]
    missed = [s for s in scaling if s not in timed]   # kept on the panel as marks at their teams
    scaling = timed
    if not any(r.verdict is Check.OK for r in results):
        raise NothingToDraw("nothing to draw into %s: no program passed its check" % path)
    groups = by_length(results)
    heights = [PANEL_FRAME_PX + ROW_PX * len(group) for _, group in groups]
    height = max(sum(heights), SCALING_HEIGHT_PX if scaling else 0)
    width = CHART_WIDTH_PX
    lines = ["set terminal " + terminal(path).replace("1400,560", "%d,%d" % (width, height)),
             "set output '%s'" % path.replace("'", "''"), "set multiplot"]
    column = TIMES_SHARE if scaling else 1.0
    top = 1.0
    # one left margin for every panel of times, as wide as the longest name, so their axes align
    lines.append("set lmargin %d" % (max(len(label(r)) for r in results) + 2))
    for k, ((n, group), panel) in enumerate(zip(groups, heights)):
        top -= panel / height
        lines += ["set origin 0,%.6f" % top, "set size %.6f,%.6f" % (column, panel / height)]
        lines += times_panel(k, n, group)
    if scaling:
        lines += ["set lmargin -1", "set origin %.6f,0" % column, "set size %.6f,1" % (1 - column)]
        lines += scaling_panel(scaling, [r for r in results if r.verdict is Check.OK], missed)
    lines.append("unset multiplot")
    plot(path, lines)


CHART_WIDTH_PX = 1400
ROW_PX = 34            # one program's row in a panel of times
PANEL_FRAME_PX = 170   # a panel's title, axis and key around its rows
SCALING_HEIGHT_PX = 520
TIMES_SHARE = 0.6      # of the width, the panels of times beside the scaling panel

# What each kind of whisker shows, in the key and the title: the median's interval or the range.
WHISKERS = {"interval": "whiskers: 95% interval of the median",
            "range": "whiskers: min to max (under 6 rounds: no 95% interval)"}
WHISKER_KEYS = {"interval": "whiskers: 95% interval", "range": "whiskers: min to max"}
UNTIMED_TEXT = {Check.FAIL: "FAIL: no time (a wrong line or exit)", Check.NOT_TIMED: "not timed: stopped at its bound"}


def shown_floor(result):
    """Where a program's floor is drawn: its median over the table's vs floor, so that the two
    marks stand as far apart as the table says; the floor of the median probes where no ratio was
    formed; None without a floor."""
    if result.vs_floor is not None and result.vs_floor.median > 0:
        return result.summary.median_s / result.vs_floor.median
    return result.floor_s


def whiskers_of(summary):
    """A summary's whiskers: ("interval", low, high), or ("range", min, max) without an interval."""
    if summary.low_s is not None:
        return "interval", summary.low_s, summary.high_s
    return "range", summary.min_s, summary.max_s


def times_panel(k, n, group):
    """The gnuplot lines of the panel of times at length `n`: a row per result of `group`, top down."""
    timed = [(y, r) for y, r in enumerate(group) if r.verdict is Check.OK]
    kinds = {}
    for y, r in timed:
        kinds.setdefault(whiskers_of(r.summary)[0], []).append((y, r))
    values = [v for _, r in timed for v in whiskers_of(r.summary)[1:]]
    values += [f for f in (shown_floor(r) for _, r in timed) if f]
    # room on the right for each point's figures; a panel of failed programs alone spans a second
    low, high = (min(values) / 2.5, max(values) * 6) if values else (0.01, 1.0)
    lines = []
    for kind, rows in kinds.items():
        lines.append("$%s%d << EOD" % (kind, k))
        for y, r in rows:
            _, left, right = whiskers_of(r.summary)
            floor = shown_floor(r)
            lines.append("%d %.9f %.9f %.9f %s %s" % (y, r.summary.median_s, left, right,
                                                      "%.9f" % floor if floor else "NaN", quoted(point_text(r))))
        lines.append("EOD")
    missing = [(y, r) for y, r in enumerate(group) if r.verdict is not Check.OK]
    if missing:
        lines.append("$missing%d << EOD" % k)
        lines += ["%d %.9f %s" % (y, low * 1.3, quoted(UNTIMED_TEXT[r.verdict])) for y, r in missing]
        lines.append("EOD")
    rounds = sorted({r.summary.rounds for _, r in timed})
    if kinds:
        said = WHISKERS[next(iter(kinds))] if len(kinds) == 1 else "whiskers: each program's kind, as the key says"
        title = "N = {:,} elements: median wall time, {} round{}\\n{}\\ndot: median; red dash: its floor, at the median " \
                "over vs floor".format(n, "-".join(str(r) for r in (rounds[0], rounds[-1])) if len(rounds) > 1
                                       else rounds[0], "" if rounds == [1] else "s", said)
    else:
        title = "N = {:,} elements\\nno program of this length has a time".format(n)
    lines += ["set logscale x", "unset logscale y", "set xrange [%.9g:%.9g]" % (low, high),
              "set xtics (%s) norotate nomirror" % ", ".join("'%g' %.9g" % (t, t) for t in log_tics(low, high)),
              "set xlabel 'seconds (log scale)'", "unset ylabel", "set grid xtics mxtics noytics",
              "set ytics (%s) nomirror" % ", ".join("%s %d" % (quoted(label(r)), y) for y, r in enumerate(group)),
              "set yrange [%g:%g] reverse" % (len(group) - 0.4, -0.6), "set key below horizontal",
              "set offsets 0, 0, 0, 0", 'set title "%s"' % title]
    plots = []
    for kind in kinds:
        style = "lc rgb 'black' lw 1.5" if kind == "interval" else "lc rgb '#d07000' lw 1.5 dt 2"
        plots += ["$%s%d using 2:1:3:4 with xerrorbars %s pt 0 title '%s'" % (kind, k, style, WHISKER_KEYS[kind]),
                  "'' using 5:1:(0):(0.3) with vectors nohead lw 3 lc rgb '#c00000' notitle",
                  "'' using 5:1:(0):(-0.3) with vectors nohead lw 3 lc rgb '#c00000' notitle",
                  "'' using 2:1 with points pt 7 ps 1.3 lc rgb '#2f5597' notitle",
                  "'' using 4:1:6 with labels left offset 1,0 notitle"]
    if missing:
        plots.append("$missing%d using 2:1:3 with labels left tc rgb '#c00000' notitle" % k)
    lines.append("plot " + ", ".join(plots))
    return lines


def log_tics(low, high):
    """The tics of a log axis from `low` to `high`: 1, 2 and 5 times each power of ten within it,
    or only the powers of ten where the axis spans more than two decades."""
    steps = (1,) if high / low > 300 else (1, 2, 5)
    return [m * 10.0 ** e for e in range(math.floor(math.log10(low)), math.ceil(math.log10(high)) + 1)
            for m in steps if low <= m * 10.0 ** e <= high]


def point_text(result):
    """The figures beside a program's point: its median and, where formed, its time over its floor."""
    text = "%.3g s" % result.summary.median_s
    if result.vs_floor is not None:
        text += " (%.2f%s x floor)" % (result.vs_floor.median, "" if result.vs_floor.agrees else "!")
    return text


def scaling_panel(scaling, results, missed=()):
    """The gnuplot lines of the scaling panel: speed-up over the serial counterpart per team, with
    the serial program as the line at 1, or over the team of one where no counterpart ran; each of
    the `missed` rows (failed, untimed, or of a team of one that was) marked at its team."""
    over_serial, bases = serial_speedups(scaling, results)
    programs = list(dict.fromkeys(scaling_name(s) for s in scaling))
    teams = sorted({s.team for s in list(scaling) + list(missed)})
    lines = []
    for k, name in enumerate(programs):
        lines.append("$scale%d << EOD" % k)
        points = over_serial.get(name) or [(s.team, s.speedup) for s in scaling if scaling_name(s) == name and
                                           s.speedup is not None]
        lines += ["%d %.6f" % point for point in points]
        lines.append("EOD")
    serial = sorted(set(bases.values()))
    if over_serial:
        title = "Speed-up over the serial program (%s):\\nabove its line a team beats it" % ", ".join(serial)
        ylabel, line = "serial time / team time", "1 with lines lw 2 lc rgb 'black' title 'the serial program'"
    else:
        title = "Speed-up over a team of one thread\\n(the serial program did not run)"
        ylabel, line = "speed-up", "x with lines dt 2 lc rgb 'gray' title 'ideal'"
    values = [v for points in (over_serial or {}).values() for _, v in points] or [
        s.speedup for s in scaling if s.speedup is not None]
    values = [v for v in values if v > 0] + [1.0]   # a log axis holds no speed-up of 0 (a row without one)
    low, high = min(values), max(values + [1.0 if over_serial else teams[-1]])
    lines += ["unset logscale", "set logscale x 2", "set logscale y 2", "set xtics norotate", "set ytics auto mirror",
              "set format x '%g'", "set grid xtics ytics",
              "set xtics (%s)" % ", ".join("'%d' %d" % (t, t) for t in teams),
              "set xrange [%g:%g]" % (teams[0] / 1.2, teams[-1] * 1.2),
              'set title "%s"' % title.replace('"', "'"), "set xlabel 'team size (OMP_NUM_THREADS)'",
              "set ylabel '%s'" % ylabel, "set key inside top left vertical", "set yrange [%g:%g] noreverse" % (low / 1.5, high * 1.5),
              "set offsets 0, 0, 0, 0"]
    n_of = {r.program: r.n for r in results}
    plots = ["$scale%d using 1:2 with linespoints lw 2 title '%s%s'" % (
        k, name, " (N = {:,})".format(n_of[name.split(" ")[0]]) if name.split(" ")[0] in n_of else "")
        for k, name in enumerate(programs)]
    plots.append(line)
    lines += ['set label %d "%s: %s" at first %d, graph 0.04 left rotate by 90 tc rgb \'#c00000\'' % (
        k + 1, quoted(scaling_name(s))[1:-1], "no time" if s.verdict is Check.OK else s.verdict, s.team)
        for k, s in enumerate(missed)]
    lines.append("plot " + ", ".join(plots))
    if missed:
        lines.append("unset label")
    return lines


# Distinct colours for the parts of a breakdown, in the order the parts happen.
PALETTE = ["#7f7f7f", "#2ca02c", "#1f77b4", "#ff7f0e", "#d62728", "#9467bd", "#8c564b", "#e377c2", "#17becf",
           "#bcbd22", "#aec7e8", "#000000"]


def breakdown_path(path):
    """Where the stacked bars of --breakdown go beside the chart `path`: NAME-breakdown.EXT."""
    stem, extension = os.path.splitext(path)
    return stem + "-breakdown" + extension


def draw_breakdown(path, breakdowns):
    """Draws one horizontal bar per program, its parts stacked in the order they happen (a colour
    per part), the program's own median as a black tick, its floor as a red one and, for the
    threaded programs, the floor with the slowest member as an orange one."""
    names = list(dict.fromkeys(name for b in breakdowns for name in b.parts))
    lines = ["set terminal " + terminal(path).replace("1400,560", "1400,%d" % (160 + 48 * len(breakdowns))),
             "set output '%s'" % path.replace("'", "''")]
    for k, name in enumerate(names):
        lines.append("$part%d << EOD" % k)
        for y, b in enumerate(breakdowns):
            start = sum(b.parts.get(n, 0.0) for n in names[:k])
            width = b.parts.get(name, 0.0)
            if width > 0:
                lines.append("%.9f %d %.9f" % (start + width / 2, y, width / 2))
        lines.append("EOD")
    lines.append("$marks << EOD")
    for y, b in enumerate(breakdowns):
        lines.append("%d %.9f %s %s" % (y, b.program_s, "%.9f" % b.floor_s if b.floor_s else "NaN",
                                        "%.9f" % b.floor_slowest_s if b.floor_slowest_s else "NaN"))
    lines.append("EOD")
    lines += ["set title 'Where the time goes: the instrumented run of each program, part by part'",
              "set xlabel 'seconds'", "set grid xtics", "set key outside right top",
              "set ytics (%s)" % ", ".join("'%s' %d" % (b.program.replace("'", "''"), y)
                                           for y, b in enumerate(breakdowns)),
              "set yrange [-0.6:%g] reverse" % (len(breakdowns) - 0.4), "set xrange [0:*]",
              "set style fill solid 0.8 border -1"]
    plots = ["$part%d using 1:2:3:(0.35) with boxxyerror lc rgb '%s' title '%s'" % (
        k, PALETTE[k % len(PALETTE)], name.replace("'", "''")) for k, name in enumerate(names)]
    plots += ["$marks using 2:1 with points pt 2 ps 2 lc rgb 'black' title 'the program itself'",
              "$marks using 3:1 with points pt 7 ps 1.5 lc rgb '#c00000' title 'floor'",
              "$marks using 4:1 with points pt 9 ps 1.5 lc rgb '#ff8c00' title 'floor, slowest member'"]
    lines.append("plot " + ", ".join(plots))
    plot(path, lines)


def draw_scale(path, series):
    """Draws each program's (and team's) median time against its N on log-log axes, a panel each:
    its whiskers (the median's 95% interval, or min to max where the rounds give none, as the
    title says), the fitted exponents with their intervals in the title, the reference slopes N,
    N log N and N^2 through its largest N, and its floor dashed where every size has one; a failed
    point is left out, and a series with none keeps its panel, marked."""
    if not any(pt.verdict is Check.OK for s in series for pt in s.points):
        raise NothingToDraw("nothing to draw into %s: no program passed its check" % path)
    columns = min(SCALE_COLUMNS, len(series))
    rows = math.ceil(len(series) / columns)
    lines = ["set terminal " + terminal(path).replace("1400,560", "%d,%d" % (CHART_WIDTH_PX, SCALE_PANEL_PX * rows)),
             "set output '%s'" % path.replace("'", "''"), "set multiplot layout %d,%d" % (rows, columns),
             "set logscale xy", "set xlabel 'N (log scale)'", "set ylabel 'seconds (log scale)'",
             "set grid xtics ytics mxtics mytics", "set key bottom right Left reverse samplen 2 font ',9'",
             "set format x '%.0s%c'", "set format y '%g'"]
    for k, s in enumerate(series):
        lines += scale_panel(k, s)
    lines.append("unset multiplot")
    plot(path, lines)


SCALE_COLUMNS = 3
SCALE_PANEL_PX = 430
# The reference slopes drawn through a series' largest N: name, gnuplot's expression of N (x), dash.
REFERENCES = [("N", "x", 2), ("N log N", "x*log(x)", 4), ("N^2", "x**2", 3)]


def exponent_text(value, low, high):
    """An exponent with its 95% interval, as a panel's title shows it."""
    if value is None:
        return "-"
    return "%.2f" % value + ("" if low is None else " (%.2f-%.2f)" % (low, high))


def scale_panel(k, s):
    """The gnuplot lines of series `s`'s panel: its points, whiskers, floor and reference slopes."""
    name = s.program + (" team %s" % s.team if s.team != 1 else "")
    points = [pt for pt in s.points if pt.verdict is Check.OK]
    if not points:
        return ['set title "%s\\nno size gave a time: every point failed or was not timed"' % name,
                "set xrange [1:10]", "set yrange [1:10]", "unset tics", "plot 1/0 notitle", "set tics"]
    kinds = {whiskers_of(pt.summary)[0] for pt in points}
    lines = ["$series%d << EOD" % k]
    lines += ["%d %.9f %.9f %.9f %s" % ((pt.n, pt.summary.median_s) + whiskers_of(pt.summary)[1:] +
                                        ("%.9f" % pt.floor_s if pt.floor_s else "NaN",)) for pt in points]
    lines.append("EOD")
    anchor = points[-1]
    n0, t0 = anchor.n, anchor.summary.median_s
    ns = [pt.n for pt in points]
    values = [v for pt in points for v in whiskers_of(pt.summary)[1:]] + [pt.floor_s for pt in points if pt.floor_s]
    low, high = min(values), max(values)
    # the references span the panel's lengths; the times' axis is widened to hold them
    x0, x1 = ns[0] / 1.3, ns[-1] * 1.3
    bottom, top = min(low, t0 * (x0 / n0) ** 2), max(high, t0 * 1.3 ** 2)   # where the references run
    said = (WHISKERS[kinds.pop()] if len(kinds) == 1 else
            "whiskers: 95% interval where the rounds give one, else min to max")
    net = "net of fill-only N^%s; " % exponent_text(s.net_exponent, s.net_exponent_low, s.net_exponent_high) \
        if s.net_exponent is not None else ""
    lines += ['set title "%s: time N^%s\\n%sexpected %s\\n%s"' % (
        name, exponent_text(s.exponent, s.exponent_low, s.exponent_high), net, s.expected_text.replace('"', "'"), said),
        "set xrange [%.9g:%.9g]" % (x0, x1),
        "set yrange [%.9g:%.9g]" % (bottom / 1.3, top * 1.3)]
    plots = ["$series%d using 1:2:3:4 with yerrorbars lc rgb 'black' pt 0 notitle" % k,
             "'' using 1:2 with linespoints lw 2 pt 7 lc rgb '#2f5597' title 'median'"]
    if all(pt.floor_s for pt in points) and len(points) == len(s.points):
        plots.append("'' using 1:5 with lines dt 2 lw 2 lc rgb '#c00000' title 'its floor'")
    for label_text, expression, dash in REFERENCES:
        anchored = expression.replace("x", "%d.0" % n0)
        plots.append("%.9g*(%s)/(%s) with lines dt %d lc rgb '#808080' title 'slope %s'" % (
            t0, expression, anchored, dash, label_text))
    lines.append("plot " + ", ".join(plots))
    return lines


def plot(path, lines):
    """Runs gnuplot on the script `lines`, whose second line sets its output to `path`, into a file
    beside it (see files.produce), renamed over it once gnuplot has finished the image; a
    one-line error when it draws nothing or leaves the image unfinished (a full disk)."""
    def make(temporary):
        script = lines[:1] + ["set output '%s'" % temporary.replace("'", "''")] + lines[2:]
        # the file's name as the file system holds it, whatever the locale's encoding can spell
        result = subprocess.run(["gnuplot"], input=os.fsencode("\n".join(script) + "\n"), capture_output=True)
        if result.returncode != 0 or not os.path.getsize(temporary):
            fail("gnuplot could not draw %s: %s" % (path, shown(result.stderr.decode(errors="replace").strip(), 300) or
                                                     "it wrote no image"))
    files.produce(path, make, files.image_complete)


def draw_counts(path, rows, textbook):
    """Stacked bars of instructions per unit of work, start-up left out, by where they were spent,
    in one panel per unit of work and array length, so that a panel holds like with like: the
    sorts per compare-exchange at their N, the textbook loops beside their programs at the
    textbook length, the qsort programs per comparator call, fill-only per element; each bar
    named in words."""
    panels = count_panels(rows, textbook)
    if not panels:
        raise NothingToDraw("nothing to draw into %s: no program passed its check" % path)
    slots = [max(len(members) + 1, COUNT_MIN_SLOTS) for _, members in panels]   # room for each title
    bars = sum(slots)
    width = max(CHART_WIDTH_PX, COUNT_BAR_PX * bars)
    places = [w for w in cachegrind.PLACES if w != cachegrind.STARTUP]
    keyed = max(range(len(panels)), key=lambda k: len(panels[k][1]))   # the key once, in the widest panel
    lines = ["set terminal " + terminal(path).replace("1400,560", "%d,%d" % (width, COUNT_HEIGHT_PX)),
             "set output '%s'" % path.replace("'", "''"), "set multiplot",
             "set style data histograms", "set style histogram rowstacked", "set style fill solid 0.8 border -1",
             "set boxwidth 0.7", "set xtics norotate nomirror", "set grid ytics", "set yrange [0:*]",
             "set ylabel 'instructions under cachegrind'", "set bmargin 6"]
    left = 0.0
    for k, (title, members) in enumerate(panels):
        lines.append("$counts%d << EOD" % k)
        for _, c, units in members:
            lines.append(" ".join("%.6g" % (c.places[w]["Ir"] / (units or 1)) for w in places))
        lines.append("EOD")
        size = slots[k] / bars
        # each name in words, a word a line beneath its bar (gnuplot breaks a command's "\n", not a datum's)
        names = ", ".join('"%s" %d' % (re.sub(r" (?!\d)", r"\\n", name.replace("\\", "/").replace('"', "'")), x)
                          for x, (name, _, _) in enumerate(members))
        pad = (slots[k] - len(members) - 1) / 2   # a panel wider than its bars holds them in its middle
        lines += ["set origin %.6f,0" % left, "set size %.6f,1" % size, "set xtics (%s)" % names,
                  "set xrange [%g:%g]" % (-0.6 - pad, len(members) - 0.4 + pad), "set key %s" % ("below horizontal" if k == keyed else "off"),
                  'set title "%s"' % title]
        lines.append("plot " + ", ".join("$counts%d using %d title '%s' lc rgb '%s'" % (
            k, j + 1, cachegrind.PLACE_NAMES[w], PALETTE[j]) for j, w in enumerate(places)))
        left += size
    lines.append("unset multiplot")
    plot(path, lines)


COUNT_BAR_PX = 120     # a bar of the count chart, its name beneath it in words
COUNT_MIN_SLOTS = 3    # the fewest bars' room a panel takes, so that its title fits
COUNT_HEIGHT_PX = 600
# Each unit of work as a panel's title names it.
UNIT_TITLES = {WorkUnit.COMPARE_EXCHANGES: "per compare-exchange", WorkUnit.COMPARATOR_CALLS: "per comparator call",
               WorkUnit.ELEMENTS: "per element filled"}


def count_panels(rows, textbook):
    """The count chart's panels, [(title, [(bar's name, Counted, units it is divided by)])]: one per
    unit and length of the programs, then the textbook loops, each beside its program, at theirs."""
    groups = {}
    for c in rows:
        groups.setdefault((c.unit, c.n), []).append((c.key, c, c.units))
    panels = [("Instructions %s\\nat N = {:,}, start-up left out".format(n) % UNIT_TITLES[unit], members)
              for (unit, n), members in sorted(groups.items(), key=lambda item: (
                  list(UNIT_TITLES).index(item[0][0]), item[0][1]))]
    beside = {TEXTBOOK.get(t.program): t for t in textbook if not t.program.startswith("textbook ")}
    paired = []
    for t in (t for t in textbook if t.program.startswith("textbook ")):
        for program in (p for p in textbook if TEXTBOOK.get(p.program) == t.program[len("textbook "):]):
            paired.append((program.key, program, program.units))
        if t.program[len("textbook "):] in beside:
            paired.append((t.program + " loop", t, beside[t.program[len("textbook "):]].units))
    if paired:
        panels.append(("Instructions per compare-exchange\\nat N = {:,}: each program beside its textbook loop,"
                       "\\nstart-up left out".format(paired[0][1].n), paired))
    return panels
