#!/usr/bin/env python3
"""Tests of several run reports side by side: a row per program per run in every form, each run's
label, a failed or untimed row kept so in every view, and the reports refused in one line."""
import csv
import io
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

import runner_fixtures as fx
from runner.commands import history
from runner.render import many_runs, many_runs_render
from runner.records import loader, run_report
from runner.base.errors import SuiteError
from runner.records.run_report import Ratio
from runner.base.kinds import Check

ROOT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
WALLS = [0.050, 0.051, 0.052, 0.053, 0.054, 0.055]   # six rounds: a median with an interval


def machine_run(cpu, cpus, scale=1.0, untimed=(), failing=()):
    """A run on a machine of `cpu` with `cpus` logical CPUs: pairs-serial and pairs-shared, their
    times scaled by `scale`; the programs in `untimed` stopped at their bound, those in `failing` wrong."""
    serial = fx.result("pairs-serial", [w * scale for w in WALLS], vs_floor=Ratio(1.04, 1.03, 1.05, 6),
                       vs_peak=Ratio(0.64, 0.63, 0.65, 6), vs_serial=Ratio(1.0, 1.0, 1.0, 6))
    shared = fx.result("pairs-shared", [w * scale / 2 for w in WALLS], team=cpus,
                       vs_floor=Ratio(1.4, 1.2, 1.5, 6), vs_serial=Ratio(0.5, 0.48, 0.52, 6))
    for r in (serial, shared):
        if r.program in untimed:
            r.verdict, r.untimed = Check.NOT_TIMED, "stopped at its bound of 1 s"
        if r.program in failing:
            r.verdict, r.problems = Check.FAIL, ["printed a wrong line"]
    made = fx.report([serial, shared], cpu_model=cpu, logical_cpus=cpus)
    made.failures = ["pairs-shared printed a wrong line"] if failing else []
    return made


def written(folder, name, report):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(loader.to_json(report))
    return path


def csv_rows(page):
    return list(csv.DictReader(io.StringIO(many_runs_render.render(page, "csv"))))


class SideBySideTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def files(self, *reports):
        return [written(self.folder.name, "run%d.json" % k, r) for k, r in enumerate(reports)]

    def test_three_machines_give_a_row_per_program_per_run_in_every_form(self):
        paths = self.files(machine_run("Laptop CPU", 4), machine_run("EPYC", 16, 0.5),
                           machine_run("Xeon", 8, 2.0))
        page = many_runs.of_files(paths)
        labels = [e.label for e in page.entries]
        self.assertEqual(labels, ["Laptop CPU, 4 CPUs, c++ 12.2.0, libgomp", "EPYC, 16 CPUs, c++ 12.2.0, libgomp",
                                  "Xeon, 8 CPUs, c++ 12.2.0, libgomp"])
        rows = csv_rows(page)
        self.assertEqual([(r["program"], r["run"]) for r in rows],
                         [(p, label) for p in ("pairs-serial", "pairs-shared") for label in labels])
        medians = {(r["program"], r["file"]): float(r["median_s"]) for r in rows}
        for path, scale in zip(paths, (1.0, 0.5, 2.0)):
            report = loader.load(path)
            for result in report.programs:
                self.assertEqual(medians[result.program, path], result.summary.median_s)
        shared = [r for r in rows if r["program"] == "pairs-shared"]
        self.assertEqual([r["team"] for r in shared], ["4", "16", "8"])
        self.assertEqual([(r["vs_serial"], r["vs_serial.low"], r["vs_serial.high"]) for r in shared],
                         [("0.5", "0.48", "0.52")] * 3)
        text = many_runs_render.render(page, "text")
        markdown = many_runs_render.render(page, "markdown")
        page_html = many_runs_render.render(page, "html")
        for label in labels:
            self.assertEqual(text.count(label), 3)   # the runs table and two times rows: the fixtures probed no regions
            self.assertIn("| pairs-shared | %s |" % label, markdown)
            self.assertEqual(page_html.count(">%s</td>" % label), 3)
            self.assertIn("<title>pairs-serial, %s: " % label, page_html)   # a mark of the chart per run
        self.assertIn("0.50 0.48-0.52", text)
        self.assertIn('data-value="0.5" data-low="0.48" data-high="0.52"', page_html)

    def test_a_programs_team_rows_follow_it_at_its_length(self):
        teams = machine_run("A", 4)
        teams.scaling = [fx.row("pairs-shared", 1, WALLS), fx.row("pairs-shared", 2, WALLS)]
        teams.team_sizes = [1, 2]
        page = many_runs.of_files(self.files(teams, machine_run("B", 4)), ["a", "b"])
        self.assertEqual([(r["program"], r["run"], r["n"], r["team"]) for r in csv_rows(page)], [
            ("pairs-serial", "a", "100000", "1"), ("pairs-serial", "b", "100000", "1"),
            ("pairs-shared", "a", "100000", "4"), ("pairs-shared", "b", "100000", "4"),
            ("pairs-shared team 1", "a", "100000", "1"), ("pairs-shared team 2", "a", "100000", "2")])

    def test_each_run_is_labelled_by_its_label_its_machine_or_its_file(self):
        laptop, other = machine_run("Laptop CPU", 4), machine_run("Xeon", 8)
        cases = [  # reports, labels given, labels shown
            ([laptop, other], ["alice", "bob"], ["alice", "bob"]),
            ([laptop, other], [], ["Laptop CPU, 4 CPUs, c++ 12.2.0, libgomp", "Xeon, 8 CPUs, c++ 12.2.0, libgomp"]),
            ([laptop, machine_run("Laptop CPU", 4)], [], ["run0", "run1"]),   # one machine twice: the files
        ]
        for reports, given, shown in cases:
            with self.subTest(given=given, shown=shown):
                page = many_runs.of_files(self.files(*reports), given)
                self.assertEqual([e.label for e in page.entries], shown)
        with self.assertRaisesRegex(SuiteError, "--label names 1 runs, but 2 reports are given"):
            many_runs.of_files(self.files(laptop, other), ["alice"])

    def test_a_row_that_failed_or_was_not_timed_stays_so_in_every_view(self):
        paths = self.files(machine_run("A", 4, untimed=["pairs-shared"]), machine_run("B", 4, failing=["pairs-shared"]))
        page = many_runs.of_files(paths, ["a", "b"])
        page.entries.append(many_runs.Entry("c", "c.json", failure="job 7 on node3 ended FAILED, exit 1"))
        page = many_runs.page(page.entries)
        rows = {(r["program"], r["run"]): r for r in csv_rows(page)}
        cases = [(("pairs-shared", "a"), "not timed"), (("pairs-shared", "b"), "FAIL"),
                 (("(no report)", "c"), "FAIL: job 7 on node3 ended FAILED, exit 1")]
        for key, verdict in cases:
            with self.subTest(row=key):
                self.assertEqual(rows[key]["verdict"], verdict)
                self.assertEqual([rows[key][name] for name in ("median_s", "vs_serial", "vs_floor")], ["", "", ""])
        self.assertEqual(rows["pairs-serial", "a"]["verdict"], "ok")
        text = many_runs_render.render(page, "text").splitlines()
        markdown = many_runs_render.render(page, "markdown").splitlines()
        page_html = many_runs_render.render(page, "html")
        for (program, run), verdict in cases:
            with self.subTest(program=program, run=run):
                cells = next(c for c in (re.split(r"\s{2,}", x) for x in text) if c[:2] == [program, run])
                self.assertEqual(cells[4:9], ["-"] * 5)   # median, +-95%, vs serial, vs floor, vs peak
                self.assertEqual(cells[-1], verdict)
                row = next(x for x in markdown if x.startswith("| %s | %s |" % (program, run)))
                self.assertTrue(row.endswith("| %s |" % verdict), row)
                self.assertIn(">%s</td></tr>" % verdict, page_html)
        self.assertEqual(page_html.count("<circle"), 2 + 3)   # pairs-serial of a and b timed; three runs' legend
        self.assertEqual(many_runs_render.status(page), 1)

    def test_reports_refused_in_one_line_naming_the_file_and_the_field(self):
        other_method = machine_run("B", 4)
        other_method.programs[1].method = "another method"
        scale = os.path.join(ROOT, "tests", "fixtures", "scale.json")
        old = dict(json.loads(loader.to_json(machine_run("C", 4))), format=2)
        cases = [  # the second report, what the one line says
            (other_method, r"run1.json: programs\[1\].method of pairs-shared is 'another method', not 'm' as in "
                           r".*run0.json"),
            (scale, "scale.json is a report of suite scale: only reports of suite run are set side by side"),
            (old, "run1.json has report format 2; this runner reads format %d" % run_report.FORMAT),
        ]
        for second, message in cases:
            with self.subTest(message=message):
                if isinstance(second, dict):
                    path = os.path.join(self.folder.name, "run1.json")
                    with open(path, "w") as f:
                        json.dump(second, f)
                    paths = [self.files(machine_run("A", 4))[0], path]
                elif isinstance(second, str):
                    paths = [self.files(machine_run("A", 4))[0], second]
                else:
                    paths = self.files(machine_run("A", 4), second)
                with self.assertRaisesRegex(SuiteError, message) as caught:
                    many_runs.of_files(paths)
                self.assertNotIn("\n", str(caught.exception))

    def test_other_lengths_and_older_formats_are_read_and_said(self):
        short = machine_run("B", 4)
        short.programs[0].n = 50_000
        older = dict(json.loads(loader.to_json(machine_run("C", 4))), format=8)
        for name in ("untimed",):
            older.pop(name)
        for r in older["programs"]:
            r.pop("untimed")
        paths = self.files(machine_run("A", 4), short)
        path = os.path.join(self.folder.name, "old.json")
        with open(path, "w") as f:
            json.dump(older, f)
        page = many_runs.of_files(paths + [path], ["a", "b", "c"])
        self.assertEqual(page.notes, [
            "c (%s) is of report format 8, read as this runner reads it: what that format lacks is shown as unknown"
            % path,
            "pairs-serial ran at different lengths (100,000 in a, c; 50,000 in b): its median times are of different "
            "work, its ratios still compare"])
        self.assertEqual(len(csv_rows(page)), 6)

    def test_suite_report_of_several_files(self):
        paths = self.files(machine_run("A", 4), machine_run("B", 8, failing=["pairs-shared"]))
        out = os.path.join(self.folder.name, "both.csv")
        cases = [  # arguments after the files, status, what standard error says
            (["--format", "csv", "--output", out, "--label", "a", "--label", "b"], 1, ""),
            (["--wide"], 2, "suite: --wide shows one report"),
            (["--output", paths[1]], 2, "is a report it reads"),
        ]
        for extra, status, error in cases:
            with self.subTest(extra=extra):
                done = subprocess.run([sys.executable, os.path.join(ROOT, "suite"), "report"] + paths + extra,
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(error, done.stderr)
        with open(out) as f:
            rows = list(csv.DictReader(f))
        self.assertEqual([(r["program"], r["run"], r["verdict"]) for r in rows], [
            ("pairs-serial", "a", "ok"), ("pairs-serial", "b", "ok"), ("pairs-shared", "a", "ok"),
            ("pairs-shared", "b", "FAIL")])



def at_commit(report, commit, committed, dirty=False):
    report.source = run_report.Revision(commit=commit * 40, committed=committed, dirty=dirty)
    return report


class HistoryTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def test_runs_in_commit_order_with_their_steps_marked(self):
        faster = [w * 0.8 for w in WALLS]
        slowest = machine_run("A", 4, 1.25)   # pairs-serial's and pairs-shared's times a quarter up
        cases = [  # file (its name out of commit order), report
            ("c-first.json", at_commit(machine_run("A", 4), "a", "2027-01-01T10:00:00+00:00")),
            ("a-second.json", at_commit(slowest, "b", "2027-01-02T10:00:00+00:00")),
            ("b-third.json", at_commit(machine_run("A", 4, 1.25 * 1.001), "c", "2027-01-03T10:00:00+00:00", True)),
            ("d-fourth.json", at_commit(machine_run("A", 4, 1.25, failing=["pairs-shared"]), "d",
                                        "2027-01-04T10:00:00+00:00")),
        ]
        cases[3][1].programs[0].runs = fx.runs(faster)
        cases[3][1].programs[0].summary = run_report.Summary.of(cases[3][1].programs[0].runs)
        for name, report in cases:
            written(self.folder.name, name, report)
        made = history.of_folder(self.folder.name)
        rows = csv_rows(made)
        self.assertEqual([(r["program"], r["commit"][:1], r["step"], r["verdict"]) for r in rows], [
            ("pairs-serial", "a", "", "ok"), ("pairs-serial", "b", "slower", "ok"),
            ("pairs-serial", "c", "no difference", "ok"), ("pairs-serial", "d", "faster", "ok"),
            ("pairs-shared", "a", "", "ok"), ("pairs-shared", "b", "slower", "ok"),
            ("pairs-shared", "c", "no difference", "ok"), ("pairs-shared", "d", "", "FAIL")])
        self.assertAlmostEqual(float(rows[1]["vs_before"]), 1.25, places=12)
        text = many_runs_render.render(made, "text")
        for shown in ("slower >>", "faster <<", "c" * 12 + "+"):
            self.assertIn(shown, text)
        failed_line = next(x for x in text.splitlines() if x.startswith("pairs-shared") and "d" * 12 in x)
        self.assertEqual(re.split(r"\s{2,}", failed_line)[5:], ["-"] * 5 + ["FAIL"])
        page = many_runs_render.render(made, "html")
        self.assertIn(">slower &gt;&gt;</td>", page)
        # a chart per program, a mark per timed run: the steps found drawn large
        self.assertEqual([page.count("<figcaption>%s</figcaption>" % p) for p in ("pairs-serial", "pairs-shared")],
                         [1, 1])
        self.assertEqual(page.count('r="6" fill="#d62728"'), 2)   # slower at b, both programs
        self.assertEqual(page.count('r="6" fill="#2ca02c"'), 1)   # pairs-serial faster at d
        self.assertEqual(page.count("<circle"), 7)   # pairs-shared's FAIL at d has no mark
        self.assertEqual(history.status(made), 1)

    def test_suite_history_of_a_folder(self):
        written(self.folder.name, "x.json", at_commit(machine_run("A", 4), "e", "2027-01-01T10:00:00+00:00"))
        out = os.path.join(self.folder.name, "history.md")
        done = subprocess.run([sys.executable, os.path.join(ROOT, "suite"), "history", self.folder.name, "--format",
                               "markdown", "--output", out], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(out) as f:
            shown = f.read()
        self.assertIn("| pairs-serial | %s | 2027-01-01T10:00:00+00:00 | 100,000 | 1 | 0.052 |" % ("e" * 12), shown)

    def test_a_history_is_one_machines(self):
        written(self.folder.name, "a.json", machine_run("A", 4))
        written(self.folder.name, "b.json", machine_run("B", 4))
        with self.assertRaisesRegex(SuiteError, r"b.json: machine.cpu_model is 'B', not 'A' as in .*a.json: a "
                                                r"history is one machine's runs"):
            history.of_folder(self.folder.name)
        with self.assertRaisesRegex(SuiteError, "holds no run report"):
            history.of_folder(tempfile.mkdtemp(dir=self.folder.name))


if __name__ == "__main__":
    unittest.main()
