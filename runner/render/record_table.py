"""Every record of a report as one table: a row per record, a column per field path of the report's
JSON form (`summary.median_s`, `vs_floor.low`), each cell the JSON's value as it is; what the CSV
export holds (docs/exports.md says which records each kind has)."""

import json
import re

from .document import Cell, Column, Row, Table
from ..records.loader import json_form, json_text
from ..records.run_report import on_runtime


def flat(value, prefix, into):
    """The figures of the JSON value `value` into the dict `into`, each under its path from `prefix`:
    objects by field (`a.b`), lists of figures by index (`load[0]`), a list of texts joined by "; "."""
    if isinstance(value, dict):
        for key, inner in value.items():
            flat(inner, "%s.%s" % (prefix, key) if prefix else key, into)
    elif isinstance(value, list) and all(isinstance(x, str) for x in value):
        into[prefix] = "; ".join(value)
    elif isinstance(value, list):
        for k, inner in enumerate(value):
            flat(inner, "%s[%d]" % (prefix, k), into)
    else:
        into[prefix] = value
    return into


def without(record, *names):
    return {k: v for k, v in record.items() if k not in names}


# What a failed record leaves out, beside its runs: the figures of its runs, which are no program's.
FAILED_FIGURES = ("summary", "rates", "speedup", "efficiency", "ns_per_unit", "net_s", "vs_floor", "vs_serial",
                  "vs_peak", "vs_bound")


def kept(record, *names):
    """`record` without `names`, and without its figures when it failed its check."""
    return without(record, *names, *(FAILED_FIGURES if record.get("verdict", "ok") != "ok" else ()))


def run_rows(data):
    """A run's rows: each program result (its runs left out: every run stays in the JSON), then each
    scaling row, the program's break-even record and breakdown beside it."""
    pays = {b["program"]: b for b in data.get("break_even", [])}
    splits = {b["program"]: b for b in data.get("breakdown", [])}
    rows = []
    for r in data["programs"]:
        runtime = r.get("runtime")
        key = r["program"] + on_runtime(runtime) + "".join(" %s=%s" % item for item in sorted(
            r.get("settings", {}).items()) if item[0] != "LD_PRELOAD" or not runtime)
        row = flat(kept(r, "runs"), "", {"record": "program", "key": key})
        if r["program"] in pays:
            flat(without(pays[r["program"]], "program"), "break_even", row)
        if key in splits:
            flat(without(splits[key], "program"), "breakdown", row)
        rows.append(row)
    for s in data.get("scaling", []):
        key = "%s team %d%s" % (s["program"], s["team"], on_runtime(s.get("runtime")))
        rows.append(flat(kept(s, "runs"), "", {"record": "scaling", "key": key}))
    return rows


def scale_rows(data):
    """A scale report's rows: each series at each size, its fit repeated on each of its sizes (its
    verdict on the break-even as break_even_verdict, since the point's verdict is its check)."""
    sizes = {s["factor"]: s for s in data.get("sizes", [])}
    rows = []
    for s in data["series"]:
        fit = without(s, "points", "team", "program", "verdict")
        for point in s["points"]:
            row = {"program": s["program"], "team": s["team"]}
            flat(kept(point, "runs", "team"), "", row)
            row["n_large"] = sizes.get(point["factor"], {}).get("n_large")
            row["build_dir"] = sizes.get(point["factor"], {}).get("build_dir")
            flat(fit, "", row)
            row["break_even_verdict"] = s.get("verdict")   # the fit's, beside the point's own verdict
            rows.append(row)
    return rows


def count_rows(data):
    """A count report's rows: each counted program, each textbook loop beside them, then on other
    data each preparation of the values."""
    return [flat(c, "", {"record": record}) for record in ("programs", "textbook", "preparation")
            for c in data.get(record, [])]


def compare_rows(data):
    """A comparison's rows: each program (or scaling row) compared."""
    return [flat(r, "", {}) for r in data["rows"]]


ROWS = {"run": run_rows, "scale": scale_rows, "count": count_rows, "compare": compare_rows}


def of(kind, record):
    """The records' table of the report `record` of `kind`, from its JSON form as its file holds it:
    the columns in the order they first come, a record's figures side by side."""
    rows = ROWS[kind](json.loads(json_text(json_form(record))))
    columns = list(dict.fromkeys(name for row in rows for name in row))
    # a record left out (null) where others have one is its figures' empty cells, not a column of its own
    columns = [c for c in columns if not any(other.startswith((c + ".", c + "[")) for other in columns)]
    first = {}
    for k, name in enumerate(columns):
        first.setdefault(re.split(r"[.\[]", name)[0], k)
    columns.sort(key=lambda name: first[re.split(r"[.\[]", name)[0]])
    return Table([Column(name, field=name) for name in columns],
                 [row_of(columns, found) for found in rows])


def row_of(columns, found):
    """One record's row: each column's value, None where the record has no such field."""
    return Row([Cell("" if found.get(name) is None else str(found.get(name)), found.get(name)) for name in columns])
