"""Each report kind's document, built once from its typed record: the title, the header's facts,
the sections its command prints, below them what the exports add (the columns --wide adds, the
machine), the charts' place, and the table of every record's every figure that the CSV holds."""

from . import compare_tables, count_tables, record_table, run_tables, scale_tables
from ..system import machine as facts
from .document import Charts, Document, Table
from .export_text import body

# The heading of each kind's document.
TITLES = {"run": "A run of the sorting suite", "scale": "The sorting suite at several sizes",
          "count": "The sorting suite under cachegrind",
          "compare": "Two builds or two runs of the sorting suite compared"}

# Each kind's sections, from its record and whether --wide asked for every column.
SECTIONS = {"run": run_tables.run_sections, "scale": lambda record, wide: scale_tables.sections(record),
            "count": lambda record, wide: count_tables.sections(record),
            "compare": lambda record, wide: compare_tables.sections(record)}

WIDE_HEADING = "Every column (--wide) and the work of each method"


def header_facts(record):
    """Where and with what build the report was made, two lines' facts (a comparison's: when it started)."""
    if getattr(record, "kind", None) == "compare":
        return ["started " + record.started]
    m = record.machine
    where = ["started %s on %s" % (record.started, m.cpu_model)]
    if m.logical_cpus:
        where.append("%d logical CPUs (%d usable)" % (m.logical_cpus, m.usable_cpus))
    if m.memory_bytes:
        where.append("%.1f GiB" % (m.memory_bytes / 2 ** 30))
    where.append(m.os)
    built = [m.compiler.get("version", "compiler unknown")]
    if m.build_type:
        built.append("%s build, native %s" % (m.build_type, m.native or "unknown"))
    built.append("pairs-offload image %s" % m.offload["image"] if m.offload.get("image") else "pairs-offload host only")
    return [", ".join(where), ", ".join(built)]


def machine_table(machine):
    """The machine facts, one per row; the programs' flags and the runtime settings each a row of their own."""
    rows = []
    for name, value in vars(machine).items():
        if name == "program_flags":
            rows += [("flags of " + program, flags) for program, flags in value.items()]
        elif name == "cpu_use":   # absent from reports made before the runner looked at the CPUs' load
            rows += [] if value is None else [("CPUs busy with other processes", facts.cpu_list(
                value.busy) or "none"), ("CPUs the rounds ran on", "%s (%s)" % (facts.cpu_list(value.used),
                                                                               value.chosen))]
        elif isinstance(value, dict):
            rows.append((name, ", ".join("%s=%s" % item for item in value.items()) or "-"))
        elif isinstance(value, list):
            rows.append((name, "; ".join(", ".join("%s=%s" % item for item in entry.items()) for entry in value)
                         or "-"))
        else:
            rows.append((name, "-" if value is None else str(value)))
    return Table.of(["fact", "value"], [list(r) for r in rows])


def with_charts(kind, record, sections):
    """The sections with the charts' place below the main table: a run's second section (its lines
    come first), every other kind's first; a comparison has no chart."""
    if kind == "compare":
        return sections
    at = 2 if kind == "run" else 1
    return sections[:at] + [[Charts(record)]] + sections[at:]


def of(kind, record, wide=False):
    """The Document of the report `record` of `kind` (run, scale, count, compare); `wide`: with every
    column, as --wide prints it."""
    sections = SECTIONS[kind](record, wide)
    below = []
    if kind == "run":
        shown = [t.headers for section in sections for t in section if isinstance(t, Table)]
        extra = [t for section in SECTIONS[kind](record, True) for t in section
                 if isinstance(t, Table) and t.headers not in shown]
        below += [(WIDE_HEADING, extra)] if extra else []
    if kind != "compare":   # a comparison names the facts that differ among its lines
        below.append(("The machine", [machine_table(record.machine)]))
    elif record.text is not None:   # a report of an older format: its rows below its text
        below.append(("The rows compared", [compare_tables.paired_table(record.rows) if record.measured else
                                            compare_tables.reports_table(record.rows)]))
    return Document(kind=kind, title=TITLES[kind], started=record.started, command=list(record.command),
                    facts=header_facts(record),
                    sections=with_charts(kind, record, sections), below=below,
                    records=record_table.of(kind, record))


def printed(kind, wide=False):
    """What a command of `kind` prints of its report: the function from the record to its text."""
    return lambda record: body(of(kind, record, wide))
