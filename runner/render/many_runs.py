"""Many run reports side by side, as plain data: each run labelled (by the user, its machine's facts
or its file), and tables of typed cells (each its exact figure and its printed form) of a row per
program per run, where parallel pays on each and each machine's region costs. The renderers in
many_runs_render.py make text, CSV, Markdown and HTML of it."""

import os
import re
from dataclasses import dataclass, field

from ..records import loader, readback, run_report
from . import cells
from ..base.errors import fail
from ..base.programs import BY_NAME
from .cells import plus_minus, seconds, team_cell, thousands
from .run_tables import BY_TEXT, against_failed, failed, pays_length
from ..base.kinds import Check


@dataclass(frozen=True)
class Column:
    """A column of a table: its name (the CSV header, the field it shows), its title as printed,
    whether its figures are aligned right, and whether the printed forms show it (else CSV alone)."""
    name: str
    title: str
    right: bool = False
    shown: bool = True


@dataclass(frozen=True)
class Cell:
    """One cell: its printed form and the exact figure it shows (None for none), with the ends of
    the figure's 95% interval where it has one."""
    text: str
    value: object = None
    low: float | None = None
    high: float | None = None


@dataclass
class Table:
    """A titled table: its columns and rows of cells, one cell per column."""
    title: str
    columns: list[Column]
    rows: list[list[Cell]]


@dataclass
class Entry:
    """One run set beside the others: its label, the file it came from, and its report, or, for a
    run that left none (a cluster job that failed), why not."""
    label: str
    path: str
    report: run_report.Report | None = None
    failure: str | None = None


@dataclass
class Page:
    """The runs side by side: the runs and their machines, the times, where parallel pays, the
    region costs, and the notes on what sets rows apart."""
    entries: list[Entry]
    runs: Table
    times: Table
    pays: Table
    regions: Table
    notes: list[str] = field(default_factory=list)
    title: str = "Runs of the sorting suite side by side"

    @property
    def tables(self):
        """The tables in the order every form shows them."""
        return [self.runs, self.times, self.pays, self.regions]

    @property
    def csv_table(self):
        """The table the CSV holds: a row per program per run."""
        return self.times


def load_runs(paths):
    """The run reports in `paths`, each read as `suite report` reads it (older formats upgraded);
    a one-line error naming the file for one that is no run's report."""
    loaded = []
    for path in paths:
        kind, _ = readback.read(path)
        if kind != "run":
            fail("%s is a report of suite %s: only reports of suite run are set side by side" % (path, kind))
        loaded.append(loader.load(path))
    return loaded


def compiler_text(compiler):
    """The compiler in a few words: its command's name and the version its first line ends with."""
    name = os.path.basename(compiler.get("path") or "") or "compiler"
    found = re.findall(r"\d+(?:\.\d+)+", compiler.get("version") or "")
    return "%s %s" % (name, found[-1]) if found else name


def runtime_text(machine):
    """The OpenMP runtimes a run took, by name; libgomp where the report names none."""
    names = [r.get("name") for r in machine.openmp_runtimes if r.get("name")]
    return ",".join(names) if names else "libgomp"


def facts_label(report):
    """A run named by its machine: CPU model, logical CPUs, compiler and OpenMP runtime."""
    m = report.machine
    cpus = "%s CPUs" % (m.logical_cpus if m.logical_cpus is not None else "?")
    return "%s, %s, %s, %s" % (m.cpu_model, cpus, compiler_text(m.compiler), runtime_text(m))


def file_label(path):
    """A run named by its file: the file's name without .json."""
    name = os.path.basename(path)
    return name[:-5] if name.endswith(".json") else name


def labels(paths, reports, given=()):
    """Each run's label: the --label given for it, else its machine's facts where those tell every
    run apart, else its file's name (its path where two names are one)."""
    if given:
        if len(given) != len(paths):
            fail("--label names %d runs, but %d reports are given: one label per report, in their order" % (
                len(given), len(paths)))
        return list(given)
    facts = [facts_label(r) for r in reports]
    if len(set(facts)) == len(facts):
        return facts
    names = [file_label(p) for p in paths]
    return names if len(set(names)) == len(names) else list(paths)


def check_methods(entries):
    """Refuses, in one line naming the file and the field, a program whose method differs between
    runs: rows of one name must time one method."""
    first = {}
    for entry in (e for e in entries if e.report):
        for k, r in enumerate(entry.report.programs):
            seen = first.setdefault(r.program, (entry.path, r.method))
            if seen[1] != r.method:
                fail("%s: programs[%d].method of %s is %r, not %r as in %s: a program of another method is no row "
                     "beside it" % (entry.path, k, r.program, r.method, seen[1], seen[0]))


def ratio_cell(ratio):
    """A round-by-round ratio's cell: its median with its interval, "-" without one."""
    if ratio is None:
        return Cell("-")
    return Cell(cells.ratio_cell(ratio).text, ratio.median, ratio.low, ratio.high)


TIME_COLUMNS = [Column("file", "file", shown=False), Column("program", "program"), Column("run", "run"),
                Column("n", "N", True),
                Column("team", "team", True), Column("median_s", "median s", True),
                Column("half_width", "+-95%", True), Column("vs_serial", "vs serial (95%)"),
                Column("vs_floor", "vs floor (95%)"), Column("vs_peak", "vs peak (95%)"), Column("verdict", "check")]


def time_cells(name, entry, row, rows):
    """A program's (or scaling row's) cells in one run: a row that failed or was not timed shows its
    verdict and no figure, and a ratio against a failed counterpart none."""
    team = str(team_cell(row))
    # a scaling row keeps no length: its program's, at which it ran
    n = getattr(row, "n", next((r.n for r in rows if r.program == row.program), None))
    head = [Cell(entry.path, entry.path), Cell(name, name), Cell(entry.label, entry.label), Cell(thousands(n), n),
            Cell(team, row.team if isinstance(row.team, int) else str(row.team))]
    if failed(row):
        return head + [Cell("-")] * 5 + [Cell(str(row.verdict), str(row.verdict))]
    s = row.summary
    serial = None if against_failed(row, rows) else row.vs_serial
    return head + [Cell(seconds(s.median_s), s.median_s, s.low_s, s.high_s),
                   Cell(plus_minus(s), None if s.low_s is None else s.half_width), ratio_cell(serial),
                   ratio_cell(row.vs_floor), ratio_cell(getattr(row, "vs_peak", None)),
                   Cell(str(row.verdict), str(row.verdict))]


def program_order(reports):
    """The rows' names of `reports` in the suite's order of programs, each program's scaling rows after it."""
    names = {}
    for report in reports:
        for r in report.programs:
            names.setdefault(r.key, (list(BY_NAME).index(r.program), 0, 0))
        for s in report.scaling:
            names.setdefault(s.key, (list(BY_NAME).index(s.program), 1, s.team))
    return sorted(names, key=names.get)


def failure_cells(entry, width):
    """The one row of a run that left no report: its label and why, in the check column."""
    return [Cell(entry.path, entry.path), Cell("(no report)"), Cell(entry.label, entry.label)] + [
        Cell("-")] * (width - 4) + [
        Cell(Check.FAIL.value + ": " + entry.failure, Check.FAIL.value)]


def times_table(entries):
    """A row per program per run, the programs in the suite's order and each program's runs in the
    order given; a row per run that left no report."""
    rows = []
    for name in program_order([e.report for e in entries if e.report]):
        for entry in (e for e in entries if e.report):
            found = [r for r in entry.report.programs if r.key == name] + [
                s for s in entry.report.scaling if s.key == name]
            if found:
                rows.append(time_cells(name, entry, found[0], entry.report.programs))
    rows += [failure_cells(e, len(TIME_COLUMNS)) for e in entries if e.report is None]
    return Table("times", TIME_COLUMNS, rows)


def length_notes(entries):
    """A note per program that ran at different lengths in different runs: its times are then no
    comparison, while its ratios still are."""
    lengths = {}
    for entry in (e for e in entries if e.report):
        for r in entry.report.programs:
            lengths.setdefault(r.program, {}).setdefault(r.n, []).append(entry.label)
    return ["%s ran at different lengths (%s): its median times are of different work, its ratios still compare"
            % (name, "; ".join("%s in %s" % (thousands(n), ", ".join(runs)) for n, runs in found.items()))
            for name, found in lengths.items() if len(found) > 1]


def format_notes(entries):
    """A note per report of an older format, read as `suite report` reads it."""
    return ["%s (%s) is of report format %d, read as this runner reads it: what that format lacks is shown as "
            "unknown" % (e.label, e.path, e.report.format) for e in entries if e.report and
            e.report.format != run_report.FORMAT]


def run_cells(entry):
    """One run's row of the runs table: its label, file and machine, and its verdict."""
    if entry.report is None:
        return [Cell(entry.label, entry.label), Cell(entry.path, entry.path)] + [Cell("-")] * 5 + [
            Cell(Check.FAIL.value + ": " + entry.failure, Check.FAIL.value)]
    r, m = entry.report, entry.report.machine
    return [Cell(entry.label, entry.label), Cell(entry.path, entry.path), Cell(m.hostname, m.hostname),
            Cell(m.cpu_model, m.cpu_model),
            Cell("-" if m.logical_cpus is None else str(m.logical_cpus), m.logical_cpus),
            Cell(compiler_text(m.compiler), m.compiler.get("version")), Cell(runtime_text(m), runtime_text(m)),
            Cell(str(r.verdict), str(r.verdict))]


RUN_COLUMNS = [Column("run", "run"), Column("file", "file"), Column("hostname", "host"),
               Column("cpu_model", "CPU"), Column("logical_cpus", "CPUs", True), Column("compiler", "compiler"),
               Column("openmp_runtime", "OpenMP"), Column("verdict", "verdict")]

PAYS_COLUMNS = [Column("program", "program"), Column("run", "run"), Column("n", "N", True),
                Column("break_even_n", "beats serial from N (95%)", True), Column("break_even_team", "team", True),
                Column("by", "by")]


def pays_table(entries):
    """Where each threaded program beats its serial counterpart, per run, the programs in order."""
    rows = []
    order = list(BY_NAME)
    for name in sorted({b.program for e in entries if e.report for b in e.report.break_even}, key=order.index):
        for entry in (e for e in entries if e.report):
            for b in (b for b in entry.report.break_even if b.program == name):
                rows.append([Cell(name, name), Cell(entry.label, entry.label), Cell(thousands(b.n), b.n),
                             Cell(pays_length(b), b.break_even_n, b.break_even_low, b.break_even_high),
                             Cell("-" if b.break_even_team is None else str(b.break_even_team), b.break_even_team),
                             Cell(BY_TEXT.get(b.by, b.by), b.by)])
    return Table("where parallel pays", PAYS_COLUMNS, rows)


REGION_KINDS = (("empty", "empty region us"), ("flag_store", "flag store us"), ("reduction_fold", "reduction fold us"))
REGION_COLUMNS = [Column("run", "run"), Column("team", "team", True)] + [
    Column(kind + ".median_us", title, True) for kind, title in REGION_KINDS]


def regions_table(entries):
    """What one parallel region cost on each run's machine, per team probed (the floor probes'
    medians over the rounds)."""
    rows = []
    for entry in (e for e in entries if e.report and e.report.floors):
        regions = entry.report.floors.regions
        for team in sorted(regions, key=int):
            kinds = regions[team]
            rows.append([Cell(entry.label, entry.label), Cell(team, int(team))] + [
                Cell("%.2f" % kinds[kind]["median_us"], kinds[kind]["median_us"]) if kind in kinds else Cell("-")
                for kind, _ in REGION_KINDS])
    return Table("what one parallel region costs, us", REGION_COLUMNS, rows)


def page(entries):
    """The page of the runs `entries`: refused in one line where a program's method differs between them."""
    check_methods(entries)
    return Page(entries=entries, runs=Table("runs", RUN_COLUMNS, [run_cells(e) for e in entries]),
                times=times_table(entries), pays=pays_table(entries), regions=regions_table(entries),
                notes=format_notes(entries) + length_notes(entries))


def of_files(paths, given_labels=()):
    """The page of the run reports in `paths`, labelled by `given_labels` or as labels() says."""
    reports = load_runs(paths)
    names = labels(paths, reports, given_labels)
    return page([Entry(label, path, report) for label, path, report in zip(names, paths, reports)])
