"""One machine's runs across commits: the run reports in a folder read in commit order (by the
commit each was made from, then when it started), a row per program per run with its median and
interval, and each step from one run to the next that the rank-sum test over their counted rounds
(compare's test) finds faster or slower marked, as asv marks them. Plain data, many_runs' tables of
cells, for the same renderers."""

import os
from dataclasses import dataclass, field

from . import compare
from ..render import many_runs_render
from ..records import run_report
from ..base.errors import fail
from ..render.many_runs import Cell, Column, Table, load_runs, program_order
from ..render.cells import plus_minus, seconds, team_cell, thousands
from ..render.run_tables import failed
from ..base.kinds import Change, Check

SHORT_COMMIT = 12   # hex digits of a commit shown, as git's short ids are unique far beyond a suite's history


@dataclass
class History:
    """A machine's runs in commit order: the runs, a row per program per run with its step, the notes."""
    paths: list[str]
    reports: list[run_report.Report]
    steps: Table
    notes: list[str] = field(default_factory=list)
    title: str = "One machine's runs of the sorting suite across commits"

    @property
    def tables(self):
        return [self.steps]

    @property
    def csv_table(self):
        return self.steps


def report_files(folder):
    """The JSON files in `folder`, by name; a one-line error where it holds none."""
    try:
        names = sorted(name for name in os.listdir(folder) if name.endswith(".json"))
    except OSError as error:
        fail("cannot read the folder %s: %s" % (folder, error.strerror))
    if not names:
        fail("%s holds no run report (*.json): fill it with suite run --history %s" % (folder, folder))
    return [os.path.join(folder, name) for name in names]


def check_one_machine(paths, reports):
    """Refuses, in one line naming the file and the field, a report of another machine than the
    first: a history is one machine's."""
    for path, report in zip(paths[1:], reports[1:]):
        for name in ("hostname", "cpu_model"):
            mine, first = getattr(report.machine, name), getattr(reports[0].machine, name)
            if mine != first:
                fail("%s: machine.%s is %r, not %r as in %s: a history is one machine's runs; set other machines "
                     "side by side with suite report" % (path, name, mine, first, paths[0]))


def commit_key(report):
    """Where a run falls in commit order: by its commit's time, then its start; a run of no known
    commit by its start alone."""
    source = report.source
    return (source.committed if source and source.committed else report.started, report.started)


def commit_text(report):
    """A run's commit as the table shows it: its short id, + where the tree differed from it."""
    if report.source is None:
        return "unknown"
    return report.source.commit[:SHORT_COMMIT] + ("+" if report.source.dirty else "")


def step_of(before, row):
    """The step from `before` (the same program's row in the run before, or None) to `row`: (the
    Change, its p-value, the ratio of the medians), or None where no test can be made."""
    if before is None or failed(before) or failed(row):
        return None
    found, p = compare.verdict(compare.counted(before), compare.counted(row))
    return found, p, row.summary.median_s / before.summary.median_s


STEP_COLUMNS = [Column("file", "file", shown=False), Column("program", "program"), Column("commit", "commit"),
                Column("committed", "committed"), Column("n", "N", True), Column("team", "team", True),
                Column("median_s", "median s", True), Column("half_width", "+-95%", True),
                Column("vs_before", "vs before", True), Column("step", "step"), Column("p", "p", True),
                Column("verdict", "check")]
MARKS = {Change.FASTER: "faster <<", Change.SLOWER: "slower >>"}   # a step the test finds, marked to be seen


def step_cells(path, report, name, row, before):
    """One program's row in one run, with its step from the run before."""
    source = report.source
    head = [Cell(path, path), Cell(name, name), Cell(commit_text(report), source.commit if source else None),
            Cell((source.committed or "-") if source else "-", source.committed if source else None),
            Cell(thousands(getattr(row, "n", None)), getattr(row, "n", None)),
            Cell(str(team_cell(row)), row.team if isinstance(row.team, int) else str(row.team))]
    if failed(row):
        return head + [Cell("-")] * 5 + [Cell(str(row.verdict), str(row.verdict))]
    s, step = row.summary, step_of(before, row)
    figures = [Cell(seconds(s.median_s), s.median_s, s.low_s, s.high_s),
               Cell(plus_minus(s), None if s.low_s is None else s.half_width)]
    if step is None:
        return head + figures + [Cell("-")] * 3 + [Cell(str(row.verdict), str(row.verdict))]
    found, p, ratio = step
    return head + figures + [Cell("%.3f" % ratio, ratio), Cell(MARKS.get(found, str(found)), str(found)),
                             Cell("-" if p is None else "%.3f" % p, p), Cell(str(row.verdict), str(row.verdict))]


def steps_table(paths, reports):
    """A row per program per run, the programs in the suite's order and each one's runs in commit
    order, each with its step from the same program's run before."""
    rows = []
    for name in program_order(reports):
        before = None
        for path, report in zip(paths, reports):
            found = [r for r in report.programs if r.key == name] + [s for s in report.scaling if s.key == name]
            if found:
                rows.append(step_cells(path, report, name, found[0], before))
                before = found[0]
    return Table("median time per commit; a step the rank-sum test finds at 5% marked faster << or slower >>",
                 STEP_COLUMNS, rows)


def notes_of(paths, reports):
    """What the table needs beside it: runs of no known commit, and runs of one commit (a step
    between them measures the machine, not a change)."""
    notes = ["%s was made from no known commit (a report of format 9 or before, or no git checkout): it is "
             "placed by when it started" % path for path, r in zip(paths, reports) if r.source is None]
    commits = [r.source.commit for r in reports if r.source]
    again = sorted({c[:SHORT_COMMIT] for c in commits if commits.count(c) > 1})
    if again:
        notes.append("more than one run of commit %s: a step between them is the machine's own, an A/A "
                     "comparison" % ", ".join(again))
    return notes


def of_folder(folder):
    """The history of the run reports in `folder`."""
    paths = report_files(folder)
    reports = load_runs(paths)
    check_one_machine(paths, reports)
    ordered = sorted(zip(paths, reports), key=lambda pair: commit_key(pair[1]))
    paths, reports = [p for p, _ in ordered], [r for _, r in ordered]
    return History(paths=paths, reports=reports, steps=steps_table(paths, reports), notes=notes_of(paths, reports))


def status(made):
    """The exit status of a history: 1 when a run failed, 3 when all was right but a row was not timed, else 0."""
    if any(r.failures for r in made.reports):
        return 1
    return 3 if any(r.verdict is Check.NOT_TIMED for r in made.reports) else 0


def run(plan):
    """`suite history DIR`: the folder's runs in commit order, shown as the plan asks; returns its status."""
    made = of_folder(plan.folder)
    many_runs_render.show(made, plan.form, plan.output)
    return status(made)
