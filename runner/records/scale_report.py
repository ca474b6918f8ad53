"""The records of `suite scale`: one program at one team and size, a series across the sizes, and
the whole report."""

from dataclasses import dataclass, field

from ..base.kinds import Caution, Check, Crossing, Team
from .run_report import FORMAT, BreakEven, Floors, Machine, Ratio, Rounds, Run, ScaleSize, Summary


@dataclass
class ScalePoint:
    """One program at one team and one problem size of `suite scale`, checked and summarized."""
    factor: str                # the factor of the default lengths, as given ("1/8")
    n: int
    team: Team
    verdict: Check
    problems: list[str]
    runs: list[Run]
    summary: Summary
    work: dict[str, int]
    work_unit: str | None      # "compare_exchanges" or "comparator_calls"; None for fill-only
    ns_per_unit: float | None  # median wall time per unit of work
    load: list[float]
    net_s: float | None = None      # median_s less fill-only's median at the same N, where it is positive
    floor_s: float | None = None    # what the method cannot go below at this size, where measured
    vs_floor: Ratio | None = None   # time over the floor of the same round and size
    untimed: str | None = None      # why it was not timed: a run stopped at its bound, and the cause


@dataclass
class ScaleSeries:
    """A program at one team across the sizes, with the exponent of time against N."""
    program: str
    team: Team
    points: list[ScalePoint]
    exponent: float | None         # least-squares slope of log(time) against log(N)
    net_exponent: float | None     # the same slope for the time less fill-only's
    work_exponent: float | None    # the same slope for the work count
    expected_low: float | None     # the exponent the method's cost model gives, or its range
    expected_high: float | None
    expected_text: str
    base: str | None = None                 # the serial counterpart of a threaded program
    crossing: Crossing | None = None        # against the counterpart over the sizes
    break_even_n: int | None = None         # the measured crossing with the counterpart, interpolated
    floor_break_even_n: int | None = None   # where the floors put it at this team (largest size's probes)
    floor_break_even_low: int | None = None   # its 95% interval over the rounds (high None: open above)
    floor_break_even_high: int | None = None
    verdict: str | None = None              # the measured crossing against that prediction (floors.Verdict)
    exponent_low: float | None = None       # the time exponent's 95% interval from the rounds at each size
    exponent_high: float | None = None      # (None: too few rounds for the medians' intervals)
    net_exponent_low: float | None = None   # the same for the net exponent
    net_exponent_high: float | None = None
    break_even_low: int | None = None       # the measured crossing's 95% interval from each round's own
    break_even_high: int | None = None      # crossing (None: too few rounds, or open at that end)


@dataclass
class ScaleReport:
    """One `suite scale`: the sizes and their build trees, the machine, every series and the verdicts."""
    started: str
    command: list[str]
    factors: list[str]
    sizes: list[ScaleSize]     # per factor
    repeat: int
    team_sizes: list[int]
    peak_rss_exact: bool
    machine: Machine
    verdict: Check
    failures: list[str]
    warnings: list[str]
    series: list[ScaleSeries]
    notes: list[str] = field(default_factory=list)
    floors: list[Floors] = field(default_factory=list)    # per size, the probes measured in that tree
    break_even: list[BreakEven] = field(default_factory=list)   # per threaded program, by the largest size's floors
    teams_probed: list[int] = field(default_factory=list)      # the teams the floors were probed at
    rounds: Rounds | None = None
    cautions: list[Caution] = field(default_factory=list)
    untimed: list[str] = field(default_factory=list)   # the points not timed, each with why
    format: int = FORMAT
