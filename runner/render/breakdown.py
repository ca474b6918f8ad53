"""Where the time goes (`suite run --breakdown`): each program's instrumented build (time-split,
built beside the programs, which keep no timers) runs in the same rounds, back to back with the
program; its parts of main, with the process's start and exit from the runner's own clock, are
shown per program beside the real program's time, and for the threaded pair sorts the floor that
waits for the slowest member of each region beside the equal-speed floor."""

import json
import os
import statistics

from ..measure import verify
from ..system.build import tool
from ..records.run_report import Breakdown, on_runtime
from .document import Prose
from .cells import below_floor_text, seconds, seconds_cell, table
from ..measure.rounds import Entry

TOOL = "time-split"
START_AND_EXIT = "start and exit"
SETUP = "instrumentation setup"


def entries(build_dir, folder, program_entries, facts, expected, data=None):
    """One entry per program entry (every --threads team too, not a device run): time-split of
    that program under its environment (its Fact in `facts`), grouped with it, its JSON kept by round;
    with `data` (a shape, see shapes.py) the sorts' instrumented builds sort the fill's values so
    arranged. Returns [(split entry, program entry, samples by round)]."""
    split = tool(build_dir, TOOL)
    made = []
    for e in program_entries:
        p, device = facts[e.key].program, facts[e.key].device
        if device and device.offloads:
            continue
        path = os.path.join(folder, "%s.json" % e.key.replace(" ", "_").replace("=", "-"))
        samples = {}

        def check(run, p=p, path=path, samples=samples, runtime=facts[e.key].runtime):
            problem = verify.check_run(p, run, expected[p.name])
            if problem and runtime:   # the program on its runtime, as its own row names it
                problem = problem.replace(p.name, p.name + on_runtime(runtime), 1)
            try:
                with open(path) as f:
                    samples[run.round] = (json.load(f), run.wall_s)
            except (OSError, ValueError) as error:
                return problem or "%s: time-split wrote no split (%s)" % (p.name, error)
            return problem
        made.append((Entry(key="split of %s" % e.key, argv=[split, p.name, "--json", path] + (
                               ["--data", data] if data and p.line == "sorted" else []), env=e.env,
                           pinned=e.pinned, check=check, group=e.group if e.group is not None else e.key),
                     e, samples))
    return made


def parts_of(sample, wall_s):
    """One instrumented run's parts in seconds, the process's start and exit first (the run's wall
    time less the time in main and the tool's own setup before main, which is shown apart as what
    the instrumentation alone costs)."""
    data = sample
    setup = float(data.get("setup_s", 0.0))
    parts = {START_AND_EXIT: max(0.0, wall_s - data["main_s"] - setup)}
    if setup > 0:
        parts[SETUP] = setup
    parts.update((name, float(value)) for name, value in data["parts"].items())
    return parts


def slowest_floor(equal_terms, split_regions):
    """The floor that waits for the slowest member of every region: the equal-speed floor's terms
    with the compute split evenly over the team (the sweeps, or qs-chunked's chunks) stretched by
    how much longer the slowest member of each region computed than the members' mean, summed over
    the regions of the instrumented run; None without the regions' figures. A ratio of the
    instrumented run's own figures, so that what a static split waits for is added to the kernels'
    rate, not the compute of a run that reads a clock around every block and whose regions overlap
    one member's compute with the others' start."""
    compute = next((name for name in ("sweeps", "chunks") if name in (equal_terms or {})), None)
    if compute is None or not split_regions:
        return None
    slowest, mean = split_regions.get("compute_slowest_s"), split_regions.get("compute_equal_s")
    if not slowest or not mean:
        return None
    terms = dict(equal_terms)
    terms[compute] *= max(1.0, float(slowest) / float(mean))
    return sum(terms.values())


def summarize(made, program_summary, floor_terms, vs_floors=None):
    """The Breakdown of each program: the median over the counted rounds of each part, of the
    instrumented run's wall time and of its time in main, beside the program's own median and its
    floors (the floor with the slowest member for the threaded programs) and its vs floor as its
    table row has it (`vs_floors`: entry key -> Ratio; where given, a program it lacks gets no floor,
    as its row shows none); none for a program that failed or timed out, or whose instrumented run
    did."""
    found = []
    for split, program, samples in made:
        counted = {k: v for k, v in samples.items() if k > 0} or samples
        if not counted or program.problems or program.untimed or (split is not None and (split.problems or split.untimed)):
            continue   # no right time to split
        per_round = [parts_of(data, wall) for data, wall in counted.values()]
        names = list(per_round[0])
        parts = {name: statistics.median(p.get(name, 0.0) for p in per_round) for name in names}
        last = list(counted.values())[-1][0]
        regions = last.get("regions")
        terms = floor_terms.get(program.key) or {}
        if vs_floors is not None and program.key not in vs_floors:
            terms = {}   # the table gives it no vs floor (its rounds' probes cut short): nor does its breakdown
        # What the kernels ran beside the method's counts: a batch's passes or sweeps past the stop.
        counts = dict(last.get("counts", {}))
        counts.update({name + "_run": value for name, value in last.get("run_counts", {}).items()})
        found.append(Breakdown(
            program=program.key, parts=parts, rounds=len(per_round),
            wall_s=statistics.median(wall for _, wall in counted.values()),
            main_s=statistics.median(data["main_s"] for data, _ in counted.values()),
            program_s=program_summary[program.key].median_s, counts=counts,
            regions={k: v for k, v in (regions or {}).items() if isinstance(v, (int, float))} or None,
            floor_s=sum(terms.values()) if terms else None,
            floor_slowest_s=slowest_floor(terms, regions),
            vs_floor=vs_floors[program.key].median if vs_floors and program.key in vs_floors else None))
    return found


# The parts of a split in words, as the tables show them (the JSON keeps the names).
PART_WORDS = {
    "fill": "filling the array",
    "kernels": "the sort's kernels",
    "qsort": "the qsort call",
    "fork": "fork: to the slowest thread's start",
    "compute_equal": "compute at an equal share",
    "imbalance": "the slowest thread's compute above it",
    "flag": "the flag store or fold",
    "late_member": "the last thread to end, after it",
    "join": "join: the last end to going on",
    "sweep_loop": "the sweep loop between regions",
    "chunk_setup": "setting up the chunks",
    "whole_qsort": "the whole-array qsort",
    "device_init": "choosing the device",
    "data_enter": "copying the array in",
    "launches": "kernel launches",
    "check_round_trips": "the checks' flag round trips",
    "checks": "the order checks' kernels",
    "data_exit": "copying the array out",
    "line": "printing the line",
    "unexplained": "what the parts leave of main",
}


def part_text(name):
    """A part of a split as a student reads it, its JSON name where it has no words."""
    return PART_WORDS.get(name, name)


def sections(breakdowns):
    """One section per program: each part with its seconds and its share of the instrumented run,
    the parts' sum beside that run's time and the real program's, and the floors."""
    shown = []
    for k, b in enumerate(breakdowns):
        rows = [[part_text(name), seconds_cell(value), "%.1f%%" % (100 * value / b.wall_s) if b.wall_s > 0 else "-"]
                for name, value in b.parts.items()]
        total = sum(b.parts.values())
        rows.append(["sum of the parts", seconds(total), "%.1f%%" % (100 * total / b.wall_s) if b.wall_s else "-"])
        after = []
        for work in ("passes", "sweeps"):
            if work in b.counts and work + "_run" in b.counts:
                method, run = b.counts[work], b.counts[work + "_run"]
                after.append("%s: the method's %d, the kernels ran %d (%d past the stop)" % (work, method, run,
                                                                                         run - method))
        if b.regions and b.regions.get("count"):
            count = b.regions["count"]
            after.append("per region (%d): fork and join %.2f us, the slowest thread's compute %.2f us, the other "
                         "threads waiting for it %.2f us added over the threads" % (
                             count, 1e6 * b.regions.get("fork_join_s", 0) / count,
                             1e6 * b.regions.get("compute_slowest_s", 0) / count,
                             1e6 * b.regions.get("waiting_of_others_thread_s", 0) / count))
        if b.floor_s:
            ratio = b.vs_floor if b.vs_floor is not None else b.program_s / b.floor_s   # the table's where it has one
            floor = "floor %s s (members of equal speed): the program at %.2f of it" % (seconds(b.floor_s), ratio)
            if b.floor_slowest_s:
                floor += "; floor %s s with the slowest member of each region: at %.2f of it" % (
                    seconds(b.floor_slowest_s), b.program_s / b.floor_slowest_s)
            after.append(floor)
            after += below_floor_text([(b.program, ratio)])
        shown.append([Prose.of(["%s: the instrumented run %s s (median of %d), the program itself %s s" % (
            b.program, seconds(b.wall_s), b.rounds, seconds(b.program_s))], wrap=False),
            table(["part", "seconds", "share"], rows, {1, 2})] + ([Prose.of(after, wrap=False)] if after else []))
    return shown
