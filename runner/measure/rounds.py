"""Measuring in rounds: every entry (a program under one environment) and every probe runs once
per round, in a fresh random order drawn from the run's seed, the serial ones on the CPU the round
was given; one warm-up round is not counted, and counted rounds are added past the minimum until
every target's median is known to the precision asked for or the time budget is used. Entries of
one group (the same program of two builds) run back to back."""

import json
import math
import os
import random
import sys
import time
from dataclasses import dataclass, field

from ..system import machine
from ..base import stats
from ..system import runtimes
from ..base.errors import SuiteError
from ..system.process import shown, step
from ..base.kinds import STOP_TEXT, Caution, Noise, Stop

DEFAULT_BOUND_S = 300.0   # the bound on one run while neither a floor nor a finished run says what to expect
BOUND_TIMES = 20          # a run is stopped at this many times its expected time ...
BOUND_SLACK_S = 10.0      # ... and this many seconds more (a process's start, a slow first touch)
SPEED_TRIES = 2           # timings of the fixed kernel per CPU when a round chooses its CPU
STOP_WINDOW_S = 0.3       # how long the CPUs of a stopped run are watched for other processes' load


@dataclass
class Entry:
    """A program under one environment, measured once per round."""
    key: str
    argv: list
    env: dict
    pinned: bool                    # runs on the round's CPU (the serial programs)
    check: object                   # Run -> the problem with it, or None
    group: str | None = None        # entries of one group run back to back, in random order
    bound_s: float = DEFAULT_BOUND_S
    runs: list = field(default_factory=list)
    problems: list = field(default_factory=list)
    stopped: bool = False           # ended at its bound: it runs in no later round
    untimed: str | None = None      # why it was stopped at its bound: not a wrong line, no time either
    cpus: frozenset | None = None   # where a team runs when it outnumbers the rounds' CPUs (see machine.widened)

    def counted(self):
        return [r.wall_s for r in self.runs if r.counted]


@dataclass
class Probe:
    """A measurement the floors are made of, sampled once per round: `argv(cpu)` with the round's
    CPU, `parse(stdout)` its value; `pinned` when the runner itself puts it on that CPU."""
    key: str
    argv: object
    env: dict
    pinned: bool
    parse: object
    tag: str = ""                                 # what the caller tells its probes apart by
    group: str | None = None                      # runs back to back with the entries of this group
    samples: dict = field(default_factory=dict)   # round -> parsed value (failed samples are absent)
    failures: list = field(default_factory=list)


@dataclass
class Plan:
    """How many rounds: at least `repeat` counted ones, then more until every target reaches
    `precision` (a fraction: the 95% interval within plus or minus it) or the `budget_s` is used;
    `seed` draws the orders; `bound_s`, when set, bounds every run instead of the default."""
    seed: int
    repeat: int
    precision: float
    budget_s: float | None     # None: no budget, exactly `repeat` rounds
    bound_s: float | None = None
    max_rounds: int = 1000


@dataclass
class Outcome:
    """What the rounds did: how many were counted, why they stopped, each round's CPU and the
    CPUs' speeds it chose by, and the targets that did not reach the precision (key -> half-width)."""
    rounds: int
    stopped: Stop
    cpus: list
    speeds: list
    elapsed_s: float
    imprecise: dict

    @property
    def stopped_because(self):
        return STOP_TEXT[self.stopped]


def new_seed():
    """A seed for a run that was given none."""
    return random.SystemRandom().randrange(1, 2 ** 31)


def order(rng, entries, probes):
    """One round's order, as a list of groups to run back to back: the probes and the entries (a
    group's entries and probes together, their order within the group drawn too), shuffled."""
    groups, seen = [], {}
    for e in [e for e in entries if not e.stopped] + [p for p in probes if p.group is not None]:
        name = e.group if e.group is not None else e.key   # an entry alone is a group of its own
        if name in seen:
            seen[name].append(e)
        else:
            seen[name] = [e]
            groups.append(seen[name])
    groups = [g for g in groups if any(isinstance(x, Entry) for x in g)]   # a stopped entry's probes stop too
    items = [[p] for p in probes if p.group is None] + groups
    rng.shuffle(items)
    for item in items:
        rng.shuffle(item)
    return items


def fastest_cpu(speeds):
    """The CPU whose kernel time is least, or None without figures."""
    return min(speeds, key=speeds.get) if speeds else None


def parse_speeds(text):
    """floor-probe --cpu-speeds' output as CPU -> nanoseconds; empty when unusable."""
    try:
        return {int(cpu): float(ns) for cpu, ns in json.loads(text)["ns"].items() if float(ns) > 0}
    except (ValueError, KeyError, TypeError, AttributeError):
        return {}


def measure(entries, probes, plan, execute, cpu_speeds, after_warm_up=None, targets=None, before_run=None):
    """Runs the rounds. `execute(argv, env, label, cpu, bound_s)` runs one process and returns its
    Run; `cpu_speeds()` times every CPU (CPU -> ns) for the round to take the fastest; after the
    warm-up round, `after_warm_up(probes)` may set the entries' bounds from its samples; `targets()`
    gives the values whose medians must reach the precision (default: each entry's counted times);
    `before_run(entry)` is called before each run of an entry. The CPUs are timed again before each
    group that holds a serial entry or an entry's own probe, and the group runs on the fastest then
    (a vCPU's speed can change within the seconds a round takes); the probes outside the groups run
    on the CPU timed at the start of the round.
    Returns the Outcome; the runs, problems and samples are kept in the entries and probes."""
    rng = random.Random(plan.seed)
    targets = targets or (lambda: {e.key: e.counted() for e in entries})
    cpus, speeds, started, durations = [], [], time.perf_counter(), []
    rounds = 0
    while True:
        number = len(cpus)   # 0 is the warm-up
        round_started = time.perf_counter()
        measured = cpu_speeds()
        cpu = fastest_cpu(measured)
        cpus.append(cpu)
        speeds.append(measured)
        groups = order(rng, entries, probes)
        if number == 0:   # the warm-up's probes first, so that the bounds know the floors
            groups = [[p] for p in probes] + [[x for x in g if not isinstance(x, Probe)] for g in groups]
        what = "warm-up" if number == 0 else "round %d" % number
        if number == 0:
            step("warm-up round")
        else:
            expected = rounds_expected(plan, number - 1, widths_now(targets), durations,
                                       time.perf_counter() - started)
            step("round %d of about %d%s" % (number, expected, time_left(expected - number + 1, durations)))
        run = (cpu, number, what, plan, execute, before_run, cpu_speeds)
        if number == 0:   # the entries' warm-up runs are bounded by the floors of its probes already
            run_groups(groups[:len(probes)], *run)
            if after_warm_up:
                after_warm_up(probes)
            run_groups(groups[len(probes):], *run)
        else:
            run_groups(groups, *run)
        if number == 0:
            bound_by_warm_up(entries)
            continue
        rounds = number
        durations.append(time.perf_counter() - round_started)
        widths = widths_now(targets)
        imprecise = {key: w for key, w in widths.items() if not w <= plan.precision}
        used = time.perf_counter() - started
        if all(e.stopped for e in entries):
            reason = Stop.BOUNDS
        elif rounds < plan.repeat:
            continue
        elif plan.budget_s is None:
            reason = Stop.REPEAT
        elif not imprecise:
            reason = Stop.PRECISION
        elif used + stats.median(durations) > plan.budget_s:
            reason = Stop.BUDGET
        elif rounds >= plan.max_rounds:
            reason = Stop.MOST_ROUNDS
        else:
            continue
        break
    if rounds:
        step("%d counted round%s after the warm-up: %s" % (rounds, "" if rounds == 1 else "s", STOP_TEXT[reason]))
    return Outcome(rounds=rounds, stopped=reason, cpus=cpus, speeds=speeds,
                   elapsed_s=time.perf_counter() - started, imprecise=imprecise)


def widths_now(targets):
    """Each target's relative half-width of its median's interval so far (infinite without one)."""
    return {key: stats.relative_half_width(*stats.median_interval(values)) if values else math.inf
            for key, values in targets().items()}


INTERVAL_ROUNDS = 6   # the fewest rounds whose median has a 95% interval (stats.interval_rank)


def rounds_expected(plan, done, widths, durations, used_s):
    """About how many counted rounds the run will make, after `done` of them that took `durations`
    (seconds each) and `used_s` in all: at least --repeat; more while a median's interval is wider
    than the precision, by the rule that it narrows as one over the root of the rounds (6 at least
    for an interval at all), as far as the budget and the most rounds allow."""
    if plan.budget_s is None or plan.budget_s <= 0:   # --repeat alone: exactly its rounds
        return max(plan.repeat, done + 1)
    wanted = plan.repeat
    for width in widths.values():
        if width <= plan.precision:
            continue
        need = INTERVAL_ROUNDS if math.isinf(width) or done < INTERVAL_ROUNDS else math.ceil(
            done * (width / plan.precision) ** 2)
        wanted = max(wanted, need)
    if durations:
        affordable = done + int(max(0.0, plan.budget_s - used_s) / stats.median(durations))
        wanted = min(wanted, max(affordable, plan.repeat))
    return max(done + 1, min(wanted, plan.max_rounds))


def time_left(rounds, durations):
    """', about T left' for `rounds` more rounds at the median round's time; empty before any round."""
    if not durations:
        return ""
    seconds = rounds * stats.median(durations)
    return ", about %s left" % (("%d min %02d s" % divmod(round(seconds), 60)) if seconds >= 60 else
                                "%d s" % max(1, round(seconds)))


def expected_bound(expected_s):
    """The bound on one run of a program expected to take `expected_s` seconds."""
    return BOUND_TIMES * expected_s + BOUND_SLACK_S


def bound_by_warm_up(entries):
    """Bounds each entry that no floor bounded by its warm-up run, where that run finished right."""
    for e in entries:
        warm = [r for r in e.runs if r.round == 0 and r.exit == 0 and not r.timed_out]
        if e.bound_s == DEFAULT_BOUND_S and warm:
            e.bound_s = expected_bound(warm[0].wall_s)


def run_groups(groups, cpu, number, what, plan, execute, before_run, cpu_speeds):
    """Runs `groups` of round `number` one after another (see run_group): on `cpu`, or on the
    fastest CPU timed again just before a group that holds a serial entry or an entry's own probe."""
    for group in groups:
        here = cpu
        if any(isinstance(x, Entry) and x.pinned or isinstance(x, Probe) and x.group is not None for x in group):
            here = fastest_cpu(cpu_speeds())
        run_group(group, here, number, what, plan, execute, before_run)


def run_group(group, cpu, number, what, plan, execute, before_run):
    """Runs one group of round `number` (`what` in the progress) back to back, the serial entries
    and the probes on `cpu`: keeps each entry's run and problems, each probe's sample or failure."""
    for item in group:
        if isinstance(item, Probe):
            run = execute(item.argv(cpu), item.env, "%s: %s" % (what, item.key), cpu if item.pinned else None,
                          DEFAULT_BOUND_S)
            ignored = runtimes.preload_refused(run.stderr)
            if ignored:   # it ran on another runtime than the one named: its figures are none of that one's
                item.failures.append("%s: the loader ran it without its preloaded runtime (%s)" % (what, shown(ignored)))
            elif run.exit == 0:
                try:
                    item.samples[number] = item.parse(run.stdout)
                except (ValueError, SuiteError) as error:
                    item.failures.append("%s: %s" % (what, error))
            else:
                message = run.stderr.strip().splitlines()
                item.failures.append("%s: exit %s%s" % (what, run.exit, ": " + shown(message[-1]) if message else ""))
            continue
        bound = plan.bound_s if plan.bound_s is not None else item.bound_s
        if before_run:
            before_run(item)
        run = execute(item.argv, item.env, "%s: %s" % (what, item.key), cpu if item.pinned else item.cpus, bound)
        run.counted, run.round = number > 0, number
        item.runs.append(run)
        if run.timed_out:
            item.stopped = True
            item.untimed = stop_cause(item, bound, plan.bound_s is not None, cpu)
            print("suite: not timed: " + item.untimed, file=sys.stderr, flush=True)
            continue
        problem = item.check(run)
        if problem and problem not in item.problems:
            item.problems.append(problem)
            print("suite: FAIL " + problem, file=sys.stderr, flush=True)


def stop_cause(entry, bound, asked, cpu):
    """Why `entry`'s run was stopped at `bound` seconds (`asked`: --timeout's bound): the bound, and
    which of the CPUs it ran on (`cpu` for a serial one) other processes keep busy now."""
    where = {cpu} if entry.pinned and cpu is not None else set(entry.cpus or os.sched_getaffinity(0))
    shares = machine.cpu_shares(where, STOP_WINDOW_S)
    busy = [c for c in sorted(where) if shares.get(c, 0.0) >= machine.BUSY_SHARE]
    why = ("the bound --timeout sets on one run" if asked else
           "the bound on a run that neither a floor nor a warm-up run says what to expect of" if bound == DEFAULT_BOUND_S
           else "%d times what its floor or warm-up led to expect and %g s more" % (BOUND_TIMES, BOUND_SLACK_S))
    text = "%s: stopped after %s s, %s" % (entry.key, "%.3g" % bound if bound < 1000 else "%.0f" % bound, why)
    if busy:
        named = "CPU%s %s (%s busy with other processes)" % ("s" if len(busy) > 1 else "", machine.cpu_list(busy),
                                                             ", ".join("%d%%" % round(100 * shares[c]) for c in busy))
        text += ("; its team waited at every join for members descheduled on %s" if not entry.pinned else
                 "; it shared %s") % named
    elif shares:
        text += "; no CPU it ran on is busy with other processes now"
    return text + ("; run it on idle CPUs (--cpus), a smaller team (--threads) or a quiet machine"
                   if not entry.pinned else "; run it on an idle CPU (--cpus) or a quiet machine")


def per_round(entry):
    """An entry's counted wall times by round."""
    return {r.round: r.wall_s for r in entry.runs if r.counted}


def ratios(numerator, denominator):
    """The per-round quotients of two by-round mappings, over the rounds both have."""
    return [numerator[k] / denominator[k] for k in sorted(numerator) if k in denominator and denominator[k] > 0]


def noise_warnings(before, after, limit=1.2, moved=1.1):
    """What the CPUs' timings of the fixed kernel before and after the rounds say of the machine: a
    warning when the slowest CPU took more than `limit` times the fastest, and one naming the CPUs
    whose time moved by more than `moved` times between before and after."""
    found = []
    for when, speeds in (("before", before), ("after", after)):
        if len(speeds) < 2:
            continue
        fastest, slowest = min(speeds.values()), max(speeds.values())
        if slowest > limit * fastest:
            slow = sorted(c for c, ns in speeds.items() if ns > limit * fastest)
            found.append(Caution(Noise.UNEVEN_CPUS, dict(when=when, slowest=slowest / fastest,
                                                         fastest_cpu=fastest_cpu(speeds), limit=limit,
                                                         slow_cpus=slow)))
    changes = {c: after[c] / before[c] for c in before if c in after and before[c] > 0}
    shifted = sorted(c for c, x in changes.items() if x > moved or x < 1 / moved)
    if shifted:
        found.append(Caution(Noise.CPUS_MOVED, dict(changes=[[c, changes[c]] for c in shifted])))
    return found
