"""`suite scale`: the programs at several problem sizes, one build tree per size, and how their
cost grows: median time, work and time per unit of work per size, and the exponent of time
against N fitted on log-log axes beside the one the method's cost model expects."""

import dataclasses
import math
import os
import re
import statistics
import sys
import time
from dataclasses import dataclass
from fractions import Fraction

from ..system import build, machine
from ..render import documents, run_tables
from . import publish
from ..measure import caution_text
from ..measure import floors, probing, rounds, verify
from ..base import stats
from ..base.errors import SuiteError, fail
from .plans import Format, path_of
from ..system.process import become_subreaper, shown, step
from ..base.programs import BY_NAME, CHUNKS, DEFAULT_N, DEFAULT_N_LARGE, PROGRAMS, Sizes
from ..records.run_report import Summary
from ..records.scale_report import ScalePoint, ScaleReport, ScaleSeries
from ..render.cells import thousands
from ..render.scale_tables import right
from ..measure.session import Fact, Session, Tree, checker, probe_teams, recorded_rounds, scaling_teams, team_size
from ..base.kinds import Caution, Check, Crossing, FloorForm, Noise, Offload, WorkUnit

BASELINE = next(p for p in PROGRAMS if p.floor is FloorForm.FILL)   # fill-only: the fill and the line, no sort
MAX_N = 100_000_000   # the largest length the build accepts (and the oracle sorts)


MAX_EXPONENT = 9999   # of a factor written 1e-3: past it no length is in range, and 1e99999999 takes Fraction hours


def exponent(item):
    """The size of the decimal exponent a factor is written with (1e-3: 3; 0 without one), or
    MAX_EXPONENT and one for one of more digits than it has."""
    found = re.fullmatch(r".*[eE][+-]?0*(\d+)", item)
    digits = found.group(1) if found else "0"
    return int(digits) if len(digits) <= len(str(MAX_EXPONENT)) else MAX_EXPONENT + 1


def parse_factors(text, long=True):
    """The factors of a list like 1/8,1/4,1,2 as fractions, ascending and without repeats; at least
    two sizes, since an exponent needs two. `long`: whether a program of the long length (the qsort
    programs) is among those to run (see sizes_for)."""
    factors = set()
    for item in (x.strip() for x in text.split(",")):
        if exponent(item) > MAX_EXPONENT:
            fail("--factors %s: a factor whose exponent has more than %d digits gives no length from 2 to %s" % (
                shown(item), len(str(MAX_EXPONENT)), "{:,}".format(MAX_N)))
        try:
            factor = Fraction(item)
        except (ValueError, ZeroDivisionError):
            factor = None
        if factor is None or factor <= 0:
            fail("--factors takes positive numbers or fractions such as 1/8, separated by commas, not '%s'" % item)
        sizes_for(factor, item, long)
        factors.add(factor)
    factors = sorted(factors)
    if len({sizes_for(f, long=long).small for f in factors}) < 2:
        fail("--factors needs at least two different sizes to fit an exponent")
    return factors


def rounded(value):
    """A positive fraction rounded to the nearest whole number, halves up."""
    return math.floor(value + Fraction(1, 2))


def sizes_for(factor, text=None, long=True):
    """Both default lengths times `factor` (written `text` on the command line); fails when a length
    leaves what the build accepts. Without `long` (no qsort program among those to run) a factor
    may take the short length up to MAX_N: the long length then stays its default where the factor
    would take it past MAX_N, as nothing runs at it."""
    sizes = Sizes(rounded(DEFAULT_N * factor), rounded(DEFAULT_N_LARGE * factor))
    if not long and sizes.large > MAX_N:
        sizes = Sizes(sizes.small, DEFAULT_N_LARGE)
    if sizes.small < 2 or sizes.large < CHUNKS or max(sizes.small, sizes.large) > MAX_N:
        shown = "%s" if sizes.large < 10 ** 12 else "%.3g"
        fail(("--factors %s gives N = " + shown + " and " + shown + "; the lengths must lie from 2 (%d for the qsort "
              "programs) to %d%s") % (text or factor, sizes.small, sizes.large, CHUNKS, MAX_N,
                                      "; without the qsort programs the first may go to %d" % MAX_N if long else ""))
    return sizes


def runs_long(programs):
    """Whether a program of the long length is among `programs`."""
    return any(p.size == "N_LARGE" for p in programs)


def fit_exponent(ns, values):
    """The least-squares slope of log(value) against log(n), the exponent p of value ~ n^p; None
    with fewer than two distinct lengths or a value that is not positive."""
    points = [(math.log(n), math.log(v)) for n, v in zip(ns, values) if v is not None and v > 0]
    if len(points) < len(ns) or len({x for x, _ in points}) < 2:
        return None
    mean_x = sum(x for x, _ in points) / len(points)
    mean_y = sum(y for _, y in points) / len(points)
    return (sum((x - mean_x) * (y - mean_y) for x, y in points) /
            sum((x - mean_x) ** 2 for x, _ in points))


Z95 = statistics.NormalDist().inv_cdf(0.975)   # a normal value's 95% interval: this many sigmas each side


def log_sigma(summary):
    """The spread of log(median time) that the median's 95% interval gives, read as a normal one's;
    None where the rounds give no interval."""
    if summary.low_s is None or summary.high_s is None or summary.low_s <= 0:
        return None
    return math.log(summary.high_s / summary.low_s) / (2 * Z95)


def net_log_sigma(point, baseline):
    """The spread of log(net time) of `point` less `baseline` (fill-only at the same N): their
    spreads in seconds added as independent ones, over the net time; None without either's."""
    sigmas = [log_sigma(p.summary) for p in (point, baseline)]
    if point.net_s is None or None in sigmas:
        return None
    seconds = math.hypot(point.summary.median_s * sigmas[0], baseline.summary.median_s * sigmas[1])
    return seconds / point.net_s


def fit_interval(ns, values, sigmas):
    """The 95% interval (low, high) of fit_exponent(ns, values), the slope being a weighted sum of
    the log values, each with its spread `sigmas` (log_sigma); None where the fit or a spread is
    missing. The lengths run in the same rounds, so a slow round moves their times alike and leaves
    the slope: taking the spreads as independent widens the interval, never narrows it."""
    slope = fit_exponent(ns, values)
    if slope is None or any(sigma is None for sigma in sigmas):
        return None
    xs = [math.log(n) for n in ns]
    mean = sum(xs) / len(xs)
    spread = sum((x - mean) ** 2 for x in xs)
    half = Z95 * math.sqrt(sum(((x - mean) / spread * sigma) ** 2 for x, sigma in zip(xs, sigmas)))
    return slope - half, slope + half


# How an exponent of the table is shown: what grows as that power of N.
EXPONENT_TEXT = {1: "1 (one rand() per element)", 2: "2 (N^2 compare-exchanges)"}


def expected_exponent(name, team, ns):
    """The exponent of time against N that the cost model of program `name` (its table row's
    exponent) gives over the lengths `ns`: (low, high, how it is shown). A quadratic sort's work
    grows as N^2; a threaded pair sort at a team above one spends each phase on a fork-join, about
    1 per sweep, while its joins outweigh its compare-exchanges, so it lies between 1 and 2 (the
    row's team_exponent); for qsort's N log N the value is the least-squares slope of N log N over
    the same lengths, which is above 1 by about 1 / ln N; fill-only, whose fixed start outweighs
    its fill at small N, lies between 0 and 1."""
    program = BY_NAME[name]
    if program is BASELINE:
        return 0.0, 1.0, "0 (start) to 1 (fill)"
    if program.exponent == "N log N":
        slope = fit_exponent(ns, [n * math.log(n) for n in ns])
        return slope, slope, "%.2f (N log N)" % slope
    if program.team_exponent and team != 1:
        low, high = program.team_exponent
        return float(low), float(high), "%g (joins) to %g (work)" % (low, high)
    return float(program.exponent), float(program.exponent), EXPONENT_TEXT[program.exponent]


def work_unit(work):
    """The unit of work that time is divided by: compare-exchanges or comparator calls."""
    for unit in (WorkUnit.COMPARE_EXCHANGES, WorkUnit.COMPARATOR_CALLS):
        if unit in work:
            return unit
    return None


# Each unit as the table shows it: plural, singular.
def with_baseline(selected, crossings=False):
    """The programs to run: the selected ones, and fill-only (process start, fill and print, no
    sort) whenever another program of length N is among them, so its time can be taken off theirs;
    with `crossings`, also each threaded program's serial counterpart, against which its crossing
    is measured."""
    chosen = list(selected)
    if any(p.size == "N" for p in chosen) and BASELINE not in chosen:
        chosen.insert(0, BASELINE)
    for p in list(chosen) if crossings else []:
        if p.threaded and BY_NAME[p.base] not in chosen:
            chosen.insert(chosen.index(p), BY_NAME[p.base])
    return chosen


def crossing(ns, threaded_s, serial_s):
    """Where a threaded program's times (`threaded_s`, per length of `ns`, ascending) first fall
    below its serial counterpart's: (CROSSED, n) with n interpolated on log-log axes between the two
    lengths around the change, or (FASTER_THROUGHOUT, None) / (SLOWER_THROUGHOUT, None)."""
    ratios = [t / b for t, b in zip(threaded_s, serial_s)]
    if ratios[0] < 1:
        return Crossing.FASTER_THROUGHOUT, None
    for k in range(1, len(ratios)):
        if ratios[k] < 1:
            x0, x1 = math.log(ns[k - 1]), math.log(ns[k])
            y0, y1 = math.log(ratios[k - 1]), math.log(ratios[k])
            return Crossing.CROSSED, round(math.exp(x0 + (x1 - x0) * y0 / (y0 - y1)))
    return Crossing.SLOWER_THROUGHOUT, None


def configure_trees(plan, selected, env):
    """Configures and builds one tree per factor of the ScalePlan, build/scale-<n>, for the
    `selected` programs and the helpers; returns [(factor, sizes, tree)]."""
    long = runs_long(selected)
    trees = [(f, sizes_for(f, long=long), os.path.join(plan.build_root, "scale-%d" % sizes_for(f, long=long).small))
             for f in plan.factors]
    charted = path_of(plan.outputs, Format.CHART) is not None
    for k, (factor, sizes, tree) in enumerate(trees):
        build.check_tools(tree, env, charted and k == 0)
        where = "size %d of %d, factor %s, N = %s and %s" % (k + 1, len(trees), str(factor),
                                                           thousands(sizes.small), thousands(sizes.large))
        step("%s: %s" % (where, tree))
        build.configure_sizes(plan.source_dir, tree, sizes, plan.verbose)
        build.build(plan.source_dir, tree, selected, False, plan.verbose)
    return trees


def teams_of(program, tree, env, teams):
    """The teams a program runs at, each with its environment: every --threads team for a threaded
    program; else the runtime's team, or for the offloaded program where its kernels run."""
    if program.threaded and teams:
        return [(team, dict(env, OMP_NUM_THREADS=str(requested))) for team, requested in teams]
    if program.offloaded:
        return [(Offload.DEVICE if machine.probe_device(os.path.join(tree, "bin"), env).offloads else Offload.HOST, env)]
    return [(team_size(program, env), env)]


def set_crossings(series):
    """Sets each threaded series' measured crossing with its counterpart's series (team 1)."""
    by_key = {(s.program, s.team): s for s in series}
    for s in series:
        base = by_key.get((BY_NAME[s.program].base, 1)) if BY_NAME[s.program].threaded else None
        if base is None:
            continue
        ns = [pt.n for pt in s.points]
        if [pt.n for pt in base.points] != ns or not all(right(pt) for pt in s.points + base.points):
            continue
        s.base = base.program
        s.crossing, s.break_even_n = crossing(ns, [pt.summary.median_s for pt in s.points],
                                              [pt.summary.median_s for pt in base.points])
        if s.crossing is Crossing.CROSSED:
            s.break_even_low, s.break_even_high = crossing_interval(ns, s.points, base.points)


def crossing_interval(ns, points, base_points):
    """The 95% interval of a measured crossing from the rounds: each counted round's own crossing
    from that round's times at every size (a round already faster at the first size counts as
    crossing below it, one slower throughout above every other); (None, None) with too few rounds,
    the high end None where it reaches a round that never crossed."""
    def times(point):
        return {r.round: r.wall_s for r in point.runs if r.counted}

    threaded, serial = [times(pt) for pt in points], [times(pt) for pt in base_points]
    found = []
    for number in sorted(set.intersection(*(set(t) for t in threaded + serial))):
        how, n = crossing(ns, [t[number] for t in threaded], [t[number] for t in serial])
        found.append(n if how is Crossing.CROSSED else 0 if how is Crossing.FASTER_THROUGHOUT else math.inf)
    if not found:
        return None, None
    _, low, high = stats.median_interval(found)
    if low is None:
        return None, None
    return (int(low) if low > 0 else None), (None if math.isinf(high) else int(high))


def set_measured(pays, series, samples, work, sizes):
    """Sets on each BreakEven of `pays` the break-even by what the scale measured at its largest size
    (see floors.measured_break_even, from `samples`, that size's Floors by round, its `work` and
    `sizes`), at the largest team whose series crossed or not against its counterpart's."""
    for b in pays:
        found = [s for s in series if s.program == b.program and s.base and isinstance(s.team, int)]
        if not found:
            continue
        s = max(found, key=lambda x: x.team)
        base = next(x for x in series if x.program == s.base and x.team == 1)
        if not (right(s.points[-1]) and right(base.points[-1])):
            continue
        times, base_times = ({r.round: r.wall_s for r in x.points[-1].runs if r.counted} for x in (s, base))
        p = BY_NAME[b.program]
        spread = floors.measured_break_even_interval(p.name, sizes.of(p), work[p.name], work[p.base], s.team, times,
                                                     base_times, samples)
        if spread:
            b.set_own_cost(s.team, spread)


@dataclass
class Setup:
    """What `suite scale` measures, fixed before its rounds: the measuring Session (a tree per
    size, ascending, each entry's Fact naming its tree), and what the reports need beside them."""
    session: Session
    quota: dict | None
    notes: list
    threaded: list
    probed: list


def run(plan):
    """`suite scale` of the ScalePlan `plan`: builds a tree per size, measures every program of
    every size and each size's floor probes in the same rounds, checks, fits the exponents and
    finds the crossings, reports and exports; returns the exit status."""
    started = time.strftime("%Y-%m-%dT%H:%M:%S%z")
    setup = prepare(plan)
    measured = setup.session.measure(plan.rounds)
    result = summarize(plan, setup, measured, started)
    return publish.publish(result, plan.outputs, documents.printed("scale"))


# The lengths --break-even measures, as shares of a predicted break-even: a pair sort's time grows
# as N^2, so its bracket is narrower than a qsort's.
BRACKETS = {FloorForm.PAIR_REGIONS: (Fraction(1, 2), Fraction(7, 10), Fraction(1), Fraction(7, 5), Fraction(2)),
            FloorForm.QSORT_CHUNKS: (Fraction(1, 4), Fraction(1, 2), Fraction(1), Fraction(2), Fraction(4))}
PREDICTION_ROUNDS = 5   # floor-probe samples at each team the bracket's prediction takes the median of


def predicted_break_evens(plan, selected, env, teams):
    """Each threaded program's break-even with its serial counterpart at each of `teams` (the
    scale's own; the runtime's without them), by the floors of the default lengths: the tree of
    factor 1 built, its work counted and floor-probe run PREDICTION_ROUNDS times; returns
    [(program, team, length)] for those that pay at some length."""
    long = runs_long(selected)
    sizes = sizes_for(Fraction(1), long=long)
    tree = os.path.join(plan.build_root, "scale-%d" % sizes.small)
    step("predicting where parallel pays, by the floors at N = %s and %s: %s" % (
        thousands(sizes.small), thousands(sizes.large), tree))
    build.check_tools(tree, env, False)
    build.configure_sizes(plan.source_dir, tree, sizes, plan.verbose)
    build.build(plan.source_dir, tree, selected, False, plan.verbose)
    work = verify.work_counts(tree, selected, env, sizes)
    ratios = probing.qsort_lengths(tree, env, selected, sizes.large)
    team_list = [t for t, _ in teams] or [team_size(BY_NAME[p.name], env) for p in selected if p.threaded][:1]
    samples = []
    for _ in range(3 * PREDICTION_ROUNDS):   # more where descheduled threads kept a team's probes waiting
        samples.append(probing.probe_once(tree, env, team_list, sizes.small, ratios))
        if len(samples) >= PREDICTION_ROUNDS and all(
                sum(not floors.shortened(f, t) for f in samples) >= PREDICTION_ROUNDS for t in team_list):
            break
    found = []
    for p in (p for p in selected if p.threaded and p.floor in BRACKETS):
        for team in team_list:
            whole = [f for f in samples if not floors.shortened(f, team)]   # probes that timed regions, not waits
            spread = whole and floors.break_even_interval(p.name, sizes.of(p), work[p.name], work.get(p.base), [team],
                                                          whole)
            if spread:
                found.append((p, team, spread[0]))
            else:
                step("%s team %d: %s" % (p.name, team, "no break-even at any length by the floors" if whole else
                                         "every region probe was kept waiting by descheduled threads: no prediction"))
    return found


def break_even_factors(plan, selected, env, teams):
    """--break-even's factors: those of bracket_factors around each predicted break-even (see
    predicted_break_evens), each prediction and the lengths it gave said; fails where no threaded
    program pays at any length by the floors, or the lengths leave what the build accepts."""
    predictions = predicted_break_evens(plan, selected, env, teams)
    if not predictions:
        fail("--break-even: by the floors at the default lengths no threaded program among those to run pays at any "
             "length, so there is no break-even to bracket; choose --factors")
    factors = bracket_factors(predictions, runs_long(selected))
    default = Sizes(DEFAULT_N, DEFAULT_N_LARGE)
    for p, team, length in predictions:
        step("%s team %d breaks even with %s at N = %s by the floors: the scale measures N = %s" % (
            p.name, team, p.base, thousands(length), ", ".join(thousands(rounded(default.of(p) * f)) for f in factors)))
    if len(factors) < 2:
        fail("--break-even: the lengths around the predicted break-even leave what the build accepts; choose --factors")
    return factors


def bracket_factors(predictions, long):
    """The factors of the default lengths whose lengths bracket each prediction [(program, team,
    length)]: the length times its program's BRACKETS shares over its default length, in three
    figures, ascending, those within a tenth of the one before taken once, none that takes a length
    out of what the build accepts (`long`: a qsort program runs, see sizes_for)."""
    default = Sizes(DEFAULT_N, DEFAULT_N_LARGE)
    wanted = sorted({Fraction("%.3g" % float(Fraction(length, default.of(p)) * share))   # a factor to read and type
                     for p, _, length in predictions for share in BRACKETS[p.floor]})
    factors = []
    for factor in wanted:
        if sizes_for_or_none(factor, long)[0] is not None and (not factors or factor > factors[-1] * Fraction(11, 10)):
            factors.append(factor)
    return factors


def sizes_for_or_none(factor, long):
    """sizes_for's lengths, or (None, None) where the factor takes one out of what the build accepts."""
    try:
        sizes = sizes_for(factor, long=long)
    except SuiteError:
        return None, None
    return sizes.small, sizes.large


def prepare(plan):
    """Checks the outputs, builds a tree per size, and fixes what the rounds run: the Setup."""
    env = dict(os.environ)
    selected = with_baseline(plan.programs, bool(plan.team_sizes) or plan.break_even)
    if plan.break_even:
        teams = scaling_teams(plan.team_sizes, env)[0] if plan.team_sizes else []
        plan = dataclasses.replace(plan, factors=tuple(break_even_factors(plan, selected, env, teams)))
    publish.check_outputs(plan.outputs, publish.report_estimate(
        len(selected) * len(plan.factors) * max(1, len(plan.team_sizes)), plan.rounds.repeat + 1))
    detached = become_subreaper()  # before the builds, whose processes a stop then reaps here
    trees = configure_trees(plan, selected, env)
    quota = machine.cpu_quota()
    notes = [n for n in [machine.quota_note(quota, machine.usable_cpus())] if n]
    teams, cap_note = scaling_teams(plan.team_sizes, env) if plan.team_sizes else ([], None)
    if cap_note:
        notes.append(cap_note)
    threaded = [p for p in selected if p.threaded]
    probed = probe_teams(threaded, env, teams)
    offload = [{}] if any(p.offloaded for p in selected) else []
    entries, facts, made, ratios = [], {}, [], []
    for k, (factor, sizes, tree) in enumerate(trees):
        expected = verify.expected_lines(tree, selected, env, sizes)
        ratios.append(probing.qsort_lengths(tree, env, selected, sizes.large))
        made.append(Tree(path=tree, sizes=sizes, work=verify.work_counts(tree, selected, env, sizes),
                         probes=probing.probes(tree, env, probed, offload, where=" of N = %s" % thousands(sizes.small),
                                              n=sizes.small, qsort_ratios=ratios[-1]),
                         factor=factor))
        for p in selected:
            for team, run_env in teams_of(p, tree, env, teams):
                key = "N = %s: %s%s" % (thousands(sizes.of(p)), p.name, " team %d" % team if p.threaded else "")
                entries.append(rounds.Entry(key=key, argv=[os.path.join(tree, "bin", p.name)], env=run_env,
                                            pinned=not p.threaded, check=checker(p, expected[p.name])))
                facts[key] = Fact(program=p, team=team, tree=k)
    own = {e.key: probing.companion(made[facts[e.key].tree].path, env, e.key, facts[e.key].program.name,
                                   facts[e.key].team, made[facts[e.key].tree].sizes.of(facts[e.key].program),
                                   ratios[facts[e.key].tree]) for e in entries}
    session = Session(env=env, detached=detached, trees=made, entries=entries, facts=facts, own=own)
    return Setup(session=session, quota=quota, notes=notes, threaded=threaded, probed=probed)


def summarize(plan, setup, measured, started):
    """The ScaleReport of the rounds: every point checked and set beside its floor and fill-only's
    time, the series and their exponents, the crossings, where parallel pays, the warnings."""
    session = setup.session
    trees = session.trees
    size_samples = session.round_samples(measured.outcome)
    size_floors = [probing.median_floors(list(samples.values())) if samples else None for samples in size_samples]
    notes = list(setup.notes)
    for tree in session.trees:
        notes += [n for n in probing.probe_notes(tree.probes) if n not in notes]
    session.take_process_costs(size_samples)
    points, failures = scale_points(session, size_samples, size_floors, measured.load)
    notes += [n for n in [session.disturbed_note(size_samples)] if n]
    notes += [n for n in (probing.cut_teams_note(f, " of N = %s" % thousands(tree.sizes.small))
                          for f, tree in zip(size_floors, trees)) if n]
    failures += size_checks(setup, points)
    series = fitted(points)
    last, last_floors, work = trees[-1].sizes, size_floors[-1], trees[-1].work   # the largest size's
    for s in series:
        if BY_NAME[s.program].threaded and last_floors:
            p = BY_NAME[s.program]
            at_team = floors.break_even(p.name, last.of(p), work[p.name], work.get(p.base), [s.team], last_floors)
            s.floor_break_even_n = at_team.break_even_n if at_team else None
            spread = floors.break_even_interval(p.name, last.of(p), work[p.name], work.get(p.base), [s.team],
                                                list(size_samples[-1].values()))
            if spread and spread[1] is not None and s.floor_break_even_n is not None:
                s.floor_break_even_n, s.floor_break_even_low, s.floor_break_even_high = spread
    set_crossings(series)
    for s in (s for s in series if s.base):
        s.verdict = str(floors.prediction_verdict(s.floor_break_even_n, s.floor_break_even_low,
                                                  s.floor_break_even_high, s.crossing, s.break_even_n,
                                                  s.points[0].n, s.points[-1].n,
                                                  (s.break_even_low, s.break_even_high)))
    pays = [b for b in (floors.break_even(p.name, last.of(p), work[p.name], work.get(p.base), setup.probed,
                                          last_floors) for p in setup.threaded) if b] if last_floors else []
    pays = session.with_process(pays, len(trees) - 1)
    for b in (b for b in pays if b.break_even_n is not None):   # the rounds' median and interval, as run gives them
        p = BY_NAME[b.program]
        spread = floors.break_even_interval(p.name, last.of(p), work[p.name], work.get(p.base), [b.break_even_team],
                                            list(size_samples[-1].values()))
        if spread and spread[1] is not None:
            b.break_even_n, b.break_even_low, b.break_even_high = spread
            b.floor_n, b.floor_low, b.floor_high = spread
    set_measured(pays, series, size_samples[-1], work, last)
    base_tree = next((t.path for t in trees if t.factor == 1), trees[-1].path)
    all_samples = [sample for samples in size_samples for sample in samples.values()]
    cautions = measured.warnings + warnings(series, os.cpu_count() or machine.usable_cpus())
    cautions += rounds.noise_warnings(measured.before, measured.after)
    return ScaleReport(started=started, command=list(plan.command), factors=[str(t.factor) for t in trees],
                       sizes=[dict(factor=str(t.factor), n=t.sizes.small, n_large=t.sizes.large, build_dir=t.path)
                              for t in trees],
                       repeat=plan.rounds.repeat, team_sizes=list(plan.team_sizes), peak_rss_exact=session.detached,
                       machine=dataclasses.replace(machine.machine(base_tree, plan.source_dir, setup.quota, session.env),
                                                   cpu_use=plan.rounds.cpu_use),
                       verdict=Check.of(failures, [e for e in session.entries if e.untimed]), failures=failures,
                       warnings=caution_text.warning_texts(cautions),
                       untimed=["N = %s: %s" % (thousands(session.trees[session.facts[e.key].tree].sizes.small), e.untimed)
                                for e in session.entries if e.untimed],
                       series=series, notes=notes, floors=[f for f in size_floors if f], break_even=pays,
                       teams_probed=setup.probed,
                       rounds=recorded_rounds(plan.rounds, measured.outcome, measured.before, measured.after,
                                              all_samples),
                       cautions=cautions)


def scale_points(session, size_samples, size_floors, load):
    """Each entry checked and summarized as a ScalePoint, its time over its floor round by round;
    returns the points by (program, team), each list ascending in size, and the problems found."""
    points, failures = {}, []
    for e in session.entries:
        fact = session.facts[e.key]
        k, p, team = fact.tree, fact.program, fact.team
        sizes = session.trees[k].sizes
        work = session.work_of(e)
        failures += e.problems
        summary = Summary.of(e.runs)
        unit = work_unit(work)
        terms = session.floor_terms(e, size_floors[k])
        right = not e.problems and not e.untimed   # a failed or untimed point keeps its runs but gives no figure
        points.setdefault((p.name, team), []).append(ScalePoint(
            factor=str(session.trees[k].factor), n=sizes.of(p), team=team, verdict=Check.of(e.problems, e.untimed),
            problems=e.problems, runs=e.runs, summary=summary, work=work, work_unit=unit,
            ns_per_unit=summary.median_s * 1e9 / work[unit] if right and unit and work[unit] else None, load=load,
            floor_s=sum(terms.values()) if terms else None,
            vs_floor=session.vs_floor(e, size_samples[k], summary, terms) if right else None, untimed=e.untimed))
    return points, failures


def size_checks(setup, points):
    """Per size: the programs' agreement (the problems, each printed at once), and each point's time
    net of fill-only's at the same size, set where it is positive."""
    session, failures = setup.session, []
    for k, tree in enumerate(session.trees):
        sizes = tree.sizes
        here = [verify.Printed(program=session.facts[e.key].program.name, group=session.facts[e.key].program.group,
                               runs=e.runs) for e in session.entries if session.facts[e.key].tree == k]
        for problem in verify.agreement(here, sizes):
            failures.append("N = %s: %s" % (thousands(sizes.small), problem))
            print("suite: FAIL " + failures[-1], file=sys.stderr, flush=True)
        baseline = points.get((BASELINE.name, 1), [None] * len(session.trees))[k]
        for (name, team), made in points.items():
            if BY_NAME[name].size == "N" and name != BASELINE.name and baseline and right(baseline) and right(made[k]):
                net = made[k].summary.median_s - baseline.summary.median_s
                made[k].net_s = net if net > 0 else None
    return failures


def fitted(points):
    """One ScaleSeries per (program, team), with the exponents fitted over its sizes, the time's
    and the net time's with their 95% intervals from the rounds at each size, and the one its cost
    model expects."""
    series = []
    baseline = points.get((BASELINE.name, 1))
    for (name, team), made in points.items():
        ns = [pt.n for pt in made]
        low, high, shown_as = expected_exponent(name, team, ns)
        times = [pt.summary.median_s if right(pt) else None for pt in made]
        spread = fit_interval(ns, times, [log_sigma(pt.summary) for pt in made]) or (None, None)
        nets = [pt.net_s for pt in made]
        net_spread = (fit_interval(ns, nets, [net_log_sigma(pt, base) for pt, base in zip(made, baseline)])
                      if baseline and len(baseline) == len(made) else None) or (None, None)
        series.append(ScaleSeries(program=name, team=team, points=made, exponent=fit_exponent(ns, times),
                                  net_exponent=fit_exponent(ns, nets),
                                  work_exponent=fit_exponent(ns, [pt.work.get(pt.work_unit) if pt.work_unit else None
                                                                  for pt in made]),
                                  expected_low=low, expected_high=high, expected_text=shown_as,
                                  exponent_low=spread[0], exponent_high=spread[1],
                                  net_exponent_low=net_spread[0], net_exponent_high=net_spread[1]))
    return series


def warnings(series, cpus):
    """Counted runs spread more than report.SPREAD_LIMIT apart, and runs started under a load above `cpus`."""
    found, loaded = [], []
    points = [(s, pt) for s in series for pt in s.points]
    for s, pt in [(s, pt) for s, pt in points if right(pt)]:
        if pt.summary.spread > run_tables.SPREAD_LIMIT:
            found.append(Caution(Noise.SPREAD_AT_SIZE, dict(program=s.program, team=s.team, n=pt.n,
                                                            spread=pt.summary.spread)))
        if pt.load and pt.load[0] > cpus:
            loaded.append(pt.load[0])
    if loaded:
        found.append(Caution(Noise.LOADED_RUNS, dict(cpus=cpus, highest=max(loaded), loaded=len(loaded),
                                                     runs=len(points))))
    return found
