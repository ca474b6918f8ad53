"""A document as one self-contained HTML page: its tables with the text's cells, its prose whole, a
sentence to a paragraph or a list's item (notes, warnings and failures marked), the charts as inline
SVG drawn by gnuplot from the same scripts as the PNGs where the document places them, and below
them what the exports add (the columns --wide adds, the machine). Nothing is fetched: no script at
all, no style, font or image from outside; it needs no JavaScript, prints, and fits a phone. The
cells of a record's row carry their field and exact figure (data-field, data-value) for any reader."""

import html
import os
import re
import shutil

from . import chart
from .document import RIGHT, WARNING, Charts, Prose, Table, Verbatim
from ..base.errors import fail
from .export_text import command_line, fact_lines
from ..system.process import temporary_folder


STYLE = """
body{font:15px/1.45 system-ui,sans-serif;max-width:90rem;margin:0 auto;padding:0 .8rem 2rem;color:#111;background:#fff}
h1{font-size:1.4rem;margin:1rem 0 .3rem}h2{font-size:1.1rem;margin:1.4rem 0 .3rem}
p,li{max-width:50rem;overflow-wrap:break-word}
.scroll{overflow-x:auto;max-width:100%}figcaption{font-weight:600}
table{border-collapse:collapse;font-variant-numeric:tabular-nums;margin:.4rem 0}
th,td{padding:.15rem .55rem;border-bottom:1px solid #ddd;white-space:nowrap;text-align:left;vertical-align:top}
th{border-bottom:2px solid #888}.r{text-align:right}
code{white-space:pre-wrap;overflow-wrap:anywhere}
figure{margin:.8rem 0}figure svg{display:block;width:100%;height:auto;background:#fff}
ul{padding-left:1.2rem}li.warning::marker,.warning>strong{color:#b00}
@media (max-width:40rem){body{font-size:14px;padding:0 .4rem 1rem}
table.keyed,table.keyed thead,table.keyed tbody{display:block}
table.keyed tr{display:grid;grid-template-columns:minmax(0,2fr) repeat(3,minmax(0,1fr));column-gap:.3rem;
border-bottom:1px solid #ddd;padding:.15rem 0}
table.keyed th,table.keyed td{order:1;border:0;padding:0 .1rem;white-space:normal;overflow-wrap:anywhere}
table.keyed .k{order:0}table.keyed td:not(.k),table.keyed th:not(.k){font-size:.8em;color:#555}
table.keyed thead tr{border-bottom:2px solid #888}}
@media print{body{max-width:none;font-size:9pt;padding:0}.scroll{overflow:visible}table{font-size:7.5pt}
th,td{white-space:normal;padding:.1rem .25rem}figure,tr{break-inside:avoid}}
"""

def number(value):
    return repr(value) if isinstance(value, float) else str(value)


def cell_attributes(column, found):
    """The data attributes of a record's cell: its field and exact figure (a ratio's median, with
    its interval's ends; an interval's two ends), or "" for a cell of no field or no figure."""
    if column.field is None or found.value is None:
        return ""
    value = found.value
    if hasattr(value, "median"):   # a ratio formed round by round
        made = ' data-field="%s.median" data-value="%s"' % (column.field, number(value.median))
        if value.low is not None:
            made += ' data-low="%s" data-high="%s"' % (number(value.low), number(value.high))
        return made
    if isinstance(value, tuple):   # an interval
        return ' data-field="%s" data-low="%s" data-high="%s"' % (column.field, number(value[0]), number(value[1]))
    return ' data-field="%s" data-value="%s"' % (column.field, html.escape(number(value)))


def shown(text):
    """A cell's text for the page: its indent kept as no-break spaces."""
    indent = len(text) - len(text.lstrip(" "))
    return "&nbsp;" * indent + html.escape(text.lstrip(" "))


def classes(column):
    """A column's classes: right-aligned (r), a key column (k), which a narrow page keeps in view."""
    named = " ".join(name for name, on in (("r", column.align == RIGHT), ("k", column.key)) if on)
    return ' class="%s"' % named if named else ""


def table(found):
    """A Table as an HTML table; a row of a record names its program, and each of its cells its
    field and exact figure. A table with key columns folds on a narrow page: each row's key cells
    on its first line, the others under them."""
    keyed = ' class="keyed"' if any(c.key for c in found.columns) else ""
    lines = ['<div class="scroll"><table%s>' % keyed, "<thead><tr>" + "".join(
        "<th%s%s>%s</th>" % (classes(c), ' data-unit="%s"' % c.unit if c.unit else "", html.escape(c.name))
        for c in found.columns) + "</tr></thead><tbody>"]
    for row in found.rows:
        cells = ["<td%s%s>%s</td>" % (classes(column), cell_attributes(column, c) if row.program else "",
                                      shown(c.bracketed)) for column, c in zip(found.columns, row.cells)]
        key = ' data-program="%s"' % html.escape(row.program) if row.program else ""
        lines.append("<tr%s>%s</tr>" % (key, "".join(cells)))
    lines.append("</tbody></table></div>")
    return "\n".join(lines)


def line_html(line):
    """A line of prose, whole, led by its mark in bold."""
    return ("<strong>%s</strong> " % html.escape(line.mark) if line.mark else "") + html.escape(line.text)


def prose(found):
    """Prose: one line as a paragraph, several as a list (a line of level 1 an item of the one
    before); warnings marked."""
    if len(found.lines) == 1 and not found.lines[0].level:
        return "<p%s>%s</p>" % (' class="warning"' if found.lines[0].mark == WARNING else "", line_html(found.lines[0]))
    items, level = [], 0
    for line in found.lines:
        if line.level > level:
            items[-1] = items[-1][:-len("</li>")] + "<ul>"
        elif line.level < level:
            items.append("</ul></li>")
        level = line.level
        items.append("<li%s>%s</li>" % (' class="warning"' if line.mark == WARNING else "", line_html(line)))
    return "<ul>%s%s</ul>" % ("".join(items), "</ul></li>" * level)


def figures(kind, record):
    """The charts of the report as figures, each with its caption."""
    return "\n".join('<figure><figcaption>%s</figcaption>%s</figure>' % (html.escape(t), svg)
                     for t, svg in charts(kind, record))


def block(kind, found):
    """One block of a report of `kind` as HTML."""
    if isinstance(found, Table):
        return table(found)
    if isinstance(found, Prose):
        return prose(found)
    if isinstance(found, Verbatim):
        return '<div class="scroll"><pre>%s</pre></div>' % html.escape(found.text)
    if isinstance(found, Charts):
        return figures(kind, found.record)
    raise TypeError("no HTML for %r" % (found,))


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
    function as the --chart files, with gnuplot's svg terminal; a one-line error without gnuplot."""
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


def render(document):
    """The page of the document."""
    parts = ["<header><h1>%s</h1>" % html.escape(document.title),
             "<p><code>%s</code></p>" % html.escape(command_line(document)),
             "".join("<p>%s</p>" % html.escape(fact) for fact in fact_lines(document)),
             "</header><main>"]
    parts += [made for made in (block(document.kind, b) for b in document.blocks()) if made]
    for heading, blocks in document.below:
        parts.append("<h2>%s</h2>" % html.escape(heading) + "".join(block(document.kind, b) for b in blocks))
    parts.append("</main>")
    title = "%s, %s" % (document.title, document.started)
    return ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>%s</title>\n<style>%s</style>\n</head>\n<body>\n%s\n</body>\n</html>\n" % (
                html.escape(title), STYLE, "\n".join(parts)))
