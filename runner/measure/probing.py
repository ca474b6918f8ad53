"""The probes behind the floors, built with the suite and run in the same rounds as the programs
(floor-probe: region costs per team size and the serial kernels' rates; launch-probe:
pairs-offload's launch and flag round trip): their output read, each program's companion probe
at its own length, the rates of a round taken beside its program's run, and the samples of the
rounds combined into the floors a report keeps, with the notes on probes that were disturbed or cut."""

import dataclasses
import json
import math
import statistics

from ..system.build import tool
from ..base.errors import fail, reading_error
from ..system.process import run_process
from ..base.programs import BY_NAME, FILL_RATE, KERNEL_RATES, PEAK_RATE, REGION_FORMS, TEAM_QSORT, TEAM_START
from ..records.run_report import Floors
from .rounds import Probe
from ..base.kinds import FloorForm, threads
from .floors import BOUND, BOUND_PREFIX, launch_key, rates_length, rates_of, shortened


FLOOR_PROBE = "floor-probe"
LAUNCH_PROBE = "launch-probe"
RATES = (FILL_RATE,) + KERNEL_RATES + (PEAK_RATE,)
REGION_KINDS = REGION_FORMS
LAUNCH_KINDS = ("launch", "flag_round_trip")
# The floor forms whose kernels walk the program's own array: their rates change with its length
# (a tiled pass over 800,000 elements runs faster per compare-exchange than over 65,536 on some
# machines), so they are taken at the program's length. The qsort rates are taken on the probe's
# block in every round and scaled to the program's length by QSORT_LENGTH_RATES.
WALKING_FORMS = ("passes", "passes_and_scans", "pair_sweeps", "pair_regions", "offload")
# The qsort rates at the qsort programs' length, each the block rate it scales (floor-probe
# --qsort-length, once per run): qs-serial's call, qs-chunked's chunk call and its whole-array call
# over the sorted chunks. A whole qsort of 10,000,000 elements per round would cost seconds.
QSORT_LENGTH_RATES = {"qsort": "qsort", "qsort_chunks": "qsort", "qsort_runs": "qsort_runs"}
BLOCK_SUFFIX = "_block"   # a scaled rate's block rate, kept beside it as measured
# The library call's rates, which every floor of a run takes at the fastest that the run's counted
# rounds measured (see fastest; their block rates stay as each round measured them): the qsort
# programs are that call and their fill, and the call's rate moves by more from one process to the
# next here than a floor may stand above its program.
LIBRARY_RATES = tuple(QSORT_LENGTH_RATES)


def parse_floor_probe(text, names=RATES):
    """floor-probe's JSON output as (rates per ns, region probes by team, lane_max_n, the two block
    lengths), with the rates `names` and the kernels' bounds it gave; a SuiteError names what is
    missing or malformed."""
    try:
        data = json.loads(text)
        rates = {name: float(data["rates_per_ns"][name]) for name in names if name != BOUND}
        rates.update({BOUND_PREFIX + kernel: float(value) for kernel, value in data.get("bounds_per_ns", {}).items()})
        regions = {int(team): dict({kind: region_stats(probes[kind]) for kind in REGION_KINDS},
                                   **({TEAM_START: start_stats(probes[TEAM_START])} if TEAM_START in probes else {}),
                                   **({TEAM_QSORT: team_sort_stats(probes[TEAM_QSORT])} if TEAM_QSORT in probes else {}))
                   for team, probes in data["regions"].items()}
        lane_max_n, blocks = int(data["lane_max_n"]), [int(data["block"])]
    except (ValueError, KeyError, TypeError, AttributeError) as error:
        fail("floor-probe printed no usable report (%s)" % reading_error(error))
    bad = [name for name, value in rates.items() if not value > 0]   # a bound among them too
    if bad:
        fail("floor-probe measured no positive rate for %s" % ", ".join(bad))
    return rates, regions, lane_max_n, blocks


def parse_launch_probe(text):
    """launch-probe's JSON output as the launch probes by kind; a SuiteError when it is malformed."""
    try:
        data = json.loads(text)
        return {kind: probe_stats(data[kind]) for kind in LAUNCH_KINDS}
    except (ValueError, KeyError, TypeError, AttributeError) as error:
        fail("launch-probe printed no usable report (%s)" % reading_error(error))


def probe_stats(entry):
    """One probe's microseconds, median first, all present and positive."""
    stats = {key: float(entry[key]) for key in ("median_us", "min_us", "max_us", "mean_us")}
    if not stats["min_us"] > 0:
        raise ValueError("a probe time of %r us" % stats["min_us"])
    return stats


def region_stats(entry):
    """One region probe's microseconds (see probe_stats) and whether the probe took fewer regions
    than asked (1) because other work kept them waiting, or not (0)."""
    stats = probe_stats(entry)
    stats["shortened"] = 1.0 if entry.get("shortened") else 0.0
    return stats


def start_stats(entry):
    """A team start's microseconds (see probe_stats), of which 0 is a figure: a team of one starts no thread."""
    stats = {key: float(entry[key]) for key in ("median_us", "min_us", "max_us", "mean_us")}
    if not stats["min_us"] >= 0:
        raise ValueError("a team start of %r us" % stats["min_us"])
    return dict(stats, shortened=0.0)


def team_sort_stats(entry):
    """A team's qsorts at once: their microseconds (see probe_stats) and `share`, one member's speed
    then over one thread's alone on the CPU the rates were taken on, above 0 and at most 1."""
    stats = dict(probe_stats(entry), shortened=0.0, share=float(entry["share"]))
    if not 0 < stats["share"] <= 1:
        raise ValueError("a team's qsort share of %r" % stats["share"])
    return stats


def parse_qsort_lengths(text):
    """floor-probe --qsort-length's JSON output as the ratio of each of QSORT_LENGTH_RATES at the
    length to its block rate; a SuiteError names what is missing or not a positive number."""
    try:
        data = json.loads(text)
        ratios = {name: float(data["ratios"][name]) for name in QSORT_LENGTH_RATES}
    except (ValueError, KeyError, TypeError, AttributeError) as error:
        fail("floor-probe --qsort-length printed no usable report (%s)" % reading_error(error))
    bad = [name for name, value in ratios.items() if not (value > 0 and math.isfinite(value))]
    if bad:
        fail("floor-probe --qsort-length measured no positive ratio for %s" % ", ".join(bad))
    return ratios


def qsort_lengths(build_dir, env, programs, n):
    """The ratios of the qsort rates at the qsort programs' length n to the block's (see
    parse_qsort_lengths), from one floor-probe --qsort-length before the rounds, where a program
    whose floor is made of them is among `programs`; None without one."""
    if not any(p.floor in (FloorForm.QSORT, FloorForm.QSORT_CHUNKS) for p in programs):
        return None
    run = run_process([tool(build_dir, FLOOR_PROBE), "--round", "--qsort-length", str(n)], env,
                      "taking qsort's rates at N = {:,}, once".format(n))
    if run.exit != 0:
        fail("floor-probe --qsort-length failed: %s" % (run.stderr.strip() or "exit %s" % run.exit))
    return parse_qsort_lengths(run.stdout)


def at_length(sample, ratios):
    """A parsed floor-probe `sample` (see parse_floor_probe) with its qsort rates scaled to the qsort
    programs' length by `ratios` (from qsort_lengths; None: as measured), each block rate kept
    under its name and BLOCK_SUFFIX."""
    rates, regions, lane_max_n, blocks = sample
    if not ratios:
        return sample
    taken = {name: block for name, block in QSORT_LENGTH_RATES.items() if block in rates}
    scaled = dict(rates, **{block + BLOCK_SUFFIX: rates[block] for block in taken.values()})
    scaled.update({name: rates[block] * ratios[name] for name, block in taken.items()})
    return scaled, regions, lane_max_n, blocks


def fastest(samples):
    """The fastest of each of LIBRARY_RATES over parsed floor-probe `samples` (see parse_floor_probe),
    for those that some sample took."""
    best = {}
    for rates, _, _, _ in samples:
        for name in LIBRARY_RATES:
            if name in rates:
                best[name] = max(best.get(name, 0.0), rates[name])
    return best


def with_fastest(floors, best):
    """`floors` (a Floors) with its library rates replaced by `best` (see fastest)."""
    rates = {name: best.get(name, value) if name in LIBRARY_RATES else value
             for name, value in floors.rates_per_ns.items()}
    return dataclasses.replace(floors, rates_per_ns=rates)


def length_options(n):
    """floor-probe's options that take the rates at array length `n` (None: at its own block)."""
    return [] if n is None else ["--length", str(n)]


def probes(build_dir, env, teams, offload_settings, where="", n=None, qsort_ratios=None):
    """The floors' probes, sampled once per round with the programs' environment: floor-probe at
    `teams`, its rates taken on the round's CPU at array length `n` (the tree's short programs'),
    its qsort rates scaled by `qsort_ratios` (see at_length), and launch-probe on that CPU once per
    environment pairs-offload runs under (`offload_settings`: the settings the runner gives it).
    `where` names the build tree in the progress, when there are several."""
    probe, launcher = tool(build_dir, FLOOR_PROBE), None
    found = [Probe(key="floor-probe%s at teams %s" % (where, ",".join(str(t) for t in teams)),
                   argv=lambda cpu: [probe, "--round"] + ([] if cpu is None else ["--cpu", str(cpu)]) +
                   length_options(n) + [str(t) for t in teams], env=env, pinned=False,
                   parse=lambda text: at_length(parse_floor_probe(text), qsort_ratios))]
    for settings in offload_settings:
        launcher = launcher or tool(build_dir, LAUNCH_PROBE)
        key = launch_key(settings)
        found.append(Probe(key="launch-probe%s%s" % (where, " (%s)" % key if key else ""),
                           argv=lambda cpu, launcher=launcher: [launcher], env=dict(env, **settings), pinned=True,
                           parse=parse_launch_probe, tag=key))
    return found


def probe_once(build_dir, env, teams, n, qsort_ratios):
    """One floor-probe sample outside the rounds (see probes): the Floors at `teams`, its rates at
    array length n, its qsort rates scaled by `qsort_ratios`."""
    run = run_process([tool(build_dir, FLOOR_PROBE), "--round"] + length_options(n) + [str(t) for t in teams], env,
                      "floor-probe at teams %s" % ",".join(str(t) for t in teams))
    if run.exit != 0:
        fail("floor-probe failed: %s" % (run.stderr.strip() or "exit %s" % run.exit))
    rates, regions, lane_max_n, blocks = at_length(parse_floor_probe(run.stdout), qsort_ratios)
    return Floors(blocks=blocks, lane_max_n=lane_max_n, rates_per_ns=rates,
                  regions={str(t): kinds for t, kinds in sorted(regions.items())}, launches={}, round=0)


def companion(build_dir, env, group, name, team, n=None, qsort_ratios=None):
    """The probe of program `name`'s own floor, run back to back with its entry (`group`) in every
    round, so that the program and its floor meet the CPU in the same state: its rates on the
    round's CPU, those of kernels that walk its array at the length one call walks (see
    rates_length), its qsort rates scaled by `qsort_ratios` (see at_length), and, for a threaded
    program, the regions at its team."""
    probe, names = tool(build_dir, FLOOR_PROBE), rates_of(name)
    teams = [str(threads(team))] if BY_NAME[name].threaded else []
    at = length_options(rates_length(name, n, team) if BY_NAME[name].floor in WALKING_FORMS else None)
    return Probe(key="floor of %s" % group, argv=lambda cpu: [probe, "--round"] + (
        [] if cpu is None else ["--cpu", str(cpu)]) + at + ["--rates", ",".join(names)] + teams, env=env,
                 pinned=False, parse=lambda text: at_length(parse_floor_probe(text, names), qsort_ratios), group=group)


def beside(found, own, number, team=None):
    """The Floors of one entry in round `number`: the round's Floors from the probes of its tree
    (`found`, see sampled) with the rates and regions its own companion probe (`own`) took beside
    it; None without the round's sample, or when the region probe at the entry's `team` was
    shortened there."""
    floors = sampled(found, number)
    if floors is not None and own is not None and number in own.samples:
        floors = merged(floors, own.samples[number])
    if floors is None or (team is not None and shortened(floors, team)):
        return None
    return floors


def merged(floors, sample):
    """`floors` with the rates, their length and the regions of one companion probe's `sample`."""
    rates, regions, _, blocks = sample
    return dataclasses.replace(floors, blocks=blocks, rates_per_ns=dict(floors.rates_per_ns, **rates),
                               regions=dict(floors.regions, **{str(t): kinds for t, kinds in regions.items()}))


def sampled(found, number):
    """The Floors of round `number` from the probes of one build tree (from `probes`), or None when
    its floor-probe gave no sample then; the launches of environments whose sample failed are absent."""
    floor_probe = found[0].samples.get(number)
    if floor_probe is None:
        return None
    rates, regions, lane_max_n, blocks = floor_probe
    launches = {p.tag: p.samples[number] for p in found[1:] if number in p.samples}
    return Floors(blocks=blocks, lane_max_n=lane_max_n, rates_per_ns=rates,
                  regions={str(t): kinds for t, kinds in sorted(regions.items())}, launches=launches, round=number)


def probe_notes(found):
    """A note for each probe of one tree that failed, saying what has no floor for it."""
    notes = []
    for p in found:
        if p.failures:
            what = ("%s has no floor there" % " and ".join(n for n in BY_NAME if BY_NAME[n].offloaded)
                    if p is not found[0] else "the floors lack those rounds")
            notes.append("%s failed in %d round%s (%s); %s" % (p.key, len(p.failures), "" if len(p.failures) == 1
                                                                else "s", p.failures[-1], what))
    return notes


def disturbed_note(keys):
    """The note on entries some of whose rounds have no floor because the region probe beside them
    was shortened (see shortened)."""
    return ("the region probes beside %s were kept waiting for descheduled threads in some rounds (other work on "
            "their CPUs): those rounds give no vs floor" % ", ".join(keys))


def cut_teams_note(middle, where=""):
    """The note on the teams at which the region probes were cut short in every round, so that the
    median floors (`middle`) give their programs no floor; None when there is none."""
    teams = sorted((t for t in middle.regions if shortened(middle, t)), key=int) if middle else []
    if not teams:
        return None
    return ("the region probes%s at team%s %s were kept waiting for descheduled threads in every round (other work "
            "on their CPUs): the programs at %s have no floor" % (where, "s" if len(teams) > 1 else "",
                                                                 ", ".join(teams), "those teams" if len(teams) > 1
                                                                 else "that team"))


def median_floors(samples):
    """One Floors whose every figure is the median of that figure over `samples` (one per round);
    a team's regions over the samples whose probes at it were not shortened, where there are any."""
    def middle(values):
        return statistics.median(values)

    def nested(dicts):
        keys = [k for k in dicts[0] if all(k in d for d in dicts)]
        return {k: nested([d[k] for d in dicts]) if isinstance(dicts[0][k], dict) else middle([d[k] for d in dicts])
                for k in keys}

    def regions(team):
        whole = [s.regions for s in samples if team in s.regions and not shortened(s, team)]
        return nested(whole or [s.regions for s in samples if team in s.regions])[team]

    first = samples[0]
    launch_keys = {k for s in samples for k in s.launches}
    teams = [t for t in first.regions if all(t in s.regions for s in samples)]
    return Floors(blocks=first.blocks, lane_max_n=first.lane_max_n,
                  rates_per_ns=nested([s.rates_per_ns for s in samples]),
                  regions={t: regions(t) for t in teams},
                  launches={k: nested([s.launches[k] for s in samples if k in s.launches]) for k in sorted(launch_keys)})
