"""The main job, `suite run`: build, ask where kernels run, take the expected lines and the work,
measure every program (and the team sizes of the threaded ones) and the floor probes in rounds,
check, set every time beside its floor and its serial counterpart round by round, report and export."""

import os
import statistics
import sys
import tempfile
import time
from dataclasses import dataclass

from . import breakdown, build, chart, files, floors, inputs, machine, neighbours, output, report, rounds, verify
from .errors import fail
from .measuring import (FULL_SPEED_TRIES, Measured, checker, cpu_speeds, executor, plan_of, probe_teams,
                        recorded_rounds, round_floors, scaling_teams, team_size, warm_up_done, watch_busy)
from .process import become_subreaper, load_average, step, temporary_folder
from .programs import BY_NAME, THREADED, Sizes
from .records import Machine, ProgramResult, Ratio, Report, ScalingRow, Summary, clear_failed_figures
from .values import Check, Offload, threads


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


@dataclass
class Setup:
    """What a run measures, fixed before its rounds: the programs' environment, the entries (each
    with its facts: program, team, settings, device, whether a --threads row) and their own floor
    probes, the floors' shared probes, the instrumented entries of --breakdown, and what the
    reports need beside them."""
    env: dict
    detached: bool
    bin_dir: str
    machine: Machine
    quota_note: str | None
    cap_note: str | None
    cpus: int
    sizes: Sizes
    expected: dict
    work: dict
    threaded: list
    probed: list
    entries: list
    facts: dict
    found: list
    own: dict
    folder: tempfile.TemporaryDirectory
    splits: list

    def floor_terms(self, entry, middle):
        """The parts of an entry's floor under the median Floors `middle`; none without it."""
        p, team, settings, device, _ = self.facts[entry.key]
        if middle is None:
            return {}
        return floors.floor_terms(p.name, self.sizes.of(p), self.work[p.name], threads(team), middle, settings,
                                  bool(device and device.offloads))

    def region_team(self, entry):
        """The team whose region probes an entry's floor takes: a threaded program's, else None."""
        p, team = self.facts[entry.key][:2]
        return team if p.threaded and isinstance(team, int) else None

    def disturbed(self, entry, samples):
        """Whether some round of `samples` has no floor for the entry because its region probe was cut short."""
        team = self.region_team(entry)
        return team is not None and any(floors.beside(self.found, self.own[entry.key], n) and not floors.beside(
            self.found, self.own[entry.key], n, team) for n in samples)

    def peak_of(self, entry, number):
        """The time of an entry's compare-exchanges at round `number`'s peak rate, or None."""
        p = self.facts[entry.key][0]
        if not p.beside_peak:
            return None
        return floors.peak_s(self.work[p.name], floors.beside(self.found, self.own[entry.key], number))

    def floor_of(self, entry, number):
        """The floor of an entry by round `number`'s probes (its own beside the shared), or None;
        none either where its region probe was cut short."""
        p, team, settings, device, _ = self.facts[entry.key]
        sample = floors.beside(self.found, self.own[entry.key], number, self.region_team(entry))
        if sample is None:
            return None
        return floors.floor_s(p.name, self.sizes.of(p), self.work[p.name], threads(team), sample, settings,
                              bool(device and device.offloads))


def run(args, source_dir):
    """Builds, runs, checks and reports; returns the exit status."""
    started = time.strftime("%Y-%m-%dT%H:%M:%S%z")
    setup = plan(args, source_dir)
    measured = measure(args, setup)
    result = summarize(args, setup, measured, started)
    return publish(args, result)


def plan(args, source_dir):
    """Checks the outputs and tools, builds, and fixes what the rounds run: the Setup."""
    env = dict(os.environ)
    build.check_tools(None if args.no_build else args.build_dir, env, bool(args.chart))
    files.check_writable(args.outputs, report.report_estimate(
        len(args.selected) * (1 + len(args.team_sizes)) + len(args.devices), args.repeat + 1))
    detached = become_subreaper()  # before the build, whose processes a stop then reaps here
    if not args.no_build:
        build.build(source_dir, args.build_dir, args.selected, bool(args.bin))
    else:
        build.hold(args.build_dir)
    bin_dir = args.bin or os.path.join(args.build_dir, "bin")
    paths = program_paths(args.selected, bin_dir)
    offload_runs = device_runs(args, env, bin_dir) if any(p.offloaded for p in args.selected) else []
    if offload_runs and not args.devices:
        inputs.check_device(env, offload_runs[0][1])
    inputs.check_runtime([build.tool(args.build_dir, floors.FLOOR_PROBE), "--cpu-speeds", "1"], env)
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
    entries, facts = program_entries(args.selected, env, paths, offload_runs, threaded, teams, expected)
    found = floors.probes(args.build_dir, env, probed, [settings for settings, _ in offload_runs])
    own = with_companions(args.build_dir, env, entries, facts, found)
    folder = temporary_folder("suite-split-")
    splits = breakdown.entries(args.build_dir, folder.name, entries, facts, expected) if args.breakdown else []
    return Setup(env=env, detached=detached, bin_dir=bin_dir, machine=info, quota_note=note, cap_note=cap_note, cpus=cpus,
                 sizes=sizes, expected=expected, work=work, threaded=threaded, probed=probed, entries=entries,
                 facts=facts, found=found, own=own, folder=folder, splits=splits)


def program_paths(selected, bin_dir):
    """Each selected program's path in `bin_dir`; fails on one that is missing or not executable."""
    paths = {}
    for p in selected:
        paths[p.name] = os.path.join(bin_dir, p.name)
        if os.path.isfile(paths[p.name]) and not os.access(paths[p.name], os.X_OK):
            fail("%s is not executable" % paths[p.name])
        if not os.access(paths[p.name], os.X_OK):
            fail("no program %s in %s" % (p.name, bin_dir))
    return paths


def program_entries(selected, env, paths, offload_runs, threaded, teams, expected):
    """What runs in every round: each program (pairs-offload once per environment) and each
    threaded program at each --threads team; returns the entries and their facts by key."""
    facts, entries = {}, []
    for p in selected:
        for settings, device in offload_runs if p.offloaded else [({}, None)]:
            key = p.name + "".join(" %s=%s" % item for item in settings.items())
            team = (Offload.DEVICE if device.offloads else Offload.HOST) if device else team_size(p, dict(env, **settings))
            entries.append(rounds.Entry(key=key, argv=[paths[p.name]], env=dict(env, **settings),
                                        pinned=not p.threaded, check=checker(p, expected[p.name])))
            facts[key] = (p, team, settings, device, False)
    for p in threaded if teams else []:
        for team, requested in teams:
            key = "%s team %d" % (p.name, team)
            entries.append(rounds.Entry(key=key, argv=[paths[p.name]], env=dict(env, OMP_NUM_THREADS=str(requested)),
                                        pinned=False, check=checker(p, expected[p.name])))
            facts[key] = (p, team, {}, None, True)
    return entries, facts


def measure(args, setup):
    """Runs the rounds of the Setup's entries and probes, timing the CPUs before and after them."""
    warnings = []
    team_of = {e.key: threads(setup.facts[e.key][1]) for e in setup.entries}
    joins = {e.key: setup.work[setup.facts[e.key][0].name].get("parallel_regions") for e in setup.entries}
    busy = watch_busy(team_of, joins, setup.cpus, warnings)
    alongside = neighbours.Alongside()
    built = build.fingerprints(dict.fromkeys(e.argv[0] for e in setup.entries))

    def look_alongside():
        seen = alongside.look()
        if seen:
            step("warning: " + report.warning_text(seen))

    def before_run(entry):
        busy(entry.key)
        look_alongside()
    look_alongside()
    step("seed %d (--seed %d repeats the order of the rounds)" % (args.seed, args.seed))
    before = cpu_speeds(args.build_dir, setup.env, FULL_SPEED_TRIES)
    load = load_average()
    outcome = rounds.measure(setup.entries + [s for s, _, _ in setup.splits], setup.found + list(setup.own.values()),
                             plan_of(args), executor(setup.detached),
                             lambda: cpu_speeds(args.build_dir, setup.env, rounds.SPEED_TRIES),
                             after_warm_up=lambda _: warm_up_done(setup.found, setup.entries, setup.floor_of),
                             targets=lambda: {e.key: e.counted() for e in setup.entries},
                             before_run=before_run)
    after = cpu_speeds(args.build_dir, setup.env, FULL_SPEED_TRIES)
    alongside.look()
    warnings += alongside.cautions()
    rebuilt = build.changed(built)
    for e in setup.entries:
        if e.argv[0] in rebuilt:
            problem = "%s: %s changed during the rounds (built again?): its times may mix two builds" % (
                e.key, e.argv[0])
            e.problems.append(problem)
            print("suite: FAIL " + problem, file=sys.stderr, flush=True)
    return Measured(outcome=outcome, before=before, after=after, load=load, warnings=warnings)


def summarize(args, setup, measured, started):
    """The Report of the rounds: every entry checked and set beside its floor and its serial
    counterpart, the scaling rows' speed-ups, the breakdowns, where parallel pays, the warnings."""
    samples = round_floors(setup.found, measured.outcome)
    middle = floors.median_floors(list(samples.values())) if samples else None
    notes = ([setup.quota_note] if setup.quota_note else []) + floors.probe_notes(setup.found) + (
        [setup.cap_note] if setup.cap_note else [])
    terms_of = {e.key: setup.floor_terms(e, middle) for e in setup.entries}
    results, scaling, failures = rows(setup, samples, terms_of, measured.load)
    disturbed = [e.key for e in setup.entries if setup.disturbed(e, samples)]
    if disturbed:
        notes.append(floors.disturbed_note(disturbed))
    notes += [n for n in [floors.cut_teams_note(middle)] if n]
    for problem in verify.agreement(results, setup.sizes):
        failures.append(problem)
        print("suite: FAIL " + problem, file=sys.stderr, flush=True)
    by_key = {e.key: e for e in setup.entries}
    set_speedups(scaling, by_key)
    clear_failed_figures(results, scaling)
    failures += [problem for s, _, _ in setup.splits for problem in s.problems]
    splits_shown = breakdown.summarize(setup.splits, {e.key: Summary.of(e.runs) for e in setup.entries}, terms_of)
    setup.folder.cleanup()
    work, sizes = setup.work, setup.sizes
    pays = [b for b in (floors.break_even(p.name, sizes.of(p), work[p.name], work[p.base], setup.probed, middle)
                        for p in setup.threaded) if b] if middle else []
    warnings = measured.warnings + report.warnings(results, scaling, os.cpu_count() or setup.cpus)
    warnings += rounds.noise_warnings(measured.before, measured.after)
    return Report(started=started, command=["suite"] + sys.argv[1:], repeat=args.repeat,
                  team_sizes=args.team_sizes, bin=os.path.abspath(setup.bin_dir), peak_rss_exact=setup.detached,
                  machine=setup.machine, quota_note=setup.quota_note, notes=notes, verdict=Check.of(failures),
                  failures=failures, warnings=report.warning_texts(warnings), programs=results, scaling=scaling,
                  floors=middle, break_even=pays,
                  rounds=recorded_rounds(args, measured.outcome, measured.before, measured.after,
                                         list(samples.values())),
                  breakdown=splits_shown)


def rows(setup, samples, terms_of, load):
    """Each entry checked and summarized, its time over its floor round by round (`samples`: the
    rounds' Floors) and over its serial counterpart's, its floor's parts from `terms_of`; returns
    the program results, the scaling rows and the problems found."""
    results, scaling, failures = [], [], []
    by_key = {e.key: e for e in setup.entries}
    for e in setup.entries:
        p, team, settings, device, scaled = setup.facts[e.key]
        failures += e.problems
        summary = Summary.of(e.runs)
        per_floor = {}
        for number in samples:
            floor = setup.floor_of(e, number)
            if floor:
                per_floor[number] = floor
        at_peak = {number: t for number in samples if (t := setup.peak_of(e, number))}
        vs_peak = Ratio.of(rounds.ratios(at_peak, rounds.per_round(e)),
                           statistics.median(at_peak.values()) / summary.median_s if at_peak else None)
        terms = terms_of[e.key]
        # none without a floor of the median probes, against which the rounds' ratios are held
        vs_floor = Ratio.of(rounds.ratios(rounds.per_round(e), per_floor),
                            summary.median_s / sum(terms.values())) if terms and sum(terms.values()) > 0 else None
        work = setup.work[p.name]
        if scaled:
            scaling.append(ScalingRow(program=p.name, team=team, requested=int(e.env["OMP_NUM_THREADS"]),
                                      verdict=Check.of(e.problems), problems=e.problems, runs=e.runs,
                                      summary=summary, rates=rates(work, summary.median_s), load=load,
                                      floor_s=sum(terms.values()) if terms else None, vs_floor=vs_floor))
            continue
        base = by_key.get(p.base) if p.base else None
        base_median = Summary.of(base.runs).median_s if base else 0
        vs_serial = Ratio.of(rounds.ratios(rounds.per_round(e), rounds.per_round(base)),
                             summary.median_s / base_median if base_median > 0 else None) if base else None
        results.append(ProgramResult(program=p.name, method=p.method, n=setup.sizes.of(p), group=p.group, team=team,
                                     expected=setup.expected[p.name], verdict=Check.of(e.problems),
                                     problems=e.problems, runs=e.runs, summary=summary, work=work,
                                     rates=rates(work, summary.median_s), load=load, settings=settings,
                                     device=device, floor_s=sum(terms.values()) if terms else None,
                                     floor_terms=terms, vs_floor=vs_floor, vs_serial=vs_serial, vs_peak=vs_peak))
    return results, scaling, failures


def set_speedups(scaling, by_key):
    """Sets each scaling row's speed-up (the median over the rounds of its team of one's time over
    its own) and efficiency."""
    for name in dict.fromkeys(s.program for s in scaling):
        team_rows = [s for s in scaling if s.program == name]
        one = by_key["%s team %d" % (name, team_rows[0].team)]  # teams ascend from 1
        for row in team_rows:
            speedup = Ratio.of(rounds.ratios(rounds.per_round(one), rounds.per_round(by_key["%s team %d" % (
                name, row.team)])))
            row.speedup = speedup.median if speedup else 0.0
            row.efficiency = row.speedup / row.team


def publish(args, result):
    """Writes the JSON report and the chart, prints the report; returns the exit status."""
    problems = report.write_outputs([  # the JSON first, so that a failing standard output cannot cost it
        (args.json, lambda path: report.write_atomically(path, result)),
        (args.chart, lambda path: chart.draw(path, result.programs, result.scaling)),
        (chart.breakdown_path(args.chart) if args.chart and result.breakdown else None,
         lambda path: chart.draw_breakdown(path, result.breakdown))])
    print(output.run_text(result, args.wide), file=report.tables_stream(args.json))
    for problem in problems:
        print("suite: " + problem, file=sys.stderr, flush=True)
    return 2 if problems else 1 if result.failures else 0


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


