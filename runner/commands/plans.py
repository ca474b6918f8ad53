"""The command line as typed plans, made once at the edge (cli.py): what each command measures, in
how many rounds, and which outputs it writes. Nothing below cli.py sees the command line itself."""

import enum
from dataclasses import dataclass
from fractions import Fraction

from ..base.programs import Program
from ..system.runtimes import DEFAULT, Runtime


class Format(enum.StrEnum):
    """What an output file holds; its value names the option that asks for it."""
    JSON = "json"
    CHART = "chart"
    MARKDOWN = "markdown"
    CSV = "csv"
    HTML = "html"


@dataclass(frozen=True)
class Output:
    """One file a command writes besides its printed tables."""
    format: Format
    path: str

    @property
    def option(self):
        return "--" + self.format.value


def path_of(outputs, format):
    """The path of the output of `format` among `outputs`, or None."""
    return next((o.path for o in outputs if o.format is format), None)


@dataclass(frozen=True)
class RoundsPlan:
    """How the rounds measure: the seed of their orders, the counted rounds at least, the precision
    asked for (percent of the median), the budget in seconds and the bound on one run (None: the
    default, from the floors)."""
    seed: int
    repeat: int
    precision: float
    budget_s: float | None      # None: no budget, exactly `repeat` rounds (--repeat alone)
    bound_s: float | None = None
    cpu_use: object = None      # machine's CpuUse: where the rounds run, chosen before any work


@dataclass(frozen=True)
class RunPlan:
    """`suite run`: the programs, the rounds, the --threads teams and --device names, the outputs,
    where the programs come from and how the report is printed."""
    command: tuple[str, ...]
    source_dir: str
    programs: tuple[Program, ...]
    rounds: RoundsPlan
    team_sizes: tuple[int, ...]
    devices: tuple[str, ...]
    outputs: tuple[Output, ...]
    build_dir: str
    bin_dir: str | None        # --bin: the programs from there instead of the build
    build: bool                # bring the build tree up to date first
    breakdown: bool
    wide: bool
    textbook: bool = False     # the textbook loops beside their programs at the textbook length
    verbose: bool = False      # the build's own output shown, not only kept in its log
    kept: str | None = None    # without --json: where the report is kept in the build tree, for `suite report`
    data: str | None = None    # --breakdown on other data: the shape its instrumented builds sort (shapes.py)
    runtimes: tuple = (Runtime(DEFAULT),)   # the OpenMP runtimes the threaded programs run on, each a row


@dataclass(frozen=True)
class ScalePlan:
    """`suite scale`: the programs, the rounds, the teams, the factors of the default lengths, where
    their build trees go, and the outputs."""
    command: tuple[str, ...]
    source_dir: str
    programs: tuple[Program, ...]
    rounds: RoundsPlan
    team_sizes: tuple[int, ...]
    factors: tuple[Fraction, ...]
    build_root: str
    outputs: tuple[Output, ...]
    verbose: bool = False
    break_even: bool = False   # the factors are chosen to bracket the predicted break-evens (empty till then)


@dataclass(frozen=True)
class ComparePlan:
    """`suite compare A B` of times: two builds measured here or two run reports; `only` the
    --programs named (None: all), `measuring` the options of measuring named on the command line
    (which two reports refuse)."""
    command: tuple[str, ...]
    source_dir: str
    a: str
    b: str
    programs: tuple[Program, ...]
    only: tuple[Program, ...] | None
    rounds: RoundsPlan
    build_dir: str
    build: bool
    measuring: tuple[str, ...]
    outputs: tuple[Output, ...] = ()
    runtimes: tuple = ()       # two OpenMP runtimes compared with the one build_dir, instead of A and B


@dataclass(frozen=True)
class CountPlan:
    """`suite count`: the programs and teams counted, the counting tree, the textbook length (0:
    none), the bound on one program under the simulator, and the outputs."""
    command: tuple[str, ...]
    source_dir: str
    programs: tuple[Program, ...]
    team_sizes: tuple[int, ...]
    build_dir: str
    build: bool
    textbook_n: int
    bound_s: float
    outputs: tuple[Output, ...]
    data: str | None = None    # the shape the programs' instrumented builds sort instead (shapes.py); None: the programs
    verbose: bool = False
    runtimes: tuple = (Runtime(DEFAULT),)   # the OpenMP runtimes the threaded programs are counted on


@dataclass(frozen=True)
class CountComparePlan:
    """`suite compare --counts A B`: two counting trees counted here, or two count reports;
    `counting` the options of counting named on the command line (which two reports refuse)."""
    source_dir: str
    a: str
    b: str
    programs: tuple[Program, ...]
    build: bool
    bound_s: float
    counting: tuple[str, ...] = ()


@dataclass(frozen=True)
class ReplayPlan:
    """`suite report FILE`: a report's tables again from its JSON file, or its rendering as `form`
    (text, markdown, csv, html), on standard output or into `output`; its chart too when asked for."""
    path: str
    wide: bool
    chart: str | None = None
    form: str = "text"
    output: str | None = None


@dataclass(frozen=True)
class SideBySidePlan:
    """`suite report A B ...`: several run reports side by side, each labelled by `labels` (none:
    by its machine or its file), rendered as `form` on standard output or into `output`."""
    paths: tuple[str, ...]
    labels: tuple[str, ...] = ()
    form: str = "text"
    output: str | None = None


@dataclass(frozen=True)
class HistoryPlan:
    """`suite history DIR`: the run reports in DIR in commit order, rendered as `form` on standard
    output or into `output`."""
    folder: str
    form: str = "text"
    output: str | None = None


@dataclass(frozen=True)
class SlurmPlan:
    """`suite slurm`: the nodes to run on (`nodes` a Slurm host list, or one of each type, or every
    node of the partition), the user's own sbatch options and the run options of each job, the
    folder of the jobs' script, reports, logs and page, and how often the queue is looked at; with
    `resume`, the jobs already written down in the folder are waited for instead."""
    source_dir: str
    folder: str
    partition: str | None = None
    nodes: str | None = None
    node_types: bool = False
    sbatch: tuple[str, ...] = ()
    run_options: tuple[str, ...] = ()
    resume: bool = False
    poll_s: float = 10.0


@dataclass(frozen=True)
class ListPlan:
    """`suite list`: the programs and their methods."""
