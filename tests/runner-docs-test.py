#!/usr/bin/env python3
"""The figures the docs quote from recorded runs (docs/*.json) against those runs: each quoted
figure is what the runner prints from its record, and each recorded run was made by the command
the docs name (every word of it in the record's command)."""
import json
import os
import re
import unittest

import runner_fixtures  # noqa: F401  (puts the runner on the import path)
from runner.render import count_tables, textbook
from runner.records import count_report, loader

DOCS = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "docs")


def doc(name):
    """The text of docs/`name`, its line breaks and indents as single spaces."""
    with open(os.path.join(DOCS, name)) as f:
        return " ".join(f.read().split())


def recorded(name, kind):
    """The record of docs/`name`, a report of `kind` (a count's or a run's)."""
    with open(os.path.join(DOCS, name)) as f:
        data = json.load(f)
    return loader.build(count_report.CountReport, data) if kind == "count" else loader.load(os.path.join(DOCS, name))


def own(c):
    """A count's events but start-up's, as the tables per unit take them."""
    return count_tables.derived(count_tables.after_startup(c))


def counted(report, name):
    return next(c for c in report.programs + report.textbook if c.program == name)


def textbook_factor(report):
    """The textbook loop's instructions over bubble-fixed's, as the textbook table prints it, and the length."""
    loop = counted(report, "textbook bubble-fixed")
    program = next(c for c in report.textbook if c.program == "bubble-fixed")   # at the loop's length
    return count_tables.factor_text(own(loop)["instructions"], own(program)["instructions"]).rstrip("x"), loop.n


def textbook_speedup(report):
    """bubble-fixed's speed-up over its textbook loop, as the textbook table prints it, and the length."""
    row = next(r for r in report.textbook if r.loop == "bubble-fixed")
    return textbook.speedup_cell(row.vs_textbook).text.rstrip("x"), row.n


def loop_seconds(report):
    row = next(r for r in report.textbook if r.loop == "bubble-fixed")
    return "%.1f" % row.loop_summary.median_s


def stop_counts(report):
    work = report.shapes[report.data]
    return (work["bubble-flagged"]["passes"], work["bubble-scan"]["passes"], work["pairs-serial"]["sweeps"])


def per_exchange(report):
    flagged, fixed = counted(report, "bubble-flagged"), counted(report, "bubble-fixed")
    return (count_tables.per(own(flagged)["instructions"], flagged.units),
            count_tables.per(own(fixed)["instructions"], fixed.units), fixed.work["passes"])


def launch_us(report):
    """The sample run's median kernel launch on the host fallback, in us, as its table prints it."""
    return ("%.4f" % report.floors.launches[""]["launch"]["median_us"],)


def number(text):
    return int(text.replace(",", "")) if re.fullmatch(r"[\d,]+", text) else text


# (doc, the quote with its figures as groups, the recorded run, its kind, the figures from the
# record, the command the doc names for it)
CASES = [
    ("counts.md", r"([\d.]+) times the instructions per compare-exchange at N = ([\d,]+)", "textbook-count.json",
     "count", textbook_factor, "./suite count --programs bubble-fixed"),
    ("counts.md", r"and ([\d.]+) times its whole-process time at N = ([\d,]+)", "textbook-run.json", "run",
     textbook_speedup, "./suite run --textbook --programs bubble-fixed --repeat 10"),
    ("run.md", r"where the textbook bubble loop takes about ([\d.]+) s here", "textbook-run.json", "run",
     lambda r: (loop_seconds(r),), "./suite run --textbook --programs bubble-fixed --repeat 10"),
    ("counts.md", r"the flag stops after (\d+) passes at N = 100,000, the scan after (\d+) and `pairs-serial` after "
                  r"(\d+) sweeps", "count-nearly-sorted.json", "count", stop_counts,
     "./suite count --data nearly-sorted --programs bubble-fixed,bubble-flagged,bubble-scan,pairs-serial,pairs-shared,"
     "qs-serial"),
    ("counts.md", r"`bubble-flagged` runs ([\d.]+) instructions per compare-exchange, against ([\d.]+) for "
                  r"`bubble-fixed`'s ([\d,]+) passes", "count-nearly-sorted.json", "count", per_exchange,
     "./suite count --data nearly-sorted --programs bubble-fixed,bubble-flagged,bubble-scan,pairs-serial,pairs-shared,"
     "qs-serial"),
    ("offload.md", r"some 5 ns here: ([\d.]+) us in the \[sample run\]", "sample-run.json", "run", launch_us,
     "./suite run"),
]


class DocsFiguresTest(unittest.TestCase):
    def test_quoted_figures_are_the_recorded_runs(self):
        for name, quote, record, kind, figures, command in CASES:
            with self.subTest(doc=name, quote=quote):
                text = doc(name)
                found = re.search(quote, text)
                self.assertIsNotNone(found, "docs/%s no longer quotes this as the test reads it" % name)
                report = recorded(record, kind)
                self.assertEqual(tuple(number(g) for g in found.groups()), tuple(number(str(f)) for f in figures(report)))
                self.assertIn("`%s" % command, text, "docs/%s names no command %r" % (name, command))
                self.assertIn(record, text, "docs/%s does not point to %s" % (name, record))
                words = command.split()[1:]
                self.assertTrue(all(w in report.command for w in words), "%s was not made by %r: %s" % (
                    record, command, report.command))


if __name__ == "__main__":
    unittest.main(verbosity=2)
