"""A report as GitHub-flavoured Markdown: the text report's tables with the same columns and rounding
(a figure's 95% interval in brackets) and, below them, the columns --wide adds; its notes, warnings
and summary as lists, the command and the machine in a short header."""

import re

from .exports import TITLES, TextTable, blocks, interval_cell, text_report, wide_tables

SPECIAL = re.compile(r"([\\`*_<>\[\]|])")


def escaped(text, line=True):
    """`text` with Markdown's markup characters (and a table's bar) taken literally; `line`: at the
    start of a line, where a leading mark would make a heading or a list."""
    text = SPECIAL.sub(r"\\\1", text)
    return "\\" + text if line and text[:1] in ("#", "+", "-", "=") else text


def cell(text):
    """A table cell: its interval in brackets, markup escaped, its indent kept as no-break spaces."""
    indent = len(text) - len(text.lstrip(" "))
    return "&nbsp;" * indent + escaped(interval_cell(text.strip()), line=False)


def table(found):
    """A TextTable as a Markdown table: a header row, the alignment row, a row per row, every one
    with the header's number of cells."""
    width = len(found.headers)
    rows = [["%s" % cell(h) for h in found.headers],
            ["---:" if k in found.right else "---" for k in range(width)]]
    for row in found.rows:
        rows.append([cell(x) if x else " " for x in (row + [""] * width)[:width]])
    return "\n".join("| " + " | ".join(r) + " |" for r in rows)


def header(lines):
    """The text report's three first lines (the command, when and where, the build) as Markdown."""
    command, *rest = lines
    shown = ["`%s`" % command.replace("`", "'")]
    shown += [escaped(line[2:] if line.startswith("# ") else line) for line in rest]
    return "  \n".join(shown)


def paragraph(lines):
    """Lines of the text report: one as a paragraph, several as a list, a note or a warning led by its word."""
    made = []
    for line in lines:
        word = re.match(r"^(note|warning|FAIL):? ", line)
        indent = "&nbsp;" * (len(line) - len(line.lstrip(" ")))
        made.append("**%s** %s" % (word.group(1), escaped(line[word.end():])) if word else
                    indent + escaped(line.lstrip(" ")))
    if len(made) == 1:
        return made[0]
    return "\n".join("- " + m for m in made)


def render(kind, record, wide=False):
    """The Markdown of the report of `kind` from its typed record: the tables as printed (with
    --wide's when `wide`), then the tables --wide adds, under a heading of their own."""
    found = blocks(text_report(kind, record, wide))
    parts = ["# " + TITLES[kind], header(found[0])]
    for block in found[1:]:
        parts.append(table(block) if isinstance(block, TextTable) else paragraph(block))
    extra = wide_tables(kind, record, found)
    if extra:
        parts.append("## Every column (--wide) and the work of each method")
        parts += [table(b) for b in extra]
    return "\n\n".join(parts) + "\n"
