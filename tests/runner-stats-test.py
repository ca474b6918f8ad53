#!/usr/bin/env python3
"""The runner's statistics held against SciPy on tables of cases: the signed-rank test (exact and
approximate, with ties and zeros), the rank-sum test, and the order statistics that bound a
median, whose coverage is also checked on seeded draws. Exits 77 (skipped) without SciPy."""
import math
import random
import sys
import unittest
import warnings

try:
    import numpy
    from scipy import stats as reference
except ImportError:
    print("SciPy is not installed (Debian package python3-scipy): skipped")
    sys.exit(77)

import runner_fixtures  # noqa: F401  (puts the runner on the import path)
from runner.base import stats

RNG = random.Random(20261230)


def draws(n, shift=0.0, scale=1.0):
    return [RNG.gauss(shift, scale) for _ in range(n)]


class SignedRankTest(unittest.TestCase):
    def test_against_scipy(self):
        cases = [  # differences, SciPy's method
            (draws(6, 0.5), "exact"),
            (draws(10), "exact"),
            (draws(20, 0.3), "exact"),
            (draws(50, 0.1), "exact"),
            (draws(51, 0.1), "approx"),
            (draws(200, 0.05), "approx"),
            ([math.log(x) for x in (1.01, 0.99, 1.02, 1.03, 1.0, 0.98, 1.04, 1.05)], "approx"),   # a zero
            ([1, 1, 2, -2, 3, 0.5, -0.5, 4], "approx"),   # ties
            ([0.1, 0.2, 0.3, 0.4, 0.5, 0.6], "exact"),    # all one way: the smallest p of six pairs
        ]
        for differences, method in cases:
            with self.subTest(n=len(differences), method=method):
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore")   # SciPy's note that small samples are approximated
                    expected = reference.wilcoxon(differences, method=method)
                statistic, p = stats.signed_rank(differences)
                self.assertAlmostEqual(statistic, float(expected.statistic))
                self.assertAlmostEqual(p, float(expected.pvalue), places=10)

    def test_fewest_pairs(self):
        self.assertEqual([n for n in range(1, 10) if stats.signed_rank_enough(n)][0], 6)
        self.assertEqual(stats.signed_rank([]), (0.0, 1.0))
        self.assertEqual(stats.signed_rank([0.0, 0.0]), (0.0, 1.0))


class RankSumTest(unittest.TestCase):
    def test_against_scipy(self):
        cases = [
            ([1, 2, 3, 4], [5, 6, 7, 8]),
            ([1, 2, 2, 3], [3, 4, 4, 5]),                # ties: the normal approximation
            (draws(8, 0.5), draws(40)),                  # exact: one sample of eight
            (draws(12, 0.4), draws(15)),                 # both above eight: the normal approximation
            (draws(60), draws(55, 0.2)),
            (draws(5), draws(5, 3.0)),
        ]
        for a, b in cases:
            with self.subTest(a=len(a), b=len(b)):
                expected = reference.mannwhitneyu(a, b, alternative="two-sided").pvalue
                self.assertAlmostEqual(stats.rank_sum(a, b), float(expected), places=10)


class MedianIntervalTest(unittest.TestCase):
    def test_ranks_from_the_binomial(self):
        for n in range(1, 201):
            with self.subTest(n=n):
                k = stats.interval_rank(n)
                lows = [j for j in range(n // 2) if reference.binom.cdf(j, n, 0.5) <= 0.025]
                self.assertEqual(k, lows[-1] + 1 if lows else None)
                if k is not None:   # its coverage, and that of the next narrower pair falls short
                    self.assertGreaterEqual(1 - 2 * reference.binom.cdf(k - 1, n, 0.5), 0.95)
                    self.assertLess(1 - 2 * reference.binom.cdf(k, n, 0.5), 0.95)

    def test_interval_bounds_and_median(self):
        values = [5.0, 1.0, 4.0, 2.0, 3.0, 9.0, 7.0, 8.0, 6.0, 10.0]
        middle, low, high = stats.median_interval(values)
        self.assertEqual((middle, low, high), (float(numpy.median(values)), 2.0, 9.0))   # k = 2 at n = 10
        self.assertEqual(stats.median_interval([1.0, 2.0, 3.0, 4.0, 5.0]), (3.0, None, None))
        self.assertEqual(stats.relative_half_width(10.0, 9.0, 10.5), 0.1)
        self.assertEqual(stats.relative_half_width(10.0, None, None), math.inf)

    def test_coverage_on_seeded_draws(self):
        # Skewed and heavy-tailed times: the interval must hold the true median at least 95% of the
        # time whatever the distribution (it is at least 95.7% at these sizes), up to chance.
        cases = [("exponential", lambda: RNG.expovariate(1.0), math.log(2)),
                 ("log-normal", lambda: math.exp(RNG.gauss(0, 0.5)), 1.0),
                 ("Pareto", lambda: RNG.paretovariate(1.5), 2 ** (1 / 1.5))]
        for name, draw, true_median in cases:
            for n in (6, 11, 40):
                with self.subTest(distribution=name, n=n):
                    held = 0
                    for _ in range(2000):
                        _, low, high = stats.median_interval([draw() for _ in range(n)])
                        held += low <= true_median <= high
                    self.assertGreaterEqual(held / 2000, 0.94)


if __name__ == "__main__":
    unittest.main(verbosity=2)
