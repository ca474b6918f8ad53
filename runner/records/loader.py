"""Reports read back into their records: the versioned JSON form, a report file's text checked and
parsed, the records built field by field from it (each error naming its field path), the upgrades
of older formats, and the figures a run's report could not hold refused."""

import dataclasses
import enum
import json
import math
import os
import stat
import types
import typing

from ..base.errors import fail
from ..base.inputs import MAX_TEAM
from ..base.programs import BY_NAME
from ..base.kinds import Check
from .compare_report import CompareReport
from .count_report import COUNT_FORMAT, CountReport
from .run_report import COUNT_READS, FORMAT, NAME, READS, Report, Summary, shown_value, wrong


def json_form(report):
    """A report record as the plain data of its JSON form, `format` first (a comparison's printed
    text only where a report of an older format brought it)."""
    data = dataclasses.asdict(report)
    if isinstance(report, CompareReport) and report.text is None:
        del data["text"]
    return dict(format=data.pop("format"), **data)


def json_text(data):
    """The JSON form of a report (see json_form) as the text of its file."""
    return json.dumps(data, indent=2) + "\n"


def to_json(report):
    """The report as JSON text, `format` first."""
    return json_text(json_form(report))


def load(path):
    """The report in a JSON file written by `suite run`; a one-line error when it cannot be read
    or is of another format."""
    try:
        found = os.stat(path)
        if not stat.S_ISREG(found.st_mode):
            fail("%s is %s, not a report file" % (path, file_kind(found.st_mode)))
        if found.st_size > REPORT_MAX_BYTES:
            fail("%s holds %s bytes, more than any report of suite run (%s at most)" % (
                path, "{:,}".format(found.st_size), "{:,}".format(REPORT_MAX_BYTES)))
        data = parse_json(path, file_text(path))
    except OSError as error:
        fail("cannot read %s: %s" % (path, error.strerror))
    if isinstance(data, dict) and data.get("kind") == "count":
        fail("%s is a report of suite count: compare two of them with suite compare --counts" % path)
    if isinstance(data, dict) and "series" in data and "factors" in data:
        fail("%s is a report of suite scale, which suite compare does not read" % path)
    if not isinstance(data, dict) or "format" not in data:
        fail("%s is not a report of suite run (it has no format number)" % path)
    if data["format"] not in READS or not isinstance(data["format"], int):
        fail("%s has report format %s; this runner reads format %d (and %s)" % (
            path, json.dumps(data["format"]), FORMAT, ", ".join(str(f) for f in READS if f != FORMAT)))
    try:
        report = build(Report, upgraded(data))
    except FieldError as error:
        fail("%s is not a report of suite run: %s" % (path, error))
    except (TypeError, ValueError, KeyError, RecursionError) as error:
        fail("%s is not a report of suite run: %s" % (path, error))
    check_figures(path, report)
    return report


def upgraded(data):
    """Report JSON `data` (run or scale) with its break-even records in this format's fields: before
    format 8 the main fields held the floors' least length (now floor_*) and measured_* the length
    by the run's own cost, which now leads where it was measured."""
    if not isinstance(data, dict) or not isinstance(data.get("format"), int) or data["format"] >= 8:
        return data
    for b in data.get("break_even") or []:
        if not isinstance(b, dict) or "by" in b:   # no format before 8 has `by`: upgraded already
            continue
        for name in ("n", "team", "low", "high"):
            b["floor_" + name] = b.get("break_even_" + name)
        measured = {name: b.pop("measured_" + name, None) for name in ("team", "n", "low", "high")}
        if measured["n"] is not None:
            b.update(by="own_cost", **{"break_even_" + name: value for name, value in measured.items()})
    return data


def file_text(path):
    """The text of the report file `path`, up to a byte past REPORT_MAX_BYTES, read as the UTF-8 the
    runner writes; a one-line error for bytes that are no such text (a report is never another
    encoding, whatever the locale)."""
    with open(path, "rb") as f:
        data = f.read(REPORT_MAX_BYTES + 1)
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        fail("%s is not a report: its byte %s is not UTF-8 text" % (path, "{:,}".format(error.start)))


def parse_json(path, text):
    """The parsed JSON `text` of the file `path`; a one-line error for what is not JSON and for
    values nested too deep to be read."""
    try:
        return json.loads(text)
    except RecursionError:
        fail("%s is not a report: its values are nested deeper than this runner reads" % path)
    except ValueError as error:
        fail("%s is not JSON: %s" % (path, error))


MAX_RUN_S = 1e7   # seconds: months, far above any run's bound, and far below what a column can show


def check_figures(path, report):
    """Fails with one line naming the field where a run's report holds what no run records (see
    report_problem)."""
    problem = report_problem(report)
    if problem:
        fail("%s: %s is %s" % (path, problem[0], problem[1]))


def report_problem(report):
    """What no run records in a run's report, as (field, what it holds and why it cannot), or None:
    no program, a program this suite has not, a team outside the teams run, a time that no run
    takes, a summary or ratio that the runs it summarizes do not give, or a right row whose runs
    did not print the program's line."""
    if not report.programs:
        return "programs", "empty: a report of suite run lists the programs it ran"
    lines = {r.program: r.expected for r in report.programs}
    rows = [(r.key, r, r.expected) for r in report.programs] + [
        ("%s team %d" % (s.program, s.team), s, lines.get(s.program)) for s in report.scaling]
    for key, row, expected in rows:
        problem = row_problem(row) or lines_problem(row, expected)
        if problem:
            return "%s of %s" % (problem[0], key), problem[1]
    return None


def lines_problem(row, expected):
    """A right row (`ok`) one of whose runs did not print `expected` and its newline alone, exit 0
    and write nothing to standard error: the check that made it right would have failed it."""
    if row.verdict is not Check.OK or expected is None:
        return None
    for k, run in enumerate(row.runs):
        if run.exit != 0 or run.stderr or run.stdout != expected + "\n":
            return "runs[%d]" % k, "a run that printed %r (exit %s), not the program's line, in a row checked ok" % (
                run.stdout[:80], run.exit)
    return None


def row_problem(row):
    """What check_figures refuses in one program result or scaling row: (field, what it holds and
    why it cannot), or None."""
    if row.program not in BY_NAME:
        return "program", "no program of this suite (the programs are: %s)" % ", ".join(BY_NAME)
    return figures_problem(row)


def figures_problem(row):
    """What no run records in the team, runs, summary, ratios and floor of a row (a program result,
    a scaling row, a point of scale): (field, why), or None."""
    for name in ("team", "requested"):
        value = getattr(row, name, 1)
        if isinstance(value, int) and not 1 <= value <= MAX_TEAM:
            return name, "%d, not a team of 1 to %d threads" % (value, MAX_TEAM)
    if not row.runs:
        return "runs", "empty: no run is recorded"
    s = row.summary
    figures = [("summary.median_s", s.median_s), ("summary.min_s", s.min_s), ("summary.max_s", s.max_s)]
    figures += [("runs[%d].wall_s" % k, run.wall_s) for k, run in enumerate(row.runs) if run.counted]
    least = 0 if row.verdict is not Check.OK else math.ulp(0)   # a program that could not start took no time
    for field, value in figures:
        if not (isinstance(value, (int, float)) and math.isfinite(value) and least <= value <= MAX_RUN_S):
            return field, "%r, not a time above 0 s (and below %g s)" % (value, MAX_RUN_S)
    for k, run in enumerate(row.runs):
        for name in ("wall_s", "user_s", "sys_s"):
            value = getattr(run, name)
            if not (math.isfinite(value) and 0 <= value <= MAX_RUN_S):
                return "runs[%d].%s" % (k, name), "%r, not a time from 0 to %g s" % (value, MAX_RUN_S)
    made = Summary.of(row.runs)
    for name in ("median_s", "low_s", "high_s", "min_s", "max_s", "rounds"):
        stored, given = getattr(s, name), getattr(made, name)
        if (stored is None) != (given is None) or stored is not None and not math.isclose(stored, given, rel_tol=1e-9):
            return "summary.%s" % name, "%r, not what its runs give (%r)" % (stored, given)
    for name in ("vs_floor", "vs_serial", "vs_peak"):
        ratio = getattr(row, name, None)
        if ratio is not None and not (1 <= ratio.rounds <= made.rounds and (ratio.low is None) == (
                ratio.high is None) and all(value is None or math.isfinite(value) and value > 0 for value in
                                            (ratio.median, ratio.low, ratio.high, ratio.medians))):
            return name, "a median of %r over %d rounds, not a ratio of its %d counted runs" % (
                ratio.median, ratio.rounds, made.rounds)
    floor = getattr(row, "floor_s", None)
    if floor is not None and not (math.isfinite(floor) and floor > 0):
        return "floor_s", "%r, not a floor above 0 s" % floor
    return None


REPORT_MAX_BYTES = 256 * 1024 * 1024   # far above the largest report: a 1,000-round run of every program


def file_kind(mode):
    """What a file that is not a regular one is, in words."""
    for test, name in ((stat.S_ISDIR, "a folder"), (stat.S_ISFIFO, "a FIFO"), (stat.S_ISCHR, "a device"),
                       (stat.S_ISBLK, "a device"), (stat.S_ISSOCK, "a socket")):
        if test(mode):
            return name
    return "no regular file"


class FieldError(ValueError):
    """A value of the wrong type or form in a record, with the path of fields that leads to it."""

    def __init__(self, where, reason):
        super().__init__("%s is %s" % (where, reason) if where else reason)
        self.where, self.reason = where, reason


def within(where, build_one):
    """`build_one()`, its errors named by the field path `where` (field, field.inner, list[3])."""
    try:
        return build_one()
    except FieldError as error:
        inner = "" if not error.where else error.where if error.where.startswith("[") else "." + error.where
        raise FieldError(where + inner, error.reason) from None
    except (TypeError, ValueError, KeyError) as error:
        raise FieldError(where, str(error)) from None


def build(kind, data):
    """`data` (parsed JSON) as a value of the annotated type `kind`, records included; a FieldError
    naming the field that is missing, unknown, of another type or no finite number."""
    origin = typing.get_origin(kind)
    if origin in (typing.Union, types.UnionType):
        options = typing.get_args(kind)
        if data is None and type(None) in options:
            return None
        kinds = [option for option in options if option is not type(None)]
        if len(kinds) == 1:   # an optional value: its own error, which names the field that is wrong
            return build(kinds[0], data)
        for option in kinds:
            try:
                return build(option, data)
            except (TypeError, ValueError, KeyError):
                continue
        raise wrong(data, kind)
    record = dataclasses.is_dataclass(kind)
    if record or typing.is_typeddict(kind):
        if not isinstance(data, dict):
            raise wrong(data, kind)
        hints = typing.get_type_hints(kind)
        names = set(hints) if not record else {f.name for f in dataclasses.fields(kind)}
        unknown = sorted(set(data) - names)
        if unknown:
            raise FieldError(unknown[0], "no field this runner knows%s" % (
                " (nor are %s)" % ", ".join(unknown[1:]) if len(unknown) > 1 else ""))
        required = kind.__required_keys__ if not record else [
            f.name for f in dataclasses.fields(kind)
            if f.default is dataclasses.MISSING and f.default_factory is dataclasses.MISSING]
        absent = [name for name in sorted(required) if name not in data]
        if absent:
            raise FieldError(absent[0], "missing")
        values = {name: within(name, lambda: build(hints[name], value)) for name, value in data.items()}
        return kind(**values) if record else values
    if origin is list:
        if not isinstance(data, list):
            raise wrong(data, kind)
        return [within("[%d]" % k, lambda: build(typing.get_args(kind)[0], item)) for k, item in enumerate(data)]
    if origin is dict or kind is dict:
        if not isinstance(data, dict):
            raise wrong(data, kind)
        if origin is None:
            return data   # a warning's facts, held against the text the warning printed (report_checks)
        value_kind = typing.get_args(kind)[1]
        return {key: within(key if NAME.fullmatch(key) else "[%s]" % json.dumps(key), lambda: build(value_kind, value))
                for key, value in data.items()}
    if isinstance(kind, type) and issubclass(kind, enum.Enum):
        if not isinstance(data, str) or data not in {m.value for m in kind}:
            raise wrong(data, kind)
        return kind(data)
    if kind is float and isinstance(data, (int, float)) and not isinstance(data, bool):
        if isinstance(data, int) and abs(data) > 2 ** 1023 or not math.isfinite(data):
            raise TypeError("%s, not a finite number" % shown_value(data))
        return float(data)
    if kind is int and isinstance(data, int) and not isinstance(data, bool) and abs(data) >= 2 ** 64:
        raise TypeError("%s, not a number this runner writes (they are below 2^64)" % shown_value(data))
    if kind in (int, str, bool, float) and not (isinstance(data, kind) and (kind is bool or not isinstance(data, bool))):
        raise wrong(data, kind)
    return data


def load_counts(path):
    """The report in a JSON file written by `suite count`; a one-line error otherwise."""
    try:
        data = parse_json(path, file_text(path))
    except OSError as error:
        fail("cannot read %s: %s" % (path, error.strerror))
    if isinstance(data, dict) and "kind" not in data and data.get("format") in READS and "programs" in data:
        fail("%s is a report of suite run: compare two of them without --counts" % path)
    if not isinstance(data, dict) or data.get("kind") != "count" or data.get("format") not in COUNT_READS:
        fail("%s is not a report of suite count (format %d)" % (path, COUNT_FORMAT))
    try:
        return build(CountReport, data)
    except (TypeError, ValueError, KeyError) as error:
        fail("%s is not a report of suite count: %s" % (path, error))
