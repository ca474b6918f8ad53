"""The exports of a report (Markdown, CSV, an HTML page) beside its text: a report file of any kind
read into its JSON form, the text report cut into its tables and paragraphs, and the renderings
made from that one JSON form, whether it was just measured or read back from a file."""

import json
import os
import re
import shlex
import stat
import sys

from . import files, records
from .errors import SuiteError, fail
from .process import shown, step

FORMATS = ("text", "markdown", "csv", "html")
# The heading of each kind's Markdown and HTML.
TITLES = {"run": "A run of the sorting suite", "scale": "The sorting suite at several sizes",
          "count": "The sorting suite under cachegrind",
          "compare": "Two builds or two runs of the sorting suite compared"}


def kind_of(data):
    """Which command wrote the JSON form `data`: run, scale, count or compare; None for anything else."""
    if not isinstance(data, dict):
        return None
    if data.get("kind") in ("count", "compare"):
        return data["kind"]
    if "series" in data:
        return "scale"
    if "programs" in data:
        return "run"
    return None


def read(path):
    """The JSON form of the report in `path` and its kind; a one-line error when the file is no report
    of the runner's, of a format it reads (checked by building its typed record)."""
    try:
        found = os.stat(path)
    except OSError:
        found = None
    if found is None or not stat.S_ISREG(found.st_mode) or found.st_size > records.REPORT_MAX_BYTES:
        records.load(path)   # names what is wrong with the file (none, a FIFO, too large) before any read
    try:
        with open(path) as f:
            data = records.parse_json(path, f.read(records.REPORT_MAX_BYTES + 1))   # nesting refused in one line
    except OSError:
        data = None   # records.load names what is wrong with the file
    kind = kind_of(data)
    if kind is None:
        records.load(path)
        fail("%s is no report of suite run, scale, count or compare" % path)
    if kind == "run":
        records.load(path)   # its file and fields checked as every reader of a run's report checks them
    else:
        typed(kind, data, path)
    return kind, data


def replay(path, form="text", output=None, wide=False, chart_path=None):
    """`suite report FILE`: the report recorded in `path` rendered as `form`, printed or written
    into `output`, and with `chart_path` its chart drawn again there (checked before anything is
    read); returns the report's own exit status: 1 when it recorded failures, else 0, or 2 when
    the chart could not be drawn."""
    from . import build, publish   # which build on this module
    from .plans import Format, Output
    if chart_path:
        outputs = (Output(Format.CHART, chart_path),)
        publish.refuse_clashes(outputs)
        if output and files.same_file(output, chart_path):
            fail("--output and --chart would write one file, %s: give each its own" % chart_path)
        build.check_tools(None, dict(os.environ), True)
        publish.check_outputs(outputs)
    kind, data = read(path)
    if chart_path and kind == "compare":
        fail("--chart draws a run's, a scale report's or a count report's chart; a comparison has none")
    status = 0
    if chart_path:
        record = records.load(path) if kind == "run" else typed(kind, data, path)
        for made, draw in publish.writes(outputs[0], record):
            try:
                draw()
                step("wrote " + made)
            except SuiteError as error:
                print("suite: " + str(error), file=sys.stderr, flush=True)
                status = 2
    if output:
        write(output, kind, data, form, wide)
    else:
        print(render(kind, data, form, wide), end="")
    return status or (1 if data.get("failures") else 0)


# The reports with a format number of their own: the numbers read, the number written and the record.
OWN_FORMATS = {"count": ((records.COUNT_FORMAT,), records.COUNT_FORMAT, records.CountReport),
               "compare": (records.COMPARE_READS, records.COMPARE_FORMAT, records.CompareReport)}


def typed(kind, data, path="the report"):
    """The typed record of the JSON form `data` of `kind`; a one-line error naming `path` when it is
    not one of a format this runner reads."""
    if kind in OWN_FORMATS:
        numbers, number, wanted = OWN_FORMATS[kind]
        if data.get("format") not in numbers or not isinstance(data.get("format"), int):
            fail("%s is not a report of suite %s (format %d)" % (path, kind, number))
    else:
        if data.get("format") not in records.READS or not isinstance(data.get("format"), int):
            fail("%s has report format %s; this runner reads format %d" % (path, json.dumps(data.get("format")),
                                                                            records.FORMAT))
        wanted = records.Report if kind == "run" else records.ScaleReport
    try:
        return records.build(wanted, records.upgraded(data) if kind not in OWN_FORMATS else data)
    except (TypeError, ValueError, KeyError) as error:
        fail("%s is not a report of suite %s: %s" % (path, kind, error))


def text_report(kind, record, wide=False):
    """The report as the command prints it (with --wide when `wide`), under the three lines that name the run."""
    from . import count_tables, output, scale   # which build on the records this module reads
    if kind == "compare":   # a comparison prints no machine of its own: the facts that differ are in it
        return "%s\n%s\n\n%s" % (shown("$ " + shlex.join(record.command), output.HEADER_CHARS),
                                  shown("# started " + record.started, output.HEADER_CHARS), record.text)
    if kind == "run":
        body = output.run_text(record, wide)
    elif kind == "scale":
        body = scale.text(record)
    else:
        body = count_tables.text(record)
    return output.header(record) + "\n\n" + body


class TextTable:
    """A table of the text report, cut into its cells: headers, rows and the right-aligned columns."""

    def __init__(self, headers, rows, right):
        self.headers, self.rows, self.right = headers, rows, right


DASHES = re.compile(r"-+")


def dash_spans(line):
    """The columns of a table's line of dashes (dashes two spaces apart), as (start, end); None for
    any other line."""
    if not line or set(line) - {"-", " "} or line.startswith(" "):
        return None
    spans = [m.span() for m in DASHES.finditer(line)]
    if len(spans) < 2 or any(b[0] - a[1] != 2 for a, b in zip(spans, spans[1:])):
        return None
    return spans


def fits(line, spans):
    """Whether `line` is a row of the table whose columns are `spans`: no longer, spaces between."""
    return len(line) <= spans[-1][1] and all(line[a[1]:b[0]].strip() == "" for a, b in zip(spans, spans[1:]))


def cut_table(lines, spans):
    """The TextTable that `lines` (a header and the rows, without the dashes) print in the columns
    `spans`: each column spans its dashes exactly, so a cell holding spaces is cut where the table put it."""
    padded = [line.ljust(spans[-1][1]) for line in lines]
    cells = [[line[start:end].strip() for start, end in spans] for line in padded]
    right = set()
    for k, (start, end) in enumerate(spans):
        if any(line[end - 1] == " " and line[start:end].strip() for line in padded):
            continue   # a cell ends short of the column's end: aligned left
        filled = all(line[start] != " " for line in padded)   # every cell as wide as the column: figures go right
        if not filled or all(FIGURE.match(row[k]) for row in cells[1:]):
            right.add(k)
    return TextTable(cells[0], cells[1:], right)


FIGURE = re.compile(r"^[-+]?[\d.,]+%?$|^-$")


def blocks(text):
    """The text report as a list of blocks: TextTables, and lists of lines (the lines of a paragraph
    before, between and after its tables), in the order printed."""
    found = []
    for paragraph in re.split(r"\n\s*\n", text.strip("\n")):
        lines, k, loose = paragraph.splitlines(), 0, []
        while k < len(lines):
            spans = dash_spans(lines[k + 1]) if k + 1 < len(lines) else None
            if spans is None or not fits(lines[k], spans):
                loose.append(lines[k])
                k += 1
                continue
            if loose:
                found.append(loose)
                loose = []
            end = k + 2
            while end < len(lines) and fits(lines[end], spans):
                end += 1
            found.append(cut_table([lines[k]] + lines[k + 2:end], spans))
            k = end
        if loose:
            found.append(loose)
    return found


INTERVAL = re.compile(r"^(-?\d+(?:\.\d+)?) (-?\d+(?:\.\d+)?-\d+(?:\.\d+)?)(!?)$")


def wide_tables(kind, record, shown):
    """The tables --wide adds to the report whose blocks are `shown` (a run's every column, its work
    table, its wide scaling table), for the exports that hold every figure whatever the columns printed."""
    if kind != "run":
        return []
    seen = [b.headers for b in shown if isinstance(b, TextTable)]
    return [b for b in blocks(text_report(kind, record, wide=True))
            if isinstance(b, TextTable) and b.headers not in seen]


def interval_cell(cell):
    """A cell "1.01 1.00-1.02" (a figure and its 95% interval, maybe marked) as "1.01 (1.00-1.02)"."""
    found = INTERVAL.match(cell)
    return "%s (%s)%s" % found.groups() if found else cell


def render(kind, data, form, wide=False):
    """The report of `kind` in its JSON form `data`, rendered as `form` (one of FORMATS)."""
    from . import export_csv, export_html, export_markdown   # they build on this module's blocks
    record = typed(kind, data)
    if form == "text":
        return text_report(kind, record, wide) + "\n"
    if form == "markdown":
        return export_markdown.render(kind, record, wide)
    if form == "csv":
        return export_csv.render(kind, data)
    return export_html.render(kind, data, record)


def renderer(form):
    """The rendering `form` of a report's JSON form, as the outputs of run, scale and count write it:
    its values made plain JSON first, as its --json file holds them."""
    def made(data):
        plain = json.loads(records.json_text(data))
        return render(kind_of(plain), plain, form)
    return made


def write(path, kind, data, form, wide=False):
    """Writes the rendering `form` of the report into `path` as every report is written (see
    files.produce: beside it and renamed once complete, through links, or to a stream)."""
    files.write_text(path, lambda: render(kind, data, form, wide))
