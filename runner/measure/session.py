"""The measuring session under run, scale and compare: what an entry of the rounds is (Fact), the
build trees their floors are probed in, the teams the OpenMP runtime makes, the CPUs' timings of
the fixed kernel, the rounds run with the busy-CPU watch and the bounds set after the warm-up,
watched for other runners measuring alongside and for programs built again meanwhile, each
entry's floor and its time over it round by round, and the record of how the rounds went."""

import dataclasses
import os
import sys
from dataclasses import dataclass, field
from fractions import Fraction

from ..system import build, machine, neighbours
from . import floors, probing, rounds, verify
from .floors import PROCESS_TERM
from . import caution_text
from ..base.errors import fail
from ..system.process import load_average, run_process, say, step
from ..base.programs import BY_NAME, FILL_RATE, THREADED, Program, Sizes
from ..records.run_report import Device, Ratio, Rounds
from ..base.kinds import FloorForm, Team, on_device, threads

FULL_SPEED_TRIES = 5   # timings of the fixed kernel per CPU before and after the rounds


class Watch:
    """What the rounds of `entries` are watched for beside the busy CPUs: other runners measuring on
    the same CPUs (a warning, said when one is first seen) and a program whose file changes during
    them (built again), which fails it: a run measures one build."""

    def __init__(self, entries):
        self.entries = entries
        self.alongside = neighbours.Alongside()
        self.built = build.fingerprints(dict.fromkeys(e.argv[0] for e in entries))
        self.look()

    def look(self):
        """Looks for other runners, saying at once which are new."""
        seen = self.alongside.look()
        if seen:
            step("warning: " + caution_text.warning_text(seen))

    def finish(self, warnings):
        """Adds the warning about the other runners seen to `warnings`, and fails each entry whose
        program's file changed since the watch began."""
        self.look()
        warnings += self.alongside.cautions()
        rebuilt = build.changed(self.built)
        for e in self.entries:
            if e.argv[0] in rebuilt:
                problem = "%s: %s changed during the rounds (built again?): its times may mix two builds" % (
                    e.key, e.argv[0])
                e.problems.append(problem)
                print("suite: FAIL " + problem, file=sys.stderr, flush=True)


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
    probe = os.path.join(build_dir, "bin", probing.FLOOR_PROBE)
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
            say("warning: " + caution_text.warning_text(note))
    return check


def rounds_of(plan, repeat=None):
    """The rounds.Plan of a RoundsPlan; `repeat`, when given, in place of its counted rounds."""
    return rounds.Plan(seed=plan.seed, repeat=plan.repeat if repeat is None else repeat,
                       precision=plan.precision / 100, budget_s=plan.budget_s, bound_s=plan.bound_s)


def seed_line(plan):
    """The progress line that names the rounds' seed."""
    step("seed %d (--seed %d repeats the order of the rounds)" % (plan.seed, plan.seed))


def round_floors(found, outcome, best=None):
    """Each counted round's Floors (round number -> Floors) from the probes of one tree, its library
    rates the fastest `best` (see floors.fastest) where given."""
    samples = {}
    for number in range(1, outcome.rounds + 1):
        sample = probing.sampled(found, number)
        if sample is not None:
            samples[number] = probing.with_fastest(sample, best) if best else sample
    return samples


def recorded_rounds(plan, outcome, before, after, samples):
    """The Rounds record of a run measured by the RoundsPlan `plan`."""
    def keyed(speeds):
        return {str(c): ns for c, ns in sorted(speeds.items())}
    return Rounds(seed=plan.seed, rounds=outcome.rounds, stopped_because=outcome.stopped_because,
                  precision=plan.precision, budget_s=plan.budget_s, bound_s=plan.bound_s, cpus=outcome.cpus,
                  speeds_before=keyed(before), speeds_after=keyed(after), speeds=[keyed(s) for s in outcome.speeds],
                  imprecise={k: (w if w != float("inf") else -1.0) for k, w in outcome.imprecise.items()},
                  floor_samples=samples, stopped=outcome.stopped)


def checker(program, expected):
    """The check of one run of `program` against its expected line."""
    return lambda run: verify.check_run(program, run, expected)


def warm_up_done(found, entries, expected_of):
    """After the warm-up's probes, before its entries run: stops with floor-probe's own message when
    it failed there (no floor can be had), else bounds each entry's runs by what those probes lead
    it to take (`expected_of`, Session.expected_s; see rounds.expected_bound); an entry without it
    keeps the default bound until its warm-up run says what to expect."""
    first = found[0]
    if 0 not in first.samples:
        fail("floor-probe failed: %s" % (first.failures[-1] if first.failures else "no sample"))
    for entry in entries:
        expected = expected_of(entry, 0)
        if expected:
            entry.bound_s = rounds.expected_bound(expected)


@dataclass(frozen=True)
class Fact:
    """What one entry of the rounds is: its program and team, the runtime settings the runner gave
    it, where the offloaded program's kernels ran, whether it is a --threads row (and which entry
    it is, where it is the program's own configuration), and the index of the build tree it comes from."""
    program: Program
    team: Team
    settings: dict = field(default_factory=dict)
    device: Device | None = None
    scaled: bool = False
    tree: int = 0
    runtime: str | None = None   # the OpenMP runtime, where the run chose runtimes
    requested: int | None = None   # a --threads row's size as asked for
    same_as: str | None = None     # a --threads row of the entry it is, measured once under that entry's key

    @property
    def region_team(self):
        """The team whose region probes the entry's floor takes: a threaded program's, else None."""
        return self.team if self.program.threaded and isinstance(self.team, int) else None


@dataclass
class Tree:
    """One build tree of a session: its path, lengths, programs' work and floor probes, and for
    `suite scale` the factor of the default lengths it was built for (as given). A tree that
    `stands_alone` loses only its own floors when its floor probe fails in the warm-up (the probes
    of a second OpenMP runtime, whose programs then fail their rows too), not the whole run."""
    path: str
    sizes: Sizes
    work: dict
    probes: list
    factor: Fraction | None = None
    stands_alone: bool = False


@dataclass
class Session:
    """What the rounds measure, fixed before them: the programs' environment, whether runs are
    reaped here (peak memory exact), the build trees, the entries with their Facts and their own
    floor probes."""
    env: dict
    detached: bool
    trees: list
    entries: list
    facts: dict
    own: dict
    _regions: dict = field(default_factory=dict, repr=False)   # run_regions by tree and rounds
    # Per tree, what a process pays to start and exit there as fill-only showed it (see
    # take_process_costs), which every floor holds once the rounds are done; empty till then.
    process_s: dict = field(default_factory=dict)

    def probes(self):
        """Every probe of the session: each tree's, then the entries' own."""
        return [p for tree in self.trees for p in tree.probes] + list(self.own.values())

    def tree_of(self, entry):
        return self.trees[self.facts[entry.key].tree]

    def work_of(self, entry):
        return self.tree_of(entry).work[self.facts[entry.key].program.name]

    def floor_terms(self, entry, middle):
        """The parts of an entry's floor under its tree's median Floors `middle`, with its process's
        start and exit where known (see take_process_costs); none without `middle`."""
        fact = self.facts[entry.key]
        if middle is None:
            return {}
        terms = floors.floor_terms(fact.program.name, self.tree_of(entry).sizes.of(fact.program), self.work_of(entry),
                                   threads(fact.team), middle, fact.settings, on_device(fact.team))
        process = self.process_s.get(fact.tree)
        return dict(terms, **{PROCESS_TERM: process}) if terms and process is not None else terms

    def with_process(self, pays, tree):
        """`pays` (BreakEven records) with their floors holding tree index `tree`'s process start
        and exit, as the table's floors hold it."""
        process = self.process_s.get(tree)
        return [dataclasses.replace(b, fastest_floor_s=b.fastest_floor_s + process if b.fastest_floor_s else None,
                                    base_floor_s=b.base_floor_s + process if b.base_floor_s else b.base_floor_s)
                for b in pays] if process else pays

    def take_process_costs(self, samples):
        """Sets, for each tree, what a process pays to start and exit (and to print its line) there as
        fill-only shows it, which every floor then holds: the least over its counted rounds of its
        time less its fill at that round's rate (`samples`: the rounds' Floors per tree, as
        round_samples gives them), from the fill-only of that tree or of another of the same lengths;
        none where fill-only did not run right in every counted round."""
        found = {}
        for e in self.entries:
            fact = self.facts[e.key]
            if fact.program.floor is not FloorForm.FILL or e.problems or e.untimed:
                continue
            n, by_round = self.tree_of(e).sizes.of(fact.program), samples[fact.tree]
            left = [wall - n / by_round[number].rates_per_ns[FILL_RATE] * 1e-9
                    for number, wall in rounds.per_round(e).items() if number in by_round]
            if left:
                found[self.tree_of(e).sizes] = max(0.0, min(left))
        self.process_s = {k: found[t.sizes] for k, t in enumerate(self.trees) if t.sizes in found}

    def sample(self, entry, number, team=None):
        """Round `number`'s probes of an entry's tree beside its own (see floors.beside); in a counted
        round its library rates the fastest of the run (see fastest) and its regions the run's
        median cost of each (see run_regions)."""
        sample = probing.beside(self.tree_of(entry).probes, self.own[entry.key], number, team)
        if sample is None or number == 0:
            return sample
        tree = self.facts[entry.key].tree
        sample = probing.with_fastest(sample, self.fastest(tree))
        return dataclasses.replace(sample, regions=dict(sample.regions, **self.run_regions(tree)))

    def fastest(self, tree):
        """The fastest library rates (see floors.fastest) that the counted rounds' probes of tree
        index `tree` took, its own floor probe's and its entries' companions'."""
        probes = self.trees[tree].probes[:1] + [self.own[e.key] for e in self.entries if self.facts[e.key].tree == tree]
        return probing.fastest([s for p in probes for number, s in p.samples.items() if number > 0])

    def run_regions(self, tree):
        """The region costs per team of tree index `tree` over its counted rounds, each the median of
        the rounds' probes (as the region table prints them): one probe's median at a large team
        moves from round to round by far more than a program's time does, and a round's probe set
        against that round's run only adds its scatter to the ratio."""
        found = self.trees[tree].probes
        counted = sorted(n for n in found[0].samples if n > 0)
        key = (tree, tuple(counted))
        if key not in self._regions:
            samples = [s for s in (probing.sampled(found, n) for n in counted) if s is not None]
            self._regions[key] = probing.median_floors(samples).regions if samples else {}
        return self._regions[key]

    def disturbed(self, entry, samples):
        """Whether some round of `samples` has no floor for the entry because its region probe was cut short."""
        team = self.facts[entry.key].region_team
        return team is not None and any(self.sample(entry, n) and not self.sample(entry, n, team) for n in samples)

    def floor_of(self, entry, number):
        """The floor of an entry by round `number`'s probes of its tree (its own beside them), or
        None; none either where its region probe was cut short."""
        fact = self.facts[entry.key]
        sample = self.sample(entry, number, fact.region_team)
        if sample is None:
            return None
        floor = floors.floor_s(fact.program.name, self.tree_of(entry).sizes.of(fact.program), self.work_of(entry),
                               threads(fact.team), sample, fact.settings, on_device(fact.team))
        return floor + self.process_s.get(fact.tree, 0.0) if floor is not None else None

    def expected_s(self, entry, number):
        """What a run of `entry` is expected to take by round `number`'s probes, which bounds it: its
        floor, or, for a team whose region probes other work cut short (no floor there, and a busy
        machine the run will meet too), its program's floor at a team of one, which a team on CPUs
        of its own does not exceed by much; None without either."""
        floor = self.floor_of(entry, number)
        fact = self.facts[entry.key]
        if floor is None and fact.region_team is not None:
            sample = self.sample(entry, number, 1)
            if sample is not None:
                floor = floors.floor_s(fact.program.name, self.tree_of(entry).sizes.of(fact.program),
                                       self.work_of(entry), 1, sample, fact.settings)
        return floor

    def vs_floor(self, entry, samples, summary, terms):
        """An entry's time over its floor round by round (`samples`: the rounds with probes), held
        against its median over the median probes' floor (`terms`); None without that floor."""
        if not terms or sum(terms.values()) <= 0:
            return None
        per_floor = {number: floor for number in samples if (floor := self.floor_of(entry, number))}
        return Ratio.of(rounds.ratios(rounds.per_round(entry), per_floor), summary.median_s / sum(terms.values()))

    def round_samples(self, outcome):
        """Per tree, each counted round's Floors (round number -> Floors)."""
        return [round_floors(tree.probes, outcome, self.fastest(k)) for k, tree in enumerate(self.trees)]

    def disturbed_note(self, samples):
        """The note naming the entries some of whose rounds lost their floor to a cut region probe;
        `samples` per tree as round_samples gives them."""
        cut = [e.key for e in self.entries if self.disturbed(e, samples[self.facts[e.key].tree])]
        return probing.disturbed_note(cut) if cut else None

    def measure(self, plan, extra=(), cpus=None):
        """Runs the rounds of the RoundsPlan `plan`: the entries (and the `extra` ones, which no
        precision waits for) with every probe, the busy CPUs watched before each threaded entry,
        each entry bounded after the warm-up by its floor, the CPUs timed before and after."""
        warnings = []
        team_of = {e.key: threads(self.facts[e.key].team) for e in self.entries}
        joins = {e.key: self.work_of(e).get("parallel_regions") for e in self.entries}
        widened = {e.key for e in self.entries if e.cpus}   # their note said what their CPUs cost
        busy = watch_busy({k: t for k, t in team_of.items() if k not in widened}, joins,
                          cpus or machine.usable_cpus(), warnings)
        watch = Watch(self.entries)

        def before_run(entry):
            busy(entry.key)
            watch.look()
        if plan.cpu_use:
            step(machine.cpu_line(plan.cpu_use))
        seed_line(plan)
        first = self.trees[0].path
        before = cpu_speeds(first, self.env, FULL_SPEED_TRIES)
        load = load_average()

        def bound_after_warm_up(_):
            for k, tree in enumerate(self.trees):
                if tree.stands_alone and 0 not in tree.probes[0].samples:
                    continue   # its entries are bounded by their warm-up and have no floor; the probe's note says why
                warm_up_done(tree.probes, [e for e in self.entries if self.facts[e.key].tree == k], self.expected_s)
        outcome = rounds.measure(self.entries + list(extra), self.probes(), rounds_of(plan), executor(self.detached),
                                 lambda: cpu_speeds(first, self.env, rounds.SPEED_TRIES),
                                 after_warm_up=bound_after_warm_up,
                                 targets=lambda: {e.key: e.counted() for e in self.entries},
                                 before_run=before_run)
        after = cpu_speeds(first, self.env, FULL_SPEED_TRIES)
        watch.finish(warnings)
        return Measured(outcome=outcome, before=before, after=after, load=load, warnings=warnings)

