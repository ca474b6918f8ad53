"""A document as the terminal's text: the tables in aligned columns under a line of dashes, prose
wrapped to the terminal's width with its continuations indented, a blank line between sections,
and above it all the header that names the run (for `suite report FILE`)."""

import math
import shlex
import textwrap

from .document import RIGHT, Charts, Prose, Table, Verbatim
from ..system.process import shown

FOOTER_COLUMNS = 100   # prose under the tables is wrapped to this width
HEADER_CHARS = 4096    # of each header line, far above any command the runner records


def printable(text):
    """`text` as a terminal can take it, whole: every character that does not print written as its
    escape (\\x1b, \\n), since a report's texts (its notes, a program's output, a comparison's lines)
    come from a file anyone may have written."""
    return shown(text, math.inf)


def table(found):
    """A Table as aligned columns: its headers, a line of dashes, its rows, each cell printable;
    right-aligned columns padded on the left, every line without trailing spaces."""
    lines = [found.headers] + [[printable(c.text) for c in r.cells] for r in found.rows]
    widths = [max(len(x) for x in column) for column in zip(*lines)]
    right = [c.align == RIGHT for c in found.columns]
    lines.insert(1, ["-" * w for w in widths])
    return "\n".join("  ".join(x.rjust(w) if r else x.ljust(w) for x, w, r in zip(line, widths, right)).rstrip()
                     for line in lines)


def prose(found):
    """Prose, each line led by its mark and printable; wrapped to FOOTER_COLUMNS where it wraps."""
    if not found.wrap:
        return "\n".join(printable(line.marked) for line in found.lines)
    return "\n".join(textwrap.fill(printable(line.marked), FOOTER_COLUMNS, subsequent_indent="  ",
                                   break_on_hyphens=False, break_long_words=False) for line in found.lines)


def block(found):
    """One block's text; None for a block the terminal does not show (the charts)."""
    if isinstance(found, Table):
        return table(found)
    if isinstance(found, Prose):
        return prose(found)
    if isinstance(found, Verbatim):
        return "\n".join(printable(line) for line in found.text.split("\n"))
    if isinstance(found, Charts):
        return None
    raise TypeError("no text for %r" % (found,))


def sections(found):
    """Sections of blocks as text: a section's blocks line after line, a blank line between sections."""
    made = ["\n".join(t for t in (block(b) for b in section) if t is not None) for section in found]
    return "\n\n".join(t for t in made if t)


def body(document):
    """What the command prints of its report: every section, without the header."""
    return sections(document.sections)


def command_line(document):
    """The command that made the report, as recorded, escaped where it does not print."""
    return shown("$ " + shlex.join(document.command), HEADER_CHARS)


def fact_lines(document):
    """The report's facts (when, where, what build), each escaped where it does not print."""
    return [shown(fact, HEADER_CHARS) for fact in document.facts]


def header(document):
    """The lines that name the report: its command, then its facts, as a terminal can take them."""
    return "\n".join([command_line(document)] + ["# " + fact for fact in fact_lines(document)])


def render(document):
    """The report as `suite report FILE` prints it: the header, a blank line, the body."""
    return header(document) + "\n\n" + body(document) + "\n"
