#!/usr/bin/env python3
"""Runs time-split on one program and checks its split: the line on standard output is the real
program's and the oracle's, the JSON's parts are the program's, none negative, and they add up to
main's time within 5%; its counts equal work-count's; the threaded programs' regions are each
counted once (by member, slowest member, CPU), the chunks fall to their static owners. With
--usage, the tool's answers to bad command lines instead."""
import argparse
import json
import math
import os
import subprocess
import sys
import tempfile
import time

# Settings that choose thread teams, devices or runtime behaviour: unset unless a test sets them.
RUNTIME_PREFIXES = ("OMP_", "GOMP_", "ACC_")

REGION_PARTS = ["fork", "compute_equal", "imbalance", "flag", "late_member", "join"]
# Each program's parts in the order of its timeline, and the counts that work-count must match.
PROGRAMS = {
    "fill-only": (["fill", "line"], []),
    "bubble-fixed": (["fill", "kernels", "line"], ["passes", "compare_exchanges"]),
    "bubble-flagged": (["fill", "kernels", "line"], ["passes", "compare_exchanges"]),
    "bubble-scan": (["fill", "kernels", "line"], ["passes", "compare_exchanges", "order_checks", "check_comparisons"]),
    "pairs-serial": (["fill", "kernels", "line"], ["sweeps", "compare_exchanges"]),
    "pairs-shared": (["fill", *REGION_PARTS, "sweep_loop", "line"], ["sweeps", "parallel_regions", "compare_exchanges"]),
    "pairs-reduction": (["fill", *REGION_PARTS, "sweep_loop", "line"],
                        ["sweeps", "parallel_regions", "compare_exchanges"]),
    "pairs-offload": (["fill", "device_init", "data_enter", "launches", "kernels", "check_round_trips", "checks",
                       "sweep_loop", "data_exit", "line"],
                      ["sweeps", "order_checks", "check_comparisons", "kernel_launches", "compare_exchanges"]),
    "qs-serial": (["fill", "qsort", "line"], []),
    "qs-chunked": (["fill", "chunk_setup", *[p for p in REGION_PARTS if p != "flag"], "whole_qsort", "line"],
                   ["parallel_regions"]),
}


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def static_block(p, threads, t):
    """The block (first, count) of thread t in OpenMP's static split of p iterations."""
    q, r = divmod(p, threads)
    return (t * (q + 1), q + 1) if t < r else (t * q + r, q)


def run(command, env):
    return subprocess.run(command, capture_output=True, env=env, check=False)


def check_regions(regions, parts, team, per_region):
    count = regions["count"]
    check(team is None or regions["team"] == team, f"team {regions['team']}, expected {team}")
    check(len(regions["threads"]) == regions["team"], "one entry per member of the team")
    check(sum(t["slowest"] for t in regions["threads"]) == count, "each region has one slowest member")
    check(sum(t["last"] for t in regions["threads"]) == count, "each region has one last member")
    check(sum(regions["slowest_cpu"].values()) == count, "each region's slowest member ran on one CPU")
    for t in regions["threads"]:
        check(sum(t["cpus"].values()) == count, f"thread {t['thread']} was in every region")
        for key in ("fork_s", "compute_s", "flag_s", "join_wait_s"):
            check(t[key] >= 0, f"thread {t['thread']} {key} = {t[key]} < 0")
    for key in ("wall_s", "fork_join_s", "compute_slowest_s", "compute_equal_s", "imbalance_s", "flag_s",
                "waiting_of_others_thread_s"):
        check(regions[key] >= 0, f"regions {key} = {regions[key]} < 0")
    close = lambda x, y: math.isclose(x, y, rel_tol=1e-6, abs_tol=1e-9)
    check(close(regions["compute_slowest_s"], parts["compute_equal"] + parts["imbalance"]),
          "the slowest member's compute is the equal split's and the imbalance")
    check(close(regions["fork_join_s"], parts["fork"] + parts["late_member"] + parts["join"]),
          "fork and join are the fork, the late member and the join")
    region_parts = sum(parts.get(p, 0) for p in REGION_PARTS)
    check(close(regions["wall_s"], region_parts), f"the regions' wall {regions['wall_s']} is their parts' {region_parts}")
    if per_region:
        rows = regions["per_region_us"]
        check(len(rows) == count, f"{len(rows)} rows for {count} regions")
        for column, name in enumerate(REGION_PARTS):
            total = sum(row[column] for row in rows) * 1e-6
            check(math.isclose(total, parts.get(name, 0), rel_tol=1e-3, abs_tol=1e-6),
                  f"the rows' {name} {total} is not the part's {parts.get(name, 0)}")
        check(all(0 <= row[6] < regions["team"] for row in rows), "each row's slowest member is in the team")


def check_split(opts):
    program = opts.name
    if program not in PROGRAMS:
        fail(f"no table entry for {program}")
    part_names, count_names = PROGRAMS[program]
    env = {k: v for k, v in os.environ.items() if not k.startswith(RUNTIME_PREFIXES)}
    env.update(item.split("=", 1) for item in opts.env)
    expected = subprocess.run([opts.oracle, str(opts.n), opts.mode], capture_output=True, check=True).stdout
    if opts.program:
        real = run([opts.program], env)
        check(real.returncode == 0 and real.stdout == expected, f"{program} printed {real.stdout!r}, expected {expected!r}")
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "split.json")
        before = time.monotonic_ns()
        tool = run([opts.tool, program, "--json", path, *(["--per-region"] if opts.per_region else [])], env)
        after = time.monotonic_ns()
        check(tool.returncode == 0, f"time-split {program} exited {tool.returncode}: {tool.stderr!r}")
        check(not tool.stderr, f"time-split {program} wrote to standard error: {tool.stderr!r}")
        check(tool.stdout == expected, f"time-split {program} printed {tool.stdout!r}, expected {expected!r}")
        with open(path) as f:
            split = json.load(f)
    check(split["program"] == program and split["n"] == opts.n, f"program {split['program']}, n {split['n']}")
    check(before <= split["main_begin_ns"] <= split["main_end_ns"] <= after,
          "main's stamps lie on the launcher's monotonic clock, within its run")
    main = split["main_s"]
    check(math.isclose(main, (split["main_end_ns"] - split["main_begin_ns"]) * 1e-9, rel_tol=1e-6), "main_s")
    parts = split["parts"]
    check(list(parts) == [*part_names, "unexplained"], f"parts {list(parts)}, expected {part_names} + unexplained")
    for name in part_names:
        check(parts[name] >= 0, f"part {name} = {parts[name]} < 0")
    explained = sum(parts[name] for name in part_names)
    check(abs(explained - main) <= 0.05 * main, f"the parts make {explained} s of main's {main} s")
    check(math.isclose(explained + parts["unexplained"], main, rel_tol=1e-6, abs_tol=1e-9), "unexplained is the rest")
    counts = split["counts"]
    check(sorted(counts) == sorted(count_names), f"counts {sorted(counts)}, expected {sorted(count_names)}")
    work = json.loads(subprocess.run([opts.work_count, program], capture_output=True, check=True).stdout)
    for name in count_names:
        check(counts[name] == work["programs"][program][name],
              f"{name}: time-split {counts[name]}, work-count {work['programs'][program][name]}")
    check(all(v > 0 for v in split["rates"].values()), f"rates {split['rates']}")
    if "regions" in split:
        check_regions(split["regions"], parts, opts.team, opts.per_region)
    if program == "qs-chunked":
        chunks, team = split["chunks"], split["regions"]["team"]
        check(len(chunks) == work["chunks"], f"{len(chunks)} chunks, expected {work['chunks']}")
        for c, chunk in enumerate(chunks):
            first, length = static_block(len(chunks), team, chunk["thread"])
            check(first <= c < first + length, f"chunk {c} ran on thread {chunk['thread']}, not its static owner")
        check(split["slowest_chunk_s"] == max(c["qsort_s"] for c in chunks), "the slowest chunk")
    shown = {k: round(v, 6) for k, v in parts.items()}
    print(f"ok: {expected.decode().strip()}; main {main:.6f} s: {shown}")


def check_usage(opts):
    with tempfile.TemporaryDirectory() as tmp:
        cases = [([], "usage: time-split"),
                 (["pairs-serial"], "usage: time-split"),
                 (["pairs-serial", "--json"], "usage: time-split"),
                 (["pairs-serial", "--json", ""], "usage: time-split"),
                 (["no-such-program", "--json", os.path.join(tmp, "x.json")], "unknown program 'no-such-program'"),
                 (["pairs-serial", "--json", os.path.join(tmp, "missing", "x.json")], "cannot write"),
                 (["pairs-serial", "--bogus", "--json", os.path.join(tmp, "x.json")], "usage: time-split")]
        for args, message in cases:
            result = run([opts.tool, *args], os.environ)
            check(result.returncode == 2, f"time-split {args} exited {result.returncode}, expected 2")
            check(not result.stdout, f"time-split {args} printed {result.stdout!r} before refusing")
            check(message in result.stderr.decode(), f"time-split {args} said {result.stderr!r}, not {message!r}")
    print(f"ok: {len(cases)} bad command lines refused")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tool", required=True, help="the time-split executable")
    parser.add_argument("--usage", action="store_true", help="check the answers to bad command lines")
    parser.add_argument("--name", help="the program that time-split is to split")
    parser.add_argument("--program", help="the real program, built with the same lengths, to print the same line")
    parser.add_argument("--oracle")
    parser.add_argument("--work-count")
    parser.add_argument("--n", type=int)
    parser.add_argument("--mode", choices=("sorted", "raw"))
    parser.add_argument("--team", type=int, help="the team size that OMP_NUM_THREADS sets")
    parser.add_argument("--per-region", action="store_true")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE")
    opts = parser.parse_args()
    if opts.usage:
        check_usage(opts)
    else:
        check_split(opts)


if __name__ == "__main__":
    main()
