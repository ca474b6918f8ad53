"""The textbook loops timed beside the programs (`suite run --textbook`): each program whose row in
programs.json names textbook loops (reference/textbook.hpp) runs in the same rounds at the textbook
length, as does each loop its row names (tools/textbook-sort.cpp): its method's own, and for
bubble-fixed the shortened-pass loop most textbooks print as well, all built there by the target
textbook-rows; each program's time over a loop's, formed round by round, is its `vs textbook`."""

import os

from . import cells
from ..system.machine import cmake_cache
from ..base.programs import DEFAULT_N as PROGRAMS_N, METHOD_LOOPS, PROGRAMS
from ..records.run_report import Ratio, Summary, TextbookRow
from .document import Cell, Prose, row
from .cells import ratio_cell, seconds_cell, table, thousands
from ..measure.rounds import Entry, per_round
from ..base.kinds import Check

TARGET = "textbook-rows"
FOLDER = "textbook"          # in the tree's bin/
LOOP_TOOL = "textbook-sort"
DEFAULT_N = 20_000            # SORTSUITE_TEXTBOOK_N's default: the textbook bubble loop about 0.6 s here
# Each program's textbook loops as its row in programs.json names them: its method's own, then any
# timed beside it besides, as the bubble loop most textbooks print beside bubble-fixed, whose passes
# stop before the values already settled at the end, so that its half of the work shows.
LOOPS = METHOD_LOOPS
OTHER_LOOPS = {p.name: list(p.textbook[1:]) for p in PROGRAMS if p.textbook[1:]}
SHORTENED = "bubble-shortened"


def length(build_dir):
    """The textbook length the tree was configured with."""
    try:
        return int(cmake_cache(build_dir).get("SORTSUITE_TEXTBOOK_N", DEFAULT_N))
    except ValueError:
        return DEFAULT_N


def chosen(selected):
    """The selected programs that have a textbook loop."""
    return [p for p in selected if p.name in LOOPS]


def entries(build_dir, selected, env, check_of):
    """The entries of the textbook rows: each chosen program at the textbook length and each of
    their loops once, a program and its loops in one group so that they meet the CPU alike;
    `check_of(name)` checks a run of that row against the oracle's line at the textbook length.
    Returns (entries, {(program, loop): (the program's entry key, the loop's entry key)})."""
    folder = os.path.join(build_dir, "bin", FOLDER)
    n = length(build_dir)
    made, keys, loops = [], {}, {}
    for p in chosen(selected):
        key = "%s at N = %s" % (p.name, thousands(n))
        group = "textbook %s at N = %s" % (LOOPS[p.name], thousands(n))
        made.append(Entry(key=key, argv=[os.path.join(folder, p.name)], env=env, pinned=not p.threaded,
                          check=check_of(p.name), group=group))
        for loop in [LOOPS[p.name]] + OTHER_LOOPS.get(p.name, []):
            loop_key = "textbook %s at N = %s" % (loop, thousands(n))
            if loop_key not in loops:
                loops[loop_key] = Entry(key=loop_key, argv=[os.path.join(folder, LOOP_TOOL), loop], env=env,
                                        pinned=True, check=check_of(p.name), group=group)
                made.append(loops[loop_key])
            keys[(p.name, loop)] = (key, loop_key)
    return made, keys


def summarize(made, keys, n):
    """The TextbookRow of each program beside each of its loops from the entries' runs (see entries)."""
    by_key = {e.key: e for e in made}
    rows = []
    for (name, loop_name), (key, loop_key) in keys.items():
        program, loop = by_key[key], by_key[loop_key]
        if not program.runs or not loop.runs:
            continue
        mine, theirs = per_round(program), per_round(loop)
        shared = sorted(set(mine) & set(theirs))
        summary, loop_summary = Summary.of(program.runs), Summary.of(loop.runs)
        ratio = Ratio.of([mine[k] / theirs[k] for k in shared if theirs[k] > 0],
                         summary.median_s / loop_summary.median_s if loop_summary.median_s > 0 else None)
        problems = program.problems + [p for p in loop.problems if p not in program.problems]
        rows.append(TextbookRow(program=name, loop=loop_name, n=n, verdict=Check.of(problems, program.untimed or
                                                                                      loop.untimed), problems=problems,
                                runs=program.runs, loop_runs=loop.runs, summary=summary, loop_summary=loop_summary,
                                vs_textbook=ratio))
    return rows


def blocks(rows):
    """The textbook section: each program and its textbook loops at the textbook length, the
    program's time over each loop's (below 1 the program is faster: 0.01 is a hundred times), the
    speed-up only where that ratio agrees with its medians', the header's interval only where the
    rounds give one; under it what the two bubble loops are and the ratios that stray."""
    body = [row([r.program, seconds_cell(r.summary.median_s), r.loop, seconds_cell(r.loop_summary.median_s),
                 ratio_cell(r.vs_textbook, 4), speedup_cell(r.vs_textbook), Cell(str(r.verdict), r.verdict)],
                ("textbook", k)) for k, r in enumerate(rows)]
    spread = " (95%)" if any(r.vs_textbook and r.vs_textbook.low is not None for r in rows) else ""
    under = loop_lines(rows) + cells.stray_lines([("%s beside textbook %s" % (r.program, r.loop), "vs textbook",
                                                    r.vs_textbook) for r in rows])
    if not spread and any(r.vs_textbook for r in rows):
        fewest = min(r.vs_textbook.rounds for r in rows if r.vs_textbook)
        under.append("no 95%% intervals on vs textbook: %d round%s, fewer than the %d an interval needs" % (
            fewest, "" if fewest == 1 else "s", cells.INTERVAL_ROUNDS))
    return [Prose.of(["the methods against their textbook loops, the plain if-swap code a student writes "
                      "(reference/textbook.hpp), at N = %s, where each loop takes under a second; whole-process "
                      "times, start and exit included:" % thousands(rows[0].n)]),
            table(["program", "median s", "textbook loop", "its median s", "vs textbook" + spread, "speed-up",
                   "check"], body, {1, 3, 5}, dict(TEXTBOOK_FIELDS, **{"vs textbook" + spread: "vs_textbook"}),
                  {0, 1, 6})] + ([Prose.of(under)] if under else [])


def speedup_cell(ratio):
    """The loop's time over the program's, from the rounds' ratio; "-" without one or where it strays
    from the ratio of the medians (marked in its own column and named under the table)."""
    if ratio is None or ratio.median <= 0 or not ratio.agrees:
        return Cell("-")
    return Cell("%.3gx" % (1 / ratio.median), 1 / ratio.median)


def loop_lines(rows):
    """What the two bubble loops are, where the table holds both: which is the method here and why,
    and the compare-exchanges each makes at the table's N; where it holds the pair loop, why that
    has no shortened form beside it."""
    pairs = [PAIRS_LINE] if any(r.loop == "pairs" for r in rows) else []
    if not any(r.loop == SHORTENED for r in rows):
        return pairs
    n = rows[0].n
    return pairs + ["textbook bubble-fixed is this suite's bubble method as a student writes it: every pass covers all "
            "N-1 pairs, (N-1)^2 = %s compare-exchanges at N = %s; the three bubble programs share that pass and "
            "differ only in what ends the sort, so a pass costs the same whichever rule runs and whichever pass "
            "it is. textbook %s is the loop most textbooks print: each pass stops one pair sooner, as the largest "
            "values settle at the end, N(N-1)/2 = %s compare-exchanges, about half, for the same sorted array. "
            "The bubble programs keep the full pass, their method, so their work is (N-1)^2 compare-exchanges "
            "(%s at N = %s), about twice what pairs-serial's sweeps make on random data" % (
                thousands((n - 1) ** 2), thousands(n), SHORTENED, thousands(n * (n - 1) // 2),
                thousands((PROGRAMS_N - 1) ** 2), thousands(PROGRAMS_N))]


PAIRS_LINE = ("textbook pairs is the odd-even transposition sort with this suite's stop rule: sweeps of an even and "
              "an odd phase until one exchanges nothing. It has no shortened form to time beside it: a sweep moves "
              "a value at most two places, so no pair at the end is settled after a sweep as one is after a "
              "bubble pass, and the loop of exactly N phases that parallel-computing textbooks print makes N/2 "
              "sweeps, about what the stop rule makes on random data")


# The fields of a textbook row that the columns of its table show.
TEXTBOOK_FIELDS = {"median s": "summary.median_s", "its median s": "loop_summary.median_s",
                   "vs textbook (95%)": "vs_textbook", "check": "verdict"}
