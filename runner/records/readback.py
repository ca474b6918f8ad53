"""A report file of any kind (run, scale, count, compare) read back: its kind, its JSON form and its
typed record, checked as every reader of a report checks it; a one-line error for a file that is no
report of the runner's, or of a format it does not read."""

import json
import os
import stat

from . import records, report_checks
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
    if found is None or not stat.S_ISREG(found.st_mode) or found.st_size > records.REPORT_MAX_BYTES:
        records.load(path)   # names what is wrong with the file (none, a FIFO, too large) before any read
    try:
        data = records.parse_json(path, records.file_text(path))   # nesting refused in one line
    except OSError:
        data = None   # records.load names what is wrong with the file
    kind = kind_of(data)
    if kind is None:
        records.load(path)
        fail("%s is no report of suite run, scale, count or compare" % path)
    report_checks.check(kind, path, records.load(path) if kind == "run" else typed(kind, data, path))
    return kind, data


# The reports with a format number of their own: the numbers read, the number written and the record.
OWN_FORMATS = {"count": (records.COUNT_READS, records.COUNT_FORMAT, records.CountReport),
               "compare": (records.COMPARE_READS, records.COMPARE_FORMAT, records.CompareReport)}


def typed(kind, data, path="the report"):
    """The typed record of the JSON form `data` of `kind`; a one-line error naming `path` when it is
    not one of a format this runner reads."""
    if kind in OWN_FORMATS:
        numbers, number, wanted = OWN_FORMATS[kind]
        if data.get("format") not in numbers or not isinstance(data.get("format"), int):
            fail("%s is not a report of suite %s (format %d)" % (path, kind, number))
    else:
        if data.get("format") not in records.READS or not isinstance(data.get("format"), int):
            fail("%s has report format %s; this runner reads format %d" % (path, json.dumps(data.get("format")),
                                                                            records.FORMAT))
        wanted = records.Report if kind == "run" else records.ScaleReport
    try:
        return records.build(wanted, records.upgraded(data) if kind not in OWN_FORMATS else data)
    except (TypeError, ValueError, KeyError) as error:
        fail("%s is not a report of suite %s: %s" % (path, kind, error))
