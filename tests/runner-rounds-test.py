#!/usr/bin/env python3
"""Tests of measuring in rounds on stand-in processes whose times are drawn from known, seeded
distributions: the orders a seed gives, the warm-up, the CPU each run is given, when rounds stop,
the bound on a run, and the paired verdicts of two builds (the same build twice, a build 5%
slower, with heavy-tailed noise and a machine whose speed drifts)."""
import contextlib
import io
import math
import random
import re
import unittest

import runner_fixtures  # noqa: F401  (puts the runner on the import path)
from runner.commands import compare
from runner.system import process
from runner.measure import caution_text
from runner.measure import rounds
from runner.records.run_report import Run

SPEEDS = {0: 1.3e6, 1: 1.0e6, 2: 1.1e6}   # CPU 1 is the fastest
PROGRAMS = ["fill-only", "bubble-fixed", "bubble-flagged", "bubble-scan", "pairs-serial", "pairs-shared",
            "pairs-reduction", "pairs-offload", "qs-serial", "qs-chunked"]
BASE_S = dict(zip(PROGRAMS, [0.002, 0.23, 0.38, 0.75, 0.09, 0.5, 0.53, 0.46, 2.1, 1.27]))


class Machine:
    """Stands in for the processes: each call returns a Run whose time is the program's base time
    (its first argument) times the side's factor, a slow drift of the whole machine (up to
    `drift` in the logarithm, over some 250 runs) and log-normal noise; `heavy` adds, to one run
    in ten, a delay of 50% to 200%."""

    def __init__(self, seed, factors=None, noise=0.02, heavy=False, timed_out=(), drift=0.15):
        self.rng, self.calls, self.noise, self.heavy, self.drift = random.Random(seed), [], noise, heavy, drift
        self.factors, self.timed_out = factors or {}, set(timed_out)

    def __call__(self, argv, env, label, cpu, bound_s):
        self.calls.append((label, cpu, bound_s))
        name = argv[0]
        drift = math.exp(self.drift * math.sin(len(self.calls) / 40))
        wall = BASE_S.get(name, 0.01) * self.factors.get(argv[-1], 1.0) * drift * math.exp(
            self.rng.gauss(0, self.noise))
        if self.heavy and self.rng.random() < 0.1:
            wall *= 1.5 + 2 * self.rng.random()
        out = "line" if name in BASE_S else " ".join(argv)   # a probe shows what it was given
        return Run(wall_s=wall, user_s=wall, sys_s=0.0, maxrss_kib=1000, exit=0, stdout=out + "\n", stderr="",
                   cpu=cpu, timed_out=name in self.timed_out)


def entry(name, pinned=True, group=None, side="A"):
    return rounds.Entry(key=("%s: %s" % (side, name)) if group else name, argv=[name, side], env={}, pinned=pinned,
                        check=lambda run: None, group=group)


def probe(key="floor-probe", pinned=False):
    return rounds.Probe(key=key, argv=lambda cpu: [key, str(cpu)], env={}, pinned=pinned,
                        parse=lambda text: text.strip())


def measure(entries, probes, machine, after_warm_up=None, **plan):
    settings = dict(seed=1, repeat=3, precision=0.02, budget_s=1e9, max_rounds=200)
    settings.update(plan)
    return rounds.measure(entries, probes, rounds.Plan(**settings), machine, lambda: dict(SPEEDS),
                          after_warm_up=after_warm_up)


class OrderTest(unittest.TestCase):
    def test_rounds_and_orders(self):
        def labels(seed):
            machine = Machine(0)
            found = [entry(n, pinned=n != "pairs-shared") for n in ("bubble-fixed", "pairs-serial", "pairs-shared")]
            probes = [probe()]
            outcome = measure(found, probes, machine, seed=seed, budget_s=0)
            return machine.calls, found, probes, outcome
        calls, found, probes, outcome = labels(5)
        self.assertEqual(outcome.rounds, 3)
        self.assertEqual(outcome.cpus, [1] * 4)   # each round on the fastest CPU of its timing
        self.assertEqual(calls[0][0], "warm-up: floor-probe")   # the warm-up probes first: the bounds need them
        for e in found:
            self.assertEqual([(r.round, r.counted) for r in e.runs], [(0, False), (1, True), (2, True), (3, True)])
            self.assertEqual({r.cpu for r in e.runs}, {1} if e.pinned else {None})
        self.assertEqual(sorted(probes[0].samples), [0, 1, 2, 3])
        self.assertEqual(probes[0].samples[2], "floor-probe 1")   # the probe is told the round's CPU
        per_round = [[label.split(": ", 1)[1] for label, _, _ in calls if label.startswith("round %d:" % k)]
                     for k in (1, 2, 3)]
        for names in per_round:
            self.assertEqual(sorted(names), ["bubble-fixed", "floor-probe", "pairs-serial", "pairs-shared"])
        self.assertGreater(len({tuple(names) for names in per_round}), 1)   # a fresh order each round
        self.assertEqual(labels(5)[0], calls)
        self.assertNotEqual(labels(6)[0], calls)

    def test_groups_run_back_to_back(self):
        machine = Machine(0)
        found = [entry(n, group=n, side=s) for n in ("bubble-fixed", "pairs-serial", "qs-serial") for s in "AB"]
        measure(found, [], machine, repeat=8, budget_s=0)
        names = [label.split(": ", 1)[1] for label, _, _ in machine.calls]
        for k in range(0, len(names), 2):
            self.assertEqual(names[k].split(": ")[1], names[k + 1].split(": ")[1])
            self.assertNotEqual(names[k][0], names[k + 1][0])
        firsts = {names[k][0] for k in range(0, len(names), 2)}
        self.assertEqual(firsts, {"A", "B"})   # either side may go first

    def test_an_entry_and_its_own_probe(self):
        machine = Machine(0)
        own = probe("floor of pairs-serial")
        own.group = "pairs-serial"
        found = [entry("pairs-serial"), entry("bubble-fixed")]
        measure(found, [probe(), own], machine, repeat=6, budget_s=0)
        self.assertEqual(sorted(own.samples), list(range(7)))
        for k in range(1, 7):
            names = [label.split(": ", 1)[1] for label, _, _ in machine.calls if label.startswith("round %d:" % k)]
            at = names.index("pairs-serial")
            self.assertIn("floor of pairs-serial", names[max(0, at - 1):at + 2])


class StopTest(unittest.TestCase):
    def test_when_rounds_stop(self):
        cases = [  # noise, plan, rounds counted (None: any above the minimum), why
            (0.0, dict(repeat=3), 6, "precision reached"),    # six values are the fewest with an interval
            (0.0, dict(repeat=9), 9, "precision reached"),
            (0.05, dict(repeat=3, budget_s=0), 3, "budget used"),
            (0.05, dict(repeat=3, budget_s=None), 3, "the rounds asked for"),   # --repeat alone
            (0.0, dict(repeat=7, budget_s=None), 7, "the rounds asked for"),    # however precise
            (0.05, dict(repeat=3, max_rounds=12, precision=0.001), 12, "the most rounds a run makes"),
            (0.02, dict(repeat=3), None, "precision reached"),
        ]
        for noise, plan, counted, why in cases:
            with self.subTest(noise=noise, plan=plan):
                found = [entry("bubble-fixed"), entry("pairs-serial")]
                outcome = measure(found, [], Machine(3, noise=noise, drift=0), **plan)
                self.assertEqual(outcome.stopped_because, why)
                if counted:
                    self.assertEqual(outcome.rounds, counted)
                else:
                    self.assertGreater(outcome.rounds, 6)
                if why != "the rounds asked for":   # which stop whatever the precision reached
                    self.assertEqual(bool(outcome.imprecise), why != "precision reached")

    def test_progress_says_how_many_rounds_and_how_long(self):
        # Each round opens with its number, the rounds expected and the time left, on one short line;
        # the rounds an interval needs, --repeat, the budget and the most rounds set the expectation.
        cases = [  # noise, plan, the rounds expected as each round starts
            (0.0, dict(repeat=3), [6] * 6),
            (0.0, dict(repeat=9, budget_s=0), [9] * 9),
            # six rounds expected until an interval tells how wide it is
            (0.05, dict(repeat=3, max_rounds=8, precision=0.001), [6] * 6 + [8, 8]),
        ]
        for noise, plan, expected in cases:
            with self.subTest(plan=plan):
                err = io.StringIO()
                with contextlib.redirect_stderr(err):
                    outcome = measure([entry("bubble-fixed")], [], Machine(3, noise=noise, drift=0), **plan)
                heads = re.findall(r"(?m)^suite: round (\d+) of about (\d+)(, about .* left)?$", err.getvalue())
                self.assertEqual([int(k) for k, _, _ in heads], list(range(1, outcome.rounds + 1)))
                self.assertEqual([int(m) for _, m, _ in heads], expected)
                self.assertEqual([bool(left) for _, _, left in heads], [False] + [True] * (len(heads) - 1))
                self.assertIn("suite: warm-up round", err.getvalue())
        self.assertEqual(rounds.time_left(3, [20.0, 25.0]), ", about 1 min 08 s left")
        self.assertEqual(rounds.time_left(1, [0.2]), ", about 1 s left")
        for label in ("round 3: pairs-shared team 15", "counting the work of " + ", ".join(PROGRAMS)):
            with self.subTest(label=label[:30]):
                line = "suite: %s ... %s" % (process.fitted(label), "1234.567 s (ended at its bound)"[:16])
                self.assertLessEqual(len(line), 80, line)
                self.assertTrue(process.fitted(label) == label or process.fitted(label).endswith("..."))
        self.assertEqual(process.fitted("round 3: pairs-shared team 15"), "round 3: pairs-shared team 15")

    def test_bound_on_a_run(self):
        found = [entry("pairs-shared", pinned=False), entry("pairs-serial")]
        machine = Machine(0, timed_out={"pairs-shared"})
        outcome = measure(found, [], machine, budget_s=0, bound_s=2.5)
        self.assertEqual(outcome.rounds, 3)
        stalled, other = found
        self.assertTrue(stalled.stopped)
        self.assertEqual(len(stalled.runs), 1)   # no run after the one that reached the bound
        self.assertEqual(stalled.problems, [])   # stopped, which says nothing of its lines: not timed, not wrong
        self.assertTrue(stalled.untimed.startswith("pairs-shared: stopped after 2.5 s, the bound --timeout sets on "
                                                   "one run; "), stalled.untimed)
        self.assertIn("a smaller team (--threads)", stalled.untimed)
        self.assertEqual((len(other.runs), other.problems, other.untimed), (4, [], None))
        self.assertEqual({bound for _, _, bound in machine.calls}, {2.5})

    def test_bounds_from_what_each_run_is_expected_to_take(self):
        # A floor set once the warm-up's probes ran bounds that entry's warm-up run already; an entry
        # without a floor is bounded by the default in the warm-up, then by its warm-up run.
        floored, unfloored = entry("pairs-shared", pinned=False), entry("textbook-bubble")
        machine = Machine(0, noise=0, drift=0)

        def floors_known(probes):
            self.assertEqual([label for label, _, _ in machine.calls], ["warm-up: floor-probe"])
            floored.bound_s = rounds.expected_bound(0.5)
        measure([floored, unfloored], [probe()], machine, repeat=2, budget_s=None, after_warm_up=floors_known)
        bounds = {label: bound for label, _, bound in machine.calls}
        self.assertEqual(bounds["warm-up: pairs-shared"], rounds.BOUND_TIMES * 0.5 + rounds.BOUND_SLACK_S)
        self.assertEqual(bounds["warm-up: textbook-bubble"], rounds.DEFAULT_BOUND_S)
        self.assertAlmostEqual(bounds["round 1: textbook-bubble"], rounds.BOUND_TIMES * 0.01 + rounds.BOUND_SLACK_S)
        self.assertEqual(bounds["round 2: pairs-shared"], bounds["warm-up: pairs-shared"])


class PairedVerdictTest(unittest.TestCase):
    def verdicts(self, seed, slower=1.0, heavy=False):
        """The verdict for each program of B against A from one run of paired rounds."""
        found = []
        for name in PROGRAMS:
            found += [entry(name, group=name, side="A"), entry(name, group=name, side="B")]
        pairs = {name: (found[2 * k], found[2 * k + 1]) for k, name in enumerate(PROGRAMS)}

        def targets():
            return {name: rounds.ratios(rounds.per_round(b), rounds.per_round(a)) for name, (a, b) in pairs.items()}
        outcome = rounds.measure(found, [], rounds.Plan(seed=seed, repeat=6, precision=0.02, budget_s=1e9,
                                                        max_rounds=60),
                                 Machine(seed, factors={"B": slower}, heavy=heavy), lambda: dict(SPEEDS),
                                 targets=targets)
        self.assertGreaterEqual(outcome.rounds, 6)
        return [compare.paired_verdict(q)[0] for q in targets().values()]

    def test_same_build_twice(self):
        for heavy in (False, True):
            with self.subTest(heavy_tails=heavy):
                found = [v for seed in range(5) for v in self.verdicts(100 + seed, heavy=heavy)]
                self.assertEqual(len(found), 50)
                self.assertLessEqual(sum(v in ("faster", "slower") for v in found), 5, found)

    def test_a_build_five_percent_slower(self):
        for heavy in (False, True):
            with self.subTest(heavy_tails=heavy):
                found = self.verdicts(7, slower=1.05, heavy=heavy)
                self.assertGreaterEqual(found.count("slower"), 9, found)
                self.assertEqual(found.count("faster"), 0, found)


class NoiseTest(unittest.TestCase):
    def test_warnings_on_the_cpus(self):
        even = {0: 1.0e6, 1: 1.05e6}
        cases = [  # before, after, what the warnings start with
            (even, even, []),
            ({0: 1.0e6, 1: 1.3e6}, {0: 1.0e6, 1: 1.3e6}, ["the CPUs ran at different speeds before", "the CPUs ran at "
                                                                                                    "different speeds after"]),
            (even, {0: 1.0e6, 1: 1.2e6}, ["the CPUs' speeds moved during the rounds: CPU 1 1.14x"]),
            ({}, {}, []),
        ]
        for before, after, starts in cases:
            with self.subTest(before=before, after=after):
                found = caution_text.warning_texts(rounds.noise_warnings(before, after))
                self.assertEqual(len(found), len(starts), found)
                for text, start in zip(found, starts):
                    self.assertTrue(text.startswith(start), text)
        self.assertIn("slower than 1.2x: CPU 1", caution_text.warning_text(rounds.noise_warnings({0: 1.0e6, 1: 1.3e6}, {})[0]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
