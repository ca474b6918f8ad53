#!/usr/bin/env python3
"""Runs work-count and time-split of a program built with its method changed (--changed, a folder
with both tools and the changed instrumented build) and of the real program at the same lengths
(--real), and checks that the counts and the split report the change: each variant's rule below
must hold for the changed build and fail for the real one, in work-count's counts and in
time-split's alike.

With --constructs, the changed program is a source (--changed) held by check-constructs.py to the
copies of its constructs that the probes and benchmarks type (the files named after the options):
the check must pass with the real programs (--real, their folder) and fail, naming the program,
with the changed one in its place."""
import argparse
import json
import os
import shutil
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


def constructs_check(programs, copies):
    """check-constructs.py's run on the copies against the programs in the folder `programs`."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-constructs.py")
    return subprocess.run([sys.executable, script, "--programs", programs, *copies], capture_output=True, text=True,
                          check=False)


def check_constructs(opts):
    """The --constructs case: the copies pass with the real programs and fail with the changed one."""
    real = constructs_check(opts.real, opts.copies)
    if real.returncode != 0:
        sys.exit(f"FAIL: {opts.variant}: the copies fail against the real programs: {real.stderr.strip()}")
    with tempfile.TemporaryDirectory() as tmp:
        for name in os.listdir(opts.real):
            if name.endswith(".cpp"):
                shutil.copy(os.path.join(opts.real, name), tmp)
        shutil.copy(opts.changed, os.path.join(tmp, opts.program + ".cpp"))
        changed = constructs_check(tmp, opts.copies)
    if changed.returncode == 0 or f"{opts.program}'s" not in changed.stderr:
        sys.exit(f"FAIL: {opts.variant}: the check does not reject {opts.program} changed: "
                 f"exit {changed.returncode}, {changed.stderr.strip()!r}")
    print(f"ok: {opts.variant}: {changed.stderr.strip()}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--variant", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--changed", required=True,
                        help="the folder of the changed build and its tools (with --constructs, the changed source)")
    parser.add_argument("--real", required=True,
                        help="the folder of the real programs' tools at the same lengths (with --constructs, their sources)")
    parser.add_argument("--constructs", action="store_true", help="hold the copies named after the options instead")
    parser.add_argument("copies", nargs="*")
    opts = parser.parse_args()
    if opts.constructs:
        check_constructs(opts)
        return
    if opts.variant not in RULES:
        parser.error(f"--variant: no rule for '{opts.variant}'; the rules: {', '.join(sorted(RULES))}")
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
