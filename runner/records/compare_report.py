"""The records of `suite compare` of times: a program's two sides and their verdict, a fact that
differs, a construct's cost on two runtimes, and the whole report."""

from dataclasses import dataclass, field

from ..base.kinds import Change
from .run_report import Ratio


COMPARE_FORMAT = 3          # 3: the lines, differences and constructs as records; 2: no median of a side that failed
COMPARE_READS = (1, 2, 3)   # formats 1 and 2 keep the report as printed (text) in place of its lines


@dataclass
class Compared:
    """One program (or scaling row) of `suite compare`: A's and B's medians, B over A (round by round
    with its interval for two builds in the same rounds, the ratio of the medians for two reports),
    the test's p-value and its verdict."""
    program: str
    a_median_s: float | None    # None for a side that failed: no figure of a failed run
    b_median_s: float | None
    verdict: Change
    p: float | None
    ratio: Ratio | None = None               # two builds: the median of the per-round ratios B/A
    ratio_of_medians: float | None = None    # two reports: B's median over A's
    vs_floor_ratio: float | None = None      # two reports: B's time over its floor against A's
    a_half_width: float | None = None        # two builds: each median's interval as a share of it
    b_half_width: float | None = None
    a_spread: float | None = None            # two reports: (max - min) / median of the counted runs
    b_spread: float | None = None
    a_runs: int | None = None                # two reports: the counted runs of each side, the test's sizes
    b_runs: int | None = None


@dataclass
class Difference:
    """A fact that differs between A and B (the machine's, the build's, the teams'), each side's as text."""
    fact: str
    a: str
    b: str


@dataclass
class ConstructRatio:
    """One construct at one team on two OpenMP runtimes: each runtime's median cost over the rounds
    (microseconds) and B over A formed round by round."""
    team: str
    construct: str             # floor-probe's region kind: empty, flag_store, reduction_fold
    a_us: float
    b_us: float
    ratio: Ratio
    rounds: int


@dataclass
class CompareReport:
    """One `suite compare` of times: what A and B were, the rows, the failures, the lines above the
    table (what A and B are, how they were measured) and under it (what the verdicts are, the
    figures short of the precision), the warnings, what was left out, the facts that differ (with
    `same`, the line saying none does; None: no facts compared), the rows found in one side only,
    and on two OpenMP runtimes each construct's cost (None: no runtimes compared) with the probes' notes."""
    started: str
    command: list[str]
    a: str
    b: str
    measured: bool             # two builds measured in the same rounds; False: two reports compared
    rows: list[Compared]
    failures: list[str]
    lead: list[str] = field(default_factory=list)
    legend: list[str] = field(default_factory=list)
    warnings: list[str] = field(default_factory=list)
    left_out: list[str] = field(default_factory=list)
    differences: list[Difference] = field(default_factory=list)
    same: str | None = None
    only: list[str] = field(default_factory=list)
    constructs: list[ConstructRatio] | None = None
    notes: list[str] = field(default_factory=list)
    text: str | None = None    # formats 1 and 2: the report as printed, which they kept in place of the above
    kind: str = "compare"
    format: int = COMPARE_FORMAT

    @property
    def untimed(self):
        """The rows not timed on a side (a run stopped at its bound), which make the exit status 3
        where nothing failed, as they do for run."""
        return [r.program for r in self.rows if r.verdict == Change.NOT_TIMED]
