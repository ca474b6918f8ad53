#!/usr/bin/env python3
"""Tests of `suite scale`'s arithmetic: the factors and the lengths they give, the exponent fitted
to synthetic timings, and the exponents the cost models expect."""
import json
import math
import random
import re
import statistics
import types
import unittest
from fractions import Fraction

import runner_fixtures as fx
from runner.render import chart, export_text, scale_tables
from runner.measure import floors, probing
from runner.records import loader, readback, run_report, scale_report
from runner.commands import scale
from runner.base.errors import SuiteError
from runner.base.programs import BY_NAME, Sizes
from runner.base.kinds import Check


SIZES = [{"factor": "1/8", "n": 1250, "n_large": 12500, "build_dir": "build/scale-1-8"},
         {"factor": "1", "n": 10000, "n_large": 100000, "build_dir": "build/scale-1"}]

class ScaleTest(unittest.TestCase):
    def test_factors(self):
        self.assertEqual(scale.parse_factors("1, 1/8,0.5,1/4,2/16"), [Fraction(1, 8), Fraction(1, 4), Fraction(1, 2), 1])
        for text in ("0,1", "-1/2,1", "1/0,1", "a,1", "1,,2", "1", "1,1.0", "1/1000000,1", "1,11"):
            with self.subTest(text=text), self.assertRaises(SuiteError):
                scale.parse_factors(text)
        # without the qsort programs the pair sorts may go past 1,000,000, their long length held
        self.assertEqual(scale.parse_factors("10,16", long=False), [10, 16])
        self.assertEqual(scale.sizes_for(Fraction(16), long=False), Sizes(1_600_000, 10_000_000))
        self.assertEqual(scale.sizes_for(Fraction(10), long=False), Sizes(1_000_000, 100_000_000))
        for text in ("1,1001", "1,11"):
            with self.subTest(text=text, long=False), self.assertRaises(SuiteError) as caught:
                scale.parse_factors(text, long=text == "1,11")
            self.assertIn("100000000", str(caught.exception))

    def test_break_even_brackets(self):
        # lengths around each prediction as factors of its program's default length: a qsort's four
        # times either way, a pair sort's twice (its time grows as N^2); near ones once; none past
        # what the build accepts
        chunked, shared = BY_NAME["qs-chunked"], BY_NAME["pairs-shared"]
        cases = [
            ([(chunked, 2, 400_000)], True, ["1/100", "1/50", "1/25", "2/25", "4/25"]),
            ([(shared, 4, 1_000_000)], False, ["5", "7", "10", "14", "20"]),
            # two teams' predictions close together share their lengths
            ([(chunked, 2, 400_000), (chunked, 4, 410_000)], True, ["1/100", "1/50", "1/25", "2/25", "4/25"]),
            # with the qsort programs the largest factor is 10: a bracket above it loses its top
            ([(chunked, 4, 40_000_000)], True, ["1", "2", "4", "8"]),
            ([(shared, 4, 80_000_000)], False, ["400", "560", "800"]),
        ]
        for predictions, long, expected in cases:
            with self.subTest(predictions=[(p.name, n) for p, _, n in predictions]):
                got = scale.bracket_factors(predictions, long)
                self.assertEqual(got, [Fraction(f) for f in expected])
                p, _, length = predictions[0]   # the first prediction itself is among the lengths
                self.assertIn(length, [scale.rounded(f * Sizes().of(p)) for f in got])

    def test_lengths(self):
        cases = [(Fraction(1, 8), Sizes(12500, 1250000)), (Fraction(1, 3), Sizes(33333, 3333333)),
                 (Fraction(2, 3), Sizes(66667, 6666667)), (Fraction(1, 256), Sizes(391, 39063)),
                 (Fraction(1, 512), Sizes(195, 19531)), (Fraction(2), Sizes(200000, 20000000)),
                 (Fraction(1), Sizes())]
        for factor, sizes in cases:
            with self.subTest(factor=factor):
                self.assertEqual(scale.sizes_for(factor), sizes)

    def test_fit_on_synthetic_timings(self):
        ns = [12500, 25000, 50000, 100000]
        cases = [  # timings, the exponent fitted lies in [low, high]
            ([3e-9 * n ** 2 for n in ns], 2.0, 2.0),
            ([5e-6 * n for n in ns], 1.0, 1.0),
            ([0.25] * 4, 0.0, 0.0),
            # Noise symmetric about the middle of the lengths leaves the slope; a tilt in it does not.
            ([2e-9 * n ** 2 * f for n, f in zip(ns, (1.05, 0.95, 0.95, 1.05))], 2.0, 2.0),
            ([2e-9 * n ** 2 * f for n, f in zip(ns, (1.05, 1.0, 1.0, 0.95))], 1.95, 1.97),
            # Joins (linear) and work (quadratic) together: between the two.
            ([1e-6 * n + 1e-11 * n ** 2 for n in ns], 1.05, 1.95),
        ]
        for times, low, high in cases:
            with self.subTest(times=times):
                fitted = scale.fit_exponent(ns, times)
                self.assertGreaterEqual(fitted, low - 1e-9)
                self.assertLessEqual(fitted, high + 1e-9)
        # Two points: the slope between them; no fit from one length or from a time that is not positive.
        self.assertAlmostEqual(scale.fit_exponent([10, 1000], [1.0, 10.0]), 0.5)
        self.assertIsNone(scale.fit_exponent([100, 100], [1.0, 2.0]))
        self.assertIsNone(scale.fit_exponent([100, 200], [1.0, 0.0]))
        self.assertIsNone(scale.fit_exponent([100, 200], [1.0, None]))

    def test_exponent_intervals(self):
        # Two lengths a decade apart with the same spread: the slope's interval is that spread's
        # 95% over the decade, twice over; a missing spread gives none.
        sigma, decade = 0.05, math.log(10)
        low, high = scale.fit_interval([1000, 10000], [1.0, 100.0], [sigma, sigma])
        self.assertAlmostEqual((low + high) / 2, 2.0)
        self.assertAlmostEqual(high - low, 2 * scale.Z95 * sigma * math.sqrt(2) / decade)
        self.assertIsNone(scale.fit_interval([1000, 10000], [1.0, 100.0], [sigma, None]))
        self.assertIsNone(scale.fit_interval([1000, 10000], [1.0, None], [sigma, sigma]))
        # On seeded noise about a true N^2, the interval from ten rounds a size holds 2 at least
        # about as often as it says; five rounds give no interval at all.
        rng = random.Random(42)
        ns = [12500, 25000, 50000, 100000]

        def series(rounds):
            points = {("bubble-fixed", 1): [
                scale_report.ScalePoint(factor="1", n=n, team=1, verdict=Check.OK, problems=[],
                                   runs=made, summary=run_report.Summary.of(made), work={}, work_unit=None,
                                   ns_per_unit=None, load=[0.1])
                for n in ns for made in [fx.runs([9e-12 * n * n * rng.lognormvariate(0, 0.1) for _ in range(rounds)])]]}
            return scale.fitted(points)[0]

        held = 0
        for _ in range(200):
            s = series(10)
            self.assertLessEqual(s.exponent_low, s.exponent)
            self.assertLessEqual(s.exponent, s.exponent_high)
            held += s.exponent_low <= 2 <= s.exponent_high
        self.assertGreaterEqual(held, 190)
        few = series(5)
        self.assertIsNotNone(few.exponent)
        self.assertEqual((few.exponent_low, few.exponent_high), (None, None))

    def test_fits_table_shows_the_intervals_it_has(self):
        # The headers promise intervals only where the rounds gave some; the net exponent's comes
        # from the program's and fill-only's intervals at each N, and the prose says what fill-only's is.
        def points(name, times, rounds):
            return [scale_report.ScalePoint(factor="1", n=n, team=1, verdict=Check.OK, problems=[], runs=made,
                                       summary=run_report.Summary.of(made), work={}, work_unit=None, ns_per_unit=None,
                                       load=[0.1])
                    for n, t in zip((12500, 100000), times) for made in [fx.runs([t * (1 + k / 100) for k in range(rounds)])]]

        for rounds, header in ((6, "time exponent (95%)"), (5, "time exponent")):
            with self.subTest(rounds=rounds):
                made = {("fill-only", 1): points("fill-only", [0.0015, 0.002], rounds),
                        ("bubble-fixed", 1): points("bubble-fixed", [0.0035, 0.13], rounds)}
                for pt, base in zip(made[("bubble-fixed", 1)], made[("fill-only", 1)]):
                    pt.net_s = pt.summary.median_s - base.summary.median_s
                series = scale.fitted(made)
                result = scale_report.ScaleReport(started="t", command=["suite", "scale"], factors=["1/8", "1"], sizes=SIZES,
                                             repeat=rounds, team_sizes=[], peak_rss_exact=True, machine=fx.machine(),
                                             verdict=Check.OK, failures=[], warnings=[], series=series)
                text = export_text.sections(scale_tables.sections(result))
                fits = text.split("\n\n")[2].splitlines()
                self.assertIn(header, fits[0])
                self.assertEqual(fits[0].count("(95%)"), 2 if rounds == 6 else 0)   # not the work's, exact
                bubble = next(line for line in fits if line.startswith("bubble-fixed"))
                joined = " ".join(text.split())
                if rounds == 6:
                    self.assertRegex(bubble, r"^bubble-fixed +1 +12,500-100,000 +1\.74 1\.7\d-1\.7\d +2\.00 1\.9\d-2\.0\d +- ")
                    self.assertIn("(95%): the interval of the exponent from the medians' 95% intervals", joined)
                else:
                    self.assertRegex(bubble, r"^bubble-fixed +1 +12,500-100,000 +1\.74 +2\.00 +- ")
                    self.assertIn("no intervals on the exponents", joined)
                self.assertIn("fill-only: the process start, the fill", joined)
                self.assertRegex(text, r"(?m)^fill-only .* 0 \(start\) to 1 \(fill\)$")
                # the intervals round-trip through the JSON; a format-9 file, without them, reads as none
                data = loader.json_form(result)
                again = readback.typed("scale", json.loads(json.dumps(data)))
                self.assertEqual([s.exponent_low for s in again.series], [s.exponent_low for s in series])
                data["format"] = 9
                for s in data["series"]:
                    for name in ("exponent_low", "exponent_high", "net_exponent_low", "net_exponent_high"):
                        del s[name]
                self.assertEqual({s.exponent_high for s in readback.typed("scale", data).series}, {None})

    def test_points_below_their_floor_named(self):
        # a point whose time stands under its floor (vs floor median below 0.98) is named under the
        # table, with why such a floor is none; one at its floor is not
        made = fx.runs([0.01] * 6)
        pts = [scale_report.ScalePoint(factor=f, n=n, team=4, verdict=Check.OK, problems=[], runs=made,
                                  summary=run_report.Summary.of(made), work={}, work_unit=None, ns_per_unit=None,
                                  load=[0.1], vs_floor=run_report.Ratio(median=ratio, low=None, high=None, rounds=6))
               for f, n, ratio in (("1/8", 43842, 0.79), ("1", 350736, 1.0))]
        series = scale.fitted({("qs-chunked", 4): pts})
        result = scale_report.ScaleReport(started="t", command=["suite", "scale"], factors=["1/8", "1"], sizes=SIZES,
                                     repeat=6, team_sizes=[4], peak_rss_exact=True, machine=fx.machine(),
                                     verdict=Check.OK, failures=[], warnings=[], series=series)
        joined = " ".join(export_text.sections(scale_tables.sections(result)).split())
        self.assertIn("below its floor: qs-chunked team 4 N = 43,842 at 0.79; a floor is what the method cannot go "
                      "below", joined)
        self.assertNotIn("350,736 at 1.00", joined)

    def test_chart_of_growth(self):
        # A panel per series: its exponents with their intervals in the title, the reference slopes
        # through its largest N, whiskers named; a series with no point right keeps its panel, marked.
        def points(times, rounds, failed=()):
            return [scale_report.ScalePoint(factor="1", n=n, team=1, verdict=Check.FAIL if n in failed else Check.OK,
                                       problems=[], runs=made, summary=run_report.Summary.of(made), work={},
                                       work_unit=None, ns_per_unit=None, load=[0.1])
                    for n, t in zip((12500, 100000), times) for made in [fx.runs([t * (1 + k / 100) for k in range(rounds)])]]

        made = {("bubble-fixed", 1): points([0.002, 0.128], 6), ("pairs-serial", 1): points([0.001, 0.064], 5),
                ("qs-serial", 1): points([1.0, 2.0], 6, failed=(12500, 100000))}
        drawn = []
        real, chart.plot = chart.plot, lambda path, lines: drawn.append("\n".join(lines))
        try:
            chart.draw_scale("s.png", scale.fitted(made))
        finally:
            chart.plot = real
        script = drawn[0]
        self.assertIn("set multiplot layout 1,3", script)
        self.assertRegex(script, r'bubble-fixed: time N\^2\.00 \(1\.9\d-2\.0\d\)\\nexpected 2 \(N\^2 compare-exchanges\)'
                                 r'\\nwhiskers: 95% interval of the median"')
        self.assertIn('pairs-serial: time N^2.00\\nexpected 2 (N^2 compare-exchanges)\\nwhiskers: min to max', script)
        self.assertIn("qs-serial\\nno size gave a time", script)
        for name, expression in (("N", "x"), ("N log N", "x*log(x)"), ("N^2", "x**2")):   # through (100,000, 0.128)
            self.assertRegex(script, r"0\.1\d+\*\(%s\)/\(%s\) with lines .* title 'slope %s'" % (
                re.escape(expression), re.escape(expression.replace("x", "100000.0")), re.escape(name)))

    def test_failed_points_give_no_figures(self):
        # A failed point keeps its runs but shows no time, per unit or ratio, gives no exponent, no
        # crossing and no warning; the series beside it keeps its own.
        def point(n, walls, failed=False):
            made = fx.runs(walls)
            return scale_report.ScalePoint(factor="1", n=n, team=1, verdict=Check.FAIL if failed else Check.OK,
                                      problems=["pairs-serial: exit status 3"] if failed else [], runs=made,
                                      summary=run_report.Summary.of(made), work={"compare_exchanges": n * n},
                                      work_unit="compare_exchanges", ns_per_unit=None if failed else 1.0, load=[0.1])
        points = {("pairs-serial", 1): [point(1000, [0.1]), point(2000, [0.4, 2.0], failed=True)],
                  ("bubble-fixed", 1): [point(1000, [0.2]), point(2000, [0.8])]}
        series = {s.program: s for s in scale.fitted(points)}
        self.assertIsNone(series["pairs-serial"].exponent)
        self.assertAlmostEqual(series["bubble-fixed"].exponent, 2.0)
        self.assertEqual(scale.warnings(list(series.values()), 4), [])   # the failed point's spread of 5x
        result = scale_report.ScaleReport(started="t", command=["suite", "scale"], factors=["1"], sizes=SIZES[1:], repeat=1,
                                     team_sizes=[], peak_rss_exact=True, machine=fx.machine(), verdict=Check.FAIL,
                                     failures=["pairs-serial: exit status 3"], warnings=[],
                                     series=list(series.values()))
        rows = [line.split() for line in export_text.sections(scale_tables.sections(result)).split("\n\n")[0].splitlines()[2:]]
        self.assertEqual(rows[1][:5] + rows[1][-3:], ["pairs-serial", "1", "2,000", "-", "-", "-", "-", "FAIL"])
        self.assertEqual(rows[3][3], "0.800")

    def test_expected_exponents(self):
        ns = [1250000, 2500000, 5000000, 10000000]
        low, high, shown = scale.expected_exponent("qs-serial", 1, ns)
        self.assertEqual(low, high)
        self.assertAlmostEqual(low, scale.fit_exponent(ns, [n * math.log(n) for n in ns]))
        self.assertTrue(1.05 < low < 1.08, low)  # about 1 + 1 / ln N
        self.assertEqual(shown, "%.2f (N log N)" % low)
        cases = [("bubble-fixed", 1, (2.0, 2.0)), ("pairs-serial", 1, (2.0, 2.0)), ("pairs-shared", 1, (2.0, 2.0)),
                 ("pairs-shared", 15, (1.0, 2.0)), ("pairs-reduction", 4, (1.0, 2.0)), ("pairs-offload", "host", (2.0, 2.0)),
                 ("fill-only", 1, (0.0, 1.0))]
        for program, team, expected in cases:
            with self.subTest(program=program, team=team):
                self.assertEqual(scale.expected_exponent(program, team, [12500, 100000])[:2], expected)

    def test_baseline(self):
        cases = [(["bubble-fixed", "qs-serial"], False, ["fill-only", "bubble-fixed", "qs-serial"]),
                 (["fill-only", "pairs-shared"], False, ["fill-only", "pairs-shared"]),
                 (["qs-serial", "qs-chunked"], False, ["qs-serial", "qs-chunked"]),
                 # measuring crossings: each threaded program's counterpart too, once, before it
                 (["pairs-shared", "pairs-reduction", "qs-chunked"], True,
                  ["fill-only", "pairs-serial", "pairs-shared", "pairs-reduction", "qs-serial", "qs-chunked"]),
                 (["qs-chunked", "qs-serial"], True, ["qs-chunked", "qs-serial"])]
        for chosen, crossings, run in cases:
            with self.subTest(chosen=chosen, crossings=crossings):
                self.assertEqual([p.name for p in scale.with_baseline([BY_NAME[n] for n in chosen], crossings)], run)

    def test_crossing(self):
        ns = [1000, 2000, 4000, 8000]
        cases = [  # threaded times, serial times, the verdict and the length
            ([2.0, 2.0, 2.0, 2.0], [1.0, 2.0, 4.0, 8.0], "crossed", 2000),       # equal at 2,000: crossed just after
            ([4.0, 4.0, 4.0, 4.0], [1.0, 2.0, 8.0, 16.0], "crossed", round(math.exp(math.log(2000) + math.log(2) *
                                                                                    math.log(2) / math.log(4)))),
            ([1.0, 1.0, 1.0, 1.0], [2.0, 2.0, 2.0, 2.0], "faster throughout", None),
            ([3.0, 3.0, 3.0, 3.0], [1.0, 1.0, 2.0, 2.9], "slower throughout", None),
            # the first change counts, not a later one back
            ([2.0, 1.0, 5.0, 9.0], [1.0, 2.0, 4.0, 8.0], "crossed", round(math.sqrt(1000 * 2000))),
        ]
        for threaded, serial, verdict, n in cases:
            with self.subTest(threaded=threaded, serial=serial):
                self.assertEqual(scale.crossing(ns, threaded, serial), (verdict, n))

    def test_crossing_interval_over_the_rounds(self):
        # each round's own crossing from its times at every size: seven rounds whose threaded time at
        # 2,000 moves around the serial one's, so that the rounds cross between 1,000 and 4,000; the
        # median crossing inside their interval, and a round that never crossed opening it above
        ns = [1000, 2000, 4000]

        def point(size, walls):
            made = fx.runs(walls)
            return scale_report.ScalePoint(factor="1", n=size, team=4, verdict=Check.OK, problems=[], runs=made,
                                      summary=run_report.Summary.of(made), work={}, work_unit=None, ns_per_unit=None,
                                      load=[0.1])
        serial = [point(n, [n * 1e-6] * 7) for n in ns]
        at_2000 = [1.6e-3, 1.8e-3, 1.9e-3, 2.0e-3, 2.1e-3, 2.3e-3, 2.5e-3]
        threaded = [point(1000, [2e-3] * 7), point(2000, at_2000), point(4000, [3e-3] * 7)]
        low, high = scale.crossing_interval(ns, threaded, serial)
        own = sorted(scale.crossing(ns, [2e-3, t, 3e-3], [1e-3, 2e-3, 4e-3])[1] for t in at_2000)
        self.assertEqual((low, high), (own[0], own[-1]))   # seven rounds: the interval is their extremes
        median = scale.crossing(ns, [2e-3, statistics.median(at_2000), 3e-3], [1e-3, 2e-3, 4e-3])[1]
        self.assertLess(low, median)
        self.assertLess(median, high)
        never = [point(1000, [2e-3] * 7), point(2000, at_2000), point(4000, [3e-3] * 6 + [9e-3])]
        self.assertEqual(scale.crossing_interval(ns, never, serial), (own[0], None))
        few = [point(n, [w] * 3) for n, w in zip(ns, (2e-3, 2e-3, 3e-3))]
        self.assertEqual(scale.crossing_interval(ns, few, [point(n, [n * 1e-6] * 3) for n in ns]), (None, None))

    def test_crossing_beside_the_break_even_by_the_run_itself(self):
        # pairs-shared at team 4 against pairs-serial at 1,000 and 2,000: at 2,000 a region really cost
        # 16.8-18.8 ns over six rounds, a compare-exchange 1/32 ns on the team (8 per ns a thread) and
        # 0.055 ns serial, so the run's own costs put the break-even near 1,500; a crossing measured
        # there bears it out, one at about 1,070 contradicts it.
        n, fill = 2000, 2000 / 0.1 * 1e-9
        ce, regions = n * (n - 1) / 2, n
        work = {"pairs-shared": {"compare_exchanges": ce, "parallel_regions": regions},
                "pairs-serial": {"compare_exchanges": ce}}
        stats = lambda us: {"median_us": us, "min_us": us, "max_us": us, "mean_us": us, "shortened": 0.0}
        samples = {k: run_report.Floors(blocks=[n], lane_max_n=0, rates_per_ns={"fill": 0.1, "pair_phase_counted": 8.0},
                                     regions={"4": {kind: stats(0.01) for kind in probing.REGION_KINDS}}, launches={})
                   for k in range(1, 7)}
        threaded = [fill + ce / 32 * 1e-9 + regions * (16.8 + 0.4 * k) * 1e-9 for k in range(6)]
        serial_s = fill + ce * 0.055e-9

        def point(name, team, size, walls):
            made = fx.runs(walls)
            return scale_report.ScalePoint(factor="1", n=size, team=team, verdict=Check.OK, problems=[], runs=made,
                                      summary=run_report.Summary.of(made), work={}, work_unit=None, ns_per_unit=None,
                                      load=[0.1])
        for ratio_at_1000, verdict in ((1.2, "which the crossing bears out"), (1.01, "which the crossing contradicts")):
            with self.subTest(ratio_at_1000=ratio_at_1000):
                points = {("pairs-serial", 1): [point("pairs-serial", 1, 1000, [1e-4] * 6),
                                                point("pairs-serial", 1, n, [serial_s] * 6)],
                          ("pairs-shared", 4): [point("pairs-shared", 4, 1000, [1e-4 * ratio_at_1000] * 6),
                                                point("pairs-shared", 4, n, threaded)]}
                series = scale.fitted(points)
                scale.set_crossings(series)
                pays = [run_report.BreakEven("pairs-shared", "pairs-serial", n, 4, 0.0, 0.0, None, None)]
                scale.set_measured(pays, series, samples, work, Sizes(n, 10 ** 7))
                b = pays[0]
                self.assertEqual((b.break_even_team, b.by), (4, "own_cost"))
                own = [floors.measured_break_even("pairs-shared", n, work["pairs-shared"], work["pairs-serial"], 4,
                                                  t, serial_s, samples[1]) for t in threaded]
                self.assertEqual((b.break_even_low, b.break_even_high), (min(own), max(own)))
                self.assertLess(b.break_even_low, b.break_even_n)
                line = " ".join(" ".join(scale_tables.crossing_lines(series, pays)).split())
                self.assertIn("by this run's own cost of a region at N = 2,000 (its fork, join and waits): N = "
                              "{:,} ({:,}-{:,}), {}".format(b.break_even_n, min(own), max(own), verdict), line)

    def test_a_contradicted_prediction_is_not_the_answer(self):
        # qs-chunked whose floors say it pays from 43 at team 4, where the sizes measured say it does not
        pays = [run_report.BreakEven("qs-chunked", "qs-serial", 200000, 4, 0.01, 0.02, 43, 4, floor_n=43, floor_team=4)]
        for verdict, shown in (("contradicted", "where the measured crossing above says (the floors' N = 43 at team 4 "
                                                "is contradicted by it)"),
                               ("agrees", "from N = 43 (team 4, by the floors)")):
            with self.subTest(verdict=verdict):
                series = [types.SimpleNamespace(program="qs-chunked", team=4, verdict=verdict)]
                line = " ".join(" ".join(scale_tables.pays_lines(pays, [1, 2, 4], series)).split())
                self.assertIn("qs-chunked at N = 200,000: beats qs-serial " + shown, line)


if __name__ == "__main__":
    unittest.main(verbosity=2)
