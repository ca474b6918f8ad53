"""A report file of any kind (run, scale, count, compare) read back: its kind, its JSON form and its
typed record, checked as every reader of a report checks it; a one-line error for a file that is no
report of the runner's, or of a format it does not read."""

import json
import os
import stat

from . import compare_report, count_report, loader, report_checks, run_report, scale_report
from ..base.errors import fail


def kind_of(data):
    """Which command wrote the JSON form `data`: run, scale, count or compare; None for anything else."""
    if not isinstance(data, dict):
        return None
    if data.get("kind") in ("count", "compare"):
        return data["kind"]
    if "series" in data:
        return "scale"
    if "programs" in data:
        return "run"
    return None


def read(path):
    """The JSON form of the report in `path` and its kind; a one-line error when the file is no report
    of the runner's, of a format it reads (checked by building its typed record), or holds what its
    command could not have written (report_checks)."""
    try:
        found = os.stat(path)
    except OSError:
        found = None
    if found is None or not stat.S_ISREG(found.st_mode) or found.st_size > loader.REPORT_MAX_BYTES:
        loader.load(path)   # names what is wrong with the file (none, a FIFO, too large) before any read
    try:
        data = loader.parse_json(path, loader.file_text(path))   # nesting refused in one line
    except OSError:
        data = None   # records.load names what is wrong with the file
    kind = kind_of(data)
    if kind is None:
        loader.load(path)
        fail("%s is no report of suite run, scale, count or compare" % path)
    report_checks.check(kind, path, loader.load(path) if kind == "run" else typed(kind, data, path))
    return kind, data


# The reports with a format number of their own: the numbers read, the number written and the record.
OWN_FORMATS = {"count": (run_report.COUNT_READS, count_report.COUNT_FORMAT, count_report.CountReport),
               "compare": (compare_report.COMPARE_READS, compare_report.COMPARE_FORMAT, compare_report.CompareReport)}


def typed(kind, data, path="the report"):
    """The typed record of the JSON form `data` of `kind`; a one-line error naming `path` when it is
    not one of a format this runner reads."""
    if kind in OWN_FORMATS:
        numbers, number, wanted = OWN_FORMATS[kind]
        if data.get("format") not in numbers or not isinstance(data.get("format"), int):
            fail("%s is not a report of suite %s (format %d)" % (path, kind, number))
    else:
        if data.get("format") not in run_report.READS or not isinstance(data.get("format"), int):
            fail("%s has report format %s; this runner reads format %d" % (path, json.dumps(data.get("format")),
                                                                            run_report.FORMAT))
        wanted = run_report.Report if kind == "run" else scale_report.ScaleReport
    try:
        return loader.build(wanted, loader.upgraded(data) if kind not in OWN_FORMATS else data)
    except (TypeError, ValueError, KeyError) as error:
        fail("%s is not a report of suite %s: %s" % (path, kind, error))
