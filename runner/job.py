"""The main job, `suite run`: build, ask where kernels run, take the expected lines and the work,
measure every program (and the team sizes of the threaded ones) and the floor probes in rounds,
check, set every time beside its floor and its serial counterpart round by round, report and export."""

import os
import sys
import tempfile
import time

from . import breakdown, build, chart, floors, machine, output, report, rounds, verify
from .errors import fail
from .process import become_subreaper, load_average, run_process, step
from .programs import BY_NAME, THREADED
from .records import ProgramResult, Ratio, Report, Rounds, ScalingRow, Summary

FULL_SPEED_TRIES = 5   # timings of the fixed kernel per CPU before and after the rounds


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


def rates(work, median_s):
    """Work per time: compare-exchanges (or comparator calls) per nanosecond of the whole run, and
    microseconds per parallel region or kernel launch."""
    found = {}
    ns = median_s * 1e9
    if ns <= 0:
        return found
    if "compare_exchanges" in work:
        found["compare_exchanges_per_ns"] = work["compare_exchanges"] / ns
    if "comparator_calls" in work:
        found["comparator_calls_per_ns"] = work["comparator_calls"] / ns
    if work.get("parallel_regions", 0) > 1:
        found["us_per_region"] = median_s * 1e6 / work["parallel_regions"]
    if work.get("kernel_launches", 0) > 0:
        found["us_per_launch"] = median_s * 1e6 / work["kernel_launches"]
    return found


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


def device_runs(args, env, bin_dir):
    """The environments pairs-offload runs under, each with where its kernels run: the user's as
    it is, or one per --device name. Fails before any work when `device` is asked for and the
    runtime has none."""
    if not args.devices:
        return [({}, machine.probe_device(bin_dir, env))]
    chosen = []
    for name in args.devices:
        settings = {"ACC_DEVICE_TYPE": machine.DEVICE_SETTINGS[name]}
        device = machine.probe_device(bin_dir, dict(env, **settings))
        if name == "device" and not device.offloads:
            fail("--device device: the OpenACC runtime offers no device here (%s)" % (
                device.note or "acc-device reports the host"))
        chosen.append((settings, device))
    return chosen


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
    (printed at once and kept) when other processes leave fewer free CPUs than its team."""
    warned = set()

    def check(key):
        if key in warned or teams.get(key, 1) < 2:
            return
        note = machine.busy_note(key, teams[key], joins.get(key), machine.busy_cpus(), cpus, load_average())
        if note:
            warned.add(key)
            warnings.append(note)
            step("warning: " + note)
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


def run(args, source_dir):
    """Builds, runs, checks and reports; returns the exit status."""
    started = time.strftime("%Y-%m-%dT%H:%M:%S%z")
    env = dict(os.environ)
    build.check_tools(None if args.no_build else args.build_dir, env, bool(args.chart))
    for path in (args.json, args.chart):
        if path:
            report.check_writable(path)
    detached = become_subreaper()  # before the build, whose processes a stop then reaps here
    if not args.no_build:
        build.build(source_dir, args.build_dir, args.selected, bool(args.bin))
    bin_dir = args.bin or os.path.join(args.build_dir, "bin")
    paths = {}
    for p in args.selected:
        paths[p.name] = os.path.join(bin_dir, p.name)
        if os.path.isfile(paths[p.name]) and not os.access(paths[p.name], os.X_OK):
            fail("%s is not executable" % paths[p.name])
        if not os.access(paths[p.name], os.X_OK):
            fail("no program %s in %s" % (p.name, bin_dir))
    offload_runs = device_runs(args, env, bin_dir) if any(p.offloaded for p in args.selected) else []
    quota = machine.cpu_quota()
    cpus = machine.usable_cpus()
    note = machine.quota_note(quota, cpus)
    if note:
        step("note: " + note)
    info = machine.machine(args.build_dir, source_dir, quota, env)
    sizes = build.sizes(args.build_dir)
    expected = verify.expected_lines(args.build_dir, args.selected, env, sizes)
    counterparts = [BY_NAME[p.base] for p in args.selected if p.base and BY_NAME[p.base] not in args.selected]
    work = verify.work_counts(args.build_dir, args.selected + counterparts, env, sizes)
    threaded = [BY_NAME[n] for n in THREADED if BY_NAME[n] in args.selected]
    teams, cap_note = scaling_teams(args.team_sizes, env) if threaded and args.team_sizes else ([], None)
    probed = probe_teams(threaded, env, teams)

    # What runs in every round: each program (pairs-offload once per environment), each threaded
    # program at each --threads team, and the floors' probes.
    facts, entries = {}, []
    for p in args.selected:
        for settings, device in offload_runs if p.offloaded else [({}, None)]:
            key = p.name + "".join(" %s=%s" % item for item in settings.items())
            team = ("device" if device.offloads else "host") if device else team_size(p, dict(env, **settings))
            entries.append(rounds.Entry(key=key, argv=[paths[p.name]], env=dict(env, **settings),
                                        pinned=not p.threaded, check=checker(p, expected[p.name])))
            facts[key] = (p, team, settings, device, False)
    for p in threaded if teams else []:
        for team, requested in teams:
            key = "%s team %d" % (p.name, team)
            entries.append(rounds.Entry(key=key, argv=[paths[p.name]], env=dict(env, OMP_NUM_THREADS=str(requested)),
                                        pinned=False, check=checker(p, expected[p.name])))
            facts[key] = (p, team, {}, None, True)
    found = floors.probes(args.build_dir, env, probed, [settings for settings, _ in offload_runs])
    own = with_companions(args.build_dir, env, entries, facts, found)
    folder = tempfile.TemporaryDirectory(prefix="suite-split-")
    splits = breakdown.entries(args.build_dir, folder.name, entries, facts, expected) if args.breakdown else []

    def floor_of(entry, number):
        p, team, settings, device, _ = facts[entry.key]
        sample = floors.beside(found, own[entry.key], number)
        if sample is None:
            return None
        return floors.floor_s(p.name, sizes.of(p), work[p.name], team if isinstance(team, int) else 1, sample,
                              settings, bool(device and device.offloads))

    warnings = []
    team_of = {e.key: facts[e.key][1] for e in entries if isinstance(facts[e.key][1], int)}
    joins = {e.key: work[facts[e.key][0].name].get("parallel_regions") for e in entries}
    busy = watch_busy(team_of, joins, cpus, warnings)
    step("seed %d (--seed %d repeats the order of the rounds)" % (args.seed, args.seed))
    before = cpu_speeds(args.build_dir, env, FULL_SPEED_TRIES)
    load = load_average()
    outcome = rounds.measure(entries + [s for s, _, _ in splits], found + list(own.values()), plan_of(args),
                             executor(detached), lambda: cpu_speeds(args.build_dir, env, rounds.SPEED_TRIES),
                             after_warm_up=lambda _: warm_up_done(found, entries, floor_of),
                             targets=lambda: {e.key: e.counted() for e in entries},
                             before_run=lambda entry: busy(entry.key))
    after = cpu_speeds(args.build_dir, env, FULL_SPEED_TRIES)
    samples = round_floors(found, outcome)
    middle = floors.median_floors(list(samples.values())) if samples else None
    notes = ([note] if note else []) + floors.probe_notes(found) + ([cap_note] if cap_note else [])
    by_key = {e.key: e for e in entries}

    results, scaling, failures, terms_of = [], [], [], {}
    for e in entries:
        p, team, settings, device, scaled = facts[e.key]
        failures += e.problems
        summary = Summary.of(e.runs)
        per_floor = {}
        for number in samples:
            floor = floor_of(e, number)
            if floor:
                per_floor[number] = floor
        vs_floor = Ratio.of(rounds.ratios(rounds.per_round(e), per_floor))
        terms = (floors.floor_terms(p.name, sizes.of(p), work[p.name], team if isinstance(team, int) else 1, middle,
                                    settings, bool(device and device.offloads)) if middle else {})
        terms_of[e.key] = terms
        if scaled:
            row = ScalingRow(program=p.name, team=team, requested=int(e.env["OMP_NUM_THREADS"]),
                             verdict="FAIL" if e.problems else "ok", problems=e.problems, runs=e.runs,
                             summary=summary, rates=rates(work[p.name], summary.median_s), load=load,
                             floor_s=sum(terms.values()) if terms else None, vs_floor=vs_floor)
            scaling.append(row)
            continue
        base = by_key.get(p.base) if p.base else None
        vs_serial = Ratio.of(rounds.ratios(rounds.per_round(e), rounds.per_round(base))) if base else None
        results.append(ProgramResult(program=p.name, method=p.method, n=sizes.of(p), group=p.group, team=team,
                                     expected=expected[p.name], verdict="FAIL" if e.problems else "ok",
                                     problems=e.problems, runs=e.runs, summary=summary, work=work[p.name],
                                     rates=rates(work[p.name], summary.median_s), load=load, settings=settings,
                                     device=device, floor_s=sum(terms.values()) if terms else None,
                                     floor_terms=terms, vs_floor=vs_floor, vs_serial=vs_serial))
    for problem in verify.agreement(results, sizes):
        failures.append(problem)
        print("suite: FAIL " + problem, file=sys.stderr, flush=True)
    for name in dict.fromkeys(s.program for s in scaling):
        rows = [s for s in scaling if s.program == name]
        one = by_key["%s team %d" % (name, rows[0].team)]  # teams ascend from 1
        for row in rows:
            speedup = Ratio.of(rounds.ratios(rounds.per_round(one), rounds.per_round(by_key["%s team %d" % (
                name, row.team)])))
            row.speedup = speedup.median if speedup else 0.0
            row.efficiency = row.speedup / row.team
    failures += [problem for s, _, _ in splits for problem in s.problems]
    splits_shown = breakdown.summarize(splits, {e.key: Summary.of(e.runs) for e in entries}, terms_of)
    folder.cleanup()
    pays = [b for b in (floors.break_even(p.name, sizes.of(p), work[p.name], work[p.base], probed, middle)
                        for p in threaded) if b] if middle else []
    warnings += report.warnings(results, scaling, os.cpu_count() or cpus)
    warnings += rounds.noise_warnings(before, after)

    result = Report(started=started, command=["suite"] + sys.argv[1:], repeat=args.repeat,
                    team_sizes=args.team_sizes, bin=os.path.abspath(bin_dir), peak_rss_exact=detached,
                    machine=info, quota_note=note, notes=notes, verdict="FAIL" if failures else "ok", failures=failures,
                    warnings=warnings, programs=results, scaling=scaling, floors=middle, break_even=pays,
                    rounds=recorded_rounds(args, outcome, before, after, list(samples.values())),
                    breakdown=splits_shown)
    if args.json:  # first, so that a failing standard output cannot cost the report
        report.write_atomically(args.json, result)
        step("wrote " + args.json)
    if args.chart:
        chart.draw(args.chart, results, scaling, splits_shown)
        step("wrote " + args.chart)
    print(output.run_text(result, args.wide))
    return 1 if failures else 0


def with_companions(build_dir, env, entries, facts, found):
    """Each entry's own floor probe (entry key -> Probe), which runs back to back with it; the
    launch probe of each pairs-offload environment joins that entry too."""
    own = {}
    for e in entries:
        p, team, settings, _, scaled = facts[e.key]
        own[e.key] = floors.companion(build_dir, env, e.key, p.name, team)
        for probe in found[1:]:
            if p.offloaded and not scaled and probe.tag == floors.launch_key(settings):
                probe.group = e.key
    return own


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
