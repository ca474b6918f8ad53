"""`suite compare A.json B.json`: for every program in both runs, the medians, their ratio, the
spread of each and a verdict by a two-sided Mann-Whitney U test on the counted runs, as Google
Benchmark's compare tool does; then the machine facts that differ between the two runs."""

import math
from math import comb

from . import records
from .errors import fail
from .report import table

ALPHA = 0.05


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


def exact_tail(n1, n2, u):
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


def mann_whitney(a, b):
    """The two-sided p-value of the Mann-Whitney U test that `a` and `b` come from one
    distribution: exact without ties, else the normal approximation with the tie correction."""
    n1, n2 = len(a), len(b)
    r = ranks(list(a) + list(b))
    u1 = sum(r[:n1]) - n1 * (n1 + 1) / 2
    u = min(u1, n1 * n2 - u1)
    if len(set(a) | set(b)) == n1 + n2:
        return min(1.0, 2 * exact_tail(n1, n2, u))
    n = n1 + n2
    tied = {}
    for value in list(a) + list(b):
        tied[value] = tied.get(value, 0) + 1
    correction = sum(t ** 3 - t for t in tied.values()) / (n * (n - 1))
    sigma = math.sqrt(n1 * n2 / 12 * ((n + 1) - correction))
    if sigma == 0:
        return 1.0
    z = max(0.0, abs(u1 - n1 * n2 / 2) - 0.5) / sigma
    return math.erfc(z / math.sqrt(2))


def enough(n1, n2):
    """Whether the test on n1 and n2 runs can reach ALPHA at all: its smallest two-sided p-value
    is 2 / C(n1+n2, n1), when the two samples do not overlap."""
    return n1 > 0 and n2 > 0 and 2 / comb(n1 + n2, n1) <= ALPHA


def fewest_runs():
    """The smallest number of counted runs per side with which the test can give a verdict."""
    n = 1
    while not enough(n, n):
        n += 1
    return n


def verdict(a, b):
    """"faster", "slower" or "no difference" for B against A, or "too few repetitions"; with the p-value."""
    if not enough(len(a), len(b)):
        return "too few repetitions", None
    p = mann_whitney(a, b)
    if p >= ALPHA:
        return "no difference", p
    return ("slower" if sorted(b)[len(b) // 2] > sorted(a)[len(a) // 2] else "faster"), p


def rows_of(report):
    """Every measured row of a report by its key: each program result, each scaling row."""
    rows = {r.key: r for r in report.programs}
    rows.update(("%s team %d" % (s.program, s.team), s) for s in report.scaling)
    return rows


def counted(row):
    return [run.wall_s for run in row.runs if run.counted]


def spread(summary):
    """The range of the counted runs relative to their median."""
    return "%.1f%%" % (100 * (summary.max_s - summary.min_s) / summary.median_s) if summary.median_s > 0 else "-"


def machine_differences(a, b):
    """The facts a time depends on that differ between two reports, as (fact, in A, in B)."""
    ma, mb = a.machine, b.machine
    facts = [("CPU", ma.cpu_model, mb.cpu_model), ("logical CPUs", ma.logical_cpus, mb.logical_cpus),
             ("physical cores", ma.physical_cores, mb.physical_cores), ("usable CPUs", ma.usable_cpus, mb.usable_cpus),
             ("CPU quota", (ma.cpu_quota or {}).get("cpus"), (mb.cpu_quota or {}).get("cpus")),
             ("memory bytes", ma.memory_bytes, mb.memory_bytes), ("host", ma.hostname, mb.hostname),
             ("kernel", ma.kernel, mb.kernel), ("compiler", ma.compiler.get("version"), mb.compiler.get("version")),
             ("build type", ma.build_type, mb.build_type), ("native", ma.native, mb.native),
             ("offload image", ma.offload.get("image"), mb.offload.get("image")),
             ("offload -misa", ma.offload.get("isa"), mb.offload.get("isa")),
             ("runtime settings", ma.environment, mb.environment)]
    for name in sorted(set(ma.program_flags) & set(mb.program_flags)):
        facts.append(("flags of " + name, ma.program_flags[name], mb.program_flags[name]))
    rows_a, rows_b = rows_of(a), rows_of(b)
    for key in [k for k in rows_a if k in rows_b]:
        if hasattr(rows_a[key], "group"):
            facts.append(("team of " + key, rows_a[key].team, rows_b[key].team))
    facts.append(("load average before the programs", load_range(a), load_range(b)))
    return [(name, x, y) for name, x, y in facts if x != y]


def load_range(report):
    loads = [r.load[0] for r in list(report.programs) + list(report.scaling) if r.load]
    return "%.1f-%.1f" % (min(loads), max(loads)) if loads else "-"


def shown(value):
    if isinstance(value, dict):
        return ", ".join("%s=%s" % item for item in sorted(value.items())) or "(none)"
    return "-" if value is None else str(value)


def compare(path_a, path_b):
    """The comparison of two run reports as text; a one-line error when they cannot be compared."""
    a, b = records.load(path_a), records.load(path_b)
    rows_a, rows_b = rows_of(a), rows_of(b)
    common = [k for k in rows_a if k in rows_b]
    if not common:
        fail("%s and %s have no program in common" % (path_a, path_b))
    for key in common:
        x, y = rows_a[key], rows_b[key]
        if hasattr(x, "n") and (x.n, x.expected) != (y.n, y.expected):
            fail("%s differs between the runs: N = %d printing %r in %s, N = %d printing %r in %s" % (
                key, x.n, x.expected, path_a, y.n, y.expected, path_b))
    rows = []
    for key in common:
        x, y = rows_a[key], rows_b[key]
        found, p = verdict(counted(x), counted(y))
        if found == "too few repetitions":
            found = "too few repetitions (%d and %d; the test needs %d each)" % (len(counted(x)), len(counted(y)),
                                                                                 fewest_runs())
        ratio = y.summary.median_s / x.summary.median_s if x.summary.median_s > 0 else float("nan")
        rows.append([key, "%.3f" % x.summary.median_s, "%.3f" % y.summary.median_s, "%.3f" % ratio,
                     spread(x.summary), spread(y.summary), "-" if p is None else "%.3f" % p, found])
    lines = ["A: %s (%s, %d counted runs per program)" % (path_a, a.started, a.repeat),
             "B: %s (%s, %d counted runs per program)" % (path_b, b.started, b.repeat), "",
             table(["program", "A median s", "B median s", "B/A", "A spread", "B spread", "p", "verdict"], rows,
                   {1, 2, 3, 4, 5, 6}), "",
             "verdict: B against A by a two-sided Mann-Whitney U test on the counted runs at alpha %.2f; "
             "spread: (max - min) / median" % ALPHA]
    differences = machine_differences(a, b)
    lines.append("")
    if differences:
        lines.append("machine facts that differ (A / B):")
        lines += ["  %s: %s / %s" % (name, shown(x), shown(y)) for name, x, y in differences]
    else:
        lines.append("machine facts: the same in both runs (CPU, cores, compiler, flags, teams, offload, load)")
    only = sorted(set(rows_a) ^ set(rows_b))
    if only:
        lines.append("")
        lines.append("in one run only: " + ", ".join(only))
    return "\n".join(lines)
