#!/usr/bin/env python3
"""Runs work-count and time-split of a program built with its method changed (--changed, a folder
with both tools and the changed instrumented build) and of the real program at the same lengths
(--real), and checks that the counts and the split report the change: each variant's rule below
must hold for the changed build and fail for the real one, in work-count's counts and in
time-split's alike."""
import argparse
import json
import os
import subprocess
import sys
import tempfile


def counts(folder, program):
    """work-count's counts of program, and time-split's counts and details, from the tools in folder."""
    run = subprocess.run([os.path.join(folder, "work-count"), program], capture_output=True, text=True, check=False)
    if run.returncode != 0:
        sys.exit(f"FAIL: {folder}/work-count {program} exited {run.returncode}: {run.stderr.strip()}")
    work = json.loads(run.stdout)["programs"][program]
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "split.json")
        env = dict(os.environ, OMP_NUM_THREADS="2", OMP_WAIT_POLICY="passive")
        split = subprocess.run([os.path.join(folder, "time-split"), program, "--json", path], capture_output=True,
                               env=env, check=False)
        if split.returncode != 0:
            sys.exit(f"FAIL: {folder}/time-split {program} exited {split.returncode}: {split.stderr!r}")
        with open(path) as f:
            split = json.load(f)
    return work, split


# What each changed method must show, as a test of (work-count's counts, time-split's JSON, the real
# program's work-count counts).
RULES = {
    # Checks every 8 sweeps: more checks than every 16, each a launch of its own.
    "check-period-8": lambda w, s, real: (w["order_checks"] > real["order_checks"]
                                          and w["kernel_launches"] == 2 * w["sweeps"] + w["order_checks"]
                                          and s["counts"]["order_checks"] == w["order_checks"]),
    # Three regions per sweep of the loop: the regions are not two per even phase any more.
    "third-region": lambda w, s, real: (w["parallel_regions"] > real["parallel_regions"]
                                        and s["regions"]["count"] == w["parallel_regions"]
                                        and s["counts"]["parallel_regions"] == w["parallel_regions"]),
    # One pass short of N-1.
    "pass-limit-lower": lambda w, s, real: (w["passes"] == real["passes"] - 1
                                            and s["counts"]["passes"] == w["passes"]),
    # Seven chunk sorts instead of eight: fewer chunk comparisons and one chunk less in the split.
    "one-chunk-less": lambda w, s, real: (w["chunk_comparator_calls"] < real["chunk_comparator_calls"]
                                          and len(s["chunks"]) == len(real_chunks) - 1),
}
real_chunks = []


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--variant", required=True, choices=sorted(RULES))
    parser.add_argument("--program", required=True)
    parser.add_argument("--changed", required=True, help="the folder of the changed build and its tools")
    parser.add_argument("--real", required=True, help="the folder of the real programs' tools at the same lengths")
    opts = parser.parse_args()
    real_work, real_split = counts(opts.real, opts.program)
    real_chunks[:] = real_split.get("chunks", [])
    work, split = counts(opts.changed, opts.program)
    rule = RULES[opts.variant]
    if not rule(work, split, real_work):
        sys.exit(f"FAIL: {opts.variant}: the counts do not show the change: changed {work}, real {real_work}")
    if rule(real_work, real_split, real_work):
        sys.exit(f"FAIL: {opts.variant}: the real program passes the rule too: {real_work}")
    print(f"ok: {opts.variant}: changed {work}, real {real_work}")


if __name__ == "__main__":
    main()
