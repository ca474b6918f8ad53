"""The runner's typed values: a check's verdict, a comparison's verdict, how a threaded program's
times cross its serial counterpart's, where the offloaded program's kernels ran (its team), and
the warnings a measurement gathers. The enums are strings, so that the tables and the JSON report
show them as the text they always had; a warning's text is made in report.py."""

import enum
from dataclasses import dataclass, field


class Check(enum.StrEnum):
    """Whether a program (or a whole run) printed the expected lines every time."""
    OK = "ok"
    FAIL = "FAIL"

    @classmethod
    def of(cls, problems):
        """FAIL when there is any problem, else OK."""
        return cls.FAIL if problems else cls.OK


class Change(enum.StrEnum):
    """B's times against A's in a comparison, or why no verdict could be had."""
    FASTER = "faster"
    SLOWER = "slower"
    SAME = "no difference"
    TOO_FEW_RUNS = "too few repetitions"   # the rank-sum test needs more counted runs per side
    TOO_FEW_ROUNDS = "too few rounds"      # the signed-rank test needs more paired rounds
    FAILED = "FAIL"                        # a program of either side printed a wrong line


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


class Noise(enum.Enum):
    """What a warning says disturbed, or may disturb, the times."""
    SPREAD = enum.auto()            # one entry's counted runs lie far apart
    SPREAD_AT_SIZE = enum.auto()    # the same, for one size of `suite scale`
    LOADED = enum.auto()            # entries started under a load above the CPUs, named
    LOADED_RUNS = enum.auto()       # the same, counted over the runs of `suite scale`
    UNEVEN_CPUS = enum.auto()       # the CPUs ran the fixed kernel at different speeds
    CPUS_MOVED = enum.auto()        # a CPU's speed changed between before and after the rounds
    BUSY_CPUS = enum.auto()         # other processes keep CPUs a threaded program's team needs
    TEAM_OVER_CPUS = enum.auto()    # a threaded program's team outnumbers the usable CPUs
    OTHER_RUNNERS = enum.auto()     # other runners measured on the same CPUs during the rounds


@dataclass(frozen=True)
class Caution:
    """One warning: what it is about and the figures its text is made of."""
    noise: Noise
    facts: dict = field(default_factory=dict)
