"""Other data than the programs' fill, for `suite count --data`: the programs' instrumented builds
(instrument/, which the shipped programs are not) sort the fill's values rearranged as random (as
they come), sorted, reversed or nearly sorted (instrument/data-shapes.hpp), so that the stop rules'
passes and costs differ as the lesson says; the work of each comes from work-count on the same data."""

import array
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


COUNT_NOTE = ("the programs' instrumented builds ran on %s data (the fill's values %s), as the shipped programs always "
              "sort their own fill; the values were arranged in a process of their own, counted apart as 'data "
              "preparation' and in no program's figures, and each program's sorted array was checked outside the "
              "count; a program's counts hold its own fill (the prepared values, in place of rand()'s), sort and "
              "line, and the instrumented build's wraps (a few instructions per kernel and runtime call) and files "
              "(a few thousand instructions)")


def count_note(shape):
    """The line that says what the counts of `shape` are of, and what is counted apart."""
    return COUNT_NOTE % (shape, WORDS[shape])


def prepare_argv(bin_dir, name, shape, values_path):
    """The command that makes program `name`'s instrumented build (in `bin_dir`/instrumented/, as a
    tree's bin/ holds them) write the fill's values in `shape` to `values_path`, running no program."""
    return [os.path.join(bin_dir, "instrumented", name), "--prepare", values_path, "--data", shape]


def argv(bin_dir, name, values_path, counts_path, sorted_path):
    """The command that runs program `name`'s instrumented build on the values at `values_path`, its
    counts into `counts_path` and its sorted array into `sorted_path`: it prints the program's line,
    the oracle's, as a shape only rearranges the values."""
    return [os.path.join(bin_dir, "instrumented", name), "--counts", counts_path, "--input", values_path,
            "--output", sorted_path]


def read_values(path):
    """The elements in the file at `path` (raw unsigned 16-bit values in the machine's order); None
    when it cannot be read."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    values = array.array("H")
    if len(data) % values.itemsize:
        return None
    values.frombytes(data)
    return values


def sorted_problem(values_path, sorted_path, n):
    """What is wrong with a program's sorted array at `sorted_path` against the prepared values at
    `values_path`, both of n elements; None when it holds them in order."""
    given, result = read_values(values_path), read_values(sorted_path)
    if given is None or len(given) != n:
        return "the prepared values are not %d elements" % n
    if result is None or len(result) != n:
        return "wrote no sorted array of %d elements" % n
    if sorted(given) != result.tolist():
        return "left its array out of order or not the values it was given"
    return None


def work_by_shape(counter, names, env):
    """Each program's work on every shape (shape -> name -> counts), from work-count at `counter`."""
    return {shape: work_counts(counter, names, env, shape) for shape in SHAPES}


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
