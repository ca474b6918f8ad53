"""Every report's outputs, written one way for run, scale and count: each output a (format, path)
of the plan; a file format is a function from the report's JSON form (plain data) to its text,
written beside its path and renamed once complete; the chart is drawn from the record. The outputs
are refused before any work when they cannot be written or would write one file."""

import json
import sys

from ..render import chart, formats
from ..system import files, streams
from ..base.errors import SuiteError, fail
from .plans import Format, path_of
from ..system.process import step
from ..records.loader import json_form, json_text


def exported(name):
    """The export `name` of a report's JSON form, made from its values as its --json file holds them."""
    return lambda data: formats.rendered(name, json.loads(json_text(data)))


# Each file format's text from the report's JSON form: the JSON itself, and each export of the
# forms' table, written, refused and named alike.
RENDERERS = {Format.JSON: json_text} | {Format(name): exported(name) for name in formats.EXPORTS}

ESTIMATE_BASE = 64 * 1024      # a report's machine, floors and tables, in bytes, about
ESTIMATE_PER_RUN = 1024        # one run's record and its share of the round's probes


def report_estimate(entries, rounds):
    """About how many bytes the JSON report of `entries` run `rounds` times (the warm-up included) takes."""
    return ESTIMATE_BASE + entries * rounds * ESTIMATE_PER_RUN


def written(output, breakdown=False):
    """The files an output writes: a chart with --breakdown writes its breakdown beside it."""
    if output.format is Format.CHART and breakdown:
        return [output.path, chart.breakdown_path(output.path)]
    return [output.path]


def refuse_clashes(outputs, breakdown=False, inputs=()):
    """Stops, before any work, on a chart of an unknown kind, on a file's name with a control
    character, on an output that is a file the command reads (`inputs`, each (what it is, its
    path)) and on two outputs that would write one file: every file each output writes (with
    `breakdown`, a chart's breakdown beside it) against every input and every other's."""
    for output in outputs:
        if output.format is Format.CHART:
            chart.terminal(output.path)
        for path in written(output, breakdown):
            files.check_name(output.format.value, path)
            for what, source in inputs:
                if files.same_file(source, path):
                    fail("%s %s is %s, which the command reads: give it a file of its own" % (output.option, path,
                                                                                             what))
    for k, first in enumerate(outputs):
        for second in outputs[k + 1:]:
            for one in written(first, breakdown):
                if any(files.same_file(one, other) for other in written(second, breakdown)):
                    fail("%s and %s would write one file, %s: give each its own" % (first.option, second.option, one))


def check_output_file(path):
    """Fails with a one-line reason unless `path` can be written (see files.check)."""
    files.check("json", path)


def check_outputs(outputs, estimate=None, breakdown=False):
    """Fails with a one-line reason unless every file of the outputs (a run's breakdown chart beside
    its chart too) can be written (see files.check) and, with an `estimate` of the report's bytes,
    the disk has room for them."""
    paths = [path for output in outputs for path in written(output, breakdown)]
    for path in paths:
        check_output_file(path)
    if estimate is not None:
        files.check_space(paths, estimate)


def write_atomically(path, record, format=Format.JSON):
    """Writes the report `record` in `format` into `path` (see files.produce: beside it and renamed
    once complete, through links, or to a stream), so that a full disk or a stop never leaves half a
    report; fails with one line."""
    files.write_text(path, lambda: RENDERERS[format](json_form(record)))


def writes(output, result):
    """The files one output of the report record `result` writes, each as (path, the function that
    writes it): a run's chart with breakdowns draws them into a second file beside it."""
    if output.format is not Format.CHART:
        return [(output.path, lambda: write_atomically(output.path, result, output.format))]
    made = [(output.path, lambda: chart.draw_report(output.path, result))]
    if getattr(result, "breakdown", None):
        beside = chart.breakdown_path(output.path)
        made.append((beside, lambda: chart.draw_breakdown(beside, result.breakdown)))
    return made


def publish(result, outputs, shown):
    """Writes the outputs of the report `result` (the JSON first, so that a failing standard output
    cannot cost it), each with a progress line, then prints `shown(result)`: on standard output, or
    on standard error when the JSON takes standard output. Returns the exit status: 2 when an
    output could not be written (its one-line error printed), 1 when the report holds failures, 3
    when all it checked was right but some program was not timed."""
    problems = []
    for output in sorted(outputs, key=lambda o: o.format is not Format.JSON):
        for path, write in writes(output, result):
            try:
                write()
                step("wrote " + path)
            except SuiteError as error:
                problems.append(str(error))
    streamed = [o.path for o in outputs if o.format is not Format.CHART and files.stream_of(o.path) == 1]
    print(shown(result), file=tables_stream(streamed[0] if streamed else path_of(outputs, Format.JSON)))
    for problem in problems:
        print(streams.refusal(problem), file=sys.stderr, flush=True)
    return 2 if problems else 1 if result.failures else 3 if getattr(result, "untimed", None) else 0


def tables_stream(json_path):
    """Where the printed report goes: standard output, or standard error when the file at
    `json_path` (the JSON report's, or an export's) takes standard output (--json /dev/stdout), so
    that the file stays whole."""
    return sys.stderr if json_path and files.stream_of(json_path) == 1 else sys.stdout
