#!/usr/bin/env python3
"""Tests of the floors: the probes' output as the runner reads it (the built probes' own, and
broken fixtures), every program's floor formula, the fastest team and the break-even lengths on
synthetic probes whose answers can be worked out by hand.
Usage: runner-floors-test.py BIN_DIR [unittest arguments]"""
import json
import math
import os
import platform
import subprocess
import sys
import unittest

import runner_fixtures  # noqa: F401  (puts the runner on the import path)
from runner import build, floors
from runner.programs import BY_NAME
from runner.errors import SuiteError
from runner.records import Floors

BIN = sys.argv.pop(1)
# Idle threads sleep, so that a busy machine does not stretch the probes' regions without bound.
CLEAN_ENV = dict({k: v for k, v in os.environ.items() if not k.startswith(("OMP_", "GOMP_", "ACC_"))},
                 OMP_WAIT_POLICY="passive")


def stats(median):
    return {"median_us": median, "min_us": median * 0.9, "max_us": median * 2, "mean_us": median * 1.1}


def probes(region_us, rates=None, lane_max_n=131072, launch_us=2.0, flag_us=3.0):
    """Synthetic floors: `region_us` maps a team to its region time, the same for the three forms
    except the fold, which costs 1 us more."""
    base = dict(fill=0.1, bubble_fixed=40.0, bubble_flagged=25.0, bubble_scan=12.5, pair_phase=10.0,
                pair_phase_counted=10.0, lane_walk=40.0, tile_pass=20.0, order_check=3.0, qsort=0.1, qsort_runs=0.2)
    base.update(rates or {})
    regions = {str(t): {"empty": stats(us), "flag_store": stats(us), "reduction_fold": stats(us + 1)}
               for t, us in region_us.items()}
    return Floors(blocks=[65536], lane_max_n=lane_max_n, rates_per_ns=base, regions=regions,
                  launches={"": {"launch": stats(launch_us), "flag_round_trip": stats(flag_us)}})


def probe_report(**changes):
    """floor-probe's report in its printed form, with entries replaced or removed (None)."""
    data = {"block": 65536, "lane_max_n": 131072,
            "rates_per_ns": dict(fill=0.1, bubble_fixed=40, bubble_flagged=25, bubble_scan=12.5, pair_phase=10,
                                 pair_phase_counted=10,
                                 lane_walk=40, tile_pass=20, order_check=3, qsort=0.1,
                                 qsort_runs=0.2, peak=80),
            "regions": {"1": {k: stats(0.6) for k in floors.REGION_KINDS},
                        "2": {k: stats(1.5) for k in floors.REGION_KINDS}}}
    for key, value in changes.items():
        if value is None:
            del data[key]
        else:
            data[key] = value
    return json.dumps(data)


def shortened_at(floors_, team):
    """`floors_` with its region probes at `team` marked shortened and 1,000 times as long."""
    regions = {t: {k: dict(v, median_us=v["median_us"] * 1000, shortened=1.0) if t == str(team) else v
                   for k, v in kinds.items()} for t, kinds in floors_.regions.items()}
    return Floors(blocks=floors_.blocks, lane_max_n=floors_.lane_max_n, rates_per_ns=floors_.rates_per_ns,
                  regions=regions, launches=floors_.launches)


class Samples:
    """A probe's samples by round, as rounds.Probe keeps them."""

    def __init__(self, samples):
        self.samples = samples


class ProbeOutputTest(unittest.TestCase):
    def test_floor_probe_as_built(self):
        out = subprocess.run([os.path.join(BIN, "floor-probe"), "--quick", "1", "2"], capture_output=True, text=True,
                             env=CLEAN_ENV, check=True, timeout=600).stdout
        rates, regions, lane_max_n, blocks = floors.parse_floor_probe(out)
        self.assertEqual(sorted(regions), [1, 2])
        for team, kinds in regions.items():
            self.assertTrue(all(t["shortened"] in (0.0, 1.0) for t in kinds.values()))
            for kind, t in kinds.items():
                with self.subTest(team=team, kind=kind):
                    self.assertLessEqual(t["min_us"], t["median_us"])
                    self.assertLessEqual(t["median_us"], t["max_us"])
        # the longest lane walk depends on the level-1 data cache, never beyond the lane buffer's 131,072
        self.assertGreaterEqual(lane_max_n, 0)
        self.assertLessEqual(lane_max_n, 131072)
        self.assertEqual(blocks, [65536])
        self.assertEqual({r for r in rates if not r.startswith(floors.BOUND_PREFIX)}, set(floors.RATES))
        # every serial kernel's bound, where kernel-ops.py reads the kernels' instructions (x86-64)
        if platform.machine() == "x86_64":
            self.assertEqual({r for r in rates if r.startswith(floors.BOUND_PREFIX)},
                             {floors.BOUND_PREFIX + k for k in ("bubble_fixed", "bubble_flagged", "bubble_scan",
                                                                "lane_walk", "tile_pass")})

    def test_shortened_region_probes(self):
        # A region probe that its waits cut short is read as such and gives no floor at its team:
        # the round has none beside the program, and the median floors leave it out where others exist.
        short = dict(stats(8000), shortened=1)
        rates, regions, lane_max_n, blocks = floors.parse_floor_probe(probe_report(regions={
            "1": {k: stats(0.6) for k in floors.REGION_KINDS}, "2": {k: short for k in floors.REGION_KINDS}}))
        self.assertEqual(regions[2]["empty"]["shortened"], 1.0)
        self.assertEqual(regions[1]["empty"]["shortened"], 0.0)
        whole = probes({1: 0.6, 2: 1.5})
        cut = shortened_at(whole, 2)
        self.assertTrue(floors.shortened(cut, 2))
        self.assertFalse(floors.shortened(cut, 1))
        found = [Samples({1: (rates, {1: whole.regions["1"], 2: whole.regions["2"]}, lane_max_n, blocks)})]
        own = Samples({1: (rates, {2: cut.regions["2"]}, lane_max_n, blocks)})
        cases = [  # companion, team of the entry, whether the round has its floors
            (None, 2, True), (own, None, True), (own, 1, True), (own, 2, False)]
        for companion, team, kept in cases:
            with self.subTest(companion=bool(companion), team=team):
                self.assertEqual(floors.beside(found, companion, 1, team) is not None, kept)
        middle = floors.median_floors([whole, cut, whole])
        self.assertEqual(middle.regions["2"]["empty"]["median_us"], 1.5)
        everywhere = floors.median_floors([cut, cut])
        self.assertEqual(everywhere.regions["2"]["empty"]["median_us"], 1500)
        self.assertTrue(floors.shortened(everywhere, 2))
        # probes that timed waits make no floor, no fastest team and no break-even at their team
        pairs = {"sweeps": 500, "compare_exchanges": 500 * 999, "parallel_regions": 1000}
        chunks = {"comparator_calls": 1e6, "chunk_comparator_calls": 8e5, "parallel_regions": 1}
        cases = [  # program, work, team, whether it has a floor there
            ("pairs-shared", pairs, 1, True), ("pairs-shared", pairs, 2, False),
            ("pairs-reduction", pairs, 2, False), ("qs-chunked", chunks, 2, False), ("qs-chunked", chunks, 1, True),
            ("pairs-serial", {"compare_exchanges": 999}, 1, True)]
        for name, work, team, has in cases:
            with self.subTest(program=name, team=team):
                self.assertEqual(floors.floor_s(name, 1000, work, team, everywhere) is not None, has)
        self.assertEqual(floors.fastest_team("pairs-shared", 1000, pairs, [1, 2], everywhere)[0], 1)
        self.assertEqual(floors.fastest_team("pairs-shared", 1000, pairs, [2], everywhere), (None, None))
        self.assertEqual(floors.pair_break_even("pairs-shared", [2], everywhere), (None, None))
        self.assertIn("at team 2 were kept waiting", floors.cut_teams_note(everywhere))
        self.assertIsNone(floors.cut_teams_note(middle))
        self.assertEqual(floors.library_break_even("qs-chunked", 10000, chunks, {"comparator_calls": 2e6}, [2],
                                                   everywhere), (None, None))

    def test_floor_probe_refuses_bad_teams(self):
        for team in ("0", "-3", "two", "4x"):
            with self.subTest(team=team):
                result = subprocess.run([os.path.join(BIN, "floor-probe"), team], capture_output=True, text=True,
                                        env=CLEAN_ENV, timeout=60)
                self.assertEqual(result.returncode, 2)
                self.assertIn("not a team size", result.stderr)
                self.assertEqual(result.stdout, "")

    def test_launch_probe_as_built(self):
        if not build.tree_programs(os.path.dirname(BIN), [BY_NAME["pairs-offload"]])[0]:
            self.skipTest("pairs-offload and its launch-probe are not built in this tree")
        out = subprocess.run([os.path.join(BIN, "launch-probe")], capture_output=True, text=True,
                             env=dict(CLEAN_ENV, ACC_DEVICE_TYPE="host"), check=True, timeout=600).stdout
        self.assertEqual(json.loads(out)["device"], "host")
        launches = floors.parse_launch_probe(out)
        self.assertEqual(set(launches), set(floors.LAUNCH_KINDS))

    def test_broken_reports(self):
        cases = [
            ("not json", "no usable report"),
            (probe_report(rates_per_ns=None), "no usable report"),
            (probe_report(rates_per_ns={"fill": 1}), "bubble_fixed"),
            (probe_report(regions={"1": {"empty": stats(1)}}), "flag_store"),
            (probe_report(regions={"one": {k: stats(1) for k in floors.REGION_KINDS}}), "no usable report"),
            (probe_report(regions={"1": {k: stats(0) for k in floors.REGION_KINDS}}), "probe time"),
            (probe_report(rates_per_ns=dict(json.loads(probe_report())["rates_per_ns"], qsort=0)),
             "no positive rate for qsort"),
        ]
        for text, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(SuiteError) as caught:
                    floors.parse_floor_probe(text)
                self.assertIn(message, str(caught.exception))
        with self.assertRaises(SuiteError):
            floors.parse_launch_probe('{"launch": {"median_us": 1}}')


class FormulaTest(unittest.TestCase):
    def test_floors_of_the_programs(self):
        # the threaded pair sorts' phases tell whether they exchanged (8 per ns here), the offloaded
        # sort's do not (10 per ns)
        f = probes({1: 0.5, 4: 2.0}, rates={"pair_phase_counted": 8.0})
        n = 1000
        fill = n / 0.1 * 1e-9
        pairs = {"sweeps": 500, "compare_exchanges": 500 * 999, "parallel_regions": 1000}
        cases = [
            ("fill-only", {}, 4, {}),
            ("bubble-fixed", {"compare_exchanges": 4e6}, 1, {"passes": 4e6 / 40 * 1e-9}),
            ("bubble-flagged", {"compare_exchanges": 5e6}, 1, {"passes": 5e6 / 25 * 1e-9}),
            ("bubble-scan", {"compare_exchanges": 5e6, "check_comparisons": 1e6}, 1, {"passes": 6e6 / 12.5 * 1e-9}),
            ("pairs-serial", pairs, 1, {"sweeps": 499500 / 40 * 1e-9}),
            ("pairs-shared", pairs, 4, {"regions": 1000 * 2e-6, "sweeps": 499500 / 8 / 4 * 1e-9}),
            ("pairs-reduction", pairs, 4, {"regions": 1000 * 3e-6, "sweeps": 499500 / 8 / 4 * 1e-9}),
            ("qs-serial", {"comparator_calls": 1e6}, 1, {"qsort": 1e6 / 0.1 * 1e-9}),
            # two chunks per thread of a team of 4 (static split of 8 chunks); the whole call sorts
            # sorted runs, at their rate
            ("qs-chunked", {"comparator_calls": 1e6, "chunk_comparator_calls": 8e5, "parallel_regions": 1}, 4,
             {"regions": 2e-6, "chunks": 8e5 * 2 / 8 / 0.1 * 1e-9, "qsort": 2e5 / 0.2 * 1e-9}),
        ]
        for name, work, team, expected in cases:
            with self.subTest(program=name):
                terms = floors.floor_terms(name, n, work, team, f)
                self.assertEqual(set(terms), {"fill"} | set(expected))
                self.assertAlmostEqual(terms["fill"], fill)
                for key, value in expected.items():
                    self.assertAlmostEqual(terms[key], value, places=12, msg=key)
                self.assertAlmostEqual(floors.floor_s(name, n, work, team, f), sum(terms.values()))

    def test_offload_floor_on_host_and_device(self):
        f = probes({1: 0.5})
        work = {"compare_exchanges": 1e6, "kernel_launches": 100, "order_checks": 7}
        launches = 100 * 2e-6 + 7 * 3e-6
        on_host = floors.floor_terms("pairs-offload", 1000, work, 1, f, {}, False)
        on_device = floors.floor_terms("pairs-offload", 1000, work, 1, f, {}, True)
        self.assertAlmostEqual(on_host["launches"] + on_host["flag round trips"], launches)
        self.assertAlmostEqual(on_host["sweeps"], 1e6 / 10 * 1e-9)
        self.assertNotIn("sweeps", on_device)
        # launches probed only under the user's environment: no floor under another
        self.assertEqual(floors.floor_terms("pairs-offload", 1000, work, 1, f, {"ACC_DEVICE_TYPE": "host"}), {})
        self.assertIsNone(floors.floor_s("pairs-offload", 1000, work, 1, f, {"ACC_DEVICE_TYPE": "host"}))

    def test_serial_pair_sort_above_the_lane_layout(self):
        f = probes({1: 0.5}, lane_max_n=5000)
        work = {"compare_exchanges": 1e6}
        self.assertAlmostEqual(floors.floor_terms("pairs-serial", 5000, work, 1, f)["sweeps"], 1e6 / 40 * 1e-9)
        self.assertAlmostEqual(floors.floor_terms("pairs-serial", 5001, work, 1, f)["sweeps"], 1e6 / 20 * 1e-9)

    def test_counts_older_than_the_floors(self):
        f = probes({1: 1.0, 8: 2.0})
        work = {"comparator_calls": 2e7, "parallel_regions": 1}  # no chunk_comparator_calls
        self.assertIsNone(floors.floor_s("qs-chunked", 10 ** 6, work, 8, f))
        self.assertIsNone(floors.break_even("qs-chunked", 10 ** 6, work, {"comparator_calls": 2e7}, [1, 8], f))

    def test_peak_beside_the_serial_compare_exchange_programs(self):
        # 8e9 compare-exchanges at 80 per ns take 0.1 s; a round without a peak rate gives none.
        self.assertAlmostEqual(floors.peak_s({"compare_exchanges": 8e9}, probes({1: 1.0}, {"peak": 80.0})), 0.1)
        self.assertIsNone(floors.peak_s({"compare_exchanges": 8e9}, probes({1: 1.0})))
        self.assertIsNone(floors.peak_s({"comparator_calls": 8e9}, probes({1: 1.0}, {"peak": 80.0})))
        beside = {name for name in ("bubble-fixed", "bubble-scan", "pairs-serial", "pairs-shared", "pairs-offload",
                                    "qs-serial") if "peak" in floors.rates_of(name)}
        self.assertEqual(beside, {"bubble-fixed", "bubble-scan", "pairs-serial"})

    def test_bound_of_each_serial_kernel(self):
        # floor-probe's bounds come in among the rates; a program takes its own kernel's (pairs-serial
        # the lane walk's up to lane_max_n, the tiles' beyond), 8e9 compare-exchanges at 100 per ns
        # taking 0.08 s; none for a program without compare-exchanges or a round without bounds.
        rates, _, _, _ = floors.parse_floor_probe(probe_report(bounds_per_ns={"bubble_fixed": 100.0,
                                                                             "lane_walk": 50.0, "tile_pass": 80.0}))
        self.assertEqual(rates["bound_bubble_fixed"], 100.0)
        f = probes({1: 1.0}, rates, lane_max_n=1000)
        work = {"compare_exchanges": 8e9}
        self.assertAlmostEqual(floors.bound_s("bubble-fixed", 10 ** 5, work, f), 0.08)
        self.assertIsNone(floors.bound_s("bubble-flagged", 10 ** 5, work, f))
        self.assertEqual(floors.bound_rate("pairs-serial", 1000, f), 50.0)
        self.assertEqual(floors.bound_rate("pairs-serial", 1001, f), 80.0)
        self.assertIsNone(floors.bound_s("qs-serial", 10 ** 5, {"comparator_calls": 8e9}, f))
        self.assertIsNone(floors.bound_s("bubble-fixed", 10 ** 5, work, probes({1: 1.0})))
        self.assertIn("bound", floors.rates_of("pairs-serial"))
        # a bound that is no rate is refused with the others
        with self.assertRaises(SuiteError) as caught:
            floors.parse_floor_probe(probe_report(bounds_per_ns={"tile_pass": 0}))
        self.assertIn("bound_tile_pass", str(caught.exception))

    def test_unprobed_team(self):
        with self.assertRaises(SuiteError) as caught:
            floors.floor_s("pairs-shared", 1000, {"compare_exchanges": 1, "parallel_regions": 2}, 3, probes({1: 1}))
        self.assertIn("team 3", str(caught.exception))


class BreakEvenTest(unittest.TestCase):
    def test_fastest_team(self):
        # 1000 regions, 1e8 compare-exchanges at 10 per ns: 10 ms split over the team against the
        # regions' cost; team 4 (2.5 ms + 2 ms) beats 2 (5 ms + 1 ms) and 8 (1.25 ms + 8 ms)
        f = probes({1: 0.0, 2: 1.0, 4: 2.0, 8: 8.0})
        work = {"compare_exchanges": 1e8, "parallel_regions": 1000}
        team, floor = floors.fastest_team("pairs-shared", 1000, work, [1, 2, 4, 8], f)
        self.assertEqual(team, 4)
        self.assertAlmostEqual(floor, 1000 / 0.1 * 1e-9 + 2.5e-3 + 2e-3)

    def test_pair_sorts(self):
        # per compare-exchange: pairs-serial 1/40 ns by the lane walk, 1/20 ns by the tiles above
        # lane_max_n; a team of 8 1/80 ns, of 16 1/160 ns; two regions per sweep. Team 16 with 1 us
        # regions: (n-1) x (1/40 - 1/160) = 2000 ns at n = 106,668.
        cases = [
            ({1: 0.1, 2: 0.1}, 131072, (None, None)),   # 1 or 2 x 10 per ns never beats the lane walk or the tiles
            # 4 x 10 per ns only matches the lane walk's 40, but beats the tiles' 20 above the walk's end
            ({1: 0.1, 4: 0.2}, 131072, (131073, 4)),
            ({8: 1.0, 16: 1.0}, 131072, (math.ceil(2000 / (1 / 40 - 1 / 160)) + 1, 16)),
            # the walk ending below that: the tiles take over there, which the team of 16 beats once its
            # regions are paid (the team of 8 only at 53,335)
            ({8: 1.0, 16: 1.0}, 50000, (50001, 16)),
            # with dear regions the break-even against the tiles lies far above the walk's end
            ({4: 100.0}, 50000, (math.ceil(2e5 / (1 / 20 - 1 / 40)) + 1, 4)),
        ]
        for regions, lane_max_n, expected in cases:
            with self.subTest(regions=regions, lane_max_n=lane_max_n):
                f = probes(regions, lane_max_n=lane_max_n)
                self.assertEqual(floors.pair_break_even("pairs-shared", sorted(regions), f), expected)

    def test_pair_break_even_is_where_the_floors_cross(self):
        f = probes({4: 1.0, 15: 4.0})
        length, team = floors.pair_break_even("pairs-reduction", [4, 15], f)
        for n, faster in ((length - 1, False), (length + 1, True)):
            work = {"compare_exchanges": (n - 1) * n / 2, "parallel_regions": n}
            threaded = floors.floor_s("pairs-reduction", n, work, team, f)
            serial = floors.floor_s("pairs-serial", n, work, 1, f)
            self.assertEqual(threaded < serial, faster, (n, threaded, serial))

    def test_chunked_qsort(self):
        # at n = 1e6: serial 2e7 calls, chunked 1.8e7 in the chunks and 4e6 in the whole call
        work = {"comparator_calls": 2.2e7, "chunk_comparator_calls": 1.8e7, "parallel_regions": 1}
        base = {"comparator_calls": 2e7}
        f = probes({1: 1.0, 8: 10.0})
        # one thread: the chunks' 1.8e7 calls at 0.1 per ns and the whole call's 4e6 on sorted runs at
        # 0.2 cost just what qs-serial's 2e7 do
        self.assertEqual(floors.library_break_even("qs-chunked", 10 ** 6, work, base, [1], f), (None, None))
        length, team = floors.library_break_even("qs-chunked", 10 ** 6, work, base, [1, 8], f)
        self.assertEqual(team, 8)
        # gain at n: (2e7 - 2.25e6) calls at 0.1 less 4e6 at 0.2 per ns = 157.5 ms against one 10 us
        # region, scaled by m log m
        def scale(m):
            return m * math.log(m) / (1e6 * math.log(1e6))
        gain_s = ((2e7 - 1.8e7 / 8) / 0.1 - 4e6 / 0.2) * 1e-9
        self.assertLess(gain_s * scale(length - 1), 10e-6)
        self.assertGreaterEqual(gain_s * scale(length), 10e-6)

    def test_break_even_record(self):
        f = probes({1: 0.5, 2: 1.0, 4: 2.0})
        work = {"compare_exchanges": 1e9, "parallel_regions": 2e4, "sweeps": 1e4}
        found = floors.break_even("pairs-shared", 1000, work, {"compare_exchanges": 1e9}, [1, 2, 4], f)
        self.assertEqual((found.program, found.base, found.n, found.fastest_team), ("pairs-shared", "pairs-serial",
                                                                                   1000, 4))
        self.assertAlmostEqual(found.base_floor_s, floors.floor_s("pairs-serial", 1000, {"compare_exchanges": 1e9},
                                                                  1, f))
        # team 2 never beats the tiles (20 per ns each); team 4 does above the lane walk, where its two
        # 2 us regions per sweep are paid back at (n-1) x (1/20 - 1/40) ns
        self.assertEqual(found.break_even_n, math.ceil(4000 / (1 / 20 - 1 / 40)) + 1)
        self.assertEqual(found.break_even_team, 4)


if __name__ == "__main__":
    unittest.main()
