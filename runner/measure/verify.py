"""What every run is checked against and what each method did: the oracle's expected lines, the
checks of one run, the agreement rules across programs, and the work counts from work-count."""

import json
import os
import re
import tempfile

from dataclasses import dataclass

from ..system.build import tool
from ..base.errors import fail
from ..system.machine import without_runtime_settings
from ..system.process import run_process, shown, signal_name
from ..base.programs import CHUNKS

LINE_SHOWN = 200       # what a message shows of a wrong line
ASCENDING_FROM = 8     # the least length whose eight sample indices ascend


def line_kind(program):
    return "raw" if program.group == "raw" else "sorted"


def expected_lines(build_dir, selected, env, sizes):
    """The line each program must print at the tree's `sizes`, from sample-oracle: rand() fill,
    std::sort, eight indices."""
    oracle = tool(build_dir, "sample-oracle")
    lines = {}
    for kind, n in sorted({(line_kind(p), sizes.of(p)) for p in selected}):
        run = run_process([oracle, str(n), kind], without_runtime_settings(env), "oracle %s %d" % (kind, n))
        if run.exit != 0 or run.stderr:
            fail("sample-oracle %d %s failed: %s" % (n, kind, run.stderr.strip() or "exit %s" % run.exit))
        lines[(kind, n)] = run.stdout.rstrip("\n")
    return {p.name: lines[(line_kind(p), sizes.of(p))] for p in selected}


def work_counts(build_dir, selected, env, sizes):
    """The work of each program's method on the suite's data, from work-count, whose array lengths
    must be the tree's `sizes` and whose chunk count must be the runner's. The data never changes,
    so the counts are kept in the build tree until work-count is rebuilt."""
    counter = tool(build_dir, "work-count")
    info = os.stat(counter)
    stamp = [info.st_mtime_ns, info.st_size]
    cache_path = os.path.join(build_dir, "suite-work.json")
    try:
        with open(cache_path) as f:
            cache = json.load(f)
        if cache.get("stamp") != stamp:
            cache = None
    except (OSError, ValueError):
        cache = None
    if cache is None:
        cache = {"stamp": stamp, "programs": {}}
    missing = [p.name for p in selected if p.name not in cache["programs"]]
    if missing:
        run = run_process([counter] + missing, without_runtime_settings(env),
                          "counting the work of %s" % (missing[0] if len(missing) == 1 else "%d programs" % len(missing)))
        if run.exit != 0:
            fail("work-count failed: %s" % (run.stderr.strip() or "exit %s" % run.exit))
        counted = json.loads(run.stdout)
        built = (counted.get("n_small"), counted.get("n_large"), counted.get("chunks"))
        if built != (sizes.small, sizes.large, CHUNKS):
            fail("work-count was built for N = %s and %s with %s chunks, but %s has %d and %d with %d" % (
                built + (build_dir, sizes.small, sizes.large, CHUNKS)))
        cache["programs"].update(counted["programs"])
        try:  # written aside and renamed, as several runners may share the tree
            with tempfile.NamedTemporaryFile("w", dir=build_dir, prefix=".suite-work.", delete=False) as f:
                json.dump(cache, f, indent=1)
            os.replace(f.name, cache_path)
        except OSError:
            pass
    return {p.name: cache["programs"][p.name] for p in selected}


def check_run(program, run, expected):
    """What is wrong with one run, or None: a wrong line, a non-zero exit, output on standard error."""
    problems = []
    line = run.stdout
    if run.exit is None:   # never started: its one problem, as it printed nothing and took no time
        return "%s: did not start: %s" % (program.name, shown(run.stderr.strip() or "no reason given"))
    if run.exit != 0:
        problems.append("exit status %s" % run.exit if run.exit >= 0
                        else "killed by signal %d (%s)" % (-run.exit, signal_name(-run.exit)))
    if run.stderr:
        problems.append("wrote to standard error: '%s'" % shown(run.stderr.strip()))
    if line == expected:
        problems.append("printed the expected line without its final newline")
    elif line != expected + "\n":
        text = line[:-1] if line.endswith("\n") and line.count("\n") == 1 else line
        problems.append("printed '%s' but the expected line is '%s'" % (shown(text, LINE_SHOWN), shown(expected)))
    return "%s: %s" % (program.name, "; ".join(problems)) if problems else None


@dataclass(frozen=True)
class Printed:
    """The runs of one program, as the agreement rules read them (a program result is one too)."""
    program: str
    group: str
    runs: list


def agreement(results, sizes):
    """The agreement rules across programs: the programs of one array length print one line, and
    every sorting line is non-decreasing where its eight indices ascend (from 8 elements; below,
    N/4 is 0 and A[N/4] follows A[1], and the oracle's line alone holds). (That fill-only shows the
    raw values is checked run by run against the oracle's raw line.)"""
    problems = []
    for group, n in (("small", sizes.small), ("large", sizes.large)):
        size = "{:,}".format(n)
        lines = {}
        for r in results:
            if r.group == group:
                for run in (run for run in r.runs if run.stdout):
                    lines.setdefault(run.stdout.rstrip("\n"), set()).add(r.program)
        if len(lines) > 1:
            problems.append("the %s-element sorting programs disagree: %s" % (size, "; ".join(
                "%s print '%s'" % (", ".join(sorted(names)), shown(line)) for line, names in lines.items())))
        for line in lines:
            values = [int(v) for v in line.split()] if re.fullmatch(r"\d+( \d+){7}", line) else None
            if values and n >= ASCENDING_FROM and values != sorted(values):
                problems.append("a %s-element sorting program printed a line out of order: '%s'" % (size, line))
    return problems
