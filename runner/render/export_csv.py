"""A document as CSV (RFC 4180, a header row): its records' table, one row per record, every figure
in its own column named by its path in the JSON form (`summary.median_s`, `vs_floor.low`), numbers
as the JSON holds them: seconds, ratios and counts without units, separators or rounding."""

import csv
import io


def cell(value):
    """A cell: a number written so that it reads back to the same number, true/false, or the text."""
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float):
        return repr(value)
    return str(value)


def render(document):
    """The CSV of the document's records: a header row of field paths, a row per record."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\r\n")
    writer.writerow(document.records.headers)
    for row in document.records.rows:
        writer.writerow([cell(c.value) for c in row.cells])
    return out.getvalue()
