"""A report as a document of typed blocks, built once from its records and rendered at the edge (the
terminal's text, Markdown, CSV, an HTML page): tables whose columns know their header, alignment,
unit and the record field each cell shows, cells holding the exact figure beside the form shown,
and prose as whole sentences, which only the terminal's renderer wraps."""

from dataclasses import dataclass, field

LEFT, RIGHT = "left", "right"

# How each mark of a line of prose leads it in the terminal's text.
NOTE, WARNING, FAIL, UNTIMED = "note", "warning", "FAIL", "not timed"
MARK_TEXT = {NOTE: "note: ", WARNING: "warning: ", FAIL: "FAIL ", UNTIMED: "not timed: "}


@dataclass(frozen=True)
class Column:
    """A table's column: its header, the side its cells align to, the unit of its figures, the
    field of the row's record that each cell shows (its path in the report's JSON form,
    `summary.median_s`; None for a column that shows no field as it is), and whether it is one of
    the table's key columns, which a narrow page keeps in view (the row's name, N, its time, its check)."""
    name: str
    align: str = LEFT
    unit: str | None = None
    field: str | None = None
    key: bool = False


@dataclass(frozen=True)
class Cell:
    """One cell: the figure as shown, the exact value it shows (a number, a text, a Ratio, a (low,
    high) pair; None for a cell of no figure), a 95% interval shown beside the figure and the mark
    that follows them (the stray ratio's "!")."""
    shown: str
    value: object = None
    interval: str | None = None
    mark: str = ""

    @property
    def text(self):
        """The cell as the terminal's table shows it: "1.01 1.00-1.02!"."""
        return "%s %s%s" % (self.shown, self.interval, self.mark) if self.interval else self.shown + self.mark

    @property
    def bracketed(self):
        """The cell with its interval in brackets, as the pages show it: "1.01 (1.00-1.02)!"."""
        return "%s (%s)%s" % (self.shown, self.interval, self.mark) if self.interval else self.shown + self.mark


@dataclass
class Row:
    """A table's row: its cells and, for a row of a report's record, where that record stands in
    the report's JSON form (("programs", 3)) and the program it names."""
    cells: list[Cell]
    source: tuple | None = None
    program: str | None = None


@dataclass
class Table:
    """A table: its columns and its rows, each with a cell per column."""
    columns: list[Column]
    rows: list[Row]

    @classmethod
    def of(cls, columns, rows):
        """A Table of `columns` (Columns, or headers of left-aligned columns) and `rows` (Rows, or
        lists of Cells and of texts, which are cells of no figure)."""
        columns = [c if isinstance(c, Column) else Column(c) for c in columns]
        return cls(columns, [r if isinstance(r, Row) else row(r) for r in rows])

    @property
    def headers(self):
        return [c.name for c in self.columns]


def row(cells, source=None, program=None):
    """A Row of `cells` (Cells, or anything else shown as its text with no figure)."""
    return Row([c if isinstance(c, Cell) else Cell(str(c)) for c in cells], source, program)


def columns(headers, right=(), fields=None, keys=()):
    """Columns of `headers`, those whose index is in `right` right-aligned and those in `keys` the
    key columns, each with its field from the map `fields` (header -> field path) and its unit from
    UNITS."""
    fields = fields or {}
    return [Column(h, RIGHT if k in right else LEFT, UNITS.get(h.split(" (")[0].rsplit(" ", 1)[-1]), fields.get(h),
                   k in keys) for k, h in enumerate(headers)]


# The units a column's header ends in: "median s" holds seconds, "A us" microseconds.
UNITS = {"s": "s", "us": "us", "MiB": "MiB"}


@dataclass(frozen=True)
class Line:
    """A sentence or a paragraph of prose, whole: its text, its mark (NOTE, WARNING, FAIL, UNTIMED or none)
    and its level in a list (1: an item under the line before it)."""
    text: str
    mark: str | None = None
    level: int = 0

    @property
    def marked(self):
        """The line as the terminal prints it, led by its mark and indented by its level."""
        return "  " * self.level + MARK_TEXT.get(self.mark, "") + self.text


@dataclass
class Prose:
    """Lines of prose, one after the other; `wrap`: whether the terminal's text wraps them to its
    width (a report that prints its lines whole keeps them so)."""
    lines: list[Line]
    wrap: bool = True

    @classmethod
    def of(cls, texts, mark=None, wrap=True):
        """Prose of the texts `texts`, each a Line with `mark`."""
        return cls([Line(t, mark) for t in texts], wrap)


@dataclass
class Verbatim:
    """Text kept as a report of an older format printed it, lines and columns as they stand."""
    text: str


@dataclass
class Charts:
    """Where a report's charts stand among its tables: drawn from its typed `record` by the pages,
    which draw charts; nothing in the terminal's text."""
    record: object


@dataclass
class Document:
    """A whole report: its kind (run, scale, count, compare), title and start, the command that made
    it and the facts of when, where and with what build (the text's header), its sections in order (a
    section's blocks printed without a blank line between them), what the exports show below them
    and the terminal does not, as (heading, blocks) (the tables --wide adds, the machine's facts),
    and `records`: every record's every figure, a column per field path of the JSON form, as the
    CSV holds them."""
    kind: str
    title: str
    started: str
    command: list[str]
    facts: list[str]
    sections: list[list]
    below: list[tuple] = field(default_factory=list)
    records: Table | None = None

    def blocks(self):
        """Every block of the sections, in order."""
        return [block for section in self.sections for block in section]

    def tables(self):
        """Every table of the sections, in order."""
        return [block for block in self.blocks() if isinstance(block, Table)]
