"""The charts drawn by gnuplot: of a run, median times as bars with min-max whiskers and, with
scaling runs, the speed-up per team size beside them; of `suite scale`, time against N on log-log
axes; of `suite count`, instructions per unit of work by where they were spent."""

import os
import subprocess

from . import cachegrind, files
from .count import TEXTBOOK
from .errors import SuiteError, fail
from .process import shown
from .programs import BY_NAME
from .records import CountReport, Report, ScaleReport
from .values import Check, WorkUnit, offloaded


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
    """Draws the median times as bars on a log scale, one panel per array length (the N in its
    title, each bar named with its team), with their 95% intervals as whiskers (the range where
    there is no interval) and each program's floor as a dash; when there were scaling runs, the
    speed-up per team size over the serial counterpart beside them, with the serial program as the
    line at 1 (over the team of one where the counterpart did not run). The breakdowns' bars go
    into a second file beside it: see breakdown_path and draw_breakdown."""
    results = [r for r in results if r.verdict is Check.OK]   # a failed run's time is no program's
    scaling = [s for s in scaling if s.verdict is Check.OK and next(
        t for t in scaling if t.program == s.program).verdict is Check.OK]
    if not results:
        raise NothingToDraw("nothing to draw into %s: no program passed its check" % path)
    groups = by_length(results)
    panels = len(groups) + (1 if scaling else 0)
    width = max(1400, 640 * panels)
    lines = ["set terminal " + terminal(path).replace("1400,", "%d," % width), "set output '%s'" % path.replace("'", "''")]
    for k, (n, group) in enumerate(groups):
        lines.append("$times%d << EOD" % k)
        for r in group:
            s = r.summary
            low, high = (s.low_s, s.high_s) if s.low_s is not None else (s.min_s, s.max_s)
            lines.append("%s %.6f %.6f %.6f %s" % (quoted(label(r)), s.median_s, low, high,
                                                   "%.9f" % r.floor_s if r.floor_s else "NaN"))
        lines.append("EOD")
    if panels > 1:
        lines.append("set multiplot layout 1,%d" % panels)
    lines += ["set logscale y", "set ylabel 'seconds (log scale)'", "set grid ytics mytics",
              "set style fill solid 0.6 border -1", "set boxwidth 0.7", "set xtics rotate by -35 nomirror",
              "set key top left", "set yrange [*:*]", "set offsets 0.5, 0.5, 0, 0"]
    for k, (n, group) in enumerate(groups):
        lines += ['set title "N = {:,} elements: median wall time\\n(whiskers: 95% interval; dash: floor)"'.format(n),
                  "plot $times%d using 0:2:xtic(1) with boxes lc rgb '#4472c4' notitle, "
                  "'' using 0:2:3:4 with yerrorbars lc rgb 'black' pt 0 notitle, "
                  "'' using 0:5:(0.35):(0) with vectors nohead lw 3 lc rgb '#c00000' title 'floor', "
                  "'' using 0:5:(-0.35):(0) with vectors nohead lw 3 lc rgb '#c00000' notitle, "
                  "'' using 0:4:(sprintf('%%.3g s', $2)) with labels offset 0,0.8 notitle" % k]
    if scaling:
        lines += scaling_panel(scaling, results)
    if panels > 1:
        lines.append("unset multiplot")
    plot(path, lines)


def scaling_panel(scaling, results):
    """The gnuplot lines of the scaling panel: speed-up over the serial counterpart per team, with
    the serial program as the line at 1, or over the team of one where no counterpart ran."""
    over_serial, bases = serial_speedups(scaling, results)
    programs = list(dict.fromkeys(scaling_name(s) for s in scaling))
    teams = sorted({s.team for s in scaling})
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
    lines += ["unset logscale y", "set logscale x 2", "set logscale y 2", "set xtics norotate",
              "set xtics (%s)" % ", ".join("'%d' %d" % (t, t) for t in teams),
              "set xrange [%g:%g]" % (teams[0] / 1.2, teams[-1] * 1.2),
              'set title "%s"' % title.replace('"', "'"), "set xlabel 'team size (OMP_NUM_THREADS)'",
              "set ylabel '%s'" % ylabel, "set key top left", "set yrange [%g:%g]" % (low / 1.5, high * 1.5),
              "set offsets 0, 0, 0, 0"]
    n_of = {r.program: r.n for r in results}
    plots = ["$scale%d using 1:2 with linespoints lw 2 title '%s%s'" % (
        k, name, " (N = {:,})".format(n_of[name.split(" ")[0]]) if name.split(" ")[0] in n_of else "")
        for k, name in enumerate(programs)]
    plots.append(line)
    lines.append("plot " + ", ".join(plots))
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
    """Draws each program's (and team's) median time against its N on log-log axes, with min-max
    whiskers, the fitted exponent in the key, and its floor dashed in the same colour where every
    size has one; a failed point is left out, and a series with none right."""
    right = [(s, [pt for pt in s.points if pt.verdict is Check.OK]) for s in series]
    right = [(s, points) for s, points in right if points]
    if not right:
        raise NothingToDraw("nothing to draw into %s: no program passed its check" % path)
    lines = ["set terminal " + terminal(path), "set output '%s'" % path.replace("'", "''")]
    for k, (s, points) in enumerate(right):
        lines.append("$series%d << EOD" % k)
        lines += ["%d %.6f %.6f %.6f %s" % (pt.n, pt.summary.median_s, pt.summary.min_s, pt.summary.max_s,
                                            "%.9f" % pt.floor_s if pt.floor_s else "NaN") for pt in points]
        lines.append("EOD")
    lines += ["set title 'Median wall time against the array length (whiskers: min to max)'",
              "set logscale xy", "set xlabel 'N (log scale)'", "set ylabel 'seconds (log scale)'",
              "set grid xtics ytics mxtics mytics", "set key below", "set format x '%.0s%c'",
              "set offsets graph 0.05, graph 0.05, 0, 0"]
    plots, floor_titled = [], False
    for k, (s, points) in enumerate(right):
        name = s.program + (" team %s" % s.team if s.team != 1 else "")
        slope = "-" if s.exponent is None else "%.2f" % s.exponent
        title = ("%s: N^%s, expected %s" % (name, slope, s.expected_text)).replace("'", "''")
        plots.append("$series%d using 1:2 with linespoints lw 2 lc %d title '%s', "
                     "'' using 1:2:3:4 with yerrorbars lc %d pt 0 notitle" % (k, k + 1, title, k + 1))
        if all(pt.floor_s for pt in points):
            plots.append("$series%d using 1:5 with lines dt 2 lc %d %s" % (
                k, k + 1, "notitle" if floor_titled else "title 'dashed: its floor'"))
            floor_titled = True
    lines.append("plot " + ", ".join(plots))
    plot(path, lines)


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
    """Stacked bars of instructions per unit of work, start-up left out, by where they were spent:
    the sorts per compare-exchange with the textbook loops beside them, and the others (per
    comparator call, per element) in a panel of their own."""
    loops = [t for t in textbook if t.program.startswith("textbook ")]
    beside = {TEXTBOOK.get(t.program): t for t in textbook if not t.program.startswith("textbook ")}
    panels = [("per compare-exchange", [(c.key, c, c.units) for c in rows if c.unit == WorkUnit.COMPARE_EXCHANGES] +
               [("%s N=%s" % (t.program, "{:,}".format(t.n)), t, beside[t.program[len("textbook "):]].units) for t in loops
                if t.program[len("textbook "):] in beside]),
              ("per comparator call or element", [(c.key, c, c.units) for c in rows if c.unit != WorkUnit.COMPARE_EXCHANGES])]
    panels = [(title, bars) for title, bars in panels if bars]
    if not panels:
        raise NothingToDraw("nothing to draw into %s: no program passed its check" % path)
    lines = ["set terminal " + terminal(path), "set output '%s'" % path.replace("'", "''")]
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
            k, j + 2, ":xtic(1)" if j == 0 else "", cachegrind.PLACE_NAMES[w], PALETTE[j]) for j, w in enumerate(places)))
    if len(panels) > 1:
        lines.append("unset multiplot")
    plot(path, lines)
