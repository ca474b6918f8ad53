#!/usr/bin/env python3
"""Tests of where the time goes: an instrumented run's parts with the process's start and exit,
the medians over the rounds, the floor with the slowest member on a table of cases, and the
tables and the stacked bars drawn from a recorded report."""
import json
import os
import shutil
import tempfile
import unittest

import runner_fixtures as fx
from runner.render import breakdown, chart, export_text
from runner.records import loader, run_report
from runner.records.run_report import Ratio
from runner.measure.rounds import Entry


def split(main_s, **parts):
    """A stand-in for time-split's JSON: `parts` in seconds, "unexplained" what they leave of main."""
    return {"program": "pairs-shared", "main_s": main_s,
            "parts": dict(parts, unexplained=main_s - sum(parts.values())),
            "counts": {"sweeps": 3, "parallel_regions": 6},
            "regions": {"count": 6, "compute_slowest_s": 0.03, "compute_equal_s": 0.02, "fork_join_s": 0.02,
                        "waiting_of_others_thread_s": 0.01, "slowest_cpu": {"3": 6}}}


class BreakdownTest(unittest.TestCase):
    def test_parts_with_start_and_exit(self):
        parts = breakdown.parts_of(split(0.5, fill=0.1, fork=0.3), 0.52)
        self.assertAlmostEqual(parts[breakdown.START_AND_EXIT], 0.02)
        self.assertAlmostEqual(sum(parts.values()), 0.52)   # the parts tile the whole run
        self.assertAlmostEqual(parts["unexplained"], 0.1)
        self.assertEqual(list(parts)[:2], [breakdown.START_AND_EXIT, "fill"])
        self.assertEqual(breakdown.parts_of(split(0.5, fill=0.5), 0.4)[breakdown.START_AND_EXIT], 0.0)
        with_setup = breakdown.parts_of(dict(split(0.5, fill=0.5), setup_s=0.05), 0.56)
        self.assertAlmostEqual(with_setup[breakdown.START_AND_EXIT], 0.01)   # the tool's setup is its own part
        self.assertAlmostEqual(with_setup[breakdown.SETUP], 0.05)

    def test_medians_over_the_counted_rounds(self):
        program = Entry(key="pairs-shared", argv=["p"], env={}, pinned=False, check=None)
        samples = {0: (split(9.0, fill=9.0), 9.0),   # the warm-up is not counted
                   1: (split(0.5, fill=0.1, fork=0.3), 0.52), 2: (split(0.6, fill=0.1, fork=0.4), 0.63),
                   3: (split(0.55, fill=0.1, fork=0.35), 0.58)}
        made = breakdown.summarize([(None, program, samples)], {"pairs-shared": fx.result("pairs-shared", [0.6]).summary},
                                   {"pairs-shared": {"fill": 0.001, "regions": 0.3, "sweeps": 0.01}})
        b = made[0]
        self.assertEqual((b.rounds, b.wall_s, b.main_s, b.program_s), (3, 0.58, 0.55, 0.6))
        self.assertAlmostEqual(b.parts["fork"], 0.35)
        self.assertAlmostEqual(b.parts[breakdown.START_AND_EXIT], 0.03)
        self.assertAlmostEqual(b.floor_s, 0.311)
        self.assertAlmostEqual(b.floor_slowest_s, 0.316)   # the sweeps' equal share stretched by 0.03 / 0.02
        self.assertEqual(b.counts["parallel_regions"], 6)
        self.assertNotIn("sweeps_run", b.counts)   # a split without run counts

    def test_floor_ratio_as_the_table_gives_it(self):
        # The breakdown's vs floor is its table row's (the median of the rounds' ratios), not the
        # medians' ratio, and one under 0.98 is named as no floor; without the rows' (a breakdown read
        # from a report made before them), the medians' ratio.
        program = Entry(key="pairs-serial", argv=["p"], env={}, pinned=True, check=None)
        samples = {1: (split(0.5, fill=0.1), 0.52)}
        summary = {"pairs-serial": fx.result("pairs-serial", [0.6]).summary}
        terms = {"pairs-serial": {"fill": 0.1, "sweeps": 0.5}}   # a floor of 0.6 s: the medians' ratio 1.00
        for table, shown, named in ((Ratio(median=0.94, low=None, high=None, rounds=3), "0.94", True),
                                    (None, "1.00", False)):
            with self.subTest(table=table):
                made = breakdown.summarize([(None, program, samples)], summary, terms,
                                           {"pairs-serial": table} if table else None)
                text = " ".join(export_text.sections(breakdown.sections(made)).split())
                self.assertIn("(members of equal speed): the program at %s of it" % shown, text)
                self.assertEqual("below its floor: pairs-serial at 0.94" in text, named)
        # a row the table gives no vs floor (its probes cut short) gets no floor in its breakdown either
        made = breakdown.summarize([(None, program, samples)], summary, terms, {"other": Ratio(1.0, None, None, 3)})
        self.assertIsNone(made[0].floor_s)
        self.assertNotIn("floor", export_text.sections(breakdown.sections(made)))

    def test_passes_run_beside_the_methods(self):
        program = Entry(key="bubble-flagged", argv=["p"], env={}, pinned=False, check=None)
        data = dict(split(0.5, fill=0.1, kernels=0.3), counts={"passes": 17}, run_counts={"passes": 48})
        made = breakdown.summarize([(None, program, {1: (data, 0.52)})],
                                   {"bubble-flagged": fx.result("bubble-flagged", [0.6]).summary}, {})
        self.assertEqual((made[0].counts["passes"], made[0].counts["passes_run"]), (17, 48))
        self.assertIn("passes: the method's 17, the kernels ran 48 (31 past the stop)",
                      export_text.sections(breakdown.sections(made)))

    def test_none_beside_a_failed_run(self):
        samples = {1: (split(0.5, fill=0.1, fork=0.3), 0.52)}
        cases = [  # the program's problems, the instrumented run's, breakdowns shown
            ([], [], 1), (["pairs-shared: exit status 3"], [], 0), (["pairs-shared: ended at its bound"], [], 0),
            ([], ["pairs-shared (split): exit status 1"], 0)]
        for problems, split_problems, shown in cases:
            with self.subTest(problems=problems, split_problems=split_problems):
                program = Entry(key="pairs-shared", argv=["p"], env={}, pinned=False, check=None)
                instrumented = Entry(key="pairs-shared (split)", argv=["s"], env={}, pinned=False, check=None)
                program.problems, instrumented.problems = list(problems), list(split_problems)
                made = breakdown.summarize([(instrumented, program, samples)],
                                           {"pairs-shared": fx.result("pairs-shared", [0.6]).summary}, {})
                self.assertEqual(len(made), shown)

    def test_floor_with_the_slowest_member(self):
        cases = [  # the equal-speed floor's terms, the regions' figures, the floor that waits for the slowest
            ({"fill": 0.001, "regions": 0.4, "sweeps": 0.02}, {"compute_slowest_s": 0.15, "compute_equal_s": 0.1}, 0.431),
            ({"fill": 0.02, "regions": 0.001, "chunks": 0.4, "qsort": 0.6},
             {"compute_slowest_s": 0.5, "compute_equal_s": 0.4}, 1.121),
            # members of equal speed: the equal-speed floor; a mean above the slowest cannot lower it
            ({"fill": 0.001, "regions": 0.4, "sweeps": 0.02}, {"compute_slowest_s": 0.1, "compute_equal_s": 0.1}, 0.421),
            ({"fill": 0.001, "regions": 0.4, "sweeps": 0.02}, {"compute_slowest_s": 0.1, "compute_equal_s": 0.2}, 0.421),
            ({"fill": 0.001, "passes": 0.2}, {"compute_slowest_s": 0.15, "compute_equal_s": 0.1}, None),   # serial
            ({"fill": 0.001, "regions": 0.4, "sweeps": 0.02}, {"compute_slowest_s": 0.15}, None),   # no mean
            ({"fill": 0.001, "regions": 0.4, "sweeps": 0.02}, {"compute_slowest_s": 0.15, "compute_equal_s": 0}, None),
            ({"fill": 0.001, "regions": 0.4, "sweeps": 0.02}, {}, None),
            ({}, {"compute_slowest_s": 0.15, "compute_equal_s": 0.1}, None),
        ]
        for terms, regions, expected in cases:
            with self.subTest(terms=terms, regions=regions):
                found = breakdown.slowest_floor(terms, regions)
                if expected is None:
                    self.assertIsNone(found)
                else:
                    self.assertAlmostEqual(found, expected)

    def test_tables_and_bars_from_a_recorded_report(self):
        made = fx.report([fx.result("pairs-shared", [0.6])])
        made.breakdown = [run_report.Breakdown(program="pairs-shared", parts=breakdown.parts_of(
            split(0.55, fill=0.001, fork=0.25, compute_equal=0.1, join=0.09), 0.56), rounds=6, wall_s=0.56, main_s=0.55,
            program_s=0.6, counts={"parallel_regions": 6}, regions={"count": 6, "compute_slowest_s": 0.03,
                                                                    "fork_join_s": 0.02}, floor_s=0.4,
            floor_slowest_s=0.5)]
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "r.json")
            with open(path, "w") as f:
                f.write(loader.to_json(made))
            again = loader.load(path)
            self.assertEqual(again.breakdown, made.breakdown)
            text = export_text.sections(breakdown.sections(again.breakdown))
            self.assertIn("pairs-shared: the instrumented run 0.560 s (median of 6), the program itself 0.600 s", text)
            self.assertRegex(text, r"(?m)^fork: to the slowest thread's start +0\.250 +44\.6%$")
            self.assertNotRegex(text, r"compute_equal|late_member|thread-us")   # internal names in words
            self.assertRegex(text, r"(?m)^sum of the parts +0\.560 +100\.0%$")
            self.assertIn("fork and join 3333.33 us, the slowest thread's compute 5000.00 us", text)
            self.assertIn("floor 0.400 s (members of equal speed): the program at 1.50 of it; floor 0.500 s with the "
                          "slowest member of each region: at 1.20 of it", text)
            if shutil.which("gnuplot"):
                bars = chart.breakdown_path(os.path.join(tmp, "c.png"))
                chart.draw_breakdown(bars, again.breakdown)
                with open(bars, "rb") as f:
                    self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertAlmostEqual(json.loads(loader.to_json(made))["breakdown"][0]["parts"]["start and exit"], 0.01)


if __name__ == "__main__":
    unittest.main(verbosity=2)
