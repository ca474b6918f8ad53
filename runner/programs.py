"""The suite's programs as the runner knows them: name, method, array length, how they run, the
line they must agree on and their serial counterpart. The C++ side keeps the same facts in
cmake/suite-programs.cmake; a test holds the two together."""

from dataclasses import dataclass

from .errors import fail

DEFAULT_N = 100_000         # SORTSUITE_N's default: the bubble and pair sorts and fill-only
DEFAULT_N_LARGE = 10_000_000   # SORTSUITE_N_LARGE's default: the qsort programs
CHUNKS = 8                  # SORTSUITE_CHUNKS: qs-chunked's chunks, whatever the team size

# model: "serial", "omp" (thread teams sized by the OpenMP runtime) or "acc" (OpenACC kernels).


@dataclass(frozen=True)
class Sizes:
    """The two array lengths a build tree was configured with (SORTSUITE_N, SORTSUITE_N_LARGE)."""
    small: int = DEFAULT_N
    large: int = DEFAULT_N_LARGE

    def of(self, program):
        """The array length of `program` in a build of these sizes."""
        return self.small if program.size == "N" else self.large


@dataclass(frozen=True)
class Program:
    """One program of the suite."""
    name: str
    method: str
    size: str          # "N" or "N_LARGE"
    model: str
    base: str | None   # the serial counterpart its speed is compared against

    @property
    def group(self):
        """Programs of one group must print the same line; "raw" is the unsorted data."""
        if self.name == "fill-only":
            return "raw"
        return "small" if self.size == "N" else "large"

    @property
    def threaded(self):
        return self.model == "omp"


PROGRAMS = [
    Program("fill-only", "fill only, no sort", "N", "serial", None),
    Program("bubble-fixed", "bubble, always N-1 passes", "N", "serial", "bubble-fixed"),
    Program("bubble-flagged", "bubble, stop after a pass without exchange", "N", "serial", "bubble-fixed"),
    Program("bubble-scan", "bubble, stop when a scan finds order", "N", "serial", "bubble-fixed"),
    Program("pairs-serial", "odd-even transposition, one thread", "N", "serial", "pairs-serial"),
    Program("pairs-shared", "odd-even, OpenMP, shared swap flag", "N", "omp", "pairs-serial"),
    Program("pairs-reduction", "odd-even, OpenMP, max-reduction flag", "N", "omp", "pairs-serial"),
    Program("pairs-offload", "odd-even, OpenACC kernels, check every 16", "N", "acc", "pairs-serial"),
    Program("qs-serial", "qsort, one call", "N_LARGE", "serial", "qs-serial"),
    Program("qs-chunked", "qsort, %d chunks on a team, then whole" % CHUNKS, "N_LARGE", "omp", "qs-serial"),
]
BY_NAME = {p.name: p for p in PROGRAMS}
THREADED = [p.name for p in PROGRAMS if p.threaded]
OFFLOADED = "pairs-offload"


def select_programs(names):
    """The programs named in a comma-separated list, in the suite's order; all ten when None."""
    if names is None:
        return list(PROGRAMS)
    wanted = [n.strip() for n in names.split(",") if n.strip()]
    unknown = [n for n in wanted if n not in BY_NAME]
    if unknown:
        fail("unknown program %s; the programs are: %s" % (
            ", ".join("'%s'" % n for n in unknown), ", ".join(p.name for p in PROGRAMS)))
    if not wanted:
        fail("--programs names no program")
    return [p for p in PROGRAMS if p.name in wanted]
