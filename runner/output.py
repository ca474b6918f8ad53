"""What `suite run` prints, made from its report record alone: the run prints it when it ends, and
`suite report FILE` prints it again from the run's JSON file, under a header that says which run
it was, so that a saved table and its JSON cannot disagree."""

import shlex

from . import breakdown, report
from .process import shown


def run_text(result, wide=False):
    """The tables and notes a run prints on standard output, from its report `result`."""
    text = report.text(result, result.notes, bool(result.team_sizes), wide)
    if result.breakdown:
        text += ("\n\nwhere the time goes (--breakdown), by each program's instrumented build in the same "
                 "rounds:\n\n" + breakdown.tables(result.breakdown))
    return text


def header(result):
    """Three lines naming the run: its command as recorded, when it started and on what machine,
    and with what build; what does not print escaped."""
    m = result.machine
    where = ["started %s on %s" % (result.started, m.cpu_model)]
    if m.logical_cpus:
        where.append("%d logical CPUs (%d usable)" % (m.logical_cpus, m.usable_cpus))
    if m.memory_bytes:
        where.append("%.1f GiB" % (m.memory_bytes / 2 ** 30))
    where.append(m.os)
    built = [m.compiler.get("version", "compiler unknown")]
    if m.build_type:
        built.append("%s build, native %s" % (m.build_type, m.native or "unknown"))
    built.append("pairs-offload image %s" % m.offload["image"] if m.offload.get("image") else "pairs-offload host only")
    # as recorded, which may hold anything: its control characters escaped, as a terminal can take them
    lines = ["$ " + shlex.join(result.command), "# " + ", ".join(where), "# " + ", ".join(built)]
    return "\n".join(shown(line, HEADER_CHARS) for line in lines)


HEADER_CHARS = 4096   # of each header line, far above any command the runner records

