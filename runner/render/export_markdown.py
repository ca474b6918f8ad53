"""A document as GitHub-flavoured Markdown: its tables with the text's columns and rounding (a
figure's 95% interval in brackets) and their alignment, its prose whole, a sentence to a paragraph
or to a list's item (notes, warnings and failures led by their word), the command and the facts in
a short header, and below it all what the exports add (the columns --wide adds, the machine)."""

import re

from .document import RIGHT, Charts, Prose, Table, Verbatim
from .export_text import command_line, fact_lines, printable

SPECIAL = re.compile(r"([\\`*_<>\[\]|])")


def escaped(text, line=True):
    """`text` printable (see export_text.printable) and with Markdown's markup characters (and a
    table's bar) taken literally; `line`: at the start of a line, where a leading mark would make a
    heading or a list."""
    text = SPECIAL.sub(r"\\\1", printable(text))
    return "\\" + text if line and text[:1] in ("#", "+", "-", "=") else text


def cell(text):
    """A table cell: markup escaped, its indent kept as no-break spaces, an empty one a space."""
    indent = len(text) - len(text.lstrip(" "))
    return "&nbsp;" * indent + escaped(text.strip(), line=False) if text.strip() else " "


def table(found):
    """A Table as a Markdown table: a header row, the alignment row, a row per row."""
    rows = [[cell(c.name) for c in found.columns], ["---:" if c.align == RIGHT else "---" for c in found.columns]]
    rows += [[cell(c.bracketed) for c in r.cells] for r in found.rows]
    return "\n".join("| " + " | ".join(r) + " |" for r in rows)


def line_text(line):
    """A line of prose, whole, led by its mark in bold."""
    return ("**%s** " % line.mark if line.mark else "") + escaped(line.text)


def prose(found):
    """Prose: one line as a paragraph, several as a list (a line of level 1 an item of the one before)."""
    if len(found.lines) == 1 and not found.lines[0].level:
        return line_text(found.lines[0])
    return "\n".join("  " * line.level + "- " + line_text(line) for line in found.lines)


def block(found):
    """One block's Markdown; None for the charts, which a Markdown file does not draw."""
    if isinstance(found, Table):
        return table(found)
    if isinstance(found, Prose):
        return prose(found)
    if isinstance(found, Verbatim):
        return "```\n%s\n```" % "\n".join(printable(line) for line in found.text.replace("```", "'''").split("\n"))
    if isinstance(found, Charts):
        return None
    raise TypeError("no Markdown for %r" % (found,))


def render(document):
    """The Markdown of the document: title, header, every block in order, then what the exports add
    below, each part under its heading."""
    parts = ["# " + document.title, "  \n".join(["`%s`" % command_line(document).replace("`", "'")] +
                                                 [escaped(fact) for fact in fact_lines(document)])]
    parts += [block(b) for b in document.blocks()]
    for heading, blocks in document.below:
        parts += ["## " + heading] + [block(b) for b in blocks]
    return "\n\n".join(p for p in parts if p is not None) + "\n"
