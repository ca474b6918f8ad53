"""Other data than the programs' fill, for `suite count --data`: the programs' instrumented builds
(instrument/, which the shipped programs are not) sort the fill's values rearranged as random (as
they come), sorted, reversed or nearly sorted (instrument/data-shapes.hpp), so that the stop rules'
passes and costs differ as the lesson says; the work of each comes from work-count on the same data."""

import json
import os

from ..base.errors import fail
from ..system.process import run_process
from .verify import without_runtime_settings

SHAPES = ("random", "sorted", "reversed", "nearly-sorted")
DEFAULT = "random"
NOTE = ("the programs' instrumented builds ran on %s data (the fill's values %s), as the shipped programs always "
        "sort their own fill; their counts include the instrumented main's arranging of those values before the "
        "program starts (a sort of them) and its wraps' few instructions per kernel and runtime call")
WORDS = {"random": "as they come", "sorted": "in order", "reversed": "in reverse order",
         "nearly-sorted": "in order but for one short swap in every hundred"}


def note(shape):
    """The line that says what the counts of `shape` are of."""
    return NOTE % (shape, WORDS[shape])


def argv(bin_dir, name, shape, counts_path):
    """The command that runs program `name`'s instrumented build (in `bin_dir`/instrumented/, as a
    tree's bin/ holds them) on `shape`, its counts into `counts_path`: it prints the program's line,
    the oracle's, as a shape only rearranges the values."""
    return [os.path.join(bin_dir, "instrumented", name), "--counts", counts_path, "--data", shape]


def work_counts(counter, names, env, shape):
    """Each program's work on `shape` (name -> counts) from work-count at `counter`; fails with its
    message when it fails."""
    run = run_process([counter, "--data", shape] + list(names), without_runtime_settings(env),
                      "counting the work on %s data" % shape)
    if run.exit != 0:
        fail("work-count --data %s failed: %s" % (shape, run.stderr.strip() or "exit %s" % run.exit))
    found = json.loads(run.stdout)
    if found.get("data") != shape:
        fail("work-count took no --data (it counted %s data): rebuild the tree" % found.get("data", "random"))
    return found["programs"]
