"""What each kind of report could have been written with: the names, teams, times, counts, ratios
and verdicts of a run, scale, count or compare report held against what its command records, so
that a reader refuses, in one line naming the field, a file that no run of the command wrote."""

import math
import types

from ..measure import counting, shapes
from . import loader
from .run_report import shown_value
from ..base import stats
from ..base.errors import fail
from ..base.inputs import MAX_TEAM
from ..base.programs import BY_NAME, REGION_FORMS
from ..measure.caution_text import warning_text
from ..system.runtimes import NAMES as RUNTIMES
from ..base.kinds import Change, Check

MAX_COUNT = 2 ** 64   # cachegrind's counters are 64 bits wide
MAX_N = 100_000_000   # the largest length the build accepts


def check(kind, path, record):
    """Fails with one line naming the field of `record` (the typed report of `kind` read from
    `path`) that its command could not have written; returns the record."""
    problem = CHECKS[kind](record)
    if problem:
        fail("%s: %s is %s" % (path, problem[0], problem[1]))
    return record


def first(problems):
    """The first (field, reason) of an iterable of them that holds one, or None."""
    return next((p for p in problems if p), None)


def at(where, problem):
    """`problem` (field, reason) with its field under `where`; None for none."""
    return None if problem is None else ("%s.%s" % (where, problem[0]) if problem[0] else where, problem[1])


def finite(value, least=None, most=None, above=None):
    """Whether `value` is a finite number within the bounds given (`above`: strictly)."""
    return (isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value) and
            (least is None or value >= least) and (most is None or value <= most) and
            (above is None or value > above))


def number_problem(name, value, what, **bounds):
    """(name, why) when `value` is no `what` within `bounds`; None for a fitting value or for None."""
    if value is None or finite(value, **bounds):
        return None
    return name, "%r, not %s" % (value, what)


def team_problem(team, name="team"):
    if isinstance(team, int) and not 1 <= team <= MAX_TEAM:
        return name, "%d, not a team of 1 to %d threads" % (team, MAX_TEAM)
    return None


def program_problem(name, field="program"):
    """(field, why) when `name` (a program, or a row's key that starts with one) is no program of the suite."""
    if name.split(" ")[0] not in BY_NAME:
        return field, "%r, no program of this suite (the programs are: %s)" % (name, ", ".join(BY_NAME))
    return None


def verdict_problem(row):
    """A verdict its problems contradict: a row that failed names why, and one that did not, nothing."""
    if (row.verdict is Check.FAIL) != bool(row.problems):
        return "verdict", "%s with %d problems: a failed row names its problems, and only a failed row has any" % (
            row.verdict, len(row.problems))
    return None


def run_report(report):
    return first([loader.report_problem(report)] + [
        at("programs[%d]" % k, number_problem("n", r.n, "a length of 2 to %d" % MAX_N, least=2, most=MAX_N))
        for k, r in enumerate(report.programs)] + [
        at("break_even[%d]" % k, break_even_problem(b)) for k, b in enumerate(report.break_even)] + [
        at("textbook[%d]" % k, textbook_problem(t)) for k, t in enumerate(report.textbook)] + [
        at("breakdown[%d]" % k, breakdown_problem(b)) for k, b in enumerate(report.breakdown)] + [
        at("machine", machine_problem(report.machine)), reckoned_problem(report),
                  at("floors", floors_problem(report.floors)),
                  runtime_regions_problem(report.runtime_regions), cautions_problem(report)])


def scale_report(report):
    return first([at("sizes[%d]" % k, size_problem(size)) for k, size in enumerate(report.sizes)] +
                 [at("series[%d]" % k, series_problem(s)) for k, s in enumerate(report.series)] +
                 [at("machine", machine_problem(report.machine)), cautions_problem(report)] +
                 [at("break_even[%d]" % k, break_even_problem(b)) for k, b in enumerate(report.break_even)] +
                 [at("floors[%d]" % k, floors_problem(f)) for k, f in enumerate(report.floors)])


def length_problem(name, value):
    return number_problem(name, value, "a length of 1 to %d" % MAX_N, least=1, most=MAX_N)


def break_even_problem(found):
    """Where parallel pays as no run reckons it: a program or counterpart the suite has not, a team
    or length out of range, a floor of none, a reckoning of another name."""
    if found.by not in ("floors", "own_cost"):
        return "by", "%r, not floors or own_cost" % found.by
    for length, team, low in (("break_even_n", "break_even_team", "break_even_low"), ("floor_n", "floor_team",
                                                                                        "floor_low")):
        if (getattr(found, length) is None) != (getattr(found, team) is None):
            return team, "%s beside a %s of %s: a length is where a team pays" % (
                shown_value(getattr(found, team)), length, shown_value(getattr(found, length)))
        if getattr(found, length) is None and getattr(found, low) is not None:
            return low, "%s, an interval about no length" % shown_value(getattr(found, low))
    return first([program_problem(found.program), program_problem(found.base, "base"),
                  length_problem("n", found.n), team_problem(found.fastest_team, "fastest_team"),
                  team_problem(found.break_even_team, "break_even_team"), team_problem(found.floor_team, "floor_team"),
                  number_problem("fastest_floor_s", found.fastest_floor_s, "a floor above 0 s", above=0),
                  number_problem("base_floor_s", found.base_floor_s, "a floor above 0 s", above=0)] + [
        length_problem(name, getattr(found, name)) for name in (
            "break_even_n", "break_even_low", "break_even_high", "floor_n", "floor_low", "floor_high")])


def textbook_problem(row):
    """A textbook row that its runs do not give: a program the suite has not, a length out of range,
    the program's or the loop's summary not its runs', a verdict its problems contradict."""
    loop = types.SimpleNamespace(runs=row.loop_runs, summary=row.loop_summary, verdict=row.verdict)   # as a row's
    return first([program_problem(row.program), length_problem("n", row.n), verdict_problem(row),
                  loader.figures_problem(row), ratio_problem("vs_textbook", row.vs_textbook)] + [
        None if not row.loop_runs else at("loop", loader.figures_problem(loop))])


def breakdown_problem(found):
    """A breakdown no instrumented run gives: a program the suite has not, a time or count below 0."""
    return first([program_problem(found.program)] + [
        number_problem(name, getattr(found, name), "a time from 0 s", least=0) for name in (
            "wall_s", "main_s", "program_s", "floor_s", "floor_slowest_s")] + [
        number_problem("counts.%s" % name, value, "a count from 0", least=0) for name, value in found.counts.items()] +
        [number_problem("rounds", found.rounds, "a count of rounds from 0", least=0)])


def reckoned_problem(report):
    """Where parallel pays without the floors it is reckoned from."""
    if report.break_even and report.floors is None:
        return "floors", "null beside %d lengths where parallel pays, which are reckoned from them" % len(
            report.break_even)
    return None


def load_run(path):
    """The run report in `path` (records.load), checked as every reader of a report checks it."""
    return check("run", path, loader.load(path))


def machine_problem(machine):
    """What no machine has among the facts a report keeps of it: no CPU, a quota of none, a runtime
    the runner does not know."""
    quota = machine.cpu_quota
    return first([number_problem("usable_cpus", machine.usable_cpus, "a count of CPUs from 1", least=1),
                  number_problem("logical_cpus", machine.logical_cpus, "a count of CPUs from 1", least=1),
                  number_problem("physical_cores", machine.physical_cores, "a count of cores from 1", least=1),
                  number_problem("memory_bytes", machine.memory_bytes, "a size above 0", above=0)] + ([
                      at("cpu_quota", number_problem(name, quota[name], "above 0", above=0))
                      for name in ("cpus", "quota_us", "period_us")] if quota else []) + [
                  ("openmp_runtimes[%d].name" % k, "%r, no OpenMP runtime the runner takes (%s)" % (
                      r["name"], ", ".join(RUNTIMES))) for k, r in enumerate(machine.openmp_runtimes)
                  if r["name"] not in RUNTIMES])


def stats_problem(where, stats_of):
    """A probe's statistics (`stats_of`: name -> value) without their median, or one below 0, no time
    taking less."""
    if "median_us" not in stats_of:
        return "%s.median_us" % where, "missing: a probe gives its median"
    return first([("%s.%s" % (where, name), "%r, not a cost from 0" % value) for name, value in stats_of.items()
                  if value < 0])


def regions_problem(where, regions):
    """Region costs by team and kind that no probe gives: a team outside 1 to MAX_TEAM, a cost below 0."""
    for team, kinds in regions.items():
        if not (team.isascii() and team.isdigit() and 1 <= int(team) <= MAX_TEAM):
            return "%s[%s]" % (where, json_key(team)), "a team of %r, not one of 1 to %d threads" % (team, MAX_TEAM)
        absent = [kind for kind in REGION_FORMS if kind not in kinds]
        if absent:
            return "%s[%s].%s" % (where, json_key(team), absent[0]), "missing: the probe gives each region at each team"
        for kind, found in kinds.items():
            problem = stats_problem("%s[%s].%s" % (where, json_key(team), kind), found)
            if problem:
                return problem
    return None


def json_key(key):
    return '"%s"' % key if key.isascii() and key.isdigit() else repr(key)


def floors_problem(floors):
    """The probes of a run's floors as no probe gives them: a rate below 0, a region cost below 0."""
    if floors is None:
        return None
    return first([number_problem("rates_per_ns.%s" % name, value, "a rate from 0", least=0)
                  for name, value in floors.rates_per_ns.items()] + [regions_problem("regions", floors.regions)] + [
        stats_problem("launches[%r].%s" % (setting, kind), found)
        for setting, kinds in floors.launches.items() for kind, found in kinds.items()])


def runtime_regions_problem(regions):
    return first([("runtime_regions", "keyed by %r, no OpenMP runtime the runner takes (%s)" % (name, ", ".join(
        RUNTIMES))) if name not in RUNTIMES else regions_problem("runtime_regions.%s" % name, found)
        for name, found in regions.items()])


def cautions_problem(report):
    """Cautions the warnings were not written from: more or fewer than the warnings, or facts that
    their kind's text cannot be made of."""
    if report.cautions and len(report.cautions) != len(report.warnings):
        return "warnings", "%d texts beside %d cautions: each warning is written from its caution" % (
            len(report.warnings), len(report.cautions))
    for k, caution in enumerate(report.cautions):
        try:
            warning_text(caution)
        except (KeyError, TypeError, ValueError, IndexError, AttributeError):
            return "cautions[%d].facts" % k, "not the facts of a warning of kind %r" % str(caution.noise)
    return None


def size_problem(size):
    """One of a scale report's sizes that no build tree has: its factor's text, its two lengths, its tree."""
    for name, kind in (("factor", str), ("build_dir", str), ("n", int), ("n_large", int)):
        value = size.get(name)
        if not isinstance(value, kind) or isinstance(value, bool) or kind is int and not 2 <= value <= MAX_N:
            return name, "%r, not %s" % (value, "a text" if kind is str else "a length of 2 to %d" % MAX_N)
    return None


def series_problem(series):
    if not series.points:
        return "points", "empty: a series holds a point at each size"
    points = (at("points[%d]" % k, point_problem(p)) for k, p in enumerate(series.points))
    return first([program_problem(series.program), team_problem(series.team)] + [
        number_problem(name, getattr(series, name), "an exponent (a finite number)") for name in
        ("exponent", "net_exponent", "work_exponent", "expected_low", "expected_high")] + list(points))


def point_problem(point):
    return first([team_problem(point.team), verdict_problem(point),
                  number_problem("n", point.n, "a length of 2 to %d" % MAX_N, least=2, most=MAX_N),
                  number_problem("ns_per_unit", point.ns_per_unit, "a time per unit above 0", above=0),
                  number_problem("net_s", point.net_s, "a time above 0 s", above=0),
                  loader.figures_problem(point)])


def count_report(report):
    return first([at("programs[%d]" % k, counted_problem(c)) for k, c in enumerate(report.programs)] +
                 [at("textbook[%d]" % k, counted_problem(c, textbook=True)) for k, c in enumerate(report.textbook)] +
                 [other_data_problem(report)] +
                 [at("preparation[%d]" % k, preparation_problem(c)) for k, c in enumerate(report.preparation)] +
                 [at("machine", machine_problem(report.machine))])


def other_data_problem(report):
    """(field, why) when the shape counted, its preparation or the work on every shape is none that
    `suite count --data` writes."""
    if report.data is not None and report.data not in shapes.SHAPES:
        return "data", "%r, not a shape of the data (%s)" % (report.data, ", ".join(shapes.SHAPES))
    if report.data is None and (report.preparation or report.shapes):
        return "preparation" if report.preparation else "shapes", "present without other data (data is null)"
    for shape, work in report.shapes.items():
        if shape not in shapes.SHAPES:
            return "shapes", "%r, not a shape of the data (%s)" % (shape, ", ".join(shapes.SHAPES))
        for name, counts in work.items():
            wrong = program_problem(name, "shapes[%r]" % shape) or first(
                ("shapes[%r][%r].%s" % (shape, name, key), "%r, not a count of 0 up to 2^64" % (value,))
                for key, value in counts.items() if not (isinstance(value, int) and 0 <= value < MAX_COUNT))
            if wrong:
                return wrong
    return None


def preparation_problem(counted):
    if counted.program != counting.PREPARATION:
        return "program", "%r, not %r" % (counted.program, counting.PREPARATION)
    return counted_problem(counted, textbook=True)


def counted_problem(counted, textbook=False):
    name = counted.program.split(" ", 1)[1] if textbook and counted.program.startswith("textbook ") else \
        counted.program
    counts = [("events." + event, value) for event, value in counted.events.items()] + [
        ("places[%r].%s" % (place, event), value) for place, events in counted.places.items()
        for event, value in events.items()] + [("work." + name, value) for name, value in counted.work.items()] + [
        ("units", counted.units)]
    wrong = [(field, "%r, not a count of 0 up to 2^64" % (value,)) for field, value in counts
             if value is not None and not 0 <= value < MAX_COUNT]
    return first([None if textbook else program_problem(name), team_problem(counted.team), verdict_problem(counted),
                  number_problem("n", counted.n, "a length of 2 to %d" % MAX_N, least=2, most=MAX_N),
                  number_problem("wall_s", counted.wall_s, "a time from 0 s", least=0)] + wrong)


def compare_report(report):
    return first([at("rows[%d]" % k, compared_problem(r, report.measured)) for k, r in enumerate(report.rows)] +
                 [at("constructs[%d]" % k, construct_problem(c)) for k, c in enumerate(report.constructs or [])])


TESTED = (Change.FASTER, Change.SLOWER, Change.SAME)   # the verdicts a test's p gives


def compared_problem(row, measured):
    problem = first([program_problem(row.program)] + [
        number_problem(name, getattr(row, name), "a time above 0 s", above=0) for name in ("a_median_s", "b_median_s")] +
        [number_problem(name, getattr(row, name), "a ratio above 0", above=0) for name in
         ("ratio_of_medians", "vs_floor_ratio")] +
        [number_problem(name, getattr(row, name), "a share from 0", least=0) for name in
         ("a_half_width", "b_half_width", "a_spread", "b_spread")] +
        [number_problem("p", row.p, "a p-value from 0 to 1", least=0, most=1), ratio_problem("ratio", row.ratio)])
    if problem:
        return problem
    if row.verdict in TESTED:
        if row.p is None:
            return "p", "none, but its verdict %r is a test's" % str(row.verdict)
        if (row.p < stats.ALPHA) == (row.verdict is Change.SAME):
            return "verdict", "%r, which its p of %.3g (alpha %.2f) contradicts" % (str(row.verdict), row.p,
                                                                                   stats.ALPHA)
        change = row.ratio.median if measured and row.ratio else row.ratio_of_medians
        if change is not None and row.verdict is not Change.SAME and (change > 1) != (row.verdict is Change.SLOWER):
            return "verdict", "%r, which its B/A of %.3g contradicts" % (str(row.verdict), change)
    return None


def ratio_problem(name, ratio):
    if ratio is None or (ratio.rounds >= 1 and (ratio.low is None) == (ratio.high is None) and all(value is None or finite(value, above=0) for value in
                                                    (ratio.median, ratio.low, ratio.high, ratio.medians))):
        return None
    return name, "a median of %r over %d rounds, not a ratio above 0" % (ratio.median, ratio.rounds)


def construct_problem(construct):
    return first([number_problem(name, getattr(construct, name), "a cost above 0 us", above=0)
                  for name in ("a_us", "b_us")] + [team_problem(int(construct.team)) if construct.team.isdigit() else
                                                   ("team", "%r, not a team" % construct.team),
                                                   ratio_problem("ratio", construct.ratio)])


# The check of each kind of report.
CHECKS = {"run": run_report, "scale": scale_report, "count": count_report, "compare": compare_report}
