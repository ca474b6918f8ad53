"""A report as one self-contained HTML page: everything the text report holds (its tables with the
same cells, the wide columns in tables of their own, notes, warnings, the summary), the charts as inline
SVG drawn by gnuplot from the same scripts as the PNGs, and the machine facts. Nothing is fetched:
no script at all, no style, font or image from outside; it needs no JavaScript, prints, and fits a
phone. The measured cells carry their exact figures (data-field, data-value) for any reader."""

import html
import os
import re
import shutil

from . import chart
from .errors import fail
from .process import temporary_folder
from .exports import TITLES, TextTable, blocks, interval_cell, text_report, wide_tables


STYLE = """
body{font:15px/1.45 system-ui,sans-serif;max-width:90rem;margin:0 auto;padding:0 .8rem 2rem;color:#111;background:#fff}
h1{font-size:1.4rem;margin:1rem 0 .3rem}h2{font-size:1.1rem;margin:1.4rem 0 .3rem}
.scroll{overflow-x:auto;max-width:100%}figcaption{font-weight:600}
table{border-collapse:collapse;font-variant-numeric:tabular-nums;margin:.4rem 0}
th,td{padding:.15rem .55rem;border-bottom:1px solid #ddd;white-space:nowrap;text-align:left;vertical-align:top}
th{border-bottom:2px solid #888}.r{text-align:right}
code{white-space:pre-wrap;overflow-wrap:anywhere}
figure{margin:.8rem 0;overflow-x:auto}figure svg{display:block;width:100%;min-width:42rem;height:auto;background:#fff}
ul{padding-left:1.2rem}li.warning::marker{color:#b00}
@media print{body{max-width:none;font-size:9pt;padding:0}.scroll{overflow:visible}table{font-size:7.5pt}
th,td{white-space:normal;padding:.1rem .25rem}figure,tr{break-inside:avoid}figure svg{min-width:0}}
"""

# The measured cells of the main tables: column -> the field of the row's record it shows.
FIELDS = {"median s": "summary.median_s", "95% interval s": "summary.low_s", "CPU s": "summary.cpu_s",
          "floor s": "floor_s", "vs floor (95%)": "vs_floor", "vs serial (95%)": "vs_serial",
          "vs peak (95%)": "vs_peak", "speed-up": "speedup", "efficiency": "efficiency",
          "instructions": "events.Ir", "check": "verdict", "A median s": "a_median_s", "B median s": "b_median_s",
          "B/A (95%)": "ratio", "B/A": "ratio_of_medians", "vs floor B/A": "vs_floor_ratio", "p": "p"}


def records_of(kind, found, data):
    """The records whose rows the table `found` shows, in its order, or None for a table of no record."""
    if kind == "run" and "median s" in found.headers:
        return data["scaling"] if "speed-up" in found.headers else data["programs"]
    if kind == "scale" and "median s" in found.headers:
        return [dict(point, program=s["program"]) for s in data["series"] for point in s["points"]]
    if kind == "count" and "data reads" in found.headers:
        return data["programs"]
    if kind == "compare" and "A median s" in found.headers:
        return data["rows"]
    return None


def field_of(record, path):
    for name in path.split("."):
        record = record.get(name) if isinstance(record, dict) else None
    return record


def number(value):
    return repr(value) if isinstance(value, float) else str(value)


def cell_attributes(header, record):
    """The data attributes of a measured cell: its field and exact figure (a ratio's median, with its
    interval's ends), or "" for a cell of no figure."""
    path = FIELDS.get(header)
    if path is None:
        return ""
    value = field_of(record, path)
    if isinstance(value, dict):   # a ratio formed round by round
        made = ' data-field="%s.median" data-value="%s"' % (path, number(value["median"]))
        if value.get("low") is not None:
            made += ' data-low="%s" data-high="%s"' % (number(value["low"]), number(value["high"]))
        return made
    if path == "summary.low_s":
        value = [value, field_of(record, "summary.high_s")]
        return "" if value[0] is None else ' data-field="summary.low_s" data-low="%s" data-high="%s"' % tuple(
            number(v) for v in value)
    return "" if value is None else ' data-field="%s" data-value="%s"' % (path, html.escape(number(value)))


def table(found, records=None):
    """A TextTable as an HTML table; with `records`, each row names its record's program and each
    measured cell its exact figure."""
    if records is not None and [r[0] for r in found.rows] != [r["program"] for r in records]:
        fail("the table of %s does not follow the report's records" % ", ".join(found.headers))

    def align(k):
        return ' class="r"' if k in found.right else ""
    lines = ['<div class="scroll"><table>', "<thead><tr>" + "".join(
        "<th%s>%s</th>" % (align(k), html.escape(h)) for k, h in enumerate(found.headers)) + "</tr></thead><tbody>"]
    for j, row in enumerate(found.rows):
        record = records[j] if records is not None else None
        cells = []
        for k, value in enumerate(row):
            extra = cell_attributes(found.headers[k], record) if record is not None else ""
            indent = len(value) - len(value.lstrip(" "))
            cells.append("<td%s%s>%s%s</td>" % (align(k), extra, "&nbsp;" * indent,
                                                 html.escape(interval_cell(value.strip()))))
        key = ' data-program="%s"' % html.escape(record["program"]) if record is not None else ""
        lines.append("<tr%s>%s</tr>" % (key, "".join(cells)))
    lines.append("</tbody></table></div>")
    return "\n".join(lines)


def paragraph(lines):
    """Lines of the text report: one as a paragraph, several as a list; notes, warnings and failures marked."""
    def shown(line):
        word = re.match(r"^(note|warning|FAIL):? ", line)
        if not word:
            return "&nbsp;" * (len(line) - len(line.lstrip(" "))) + html.escape(line.lstrip(" "))
        return "<strong>%s</strong> %s" % (word.group(1), html.escape(line[word.end():]))
    if len(lines) == 1:
        return "<p>%s</p>" % shown(lines[0])
    return "<ul>%s</ul>" % "".join('<li%s>%s</li>' % (' class="warning"' if line.startswith("warning") else "",
                                                     shown(line)) for line in lines)


def svg_inline(path, prefix):
    """The SVG file `path` as markup for the page: its XML declaration left out, its ids (which
    every gnuplot SVG shares) given `prefix`, so that two charts on one page keep their own."""
    with open(path) as f:
        text = f.read()
    text = re.sub(r"^<\?xml[^>]*\?>\s*", "", text)
    text = re.sub(r"""\bid=(['"])""", r"id=\1" + prefix, text)
    text = re.sub(r"""(href=['"]#|url\(#)""", r"\1" + prefix, text)
    return text.replace("<svg ", '<svg role="img" ', 1)


def charts(kind, record):
    """The report's charts as (title, inline SVG): drawn into a folder of their own by the same
    function as the --chart files, with gnuplot's svg terminal (none for a comparison, which has no
    chart); a one-line error without gnuplot."""
    if kind not in CHART_TITLES:
        return []
    if shutil.which("gnuplot") is None:
        fail("the HTML report's charts need gnuplot (Debian package gnuplot-nox)")
    folder = temporary_folder("suite-html-")
    try:
        path = os.path.join(folder.name, "chart.svg")
        made = []
        try:
            chart.draw_report(path, record)
            made.append((CHART_TITLES[kind] + (" and the speed-up per team" if kind == "run" and record.scaling else ""),
                         path))
        except chart.NothingToDraw:   # every row failed: no chart of failed runs on the page
            pass
        if kind == "run" and record.breakdown:
            chart.draw_breakdown(chart.breakdown_path(path), record.breakdown)
            made.append(("Where the time goes", chart.breakdown_path(path)))
        return [(title, svg_inline(file, "c%d-" % k)) for k, (title, file) in enumerate(made) if os.path.exists(file)]
    finally:
        folder.cleanup()


CHART_TITLES = {"run": "Median times beside their floors",
                "scale": "Time against N, log-log, with the fitted exponents",
                "count": "Instructions per unit of work, by where they were spent"}


def machine_table(machine):
    """The machine facts, one per row; the programs' flags and the runtime settings each a row of their own."""
    rows = []
    for name, value in machine.items():
        if name == "program_flags":
            rows += [("flags of " + program, flags) for program, flags in value.items()]
        elif isinstance(value, dict):
            rows.append((name, ", ".join("%s=%s" % item for item in value.items()) or "-"))
        else:
            rows.append((name, "-" if value is None else str(value)))
    return TextTable(["fact", "value"], [list(r) for r in rows], set())


def render(kind, data, record):
    """The page of the report of `kind` (`data` its JSON form, `record` its typed record)."""
    shown = blocks(text_report(kind, record))
    heading, body = shown[0], shown[1:]
    command = heading[0][2:] if heading[0].startswith("$ ") else heading[0]
    parts = ["<header><h1>%s</h1>" % TITLES[kind],
             "<p><code>$ %s</code></p>" % html.escape(command),
             "".join("<p>%s</p>" % html.escape(line[2:] if line.startswith("# ") else line) for line in heading[1:]),
             "</header><main>"]
    drawn = charts(kind, record)
    tables = 0
    for block in body:
        if isinstance(block, TextTable):
            parts.append(table(block, records_of(kind, block, data)))
            tables += 1
            if tables == (2 if kind == "run" else 1) and drawn:   # the charts below the main table
                parts += ['<figure><figcaption>%s</figcaption>%s</figure>' % (html.escape(t), svg)
                          for t, svg in drawn]
        else:
            parts.append(paragraph(block))
    wide = wide_tables(kind, record, body)
    if wide:
        parts.append("<h2>Every column (--wide) and the work of each method</h2>")
        parts += [table(b, records_of(kind, b, data)) for b in wide]
    if "machine" in data:   # a comparison names the facts that differ in its text
        parts.append("<h2>The machine</h2>" + table(machine_table(data["machine"])))
    parts.append("</main>")
    title = "%s, %s" % (TITLES[kind], data.get("started", ""))
    return ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>%s</title>\n<style>%s</style>\n</head>\n<body>\n%s\n</body>\n</html>\n" % (
                html.escape(title), STYLE, "\n".join(parts)))
