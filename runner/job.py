"""The main job, `suite run`: build, ask where kernels run, take the expected lines and the work,
probe the floors, run every program (and the team sizes of the threaded ones), check, set every
time beside its floor, report and export."""

import os
import sys
import time

from . import build, chart, floors, machine, report, verify
from .errors import fail
from .process import become_subreaper, load_average, run_process, step
from .programs import BY_NAME, OFFLOADED, THREADED
from .records import ProgramResult, Report, ScalingRow, Summary, to_json


def team_size(program, env):
    """The thread-team size the OpenMP runtime makes for a threaded program under `env`:
    OMP_NUM_THREADS (its first level) or the usable CPUs, capped by OMP_THREAD_LIMIT; 1 for the
    serial programs."""
    if not program.threaded:
        return 1
    first = env.get("OMP_NUM_THREADS", "").split(",")[0].strip()
    size = int(first) if first.isdigit() and int(first) > 0 else machine.usable_cpus()
    limit = env.get("OMP_THREAD_LIMIT", "").strip()
    return min(size, int(limit)) if limit.isdigit() and int(limit) > 0 else size


def measure(program, path, env, repeat, expected, label, detached):
    """One warm-up run and `repeat` counted runs of a program, each checked against its line;
    returns the runs, their summary, the problems and the load average before the first."""
    load = load_average()
    runs, problems = [], []
    for k in range(repeat + 1):
        what = "warm-up" if k == 0 else "run %d of %d" % (k, repeat)
        run = run_process([path], env, "%s %s" % (label, what), detached)
        run.counted = k > 0
        problem = verify.check_run(program, run, expected)
        if problem and problem not in problems:
            problems.append(problem)
            print("suite: FAIL " + problem, file=sys.stderr, flush=True)
        runs.append(run)
    summary = Summary.of(runs)
    step("%s: %s, median %.3f s" % (label, "FAIL" if problems else "ok", summary.median_s))
    return runs, summary, problems, load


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


def scale(program, path, env, teams, repeat, expected, work, detached):
    """The runs of one threaded program at each team, with speed-up over the team of one and
    efficiency (speed-up per thread)."""
    rows = []
    for team, requested in teams:
        runs, summary, problems, load = measure(program, path, dict(env, OMP_NUM_THREADS=str(requested)), repeat,
                                                expected, "%s team %d" % (program.name, team), detached)
        rows.append(ScalingRow(program=program.name, team=team, requested=requested,
                               verdict="FAIL" if problems else "ok", problems=problems, runs=runs,
                               summary=summary, rates=rates(work, summary.median_s), load=load))
    base = rows[0].summary.median_s  # teams ascend from 1
    for row in rows:
        row.speedup = base / row.summary.median_s if row.summary.median_s > 0 else 0.0
        row.efficiency = row.speedup / row.team
    return rows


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
        if not os.access(paths[p.name], os.X_OK):
            fail("no program %s in %s" % (p.name, bin_dir))
    offload_runs = device_runs(args, env, bin_dir) if BY_NAME[OFFLOADED] in args.selected else []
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
    floor_probes, floor_notes = floors.measure(args.build_dir, env, probed, [settings for settings, _ in offload_runs])
    results, failures = [], []
    for p in args.selected:
        for settings, device in offload_runs if p.name == OFFLOADED else [({}, None)]:
            label = p.name + "".join(" %s=%s" % item for item in settings.items())
            runs, summary, problems, load = measure(p, paths[p.name], dict(env, **settings), args.repeat,
                                                    expected[p.name], label, detached)
            failures += problems
            team = ("device" if device.offloads else "host") if device else team_size(p, env)
            terms = floors.floor_terms(p.name, sizes.of(p), work[p.name], team if isinstance(team, int) else 1,
                                       floor_probes, settings, bool(device and device.offloads))
            results.append(ProgramResult(program=p.name, method=p.method, n=sizes.of(p), group=p.group, team=team,
                                         expected=expected[p.name], verdict="FAIL" if problems else "ok",
                                         problems=problems, runs=runs, summary=summary, work=work[p.name],
                                         rates=rates(work[p.name], summary.median_s), load=load,
                                         settings=settings, device=device,
                                         floor_s=sum(terms.values()) if terms else None, floor_terms=terms))
    for problem in verify.agreement(results, sizes):
        failures.append(problem)
        print("suite: FAIL " + problem, file=sys.stderr, flush=True)
    scaling, notes = [], ([note] if note else []) + floor_notes
    if cap_note:
        notes.append(cap_note)
    for p in threaded if teams else []:
        scaling += scale(p, paths[p.name], env, teams, args.repeat, expected[p.name], work[p.name], detached)
    for row in scaling:
        row.floor_s = floors.floor_s(row.program, sizes.of(BY_NAME[row.program]), work[row.program], row.team, floor_probes)
    pays = [b for b in (floors.break_even(p.name, sizes.of(p), work[p.name], work[p.base], probed, floor_probes)
                        for p in threaded) if b]
    failures += [problem for s in scaling for problem in s.problems]
    warnings = report.warnings(results, scaling, os.cpu_count() or cpus)

    result = Report(started=started, command=["suite"] + sys.argv[1:], repeat=args.repeat,
                    team_sizes=args.team_sizes, bin=os.path.abspath(bin_dir), peak_rss_exact=detached,
                    machine=info, quota_note=note, notes=notes, verdict="FAIL" if failures else "ok", failures=failures,
                    warnings=warnings, programs=results, scaling=scaling, floors=floor_probes, break_even=pays)
    print(report.text(result, notes, bool(args.team_sizes)))
    if args.json:
        try:
            with open(args.json, "w") as f:
                f.write(to_json(result))
        except OSError as error:  # checked before the run, but the disk may have filled since
            fail("cannot write %s: %s" % (args.json, error.strerror))
        step("wrote " + args.json)
    if args.chart:
        chart.draw(args.chart, results, scaling)
        step("wrote " + args.chart)
    return 1 if failures else 0
