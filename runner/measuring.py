"""What run, scale and compare share when they measure in rounds: the teams the OpenMP runtime
makes, the CPUs' timings of the fixed kernel, how one process runs, the plan of the rounds, the
bounds set after the warm-up, the watch for busy CPUs, what the rounds gave and the record of how
they went."""

import os
from dataclasses import dataclass

from . import floors, machine, report, rounds, verify
from .errors import fail
from .process import load_average, run_process, step
from .programs import BY_NAME, THREADED
from .records import Rounds

FULL_SPEED_TRIES = 5   # timings of the fixed kernel per CPU before and after the rounds


@dataclass
class Measured:
    """What the rounds gave beyond the entries' own runs: how they went, the CPUs' timings before
    and after them, the load before them, and the warnings made while they ran."""
    outcome: rounds.Outcome
    before: dict
    after: dict
    load: list
    warnings: list


def team_size(program, env):
    """The thread-team size the OpenMP runtime makes for a threaded program under `env`:
    OMP_NUM_THREADS (its first level) or the usable CPUs, capped by OMP_THREAD_LIMIT; 1 for the
    serial programs."""
    if not program.threaded:
        return 1
    size = machine.usable_cpus()
    first = env.get("OMP_NUM_THREADS", "").split(",")[0].strip()
    if first.isascii() and first.isdigit() and int(first) > 0:
        size = int(first)
    limit = env.get("OMP_THREAD_LIMIT", "").strip()
    return min(size, int(limit)) if limit.isascii() and limit.isdigit() and int(limit) > 0 else size


def scaling_teams(requested, env):
    """The distinct teams the runtime makes for the requested sizes under `env` (OMP_THREAD_LIMIT
    caps them), each with the first size that asked for it, and a note on the sizes it capped."""
    program = BY_NAME[THREADED[0]]
    teams, capped = {}, []
    for size in requested:
        team = team_size(program, dict(env, OMP_NUM_THREADS=str(size)))
        if team != size:
            capped.append(size)
        teams.setdefault(team, size)
    note = None
    if capped:
        note = "OMP_THREAD_LIMIT=%s caps the team size%s %s; the scaling rows show the teams the runtime makes" % (
            env.get("OMP_THREAD_LIMIT"), "s" if len(capped) > 1 else "", ", ".join(map(str, capped)))
    return sorted(teams.items()), note


def probe_teams(threaded, env, teams):
    """The team sizes the floors are probed at, among which the fastest team is looked for: the
    powers of two below the usable CPUs, the usable CPUs, the program's default team and the run's
    own teams, each as the runtime makes it; only the team of one when no threaded program runs."""
    if not threaded:
        return [1]
    program, cpus = threaded[0], machine.usable_cpus()
    asked = [2 ** k for k in range(cpus.bit_length()) if 2 ** k < cpus] + [cpus]
    sizes = {team_size(program, dict(env, OMP_NUM_THREADS=str(k))) for k in asked}
    sizes |= {team_size(program, env)} | {team for team, _ in teams}
    return sorted(sizes)


def cpu_speeds(build_dir, env, tries):
    """The fixed kernel's best time on every usable CPU (CPU -> ns), from floor-probe; empty when
    it cannot tell."""
    probe = os.path.join(build_dir, "bin", floors.FLOOR_PROBE)
    if not os.access(probe, os.X_OK):
        return {}
    run = run_process([probe, "--cpu-speeds", str(tries)], env, "timing the CPUs", quiet=True)
    return rounds.parse_speeds(run.stdout) if run.exit == 0 else {}


def executor(detached):
    """How the rounds run one process: through the launcher, pinned and bounded as they ask."""
    def execute(argv, env, label, cpu, bound_s):
        return run_process(argv, env, label, detached, cpu=cpu, timeout=bound_s)
    return execute


def watch_busy(teams, joins, cpus, warnings):
    """The check for busy CPUs made before each threaded entry runs: once per entry, a warning
    (printed at once and kept in `warnings`) when other processes leave fewer free CPUs than its team."""
    warned = set()

    def check(key):
        if key in warned or teams.get(key, 1) < 2:
            return
        note = machine.busy_note(key, teams[key], joins.get(key), machine.busy_cpus(), cpus, load_average())
        if note:
            warned.add(key)
            warnings.append(note)
            step("warning: " + report.warning_text(note))
    return check


def plan_of(args):
    """The rounds asked for on the command line."""
    return rounds.Plan(seed=args.seed, repeat=args.repeat, precision=args.precision / 100, budget_s=args.budget,
                       bound_s=args.timeout)


def round_floors(found, outcome):
    """Each counted round's Floors (round number -> Floors) from the probes of one tree."""
    samples = {}
    for number in range(1, outcome.rounds + 1):
        sample = floors.sampled(found, number)
        if sample is not None:
            samples[number] = sample
    return samples


def recorded_rounds(args, outcome, before, after, samples):
    """The Rounds record of a run."""
    def keyed(speeds):
        return {str(c): ns for c, ns in sorted(speeds.items())}
    return Rounds(seed=args.seed, rounds=outcome.rounds, stopped_because=outcome.stopped_because,
                  precision=args.precision, budget_s=args.budget, bound_s=args.timeout, cpus=outcome.cpus,
                  speeds_before=keyed(before), speeds_after=keyed(after), speeds=[keyed(s) for s in outcome.speeds],
                  imprecise={k: (w if w != float("inf") else -1.0) for k, w in outcome.imprecise.items()},
                  floor_samples=samples)


def checker(program, expected):
    """The check of one run of `program` against its expected line."""
    return lambda run: verify.check_run(program, run, expected)


def warm_up_done(found, entries, floor_of):
    """After the warm-up round: stops with floor-probe's own message when it failed there (no
    floor can be had), else bounds each entry's runs by BOUND_FLOORS times its floor by the
    warm-up's probes, or by the default bound when that is more."""
    first = found[0]
    if 0 not in first.samples:
        fail("floor-probe failed: %s" % (first.failures[-1] if first.failures else "no sample"))
    for entry in entries:
        floor = floor_of(entry, 0)
        if floor:
            entry.bound_s = max(rounds.DEFAULT_BOUND_S, rounds.BOUND_FLOORS * floor)
