"""The statistics behind every figure the runner shows: the median with its distribution-free
95% interval from order statistics, the signed-rank test on paired ratios, and the rank-sum test
on two independent samples. Standard library only; tests hold them against SciPy."""

import math
from math import comb

LEVEL = 0.95   # the confidence of every interval
ALPHA = 0.05   # the level of every test
EXACT_SIGNED_RANK_MAX = 50   # up to this many pairs, without ties or zeros, the signed-rank test is exact
EXACT_RANK_SUM_MAX = 8       # the rank-sum test is exact when one sample has at most this many values


def median(values):
    """The median of a non-empty list of numbers."""
    ordered = sorted(values)
    n = len(ordered)
    return ordered[n // 2] if n % 2 else (ordered[n // 2 - 1] + ordered[n // 2]) / 2


def binomial_cdf(k, n):
    """P(B <= k) for B ~ Binomial(n, 1/2), exactly."""
    return sum(comb(n, j) for j in range(0, k + 1)) / 2 ** n if k >= 0 else 0.0


def interval_rank(n, level=LEVEL):
    """The rank k (1-based) of the order statistics x(k) and x(n+1-k) that bound the median with
    at least `level` confidence whatever the distribution, the narrowest such pair; None when even
    the smallest and largest value do not (fewer than 6 values at 95%)."""
    tail = (1 - level) / 2
    k = None
    for j in range(0, n // 2):
        if binomial_cdf(j, n) <= tail:
            k = j + 1
        else:
            break
    return k


def median_interval(values, level=LEVEL):
    """(median, low, high): the median and its distribution-free interval from order statistics;
    low and high are None when there are too few values for one."""
    ordered = sorted(values)
    k = interval_rank(len(ordered), level)
    if k is None:
        return median(ordered), None, None
    return median(ordered), ordered[k - 1], ordered[len(ordered) - k]


def relative_half_width(middle, low, high):
    """The larger distance from the median to an end of its interval, as a fraction of the median;
    infinite when there is no interval."""
    if low is None or high is None or middle <= 0:
        return math.inf
    return max(middle - low, high - middle) / middle


MEDIANS_SLACK = 0.25   # how far (a share) the median of a few ratios may stray from the medians' ratio


def agrees_with_medians(middle, low, high, medians):
    """Whether a ratio formed round by round (its median with its 95% interval, or without one)
    agrees with `medians`, the ratio of the medians it comes from: inside its interval widened by
    its own half-widths' share of the slack, or without an interval within MEDIANS_SLACK of it.
    Rounds that pair one run with a disturbed one give ratios far from the medians' ratio."""
    if not (medians > 0 and middle > 0) or math.isinf(medians) or math.isnan(medians):
        return False
    if low is None or high is None:
        return abs(math.log(middle / medians)) <= math.log(1 + MEDIANS_SLACK)
    return low / (1 + MEDIANS_SLACK / 5) <= medians <= high * (1 + MEDIANS_SLACK / 5)


def ranks(values):
    """The rank of each value among `values` (1 = smallest), ties given their mean rank."""
    order = sorted(range(len(values)), key=lambda i: values[i])
    found = [0.0] * len(values)
    start = 0
    while start < len(order):
        end = start
        while end + 1 < len(order) and values[order[end + 1]] == values[order[start]]:
            end += 1
        for k in range(start, end + 1):
            found[order[k]] = (start + end) / 2 + 1
        start = end + 1
    return found


def tie_sizes(values):
    """How often each distinct value occurs, for the values that occur more than once."""
    seen = {}
    for value in values:
        seen[value] = seen.get(value, 0) + 1
    return [t for t in seen.values() if t > 1]


def signed_rank_counts(n):
    """counts[s]: the subsets of the ranks 1..n whose sum is s, of all 2^n."""
    counts = [1] + [0] * (n * (n + 1) // 2)
    for rank in range(1, n + 1):
        for s in range(len(counts) - 1, rank - 1, -1):
            counts[s] += counts[s - rank]
    return counts


def signed_rank(differences):
    """The two-sided Wilcoxon signed-rank test that `differences` are symmetric about 0: (statistic,
    p). Zeros are dropped; the statistic is the smaller of the positive and negative rank sums;
    p is exact up to EXACT_SIGNED_RANK_MAX differences without ties, else from the normal
    approximation with the tie correction (no continuity correction). p is 1 without differences."""
    kept = [d for d in differences if d != 0]
    n = len(kept)
    if n == 0:
        return 0.0, 1.0
    r = ranks([abs(d) for d in kept])
    plus = sum(rank for rank, d in zip(r, kept) if d > 0)
    statistic = min(plus, n * (n + 1) / 2 - plus)
    ties = tie_sizes([abs(d) for d in kept])
    if n <= EXACT_SIGNED_RANK_MAX and not ties and len(kept) == len(differences):
        counts = signed_rank_counts(n)
        return statistic, min(1.0, 2 * sum(counts[:int(statistic) + 1]) / 2 ** n)
    mean = n * (n + 1) / 4
    variance = (n * (n + 1) * (2 * n + 1) - 0.5 * sum(t * (t * t - 1) for t in ties)) / 24
    if variance <= 0:
        return statistic, 1.0
    z = (statistic - mean) / math.sqrt(variance)
    return statistic, min(1.0, math.erfc(abs(z) / math.sqrt(2)))


def rank_sum_exact_tail(n1, n2, u):
    """P(U <= u) for the U statistic of samples of n1 and n2 distinct values under the null
    hypothesis, counted over all C(n1+n2, n1) orders."""
    # ways[j][v]: orders of i values of the first sample and j of the second with U = v, built up
    # over i by placing the largest value: from the first sample it exceeds all j of the second.
    ways = [[1] + [0] * (n1 * n2) for _ in range(n2 + 1)]
    for _ in range(n1):
        grown = [[0] * (n1 * n2 + 1) for _ in range(n2 + 1)]
        for j in range(n2 + 1):
            for v in range(n1 * n2 + 1):
                grown[j][v] = (ways[j][v - j] if v >= j else 0) + (grown[j - 1][v] if j > 0 else 0)
        ways = grown
    return sum(ways[n2][:math.floor(u) + 1]) / comb(n1 + n2, n1)


def rank_sum(a, b):
    """The two-sided p-value of the Mann-Whitney U test that `a` and `b` come from one
    distribution: exact without ties when one sample has at most EXACT_RANK_SUM_MAX values, else
    the normal approximation with the tie and continuity corrections."""
    n1, n2 = len(a), len(b)
    r = ranks(list(a) + list(b))
    u1 = sum(r[:n1]) - n1 * (n1 + 1) / 2
    u = min(u1, n1 * n2 - u1)
    if len(set(a) | set(b)) == n1 + n2 and min(n1, n2) <= EXACT_RANK_SUM_MAX:
        small, large = sorted((n1, n2))
        return min(1.0, 2 * rank_sum_exact_tail(small, large, u))
    n = n1 + n2
    correction = sum(t ** 3 - t for t in tie_sizes(list(a) + list(b))) / (n * (n - 1))
    sigma = math.sqrt(n1 * n2 / 12 * ((n + 1) - correction))
    if sigma == 0:
        return 1.0
    z = max(0.0, abs(u1 - n1 * n2 / 2) - 0.5) / sigma
    return math.erfc(z / math.sqrt(2))


def rank_sum_enough(n1, n2):
    """Whether the rank-sum test on n1 and n2 values can reach ALPHA at all: its smallest two-sided
    p-value is 2 / C(n1+n2, n1), when the two samples do not overlap."""
    return n1 > 0 and n2 > 0 and 2 / comb(n1 + n2, n1) <= ALPHA


def signed_rank_enough(n):
    """Whether the signed-rank test on n pairs can reach ALPHA at all: its smallest p is 2 / 2^n."""
    return n > 0 and 2 / 2 ** n <= ALPHA
