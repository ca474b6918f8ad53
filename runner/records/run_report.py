"""A run's records: one process run, a program's result, a row of the thread scaling, the machine,
the floors, the break-even, the rounds and the whole report of `suite run`, in the JSON layout's
version (`format`)."""

import enum
import json
import re
import statistics
import types
import typing
from dataclasses import dataclass, field

from ..base import stats
from ..base.errors import figure
from ..base.programs import BY_NAME
from ..base.kinds import Caution, Check, Stop, Team


# The JSON layout's version: raised whenever a field is added, changes meaning or goes away, as
# a reader refuses fields it does not know.
FORMAT = 10
# Formats 3 to 6 lack only fields that read as defaults: format 3 a ratio's medians (here) and a
# probe's shortened (probing.py: absent is not shortened), 3 and 4 the typed cautions beside the
# warnings' text and the typed reason the rounds stopped (here), 3 to 6 the break-even's
# intervals and measured length and the textbook rows (here). Format 8 gives the break-even's
# main fields the length by the run's own cost, which format 7 kept as measured_n: upgraded(). Format
# 9 adds where the rounds ran (machine.cpu_use) and the rows that were not timed (untimed), format 10
# the intervals of scale's exponents and the source's revision (source), each absent before.
READS = (3, 4, 5, 6, 7, 8, 9, 10)


@dataclass
class Run:
    """One finished process: wall time to reaped exit, and what the kernel accounted for it."""
    wall_s: float
    user_s: float
    sys_s: float
    maxrss_kib: int
    exit: int | None
    stdout: str
    stderr: str
    counted: bool = False
    round: int = 0                 # 0: the warm-up round
    cpu: int | None = None         # the CPU it was pinned to, None when it could use every CPU
    timed_out: bool = False        # ended at the bound on one run


@dataclass
class Summary:
    """The counted runs of one program in a few numbers: the median with its 95% interval (from
    order statistics; None with fewer than 6 runs), the range, CPU time and peak memory."""
    median_s: float
    low_s: float | None
    high_s: float | None
    min_s: float
    max_s: float
    cpu_s: float
    user_s: float
    sys_s: float
    maxrss_kib: int
    rounds: int

    @classmethod
    def of(cls, runs):
        """The summary of the counted runs among `runs` (the warm-up's when none is counted)."""
        counted = [r for r in runs if r.counted] or list(runs)
        walls = [r.wall_s for r in counted]
        middle, low, high = stats.median_interval(walls)
        return cls(median_s=middle, low_s=low, high_s=high, min_s=min(walls), max_s=max(walls),
                   cpu_s=statistics.median(r.user_s + r.sys_s for r in counted),
                   user_s=statistics.median(r.user_s for r in counted),
                   sys_s=statistics.median(r.sys_s for r in counted),
                   maxrss_kib=max(r.maxrss_kib for r in counted), rounds=sum(r.counted for r in counted))

    @property
    def spread(self):
        """The slowest counted run over the fastest; 1 when they are equal."""
        return self.max_s / self.min_s if self.min_s > 0 else 1.0

    @property
    def half_width(self):
        """The interval's larger half as a fraction of the median; infinite without an interval."""
        return stats.relative_half_width(self.median_s, self.low_s, self.high_s)


@dataclass
class Ratio:
    """A ratio formed round by round (a time over its floor, or over another time in the same
    round): the median of the rounds' ratios with its 95% interval, how many rounds gave one, and
    the ratio of the medians it comes from with whether the two agree (see stats.agrees_with_medians)."""
    median: float
    low: float | None
    high: float | None
    rounds: int
    medians: float | None = None
    agrees: bool = True

    @classmethod
    def of(cls, values, medians=None):
        """The Ratio of the per-round values, held against `medians` when given; None without any value."""
        if not values:
            return None
        middle, low, high = stats.median_interval(values)
        agrees = medians is None or stats.agrees_with_medians(middle, low, high, medians)
        return cls(middle, low, high, rounds=len(values), medians=medians, agrees=agrees)

    @property
    def half_width(self):
        return stats.relative_half_width(self.median, self.low, self.high)


@dataclass
class Device:
    """Where the OpenACC runtime runs kernels, as the acc-device probe reported it."""
    type: str                  # "host", "nvidia", ...
    number: int | None = None
    name: str | None = None
    note: str | None = None    # why the runner assumed the host, when the probe could not tell

    @property
    def offloads(self):
        return self.type != "host"


@dataclass
class ProgramResult:
    """A program's warm-up and counted runs under one environment, checked and summarized."""
    program: str
    method: str
    n: int
    group: str
    team: Team                 # threads per region, or where the offloaded program's kernels ran
    expected: str
    verdict: Check
    problems: list[str]
    runs: list[Run]
    summary: Summary
    work: dict[str, int]
    rates: dict[str, float]
    load: list[float]          # the 1-, 5- and 15-minute load averages before the first run
    settings: dict[str, str] = field(default_factory=dict)   # what the runner set in the environment
    device: Device | None = None
    floor_s: float | None = None                               # what the method cannot go below here
    floor_terms: dict[str, float] = field(default_factory=dict)   # the floor's parts, in seconds
    vs_floor: Ratio | None = None       # time over the floor of the same round
    vs_serial: Ratio | None = None      # time over the serial counterpart's in the same round
    vs_peak: Ratio | None = None        # its compare-exchanges per ns over the CPU's peak, by round
    bound: float | None = None          # its kernel's bound from its instructions, compare-exchanges per ns
    vs_bound: Ratio | None = None       # its compare-exchanges per ns over that bound, by round
    runtime: str | None = None          # the OpenMP runtime it ran on, where the run chose runtimes
    untimed: str | None = None          # why it was not timed: a run stopped at its bound, and the cause

    @property
    def key(self):
        """What names this result across runs: the program, its runtime where the run chose one, and
        the settings the runner gave it (but the preload that put it on its runtime, which the
        runtime names)."""
        return self.program + on_runtime(self.runtime) + "".join(
            " %s=%s" % item for item in sorted(self.settings.items()) if item[0] != "LD_PRELOAD" or not self.runtime)


def on_runtime(runtime):
    """What a row's name adds for its OpenMP runtime: nothing where the run chose none."""
    return " on %s" % runtime if runtime else ""


@dataclass
class ScalingRow:
    """A threaded program's runs at one team size, against its team of one."""
    program: str
    team: int                  # the team the runtime makes: OMP_NUM_THREADS capped by OMP_THREAD_LIMIT
    requested: int             # the team size asked for by --threads
    verdict: Check
    problems: list[str]
    runs: list[Run]
    summary: Summary
    rates: dict[str, float]
    load: list[float]
    speedup: float | None = 0.0   # the median over the rounds of the team of one's time over this team's; None
    efficiency: float | None = 0.0   # where either failed or was not timed
    floor_s: float | None = None
    vs_floor: Ratio | None = None
    vs_serial: Ratio | None = None     # time over the serial counterpart's in the same round
    floor_terms: dict[str, float] = field(default_factory=dict)   # the floor's parts, in seconds
    runtime: str | None = None   # the OpenMP runtime it ran on, where the run chose runtimes
    untimed: str | None = None   # why it was not timed: a run stopped at its bound, and the cause

    @property
    def key(self):
        """What names this row across runs: the program, its team and its runtime."""
        return "%s team %d%s" % (self.program, self.team, on_runtime(self.runtime))


@dataclass
class CpuUse:
    """Where the rounds ran: the CPUs the runner may use, each one's busy share by other processes
    over a window before the rounds, those at `busy_share` or more, the CPUs the rounds ran on and
    why those (`chosen`: "idle", "all" where none was busy or none idle, "--cpus")."""
    allowed: list[int]
    window_s: float
    busy_share: float
    shares: dict[str, float]
    busy: list[int]
    used: list[int]
    chosen: str


class CpuQuota(typing.TypedDict):
    """The CPU time a cgroup grants, in CPUs, as its quota and period, and the file that says so."""
    cpus: float
    quota_us: int
    period_us: int
    source: str


class OffloadBuild(typing.TypedDict):
    """The offload build of pairs-offload as configure found it: image, ISA, setting, its cache entries."""
    image: str | None
    isa: str | None
    setting: str | None
    cache: dict[str, str]


class RuntimeFacts(typing.TypedDict):
    """One OpenMP runtime of a run: its name, how a program is put on it, the library, the file it
    resolves to and its version."""
    name: str
    how: str
    library: str | None
    resolved: str | None
    version: str | None


@dataclass
class Machine:
    """What the times depend on: the CPU, memory, compiler and flags, offload, runtime settings."""
    hostname: str
    os: str
    kernel: str
    cpu_model: str
    logical_cpus: int | None
    physical_cores: int | None
    usable_cpus: int
    cpu_quota: CpuQuota | None
    memory_bytes: int | None
    compiler: dict[str, str]
    build_type: str | None
    native: str | None
    program_flags: dict[str, str]
    offload: OffloadBuild
    environment: dict[str, str]
    # each OpenMP runtime the run took: name, how a program is put on it, library, resolved file, version
    openmp_runtimes: list[RuntimeFacts] = field(default_factory=list)
    cpu_use: CpuUse | None = None   # where the rounds ran, and how busy the CPUs were before them


@dataclass
class Floors:
    """The probes the floors are made of, measured in the run: floor-probe's serial rates (work per
    ns on a cache-resident block: passes, sweeps and whole sorts; `peak`, the CPU's compare-exchanges
    of independent vector pairs per ns) and
    region costs per team size (microseconds: median, min, max, mean), and launch-probe's per
    environment of pairs-offload."""
    blocks: list[int]
    lane_max_n: int                                # the largest array pairs-serial sorts in its lane layout
    rates_per_ns: dict[str, float]
    regions: dict[str, dict[str, dict[str, float]]]    # team -> empty/flag_store/reduction_fold -> stats
    launches: dict[str, dict[str, dict[str, float]]]   # settings -> launch/flag_round_trip -> stats
    round: int | None = None   # the round the probes were sampled in; None: the median over the rounds


@dataclass
class BreakEven:
    """Where a threaded program pays on this machine: its fastest team at n by the floors, and the
    array length from which a team beats its serial counterpart (None: no team does), by this run's
    own cost of a region where the run measured one (`by` "own_cost"), by the floors otherwise."""
    program: str
    base: str
    n: int
    fastest_team: int
    fastest_floor_s: float
    base_floor_s: float | None
    break_even_n: int | None
    break_even_team: int | None
    break_even_low: int | None = None      # the 95% interval of the rounds' break-even lengths
    break_even_high: int | None = None     # (None with low set: some round's team never breaks even)
    by: str = "floors"                     # "own_cost": the run's own cost of a region at its team
    floor_n: int | None = None             # the least length by the floors' rates at n: a lower estimate
    floor_team: int | None = None
    floor_low: int | None = None
    floor_high: int | None = None

    def set_own_cost(self, team, spread):
        """Makes the break-even by the run's own cost at `team`, (median, low, high), the headline."""
        self.break_even_team, self.by = team, "own_cost"
        self.break_even_n, self.break_even_low, self.break_even_high = spread


@dataclass
class TextbookRow:
    """One program beside its method's textbook loop at the textbook length, in the same rounds."""
    program: str
    loop: str                  # the textbook loop's method, as textbook-sort names it
    n: int
    verdict: Check
    problems: list[str]
    runs: list[Run]
    loop_runs: list[Run]
    summary: Summary
    loop_summary: Summary
    vs_textbook: Ratio | None  # the program's time over the loop's in the same round


@dataclass
class Breakdown:
    """Where one program's time goes, from its instrumented build run in the same rounds: the
    median of each part (seconds; "start and exit" from the runner's clock, the rest inside main,
    "unexplained" what the named parts leave), the instrumented run's wall time and time in main,
    the program's own median, the work the instrumented run counted, its regions' totals (threaded
    programs), and the floors with members of equal speed and with the slowest member."""
    program: str
    parts: dict[str, float]
    rounds: int
    wall_s: float
    main_s: float
    program_s: float
    counts: dict[str, int]
    regions: dict[str, float] | None = None
    floor_s: float | None = None
    floor_slowest_s: float | None = None
    vs_floor: float | None = None   # the program's vs floor as its table row gives it (the rounds' ratios' median)


@dataclass
class Rounds:
    """How a run was measured: its seed (`--seed` repeats its orders), the counted rounds and why
    they stopped, the precision, budget and bound asked for, each round's CPU (the serial programs'
    and the probes'), the CPUs' kernel timings before and after the rounds and in each, the targets
    that did not reach the precision (key -> the half-width reached), and the floor probes of every
    round."""
    seed: int
    rounds: int
    stopped_because: str
    precision: float
    budget_s: float | None     # None: no budget, the rounds of --repeat exactly (format 6)
    bound_s: float | None
    cpus: list[int | None]
    speeds_before: dict[str, float]
    speeds_after: dict[str, float]
    speeds: list[dict[str, float]]
    imprecise: dict[str, float]
    floor_samples: list[Floors] = field(default_factory=list)
    stopped: Stop | None = None   # why they stopped, as a value (stopped_because is its text)


@dataclass
class Revision:
    """The source tree a run was made from: its git commit, the commit's time (ISO 8601, None where
    git did not say) and whether its tracked files differed from the commit (None: not known)."""
    commit: str
    committed: str | None
    dirty: bool | None


@dataclass
class Report:
    """One `suite run`: its settings, the machine, every run and the verdicts."""
    started: str
    command: list[str]
    repeat: int
    team_sizes: list[int]
    bin: str
    peak_rss_exact: bool
    machine: Machine
    quota_note: str | None
    verdict: Check
    failures: list[str]
    warnings: list[str]        # each caution's text, as the tables print it
    programs: list[ProgramResult]
    scaling: list[ScalingRow]
    notes: list[str] = field(default_factory=list)   # what the tables need beside them (quota, capped teams)
    floors: Floors | None = None
    break_even: list[BreakEven] = field(default_factory=list)
    rounds: Rounds | None = None
    breakdown: list[Breakdown] = field(default_factory=list)
    cautions: list[Caution] = field(default_factory=list)   # the warnings as values, in the same order
    textbook: list[TextbookRow] = field(default_factory=list)   # --textbook: the programs beside the textbook loops
    # each OpenMP runtime's region costs, probed in the same rounds: runtime -> team -> kind -> stats
    runtime_regions: dict[str, dict[str, dict[str, dict[str, float]]]] = field(default_factory=dict)
    untimed: list[str] = field(default_factory=list)   # the rows not timed, each with why: none is a wrong line
    source: Revision | None = None   # the checkout's commit the run was made from; None: not a git checkout
    format: int = FORMAT


def clear_failed_figures(programs, scaling):
    """Takes from the rows of a run every figure that a failed run would give: a failed or untimed
    row keeps its runs and their summary (what was measured) but no ratio, rate or speed-up (None),
    and a ratio or speed-up formed against one (its serial counterpart, its team of one) is dropped."""
    failed = {(r.program, r.runtime) for r in programs if r.verdict is not Check.OK}   # a runtime's rows its own
    for r in programs:
        if (r.program, r.runtime) in failed:
            r.vs_floor = r.vs_serial = r.vs_peak = r.vs_bound = None
            r.rates = {}
        elif r.program in BY_NAME and (BY_NAME[r.program].base, None) in failed:
            r.vs_serial = None
    for s in scaling:
        one = next(t for t in scaling if (t.program, t.runtime) == (s.program, s.runtime))   # teams ascend from 1
        if s.verdict is not Check.OK:
            s.vs_floor, s.rates = None, {}
        if s.verdict is not Check.OK or (s.program in BY_NAME and (BY_NAME[s.program].base, None) in failed):
            s.vs_serial = None
        if s.verdict is not Check.OK or one.verdict is not Check.OK:
            s.speedup = s.efficiency = None


SHOWN_TEXT = 60   # what a refusal shows of a text from the file
NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")   # a key named as a field (events.Ir), any other in brackets


def shown_value(data):
    """A value read from a report as a refusal shows it: JSON's own words for true, false and null,
    a long number by its length, a long text cut, a list or an object by what it is."""
    if data is None or isinstance(data, bool):
        return json.dumps(data)
    if isinstance(data, int):
        return figure(data)
    if isinstance(data, float):
        return repr(data)
    if isinstance(data, str):
        return repr(data) if len(data) <= SHOWN_TEXT else repr(data[:SHOWN_TEXT]) + "...(cut)"
    if isinstance(data, list):
        return "a list of %d values" % len(data) if data else "an empty list"
    return "an object" if data else "an empty object"


def described(kind):
    """What a value of the annotated type `kind` is, in a reader's words (no type names)."""
    origin = typing.get_origin(kind)
    if origin in (typing.Union, types.UnionType):
        return " or ".join(described(option) for option in typing.get_args(kind))
    if kind is type(None):
        return "null"
    if isinstance(kind, type) and issubclass(kind, enum.Enum):
        return "one of %s" % ", ".join(m.value for m in kind)
    if origin is list:
        return "a list"
    if kind is bool:
        return "true or false"
    return {int: "a whole number", float: "a number", str: "a text"}.get(kind, "an object")


def wrong(data, kind):
    """The TypeError of `data` read as `kind`: what it is and what it should be."""
    return TypeError("%s, not %s" % (shown_value(data), described(kind)))


class ScaleSize(typing.TypedDict):
    """One size of a scale: its factor as given, the two lengths and the build tree made for them."""
    factor: str
    n: int
    n_large: int
    build_dir: str


COUNT_READS = (1, 2)   # format 1 had no other data's preparation and shapes (read as none)
