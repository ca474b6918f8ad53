#!/usr/bin/env python3
"""Tests of what a run reports: the agreement rules across programs, the warnings on noise, the
JSON records read back as they were written, and the output paths checked before a run."""
import csv
import dataclasses
import io
import json
import os
import re
import tempfile
import types
import unittest

import runner_fixtures as fx
from runner.render import breakdown, chart, export_text, formats, legend, run_tables, textbook
from runner.commands import publish
from runner.measure import caution_text
from runner.commands import compare, run
from runner.system import files, neighbours
from runner.measure import floors, rounds, verify
from runner.base import programs
from runner.records import compare_report, loader, readback, run_report
from runner.base.errors import SuiteError
from runner.base.kinds import STOP_TEXT, Caution, Change, Check, Noise, Offload, Stop

OTHER_LINE = "0 1 16331 21720 32534 43513 48959 65535"


def printed(program, group, *lines):
    made = fx.result(program, [1.0] * len(lines), group=group)
    for run, line in zip(made.runs[1:], lines):
        run.stdout = line + "\n"
    made.runs = made.runs[1:]
    return made



def report_text(made, notes, scaling_asked, wide=False):
    """The run's printed report without its header, as its command prints it."""
    return export_text.sections(run_tables.sections(made, notes, scaling_asked, wide))

class ReportTest(unittest.TestCase):
    def test_agreement(self):
        small = fx.SMALL_LINE
        cases = [
            ([printed("pairs-serial", "small", small, small), printed("bubble-scan", "small", small)], []),
            ([printed("pairs-serial", "small", small), printed("bubble-scan", "small", OTHER_LINE)],
             ["100,000-element sorting programs disagree", "bubble-scan print '%s'" % OTHER_LINE]),
            ([printed("pairs-serial", "small", small, OTHER_LINE)], ["disagree"]),
            ([printed("qs-serial", "large", "9 8 7 6 5 4 3 2")],
             ["10,000,000-element sorting program printed a line out of order"]),
            ([printed("fill-only", "raw", "9 8 7 6 5 4 3 2"), printed("pairs-serial", "small", small)], []),
            # Below 8 elements index N/4 is 0: A[0] A[1] A[0] ... is the right line, not in order.
            ([printed("pairs-serial", "small", "1 5 1 1 5 5 5 5")], [], programs.Sizes(3, 1001)),
            ([printed("pairs-serial", "small", "5 1 5 5 5 5 5 5")], ["out of order"], programs.Sizes(8, 1001)),
        ]
        for results, messages, *sizes in cases:
            with self.subTest(results=[(r.program, [x.stdout for x in r.runs]) for r in results]):
                problems = verify.agreement(results, sizes[0] if sizes else programs.Sizes())
                self.assertEqual(bool(problems), bool(messages), problems)
                for message in messages:
                    self.assertIn(message, " ".join(problems))

    def test_warnings(self):
        cases = [  # results, scaling rows, usable CPUs, what the warnings name
            ([fx.result("pairs-serial", [1.0, 1.2, 1.5])], [], 4, []),
            ([fx.result("pairs-serial", [1.0, 1.2, 1.51])], [], 4, ["pairs-serial: the slowest counted run took 1.51x"]),
            ([fx.result("pairs-shared", [1.0], load=(4.5, 1, 1)), fx.result("qs-serial", [1.0], load=(5, 1, 1))], [],
             4, ["the load average was above the 4 CPUs before pairs-shared (4.50), qs-serial (5.00):"]),
            ([fx.result("pairs-shared", [1.0], load=(4.0, 9, 9))], [], 4, []),
            ([fx.result("pairs-offload", [1.0], settings={"ACC_DEVICE_TYPE": "host"}, load=(9, 1, 1))], [], 4,
             ["the load average was above the 4 CPUs before pairs-offload ACC_DEVICE_TYPE=host (9.00)"]),
            ([], [fx.row("pairs-shared", 2, [1.0, 2.0])], 4, ["pairs-shared team 2: the slowest counted run took 2.00x"]),
            ([fx.result("qs-serial", [1.0], load=())], [], 4, []),
        ]
        for results, scaling, cpus, expected in cases:
            with self.subTest(expected=expected):
                found = caution_text.warning_texts(run_tables.warnings(results, scaling, cpus))
                self.assertEqual(len(found), len(expected), found)
                for text, start in zip(found, expected):
                    self.assertTrue(text.startswith(start), text)

    def test_warnings_under_the_tables(self):
        made = fx.report([fx.result("pairs-serial", [1.0, 2.0])])
        made.warnings = caution_text.warning_texts(run_tables.warnings(made.programs, [], 4))
        text = report_text(made, [], False)
        self.assertLess(text.index("vs serial"), text.index("warning: pairs-serial: the slowest"))

    def test_json_round_trip(self):
        made = fx.report([fx.result("pairs-serial", [1.0, 1.1]),
                          fx.result("pairs-offload", [2.0], team="device", settings={"ACC_DEVICE_TYPE": "nvidia"},
                                    device=run_report.Device("nvidia", 0, "G"))],
                         scaling=[fx.row("pairs-shared", 1, [1.0]), fx.row("pairs-shared", 2, [0.6])])
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "r.json")
            with open(path, "w") as f:
                f.write(loader.to_json(made))
            with open(path) as f:
                self.assertTrue(f.read().startswith('{\n  "format": %d,' % run_report.FORMAT))
            again = loader.load(path)
        self.assertEqual(again, made)
        self.assertIsInstance(again.programs[1].device, run_report.Device)
        self.assertEqual(again.programs[1].key, "pairs-offload ACC_DEVICE_TYPE=nvidia")
        self.assertIsInstance(again.scaling[1].runs[0], run_report.Run)

    def test_break_even_of_format_7_read_with_its_own_cost_leading(self):
        # Format 7 kept the floors' length in the main fields and the run's own in measured_*; read
        # back, the own cost leads and the floors' least length keeps its figures; a record without
        # a measured length stays by the floors.
        made = fx.report([fx.result("pairs-serial", [1.0])])
        data = json.loads(loader.to_json(made))
        floors_part = dict(program="pairs-shared", base="pairs-serial", n=100000, fastest_team=1,
                           fastest_floor_s=0.27, base_floor_s=0.09, break_even_n=779109, break_even_team=8,
                           break_even_low=771889, break_even_high=815612)
        data["format"] = 7
        data["break_even"] = [dict(floors_part, measured_team=15, measured_n=973004, measured_low=840210,
                                   measured_high=None),
                              dict(floors_part, program="pairs-reduction")]
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "r.json")
            with open(path, "w") as f:
                json.dump(data, f)
            own, by_floors = loader.load(path).break_even
        self.assertEqual((own.by, own.break_even_n, own.break_even_team, own.break_even_low, own.break_even_high),
                         ("own_cost", 973004, 15, 840210, None))
        self.assertEqual((own.floor_n, own.floor_team, own.floor_low, own.floor_high), (779109, 8, 771889, 815612))
        self.assertEqual((by_floors.by, by_floors.break_even_n, by_floors.break_even_team, by_floors.floor_n),
                         ("floors", 779109, 8, 779109))

    def test_main_table_fits_a_terminal(self):
        names = [p.name for p in programs.PROGRAMS]
        made = fx.report([fx.result(name, [1.0 + k / 100 for k in range(8)], team="device" if name == "pairs-offload"
                                    else 15, vs_floor=run_report.Ratio(1.234, 1.201, 1.299, 8),
                                    vs_serial=run_report.Ratio(12.34, 11.11, 13.95, 8)) for name in names])
        times = report_text(made, [], False).split("\n\n")[1]
        self.assertEqual(len(times.splitlines()), 12)
        self.assertLessEqual(max(len(line) for line in times.splitlines()), 100)
        self.assertRegex(times, r"(?m)^pairs-offload +100,000 +device +1\.035 +3\.4% +1\.23 1\.20-1\.30 +12\.34 "
                                r"11\.11-13\.95 +ok$")
        wide = report_text(made, [], False, wide=True)
        for header in ("method", "95% interval s", "min-max s", "CPU s", "peak MiB", "floor s", "compare-exchanges"):
            self.assertIn(header, wide)

    def test_lengths_teams_and_constructs_in_view(self):
        # Each row's N and team; a team of host says why; the region costs per team and the launch
        # costs printed once a threaded program ran; the break-even with its interval; every line
        # within 100 columns.
        made = fx.report([fx.result("bubble-fixed", [0.3] * 6), fx.result("qs-serial", [2.0] * 6, n=10 ** 7),
                          fx.result("pairs-serial", [0.09] * 6, floor_terms={"fill": 0.001, "sweeps": 0.08}),
                          fx.result("pairs-shared", [0.5] * 6, team=15,
                                    floor_terms={"fill": 0.001, "regions": 0.4, "sweeps": 0.01}),
                          fx.result("pairs-offload", [0.3] * 6, team=Offload.HOST)])
        stats = lambda us: {"median_us": us, "min_us": us, "max_us": us, "mean_us": us}
        made.floors = run_report.Floors(blocks=[100000], lane_max_n=24064, rates_per_ns={}, regions={
            str(t): {"empty": stats(us), "flag_store": stats(us + 0.5), "reduction_fold": stats(us + 1)}
            for t, us in ((1, 0.65), (2, 1.99), (15, 4.35))}, launches={"": {"launch": stats(2.5),
                                                                          "flag_round_trip": stats(7.25)}})
        made.break_even = [run_report.BreakEven("pairs-shared", "pairs-serial", 100000, 1, 0.27, 0.09, 779109, 8,
                                             floor_n=779109, floor_team=8)]
        made.break_even[0].break_even_low, made.break_even[0].break_even_high = 771889, 815612
        made.break_even[0].set_own_cost(15, (973004, 840210, None))   # the run's own cost leads
        shown = report_text(made, ["a note " * 30], False)
        self.assertRegex(shown, r"(?m)^qs-serial +10,000,000 +1 +2\.000 ")
        self.assertRegex(shown, r"(?m)^pairs-shared +100,000 +15 +0\.500 ")
        self.assertRegex(shown, r"(?m)^pairs-offload +100,000 +host\* +0\.300 ")
        self.assertIn("*host: pairs-offload's OpenACC kernels ran on this CPU, one thread, as this build carries no "
                      "GPU image", " ".join(shown.split()))
        self.assertRegex(shown, r"(?m)^ *15 +4\.35 +4\.85 +5\.35$")
        self.assertRegex(shown, r"(?m)^ *1 +0\.65 +1\.15 +1\.65$")
        self.assertIn("one kernel launch 2.5 us, one order check's flag round trip 7.25 us", shown)
        self.assertRegex(shown, r"(?m)^pairs-shared +100,000 +973,004 \(840,210-never\) +15 +own cost +779,109 at 8$")
        self.assertIn("Floors' least N: a lower estimate", " ".join(shown.split()))
        # the team's gap to the serial program: 0.41 s, of which 0.4 s regions, -0.07 s layout, 0.08 s the rest
        self.assertIn("pairs-shared, team 15, against pairs-serial: +0.410 s, of which its regions 0.400 s (what "
                      "the method mandates), its phase kernel's layout -0.070 s", " ".join(shown.split()))
        self.assertIn("the rest +0.080 s", " ".join(shown.split()))
        self.assertLessEqual(max(len(line) for line in shown.splitlines()), 100, max(shown.splitlines(), key=len))
        alone = fx.report([fx.result("bubble-fixed", [0.3] * 6)])
        self.assertNotIn("host", report_text(alone, [], False))
        self.assertNotIn("parallel region", report_text(alone, [], False))

    def test_three_region_costs_agree(self):
        # The region-cost table, the floor's regions term, --wide's wall per step and --breakdown's
        # fork and join, each through the code that prints it, from one fixture: a team of 4 whose
        # flag-store region costs 2 us (empty 1 us) over 1,000 regions, a run of 12 ms (12 us per
        # region) whose instrumented run spent 3 ms forking and joining. The table's cost of the
        # program's form times its regions is the regions term; the fork and join per region lies
        # between the empty region and the wall per step.
        stats = lambda us: {"median_us": us, "min_us": us, "max_us": us, "mean_us": us, "shortened": 0.0}
        found = run_report.Floors(blocks=[1000], lane_max_n=0, rates_per_ns={"fill": 0.1, "pair_phase_counted": 10.0},
                               regions={"4": {"empty": stats(1.0), "flag_store": stats(2.0),
                                              "reduction_fold": stats(2.5)}}, launches={})
        work = {"parallel_regions": 1000, "compare_exchanges": 499500, "sweeps": 500}
        # a team whose probes timed waits, not regions, shows no figure there, and says why
        cut = dataclasses.replace(found, regions=dict(found.regions, **{"8": {
            k: dict(stats(us), shortened=1.0) for k, us in (("empty", 9000.0), ("flag_store", 7000.0),
                                                             ("reduction_fold", 8000.0))}}))
        shown = export_text.sections([run_tables.region_costs_table(cut, ["pairs-shared"], False)])
        self.assertRegex(shown, r"(?m)^ *8 +cut +cut +cut$")
        self.assertIn("cut: the probe at team 8 timed threads kept waiting", " ".join(shown.split()))
        self.assertNotIn("7000", shown)
        cases = [("pairs-shared", "flag store"), ("pairs-reduction", "reduction fold")]   # each its form's region
        for name, column in cases:
            with self.subTest(program=name):
                terms = floors.floor_terms(name, 1000, work, 4, found)
                shown = export_text.sections([run_tables.region_costs_table(found, [name], False)])
                self.assertRegex(shown, r"(?m)^team +empty region +flag store +reduction fold$")
                empty, store, fold = map(float, re.search(r"(?m)^ *4 +([0-9.]+) +([0-9.]+) +([0-9.]+)$", shown).groups())
                table_us = store if column == "flag store" else fold
                self.assertAlmostEqual(table_us * work["parallel_regions"] * 1e-6, terms["regions"])
                per_step = run_tables.per_step_text(run.rates(work, 0.012))
                self.assertEqual(per_step, "12.0 us/region")
                entry = types.SimpleNamespace(key=name, problems=[], untimed=None)
                split = {"main_s": 0.0115, "parts": {"fork": 0.002, "compute_equal": 0.006, "join": 0.001},
                         "regions": {"count": 1000, "fork_join_s": 0.003, "compute_slowest_s": 0.007,
                                     "compute_equal_s": 0.006, "waiting_of_others_thread_s": 0.002}}
                made = breakdown.summarize([(None, entry, {1: (split, 0.0125)})],
                                           {name: run_report.Summary.of(fx.runs([0.012]))}, {name: terms})
                fork_join = float(re.search(r"fork and join ([0-9.]+) us", export_text.sections(breakdown.sections(made))).group(1))
                self.assertEqual(fork_join, 3.0)
                self.assertLessEqual(empty, fork_join)
                self.assertLessEqual(fork_join, float(per_step.split()[0]))
        # a real run's report holds the first two relations for each threaded pair sort
        sample = loader.load(os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "docs",
                                           "sample-run.json"))
        threaded = [r for r in sample.programs if r.program in ("pairs-shared", "pairs-reduction")]
        self.assertEqual(len(threaded), 2)
        for r in threaded:
            with self.subTest(sample=r.program):
                probes = sample.floors.regions[str(r.team)]
                cost = probes[programs.BY_NAME[r.program].region]["median_us"]
                self.assertAlmostEqual(r.floor_terms["regions"], r.work["parallel_regions"] * cost * 1e-6)
                self.assertGreaterEqual(r.rates["us_per_region"], probes["empty"]["median_us"])

    def test_a_program_below_its_floor_is_said_to_be(self):
        made = fx.report([fx.result("qs-chunked", [0.86] * 6, n=10 ** 7, vs_floor=run_report.Ratio(0.96, 0.95, 0.98, 6)),
                          fx.result("qs-serial", [1.4] * 6, n=10 ** 7, vs_floor=run_report.Ratio(0.98, 0.97, 0.99, 6)),
                          fx.result("pairs-serial", [0.06] * 6, vs_floor=run_report.Ratio(1.04, 1.03, 1.04, 6))])
        shown = " ".join(report_text(made, [], False).split())
        self.assertIn("below its floor: qs-chunked at 0.96; a floor is what the method cannot go below", shown)
        self.assertNotIn("qs-serial at 0.98", shown)
        self.assertNotIn("below its floor", " ".join(report_text(fx.report(made.programs[2:]), [], False).split()))
        # a --threads row is named too, unless it is the program's own row (the same figures)
        rows = [fx.row("qs-chunked", team, [0.9] * 6) for team in (1, 2, 15)]
        for row, ratio in zip(rows, (0.78, 0.84, 0.96)):
            row.vs_floor = run_report.Ratio(ratio, ratio - 0.01, ratio + 0.01, 6)
        own = fx.result("qs-chunked", [0.86] * 6, team=15, n=10 ** 7, vs_floor=run_report.Ratio(0.96, 0.95, 0.98, 6))
        shown = " ".join(report_text(fx.report([own] + made.programs[1:], scaling=rows), [], True).split())
        self.assertIn("below its floor: qs-chunked at 0.96, qs-chunked team 1 at 0.78, qs-chunked team 2 at 0.84;",
                      shown)

    def test_every_column_explained(self):
        # Each header of the default tables (the interval's "(95%)" aside) has its one line in the legend,
        # which fits 100 columns and names where more is said.
        made = fx.report([fx.result("pairs-shared", [0.5] * 6, team=2)], scaling=[fx.row("pairs-shared", 1, [1.0])])
        headers = export_text.table(run_tables.times_table(made.programs)).splitlines()[0].split("  ") + \
            export_text.table(run_tables.scaling_table(made.scaling)).splitlines()[0].split("  ")
        known = set(legend.terms()) | {"program", "efficiency"}
        for header in {h.strip().replace(" (95%)", "") for h in headers if h.strip()}:
            with self.subTest(header=header):
                self.assertIn(header, known)
        text = legend.explain_text()
        self.assertIn("docs/run.md", text)
        self.assertLessEqual(max(len(line) for line in text.splitlines()), 100)

    def test_chart_names_lengths_teams_and_the_serial_line(self):
        # The bars in one panel per N, each named with its team; the scaling panel against the serial
        # program, a line at 1, or against the team of one where the serial program did not run.
        drawn = []
        real, chart.plot = chart.plot, lambda path, lines: drawn.append("\n".join(lines))
        try:
            results = [fx.result("pairs-serial", [0.09] * 6), fx.result("qs-serial", [2.0] * 6, n=10 ** 7),
                       fx.result("pairs-shared", [0.5] * 6, team=8),
                       fx.result("pairs-offload", [0.3] * 6, team=Offload.HOST)]
            scaling = [fx.row("pairs-shared", 1, [0.6] * 6), fx.row("pairs-shared", 8, [0.45] * 6)]
            for row in scaling:
                row.speedup = 0.6 / row.summary.median_s
            chart.draw("c.png", results, scaling)
            chart.draw("c.png", results[1:], scaling)
        finally:
            chart.plot = real
        with_serial, without = drawn
        self.assertIn('set title "N = 100,000 elements', with_serial)
        self.assertIn('set title "N = 10,000,000 elements', with_serial)
        self.assertEqual(with_serial.count("set origin "), 3)   # two panels of times and the scaling one
        for bar in ('"pairs-serial (team 1)"', '"pairs-shared (team 8)"', '"pairs-offload (kernels on the host CPU)"',
                    '"qs-serial (team 1)"'):
            self.assertIn(bar, with_serial)
        self.assertIn("Speed-up over the serial program (pairs-serial):\\nabove its line a team beats it", with_serial)
        self.assertIn("1 with lines lw 2 lc rgb 'black' title 'the serial program'", with_serial)
        self.assertRegex(with_serial, r"(?m)^8 0\.200000$")   # 0.09 s serial over 0.45 s at team 8
        self.assertIn("Speed-up over a team of one thread\\n(the serial program did not run)", without)
        # a team that failed keeps its place on the panel, marked, its team among the tics
        scaling.append(fx.row("pairs-shared", 4, [0.5] * 6))
        scaling[-1].verdict = Check.FAIL
        drawn.clear()
        chart.plot = lambda path, lines: drawn.append("\n".join(lines))
        try:
            chart.draw("c.png", results, scaling)
        finally:
            chart.plot = real
        self.assertIn('set label 1 "pairs-shared: FAIL" at first 4, graph 0.04', drawn[0])
        self.assertIn("set xtics ('1' 1, '4' 4, '8' 8)", drawn[0])
        self.assertNotRegex(drawn[0], r"(?m)^4 \d")   # and no point of it

    def test_chart_says_what_each_mark_is(self):
        # Whiskers named for what a row has (the interval from 6 rounds, the range from 5); a failed
        # and an untimed program keep their rows, marked; the floor's dash stands where the table's
        # vs floor puts it, not at the floor of the median probes.
        cases = [  # results, whiskers in the title, kinds in the key, texts of rows without a time
            ([fx.result("qs-serial", [2.04, 5.72, 3.0, 2.5, 2.2], n=10 ** 7)],
             "whiskers: min to max (under 6 rounds: no 95% interval)", ["min to max"], []),
            ([fx.result("pairs-serial", [0.05] * 6), fx.result("bubble-fixed", [0.09] * 5)],
             "whiskers: each program's kind, as the key says", ["95% interval", "min to max"], []),
            ([fx.result("pairs-serial", [0.05] * 6), fx.result("bubble-fixed", [0.09] * 6),
              fx.result("pairs-shared", [0.5] * 6, team=8)],
             "whiskers: 95% interval of the median", ["95% interval"],
             ["FAIL: no time (a wrong line or exit)", "not timed: stopped at its bound"]),
            ([fx.result("pairs-serial", [0.05] * 6), fx.result("qs-serial", [2.0] * 6, n=10 ** 7)],
             "whiskers: 95% interval of the median", ["95% interval"], ["FAIL: no time (a wrong line or exit)"]),
        ]
        drawn = []
        real, chart.plot = chart.plot, lambda path, lines: drawn.append("\n".join(lines))
        try:
            for results, title, keys, missing in cases:
                for r, verdict in zip(results[1:], [Check.FAIL, Check.NOT_TIMED][:len(missing)]):
                    r.verdict = verdict
                chart.draw("c.png", results, [])
        finally:
            chart.plot = real
        for k, ((results, title, keys, missing), script) in enumerate(zip(cases, drawn)):
            with self.subTest(case=k):
                self.assertIn("\\n%s\\n" % title, script)
                self.assertEqual("no program of this length has a time" in script, k == len(cases) - 1)
                self.assertEqual(re.findall(r"xerrorbars .*? title 'whiskers: ([^']*)'", script), keys)
                for r in results:   # every program keeps its row
                    self.assertIn('"%s" ' % chart.label(r), script)
                for text in missing:
                    self.assertRegex(script, r'(?m)^\d \S+ "%s"$' % re.escape(text))
        # 2.04 to 5.72 s: the range of five rounds, drawn as such
        self.assertRegex(drawn[0], r'(?m)^0 2\.500000000 2\.040000000 5\.720000000 NaN "2\.5 s"$')
        offload = fx.result("pairs-offload", [0.201] * 6, team=Offload.HOST, floor_s=0.226,
                            vs_floor=run_report.Ratio(1.01, 0.94, 1.05, 6, medians=0.89, agrees=False))
        self.assertAlmostEqual(chart.shown_floor(offload), 0.201 / 1.01)
        self.assertEqual(chart.point_text(offload), "0.201 s (1.01! x floor)")
        self.assertEqual(chart.shown_floor(fx.result("qs-serial", [2.0] * 6, n=10 ** 7, floor_s=1.5)), 1.5)

    def test_textbook_rows_both_bubble_loops(self):
        # Both bubble loops beside bubble-fixed, which is the method here said under the table; the
        # header promises intervals only where the rounds give them; a stray ratio gets no speed-up.
        def made(program, loop, walls, loop_walls, ratio):
            runs, loop_runs = fx.runs(walls), fx.runs(loop_walls)
            return run_report.TextbookRow(program=program, loop=loop, n=20000, verdict=Check.OK, problems=[], runs=runs,
                                       loop_runs=loop_runs, summary=run_report.Summary.of(runs),
                                       loop_summary=run_report.Summary.of(loop_runs), vs_textbook=ratio)

        cases = [  # rounds, the header, a line under the table
            (6, "vs textbook (95%)", None),
            (5, "vs textbook ", "no 95% intervals on vs textbook: 5 rounds, fewer than the 6 an interval needs"),
        ]
        for rounds, header, line in cases:
            with self.subTest(rounds=rounds):
                interval = (0.0049, 0.0051) if rounds >= 6 else (None, None)
                rows = [made("bubble-fixed", "bubble-fixed", [0.003] * rounds, [0.6] * rounds,
                             run_report.Ratio(0.005, *interval, rounds, medians=0.005)),
                        made("bubble-fixed", "bubble-shortened", [0.003] * rounds, [0.3] * rounds,
                             run_report.Ratio(0.01, *interval, rounds, medians=0.01)),
                        made("pairs-reduction", "pairs", [0.6] * rounds, [0.2] * rounds,
                             run_report.Ratio(0.611, *interval, rounds, medians=2.9547, agrees=False))]
                shown = export_text.sections([textbook.blocks(rows)])
                joined = " ".join(shown.split())
                self.assertIn(header, next(x for x in shown.splitlines() if x.startswith("program")))
                self.assertEqual("(95%)" in shown, rounds >= 6)
                self.assertRegex(shown, r"(?m)^bubble-fixed +\S+ +bubble-fixed .* 200x +ok$")
                self.assertRegex(shown, r"(?m)^bubble-fixed +\S+ +bubble-shortened .* 100x +ok$")
                self.assertLessEqual(max(len(x) for x in shown.splitlines()), 100, shown)
                self.assertIn("textbook pairs is the odd-even transposition sort with this suite's stop rule", joined)
                self.assertIn("It has no shortened form", joined)
                self.assertRegex(shown, r"(?m)^pairs-reduction .* 0\.6110( \S+)?! +- +ok$")
                self.assertIn("pairs-reduction beside textbook pairs vs textbook 0.61 (the medians give 2.95)", joined)
                self.assertIn("(N-1)^2 = 399,960,001 compare-exchanges at N = 20,000", joined)
                self.assertIn("N(N-1)/2 = 199,990,000 compare-exchanges", joined)
                self.assertIn("The bubble programs keep the full pass, their method", joined)
                self.assertEqual(line is not None and line in joined, line is not None)
        alone = export_text.sections([textbook.blocks(rows[2:])])
        self.assertNotIn("bubble-shortened", alone)
        self.assertNotIn("no shortened form", export_text.sections([textbook.blocks(rows[:2])]))

    def test_footer_says_what_the_settings_gave(self):
        def footer(**changes):
            rounds = dict(seed=9, rounds=6, stopped_because="precision reached", precision=2.0, budget_s=180.0,
                          bound_s=None, cpus=[3] * 7, speeds_before={}, speeds_after={}, speeds=[], imprecise={})
            rounds.update(changes)
            return "\n".join(run_tables.precision_lines(run_report.Rounds(**rounds)))

        exact = footer(rounds=3, stopped_because="budget used", budget_s=0.0, imprecise={"a": -1.0, "b": -1.0})
        self.assertIn("(the rounds --repeat asked for)", exact)
        self.assertNotIn("budget used", exact)
        self.assertEqual(exact.count("fewer than"), 1)
        self.assertIn("budget used", footer(stopped_because="budget used", imprecise={"a": 0.03}))
        self.assertIn("a (+-2.04%)", footer(imprecise={"a": 0.0204}))
        self.assertIn("a (+-3.1%)", footer(imprecise={"a": 0.031}))
        self.assertIn("b (no interval: fewer than 6 rounds)", footer(imprecise={"a": 0.031, "b": -1.0}))

    def test_ratios_held_against_the_medians(self):
        # A one-round ratio against a floor probed 1,000 times too long beside it, five rounds with
        # one such, and intervals that hold or miss the ratio of the medians.
        cases = [  # per-round ratios, ratio of the medians, agrees
            ([0.00059], 1.05, False),
            ([1.02], 1.07, True),
            ([1.34], 1.27, True),
            ([1.34], 1.07, False),
            ([1.37, 3.01, 3.2, 2.9, 3.1], 1.3, False),
            ([1.37, 1.25, 1.3, 1.28, 1.33], 1.3, True),
            ([1.0, 1.01, 1.02, 1.03, 1.04, 1.05, 1.06], 1.03, True),
            ([1.0, 1.01, 1.02, 1.03, 1.04, 1.05, 1.06], 1.3, False),
            ([1.0, 1.01, 1.02, 1.03, 1.04, 1.05, 1.06], 0.7, False),
            ([1.2], float("nan"), False),
            ([1.2], 0.0, False),
        ]
        for values, medians, agrees in cases:
            with self.subTest(values=values, medians=medians):
                ratio = run_report.Ratio.of(values, medians)
                self.assertEqual(ratio.agrees, agrees)
                made = fx.report([fx.result("pairs-shared", [0.47] * len(values), team=2, vs_floor=ratio)])
                shown = report_text(made, [], False)
                row = [line for line in shown.splitlines() if line.startswith("pairs-shared ")][-1]  # the times
                self.assertEqual("!" in row, not agrees)
                self.assertEqual("the rounds' ratio strays from the ratio of the medians" in shown, not agrees)
        self.assertIsNone(run_report.Ratio.of([], 1.0))
        self.assertTrue(run_report.Ratio.of([5.0]).agrees)  # nothing to hold it against

    def test_round_trip_of_rounds_and_ratios(self):
        made = fx.report([fx.result("pairs-serial", [1.0] * 6, vs_floor=run_report.Ratio(1.01, 1.0, 1.02, 6))])
        made.rounds = run_report.Rounds(seed=9, rounds=6, stopped_because="precision reached", precision=2.0,
                                     budget_s=180.0, bound_s=None, cpus=[3] * 7, speeds_before={"3": 5.0e5},
                                     speeds_after={"3": 5.1e5}, speeds=[{"3": 5.0e5}] * 7, imprecise={})
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "r.json")
            publish.write_atomically(path, made)
            self.assertEqual(loader.load(path), made)

    def test_failed_rows_show_no_figures(self):
        # A failed row shows its failure and no figure, in every table; a ratio or speed-up formed
        # against a failed row shows none either, and no warning or stray mark is made of one.
        ratio = run_report.Ratio(0.03, None, None, 1, medians=3.0, agrees=False)
        cases = [  # what fails, the rows expected (program: its cells from the team on, split)
            ([], {"pairs-serial": ["100,000", "1", "2.550", "?", "0.03!", "-", "ok"],
                  "pairs-shared": ["100,000", "2", "0.050", "?", "-", "0.50", "ok"]}),
            (["pairs-serial"], {"pairs-serial": ["100,000", "1", "-", "-", "-", "-", "FAIL"],
                                "pairs-shared": ["100,000", "2", "0.050", "?", "-", "-", "ok"]}),
            (["pairs-shared"], {"pairs-serial": ["100,000", "1", "2.550", "?", "0.03!", "-", "ok"],
                                "pairs-shared": ["100,000", "2", "-", "-", "-", "-", "FAIL"]}),
        ]
        for failing, expected in cases:
            with self.subTest(failing=failing):
                results = [fx.result("pairs-serial", [0.1, 5.0], vs_floor=ratio),
                           fx.result("pairs-shared", [0.05], team=2, vs_serial=run_report.Ratio(0.5, None, None, 1))]
                scaling = [fx.row("pairs-shared", 1, [0.1]), fx.row("pairs-shared", 2, [0.06, 0.3])]
                scaling[1].speedup, scaling[1].efficiency = 1.6, 0.8
                for row in results + scaling[:1 if failing == ["pairs-shared"] else 0]:
                    if row.program in failing:
                        row.verdict = Check.FAIL
                made = fx.report(results, scaling)
                shown = report_text(made, [], True)
                times = shown.split("\n\n")[1].splitlines()[2:]
                self.assertEqual({line.split()[0]: line.split()[1:] for line in times}, expected)
                wide = export_text.table(run_tables.times_table(made.programs, wide=True)).splitlines()[2:]
                for line in wide:
                    cells = line.split()
                    if cells[0] in failing:
                        self.assertEqual(cells[4:13] + cells[14:16], ["-"] * 11, line)
                self.assertEqual("0.03!" in shown, "pairs-serial" not in failing)
                self.assertEqual("strays" in shown, "pairs-serial" not in failing)
                self.assertEqual(caution_text.warning_texts(run_tables.warnings(made.programs, [], 4)) != [],
                                 "pairs-serial" not in failing)   # its spread of 50x
                scaled = export_text.table(run_tables.scaling_table(made.scaling)).splitlines()[2:]
                if failing == ["pairs-shared"]:   # its team of one failed: no speed-up over it
                    self.assertEqual(scaled[0].split()[1:], ["1", "-", "-", "-", "-", "-", "-", "FAIL"])
                    self.assertEqual(scaled[1].split()[4:6], ["-", "-"])
                else:
                    self.assertEqual(scaled[1].split()[4:6], ["1.60", "80%"])

    def test_summary_counts_every_team_row(self):
        # five programs right above a team row that failed and one not timed: the summary counts them
        made = fx.report([fx.result(p, [0.1]) for p in ("pairs-serial", "pairs-shared")],
                         [fx.row("pairs-shared", t, [0.1]) for t in (1, 2, 4, 5)])
        made.scaling[2].verdict, made.scaling[3].verdict = Check.FAIL, Check.NOT_TIMED
        joined = " ".join(report_text(made, [], True).split())
        self.assertIn("2 of 2 programs right; 2 of 3 timed team rows right; 1 not timed: pairs-shared team 5; times "
                      "are whole-process wall times", joined)
        self.assertIn("2 of 2 programs right; times are", " ".join(report_text(fx.report(made.programs), [], False)
                                                                    .split()))

    def test_failed_and_untimed_rows_carry_no_figure(self):
        # A row that failed or was not timed, and a row formed against one, keeps its runs but no
        # ratio, rate or speed-up: not in the record, its JSON, its CSV, nor a comparison's lines.
        ratio = run_report.Ratio(1.5, None, None, 1)
        for verdict in (Check.FAIL, Check.NOT_TIMED):
            with self.subTest(verdict=verdict):
                wrong = fx.result("pairs-serial", [0.1], vs_floor=ratio, vs_peak=ratio, vs_bound=ratio)
                wrong.rates = {"compare_exchanges_per_ns": 9.0}
                right = fx.result("pairs-shared", [0.05], team=2, vs_floor=ratio, vs_serial=ratio)
                rows = [fx.row("pairs-shared", 1, [0.1]), fx.row("pairs-shared", 2, [0.06])]
                for row in rows:
                    row.speedup, row.efficiency = 1.6, 0.8
                wrong.verdict = rows[0].verdict = verdict
                run_report.clear_failed_figures([wrong, right], rows)
                made = json.loads(loader.to_json(fx.report([wrong, right], rows)))
                self.assertEqual([made["programs"][0][name] for name in ("vs_floor", "vs_peak", "vs_bound", "rates")],
                                 [None, None, None, {}])
                self.assertEqual((made["programs"][1]["vs_serial"], made["programs"][1]["vs_floor"]),
                                 (None, json.loads(json.dumps(dataclasses.asdict(ratio)))))
                self.assertEqual([(r["speedup"], r["efficiency"]) for r in made["scaling"]], [(None, None)] * 2)
                table = list(csv.DictReader(io.StringIO(formats.rendered("csv", made))))
                failed = next(r for r in table if (r["record"], r["program"]) == ("program", "pairs-serial"))
                figures = {k: v for k, v in failed.items() if k.startswith(("vs_", "rates"))}
                self.assertEqual(set(figures.values()), {""}, figures)
                self.assertTrue(any(k.startswith("vs_bound") for k in figures))
        outcome = types.SimpleNamespace(rounds=6, stopped_because="budget used",
                                        imprecise={"bubble-fixed": 2.978, "pairs-serial": 0.05})
        plan = types.SimpleNamespace(precision=2.0, seed=1)
        for verdict, listed in [(Change.FAILED, "pairs-serial (+-5.0%)"), (Change.NOT_TIMED, "pairs-serial (+-5.0%)"),
                                (Change.SAME, "bubble-fixed (+-297.8%), pairs-serial (+-5.0%)")]:
            with self.subTest(compared=verdict):
                compared = [compare_report.Compared("bubble-fixed", None, 1.0, verdict, None)]
                legend = compare.paired_account(outcome, plan, {}, {}, compared=compared)[1]
                self.assertEqual(legend[-1], "B/A not within +-2% at 95%: " + listed)

    def test_stored_figures_refused(self):
        # What `report` and `compare` read is held against the runs it summarizes, or refused in
        # one line naming the field; so are files of another kind, and values nested too deep.
        made = fx.report([fx.result("pairs-serial", [1.0, 1.1, 1.2]), fx.result("pairs-shared", [0.5, 0.6], team=2,
                                                                               vs_floor=run_report.Ratio(1.2, None, None, 2))])
        base = json.loads(loader.to_json(made))
        cases = [  # (field path, value) changed, what the refusal says
            ((("programs", 0, "summary", "median_s"), float("nan")), "programs[0].summary.median_s is nan, not a finite"),
            ((("programs", 0, "summary", "median_s"), 1e308), "summary.median_s of pairs-serial is 1e+308, not a time"),
            ((("programs", 0, "summary", "median_s"), 1.05), "summary.median_s of pairs-serial is 1.05, not what its "
                                                             "runs give (1.1)"),
            ((("programs", 0, "summary", "rounds"), 30), "summary.rounds of pairs-serial is 30, not what its runs give"),
            ((("programs", 0, "runs", 0, "user_s"), -2.0), "runs[0].user_s of pairs-serial is -2.0, not a time"),
            ((("programs", 1, "team"), -3), "team of pairs-shared is -3, not a team of 1 to 1024 threads"),
            ((("programs", 1, "team"), 0), "team of pairs-shared is 0, not a team"),
            ((("programs", 1, "program"), "nosuch"), "program of nosuch is no program of this suite (the programs are: "
                                                     "fill-only,"),
            ((("programs", 1, "vs_floor", "median"), float("inf")), "programs[1].vs_floor.median is inf, not a finite"),
            ((("programs", 1, "vs_floor", "median"), -1.0), "vs_floor of pairs-shared is a median of -1.0 over 2"),
            ((("programs", 1, "vs_floor", "rounds"), 9), "vs_floor of pairs-shared is a median of 1.2 over 9 rounds, "
                                                         "not a ratio of its 2 counted runs"),
            ((("programs", 1, "floor_s"), -1.0), "floor_s of pairs-shared is -1.0, not a floor above 0 s"),
            ((("programs",), []), "programs is empty: a report of suite run lists the programs it ran"),
            ((("programs", 0, "runs"), []), "runs of pairs-serial is empty"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "r.json")
            for (where, value), message in cases:
                with self.subTest(where=where, value=value):
                    changed = json.loads(json.dumps(base))
                    place = changed
                    for step in where[:-1]:
                        place = place[step]
                    place[where[-1]] = value
                    with open(path, "w") as f:
                        json.dump(changed, f)
                    with self.assertRaises(SuiteError) as caught:
                        loader.load(path)
                    self.assertTrue(str(caught.exception).startswith((path + ": ", path + " is not a report of suite "
                                                                                     "run: ")), str(caught.exception))
                    self.assertIn(message, str(caught.exception))
            for text, message in [
                ("[" * 100000 + "]" * 100000, "is not a report: its values are nested deeper than this runner reads"),
                ('{"a": ' * 100000 + "1" + "}" * 100000, "is not a report: its values are nested deeper"),
                (json.dumps({"kind": "count", "format": 1}), "is a report of suite count: compare two of them with "
                                                             "suite compare --counts"),
                (json.dumps({"format": 4, "factors": ["1"], "series": []}), "is a report of suite scale"),
            ]:
                with self.subTest(text=text[:20]):
                    with open(path, "w") as f:
                        f.write(text)
                    with self.assertRaises(SuiteError) as caught:
                        loader.load(path)
                    self.assertTrue(str(caught.exception).startswith("%s %s" % (path, message)))
            # a program that could not start failed in no time: its report reads back as it was
            unstarted = fx.result("pairs-serial", [0.0, 0.0])
            for run in unstarted.runs:
                run.wall_s = run.user_s = 0.0
            unstarted.summary, unstarted.verdict = run_report.Summary.of(unstarted.runs), Check.FAIL
            unstarted.problems = ["pairs-serial: cannot start"]
            failed = fx.report([unstarted])
            failed.verdict, failed.failures = Check.FAIL, unstarted.problems
            publish.write_atomically(path, failed)
            self.assertEqual(loader.load(path), failed)

    def test_every_kind_checked_as_its_command_writes_it(self):
        # A report of any kind holding what its command could not have written is refused in one
        # line naming the field, by every reader (report, compare); the shipped samples read.
        here = os.path.dirname(os.path.realpath(__file__))
        samples = {"run": os.path.join(here, "..", "docs", "sample-run.json"),
                   "count": os.path.join(here, "fixtures", "count.json"),
                   "compare": os.path.join(here, "fixtures", "compare.json"),
                   "reports": os.path.join(here, "fixtures", "compare-reports.json"),
                   "scale": os.path.join(here, "fixtures", "scale.json")}
        cases = [  # sample, (field path, value) changed, what the refusal names
            ("count", (("programs", 0, "events", "Ir"), -5), "programs[0].events.Ir is -5, not a count"),
            ("count", (("programs", 0, "events", "Ir"), float("nan")), "programs[0].events.Ir is nan, not a whole number"),
            ("count", (("programs", 0, "events", "Ir"), 1.5), "programs[0].events.Ir is 1.5, not a whole number"),
            ("count", (("programs", 0, "events", "Ir"), 10 ** 30), "programs[0].events.Ir is a number of 31 digits"),
            ("count", (("programs", 0, "places", "program", "Dr"), -1), "programs[0].places['program'].Dr is -1"),
            ("count", (("programs", 0, "team"), -2), "programs[0].team is -2, not a team of 1 to 1024 threads"),
            ("count", (("programs", 0, "program"), "nope"), "programs[0].program is 'nope', no program of this suite"),
            ("count", (("programs", 0, "problems"), ["a wrong line"]), "programs[0].verdict is ok with 1 problems"),
            ("compare", (("rows", 0, "ratio", "median"), float("nan")), "rows[0].ratio.median is nan, not a finite number"),
            ("compare", (("rows", 0, "a_median_s"), -1), "rows[0].a_median_s is -1.0, not a time above 0 s"),
            ("compare", (("rows", 0, "p"), 7), "rows[0].p is 7.0, not a p-value from 0 to 1"),
            ("compare", (("rows", 0, "p"), 0.001), "rows[0].verdict is 'no difference', which its p of 0.001"),
            ("compare", (("rows", 0, "verdict"), "slower"), "rows[0].verdict is 'slower', which its p of 0.438"),
            ("compare", (("rows", 0, "program"), "nope"), "rows[0].program is 'nope', no program of this suite"),
            ("reports", (("rows", 0, "verdict"), "faster"), "rows[0].verdict is 'faster', which its p of 1"),
            ("reports", (("rows", 0, "ratio_of_medians"), 0), "rows[0].ratio_of_medians is 0.0, not a ratio above 0"),
            ("scale", (("series", 0, "points", 0, "summary", "median_s"), float("nan")),
             "series[0].points[0].summary.median_s is nan, not a finite number"),
            ("scale", (("series", 0, "exponent"), float("inf")), "series[0].exponent is inf, not a finite number"),
            ("scale", (("series", 0, "points", 0, "vs_floor", "low"), 1.5), "series[0].points[0].vs_floor is a median"),
            ("scale", (("sizes", 0, "factor"), []), "sizes[0].factor is an empty list, not a text"),
            ("run", (("machine", "openmp_runtimes", 0, "name"), "libiomp5"),
             "machine.openmp_runtimes[0].name is 'libiomp5', no OpenMP runtime the runner takes (libgomp, libomp)"),
            ("run", (("machine", "usable_cpus"), 0), "machine.usable_cpus is 0, not a count of CPUs from 1"),
            ("run", (("machine", "cpu_quota"), {"cpus": -1.5, "quota_us": 1, "period_us": 1, "source": "cpu.max"}),
             "machine.cpu_quota.cpus is -1.5, not above 0"),
            ("run", (("floors", "regions", "1", "empty", "median_us"), -0.5),
             'floors.regions["1"].empty.median_us is -0.5, not a cost from 0'),
            ("run", (("floors", "regions", "0"), {}), 'floors.regions["0"] is a team of \'0\', not one of 1 to 1024'),
            ("run", (("floors", "regions", "2", "flag_store"), {"min_us": 1.0}),
             'floors.regions["2"].flag_store.median_us is missing: a probe gives its median'),
            ("run", (("floors", "regions", "2"), {"empty": {"median_us": 1.0}}),
             'floors.regions["2"].flag_store is missing: the probe gives each region at each team'),
            ("run", (("floors",), None), "floors is null beside 3 lengths where parallel pays"),
            ("run", (("floors", "rates_per_ns", "fill"), -1), "floors.rates_per_ns.fill is -1.0, not a rate from 0"),
            ("run", (("runtime_regions",), {"libiomp5": {}}), "runtime_regions is keyed by 'libiomp5', no OpenMP"),
            ("run", (("runtime_regions", "libgomp", "2", "empty", "min_us"), -1), 'runtime_regions.libgomp["2"].empty.'
                                                                                 'min_us is -1.0, not a cost from 0'),
            ("run", (("cautions", 0, "facts"), {}), "cautions[0].facts is not the facts of a warning of kind"),
            ("run", (("programs", 0, "n"), 10 ** 12), "programs[0].n is 1000000000000, not a length of 2 to 100000000"),
            ("run", (("break_even", 0, "fastest_team"), 0), "break_even[0].fastest_team is 0, not a team of 1 to 1024"),
            ("run", (("break_even", 0, "break_even_n"), -5), "break_even[0].break_even_n is -5, not a length"),
            ("run", (("break_even", 0, "by"), "guess"), "break_even[0].by is 'guess', not floors or own_cost"),
            ("run", (("break_even", 0, "base"), "nope"), "break_even[0].base is 'nope', no program of this suite"),
            ("built", (("textbook", 0, "program"), "nope"), "textbook[0].program is 'nope', no program of this suite"),
            ("built", (("textbook", 0, "n"), 0), "textbook[0].n is 0, not a length of 1 to"),
            ("built", (("textbook", 0, "loop_summary", "median_s"), 5.0), "textbook[0].loop.summary.median_s is 5.0, "
                                                                           "not what its runs give"),
            ("built", (("textbook", 0, "problems"), ["x"]), "textbook[0].verdict is ok with 1 problems"),
            ("built", (("breakdown", 0, "wall_s"), -1), "breakdown[0].wall_s is -1.0, not a time from 0 s"),
            ("built", (("breakdown", 0, "counts", "passes"), -3), "breakdown[0].counts.passes is -3, not a count"),
            ("built", (("breakdown", 0, "program"), "nope"), "breakdown[0].program is 'nope', no program"),
            ("count", (("machine", "openmp_runtimes"), [{"name": "gomp", "how": "as linked", "library": None,
                                                         "resolved": None, "version": None}]),
             "machine.openmp_runtimes[0].name is 'gomp', no OpenMP runtime the runner takes"),
            ("scale", (("series", 0, "points"), []), "series[0].points is empty: a series holds a point at each size"),
            ("scale", (("break_even", 0, "break_even_team"), None), "break_even[0].break_even_team is null beside a "
                                                                    "break_even_n of 20356"),
            ("run", (("break_even", 0, "floor_n"), None), "break_even[0].floor_team is 8 beside a floor_n of null"),
            ("scale", (("machine", "usable_cpus"), -3), "machine.usable_cpus is -3, not a count of CPUs"),
            ("run", (("programs", 0, "runs", 1, "stdout"), "1 2 3\n"), "runs[1] of fill-only is a run that printed "
                                                                       "'1 2 3\\n' (exit 0), not the program's line"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            for kind, path in samples.items():
                with self.subTest(sample=kind):
                    self.assertEqual(readback.read(path)[0], "compare" if kind == "reports" else kind)
            with open(samples["run"]) as f:
                started = json.load(f)   # the floor probe's team start beside the regions, as it prints it now
            for kinds in started["floors"]["regions"].values():
                kinds["team_start"] = {"median_us": 40.5, "min_us": 39.0, "max_us": 52.0, "mean_us": 41.0}
                kinds["qsort_team"] = {"median_us": 7000.0, "min_us": 6900.0, "max_us": 7400.0, "mean_us": 7050.0,
                                       "share": 0.8}
            samples["started"] = os.path.join(tmp, "started.json")
            with open(samples["started"], "w") as f:
                json.dump(started, f)
            self.assertEqual(readback.read(samples["started"])[0], "run")
            # a run with textbook rows and a breakdown, made of the sample's bubble-fixed
            row = started["programs"][1]
            started["textbook"] = [dict(program=row["program"], loop=row["program"], n=20000, verdict="ok", problems=[],
                                        runs=row["runs"], loop_runs=row["runs"], summary=row["summary"],
                                        loop_summary=row["summary"], vs_textbook=None)]
            started["breakdown"] = [dict(program=row["program"], parts={"fill": 0.001, "kernels": 0.09}, rounds=2,
                                         wall_s=0.097, main_s=0.093, program_s=0.095, counts={"passes": 99999})]
            samples["built"] = os.path.join(tmp, "built.json")
            with open(samples["built"], "w") as f:
                json.dump(started, f)
            self.assertEqual(readback.read(samples["built"])[0], "run")
            path = os.path.join(tmp, "r.json")
            for kind, (where, value), message in cases:
                with self.subTest(kind=kind, where=where, value=value):
                    with open(samples[kind]) as f:
                        changed = json.load(f)
                    place = changed
                    for step in where[:-1]:
                        place = place[step]
                    place[where[-1]] = value
                    with open(path, "w") as f:
                        json.dump(changed, f)
                    with self.assertRaises(SuiteError) as caught:
                        readback.read(path)
                    self.assertIn(message, str(caught.exception))
                    self.assertTrue(str(caught.exception).startswith(path), str(caught.exception))
                    self.assertNotIn("\n", str(caught.exception))

    def test_cautions_and_the_stop_kept_as_values(self):
        made = fx.report([fx.result("pairs-serial", [1.0, 2.0], load=(9.0, 1.0, 1.0))])
        made.cautions = run_tables.warnings(made.programs, [], 4) + rounds.noise_warnings({0: 100.0, 1: 100.0},
                                                                                      {0: 150.0, 1: 100.0})
        made.warnings = caution_text.warning_texts(made.cautions)
        made.rounds = run_report.Rounds(seed=9, rounds=6, stopped_because=STOP_TEXT[Stop.BUDGET], precision=2.0,
                                     budget_s=180.0, bound_s=None, cpus=[3] * 7, speeds_before={}, speeds_after={},
                                     speeds=[{}] * 7, imprecise={}, stopped=Stop.BUDGET)
        data = json.loads(loader.to_json(made))
        self.assertEqual([c["noise"] for c in data["cautions"]], ["spread", "loaded", "uneven_cpus", "cpus_moved"])
        self.assertEqual(data["cautions"][1]["facts"], {"cpus": 4, "loaded": [["pairs-serial", 9.0]]})
        self.assertEqual((data["rounds"]["stopped"], data["rounds"]["stopped_because"]), ("budget", "budget used"))
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "r.json")
            publish.write_atomically(path, made)
            loaded = loader.load(path)
            self.assertEqual(loaded, made)   # the figures of every caution come back as they were made
            self.assertIs(loaded.cautions[3].noise, Noise.CPUS_MOVED)
            self.assertIs(loaded.rounds.stopped, Stop.BUDGET)
            self.assertEqual(caution_text.warning_texts(loaded.cautions), made.warnings)
            for older in (3, 4):   # files of the formats before the values: their texts only
                with self.subTest(format=older):
                    data["format"] = older
                    data.pop("cautions")
                    data["rounds"].pop("stopped")
                    with open(path, "w") as f:
                        json.dump(data, f)
                    loaded = loader.load(path)
                    self.assertEqual((loaded.cautions, loaded.rounds.stopped), ([], None))
                    self.assertEqual(loaded.warnings, made.warnings)
                    data["cautions"], data["rounds"]["stopped"] = [], None

    def test_typed_values_round_trip(self):
        made = fx.report([fx.result("pairs-offload", [1.0], team=Offload.DEVICE, settings={"ACC_DEVICE_TYPE": "nvidia"}),
                          fx.result("pairs-shared", [1.0], team=4)])
        made.verdict, made.programs[1].verdict = Check.FAIL, Check.FAIL
        data = json.loads(loader.to_json(made))
        self.assertEqual((data["verdict"], data["programs"][0]["team"], data["programs"][1]["team"]),
                         ("FAIL", "device", 4))   # the JSON keeps the texts
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "r.json")
            publish.write_atomically(path, made)
            loaded = loader.load(path)
            self.assertIs(loaded.verdict, Check.FAIL)
            self.assertIs(loaded.programs[0].team, Offload.DEVICE)
            self.assertEqual((loaded.programs[1].team, loaded.programs[1].verdict), (4, Check.FAIL))
            self.assertIs(type(loaded.programs[1].team), int)
            absent = object()   # the field taken out
            cases = [  # a field changed in the JSON, what the refusal names, in a reader's words
                (("verdict",), "failed", "verdict is 'failed', not one of ok, FAIL, not timed"),
                (("programs", 0, "verdict"), "Ok", "programs[0].verdict is 'Ok', not one of ok, FAIL"),
                (("programs", 0, "team"), "gpu", "programs[0].team is 'gpu', not a whole number or one of host, device"),
                (("programs", 1, "team"), True, "programs[1].team is true, not a whole number or one of host"),
                (("programs", 0, "verdict"), True, "programs[0].verdict is true, not one of ok, FAIL"),
                (("programs", 0, "summary"), absent, "programs[0].summary is missing"),
                (("programs", 1, "bogus"), 1, "programs[1].bogus is no field this runner knows"),
                (("programs",), {"a": 1}, "programs is an object, not a list"),
                (("programs", 0, "runs", 0, "maxrss_kib"), 10 ** 300, "programs[0].runs[0].maxrss_kib is a number of "
                                                                       "301 digits, not a number this runner writes"),
                (("programs", 0, "runs", 0, "stdout"), None, "programs[0].runs[0].stdout is null, not a text"),
                (("machine", "openmp_runtimes"), [{"name": "libomp"}], "machine.openmp_runtimes[0].how is missing"),
                (("machine", "cpu_quota"), {"cpus": "2", "quota_us": 1, "period_us": 1, "source": "x"},
                 "machine.cpu_quota.cpus is '2', not a number"),
                (("machine", "offload", "cache"), {"SORTSUITE_OFFLOAD": 1}, "machine.offload.cache.SORTSUITE_OFFLOAD is 1, "
                                                                           "not a text"),
                (("runtime_regions",), {"libomp": {"2": {"empty": {"median_us": "x"}}}},
                 'runtime_regions.libomp["2"].empty.median_us is \'x\', not a number'),
            ]
            for where, value, message in cases:
                with self.subTest(where=where, value=value):
                    changed = json.loads(loader.to_json(made))
                    place = changed
                    for step in where[:-1]:
                        place = place[step]
                    if value is absent:
                        del place[where[-1]]
                    else:
                        place[where[-1]] = value
                    with open(path, "w") as f:
                        json.dump(changed, f)
                    with self.assertRaises(SuiteError) as caught:
                        loader.load(path)
                    said = str(caught.exception)
                    self.assertTrue(said.startswith("%s is not a report of suite run: " % path), said)
                    self.assertIn(message, said)
                    for internal in ("ProgramResult", "Machine", "runner.", "Check", "lacks", "none of", "expected "):
                        self.assertNotIn(internal, said)

    def test_every_warning_has_its_text(self):
        cases = [  # a warning of each kind, a part of its text
            (Caution(Noise.SPREAD, dict(name="qs-serial", spread=1.75)), "qs-serial: the slowest counted run took 1.75x"),
            (Caution(Noise.SPREAD_AT_SIZE, dict(program="qs-serial", team=1, n=12500, spread=2.0)),
             "qs-serial team 1 at N = 12,500: the slowest counted run took 2.00x"),
            (Caution(Noise.LOADED, dict(cpus=4, loaded=[("a", 5.0), ("b", 6.5)])), "above the 4 CPUs before a (5.00), b (6.50):"),
            (Caution(Noise.LOADED_RUNS, dict(cpus=4, highest=6.5, loaded=2, runs=9)), "(up to 6.50) before 2 of the 9"),
            (Caution(Noise.UNEVEN_CPUS, dict(when="after", slowest=1.5, fastest_cpu=3, limit=1.2, slow_cpus=[1, 2])),
             "speeds after the rounds: the slowest took 1.50x as long as the fastest (CPU 3) on the same kernel; "
             "slower than 1.2x: CPU 1, 2"),
            (Caution(Noise.CPUS_MOVED, dict(changes=[(0, 1.25), (2, 0.5)])), "rounds: CPU 0 1.25x, CPU 2 0.50x (time"),
            (Caution(Noise.BUSY_CPUS, dict(key="pairs-shared", busy=3, cpus=8, load=None, team=8, joins=None)),
             "keep about 3 of the 8 usable CPUs busy (load average unknown), fewer than its team of 8 needs: each of "
             "its many joins"),
            (Caution(Noise.TEAM_OVER_CPUS, dict(key="pairs-shared", team=16, cpus=8, joins=2000)),
             "its team of 16 is larger than the 8 usable CPUs: each of its about 2,000 joins"),
            (Caution(Noise.OTHER_RUNNERS, neighbours.caution([(41, [0, 1, 2, 5], ["suite", "run", "--chart", "a b.png"]),
                                                              (42, [7], ["suite", "scale"])]).facts),
             "during the rounds (pid 41 on CPUs 0-2,5: suite run --chart 'a b.png'; pid 42 on CPUs 7: suite scale)"),
        ]
        self.assertEqual({c.noise for c, _ in cases}, set(Noise))
        for caution, part in cases:
            with self.subTest(noise=caution.noise):
                self.assertIn(part, caution_text.warning_text(caution))
                # and what to do about it: pin the run, wait, or run a smaller team
                self.assertRegex(caution_text.warning_text(caution), r"taskset -c|quieter|--threads")

    def test_write_atomically_keeps_the_old_report(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "r.json")
            with open(path, "w") as f:
                f.write("the old report")
            broken = fx.report([fx.result("pairs-serial", [1.0])])
            broken.notes = [object()]   # cannot be written as JSON: the write fails halfway
            with self.assertRaises(TypeError):
                publish.write_atomically(path, broken)
            with open(path) as f:
                self.assertEqual(f.read(), "the old report")
            self.assertEqual(os.listdir(tmp), ["r.json"])
            with self.assertRaises(SuiteError) as caught:
                publish.write_atomically(os.path.join(tmp, "no", "r.json"), broken)
            self.assertIn("cannot write", str(caught.exception))

    def test_check_writable(self):
        with tempfile.TemporaryDirectory() as tmp:
            existing = os.path.join(tmp, "old.json")
            with open(existing, "w") as f:
                f.write("kept")
            publish.check_output_file(existing)
            with open(existing) as f:
                self.assertEqual(f.read(), "kept")
            publish.check_output_file(os.path.join(tmp, "new.json"))
            self.assertEqual(sorted(os.listdir(tmp)), ["old.json"])
            fifo = os.path.join(tmp, "fifo")
            os.mkfifo(fifo)
            for path, message in ((tmp, "is a directory"), (os.path.join(tmp, "no", "r.json"), "No such file"),
                                  (fifo, "not a regular file")):
                with self.subTest(path=path), self.assertRaises(SuiteError) as caught:
                    publish.check_output_file(path)
                self.assertIn(message, str(caught.exception))


PNG = files.PNG_START + b"\x00\x00\x00\x0dIHDR" + b"\x00" * 8000 + files.PNG_END


class OutputsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name, text=None, mode=None):
        made = os.path.join(self.dir, name)
        if text is not None:
            with open(made, "w") as f:
                f.write(text)
        if mode is not None:
            os.chmod(made, mode)
        return made

    def test_written_through_links_with_the_right_mode(self):
        cases = [  # what the path is, the umask, the mode the written file has
            ("new", 0o022, 0o644),
            ("new", 0o077, 0o600),
            ("existing", 0o022, 0o640),
            ("link to existing", 0o022, 0o640),
            ("link to nothing yet", 0o027, 0o640),
        ]
        for kind, mask, mode in cases:
            with self.subTest(kind=kind, umask=oct(mask)), tempfile.TemporaryDirectory() as tmp:
                target = os.path.join(tmp, "r.json")
                path = target
                if kind in ("existing", "link to existing"):
                    with open(target, "w") as f:
                        f.write("old")
                    os.chmod(target, 0o640)
                if kind.startswith("link"):
                    path = os.path.join(tmp, "link.json")
                    os.symlink("r.json", path)
                old = os.umask(mask)
                try:
                    files.write_text(path, "the report\n")
                finally:
                    os.umask(old)
                with open(target) as f:
                    self.assertEqual(f.read(), "the report\n")
                self.assertEqual(os.stat(target).st_mode & 0o777, mode)
                self.assertEqual(os.path.islink(path), kind.startswith("link"))
                self.assertEqual(sorted(os.listdir(tmp)), sorted({"r.json", os.path.basename(path)}))

    def test_devices_as_streams(self):
        files.write_text(os.devnull, "the report\n")
        with self.assertRaises(SuiteError) as caught:
            files.write_text("/dev/full", "the report\n")
        self.assertIn("cannot write /dev/full: No space left on device", str(caught.exception))
        files.check("json", os.devnull)

    def test_unfinished_images_refused(self):
        cases = [  # what gnuplot left, whether it is whole
            (PNG, True), (PNG[:len(PNG) - 6], False), (b"", False), (PNG[:4096], False),
            (b"<svg>\n</svg>\n", True), (b"<svg>\n<g>", False)]
        for data, whole in cases:
            with self.subTest(data=data[:12], size=len(data)):
                chart = self.path("c.png", "the old chart")

                def make(temporary, data=data):
                    with open(temporary, "wb") as f:
                        f.write(data)
                if whole:
                    files.produce(chart, make, files.image_complete)
                    with open(chart, "rb") as f:
                        self.assertEqual(f.read(), data)
                    continue
                with self.assertRaises(SuiteError) as caught:
                    files.produce(chart, make, files.image_complete)
                self.assertIn("came out incomplete", str(caught.exception))
                with open(chart) as f:
                    self.assertEqual(f.read(), "the old chart")
                self.assertEqual(os.listdir(self.dir), ["c.png"])

    def test_same_file(self):
        report_path = self.path("r.json", "{}")
        os.symlink("r.json", self.path("link.json"))
        cases = [  # two paths, whether they end at one file
            (report_path, report_path, True),
            (report_path, os.path.join(self.dir, ".", "r.json"), True),
            (report_path, self.path("link.json"), True),
            (report_path, self.path("c.png"), False),
            (self.path("new.png"), self.path("new.png"), True),
        ]
        for first, second, same in cases:
            with self.subTest(first=first, second=second):
                self.assertEqual(files.same_file(first, second), same)

    def test_space_checked_before_the_work(self):
        files.check_space([self.path("r.json")], 1024)
        with self.assertRaises(SuiteError) as caught:
            files.check_space([self.path("r.json")], 1 << 62)
        self.assertIn("bytes free, and the report needs about", str(caught.exception))
        files.check_space(["/dev/full"], 1 << 62)   # a stream: its room cannot be known


if __name__ == "__main__":
    unittest.main(verbosity=2)
