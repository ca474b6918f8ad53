#!/usr/bin/env python3
"""Tests of the runner's comparison of two runs' files: the rank test against hand-counted values,
the verdicts, the machine facts that differ, and the files it refuses."""
import json
import os
import tempfile
import unittest

import runner_fixtures as fx
from runner.commands import compare
from runner.render import compare_tables, export_text
from runner.base import programs, stats
from runner.records import loader, run_report
from runner.base.errors import SuiteError

A_FEW = [1.00, 1.02, 0.99, 1.01, 1.00]



def compared(path_a, path_b, selected=None):
    """The rows of two reports compared and the text their comparison prints."""
    made = compare.compare_files(path_a, path_b, selected)
    return made.rows, export_text.sections(compare_tables.sections(made))

class RankTest(unittest.TestCase):
    def test_p_values(self):
        cases = [  # samples, two-sided p (exact without ties: counts of the C(8,4) = 70 orders)
            ([1, 2, 3, 4], [5, 6, 7, 8], 2 / 70),
            ([5, 6, 7, 8], [1, 2, 3, 4], 2 / 70),
            ([1, 3, 5, 7], [2, 4, 6, 8], 48 / 70),
            ([1, 2, 3], [4, 5, 6], 2 / 20),
            ([1, 2, 2, 3], [3, 4, 4, 5], 0.0396),   # ties: normal approximation, tie and continuity corrections
            ([1, 1, 1], [1, 1, 1], 1.0),
        ]
        for a, b, p in cases:
            with self.subTest(a=a, b=b):
                self.assertAlmostEqual(stats.rank_sum(a, b), p, places=4)

    def test_exact_distribution_is_whole(self):
        for n1, n2 in ((1, 1), (3, 5), (6, 4)):
            self.assertAlmostEqual(stats.rank_sum_exact_tail(n1, n2, n1 * n2), 1.0)

    def test_enough_repetitions(self):
        cases = [((1, 1), False), ((3, 3), False), ((3, 4), False), ((3, 5), True), ((4, 4), True), ((0, 9), False)]
        for sizes, enough in cases:
            with self.subTest(sizes=sizes):
                self.assertEqual(stats.rank_sum_enough(*sizes), enough)
        self.assertEqual(compare_tables.fewest_runs(), 4)

    def test_verdicts(self):
        cases = [
            (A_FEW, [2 * x for x in A_FEW], "slower"),
            ([2 * x for x in A_FEW], A_FEW, "faster"),
            (A_FEW, [1.005, 0.995, 1.015, 1.0, 1.01], "no difference"),
            (A_FEW[:3], [2 * x for x in A_FEW[:3]], "too few repetitions"),
        ]
        for a, b, verdict in cases:
            with self.subTest(a=a, b=b):
                self.assertEqual(compare.verdict(a, b)[0], verdict)


class CompareFilesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, report):
        path = os.path.join(self.tmp.name, name)
        with open(path, "w") as f:
            f.write(report if isinstance(report, str) else loader.to_json(report))
        return path

    def test_rows_and_machine(self):
        base = fx.report([fx.result("pairs-serial", A_FEW), fx.result("pairs-shared", A_FEW, team=15),
                          fx.result("bubble-fixed", A_FEW)])
        slowed = fx.report([fx.result("pairs-serial", [x * 1.001 for x in A_FEW]),
                            fx.result("pairs-shared", [3 * x for x in A_FEW], team=1, load=(9.0, 5.0, 2.0)),
                            fx.result("bubble-fixed", A_FEW[:2])], repeat=2, cpu_model="Intel Xeon")
        rows, text = compared(self.write("a.json", base), self.write("b.json", slowed))
        lines = {line.split()[0]: line for line in text.splitlines() if line.strip()}
        # the rows hold the figures the table shows, unrounded
        by_program = {r.program: r for r in rows}
        self.assertEqual([r.program for r in rows], ["pairs-serial", "pairs-shared", "bubble-fixed"])
        self.assertAlmostEqual(by_program["pairs-shared"].ratio_of_medians, 3.0)
        self.assertEqual(str(by_program["pairs-shared"].verdict), "slower")
        self.assertIsNone(by_program["bubble-fixed"].p)
        self.assertRegex(lines["pairs-serial"], r" 1\.001 .* no difference$")
        self.assertRegex(lines["pairs-shared"], r" 1\.000 +3\.000 +3\.000 .* slower$")
        self.assertIn("too few repetitions (5 and 2; the test needs 4 each)", lines["bubble-fixed"])
        for fact in ("CPU: AMD EPYC / Intel Xeon", "team of pairs-shared: 15 / 1",
                     "load average before the programs: 0.5-0.5 / 0.5-9.0"):
            self.assertIn("  " + fact + "\n", text + "\n")
        _, same = compared(self.write("c.json", base), self.write("d.json", base))
        self.assertIn("machine facts: the same in both runs", same)
        self.assertIn("A and B were measured at different times", same)
        self.assertEqual(same.count("no difference"), 3)

    def test_refused_files(self):
        good = self.write("good.json", fx.report([fx.result("pairs-serial", A_FEW)]))
        other_line = fx.report([fx.result("pairs-serial", A_FEW, expected="1 2 3 4 5 6 7 8")])
        for run in other_line.programs[0].runs:
            run.stdout = "1 2 3 4 5 6 7 8\n"
        disjoint = fx.report([fx.result("qs-serial", A_FEW, n=10000000, group="large")])
        failed = fx.report([fx.result("pairs-serial", A_FEW)])
        cut = json.loads(loader.to_json(failed))
        del cut["programs"][0]["summary"]
        no_summary = json.dumps(cut)
        failed.verdict, failed.failures = "FAIL", ["pairs-serial: printed '1 2' but the expected line is ..."]
        cases = [
            (os.path.join(self.tmp.name, "missing.json"), "cannot read"),
            (self.write("text.json", "not json"), "is not JSON"),
            (self.write("list.json", "[]"), "has no format number"),
            (self.write("old.json", json.dumps({"format": 0})), "has report format 0; this runner reads format %d" % run_report.FORMAT),
            (self.write("odd.json", json.dumps({"format": run_report.FORMAT, "programs": 3})), "is not a report of suite run"),
            (self.write("text-format.json", json.dumps({"format": "3"})), 'has report format "3"; this runner reads'),
            (self.write("no-summary.json", no_summary), "is not a report of suite run: programs[0].summary is missing"),
            (self.write("failed.json", failed), "is a failed run (pairs-serial: printed"),
            (self.write("line.json", other_line), "pairs-serial differs between the runs"),
            (self.write("disjoint.json", disjoint), "have no program in common"),
        ]
        typed = json.loads(loader.to_json(fx.report([fx.result("pairs-serial", A_FEW)])))
        typed["programs"][0]["summary"]["median_s"] = "fast"
        fifo = os.path.join(self.tmp.name, "fifo")
        os.mkfifo(fifo)
        cases += [
            (fifo, "fifo is a FIFO, not a report file"),
            ("/dev/zero", "/dev/zero is a device, not a report file"),
            (self.tmp.name, "is a folder, not a report file"),
            (self.write("typed.json", json.dumps(typed)), "programs[0].summary.median_s is 'fast', not a number"),
        ]
        for field, value, message in [("median_s", -1.0, "summary.median_s of pairs-serial is -1.0"),
                                      ("median_s", 0.0, "summary.median_s of pairs-serial is 0.0"),
                                      ("min_s", float("inf"), "programs[0].summary.min_s is inf, not a finite number"),
                                      ("wall_s", float("nan"), "programs[0].runs[1].wall_s is nan, not a finite number")]:
            odd = fx.report([fx.result("pairs-serial", A_FEW)])
            if field == "wall_s":
                odd.programs[0].runs[1].wall_s = value
            else:
                setattr(odd.programs[0].summary, field, value)
            cases.append((self.write("odd-%s-%s.json" % (field, value), odd), message))
        for path, message in cases:
            with self.subTest(path=path):
                with self.assertRaises(SuiteError) as caught:
                    compare.compare_files(good, path)
                self.assertIn(message, str(caught.exception))
                self.assertNotIn("\n", str(caught.exception))


class MeasuredTest(unittest.TestCase):
    setUp, tearDown, write = CompareFilesTest.setUp, CompareFilesTest.tearDown, CompareFilesTest.write

    def test_what_was_measured_differently_comes_first(self):
        three = [fx.result("pairs-serial", A_FEW), fx.result("pairs-shared", A_FEW, team=2),
                 fx.result("bubble-fixed", A_FEW)]
        base = self.write("a.json", fx.report(three))
        cases = [  # what B changes, the first line (None: no such line)
            (dict(), None),
            (dict(bin="/other"), "A and B measured different things, which the verdicts include: bin /b / /other"),
            (dict(program_flags={"pairs-serial": "-O2"}), "flags of pairs-serial -O3 -march=native / -O2"),
        ]
        for change, first in cases:
            with self.subTest(change=change):
                made = fx.report(three, **{k: v for k, v in change.items() if k != "bin"})
                made.bin = change.get("bin", made.bin)
                _, text = compared(base, self.write("b.json", made))
                if first is None:
                    self.assertTrue(text.startswith("A: "))
                else:
                    self.assertIn(first, text.splitlines()[0])

    def test_programs_selected(self):
        three = [fx.result("pairs-serial", A_FEW), fx.result("pairs-shared", A_FEW, team=2),
                 fx.result("bubble-fixed", A_FEW)]
        a, b = self.write("a.json", fx.report(three)), self.write("b.json", fx.report(three))
        cases = [  # --programs, the rows shown
            (None, ["pairs-serial", "pairs-shared", "bubble-fixed"]),
            (["bubble-fixed"], ["bubble-fixed"]),
            (["pairs-serial", "pairs-shared"], ["pairs-serial", "pairs-shared"]),
        ]
        for names, shown in cases:
            with self.subTest(names=names):
                selected = None if names is None else [programs.BY_NAME[n] for n in names]
                _, text = compared(a, b, selected)
                rows = [line.split()[0] for line in text.splitlines() if line.endswith("no difference")]
                self.assertEqual(rows, shown)
        with self.assertRaises(SuiteError) as caught:
            compare.compare_files(a, b, [programs.BY_NAME["qs-serial"]])
        self.assertIn("no program in common among --programs", str(caught.exception))

    def test_floor_ratios_cancel_the_drift(self):
        # B ran on a machine 10% slower throughout: its times and its floors alike.
        a = fx.report([fx.result("pairs-serial", A_FEW, vs_floor=run_report.Ratio(1.05, None, None, 5))])
        b = fx.report([fx.result("pairs-serial", [1.1 * x for x in A_FEW],
                                 vs_floor=run_report.Ratio(1.05, None, None, 5))])
        _, text = compared(self.write("a.json", a), self.write("b.json", b))
        row = next(line for line in text.splitlines() if line.startswith("pairs-serial"))
        self.assertRegex(row, r" 1\.100 +1\.000 ")
        self.assertIn("includes how the machine changed between the runs", text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
