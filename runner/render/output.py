"""What `suite run` prints, made from its report record alone: the run prints it when it ends, and
`suite report FILE` prints it again from the run's JSON file, so that a saved table and its JSON
cannot disagree."""

from . import breakdown, report, textbook
from .document import Prose


def run_sections(result, wide=False):
    """The sections of tables and notes a run prints on standard output, from its report `result`."""
    made = report.sections(result, result.notes, bool(result.team_sizes), wide)
    if result.textbook:
        made.append(textbook.blocks(result.textbook))
    if result.breakdown:
        made.append([Prose.of(["where the time goes (--breakdown), by each program's instrumented build in the same "
                               "rounds:"], wrap=False)])
        made += breakdown.sections(result.breakdown)
    return made
