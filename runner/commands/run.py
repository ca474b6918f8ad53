"""The main job, `suite run`: build, ask where kernels run, take the expected lines and the work,
measure every program (and the team sizes of the threaded ones) and the floor probes in rounds,
check, set every time beside its floor and its serial counterpart round by round, report and export."""

import dataclasses
import os
import statistics
import sys
import tempfile
import time
from dataclasses import dataclass

from ..render import breakdown, documents, run_tables, textbook
from . import publish
from ..measure import caution_text
from ..system import build, machine, revision
from ..measure import floors, probing, rounds, shapes, verify
from ..base import inputs
from ..system import runtimes
from ..base.errors import SuiteError, fail
from .plans import Format, Output, path_of
from ..system.process import become_subreaper, say, step, temporary_folder
from ..base.programs import BY_NAME, THREADED, Sizes
from ..records.run_report import Machine, ProgramResult, Ratio, Report, ScalingRow, Summary, clear_failed_figures
from ..measure.session import Fact, Session, Tree, checker, probe_teams, recorded_rounds, scaling_teams, team_size
from ..base.kinds import Check, Noise, Offload, WorkUnit


def rates(work, median_s):
    """Work per time: compare-exchanges (or comparator calls) per nanosecond of the whole run, and
    microseconds per parallel region or kernel launch."""
    found = {}
    ns = median_s * 1e9
    if ns <= 0:
        return found
    for unit in (WorkUnit.COMPARE_EXCHANGES, WorkUnit.COMPARATOR_CALLS):
        if unit in work:
            found["%s_per_ns" % unit] = work[unit] / ns
    if work.get("parallel_regions", 0) > 1:
        found["us_per_region"] = median_s * 1e6 / work["parallel_regions"]
    if work.get("kernel_launches", 0) > 0:
        found["us_per_launch"] = median_s * 1e6 / work["kernel_launches"]
    return found


def device_runs(devices, env, bin_dir):
    """The environments pairs-offload runs under, each with where its kernels run: the user's as
    it is, or one per --device name. Fails before any work when `device` is asked for and the
    runtime has none."""
    if not devices:
        return [({}, machine.probe_device(bin_dir, env))]
    chosen = []
    for name in devices:
        settings = {"ACC_DEVICE_TYPE": machine.DEVICE_SETTINGS[name]}
        device = machine.probe_device(bin_dir, dict(env, **settings))
        if name == "device" and not device.offloads:
            fail("--device device: the OpenACC runtime offers no device here (%s)" % (
                device.note or "acc-device reports the host"))
        chosen.append((settings, device))
    return chosen


@dataclass
class Setup:
    """What a run measures, fixed before its rounds: the measuring Session (one build tree), the
    instrumented entries of --breakdown, and what the reports need beside them."""
    session: Session
    bin_dir: str
    machine: Machine
    quota_note: str | None
    cap_note: str | None
    cpus: int
    expected: dict
    threaded: list
    probed: list
    folder: tempfile.TemporaryDirectory
    splits: list
    runtime_notes: list
    shelf: tuple = ([], {})    # --textbook: the textbook rows' entries and their keys (textbook.entries)
    left_out_note: str | None = None   # the programs asked for that the tree does not build

    def peak_of(self, entry, number):
        """The time of an entry's compare-exchanges at round `number`'s peak rate, or None."""
        if not self.session.facts[entry.key].program.beside_peak:
            return None
        return floors.peak_s(self.session.work_of(entry), self.session.sample(entry, number))

    def bound_of(self, entry, number):
        """The time of an entry's compare-exchanges at round `number`'s bound of its kernel, or None."""
        program = self.session.facts[entry.key].program
        return floors.bound_s(program.name, self.session.tree_of(entry).sizes.of(program), self.session.work_of(entry),
                              self.session.sample(entry, number))


def run(plan):
    """`suite run` of the RunPlan `plan`: builds, runs, checks and reports; returns the exit status."""
    started = time.strftime("%Y-%m-%dT%H:%M:%S%z")
    setup = prepare(plan)
    measured = setup.session.measure(plan.rounds, [s for s, _, _ in setup.splits] + setup.shelf[0], setup.cpus)
    result = summarize(plan, setup, measured, started)
    return publish.publish(result, plan.outputs + kept_output(plan), documents.printed("run", plan.wide))


def kept_output(plan):
    """The report kept in the build tree when no --json was given (see RunPlan.kept), as an output;
    none where it cannot be written there, which then says so and costs the run nothing."""
    if plan.kept is None:
        return ()
    try:
        publish.check_output_file(plan.kept)
    except SuiteError as error:
        say("note: the report is not kept in the build tree: %s" % error)
        return ()
    return (Output(Format.JSON, plan.kept),)


def prepare(plan):
    """Checks the outputs and tools, builds, and fixes what the rounds run: the Setup."""
    env = dict(os.environ)
    selected = list(plan.programs)
    build.check_tools(plan.build_dir if plan.build else None, env, path_of(plan.outputs, Format.CHART) is not None)
    publish.check_outputs(plan.outputs, publish.report_estimate(
        len(selected) * (1 + len(plan.team_sizes)) + len(plan.devices), plan.rounds.repeat + 1), plan.breakdown)
    detached = become_subreaper()  # before the build, whose processes a stop then reaps here
    if plan.build:
        build.build(plan.source_dir, plan.build_dir, selected, plan.bin_dir is not None, plan.verbose,
                    [textbook.TARGET] if plan.textbook else [])
    else:
        build.hold(plan.build_dir)
    selected, left_out_note = build.tree_programs(plan.build_dir, selected)
    if left_out_note:
        step("note: " + left_out_note)
    if not selected:
        fail("none of the programs to run is built in %s" % plan.build_dir)
    if plan.devices and not any(p.offloaded for p in selected):
        fail("--device applies to %s, and %s" % (", ".join(p for p in BY_NAME if BY_NAME[p].offloaded), left_out_note))
    bin_dir = plan.bin_dir or os.path.join(plan.build_dir, "bin")
    paths = program_paths(selected, bin_dir)
    offload_runs = device_runs(plan.devices, env, bin_dir) if any(p.offloaded for p in selected) else []
    if offload_runs and not plan.devices:
        inputs.check_device(env, offload_runs[0][1])
    inputs.check_runtime([build.tool(plan.build_dir, probing.FLOOR_PROBE), "--cpu-speeds", "1"], env)
    quota = machine.cpu_quota()
    cpus = machine.usable_cpus()
    note = machine.quota_note(quota, cpus)
    if note:
        say("note: " + note)
    info = machine.machine(plan.build_dir, plan.source_dir, quota, env)
    info.cpu_use = plan.rounds.cpu_use
    sizes = build.sizes(plan.build_dir)
    expected = verify.expected_lines(plan.build_dir, selected, env, sizes)
    counterparts = [BY_NAME[p.base] for p in selected if p.base and BY_NAME[p.base] not in selected]
    work = verify.work_counts(plan.build_dir, selected + counterparts, env, sizes)
    threaded = [BY_NAME[n] for n in THREADED if BY_NAME[n] in selected]
    teams, cap_note = scaling_teams(plan.team_sizes, env) if threaded and plan.team_sizes else ([], None)
    probed = probe_teams(threaded, env, teams)
    chosen = list(plan.runtimes)
    if named_runtimes(chosen) and threaded:
        runtimes.check_tree(build.tool(plan.build_dir, probing.FLOOR_PROBE), env, plan.build_dir)
    entries, facts = program_entries(selected, env, paths, offload_runs, threaded, teams, expected, chosen)
    ratios = probing.qsort_lengths(plan.build_dir, env, selected + counterparts, sizes.large)
    # one tree of probes per runtime, in the one build tree: each runtime's floors are its own; the
    # launch probes join the first, in pairs-offload's own environment (it stays on libgomp)
    trees = [Tree(path=plan.build_dir, sizes=sizes, work=work, probes=probing.probes(
        plan.build_dir, on_runtime(r, env, named_runtimes(chosen)), probed, [], runtimes.suffix(r, chosen),
        n=sizes.small, qsort_ratios=ratios) + (probing.probes(plan.build_dir, env, probed, [
            settings for settings, _ in offload_runs], n=sizes.small)[1:] if k == 0 else []),
        stands_alone=r.name != runtimes.DEFAULT) for k, r in enumerate(chosen)]
    runtime_notes = widened_teams(entries, facts, work, info.cpu_use)
    own = with_companions(plan.build_dir, env, entries, facts, trees, chosen, sizes, ratios)
    shelf = textbook_entries(plan, selected, env) if plan.textbook else ([], {})
    folder = temporary_folder("suite-split-")
    splits = breakdown.entries(plan.build_dir, folder.name, entries, facts, expected, plan.data) \
        if plan.breakdown else []
    info.openmp_runtimes = [runtimes.facts(r, build.tool(plan.build_dir, probing.FLOOR_PROBE), env) for r in chosen]
    runtime_notes += [runtimes.facts_note(info.openmp_runtimes)] if named_runtimes(chosen) else []
    runtime_notes += [runtimes.OFFLOAD_NOTE] if named_runtimes(chosen) and any(p.offloaded for p in selected) else []
    for text in runtime_notes:
        step("note: " + text)
    session = Session(env=env, detached=detached, trees=trees, entries=entries, facts=facts, own=own)
    return Setup(session=session, bin_dir=bin_dir, machine=info, quota_note=note, cap_note=cap_note, cpus=cpus,
                 expected=expected, threaded=threaded, probed=probed, folder=folder, splits=splits, shelf=shelf,
                 runtime_notes=runtime_notes, left_out_note=left_out_note)


def widened_teams(entries, facts, work, use):
    """Gives each threaded entry whose team outnumbers the rounds' CPUs (`use`, a CpuUse) CPUs enough
    (machine.widened), and returns the notes that say what that costs."""
    notes = []
    for e in entries:
        fact = facts[e.key]
        team = fact.team if fact.program.threaded and isinstance(fact.team, int) else 1
        e.cpus = machine.widened(use, team) if use else None
        if e.cpus is None:
            continue
        busy = sorted(c for c in e.cpus if c in use.busy)
        joins = work[fact.program.name].get("parallel_regions") or 0
        notes.append("%s: its team of %d outnumbers the %d CPU%s the rounds run on, as asked: it runs on CPUs %s%s; "
                     "each of its %s joins waits for the slowest member, so a member that other processes "
                     "deschedule stretches every phase, and a run past its bound is stopped and not timed" % (
                         e.key, team, len(use.used), "" if len(use.used) == 1 else "s", machine.cpu_list(e.cpus),
                         ", of which %s %s busy with other processes" % (machine.cpu_list(busy), "is" if len(busy) == 1
                                                                         else "are") if busy else "",
                         "{:,}".format(joins)))
    return notes


def textbook_entries(plan, selected, env):
    """The textbook rows' entries (see textbook.entries), each checked against the oracle's line at
    the textbook length: ([], {}) without a program that has a textbook loop."""
    chosen = textbook.chosen(selected)
    if not chosen:
        say("note: --textbook: none of %s runs, which have textbook loops" % ", ".join(textbook.LOOPS))
        return [], {}
    n = textbook.length(plan.build_dir)
    lines = verify.expected_lines(plan.build_dir, chosen, env, Sizes(n, n))
    return textbook.entries(plan.build_dir, chosen, env, lambda name: checker(BY_NAME[name], lines[name]))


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


def program_entries(selected, env, paths, offload_runs, threaded, teams, expected, chosen=(runtimes.Runtime(
        runtimes.DEFAULT),)):
    """What runs in every round: each program (pairs-offload once per environment), each threaded
    one once per runtime of `chosen`, and each threaded program at each --threads team on each
    runtime; returns the entries and their Facts by key (a threaded program's Fact names the tree
    of its runtime's probes: its index in `chosen`)."""
    facts, entries = {}, []
    named = named_runtimes(chosen)
    for p in selected:
        for settings, device in offload_runs if p.offloaded else [({}, None)]:
            for k, runtime in enumerate(chosen if p.threaded else chosen[:1]):
                key = p.name + runtimes.suffix(runtime, chosen) * p.threaded + "".join(
                    " %s=%s" % item for item in settings.items())
                team = (Offload.DEVICE if device.offloads else Offload.HOST) if device else team_size(
                    p, dict(env, **settings))
                run_env = on_runtime(runtime, dict(env, **settings), named and p.threaded)
                entries.append(rounds.Entry(key=key, argv=[paths[p.name]], env=run_env, pinned=not p.threaded,
                                            check=checker_of(p, expected[p.name], p.name + runtimes.suffix(
                                                runtime, chosen) * p.threaded)))
                facts[key] = Fact(program=p, team=team, settings=dict(settings, **preload_of(runtime)) if p.threaded
                                  else settings, device=device, tree=k if p.threaded else 0,
                                  runtime=runtime.name if named and p.threaded else None)
    for p in threaded if teams else []:
        for k, runtime in enumerate(chosen):
            own = p.name + runtimes.suffix(runtime, chosen)   # the program's own entry on this runtime
            for team, requested in teams:
                key = "%s team %d%s" % (p.name, team, runtimes.suffix(runtime, chosen))
                fact = Fact(program=p, team=team, settings=preload_of(runtime), scaled=True, tree=k,
                            runtime=runtime.name if named else None, requested=requested)
                if own in facts and facts[own].team == team:   # one configuration, measured once
                    facts[key] = dataclasses.replace(fact, same_as=own)
                    continue
                entries.append(rounds.Entry(key=key, argv=[paths[p.name]], env=on_runtime(runtime, dict(
                    env, OMP_NUM_THREADS=str(requested)), named), pinned=False, check=checker_of(
                    p, expected[p.name], own)))
                facts[key] = fact
    return entries, facts


def checker_of(program, expected, name):
    """The check of one run of `program`, its problems naming the entry `name` (the program on its
    runtime, where the run chose runtimes)."""
    check = checker(program, expected)

    def named(run):
        problem = check(run)
        return problem.replace(program.name, name, 1) if problem and name != program.name else problem
    return named


def on_runtime(runtime, env, named):
    """`env` for a program on `runtime` where the run named runtimes; as it is where it did not, so
    that a run without --openmp-runtime runs every program as it always ran."""
    return runtime.env(env) if named else env


def named_runtimes(chosen):
    """Whether the run named its runtimes (anything but the default alone)."""
    return list(chosen) != [runtimes.Runtime(runtimes.DEFAULT)]


def preload_of(runtime):
    """The setting that put a program on `runtime`, as its record names it: none for the linked one."""
    return {"LD_PRELOAD": runtime.library} if runtime.library else {}


def summarize(plan, setup, measured, started):
    """The Report of the rounds: every entry checked and set beside its floor and its serial
    counterpart, the scaling rows' speed-ups, the breakdowns, where parallel pays, the warnings."""
    session = setup.session
    size_samples = session.round_samples(measured.outcome)   # per runtime's tree
    samples = size_samples[0]
    middles = [probing.median_floors(list(found.values())) if found else None for found in size_samples]
    middle = middles[0]
    notes = ([setup.quota_note] if setup.quota_note else []) + [
        n for tree in session.trees for n in probing.probe_notes(tree.probes)] + (
        [setup.cap_note] if setup.cap_note else []) + ([setup.left_out_note] if setup.left_out_note else []) + (
        setup.runtime_notes)
    session.take_process_costs(size_samples)
    terms_of = {e.key: session.floor_terms(e, middles[session.facts[e.key].tree]) for e in session.entries}
    results, scaling, failures = rows(setup, size_samples, terms_of, measured.load)
    named = len(middles) > 1 or any(f.runtime for f in session.facts.values())
    notes += [n for n in [session.disturbed_note(size_samples)] + [
        probing.cut_teams_note(m, " on %s" % r["name"] if named else "")
        for m, r in zip(middles, setup.machine.openmp_runtimes)] if n]
    if named and setup.threaded and middle:
        notes.append("where parallel pays is reckoned on %s (its floors and its own cost of a region)" %
                     setup.machine.openmp_runtimes[0]["name"])
    for problem in verify.agreement(results, session.trees[0].sizes):
        failures.append(problem)
        print("suite: FAIL " + problem, file=sys.stderr, flush=True)
    by_key = {e.key: e for e in session.entries}
    by_key.update({key: by_key[f.same_as] for key, f in session.facts.items() if f.same_as})
    set_speedups(scaling, by_key)
    clear_failed_figures(results, scaling)
    failures += [problem for s, _, _ in setup.splits for problem in s.problems]
    # on other data the floors, made of the fill's work, are no floors of the splits
    vs_floors = {e.key: ratio for e in session.entries if (ratio := session.vs_floor(
        e, size_samples[session.facts[e.key].tree], Summary.of(e.runs), terms_of[e.key]))}   # as the rows have them
    splits_shown = breakdown.summarize(setup.splits, {e.key: Summary.of(e.runs) for e in session.entries},
                                       {} if plan.data else terms_of, {} if plan.data else vs_floors)
    if plan.data and setup.splits:
        notes.append("--breakdown: %s" % shapes.note(plan.data).replace("counts include", "times include"))
    setup.folder.cleanup()
    work, sizes = session.trees[0].work, session.trees[0].sizes
    wrong = {r.program for r in results if r.verdict is not Check.OK}   # no length where a failed row pays
    pays = [b for b in (floors.break_even(p.name, sizes.of(p), work[p.name], work[p.base], setup.probed, middle)
                        for p in setup.threaded if not {p.name, p.base} & wrong) if b] if middle else []
    pays = session.with_process(pays, 0)
    for b in pays:
        with_spread(b, session, samples, work, sizes)
    pays, withheld = kept_pays(pays, session, measured.warnings)
    notes += withheld + ["where parallel pays for %s is withheld: %s %s, which gives it no figure" % (
        p.name, p.name if p.name in wrong else p.base, "was not timed" if Check.NOT_TIMED in {
            r.verdict for r in results if r.program in (p.name, p.base)} else "failed")
        for p in setup.threaded if middle and {p.name, p.base} & wrong]
    shelf = textbook.summarize(*setup.shelf, textbook.length(plan.build_dir)) if setup.shelf[1] else []
    failures += [problem for row in shelf for problem in row.problems if problem not in failures]
    cautions = measured.warnings + run_tables.warnings(results, scaling, os.cpu_count() or setup.cpus)
    cautions += rounds.noise_warnings(measured.before, measured.after)
    return Report(started=started, command=list(plan.command), repeat=plan.rounds.repeat,
                  team_sizes=list(plan.team_sizes), bin=os.path.abspath(setup.bin_dir), peak_rss_exact=session.detached,
                  machine=setup.machine, quota_note=setup.quota_note, notes=notes,
                  verdict=Check.of(failures, [e for e in session.entries if e.untimed]),
                  failures=failures, warnings=caution_text.warning_texts(cautions), programs=results, scaling=scaling,
                  floors=middle, break_even=pays,
                  rounds=recorded_rounds(plan.rounds, measured.outcome, measured.before, measured.after,
                                         list(samples.values())),
                  breakdown=splits_shown, cautions=cautions, textbook=shelf,
                  runtime_regions={r["name"]: m.regions for m, r in zip(middles, setup.machine.openmp_runtimes) if m},
                  untimed=[e.untimed for e in session.entries + [s for s, _, _ in setup.splits] + setup.shelf[0]
                           if e.untimed], source=revision.of(plan.source_dir))


def kept_pays(pays, session, cautions):
    """Where parallel pays without the programs whose team shared its CPUs with other processes in
    the rounds (a busy-CPU warning named it) or was not timed: their own costs are the machine's
    scheduling, not the method's. Returns the rows kept and a note per row withheld, saying why."""
    busy = {c.facts["key"] for c in cautions if c.noise in (Noise.BUSY_CPUS, Noise.TEAM_OVER_CPUS)}
    kept, notes = [], []
    for b in pays:
        keys = [e.key for e in session.entries if not session.facts[e.key].scaled and
                session.facts[e.key].program.name == b.program]
        disturbed = [k for k in keys if k in busy]
        untimed = [e.key for e in session.entries if e.key in keys and e.untimed]
        if not disturbed and not untimed:
            kept.append(b)
            continue
        notes.append("where parallel pays for %s is withheld: %s; run it on idle CPUs (--cpus) or a quiet machine" % (
            b.program, "it was not timed (below)" if untimed else "other processes took CPUs of its team during the "
            "rounds (the warning below), so its times hold their scheduling, not the method's cost"))
    return kept, notes


def with_spread(b, session, samples, work, sizes):
    """Sets on BreakEven `b` the rounds' break-even by the floors, their median with its interval
    (where there are rounds enough for one: the median floors' length otherwise), and, for a threaded
    pair sort whose serial counterpart ran, the break-even by the run's own costs at its team, which
    then leads: the floors' rates, taken at the default length, leave the waits out and put it low."""
    p = BY_NAME[b.program]
    spread = floors.break_even_interval(p.name, sizes.of(p), work[p.name], work[p.base],
                                        [b.break_even_team] if b.break_even_team else [1], list(samples.values()))
    if spread and spread[1] is not None and b.break_even_n is not None:
        b.break_even_n, b.break_even_low, b.break_even_high = spread
        b.floor_n, b.floor_low, b.floor_high = spread
    keys = {session.facts[e.key].program.name: e for e in session.entries if not session.facts[e.key].scaled}
    entry, base = keys.get(p.name), keys.get(p.base)
    if entry is None or base is None or not isinstance(session.facts[entry.key].team, int):
        return
    team = session.facts[entry.key].team
    measured = floors.measured_break_even_interval(p.name, sizes.of(p), work[p.name], work[p.base], team,
                                                   rounds.per_round(entry), rounds.per_round(base), samples)
    if measured:
        b.set_own_cost(team, measured)


def rows(setup, size_samples, terms_of, load):
    """Each entry checked and summarized, its time over its floor round by round (`size_samples`:
    the rounds' Floors of each runtime's tree) and over its serial counterpart's, its floor's parts
    from `terms_of`; returns the program results, the scaling rows and the problems found."""
    session = setup.session
    results, scaled, failures = [], {}, []
    by_key = {e.key: e for e in session.entries}
    rows_of = [(e, session.facts[e.key], e.key) for e in session.entries] + [
        (by_key[f.same_as], f, key) for key, f in session.facts.items() if f.same_as]
    for e, fact, key in rows_of:
        if fact.same_as is None:
            failures += e.problems
        samples = size_samples[fact.tree]
        p = fact.program
        summary = Summary.of(e.runs)
        at_peak = {number: t for number in samples if (t := setup.peak_of(e, number))}
        vs_peak = Ratio.of(rounds.ratios(at_peak, rounds.per_round(e)),
                           statistics.median(at_peak.values()) / summary.median_s if at_peak else None)
        at_bound = {number: t for number in samples if (t := setup.bound_of(e, number))}
        vs_bound = Ratio.of(rounds.ratios(at_bound, rounds.per_round(e)),
                            statistics.median(at_bound.values()) / summary.median_s if at_bound else None)
        bound_ce = session.work_of(e).get("compare_exchanges")
        bound = bound_ce / statistics.median(at_bound.values()) * 1e-9 if at_bound and bound_ce else None
        terms = terms_of[e.key]
        vs_floor = session.vs_floor(e, samples, summary, terms)
        work = session.work_of(e)
        base = by_key.get(p.base) if p.base else None
        base_median = Summary.of(base.runs).median_s if base else 0
        vs_serial = Ratio.of(rounds.ratios(rounds.per_round(e), rounds.per_round(base)),
                             summary.median_s / base_median if base_median > 0 else None) if base else None
        if fact.scaled:
            scaled[key] = ScalingRow(program=p.name, team=fact.team, requested=fact.requested,
                                      verdict=Check.of(e.problems, e.untimed), problems=e.problems, runs=e.runs,
                                      summary=summary, rates=rates(work, summary.median_s), load=load,
                                      floor_s=sum(terms.values()) if terms else None, vs_floor=vs_floor,
                                      vs_serial=vs_serial, floor_terms=terms, runtime=fact.runtime,
                                      untimed=e.untimed)
            continue
        results.append(ProgramResult(program=p.name, method=p.method, n=session.trees[0].sizes.of(p), group=p.group,
                                     team=fact.team, expected=setup.expected[p.name],
                                     verdict=Check.of(e.problems, e.untimed),
                                     problems=e.problems, runs=e.runs, summary=summary, work=work,
                                     rates=rates(work, summary.median_s), load=load, settings=fact.settings,
                                     device=fact.device, floor_s=sum(terms.values()) if terms else None,
                                     floor_terms=terms, vs_floor=vs_floor, vs_serial=vs_serial, vs_peak=vs_peak,
                                     bound=bound, vs_bound=vs_bound, runtime=fact.runtime, untimed=e.untimed))
    scaling = [scaled[key] for key, fact in session.facts.items() if fact.scaled]   # teams ascend, as planned
    return results, scaling, failures


def set_speedups(scaling, by_key):
    """Sets each scaling row's speed-up (the median over the rounds of its team of one's time over
    its own) and efficiency."""
    for name, runtime in dict.fromkeys((s.program, s.runtime) for s in scaling):
        team_rows = [s for s in scaling if (s.program, s.runtime) == (name, runtime)]
        one = by_key[team_rows[0].key]  # teams ascend from 1, on each runtime
        for row in team_rows:
            speedup = Ratio.of(rounds.ratios(rounds.per_round(one), rounds.per_round(by_key[row.key])))
            row.speedup = speedup.median if speedup else 0.0
            row.efficiency = row.speedup / row.team


def with_companions(build_dir, env, entries, facts, trees, chosen, sizes, ratios=None):
    """Each entry's own floor probe (entry key -> Probe) on the entry's runtime, its rates at the
    entry's length in the tree of `sizes` (the qsort rates scaled by `ratios`), which runs back to
    back with it; the launch probe of each pairs-offload environment joins that entry too."""
    own = {}
    for e in entries:
        fact = facts[e.key]
        own[e.key] = probing.companion(build_dir, on_runtime(chosen[fact.tree], env, named_runtimes(chosen)), e.key,
                                      fact.program.name, fact.team, sizes.of(fact.program), ratios)
        for probe in trees[0].probes[1:]:
            if fact.program.offloaded and not fact.scaled and probe.tag == floors.launch_key(fact.settings):
                probe.group = e.key
    return own
