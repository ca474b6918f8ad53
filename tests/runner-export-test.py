#!/usr/bin/env python3
"""Tests of the exports: the text report cut into its tables, Markdown tables with the text's cells
(and as many in every row as in the header), CSV that reads back to the JSON's figures and keeps a
path with a comma or a quote in one cell, `suite report --format/--output` and its refusals, for
reports of run, scale, count and compare."""
import copy
import csv
import io
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

import runner_fixtures  # noqa: F401  (the runner's package on the path)
from runner import breakdown, export_csv, export_markdown, exports
from runner.records import Breakdown

SOURCE = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..")
SUITE = os.path.join(SOURCE, "suite")
SAMPLE_JSON = os.path.join(SOURCE, "docs", "sample-run.json")
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")


def load(path):
    with open(path) as f:
        return json.load(f)


def reports():
    """(kind, JSON form) of the sample run and of the recorded scale, count and compare reports."""
    return [(exports.kind_of(data), data) for data in [load(SAMPLE_JSON)] + [
        load(os.path.join(FIXTURES, name + ".json")) for name in ("scale", "count", "compare")]]


def markdown_tables(text):
    """Every Markdown table of `text` as lists of cells per row (the alignment row left out), cut at
    the bars a reader of GitHub's Markdown cuts at: those not escaped."""
    tables, current = [], []
    for line in text.splitlines() + [""]:
        if line.startswith("|"):
            current.append([c.strip() for c in re.split(r"(?<!\\)\|", line.strip())[1:-1]])
        elif current:
            tables.append([row for row in current if not all(re.fullmatch(r"-+:?", c) for c in row)])
            current = []
    return tables


def unescaped(cell):
    """A Markdown cell's text: escapes undone, its indent's no-break spaces dropped."""
    return re.sub(r"\\(.)", r"\1", cell.replace("&nbsp;", " ")).strip()


def unmarked(cell):
    """A Markdown cell as the text table shows it: escapes undone, the interval's brackets taken off."""
    cell = re.sub(r"\\(.)", r"\1", cell.replace("&nbsp;", " ")).strip()
    return re.sub(r"^(\d[\d.]*) \((\d[\d.]*-\d[\d.]*)\)(!?)$", r"\1 \2\3", cell)


def with_line(data, line):
    """The sample run with its first program's last run printing `line`."""
    made = copy.deepcopy(data)
    made["programs"][0]["runs"][-1]["stdout"] = line + "\n"
    return made


class BlocksTest(unittest.TestCase):
    def test_tables_cut_where_printed(self):
        # A breakdown's table stands between the lines that name it and those on its regions and
        # floors, in one paragraph: only its rows are cells, the lines around it stay lines.
        split = Breakdown(program="pairs-shared", parts={"start and exit": 0.001, "fill": 0.0016, "compute": 0.3},
                          rounds=5, wall_s=0.31, main_s=0.305, program_s=0.3, counts={},
                          regions={"count": 10, "fork_join_s": 0.001, "compute_slowest_s": 0.2,
                                   "waiting_of_others_thread_s": 0.01}, floor_s=0.25)
        found = exports.blocks(breakdown.tables([split]))
        self.assertEqual([type(b).__name__ for b in found], ["list", "TextTable", "list"])
        self.assertEqual(found[1].headers, ["part", "seconds", "share"])
        self.assertEqual(found[1].rows[0], ["start and exit", "0.001", "0.3%"])
        self.assertEqual(found[1].right, {1, 2})
        self.assertEqual(len(found[2]), 2)   # per region, floor
        self.assertTrue(found[2][0].startswith("per region (10)"))

    def test_alignment_as_printed(self):
        # The wide table right-aligns N to floor s, CPU s among them though its every cell fills its column.
        record = exports.typed("run", load(SAMPLE_JSON))
        wide = [b for b in exports.blocks(exports.text_report("run", record, True)) if isinstance(b, exports.TextTable)]
        self.assertEqual(wide[1].headers[8], "CPU s")
        self.assertEqual(wide[1].right, set(range(2, 16)))
        self.assertEqual(wide[0].right, set())   # the lines, left

    def test_cells_with_spaces(self):
        text = "a    b\n---  --------------\nx    1.01 1.00-1.02\nyy   -\nnote: after"
        found = exports.blocks(text)
        self.assertEqual(found[0].rows, [["x", "1.01 1.00-1.02"], ["yy", "-"]])
        self.assertEqual(found[1], ["note: after"])

    def test_interval_cells(self):
        cases = [("1.01 1.00-1.02", "1.01 (1.00-1.02)"), ("1.01 1.00-1.04!", "1.01 (1.00-1.04)!"),
                 ("0.123 0.110-0.130", "0.123 (0.110-0.130)"), ("1.01", "1.01"), ("-", "-"),
                 ("0 0 16331 21720", "0 0 16331 21720"), ("6,250-12,500", "6,250-12,500"),
                 ("0.003-0.004", "0.003-0.004")]
        for cell, shown in cases:
            self.assertEqual(exports.interval_cell(cell), shown)


class MarkdownTest(unittest.TestCase):
    def test_tables_are_the_text_tables(self):
        # Every table of every kind: as many cells in each row as in its header, the text table's cells.
        for kind, data in reports():
            for wide in (False, True):
                with self.subTest(kind=kind, wide=wide):
                    record = exports.typed(kind, data)
                    shown = exports.blocks(exports.text_report(kind, record, wide))
                    text_tables = [b for b in shown if isinstance(b, exports.TextTable)]
                    text_tables += exports.wide_tables(kind, record, shown)   # below them, the wide columns
                    found = markdown_tables(export_markdown.render(kind, record, wide))
                    self.assertEqual(len(found), len(text_tables))
                    for table, text in zip(found, text_tables):
                        self.assertEqual({len(row) for row in table}, {len(text.headers)}, table[0])
                        # The text's cells with their intervals bracketed, as interval_cell's cases show.
                        self.assertEqual([[unescaped(c) for c in row] for row in table],
                                         [[exports.interval_cell(c.strip()) for c in row]
                                          for row in [text.headers] + text.rows])

    def test_markup_in_a_cell(self):
        # A program's line holding a bar, a backquote or an asterisk stays one cell of its row.
        data = with_line(load(SAMPLE_JSON), "1 | 2 `x` *y* <b>")
        kind, record = "run", exports.typed("run", data)
        lines = markdown_tables(export_markdown.render(kind, record))[0]
        self.assertEqual({len(row) for row in lines}, {2})
        self.assertEqual(unmarked(lines[1][1]), "1 | 2 `x` *y* <b>")
        self.assertNotIn("<b>", export_markdown.render(kind, record))

    def test_intervals_in_brackets(self):
        data = load(SAMPLE_JSON)
        text = export_markdown.render("run", exports.typed("run", data))
        ratio = data["programs"][1]["vs_floor"]   # bubble-fixed's, as the table rounds it
        self.assertIn("| %.2f (%.2f-%.2f) |" % (ratio["median"], ratio["low"], ratio["high"]), text)
        self.assertNotRegex(text, r"\d\.\d\d \d\.\d\d-\d")
        self.assertIn("**warning** " + data["warnings"][0].split(":")[0] + ":", text)


class CsvTest(unittest.TestCase):
    def rows(self, kind, data):
        return list(csv.DictReader(io.StringIO(export_csv.render(kind, data), newline="")))

    def test_figures_read_back(self):
        # Every figure of each record, as the JSON holds it, in the column named by its path.
        for kind, data in reports():
            with self.subTest(kind=kind):
                rows = self.rows(kind, data)
                if kind == "run":
                    records_ = data["programs"] + data["scaling"]
                elif kind == "scale":
                    records_ = [p for s in data["series"] for p in s["points"]]
                elif kind == "compare":
                    records_ = data["rows"]
                else:
                    records_ = data["programs"] + data["textbook"]
                self.assertEqual(len(rows), len(records_))
                for row, record in zip(rows, records_):
                    for path, value in export_csv.flat({k: v for k, v in record.items() if k != "runs"}, "",
                                                       {}).items():
                        if isinstance(value, bool) or value is None:
                            continue
                        if isinstance(value, (int, float)):
                            self.assertEqual(float(row[path]), value, path)
                            self.assertNotRegex(row[path], r"[%,\s]|[a-df-z]", path)
                if kind == "run":
                    self.assertIn("vs_floor.low", rows[1])
                    self.assertIn("vs_floor.high", rows[1])
                    self.assertEqual(float(rows[1]["summary.median_s"]), data["programs"][1]["summary"]["median_s"])

    def test_failed_records_show_no_figures(self):
        # A record that failed its check keeps its verdict and problems but no figure of its runs.
        data = load(SAMPLE_JSON)
        data["programs"][1].update(verdict="FAIL", problems=["%s: exit status 3" % data["programs"][1]["program"]])
        rows = self.rows("run", data)
        self.assertEqual((rows[1]["verdict"], rows[1]["summary.median_s"], rows[1]["summary.min_s"]), ("FAIL", "", ""))
        self.assertEqual(float(rows[0]["summary.median_s"]), data["programs"][0]["summary"]["median_s"])
        self.assertIn("exit status 3", rows[1]["problems"])

    def test_digits_signs_and_quotes(self):
        # A figure with every digit, a negative one, and texts holding commas, quotes and line ends.
        data = load(SAMPLE_JSON)
        first = data["programs"][0]
        first["summary"]["median_s"] = 0.12345678901234567
        first["floor_terms"]["fill"] = -1.5e-07
        first["work"] = {"compare_exchanges": 123456789012345678}
        first["problems"] = ['printed "0 1, 2"\nnot "0 1 2"', "exit status 1"]
        first["method"] = 'a, "quoted" method'
        rows = self.rows("run", data)
        self.assertEqual(len(rows), len(data["programs"]))
        self.assertEqual(float(rows[0]["summary.median_s"]), 0.12345678901234567)
        self.assertEqual(float(rows[0]["floor_terms.fill"]), -1.5e-07)
        self.assertEqual(int(rows[0]["work.compare_exchanges"]), 123456789012345678)
        self.assertEqual(rows[0]["problems"], 'printed "0 1, 2"\nnot "0 1 2"; exit status 1')
        self.assertEqual(rows[0]["method"], 'a, "quoted" method')
        self.assertEqual(rows[1]["program"], data["programs"][1]["program"])

    def test_path_with_a_comma_and_a_quote(self):
        kind, data = reports()[2]
        data = copy.deepcopy(data)
        tree = '/tmp/my "count", tree'
        for c in data["programs"]:
            c["tree"] = tree
        rows = self.rows(kind, data)
        self.assertEqual({row["tree"] for row in rows if row["record"] == "programs"}, {tree})
        self.assertEqual(len({len(row) for row in rows}), 1)


def suite(*args):
    return subprocess.run([sys.executable, SUITE, *args], capture_output=True, text=True, timeout=120)


class ReportCommandTest(unittest.TestCase):
    def test_formats_and_output(self):
        with tempfile.TemporaryDirectory() as folder:
            target = os.path.join(folder, "target.md")
            link = os.path.join(folder, "link.md")
            with open(target, "w") as f:
                f.write("old")
            os.chmod(target, 0o640)
            os.symlink("target.md", link)
            done = suite("report", SAMPLE_JSON, "--format", "markdown", "--output", link)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(done.stdout, "")
            self.assertTrue(os.path.islink(link))   # written through the link, keeping the file's mode
            self.assertEqual(os.stat(target).st_mode & 0o777, 0o640)
            with open(target) as f:
                self.assertEqual(f.read(), suite("report", SAMPLE_JSON, "--format", "markdown").stdout)
            self.assertEqual(sorted(os.listdir(folder)), ["link.md", "target.md"])   # nothing left beside
            done = suite("report", SAMPLE_JSON, "--format", "csv")
            self.assertEqual(len(list(csv.reader(io.StringIO(done.stdout)))), 11)
            for kind, name in (("scale", "scale.json"), ("count", "count.json"), ("compare", "compare.json")):
                done = suite("report", os.path.join(FIXTURES, name), "--format", "markdown")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn("| program |", done.stdout)
                done = suite("report", os.path.join(FIXTURES, name))
                self.assertEqual(done.returncode, 0, done.stderr)

    def test_comparison_written(self):
        # A comparison of two reports writes its JSON and exports; `report` makes the same of the JSON.
        with tempfile.TemporaryDirectory() as folder:
            paths = {form: os.path.join(folder, "ab." + form) for form in ("json", "csv", "md")}
            done = suite("compare", SAMPLE_JSON, SAMPLE_JSON, "--json", paths["json"], "--csv", paths["csv"],
                         "--markdown", paths["md"])
            self.assertEqual(done.returncode, 0, done.stderr)
            median = "%.3f" % load(SAMPLE_JSON)["programs"][1]["summary"]["median_s"]   # bubble-fixed's
            with open(paths["md"]) as f:
                self.assertIn("| bubble-fixed | %s | %s | 1.000 |" % (median, median), f.read())
            with open(paths["csv"], newline="") as f:
                rows = list(csv.DictReader(f))
            sample = load(SAMPLE_JSON)
            self.assertEqual([r["program"] for r in rows], [p["program"] for p in sample["programs"]])
            self.assertEqual([float(r["a_median_s"]) for r in rows], [p["summary"]["median_s"]
                                                                       for p in sample["programs"]])
            self.assertEqual({r["verdict"] for r in rows}, {"no difference"})
            for form, option in (("csv", "csv"), ("md", "markdown")):
                again = subprocess.run([sys.executable, SUITE, "report", paths["json"], "--format", option],
                                       capture_output=True, timeout=60)
                with open(paths[form], "rb") as f:
                    self.assertEqual(f.read(), again.stdout)
            self.assertEqual(suite("report", paths["json"]).stdout.splitlines()[3], done.stdout.splitlines()[0])

    def test_refusals(self):
        with tempfile.TemporaryDirectory() as folder:
            cases = [(["--output", SAMPLE_JSON], "is the report it reads"),
                     (["--output", folder], "is a directory"),
                     (["--output", os.path.join(folder, "no", "x.md")], "cannot write"),
                     (["--output", " "], "takes a path"),
                     (["--format", "pdf"], "invalid choice")]
            for args, message in cases:
                with self.subTest(args=args):
                    done = suite("report", SAMPLE_JSON, "--format", "markdown", *args)
                    self.assertEqual(done.returncode, 2)
                    self.assertIn(message, done.stderr)
                    self.assertEqual(done.stdout, "")
            done = suite("compare", "--counts", SAMPLE_JSON, SAMPLE_JSON, "--html", os.path.join(folder, "c.html"))
            self.assertEqual(done.returncode, 2)
            self.assertIn("--html applies to comparing times", done.stderr)
            done = suite("compare", SAMPLE_JSON, SAMPLE_JSON, "--csv", os.path.join(folder, "c.csv"), "--json",
                         os.path.join(folder, "c.csv"))
            self.assertEqual(done.returncode, 2)
            self.assertIn("--json and --csv would write one file", done.stderr)
            fifo = os.path.join(folder, "fifo.json")
            os.mkfifo(fifo)   # not opened: opening it would wait for a writer
            done = suite("report", fifo, "--format", "csv")
            self.assertEqual(done.returncode, 2)
            self.assertIn("is a FIFO, not a report file", done.stderr)
            other = os.path.join(folder, "other.json")
            with open(other, "w") as f:
                json.dump({"format": 4, "points": []}, f)
            done = suite("report", other, "--format", "csv")
            self.assertEqual(done.returncode, 2)
            self.assertIn("is not a report of suite run", done.stderr)


if __name__ == "__main__":
    unittest.main()
