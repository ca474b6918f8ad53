"""The runner's typed values: a check's verdict, a comparison's verdict, how a threaded program's
times cross its serial counterpart's, where the offloaded program's kernels ran (its team), why
the rounds stopped, how a program's floor is made and what its work is counted in, and the
warnings a measurement gathers. The enums are strings, so that the tables and the JSON report
show them as the text they always had; a warning's text is made in measure/caution_text.py."""

import enum
from dataclasses import dataclass, field


class Check(enum.StrEnum):
    """Whether a program (or a whole run) printed the expected lines every time."""
    OK = "ok"
    FAIL = "FAIL"
    NOT_TIMED = "not timed"   # a run stopped at its bound: its lines so far right, no time to show

    @classmethod
    def of(cls, problems, untimed=None):
        """FAIL when there is any problem, else NOT_TIMED when a run was stopped at its bound, else OK."""
        return cls.FAIL if problems else cls.NOT_TIMED if untimed else cls.OK


class Change(enum.StrEnum):
    """B's times against A's in a comparison, or why no verdict could be had."""
    FASTER = "faster"
    SLOWER = "slower"
    SAME = "no difference"
    TOO_FEW_RUNS = "too few repetitions"   # the rank-sum test needs more counted runs per side
    TOO_FEW_ROUNDS = "too few rounds"      # the signed-rank test needs more paired rounds
    FAILED = "FAIL"                        # a program of either side printed a wrong line
    NOT_TIMED = "not timed"                # a run of either side was stopped at its bound


class Crossing(enum.StrEnum):
    """How a threaded program's times over the sizes stand against its serial counterpart's."""
    CROSSED = "crossed"
    FASTER_THROUGHOUT = "faster throughout"
    SLOWER_THROUGHOUT = "slower throughout"


class Offload(enum.StrEnum):
    """Where the offloaded program's kernels ran: its team in the tables, in place of a thread count."""
    HOST = "host"
    DEVICE = "device"


Team = int | Offload   # threads per region, or where the offloaded program's kernels ran


def offloaded(team):
    """Whether the team is the offloaded program's (where its kernels ran) rather than a thread count."""
    return isinstance(team, Offload)


def threads(team):
    """The threads that run a program's regions: its team, or one for the offloaded program."""
    return 1 if offloaded(team) else team


def on_device(team):
    """Whether the team is the offloaded program's, with its kernels on a device."""
    return team is Offload.DEVICE


class Stop(enum.StrEnum):
    """Why the rounds stopped."""
    BOUNDS = "bounds"             # every program ended at its bound on one run
    PRECISION = "precision"       # every median reached the precision asked for
    BUDGET = "budget"             # another round would overrun the budget
    MOST_ROUNDS = "most_rounds"   # the most rounds a run makes
    REPEAT = "repeat"             # the rounds --repeat named, asked for alone


STOP_TEXT = {Stop.BOUNDS: "every program ended at its bound", Stop.PRECISION: "precision reached",
             Stop.BUDGET: "budget used", Stop.MOST_ROUNDS: "the most rounds a run makes",
             Stop.REPEAT: "the rounds asked for"}


class FloorForm(enum.StrEnum):
    """How a program's floor is made from the probes and its work (see floors.floor_terms)."""
    FILL = "fill"                          # the fill alone: fill-only
    PASSES = "passes"                      # the bubble passes at their kernel's rate
    PASSES_AND_SCANS = "passes_and_scans"  # the same with the order scans' comparisons
    PAIR_SWEEPS = "pair_sweeps"            # the serial pair sweeps in their lane or tile layout
    PAIR_REGIONS = "pair_regions"          # regions at the team's region cost and the sweeps split over it
    OFFLOAD = "offload"                    # kernel launches and flag round trips, and the host's sweeps
    QSORT = "qsort"                        # the comparator calls at qsort's rate
    QSORT_CHUNKS = "qsort_chunks"          # the chunks' region and calls split over the team, the merge call


class WorkKind(enum.StrEnum):
    """What work-count counts for a program."""
    NONE = "none"
    PASSES = "passes"
    SWEEPS = "sweeps"
    COMPARATOR_CALLS = "comparator_calls"


class WorkUnit(enum.StrEnum):
    """The unit a program's time or counts are divided by."""
    COMPARE_EXCHANGES = "compare_exchanges"
    COMPARATOR_CALLS = "comparator_calls"
    ELEMENTS = "elements"                  # fill-only's, under the simulator


class Noise(enum.StrEnum):
    """What a warning says disturbed, or may disturb, the times."""
    SPREAD = "spread"                     # one entry's counted runs lie far apart
    SPREAD_AT_SIZE = "spread_at_size"     # the same, for one size of `suite scale`
    LOADED = "loaded"                     # entries started under a load above the CPUs, named
    LOADED_RUNS = "loaded_runs"           # the same, counted over the runs of `suite scale`
    UNEVEN_CPUS = "uneven_cpus"           # the CPUs ran the fixed kernel at different speeds
    CPUS_MOVED = "cpus_moved"             # a CPU's speed changed between before and after the rounds
    BUSY_CPUS = "busy_cpus"               # other processes keep CPUs a threaded program's team needs
    TEAM_OVER_CPUS = "team_over_cpus"     # a threaded program's team outnumbers the usable CPUs
    OTHER_RUNNERS = "other_runners"       # other runners measured on the same CPUs during the rounds


@dataclass(frozen=True)
class Caution:
    """One warning: what it is about and the figures its text is made of (caution_text.warning_text)."""
    noise: Noise
    facts: dict = field(default_factory=dict)
