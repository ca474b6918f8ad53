"""The textbook loops timed beside the programs (`suite run --textbook`): each bubble and pair sort
with a textbook loop (reference/textbook.hpp) runs in the same rounds at the textbook length, as
does its method's textbook loop (tools/textbook-sort.cpp), both built there by the target
textbook-rows; each program's time over its loop's, formed round by round, is its `vs textbook`."""

import os

from .machine import cmake_cache
from .records import Ratio, Summary, TextbookRow
from .document import Cell, Prose, row
from .report import count_cell, ratio_cell, seconds_cell, table, thousands
from .rounds import Entry, per_round
from .values import Check

TARGET = "textbook-rows"
FOLDER = "textbook"          # in the tree's bin/
LOOP_TOOL = "textbook-sort"
DEFAULT_N = 20_000            # SORTSUITE_TEXTBOOK_N's default: the textbook bubble loop about 0.6 s here
# Each method's textbook loop: the bubble sorts their own, the pair sorts the one serial loop.
LOOPS = {"bubble-fixed": "bubble-fixed", "bubble-flagged": "bubble-flagged", "bubble-scan": "bubble-scan",
         "pairs-serial": "pairs", "pairs-shared": "pairs", "pairs-reduction": "pairs"}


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
    their loops once, a program and its loop in one group so that they meet the CPU alike;
    `check_of(name)` checks a run of that row against the oracle's line at the textbook length.
    Returns (entries, {program: (its entry key, its loop's entry key)})."""
    folder = os.path.join(build_dir, "bin", FOLDER)
    n = length(build_dir)
    made, keys, loops = [], {}, {}
    for p in chosen(selected):
        loop = LOOPS[p.name]
        key = "%s at N = %s" % (p.name, thousands(n))
        loop_key = "textbook %s at N = %s" % (loop, thousands(n))
        made.append(Entry(key=key, argv=[os.path.join(folder, p.name)], env=env, pinned=not p.threaded,
                          check=check_of(p.name), group=loop_key))
        if loop_key not in loops:
            loops[loop_key] = Entry(key=loop_key, argv=[os.path.join(folder, LOOP_TOOL), loop], env=env,
                                    pinned=True, check=check_of(p.name), group=loop_key)
            made.append(loops[loop_key])
        keys[p.name] = (key, loop_key)
    return made, keys


def summarize(made, keys, n):
    """The TextbookRow of each program from the entries' runs (see entries)."""
    by_key = {e.key: e for e in made}
    rows = []
    for name, (key, loop_key) in keys.items():
        program, loop = by_key[key], by_key[loop_key]
        if not program.runs or not loop.runs:
            continue
        mine, theirs = per_round(program), per_round(loop)
        shared = sorted(set(mine) & set(theirs))
        summary, loop_summary = Summary.of(program.runs), Summary.of(loop.runs)
        ratio = Ratio.of([mine[k] / theirs[k] for k in shared if theirs[k] > 0],
                         summary.median_s / loop_summary.median_s if loop_summary.median_s > 0 else None)
        problems = program.problems + [p for p in loop.problems if p not in program.problems]
        rows.append(TextbookRow(program=name, loop=LOOPS[name], n=n, verdict=Check.of(problems, program.untimed or
                                                                                      loop.untimed), problems=problems,
                                runs=program.runs, loop_runs=loop.runs, summary=summary, loop_summary=loop_summary,
                                vs_textbook=ratio))
    return rows


def blocks(rows):
    """The textbook section: each program and its method's textbook loop at the textbook length, the
    program's time over the loop's (below 1 the program is faster: 0.01 is a hundred times)."""
    body = [row([r.program, count_cell(r.n), seconds_cell(r.summary.median_s), "textbook " + r.loop,
                 seconds_cell(r.loop_summary.median_s), ratio_cell(r.vs_textbook, 4),
                 "%.3gx" % (1 / r.vs_textbook.median) if r.vs_textbook and r.vs_textbook.median > 0 else "-",
                 Cell(str(r.verdict), r.verdict)], ("textbook", k)) for k, r in enumerate(rows)]
    return [Prose.of(["the methods against the textbook loop a student writes (reference/textbook.hpp), at N = %s, "
                      "where each loop takes under a second; whole-process times, start and exit included:" %
                      thousands(rows[0].n)]),
            table(["program", "N", "median s", "textbook loop", "its median s", "vs textbook (95%)", "speed-up",
                   "check"], body, {1, 2, 4, 6}, TEXTBOOK_FIELDS, {0, 1, 2, 7})]


# The fields of a textbook row that the columns of its table show.
TEXTBOOK_FIELDS = {"N": "n", "median s": "summary.median_s", "its median s": "loop_summary.median_s",
                   "vs textbook (95%)": "vs_textbook", "check": "verdict"}
