#!/usr/bin/env python3
"""Tests of the floors: the probes' output as the runner reads it (the built probes' own, and
broken fixtures), every program's floor formula, the fastest team and the break-even lengths on
synthetic probes whose answers can be worked out by hand.
Usage: runner-floors-test.py BIN_DIR [unittest arguments]"""
import dataclasses
import json
import math
import os
import platform
import subprocess
import sys
import tempfile
import unittest
from types import SimpleNamespace

import runner_fixtures  # noqa: F401  (puts the runner on the import path)
from runner.system import build
from runner.measure import floors, probing
from runner.base.programs import BY_NAME, Sizes
from runner.measure.session import Fact, Session, Tree
from runner.base.errors import SuiteError
from runner.records.run_report import Floors, Run
from runner.base.kinds import Crossing

BIN = sys.argv.pop(1)
# Idle threads sleep, so that a busy machine does not stretch the probes' regions without bound.
CLEAN_ENV = dict({k: v for k, v in os.environ.items() if not k.startswith(("OMP_", "GOMP_", "ACC_"))},
                 OMP_WAIT_POLICY="passive")


def stats(median):
    return {"median_us": median, "min_us": median * 0.9, "max_us": median * 2, "mean_us": median * 1.1}


def probes(region_us, rates=None, lane_max_n=131072, launch_us=2.0, flag_us=3.0, start_us=None):
    """Synthetic floors: `region_us` maps a team to its region time, the same for the three forms
    except the fold, which costs 1 us more; `start_us` a team to its start in a fresh process."""
    base = dict(fill=0.1, bubble_fixed=40.0, bubble_flagged=25.0, bubble_scan=12.5, pair_phase=10.0,
                pair_phase_counted=10.0, lane_walk=40.0, tile_pass=20.0, order_check=3.0, qsort=0.1, qsort_runs=0.2)
    base.update(rates or {})
    regions = {str(t): {"empty": stats(us), "flag_store": stats(us), "reduction_fold": stats(us + 1)}
               for t, us in region_us.items()}
    for t, us in (start_us or {}).items():
        regions[str(t)][floors.TEAM_START] = stats(us)
    return Floors(blocks=[65536], lane_max_n=lane_max_n, rates_per_ns=base, regions=regions,
                  launches={"": {"launch": stats(launch_us), "flag_round_trip": stats(flag_us)}})


def probe_report(**changes):
    """floor-probe's report in its printed form, with entries replaced or removed (None)."""
    data = {"block": 65536, "lane_max_n": 131072,
            "rates_per_ns": dict(fill=0.1, bubble_fixed=40, bubble_flagged=25, bubble_scan=12.5, pair_phase=10,
                                 pair_phase_counted=10,
                                 lane_walk=40, tile_pass=20, order_check=3, qsort=0.1,
                                 qsort_runs=0.2, peak=80),
            "regions": {"1": {k: stats(0.6) for k in probing.REGION_KINDS},
                        "2": {k: stats(1.5) for k in probing.REGION_KINDS}}}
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
        rates, regions, lane_max_n, blocks = probing.parse_floor_probe(out)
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
        self.assertEqual({r for r in rates if not r.startswith(floors.BOUND_PREFIX)}, set(probing.RATES))
        # every serial kernel's bound, where kernel-ops.py reads the kernels' instructions (x86-64)
        if platform.machine() == "x86_64":
            self.assertEqual({r for r in rates if r.startswith(floors.BOUND_PREFIX)},
                             {floors.BOUND_PREFIX + k for k in ("bubble_fixed", "bubble_flagged", "bubble_scan",
                                                                "lane_walk", "tile_pass")})

    def test_shortened_region_probes(self):
        # A region probe that its waits cut short is read as such and gives no floor at its team:
        # the round has none beside the program, and the median floors leave it out where others exist.
        short = dict(stats(8000), shortened=1)
        rates, regions, lane_max_n, blocks = probing.parse_floor_probe(probe_report(regions={
            "1": {k: stats(0.6) for k in probing.REGION_KINDS}, "2": {k: short for k in probing.REGION_KINDS}}))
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
                self.assertEqual(probing.beside(found, companion, 1, team) is not None, kept)
        middle = probing.median_floors([whole, cut, whole])
        self.assertEqual(middle.regions["2"]["empty"]["median_us"], 1.5)
        everywhere = probing.median_floors([cut, cut])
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
        self.assertIn("at team 2 were kept waiting", probing.cut_teams_note(everywhere))
        self.assertIsNone(probing.cut_teams_note(middle))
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

    def test_floor_probe_at_a_length(self):
        # The rates of the kernels that walk the array taken on that many elements, a whole tiled
        # sort's or (beyond some 50 ms of it) passes less the layout's copies; lengths below 2 refused.
        probe = os.path.join(BIN, "floor-probe")
        for n in (1000, 300_000):
            with self.subTest(n=n):
                out = subprocess.run([probe, "--quick", "--length", str(n), "--rates", "tile_pass,bubble_fixed,fill"],
                                     capture_output=True, text=True, env=CLEAN_ENV, check=True, timeout=600).stdout
                rates, regions, _, blocks = probing.parse_floor_probe(out, ("tile_pass", "bubble_fixed", "fill"))
                self.assertEqual(blocks, [n])
                self.assertEqual(regions, {})
        for option in ("--length", "--qsort-length"):
            for length in ("1", "-5", "many"):
                with self.subTest(option=option, length=length):
                    result = subprocess.run([probe, option, length], capture_output=True, text=True, env=CLEAN_ENV,
                                            timeout=60)
                    self.assertEqual(result.returncode, 2)
                    self.assertIn(option + " takes", result.stderr)
        # qsort's rates at a length beside the block's: one positive ratio per rate the floors scale
        out = subprocess.run([probe, "--quick", "--qsort-length", "3000"], capture_output=True, text=True,
                             env=CLEAN_ENV, check=True, timeout=600).stdout
        self.assertEqual(set(probing.parse_qsort_lengths(out)), set(probing.QSORT_LENGTH_RATES))
        self.assertEqual((json.loads(out)["length"], json.loads(out)["chunk"]), (3000, 375))

    def test_launch_probe_as_built(self):
        if not build.tree_programs(os.path.dirname(BIN), [BY_NAME["pairs-offload"]])[0]:
            self.skipTest("pairs-offload and its launch-probe are not built in this tree")
        out = subprocess.run([os.path.join(BIN, "launch-probe")], capture_output=True, text=True,
                             env=dict(CLEAN_ENV, ACC_DEVICE_TYPE="host"), check=True, timeout=600).stdout
        self.assertEqual(json.loads(out)["device"], "host")
        launches = probing.parse_launch_probe(out)
        self.assertEqual(set(launches), set(probing.LAUNCH_KINDS))

    def test_broken_reports(self):
        cases = [  # each said in a reader's words: no exception's name in it
            ("not json", "no usable report (not JSON: Expecting value)"),
            (probe_report(rates_per_ns=None), "no usable report (no member rates_per_ns)"),
            (probe_report(rates_per_ns={"fill": 1}), "bubble_fixed"),
            (probe_report(regions={"1": {"empty": stats(1)}}), "flag_store"),
            (probe_report(regions={"one": {k: stats(1) for k in probing.REGION_KINDS}}), "no usable report"),
            (probe_report(regions={"1": {k: stats(0) for k in probing.REGION_KINDS}}), "probe time"),
            (probe_report(rates_per_ns=dict(json.loads(probe_report())["rates_per_ns"], qsort=0)),
             "no positive rate for qsort"),
            (probe_report(regions={"2": dict({k: stats(1) for k in probing.REGION_KINDS},
                                             team_start=stats(-1))}), "team start"),
            (probe_report(regions={"2": dict({k: stats(1) for k in probing.REGION_KINDS},
                                             qsort_team=dict(stats(7000), share=1.5))}), "qsort share"),
        ]
        for text, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(SuiteError) as caught:
                    probing.parse_floor_probe(text)
                self.assertIn(message, str(caught.exception))
                self.assertNotRegex(str(caught.exception), r"[A-Z]\w*Error")
        with self.assertRaises(SuiteError) as caught:
            probing.parse_launch_probe('{"launch": {"median_us": 1}}')
        self.assertIn("no usable report (no member min_us)", str(caught.exception))


class FormulaTest(unittest.TestCase):
    def test_floors_of_the_programs(self):
        # the threaded pair sorts' phases tell whether they exchanged (8 per ns here), the offloaded
        # sort's do not (10 per ns)
        # a floor pays the least of a team's starts (the fixture's 0.9 of their median)
        f = probes({1: 0.5, 4: 2.0}, rates={"pair_phase_counted": 8.0}, start_us={1: 0.0, 4: 300.0})
        n = 1000
        fill = n / 0.1 * 1e-9
        pairs = {"sweeps": 500, "compare_exchanges": 500 * 999, "parallel_regions": 1000}
        cases = [
            ("fill-only", {}, 4, {}),
            ("bubble-fixed", {"compare_exchanges": 4e6}, 1, {"passes": 4e6 / 40 * 1e-9}),
            ("bubble-flagged", {"compare_exchanges": 5e6}, 1, {"passes": 5e6 / 25 * 1e-9}),
            ("bubble-scan", {"compare_exchanges": 5e6, "check_comparisons": 1e6}, 1, {"passes": 6e6 / 12.5 * 1e-9}),
            ("pairs-serial", pairs, 1, {"sweeps": 499500 / 40 * 1e-9}),
            ("pairs-shared", pairs, 4, {"team start": 270e-6, "regions": 1000 * 2e-6, "sweeps": 499500 / 8 / 4 * 1e-9}),
            ("pairs-reduction", pairs, 4, {"team start": 270e-6, "regions": 1000 * 3e-6,
                                           "sweeps": 499500 / 8 / 4 * 1e-9}),
            ("qs-serial", {"comparator_calls": 1e6}, 1, {"qsort": 1e6 / 0.1 * 1e-9}),
            # two chunks per thread of a team of 4 (static split of 8 chunks); the whole call sorts
            # sorted runs, at their rate
            ("qs-chunked", {"comparator_calls": 1e6, "chunk_comparator_calls": 8e5, "parallel_regions": 1}, 4,
             {"team start": 270e-6, "regions": 2e-6, "chunks": 8e5 * 2 / 8 / 0.1 * 1e-9, "qsort": 2e5 / 0.2 * 1e-9}),
        ]
        for name, work, team, expected in cases:
            with self.subTest(program=name):
                terms = floors.floor_terms(name, n, work, team, f)
                self.assertEqual(set(terms), {"fill"} | set(expected))
                self.assertAlmostEqual(terms["fill"], fill)
                for key, value in expected.items():
                    self.assertAlmostEqual(terms[key], value, places=12, msg=key)
                self.assertAlmostEqual(floors.floor_s(name, n, work, team, f), sum(terms.values()))

    def test_chunks_at_the_members_speed_together(self):
        # qs-chunked's chunks are sorted at what a member sorts while the others sort theirs: at a
        # share of 0.7 of one thread alone they take 1 / 0.7 as long, and the break-even moves up
        work = {"comparator_calls": 2.2e7, "chunk_comparator_calls": 1.8e7, "parallel_regions": 1}
        base = {"comparator_calls": 2e7}
        alone = probes({1: 0.5, 2: 1.0})
        together = probes({1: 0.5, 2: 1.0})
        together.regions["2"][floors.TEAM_QSORT] = dict(stats(7000.0), share=0.7)
        self.assertAlmostEqual(floors.floor_terms("qs-chunked", 10 ** 6, work, 2, together)["chunks"],
                               floors.floor_terms("qs-chunked", 10 ** 6, work, 2, alone)["chunks"] / 0.7)
        parsed = probing.parse_floor_probe(probe_report(regions={"2": dict(
            {k: stats(1) for k in probing.REGION_KINDS}, qsort_team=dict(stats(7000), share=0.7))}))[1]
        self.assertEqual(parsed[2][floors.TEAM_QSORT]["share"], 0.7)
        self.assertGreater(floors.library_break_even("qs-chunked", 10 ** 6, work, base, [2], together)[0],
                           floors.library_break_even("qs-chunked", 10 ** 6, work, base, [2], alone)[0])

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
        rates, _, _, _ = probing.parse_floor_probe(probe_report(bounds_per_ns={"bubble_fixed": 100.0,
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
            probing.parse_floor_probe(probe_report(bounds_per_ns={"tile_pass": 0}))
        self.assertIn("bound_tile_pass", str(caught.exception))

    def test_unprobed_team(self):
        with self.assertRaises(SuiteError) as caught:
            floors.floor_s("pairs-shared", 1000, {"compare_exchanges": 1, "parallel_regions": 2}, 3, probes({1: 1}))
        self.assertIn("team 3", str(caught.exception))


class FloorAtLengthTest(unittest.TestCase):
    """A kernel's rate can change with the array's length: the tiles' rate here is 52 compare-exchanges
    per ns on 100,000 elements and 61 on 800,000, and pairs-serial sorts at its kernel's rate at each
    length. Its floor must be one at both lengths: taken from the probes the runner asks for beside
    it, no vs floor falls below 0.98 (the rate at 100,000 would put it at 0.85 on 800,000)."""
    TILES = {100_000: 52.0, 800_000: 61.0}

    def answer(self, argv):
        """floor-probe's report for `argv`, with the tiles' rate at the length it names."""
        self.assertIn("--length", argv)
        n = int(argv[argv.index("--length") + 1])
        return probe_report(block=n, lane_max_n=24064, rates_per_ns=dict(
            fill=0.1, lane_walk=63.0, tile_pass=self.TILES[n], pair_phase=30.0, pair_phase_counted=30.0,
            bubble_fixed=44.0, bubble_flagged=44.0, bubble_scan=40.0, order_check=3.0, qsort=0.1, qsort_runs=0.2,
            peak=80.0))

    def test_pairs_serial_at_two_lengths(self):
        with tempfile.TemporaryDirectory() as tree:
            os.mkdir(os.path.join(tree, "bin"))
            path = os.path.join(tree, "bin", probing.FLOOR_PROBE)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n")
            os.chmod(path, 0o755)
            for n, rate in self.TILES.items():
                with self.subTest(n=n):
                    work = {"sweeps": n // 2, "compare_exchanges": (n // 2) * (n - 1)}
                    time_s = n / 0.1 * 1e-9 + work["compare_exchanges"] / rate * 1e-9
                    shared = probing.probes(tree, {}, [1], [], n=n)
                    own = probing.companion(tree, {}, "pairs-serial", "pairs-serial", 1, n)
                    round_sample = Samples({1: probing.parse_floor_probe(self.answer(shared[0].argv(3)))})
                    own_sample = Samples({1: probing.parse_floor_probe(self.answer(own.argv(3)), floors.rates_of(
                        "pairs-serial"))})
                    floor = floors.floor_s("pairs-serial", n, work, 1, probing.beside([round_sample], own_sample, 1))
                    self.assertGreaterEqual(time_s / floor, 0.98)
                    self.assertLessEqual(time_s / floor, 1.0 + 1e-9)
                    elsewhere = floors.floor_s("pairs-serial", n, work, 1, probes(
                        {1: 1.0}, {"tile_pass": self.TILES[100_000], "fill": 0.1}, lane_max_n=24064))
                    if n != 100_000:
                        self.assertLess(time_s / elsewhere, 0.98)  # the fault the length guards against
            # a threaded pair sort's kernel walks its thread's block; the qsort programs' rates stay the
            # block's: no length is asked for them
            shared = probing.companion(tree, {}, "pairs-shared", "pairs-shared", 15, 100_000).argv(None)
            self.assertEqual(shared[shared.index("--length") + 1], "6667")
            self.assertNotIn("--length", probing.companion(tree, {}, "qs-serial", "qs-serial", 1, 10 ** 7).argv(None))


class QsortAtLengthTest(unittest.TestCase):
    """qsort's rate changes with the length, and the rounds take it on a 65,536-element block only:
    here the block's 0.16 calls per ns, qs-serial's call at 1,000,000 0.168 and at 10,000,000 0.152,
    qs-chunked's chunk call 0.171 and 0.149, its whole-array call over the sorted chunks 0.26 on the
    block and 0.31 or 0.29 at the length. Scaled by the ratios floor-probe --qsort-length gives once
    per run, each round's block rates make floors that are floors at both lengths (no vs floor
    below 0.98); the block's rates alone put a program below its floor at one of them."""
    BLOCK = {"qsort": 0.16, "qsort_runs": 0.26}
    AT = {1_000_000: {"qsort": 0.168, "qsort_chunks": 0.171, "qsort_runs": 0.31},
          10_000_000: {"qsort": 0.152, "qsort_chunks": 0.149, "qsort_runs": 0.29}}
    QSORT = [BY_NAME["qs-serial"], BY_NAME["qs-chunked"]]

    def tree(self, folder):
        """A build tree whose floor-probe answers --qsort-length N with the ratios at N of AT."""
        os.mkdir(os.path.join(folder, "bin"))
        path = os.path.join(folder, "bin", probing.FLOOR_PROBE)
        answers = "".join("  %d) echo '%s' ;;\n" % (n, json.dumps({"block": 65536, "length": n, "ratios": {
            name: rate / self.BLOCK[probing.QSORT_LENGTH_RATES[name]] for name, rate in at.items()}}))
            for n, at in self.AT.items())
        with open(path, "w") as f:
            f.write('#!/bin/sh\nwhile [ $# -gt 0 ]; do [ "$1" = --qsort-length ] && n=$2; shift; done\n'
                    'case "$n" in\n%s  *) echo "no answer for $n" >&2; exit 3 ;;\nesac\n' % answers)
        os.chmod(path, 0o755)
        return folder

    def round_floors(self, tree, name, n, ratios):
        """The Floors beside program `name` in one round whose probes took the block's rates."""
        report = probe_report(rates_per_ns=dict(json.loads(probe_report())["rates_per_ns"], **self.BLOCK),
                              regions={str(t): {k: stats(us) for k in probing.REGION_KINDS} for t, us in ((1, 0.5),
                                                                                                       (4, 1.5))})
        shared = probing.probes(tree, {}, [1, 4], [], n=100_000, qsort_ratios=ratios)[0]
        own = probing.companion(tree, {}, name, name, 4 if name == "qs-chunked" else 1, n, ratios)
        self.assertNotIn("--length", own.argv(3))   # the round's qsort rates stay the block's
        return probing.beside([Samples({1: shared.parse(report)})], Samples({1: own.parse(report)}), 1)

    def test_floors_at_two_lengths(self):
        with tempfile.TemporaryDirectory() as folder:
            tree = self.tree(folder)
            by_block = {}   # vs floor by the block's rates alone, per program and length
            for n, at in self.AT.items():
                ratios = probing.qsort_lengths(tree, {}, self.QSORT, n)
                fill = n / 0.1 * 1e-9
                serial = {"comparator_calls": 22 * n}
                chunked = {"comparator_calls": 32 * n, "chunk_comparator_calls": 19 * n, "parallel_regions": 1}
                times = {  # each program at its calls' rates at n; the team of 4 sorts two chunks a thread
                    "qs-serial": (serial, fill + 22 * n / at["qsort"] * 1e-9),
                    "qs-chunked": (chunked, fill + 1.5e-6 + 19 * n * 2 / 8 / at["qsort_chunks"] * 1e-9 +
                                   13 * n / at["qsort_runs"] * 1e-9)}
                for name, (work, time_s) in times.items():
                    with self.subTest(program=name, n=n):
                        team = 4 if name == "qs-chunked" else 1
                        found = self.round_floors(tree, name, n, ratios)
                        self.assertEqual(found.rates_per_ns["qsort_block"], self.BLOCK["qsort"])
                        floor = floors.floor_s(name, n, work, team, found)
                        self.assertGreaterEqual(time_s / floor, 0.98)
                        self.assertLessEqual(time_s / floor, 1.0 + 1e-9)
                        block_floor = floors.floor_s(name, n, work, team, self.round_floors(tree, name, n, None))
                        by_block.setdefault(name, []).append(time_s / block_floor)
            for name, ratios in by_block.items():   # the fault the ratios guard against, at some length
                self.assertLess(min(ratios), 0.98, name)
            # no qsort program, no probe; a length the probe cannot take fails the run, naming it
            self.assertIsNone(probing.qsort_lengths(tree, {}, [BY_NAME["pairs-serial"]], 123))
            with self.assertRaises(SuiteError) as caught:
                probing.qsort_lengths(tree, {}, self.QSORT, 123)
            self.assertIn("no answer for 123", str(caught.exception))

    def test_broken_length_reports(self):
        cases = [("[]", "no usable report"), ('{"ratios": {"qsort": 1, "qsort_runs": 1}}', "qsort_chunks"),
                 ('{"ratios": {"qsort": 1, "qsort_chunks": 0, "qsort_runs": 1}}', "no positive ratio for qsort_chunks")]
        for text, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(SuiteError) as caught:
                    probing.parse_qsort_lengths(text)
                self.assertIn(message, str(caught.exception))


class FastestLibraryCallTest(unittest.TestCase):
    """The qsort call's rate moves by more from one process to the next than a floor may stand above
    its program, and the qsort programs are that call and their fill: every floor of a run takes
    the call's rates at the fastest that its counted rounds measured, the tree's probe's and the
    companions' alike, while the fill and the kernels keep each round's rates and the block rates
    stay as measured."""

    def test_fastest_of_the_counted_rounds(self):
        def sample(qsort, fill, bubble=40.0):
            rates = {"fill": fill, "qsort": qsort, "qsort_block": qsort * 1.03, "qsort_runs": qsort * 2,
                     "bubble_fixed": bubble}
            return rates, {}, 131072, [65536]
        # the warm-up's probe reads fastest of all, and no counted round may take it
        tree_probe = Samples({0: sample(0.30, 0.1), 1: sample(0.150, 0.1), 2: sample(0.140, 0.2, 30.0)})
        companion = Samples({0: sample(0.30, 0.1), 1: sample(0.160, 0.1), 2: sample(0.130, 0.2)})
        other = Samples({1: ({"fill": 0.1, "bubble_fixed": 45.0}, {}, 131072, [65536])})
        trees = [Tree(path="t", sizes=Sizes(100_000, 10_000_000), work={"qs-serial": {"comparator_calls": 220e6},
                                                                        "bubble-fixed": {}},
                      probes=[tree_probe])]
        facts = {"qs": Fact(program=BY_NAME["qs-serial"], team=1),
                 "bubble": Fact(program=BY_NAME["bubble-fixed"], team=1)}
        entries = [SimpleNamespace(key="qs"), SimpleNamespace(key="bubble")]
        session = Session(env={}, detached=False, trees=trees, entries=entries, facts=facts,
                          own={"qs": companion, "bubble": other})
        self.assertEqual(session.fastest(0), {"qsort": 0.160, "qsort_runs": 0.320})
        second = session.sample(entries[0], 2)
        self.assertEqual(second.rates_per_ns["qsort"], 0.160)                 # the companion's in round 1
        self.assertEqual(second.rates_per_ns["qsort_runs"], 0.320)
        self.assertAlmostEqual(second.rates_per_ns["qsort_block"], 0.130 * 1.03)   # as round 2 measured it
        self.assertEqual(second.rates_per_ns["fill"], 0.2)                    # the round's own
        self.assertEqual(session.sample(entries[1], 1).rates_per_ns["bubble_fixed"], 45.0)
        self.assertEqual(session.sample(entries[0], 0).rates_per_ns["qsort"], 0.30)   # the warm-up's, for its bound
        medians = probing.median_floors(list(session.round_samples(SimpleNamespace(rounds=2))[0].values()))
        self.assertEqual(medians.rates_per_ns["qsort"], 0.160)
        self.assertEqual(medians.rates_per_ns["bubble_fixed"], 35.0)
        # a program that met the call's fast moment in round 2, which that round's probes missed:
        # below a floor of the round's own rate, at its floor by the run's
        work = {"comparator_calls": 220e6}
        fast = dataclasses.replace(second, rates_per_ns=dict(second.rates_per_ns, qsort=0.160))
        own = dataclasses.replace(second, rates_per_ns=dict(second.rates_per_ns, qsort=0.130))
        time_s = floors.floor_s("qs-serial", 10_000_000, work, 1, fast)
        self.assertLess(time_s / floors.floor_s("qs-serial", 10_000_000, work, 1, own), 0.98)
        self.assertAlmostEqual(time_s / session.floor_of(entries[0], 2), 1.0)


class RegionsOfTheRunTest(unittest.TestCase):
    """One region probe's median at a large team moves from round to round by far more than the
    program's time: every counted round's floor takes the regions at the run's median of the
    rounds' probes (the figures the region table prints), the shortened probes left out, not the
    probe beside that round's run."""

    def test_every_round_at_the_run_median(self):
        def sample(us, shortened=False):
            kinds = {k: dict(stats(us), **({"shortened": 1.0} if shortened else {})) for k in probing.REGION_KINDS}
            return {"fill": 0.1, "pair_phase_counted": 10.0}, {"4": kinds}, 131072, [65536]
        tree_probe = Samples({0: sample(0.5), 1: sample(1.0), 2: sample(5.0), 3: sample(2.0), 4: sample(90.0, True)})
        companion = Samples({1: sample(9.0), 2: sample(9.0), 3: sample(0.8), 4: sample(9.0)})
        work = {"compare_exchanges": 5e9, "parallel_regions": 200_000}
        trees = [Tree(path="t", sizes=Sizes(100_000, 10_000_000), work={"pairs-shared": work}, probes=[tree_probe])]
        entry = SimpleNamespace(key="shared")
        session = Session(env={}, detached=False, trees=trees, entries=[entry],
                          facts={"shared": Fact(program=BY_NAME["pairs-shared"], team=4)}, own={"shared": companion})
        for number in (1, 2, 3, 4):
            with self.subTest(round=number):
                found = session.sample(entry, number)
                self.assertEqual(found.regions["4"]["flag_store"]["median_us"], 2.0)   # of 1, 5 and 2
                self.assertEqual(found.rates_per_ns["fill"], 0.1)
        self.assertEqual(session.sample(entry, 0).regions["4"]["flag_store"]["median_us"], 0.5)   # the warm-up's own
        by_round = floors.floor_s("pairs-shared", 100_000, work, 4, session.sample(entry, 2))
        self.assertEqual(by_round, floors.floor_s("pairs-shared", 100_000, work, 4, probing.median_floors(
            list(session.round_samples(SimpleNamespace(rounds=4))[0].values()))))
        self.assertEqual(session.floor_of(entry, 2), by_round)


class ProcessCostTest(unittest.TestCase):
    """Every floor holds what its process pays to start and exit, as fill-only shows it: the least
    of fill-only's counted rounds less its fill at that round's rate; a floor at any length of the
    same tree, and none where fill-only did not run right."""

    def test_floors_hold_the_process_as_fill_only_shows_it(self):
        def sample(fill):
            return {"fill": fill, "bubble_fixed": 40.0}, {}, 131072, [65536]
        probe = Samples({1: sample(0.1), 2: sample(0.2), 3: sample(0.1)})
        trees = [Tree(path="t", sizes=Sizes(100_000, 10_000_000),
                      work={"fill-only": {}, "bubble-fixed": {"compare_exchanges": 4e9}}, probes=[probe])]
        fill_walls = {1: 0.0035, 2: 0.0031, 3: 0.0042}   # the fill: 1 ms at 0.1 per ns, 0.5 ms at 0.2
        fill_only = SimpleNamespace(key="fill", problems=[], untimed=None, runs=[
            Run(wall_s=w, user_s=w, sys_s=0.0, maxrss_kib=1, exit=0, stdout="", stderr="", counted=True, round=k)
            for k, w in fill_walls.items()])
        bubble = SimpleNamespace(key="bubble", problems=[], untimed=None, runs=[])
        facts = {"fill": Fact(program=BY_NAME["fill-only"], team=1), "bubble": Fact(program=BY_NAME["bubble-fixed"],
                                                                                   team=1)}
        session = Session(env={}, detached=False, trees=trees, entries=[fill_only, bubble], facts=facts,
                          own={"fill": Samples({}), "bubble": Samples({})})
        samples = session.round_samples(SimpleNamespace(rounds=3))
        plain = session.floor_terms(bubble, probing.median_floors(list(samples[0].values())))
        self.assertNotIn(floors.PROCESS_TERM, plain)   # not before the rounds are done
        session.take_process_costs(samples)
        self.assertAlmostEqual(session.process_s[0], 0.0025)   # round 1: 3.5 ms less 1 ms; round 2 gives 2.6
        terms = session.floor_terms(bubble, probing.median_floors(list(samples[0].values())))
        self.assertAlmostEqual(terms[floors.PROCESS_TERM], 0.0025)
        self.assertAlmostEqual(sum(terms.values()) - sum(plain.values()), 0.0025)
        self.assertAlmostEqual(session.floor_of(bubble, 2) - floors.floor_s("bubble-fixed", 100_000, {
            "compare_exchanges": 4e9}, 1, session.sample(bubble, 2)), 0.0025)
        # fill-only's own floor in each round: its fill at that round's rate and that start, which no
        # counted round of it went below
        for number, wall in fill_walls.items():
            self.assertLessEqual(session.floor_of(fill_only, number), wall + 1e-12)
        fill_only.problems = ["a wrong line"]
        session.take_process_costs(samples)
        self.assertEqual(session.process_s, {})


class ExpectedTimeTest(unittest.TestCase):
    """A run is bounded by what its warm-up's probes lead it to take: its floor, or, where other work
    cut its team's region probes short (no floor there), its program's floor at a team of one."""

    def test_a_cut_team_is_expected_at_its_team_of_one(self):
        def sample(cut):
            kinds = {t: {k: dict(stats(us), **({"shortened": 1.0} if cut and t == "4" else {}))
                         for k in probing.REGION_KINDS} for t, us in (("1", 0.3), ("4", 20000.0 if cut else 2.0))}
            return {"fill": 0.1, "pair_phase_counted": 10.0}, kinds, 131072, [65536]
        work = {"compare_exchanges": 5e9, "parallel_regions": 100_000}
        for cut in (False, True):
            with self.subTest(cut=cut):
                trees = [Tree(path="t", sizes=Sizes(100_000, 10_000_000), work={"pairs-shared": work},
                              probes=[Samples({0: sample(cut)})])]
                entry = SimpleNamespace(key="shared")
                session = Session(env={}, detached=False, trees=trees, entries=[entry],
                                  facts={"shared": Fact(program=BY_NAME["pairs-shared"], team=4)}, own={"shared": None})
                at_one = floors.floor_s("pairs-shared", 100_000, work, 1, session.sample(entry, 0))
                expected = session.expected_s(entry, 0)
                if cut:
                    self.assertIsNone(session.floor_of(entry, 0))
                    self.assertEqual(expected, at_one)   # 0.5 s of sweeps and 30 ms of regions, not 300 s
                else:
                    self.assertEqual(expected, session.floor_of(entry, 0))
                    self.assertLess(expected, at_one)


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

    def test_team_start_moves_the_break_even_to_where_the_floors_cross(self):
        # A process pays its team's start once: the threaded sorts' break-even moves up to where their
        # floors, start and all, meet the serial ones'; without a start it stays where the regions put it.
        # (Starts whose least is their median, as a break-even takes the median and a floor the least.)
        def exact(f):
            for kinds in f.regions.values():
                kinds[floors.TEAM_START]["min_us"] = kinds[floors.TEAM_START]["median_us"]
            return f

        pairs_f = exact(probes({4: 1.0}, lane_max_n=1000, start_us={4: 2000.0}))
        length, team = floors.pair_break_even("pairs-shared", [4], pairs_f, 0.5)
        self.assertGreater(length, floors.pair_break_even("pairs-shared", [4], probes({4: 1.0}, lane_max_n=1000), 0.5)[0])
        for n, faster in ((length - 1, False), (length, True)):
            work = {"compare_exchanges": (n - 1) * n / 2, "parallel_regions": n}
            self.assertEqual(floors.floor_s("pairs-shared", n, work, team, pairs_f) <
                             floors.floor_s("pairs-serial", n, work, 1, pairs_f), faster, n)
        # qs-chunked at 10,000,000: its calls, its chunks' and the serial counterpart's grow as n log n
        chunked_f = exact(probes({4: 1.0}, start_us={4: 5000.0}))
        n, calls = 10 ** 7, 2.2e8

        def chunked(m):
            scale = m * math.log(m) / (n * math.log(n))
            return {"comparator_calls": calls * scale, "chunk_comparator_calls": 0.8 * calls * scale,
                    "parallel_regions": 1}

        length, team = floors.library_break_even("qs-chunked", n, chunked(n), {"comparator_calls": calls}, [4],
                                                 chunked_f)
        unstarted = floors.library_break_even("qs-chunked", n, chunked(n), {"comparator_calls": calls}, [4],
                                              probes({4: 1.0}))[0]
        self.assertGreater(length, 100 * unstarted)   # a region alone is paid back at some hundreds of elements
        for m, faster in ((int(length * 0.99), False), (int(length * 1.01), True)):
            base = {"comparator_calls": chunked(m)["comparator_calls"]}
            self.assertEqual(floors.floor_s("qs-chunked", m, chunked(m), team, chunked_f) <
                             floors.floor_s("qs-serial", m, base, 1, chunked_f), faster, m)

    def test_break_even_interval_over_the_rounds(self):
        # Region costs that vary from round to round move the break-even with them: the median round's
        # length in the middle, the interval from the order statistics (six rounds at least), a round
        # where no team pays above every other, and none when most rounds never pay.
        def rounds(region_us):
            return [probes({4: us}) for us in region_us]

        def length(us):
            return floors.pair_break_even("pairs-shared", [4], probes({4: us}))[0]

        pairs = {"compare_exchanges": 10 ** 6, "parallel_regions": 1000}
        spread = floors.break_even_interval("pairs-shared", 1000, pairs, pairs, [4], rounds([1, 2, 3, 4, 5, 6, 7]))
        self.assertEqual(spread, (length(4), length(1), length(7)))
        self.assertLess(spread[1], spread[0])
        self.assertEqual(floors.break_even_interval("pairs-shared", 1000, pairs, pairs, [4], rounds([2, 3, 4])),
                         (length(3), None, None))
        never = probes({4: 1.0}, {"pair_phase_counted": 1.0})  # a team of 4 never beats the lane walk's 40 per ns
        self.assertEqual(floors.pair_break_even("pairs-shared", [4], never), (None, None))
        mixed = rounds([1, 2, 3, 4, 5, 6]) + [never]
        self.assertEqual(floors.break_even_interval("pairs-shared", 1000, pairs, pairs, [4], mixed),
                         (length(4), length(1), None))
        self.assertIsNone(floors.break_even_interval("pairs-shared", 1000, pairs, pairs, [4], [never, never, probes(
            {4: 1.0})]))

    def test_break_even_by_the_run_itself(self):
        # A team of 4 at N = 1,000: 1,000 regions, 499,500 compare-exchanges at 8 per ns per thread
        # (15.6 us on the team), the fill 10 us; the run took 10.0256 ms, so a region really cost
        # 10 us (against the probes' 0.5). pairs-serial took 0.055 ns per compare-exchange besides
        # its fill (its tiles' floor 0.05). Per sweep 2 x 10 us against (n - 1) x (0.055 - 0.03125) ns.
        f = probes({4: 0.5}, rates={"pair_phase_counted": 8.0})
        work = {"compare_exchanges": 499500, "parallel_regions": 1000}
        base = {"compare_exchanges": 499500}
        fill, compute = 1000 / 0.1 * 1e-9, 499500 / 32 * 1e-9
        time_s, base_s = fill + compute + 1000 * 10e-6, fill + 499500 * 0.055e-9
        found = floors.measured_break_even("pairs-shared", 1000, work, base, 4, time_s, base_s, f)
        self.assertEqual(found, math.ceil(2 * 10e-6 / (0.055e-9 - 1e-9 / 32)) + 1)
        self.assertGreater(found, floors.pair_break_even("pairs-shared", [4], f)[0])   # the probes' is lower
        # a team that cannot beat the serial cost, and the serial sorts, have none
        self.assertIsNone(floors.measured_break_even("pairs-shared", 1000, work, base, 4, time_s,
                                                     fill + 499500 * 0.02e-9, f))
        self.assertIsNone(floors.measured_break_even("qs-chunked", 1000, work, base, 4, time_s, base_s, f))
        # over six rounds whose regions cost 9.4 to 11.4 us: the median round's length inside the interval
        times = {k: fill + compute + 1000 * (9 + k / 2.5) * 1e-6 for k in range(1, 7)}
        spread = floors.measured_break_even_interval("pairs-shared", 1000, work, base, 4, times,
                                                     {k: base_s for k in times}, {k: f for k in times})
        self.assertLess(spread[1], spread[0])
        self.assertLess(spread[0], spread[2])
        self.assertEqual(spread[1], floors.measured_break_even("pairs-shared", 1000, work, base, 4, times[1], base_s, f))

    def test_prediction_against_the_measured_crossing(self):
        crossed, slower, faster = Crossing.CROSSED, Crossing.SLOWER_THROUGHOUT, Crossing.FASTER_THROUGHOUT
        V = floors.Verdict
        cases = [  # predicted, low, high, what the scale measured, its crossing, first and last length
            (700_000, 650_000, 750_000, crossed, 720_000, 100_000, 800_000, V.AGREES),
            (700_000, 650_000, 750_000, crossed, 900_000, 200_000, 1_600_000, V.CONTRADICTED),
            (700_000, None, None, crossed, 740_000, 100_000, 800_000, V.AGREES),
            (700_000, None, None, crossed, 800_000, 100_000, 1_600_000, V.CONTRADICTED),
            (None, None, None, crossed, 500_000, 100_000, 800_000, V.CONTRADICTED),
            # break-even predicted at 779,109, still slower at 800,000; with an interval reaching
            # above 800,000 that is no contradiction, nor is a scale that stops below the prediction
            (779_109, None, None, slower, None, 200_000, 800_000, V.CONTRADICTED),
            (779_109, 770_000, 815_612, slower, None, 200_000, 800_000, V.UNTESTED),
            (779_109, 770_000, 815_612, slower, None, 200_000, 1_600_000, V.CONTRADICTED),
            (779_109, 770_000, None, slower, None, 200_000, 1_600_000, V.UNTESTED),
            (779_109, None, None, slower, None, 100_000, 400_000, V.UNTESTED),
            (None, None, None, slower, None, 200_000, 800_000, V.UNTESTED),
            (50_000, None, None, faster, None, 100_000, 800_000, V.UNTESTED),
            (400_000, None, None, faster, None, 100_000, 800_000, V.CONTRADICTED),
        ]
        for predicted, low, high, crossing, at, first, last, verdict in cases:
            with self.subTest(predicted=predicted, crossing=crossing, at=at, last=last):
                self.assertIs(floors.prediction_verdict(predicted, low, high, crossing, at, first, last), verdict)
        # a measured crossing with its rounds' interval agrees where the two intervals meet
        spread_cases = [  # predicted, low, high, the crossing, its interval
            (172_044, None, None, 115_383, (88_000, 160_000), V.AGREES),        # the prediction in 10% of its end
            (172_044, None, None, 115_383, (88_000, 140_000), V.CONTRADICTED),
            (172_044, 150_000, 200_000, 115_383, (88_000, 150_000), V.AGREES),
            (326_240, 300_000, 350_000, 1_287_443, (900_000, None), V.CONTRADICTED),  # open above, starting above
            (326_240, 300_000, 350_000, 1_287_443, (None, 1_400_000), V.AGREES),      # open below
        ]
        for predicted, low, high, at, spread, verdict in spread_cases:
            with self.subTest(predicted=predicted, spread=spread):
                self.assertIs(floors.prediction_verdict(predicted, low, high, crossed, at, 40_000, 1_500_000, spread),
                              verdict)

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
