"""What `suite run` prints, made from its report record alone: the run prints it when it ends, and
`suite report FILE` prints it again from the run's JSON file, under a header that says which run
it was, so that a saved table and its JSON cannot disagree."""

import shlex

import os

from . import breakdown, build, publish, report, textbook
from .plans import Format, Output
from .records import load


def run_text(result, wide=False):
    """The tables and notes a run prints on standard output, from its report `result`."""
    text = report.text(result, result.notes, bool(result.team_sizes), wide)
    if result.textbook:
        text += "\n\n" + textbook.text(result.textbook)
    if result.breakdown:
        text += ("\n\nwhere the time goes (--breakdown), by each program's instrumented build in the same "
                 "rounds:\n\n" + breakdown.tables(result.breakdown))
    return text


def header(result):
    """Three lines naming the run: its command as recorded, when it started and on what machine,
    and with what build."""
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
    return "$ %s\n# %s\n# %s" % (shlex.join(result.command), ", ".join(where), ", ".join(built))


def replay(path, wide=False, chart=None):
    """`suite report FILE`: prints the run recorded in `path` as the run printed it, under its
    header, and with `chart` draws its chart again there; returns the run's own exit status (1 when
    it recorded failures, else 0), or 2 when the chart could not be drawn."""
    outputs = (Output(Format.CHART, chart),) if chart else ()
    if chart:
        publish.refuse_clashes(outputs)
        build.check_tools(None, dict(os.environ), True)
        publish.check_outputs(outputs)
    result = load(path)
    return publish.publish(result, outputs, lambda made: header(made) + "\n\n" + run_text(made, wide))
