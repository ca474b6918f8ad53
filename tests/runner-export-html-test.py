#!/usr/bin/env python3
"""Tests of the HTML report without a browser: docs/sample-run.html is what the runner makes of
docs/sample-run.json; each page's measured cells show their record's figures (a page with another
number, or rows out of the records' order, is caught); nothing outside the page is named; the
charts are gnuplot's, inline, with ids of their own. Skipped (77) without gnuplot, which draws them."""
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

import runner_fixtures  # noqa: F401  (the runner's package on the path)
from runner.render import formats
from runner.records import readback

SOURCE = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..")
SUITE = os.path.join(SOURCE, "suite")
SAMPLE_JSON = os.path.join(SOURCE, "docs", "sample-run.json")
SAMPLE_HTML = os.path.join(SOURCE, "docs", "sample-run.html")
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")


class Cells(html.parser.HTMLParser):
    """The page's rows of records: program -> [(field, value, low, high, text)], in page order,
    and every URL the page names."""

    def __init__(self):
        super().__init__()
        self.rows, self.cell, self.urls, self.ids = [], None, [], []

    def handle_starttag(self, tag, attrs):
        found = dict(attrs)
        for name in ("src", "href", "xlink:href", "action", "data"):
            if name in found and not found[name].startswith("#"):
                self.urls.append(found[name])
        if "id" in found:
            self.ids.append(found["id"])
        if tag in ("link", "img", "iframe", "object", "embed") or (tag == "script" and "src" in found):
            self.urls.append("<%s>" % tag)
        if tag == "tr" and "data-program" in found:
            self.rows.append((found["data-program"], []))
        if tag == "td" and "data-field" in found and self.rows:
            self.cell = [found["data-field"], found.get("data-value"), found.get("data-low"), found.get("data-high"),
                         ""]

    def handle_data(self, data):
        if self.cell is not None:
            self.cell[4] += data

    def handle_endtag(self, tag):
        if tag == "td" and self.cell is not None:
            self.rows[-1][1].append(tuple(self.cell))
            self.cell = None


def field_value(record, path):
    for name in path.split("."):
        record = record.get(name) if isinstance(record, dict) else None
    return record


def page_problems(page, kind, data):
    """What in `page` is not the report `data`: a row out of the records' order, a cell whose exact
    figure or whose shown rounding is not its record's; a URL outside the page."""
    cells = Cells()
    cells.feed(page)
    if kind == "run":
        expected = data["programs"] + data["scaling"]
    elif kind == "scale":
        expected = [dict(p, program=s["program"]) for s in data["series"] for p in s["points"]]
    elif kind == "compare":
        expected = data["rows"]
    else:
        expected = data["programs"]
    problems = ["names %s" % url for url in cells.urls]
    rows = cells.rows[:len(expected)]
    if [name for name, _ in rows] != [r["program"] for r in expected]:
        return problems + ["rows %s for %s" % ([n for n, _ in rows], [r["program"] for r in expected])]
    for (name, found), record in zip(rows, expected):
        for field, value, low, high, text in found:
            if field == "verdict":
                exact, given = [record["verdict"]], [value]
            elif field.endswith(".median"):
                ratio = field_value(record, field[:-len(".median")])
                exact = [ratio["median"]] + ([ratio["low"], ratio["high"]] if ratio["low"] is not None else [])
                given = [value] + ([low, high] if low is not None else [])
            elif field == "summary.low_s":
                exact, given = [record["summary"]["low_s"], record["summary"]["high_s"]], [low, high]
            else:
                exact, given = [field_value(record, field)], [value]
            if field == "verdict":
                if given != exact or text != exact[0]:
                    problems.append("%s check %r, the report %r" % (name, text, exact[0]))
                continue
            shown = re.findall(r"\d[\d,]*(?:\.\d+)?", text)
            scale = 100 if field == "efficiency" else 1
            if [float(g) for g in given] != [float(x) for x in exact]:
                problems.append("%s %s: %s in the page, %s in the report" % (name, field, given, exact))
            elif len(shown) != len(exact) or any(
                    abs(float(s.replace(",", "")) - scale * x) > 0.5 * 10 ** -len((s.split(".") + [""])[1]) + 1e-12
                    for s, x in zip(shown, exact)):
                problems.append("%s %s shows %r for %s" % (name, field, text, exact))
    return problems


def render(path):
    done = subprocess.run([sys.executable, SUITE, "report", path, "--format", "html"], capture_output=True,
                          text=True, timeout=120)
    return done


class HtmlTest(unittest.TestCase):
    def test_sample_page_is_the_runners_rendering(self):
        done = render(SAMPLE_JSON)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(SAMPLE_HTML) as f:
            self.assertEqual(f.read(), done.stdout, "regenerate: ./suite report docs/sample-run.json --format html "
                                                    "--output docs/sample-run.html")

    def test_cells_are_the_reports(self):
        for name in [SAMPLE_JSON] + [os.path.join(FIXTURES, n + ".json") for n in ("scale", "count", "compare", "compare-reports")]:
            with self.subTest(report=os.path.basename(name)):
                with open(name) as f:
                    data = json.load(f)
                kind = readback.kind_of(data)
                page = formats.rendered("html", data)
                self.assertEqual(page_problems(page, kind, data), [])
                parsed = Cells()
                parsed.feed(page)
                self.assertEqual(len(parsed.ids), len(set(parsed.ids)), "ids repeated across the charts")
                self.assertGreaterEqual(page.count("<svg "), 0 if kind == "compare" else 1)
                self.assertNotIn("<?xml", page)

    def test_a_page_with_other_numbers_is_caught(self):
        # The check above fails on pages that are not their report: a median moved, a shown figure
        # rounded otherwise, two rows swapped, an image fetched from outside.
        with open(SAMPLE_JSON) as f:
            data = json.load(f)
        page = formats.rendered("html", data)
        median = repr(data["programs"][1]["summary"]["median_s"])
        shown = "%.3f" % data["programs"][1]["summary"]["median_s"]   # as the table rounds it
        first, second = data["programs"][1]["program"], data["programs"][2]["program"]
        doctored = [page.replace('data-value="%s"' % median, 'data-value="%s"' % (float(median) * 1.001), 1),
                    page.replace('data-value="%s">%s<' % (median, shown), 'data-value="%s">%.3f<' % (median, float(shown) + 0.001), 1),
                    page.replace('data-program="%s"' % first, 'data-program="x"', 1).replace(
                        'data-program="%s"' % second, 'data-program="%s"' % first, 1).replace(
                        'data-program="x"', 'data-program="%s"' % second, 1),
                    page.replace("</main>", '<img src="https://example.org/a.png"></main>')]
        for k, wrong in enumerate(doctored):
            with self.subTest(case=k):
                self.assertNotEqual(wrong, page)
                self.assertNotEqual(page_problems(wrong, "run", data), [])


if __name__ == "__main__":
    if shutil.which("gnuplot") is None:
        print("SKIPPED: the HTML report's charts need gnuplot (Debian package gnuplot-nox)")
        sys.exit(77)
    unittest.main()
