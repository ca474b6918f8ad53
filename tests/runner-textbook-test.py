#!/usr/bin/env python3
"""The textbook rows of `suite run --textbook` on the built tree: the programs with a textbook loop
and the loops themselves at the textbook length, run in rounds, checked against the oracle's line
there, each program's time set over its loop's round by round; a program without a loop gets no
row, and a row whose line is wrong fails.
Usage: runner-textbook-test.py BUILD_DIR [unittest arguments]"""
import os
import sys
import unittest

import runner_fixtures  # noqa: F401  (puts the runner on the import path)
from runner.render import export_text, textbook
from runner.base import programs
from runner.measure import rounds, session, verify
from runner.base.kinds import Check

BUILD_DIR = sys.argv.pop(1)
ENV = dict({k: v for k, v in os.environ.items() if not k.startswith(("OMP_", "GOMP_", "ACC_"))},
           OMP_NUM_THREADS="2", OMP_WAIT_POLICY="passive")


class TextbookRowsTest(unittest.TestCase):
    def rows(self, names, line):
        selected = [programs.BY_NAME[n] for n in names]
        made, keys = textbook.entries(BUILD_DIR, selected, ENV,
                                      lambda name: session.checker(programs.BY_NAME[name], line))
        plan = rounds.Plan(seed=5, repeat=2, precision=0.02, budget_s=0)
        rounds.measure(made, [], plan, session.executor(False), lambda: {})
        return made, textbook.summarize(made, keys, textbook.length(BUILD_DIR))

    def test_rows_beside_their_loops(self):
        n = textbook.length(BUILD_DIR)
        line = verify.expected_lines(BUILD_DIR, [programs.BY_NAME["pairs-serial"]], ENV, programs.Sizes(n, n))
        made, rows = self.rows(["pairs-serial", "pairs-shared", "qs-serial"], line["pairs-serial"])
        # one loop for both pair sorts, none for qsort
        self.assertEqual(sorted(e.key for e in made), sorted(["pairs-serial at N = {:,}".format(n),
                                                              "pairs-shared at N = {:,}".format(n),
                                                              "textbook pairs at N = {:,}".format(n)]))
        self.assertEqual([(r.program, r.loop, r.n, r.verdict) for r in rows],
                         [("pairs-serial", "pairs", n, Check.OK), ("pairs-shared", "pairs", n, Check.OK)])
        for r in rows:
            self.assertEqual(r.vs_textbook.rounds, 2)
            self.assertGreater(r.vs_textbook.median, 0)
            self.assertAlmostEqual(r.vs_textbook.medians, r.summary.median_s / r.loop_summary.median_s)
        shown = export_text.sections([textbook.blocks(rows)])
        self.assertIn("at N = {:,}".format(n), shown)
        self.assertRegex(shown, r"(?m)^pairs-shared +\d+\.\d{3} +pairs +\d+\.\d{3} ")
        self.assertLessEqual(max(len(x) for x in shown.splitlines()), 100)

    def test_bubble_fixed_beside_both_bubble_loops(self):
        # the full-pass loop, the method here, and the shortened-pass one, in the same rounds; both
        # sort the programs' data to the oracle's line, and the program's runs serve both rows
        n = textbook.length(BUILD_DIR)
        line = verify.expected_lines(BUILD_DIR, [programs.BY_NAME["bubble-fixed"]], ENV, programs.Sizes(n, n))
        made, rows = self.rows(["bubble-fixed"], line["bubble-fixed"])
        self.assertEqual(sorted(e.key for e in made), sorted(["bubble-fixed at N = {:,}".format(n),
                                                              "textbook bubble-fixed at N = {:,}".format(n),
                                                              "textbook bubble-shortened at N = {:,}".format(n)]))
        self.assertEqual([(r.program, r.loop, r.verdict) for r in rows],
                         [("bubble-fixed", "bubble-fixed", Check.OK), ("bubble-fixed", "bubble-shortened", Check.OK)])
        self.assertIs(rows[0].runs, rows[1].runs)
        shown = export_text.sections([textbook.blocks(rows)])
        self.assertRegex(shown, r"(?m)^bubble-fixed +\d+\.\d{3} +bubble-shortened +\d+\.\d{3} ")

    def test_a_wrong_line_fails_the_row(self):
        _, rows = self.rows(["pairs-serial"], "0 0 0 0 0 0 0 0")
        self.assertEqual([r.verdict for r in rows], [Check.FAIL])
        self.assertTrue(rows[0].problems)


if __name__ == "__main__":
    unittest.main()
