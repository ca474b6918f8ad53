"""The floors' cost model: what each program's method cannot go below on this machine, from the
probes' region costs, launch costs and kernel rates (probing.py), and where a threaded program
would pay: its fastest team and the array length at which it breaks even with its serial
counterpart, by the floors and by the run's own cost, and the verdict of a measured crossing
against the prediction. Every function takes the array length, the work and the team as
arguments, so that any size and team list can use them."""

import enum
import math

from ..base import stats
from ..base.errors import fail
from ..base.programs import BY_NAME, CHUNKS, FILL_RATE, PEAK_RATE, TEAM_QSORT, TEAM_START
from ..records.run_report import BreakEven
from ..base.kinds import Crossing, FloorForm, threads


# The serial kernels' bounds from their own instructions, which floor-probe gives under this rate
# name, among its rates as BOUND_PREFIX + the kernel's rate (where the build has figures for its target).
BOUND = "bound"
BOUND_PREFIX = "bound_"


def shortened(floors, team):
    """Whether a region probe at `team` in `floors` was shortened: it timed waits for descheduled
    threads, not regions, and is no floor."""
    return any(kind.get("shortened") for kind in floors.regions.get(str(team), {}).values())


def rates_of(name):
    """The rates program `name`'s floor is made of (see floor_terms): the fill and its table row's
    kernels; and the CPU's peak and its kernel's bound beside a program that is set beside them."""
    return [FILL_RATE] + list(BY_NAME[name].floor_kernels) + ([PEAK_RATE, BOUND] if BY_NAME[name].beside_peak else [])


def bound_rate(name, n, sample):
    """Program `name`'s kernel's bound in compare-exchanges per ns at length n in the round of
    `sample` (a Floors): its floor's kernel (pairs-serial's by n, as its floor takes it), or None."""
    if sample is None or not BY_NAME[name].beside_peak:
        return None
    kernels = BY_NAME[name].floor_kernels
    kernel = ("lane_walk" if n <= sample.lane_max_n else "tile_pass") if len(kernels) > 1 else kernels[0]
    return sample.rates_per_ns.get(BOUND_PREFIX + kernel)


def bound_s(name, n, work, sample):
    """The time of the work's compare-exchanges at its kernel's bound (see bound_rate), or None."""
    rate = bound_rate(name, n, sample)
    return work["compare_exchanges"] / rate * 1e-9 if rate and "compare_exchanges" in work else None


def peak_s(work, sample):
    """The time of the work's compare-exchanges at the CPU's peak in the round of `sample` (a
    Floors), or None without either."""
    rate = sample.rates_per_ns.get(PEAK_RATE) if sample else None
    return work["compare_exchanges"] / rate * 1e-9 if rate and "compare_exchanges" in work else None


def rates_length(name, n, team):
    """The length at which program `name` on n elements and `team` walks its array in one kernel
    call: a threaded pair sort's member walks its block of the static split, n / team, rounded up;
    the others the whole array. None when n is."""
    if n is None:
        return None
    return max(2, math.ceil(n / threads(team))) if BY_NAME[name].floor == "pair_regions" else n


def launch_key(settings):
    """Names the environment of one pairs-offload run: its settings, or "" for the user's own."""
    return " ".join("%s=%s" % item for item in sorted(settings.items()))


def region_us(floors, team, kind):
    """The median microseconds of one region of `kind` at `team`; a SuiteError when it was not probed."""
    probes = floors.regions.get(str(team))
    if probes is None:
        fail("the floors were not probed at team %d" % team)
    return probes[kind]["median_us"]


# The floor's part that every process pays to start and exit, as fill-only shows it (Session.take_process_costs).
PROCESS_TERM = "process start and exit"


def team_start_s(floors, team, stat="median_us"):
    """What a process pays once to start a team of `team`, in seconds: by default the median of its
    fresh-process probes, the typical cost a break-even is reckoned with; "min_us" the least of
    them, which a floor takes, since a start costs 0.1 ms or 6 ms by whether the new threads' vCPUs
    were awake, and a floor must not stand above the runs that found them so. 0 where the floors
    hold no such probe (a report from before it)."""
    probe = floors.regions.get(str(team), {}).get(TEAM_START)
    return probe[stat] * 1e-6 if probe else 0.0


def sort_share(floors, team):
    """How fast each member of a team of `team` sorts while the others sort theirs, as a share of
    one thread alone on the CPU the rates were taken on (the team's CPUs as they come, their
    caches and memory shared); 1 where the floors hold no such probe."""
    probe = floors.regions.get(str(team), {}).get(TEAM_QSORT)
    return probe["share"] if probe else 1.0


def floor_terms(name, n, work, team, floors, settings=None, on_device=False):
    """The floor of program `name` on n elements with `work` (work-count's counts at that n) and
    `team` threads, as its terms in seconds; their sum is the floor. Every program fills n elements;
    the rest follows the floor form of its table row: the serial sorts add their work at their
    kernel's rate on a cache-resident block; the threaded programs add their team's start, paid
    once by their process, and the threaded pair sorts regions x their region's probe at `team`
    and the phase kernel's serial time split over the team; the offloaded sort adds launches x the
    empty launch and checks x the flag round trip under `settings`, and on the host
    fallback the phase kernels' own time; the chunked qsort adds its region, its chunks split over
    the team at its members' speed when all sort at once (see sort_share) and the whole-array call.
    A program has no floor (no terms) where a probe or count it
    needs is missing."""
    program = BY_NAME[name]
    terms = {"fill": n / floors.rates_per_ns[FILL_RATE] * NS}
    more = FORM_TERMS[program.floor](program, n, work, team, floors, settings or {}, on_device)
    return {} if more is None else dict(terms, **more)


NS = 1e-9


def passes_terms(program, n, work, team, floors, settings, on_device):
    """The bubble passes' compare-exchanges at their kernel's rate."""
    (kernel,) = program.floor_kernels
    return {"passes": work.get("compare_exchanges", 0) / floors.rates_per_ns[kernel] * NS}


def passes_and_scans_terms(program, n, work, team, floors, settings, on_device):
    """The passes with the order scans' comparisons, at the kernel's rate."""
    (kernel,) = program.floor_kernels
    return {"passes": (work.get("compare_exchanges", 0) + work.get("check_comparisons", 0)) /
            floors.rates_per_ns[kernel] * NS}


def pair_sweeps_terms(program, n, work, team, floors, settings, on_device):
    """The serial pair sweeps at the rate of their layout at n."""
    return {"sweeps": work.get("compare_exchanges", 0) / serial_pair_rate(n, floors) * NS}


def pair_regions_terms(program, n, work, team, floors, settings, on_device):
    """Regions at the team's region probe and the phase kernel's time split over the team; none
    from an older floor-probe or probes that timed waits."""
    (kernel,) = program.floor_kernels
    if kernel not in floors.rates_per_ns or shortened(floors, team):
        return None
    return {"team start": team_start_s(floors, team, "min_us"),
            "regions": work["parallel_regions"] * region_us(floors, team, program.region) * 1e-6,
            "sweeps": work.get("compare_exchanges", 0) / floors.rates_per_ns[kernel] / team * NS}


def offload_terms(program, n, work, team, floors, settings, on_device):
    """Launches and flag round trips under `settings`, and on the host fallback the phase kernels' time."""
    probes = floors.launches.get(launch_key(settings))
    if probes is None:
        return None
    terms = {"launches": work["kernel_launches"] * probes["launch"]["median_us"] * 1e-6,
             "flag round trips": work["order_checks"] * probes["flag_round_trip"]["median_us"] * 1e-6}
    if not on_device:
        terms["sweeps"] = work.get("compare_exchanges", 0) / floors.rates_per_ns["pair_phase"] * NS
    return terms


def qsort_terms(program, n, work, team, floors, settings, on_device):
    """The comparator calls at qsort's rate."""
    return {"qsort": work["comparator_calls"] / floors.rates_per_ns["qsort"] * NS}


def qsort_chunks_terms(program, n, work, team, floors, settings, on_device):
    """The chunks' region, their calls split over the team and the whole-array call; none from an
    older work-count or probes that timed waits."""
    if "chunk_comparator_calls" not in work or shortened(floors, team):
        return None
    chunk_calls = work["chunk_comparator_calls"]
    per_thread = math.ceil(CHUNKS / team) / CHUNKS  # the static split gives ceil(chunks / team) to some thread
    return {"team start": team_start_s(floors, team, "min_us"),
            "regions": work["parallel_regions"] * region_us(floors, team, program.region) * 1e-6,
            "chunks": chunk_calls * per_thread / (chunk_rate(floors) * sort_share(floors, team)) * NS,
            "qsort": (work["comparator_calls"] - chunk_calls) / floors.rates_per_ns["qsort_runs"] * NS}


def chunk_rate(floors):
    """qsort's rate on one of qs-chunked's chunks: at the chunk's length where the rates were scaled
    to it (see at_length), else the block's."""
    return floors.rates_per_ns.get("qsort_chunks", floors.rates_per_ns["qsort"])


# Each floor form's terms beyond the fill: a dict of seconds, or None where a probe or count it needs is missing.
FORM_TERMS = {FloorForm.FILL: lambda *_: {}, FloorForm.PASSES: passes_terms,
              FloorForm.PASSES_AND_SCANS: passes_and_scans_terms, FloorForm.PAIR_SWEEPS: pair_sweeps_terms,
              FloorForm.PAIR_REGIONS: pair_regions_terms, FloorForm.OFFLOAD: offload_terms,
              FloorForm.QSORT: qsort_terms, FloorForm.QSORT_CHUNKS: qsort_chunks_terms}


def floor_s(name, n, work, team, floors, settings=None, on_device=False):
    """The floor in seconds (see floor_terms), or None where there is none."""
    terms = floor_terms(name, n, work, team, floors, settings, on_device)
    return sum(terms.values()) if terms else None


def serial_pair_rate(n, floors):
    """The rate pairs-serial sorts n elements at: the lane walk up to the longest array it walks
    (lane_max_n), the tiled passes above that."""
    rates = floors.rates_per_ns
    return rates["lane_walk"] if n <= floors.lane_max_n else rates["tile_pass"]


def fastest_team(name, n, work, teams, floors):
    """The team among `teams` whose floor is least for program `name` at n with `work`, and that floor."""
    found = [(team, floor) for team in teams if (floor := floor_s(name, n, work, team, floors)) is not None]
    return min(found, key=lambda pair: pair[1]) if found else (None, None)


LONGEST = 2 ** 40   # the longest array a break-even is looked for at


def least_length(pays, low, high=LONGEST):
    """The least length from low to high at which `pays` holds, `pays` being false below some length
    and true from it on; None when it does not hold at high."""
    if high < low or not pays(high):
        return None
    while low < high:
        middle = (low + high) // 2
        low, high = (low, middle) if pays(middle) else (middle + 1, high)
    return low


def sweeps_crossing(start_ns, region_pair_ns, gain_ns, sweeps_per_n, low, high=LONGEST):
    """The least length from low to high at which a threaded pair sort that pays `start_ns` once and
    `region_pair_ns` per sweep, and gains `gain_ns` per compare-exchange on the serial one, is as
    fast: each sweep of m elements makes m - 1 compare-exchanges, and m elements take
    `sweeps_per_n` x m sweeps (as many per element as the counted length took); with no sweeps per
    element known the start is left out. None where it never is."""
    if gain_ns <= 0:
        return None
    if sweeps_per_n > 0:
        return least_length(lambda m: sweeps_per_n * m * ((m - 1) * gain_ns - region_pair_ns) >= start_ns, low, high)
    return least_length(lambda m: (m - 1) * gain_ns >= region_pair_ns, low, high)


def sweeps_per_element(work, n):
    """The sweeps per element a threaded pair sort's `work` at n made (two regions a sweep), or 0 without its regions."""
    return work.get("parallel_regions", 0) / 2 / n if work and n else 0.0


def pair_break_even(name, teams, floors, sweeps_per_n=0.0):
    """The least array length at which threaded pair sort `name` would be as fast as pairs-serial,
    with the team that gets there first, or (None, None) when no team does. Both sorts make the
    same sweeps, each of n-1 compare-exchanges: per sweep the threaded sort needs two regions
    and (n-1) / (phase rate x team), the serial one (n-1) / its rate at n (the lane walk up to the
    longest array it walks, the tiled passes above it); the threaded process pays its team's start
    once besides (see sweeps_crossing)."""
    rates = floors.rates_per_ns
    best = (None, None)
    for team in (t for t in teams if not shortened(floors, t)):
        regions_ns = 2 * region_us(floors, team, BY_NAME[name].region) * 1e3
        start_ns = team_start_s(floors, team) * 1e9
        (kernel,) = BY_NAME[name].floor_kernels
        threaded = 1 / (rates[kernel] * team)  # ns per compare-exchange on the team
        found = None
        if floors.lane_max_n >= 2:
            found = sweeps_crossing(start_ns, regions_ns, 1 / rates["lane_walk"] - threaded, sweeps_per_n, 2,
                                    floors.lane_max_n)
        if found is None:
            found = sweeps_crossing(start_ns, regions_ns, 1 / rates["tile_pass"] - threaded, sweeps_per_n,
                                    max(2, floors.lane_max_n + 1))
        if found is not None and (best[0] is None or found < best[0]):
            best = (found, team)
    return best


def library_break_even(name, n, work, base_work, teams, floors):
    """The least array length at which chunked qsort `name` would be as fast as its serial
    counterpart, with its team, or (None, None): the comparator calls of both, measured at n, are
    taken to grow as n log n."""
    rate, runs_rate, chunks_rate = floors.rates_per_ns["qsort"], floors.rates_per_ns["qsort_runs"], chunk_rate(floors)
    if "chunk_comparator_calls" not in work:
        return (None, None)
    chunk_calls = work["chunk_comparator_calls"]
    whole_calls = work["comparator_calls"] - chunk_calls
    best = (None, None)
    for team in (t for t in teams if not shortened(floors, t)):
        gain_ns = (base_work["comparator_calls"] / rate - chunk_calls * math.ceil(CHUNKS / team) / CHUNKS /
                   (chunks_rate * sort_share(floors, team)) - whole_calls / runs_rate)
        if gain_ns <= 0:
            continue
        regions_ns = (work["parallel_regions"] * region_us(floors, team, BY_NAME[name].region) * 1e3 +
                      team_start_s(floors, team) * 1e9)
        # gain_ns x g(m) / g(n) = regions_ns with g(m) = m log m, solved for m by bisection
        target = regions_ns / gain_ns * n * math.log(n)
        low, high = CHUNKS, max(n, CHUNKS)
        while high * math.log(high) < target:
            high *= 2
        while high - low > 1:
            middle = (low + high) // 2
            low, high = (middle, high) if middle * math.log(middle) < target else (low, middle)
        found = low if low * math.log(low) >= target else high
        if best[0] is None or found < best[0]:
            best = (found, team)
    return best


def break_even(name, n, work, base_work, teams, floors):
    """Where threaded program `name` pays, at n with `work` (and its counterpart's `base_work`):
    the fastest team among `teams` at n with its floor, and the array length at which the best of
    `teams` would break even with the serial counterpart (by the floors, so the headline until the
    run's own cost of a region replaces it: BreakEven.set_own_cost); None when the program has no floor."""
    if floor_s(name, n, work, teams[0], floors) is None:
        return None
    team, floor = fastest_team(name, n, work, teams, floors)
    base = BY_NAME[name].base
    if BY_NAME[name].floor is FloorForm.QSORT_CHUNKS:
        length, at = library_break_even(name, n, work, base_work, teams, floors) if base_work else (None, None)
    else:
        length, at = pair_break_even(name, teams, floors, sweeps_per_element(work, n))
    return BreakEven(program=name, base=base, n=n, fastest_team=team, fastest_floor_s=floor,
                     base_floor_s=floor_s(base, n, base_work, 1, floors) if base_work else None,
                     break_even_n=length, break_even_team=at, floor_n=length, floor_team=at)


def break_even_interval(name, n, work, base_work, teams, samples):
    """The break-even length of threaded program `name` (see break_even) from each round's floors
    in `samples` (one Floors per round): (median, low, high) with the median's 95% interval over the
    rounds, low and high None with fewer rounds than an interval needs; None when the median round
    puts it at no length. A round in which no team breaks even counts as above every other, so that
    rounds that disagree on whether it pays at all widen the interval instead of vanishing from it:
    high is None (open above) where the interval reaches such a round."""
    found = []
    for sample in samples:
        if BY_NAME[name].floor == "qsort_chunks":
            length = library_break_even(name, n, work, base_work, teams, sample)[0] if base_work else None
        else:
            length = pair_break_even(name, teams, sample, sweeps_per_element(work, n))[0]
        found.append(math.inf if length is None else length)
    if not found or all(math.isinf(x) for x in found):
        return None
    middle, low, high = stats.median_interval(found)
    if math.isinf(middle):
        return None
    if low is None:
        return int(middle), None, None
    return int(middle), int(low), None if math.isinf(high) else int(high)


class Verdict(enum.StrEnum):
    """How a scale's measured crossing stands against the floors' prediction of it."""
    AGREES = "agrees"               # the crossing lies within the prediction's interval (or near it)
    CONTRADICTED = "contradicted"   # the measured lengths bracket a crossing the prediction misses
    UNTESTED = "untested"           # the lengths measured do not bracket the predicted one


AGREEMENT_SLACK = 0.1   # how far (a share) a measured crossing may lie from a prediction without an interval


def prediction_verdict(predicted, low, high, crossing, measured_n, first, last, measured_spread=(None, None)):
    """The Verdict on the floors' predicted break-even (`predicted` with its interval `low`..`high`;
    low None: no interval; high None: open above; predicted None: never) against a scale over
    lengths first..last whose threaded times `crossing` (values.Crossing) the serial ones at
    `measured_n`, within `measured_spread` (its interval over the rounds: an end None where there is
    none, or it is open there). The prediction agrees where the two intervals meet; a length
    measured on the wrong side of the prediction's interval (of the prediction itself without one)
    contradicts it."""
    bounded = low is not None
    lo = low if bounded else predicted
    hi = (high if high is not None else math.inf) if bounded else predicted
    if crossing is Crossing.CROSSED:
        if predicted is None:
            return Verdict.CONTRADICTED
        slack = 0 if bounded else AGREEMENT_SLACK
        measured_low, measured_high = measured_spread
        if measured_low is not None or measured_high is not None:   # the crossing's own interval
            reach_low = measured_low if measured_low is not None else 0
            reach_high = measured_high if measured_high is not None else math.inf
            return Verdict.AGREES if lo * (1 - slack) <= reach_high and reach_low <= hi * (1 + slack) \
                else Verdict.CONTRADICTED
        return Verdict.AGREES if lo * (1 - slack) <= measured_n <= hi * (1 + slack) else Verdict.CONTRADICTED
    if crossing is Crossing.SLOWER_THROUGHOUT:
        return Verdict.CONTRADICTED if predicted is not None and hi < last else Verdict.UNTESTED
    return Verdict.CONTRADICTED if predicted is None or lo > first else Verdict.UNTESTED


def measured_break_even(name, n, work, base_work, team, time_s, base_time_s, floors):
    """Where threaded pair sort `name` at `team` would break even with pairs-serial by what this run
    measured at n: its time less its fill and its compute on the team at the phase kernel's rate, per
    region, is what a region really cost it (its fork and join and the waits for the slowest thread,
    which the region probes leave out; the team's start, paid once, apart), and pairs-serial's time less its fill, per compare-exchange,
    is the serial cost; per sweep the threaded sort pays two such regions and (n - 1) compare-
    exchanges split over the team, the serial one (n - 1) at its cost. None where the team's
    compute per compare-exchange is not below the serial one's, or a figure is missing."""
    program = BY_NAME[name]
    if program.floor != "pair_regions":
        return None
    rates = floors.rates_per_ns
    (kernel,) = program.floor_kernels
    regions, ce, base_ce = work.get("parallel_regions"), work.get("compare_exchanges"), base_work.get(
        "compare_exchanges")
    if not regions or not ce or not base_ce or kernel not in rates:
        return None
    fill_s, start_s = n / rates[FILL_RATE] * 1e-9, team_start_s(floors, team)
    threaded_s = 1e-9 / (rates[kernel] * team)          # per compare-exchange on the team
    per_region_s = (time_s - fill_s - start_s - ce * threaded_s) / regions
    serial_s = (base_time_s - fill_s) / base_ce          # per compare-exchange on one thread, as measured
    if serial_s <= threaded_s or per_region_s <= 0:
        return None
    return sweeps_crossing(start_s * 1e9, 2 * per_region_s * 1e9, (serial_s - threaded_s) * 1e9,
                           sweeps_per_element(work, n), 2)


def measured_break_even_interval(name, n, work, base_work, team, times, base_times, samples):
    """measured_break_even over the rounds: `times` and `base_times` (round -> seconds) and `samples`
    (round -> Floors) give one length per round that has all three; (median, low, high) as
    break_even_interval gives it, or None when no round breaks even."""
    found = []
    for number in sorted(set(times) & set(base_times) & set(samples)):
        length = measured_break_even(name, n, work, base_work, team, times[number], base_times[number],
                                     samples[number])
        found.append(math.inf if length is None else length)
    if not found or math.isinf(stats.median(found)):
        return None
    middle, low, high = stats.median_interval(found)
    if low is None:
        return int(middle), None, None
    return int(middle), int(low), None if math.isinf(high) else int(high)
