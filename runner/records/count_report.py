"""The records of `suite count`: one process counted under cachegrind and the whole report."""

from dataclasses import dataclass, field

from ..base.kinds import Check, Team, WorkUnit, threads
from .run_report import Machine, on_runtime


COUNT_FORMAT = 2


@dataclass
class Counted:
    """One process counted under cachegrind."""
    program: str               # the program, or "textbook <method>" for a textbook loop
    n: int
    team: Team
    settings: dict[str, str]   # the runtime settings it ran with
    target: str                # the kernel target the dispatch took under the simulator
    verdict: Check
    problems: list[str]
    events: dict[str, int]     # cachegrind's event -> the whole process's count
    places: dict[str, dict[str, int]]   # where it was spent -> event -> count
    work: dict[str, int]
    unit: WorkUnit | None
    units: int | None
    wall_s: float
    tree: str
    runtime: str | None = None   # the OpenMP runtime it ran on, where the count chose runtimes

    @property
    def key(self):
        """The row's name: the program, with its team when that is more than one thread, and its
        runtime where the count chose runtimes."""
        return ("%s team %d" % (self.program, self.team) if self.interleaved else self.program) + on_runtime(
            self.runtime)

    @property
    def interleaved(self):
        """Whether it ran on more threads than one, so that some counts depend on their interleaving."""
        return threads(self.team) > 1


@dataclass
class CountReport:
    """One `suite count`: the simulator and its caches, the machine, every count and the verdicts."""
    started: str
    command: list[str]
    valgrind: str
    caches: dict[str, str]     # "I1", "D1", "LL" -> what was simulated: size, ways, line
    cache_sources: dict[str, str]
    machine: Machine
    verdict: Check
    failures: list[str]
    programs: list[Counted]
    textbook: list[Counted]
    notes: list[str] = field(default_factory=list)
    data: str | None = None   # the shape the instrumented builds sorted (--data); None: the programs on their fill
    preparation: list[Counted] = field(default_factory=list)   # on other data, the values' arranging, apart
    shapes: dict[str, dict[str, dict[str, int]]] = field(default_factory=dict)   # shape -> program -> its work
    kind: str = "count"
    format: int = COUNT_FORMAT
