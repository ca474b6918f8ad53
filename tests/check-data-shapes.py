#!/usr/bin/env python3
"""The instrumented builds on other data than the programs' fill (--data of work-count and
time-split; --prepare writing the values for --input, with --output the sorted array): the stop
rules answer each shape as the method says (one pass on sorted data, about
kNearlySortedReach on nearly sorted data, n - 1 for the fixed rule whatever the data), the exchanges
are the shape's inversions (none when sorted, the most when reversed), the fill as it comes counts
what it counts without --data, and the line is still the oracle's, since a shape only rearranges
the fill's values. An unknown shape is refused with status 2.
Usage: check-data-shapes.py WORK_COUNT TIME_SPLIT ORACLE N"""
import array
import json
import os
import subprocess
import sys
import tempfile

WORK_COUNT, TIME_SPLIT, ORACLE, N = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
REACH = 16  # instrument/data-shapes.hpp: kNearlySortedReach
PROGRAMS = ["bubble-fixed", "bubble-flagged", "bubble-scan", "pairs-serial", "pairs-shared"]
ENV = dict({k: v for k, v in os.environ.items() if not k.startswith(("OMP_", "GOMP_", "ACC_"))},
           OMP_NUM_THREADS="2", OMP_WAIT_POLICY="passive")
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def elements(path):
    """The raw 16-bit elements in the file at `path`."""
    with open(path, "rb") as f:
        return array.array("H", f.read())


def counts(*data):
    done = subprocess.run([WORK_COUNT] + list(data) + PROGRAMS, capture_output=True, text=True, env=ENV, timeout=300)
    if done.returncode != 0:
        sys.exit("work-count %s failed: %s" % (" ".join(data), done.stderr))
    return json.loads(done.stdout)


plain = counts()
by_shape = {shape: counts("--data", shape) for shape in ("random", "sorted", "reversed", "nearly-sorted")}
check(by_shape["random"]["programs"] == plain["programs"], "--data random counts other work than the fill itself")
for shape, report in by_shape.items():
    check(report.get("data") == shape, "work-count --data %s reports data %r" % (shape, report.get("data")))
    work = report["programs"]
    check(work["bubble-fixed"]["passes"] == N - 1, "%s: bubble-fixed made %d passes" % (shape, work["bubble-fixed"]["passes"]))
    check(len({w["exchanges"] for w in work.values()}) == 1, "%s: the sorts' exchanges differ: %s" % (shape, work))
    check(work["pairs-serial"]["sweeps"] == work["pairs-shared"]["sweeps"], "%s: the pair sorts' sweeps differ" % shape)

# (shape, the flagged passes' least and most, the exchanges' least and most)
expected = [
    ("sorted", 1, 1, 0, 0),
    ("nearly-sorted", 2, REACH + 1, 1, (N // 100) * (2 * REACH - 1)),
    ("reversed", N // 2, N - 1, by_shape["random"]["programs"]["bubble-fixed"]["exchanges"] + 1, N * (N - 1) // 2),
]
for shape, least, most, fewest, exchanges_most in expected:
    work = by_shape[shape]["programs"]
    passes, swaps = work["bubble-flagged"]["passes"], work["bubble-fixed"]["exchanges"]
    check(least <= passes <= most, "%s: bubble-flagged made %d passes, not %d to %d" % (shape, passes, least, most))
    check(work["bubble-scan"]["passes"] <= passes, "%s: the scan rule made more passes than the flag" % shape)
    check(fewest <= swaps <= exchanges_most, "%s: %d exchanges, not %d to %d" % (shape, swaps, fewest, exchanges_most))
    if shape != "reversed":
        check(work["pairs-serial"]["sweeps"] <= most, "%s: pairs-serial made %d sweeps" % (shape, work["pairs-serial"]["sweeps"]))

oracle = subprocess.run([ORACLE, str(N), "sorted"], capture_output=True, text=True, check=True).stdout
with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "split.json")
    for shape in ("sorted", "reversed", "nearly-sorted"):
        for program in ("bubble-flagged", "pairs-shared"):
            done = subprocess.run([TIME_SPLIT, program, "--json", path, "--data", shape], capture_output=True,
                                  text=True, env=ENV, timeout=300)
            check(done.returncode == 0 and done.stdout == oracle,
                  "time-split %s --data %s: exit %d, line %r, not %r" % (program, shape, done.returncode, done.stdout, oracle))
            if done.returncode == 0:
                with open(path) as f:
                    split = json.load(f)
                check(split["counts"] == {k: v for k, v in by_shape[shape]["programs"][program].items() if k != "exchanges"},
                      "time-split %s --data %s counted %s" % (program, shape, split["counts"]))
    # The values prepared by a process of their own, then sorted by another that writes its array for
    # the caller to check: the shape's values, the same counts as --data, the array in order.
    values, written, listed = (os.path.join(folder, name) for name in ("values", "sorted", "counts"))
    for shape in ("sorted", "nearly-sorted"):
        build = os.path.join(os.path.dirname(WORK_COUNT), "instrumented", "bubble-flagged")
        done = subprocess.run([build, "--prepare", values, "--data", shape], capture_output=True, text=True, env=ENV,
                              timeout=60)
        given = elements(values) if done.returncode == 0 else array.array("H")
        check(done.returncode == 0 and done.stdout == "" and len(given) == N and
              (list(given) == sorted(given)) == (shape == "sorted"),
              "--prepare --data %s: exit %d, %d values" % (shape, done.returncode, len(given)))
        done = subprocess.run([build, "--counts", listed, "--input", values, "--output", written], capture_output=True,
                              text=True, env=ENV, timeout=60)
        check(done.returncode == 0 and done.stdout == oracle, "--input, --output: exit %d, line %r" % (
            done.returncode, done.stdout))
        if done.returncode == 0:
            with open(listed) as f:
                found = dict((k, int(v)) for k, v in (line.split() for line in f))
            check(found == {k: v for k, v in by_shape[shape]["programs"]["bubble-flagged"].items() if k != "exchanges"},
                  "--input of the prepared %s values counted %s" % (shape, found))
            check(elements(written).tolist() == sorted(given),
                  "--output of %s values: not the values in order" % shape)
    for tool, args in ((WORK_COUNT, ["--data", "shuffled", "bubble-fixed"]),
                       (TIME_SPLIT, ["bubble-fixed", "--json", path, "--data", "shuffled"])):
        done = subprocess.run([tool] + args, capture_output=True, text=True, env=ENV, timeout=60)
        check(done.returncode == 2 and "nearly-sorted" in done.stderr,
              "%s with an unknown shape: exit %d, %r" % (os.path.basename(tool), done.returncode, done.stderr))

for message in failures:
    print("FAIL:", message)
sys.exit(1 if failures else 0)
