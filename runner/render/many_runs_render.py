"""The page of many runs (many_runs.Page) rendered: as text tables, as CSV (a row per program per
run, every figure exact, an interval as its two ends), as Markdown and as one HTML page that needs
nothing else, with a chart of one mark per run per program drawn as inline SVG."""

import csv
import html
import io
import math

from . import export_markdown, export_text, many_runs
from ..system import files
from .export_html import STYLE
from ..base.kinds import Check
from .document import Prose
from ..system.process import printable
from .cells import table


def shown_columns(found):
    """The columns the printed forms show, with their rows' cells: (columns, rows)."""
    keep = [k for k, c in enumerate(found.columns) if c.shown]
    return [found.columns[k] for k in keep], [[row[k] for k in keep] for row in found.rows]


def text_table(found):
    """A Table as a plain text table under its title; a line saying so where it has no row."""
    if not found.rows:
        return "%s: none" % found.title
    columns, rows = shown_columns(found)
    return "%s:\n%s" % (found.title, export_text.table(table([c.title for c in columns],
                                                             [[x.text for x in row] for row in rows],
                                                             {k for k, c in enumerate(columns) if c.right})))


def text(made):
    """The page as text: each table, then its notes wrapped to the footer's width."""
    parts = [text_table(t) for t in made.tables]
    if made.notes:
        parts.append(export_text.prose(Prose.of(made.notes, "note")))
    return "\n\n".join(parts) + "\n"


def csv_value(value):
    """A CSV cell: a number that reads back to the same number, or the text; empty for none."""
    if value is None:
        return ""
    return repr(value) if isinstance(value, float) else str(value)


def csv_text(made):
    """The page's CSV table: a row per row, every figure as its record holds it (a verdict as its
    text), a figure with an interval beside its `.low` and `.high`."""
    found = made.csv_table
    header, ranged = [], set()
    for k, column in enumerate(found.columns):
        header.append(column.name)
        if any(row[k].low is not None for row in found.rows):
            ranged.add(k)
            header += [column.name + ".low", column.name + ".high"]
    out = io.StringIO()
    writer = csv.writer(out)
    writer.writerow(header)
    for row in found.rows:
        line = []
        for k, x in enumerate(row):
            line.append(csv_value(x.text if found.columns[k].name == "verdict" or x.value is None and x.text != "-"
                                  else x.value))
            if k in ranged:
                line += [csv_value(x.low), csv_value(x.high)]
        writer.writerow(line)
    return out.getvalue()


def markdown_table(found):
    """A Table as a Markdown table under its title as a heading."""
    if not found.rows:
        return "## %s\n\nnone" % export_markdown.escaped(found.title)
    columns, rows = shown_columns(found)
    lines = ["| " + " | ".join(export_markdown.escaped(c.title, line=False) for c in columns) + " |",
             "| " + " | ".join("---:" if c.right else "---" for c in columns) + " |"]
    lines += ["| " + " | ".join(export_markdown.escaped(x.text, line=False) or " " for x in row) + " |"
              for row in rows]
    return "## %s\n\n%s" % (export_markdown.escaped(found.title), "\n".join(lines))


def markdown(made):
    """The page as GitHub-flavoured Markdown: a title, each table, the notes as a list."""
    parts = ["# " + export_markdown.escaped(made.title)] + [markdown_table(t) for t in made.tables]
    if made.notes:
        parts.append("\n".join("- **note** " + export_markdown.escaped(n) for n in made.notes))
    return "\n\n".join(parts) + "\n"


def figure_attributes(x):
    """A cell's exact figure as data attributes, for any reader of the page; "" for none."""
    made = "" if x.value is None else ' data-value="%s"' % html.escape(csv_value(x.value))
    if x.low is not None:
        made += ' data-low="%s" data-high="%s"' % (csv_value(x.low), csv_value(x.high))
    return made


def html_table(found):
    """A Table as an HTML table under its title; each cell its printed form and its exact figure."""
    if not found.rows:
        return "<h2>%s</h2><p>none</p>" % html.escape(found.title)
    columns, rows = shown_columns(found)
    head = "".join('<th%s>%s</th>' % (' class="r"' if c.right else "", html.escape(c.title)) for c in columns)
    body = "".join("<tr>%s</tr>" % "".join('<td%s data-field="%s"%s>%s</td>' % (
        ' class="r"' if c.right else "", html.escape(c.name), figure_attributes(x), html.escape(x.text))
        for c, x in zip(columns, row)) for row in rows)
    return '<h2>%s</h2><div class="scroll"><table><thead><tr>%s</tr></thead><tbody>%s</tbody></table></div>' % (
        html.escape(found.title), head, body)


# The chart's marks: one colour and shape per run, in the runs' order, as many as a class needs.
COLOURS = ("#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf", "#8c564b", "#e377c2", "#7f7f7f",
           "#bcbd22")
CHART_LEFT, CHART_WIDTH, ROW_HEIGHT = 190, 560, 18


def across(value, low, high):
    """Where `value` seconds lies on the chart's log axis from 10**low to 10**high s."""
    return CHART_LEFT + CHART_WIDTH * (math.log10(value) - low) / (high - low)


def chart(made):
    """The times as a dot chart on a log axis: a line per program, one mark per run that timed it
    (none for a row that failed or was not timed); "" without a timed row."""
    median = [c.name for c in made.times.columns].index("median_s")
    marks = [(row[1].text, row[2].text, row[median].value) for row in made.times.rows
             if isinstance(row[median].value, float) and row[median].value > 0]
    if not marks:
        return ""
    names = list(dict.fromkeys(m[0] for m in marks))
    runs = [e.label for e in made.entries]
    low, high = math.log10(min(m[2] for m in marks)), math.log10(max(m[2] for m in marks))
    low, high = math.floor(low), max(math.ceil(high), math.floor(low) + 1)
    height = ROW_HEIGHT * (len(names) + 2) + ROW_HEIGHT * len(runs)
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 %d %d" role="img" aria-label="median time of '
             'each program in each run">' % (CHART_LEFT + CHART_WIDTH + 20, height)]
    for power in range(low, high + 1):
        at = across(10 ** power, low, high)
        parts.append('<line x1="%.1f" y1="0" x2="%.1f" y2="%d" stroke="#ddd"/><text x="%.1f" y="%d" font-size="11" '
                     'text-anchor="middle">%g s</text>' % (at, at, ROW_HEIGHT * len(names), at,
                                                           ROW_HEIGHT * (len(names) + 1) - 4, 10 ** power))
    for k, name in enumerate(names):
        parts.append('<text x="%d" y="%d" font-size="12" text-anchor="end">%s</text>' % (
            CHART_LEFT - 8, ROW_HEIGHT * k + 13, html.escape(name)))
    for name, run, value in marks:
        colour = COLOURS[runs.index(run) % len(COLOURS)]
        parts.append('<circle cx="%.1f" cy="%d" r="4.5" fill="%s"><title>%s, %s: %s s</title></circle>' % (
            across(value, low, high), ROW_HEIGHT * names.index(name) + 9, colour, html.escape(name), html.escape(run),
            value))
    for k, run in enumerate(runs):
        y = ROW_HEIGHT * (len(names) + 2 + k)
        parts.append('<circle cx="%d" cy="%d" r="4.5" fill="%s"/><text x="%d" y="%d" font-size="12">%s</text>' % (
            CHART_LEFT, y - 4, COLOURS[k % len(COLOURS)], CHART_LEFT + 10, y, html.escape(run)))
    return "<figure><figcaption>median time of each program, a mark per run</figcaption>%s</svg></figure>" % "".join(
        parts)


HISTORY_WIDTH, HISTORY_HEIGHT, HISTORY_LEFT = 640, 150, 60
STEP_COLOURS = {"slower": "#d62728", "faster": "#2ca02c"}


def level(value, top):
    """Where `value` seconds lies on a history chart's axis from 0 to `top`."""
    return HISTORY_HEIGHT - HISTORY_HEIGHT * value / top + 10


def history_chart(name, rows, columns):
    """One program's medians across the commits as an SVG: a mark per run with its 95% interval, a
    step the test found drawn red (slower) or green (faster)."""
    at = {c.name: k for k, c in enumerate(columns)}
    points = [(row[at["commit"]].text, row[at["median_s"]], row[at["step"]].value) for row in rows
              if isinstance(row[at["median_s"]].value, float)]
    if not points:
        return ""
    highest = max(cell.high if cell.high is not None else cell.value for _, cell, _ in points)
    top = highest * 1.1   # room above the highest interval
    gap = HISTORY_WIDTH / len(points)
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 %d %d" role="img" aria-label="%s across the '
             'commits">' % (HISTORY_LEFT + HISTORY_WIDTH + 10, HISTORY_HEIGHT + 40, html.escape(name)),
             '<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#888"/>' % (
                 HISTORY_LEFT, level(0, top), HISTORY_LEFT + HISTORY_WIDTH, level(0, top)),
             '<text x="%d" y="%d" font-size="11" text-anchor="end">%.3g s</text>' % (
                 HISTORY_LEFT - 6, level(highest, top) + 4, highest)]
    for k, (commit, cell, step) in enumerate(points):
        x = HISTORY_LEFT + gap * (k + 0.5)
        colour = STEP_COLOURS.get(step, "#1f77b4")
        if cell.low is not None:
            parts.append('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="%s"/>' % (
                x, level(cell.low, top), x, level(cell.high, top), colour))
        parts.append('<circle cx="%.1f" cy="%.1f" r="%s" fill="%s"><title>%s: %s s%s</title></circle>' % (
            x, level(cell.value, top), 6 if step in STEP_COLOURS else 4, colour, html.escape(commit), cell.value,
            ", " + step if step in STEP_COLOURS else ""))
        parts.append('<text x="%.1f" y="%d" font-size="10" text-anchor="middle">%s</text>' % (
            x, HISTORY_HEIGHT + 30, html.escape(commit[:7])))
    return "<figure><figcaption>%s</figcaption>%s</svg></figure>" % (html.escape(name), "".join(parts))


def history_charts(made):
    """A chart per program of a history's table, in its order."""
    found = made.steps
    names = list(dict.fromkeys(row[1].text for row in found.rows))
    return "".join(history_chart(name, [row for row in found.rows if row[1].text == name], found.columns)
                   for name in names)


def html_page(made):
    """The page as one HTML file: the title, each table (the chart below the times), the notes."""
    parts = []
    for found in made.tables:
        parts.append(html_table(found))
        if found is getattr(made, "times", None):   # a page of many runs: its times' chart below them
            parts.append(chart(made))
        if found is getattr(made, "steps", None):   # a history: a chart per program below its table
            parts.append(history_charts(made))
    notes = "".join("<li>note: %s</li>" % html.escape(n) for n in made.notes)
    return ('<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><meta name="viewport" '
            'content="width=device-width,initial-scale=1"><title>%s</title><style>%s</style></head><body><h1>%s</h1>'
            '%s%s</body></html>\n' % (html.escape(made.title), STYLE, html.escape(made.title), "".join(parts),
                                      "<ul>%s</ul>" % notes if notes else ""))


RENDERINGS = {"text": text, "csv": csv_text, "markdown": markdown, "html": html_page}


def render(made, form):
    """The page in `form`: text, csv, markdown or html."""
    return RENDERINGS[form](made)


def status(made):
    """The exit status of a page: 1 when a run failed or left no report, 3 when all it checked was
    right but some row was not timed, else 0."""
    reports = [e.report for e in made.entries if e.report]
    if len(reports) < len(made.entries) or any(r.failures for r in reports):
        return 1
    return 3 if any(r.verdict is Check.NOT_TIMED for r in reports) else 0


def show(made, form, output):
    """Prints the page (of many runs, or a history) rendered as `form`, or writes it into `output` as
    every report is written."""
    if output:
        files.write_text(output, lambda: render(made, form))
    else:
        print(printable(render(made, form)), end="")


def replay(plan):
    """`suite report A B ...`: the page of the run reports, shown as the plan asks; returns its status."""
    made = many_runs.of_files(plan.paths, plan.labels)
    show(made, plan.form, plan.output)
    return status(made)
