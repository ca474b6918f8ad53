#!/usr/bin/env python3
"""Tests of the exports: every report kind's document, each cell the figure of its record in the
JSON, shown by every renderer; prose whole where it is not the terminal's; Markdown tables with the
text's cells (and as many in every row as in the header), CSV that reads back to the JSON's figures
and keeps a path with a comma or a quote in one cell, `suite report --format/--output` and its
refusals, for reports of run, scale, count and compare."""
import copy
import csv
import dataclasses
import html
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import runner_fixtures  # noqa: F401  (the runner's package on the path)
from runner.render import breakdown, documents, export_csv, export_markdown, export_text, formats, record_table
from runner.records import readback
from runner.render import document as document_
from runner.render.document import Cell
from runner.records.run_report import Breakdown

SOURCE = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..")
SUITE = os.path.join(SOURCE, "suite")
SAMPLE_JSON = os.path.join(SOURCE, "docs", "sample-run.json")
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")


def load(path):
    with open(path) as f:
        return json.load(f)


def reports():
    """(kind, JSON form) of the sample run and of the recorded scale, count and compare reports (a
    comparison of two builds of format 1, which keeps its text, and one of two reports), and the
    docs' count on other data, with its preparation apart."""
    return [(readback.kind_of(data), data) for data in [load(SAMPLE_JSON)] + [
        load(os.path.join(FIXTURES, name + ".json")) for name in ("scale", "count", "compare", "compare-reports")] + [
        load(os.path.join(os.path.dirname(SAMPLE_JSON), "count-nearly-sorted.json"))]]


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


CHARTS = shutil.which("gnuplot") is not None   # a page of a run, scale or count draws its charts with it


def document(kind, data, wide=False):
    return documents.of(kind, readback.typed(kind, data), wide)


def field_of(record, path):
    for name in path.split("."):
        record = record.get(name) if isinstance(record, dict) else None
    return record


def at(data, source):
    """The record of the JSON form `data` at `source` (("programs", 3), ("series", 0, "points", 2))."""
    for step in source:
        data = data[step]
    return data


def exact(value):
    """A cell's exact value as the JSON holds it: a ratio as its fields, an interval as its two ends."""
    if dataclasses.is_dataclass(value):
        return dataclasses.asdict(value)
    return list(value) if isinstance(value, tuple) else value


class DocumentTest(unittest.TestCase):
    def test_every_cell_holds_its_records_figure(self):
        # Every cell of a record's row in a column of a field, of every kind: the JSON's figure itself.
        for kind, data in reports():
            for wide in (False, True):
                with self.subTest(kind=kind, wide=wide):
                    found = document(kind, data, wide)
                    checked = 0
                    for table in found.tables() + [t for _, blocks in found.below for t in blocks]:
                        for row in (r for r in table.rows if r.source):
                            record = at(data, row.source)
                            for column, cell in zip(table.columns, row.cells):
                                if column.field is None or cell.value is None:
                                    continue
                                wanted = field_of(record, column.field)
                                if column.field == "summary.low_s":
                                    wanted = [wanted, record["summary"]["high_s"]]
                                self.assertEqual(exact(cell.value), wanted, (table.headers, column.name))
                                checked += 1
                    self.assertGreater(checked, 5)

    def test_every_renderer_shows_the_cells(self):
        # Each renderer of each kind shows the document's cells: the text's rows, Markdown's tables,
        # the page's fields and exact figures, the CSV's records.
        for kind, data in reports():
            with self.subTest(kind=kind):
                found = document(kind, data)
                lines = formats.FORMS["text"].render(found).splitlines()
                page = formats.FORMS["html"].render(found) if CHARTS or kind == "compare" else None
                tables = markdown_tables(formats.FORMS["markdown"].render(found))
                shown = found.tables() + [t for _, blocks in found.below for t in blocks]
                self.assertEqual(len(tables), len(shown))
                for table, markdown in zip(shown, tables):
                    self.assertEqual([[unescaped(c) for c in row] for row in markdown],
                                     [table.headers] + [[c.bracketed.strip() for c in r.cells] for r in table.rows])
                for table in found.tables():
                    for row in table.rows:
                        cells = r"\s+".join(re.escape(c.text.strip()) for c in row.cells if c.text.strip())
                        self.assertTrue(any(re.fullmatch(r"\s*" + cells, line) for line in lines), cells)
                        for column, cell in zip(table.columns, row.cells):
                            if not (row.program and column.field) or cell.value is None:
                                continue
                            value = getattr(cell.value, "median", cell.value)
                            if page and isinstance(value, (int, float)) and not isinstance(cell.value, tuple):
                                self.assertIn('data-field="%s%s" data-value="%r"' % (
                                    column.field, ".median" if value is not cell.value else "", value), page)
                rows = list(csv.DictReader(io.StringIO(formats.FORMS["csv"].render(found), newline="")))
                self.assertEqual(len(rows), len(found.records.rows))
                self.assertEqual(list(rows[0]), found.records.headers)

    @unittest.skipUnless(CHARTS, "the page's charts need gnuplot (Debian package gnuplot-nox)")
    def test_page_of_a_run_with_textbook_rows(self):
        # The textbook table's rows are no program results: the page of a run with --textbook (a
        # "median s" and a "speed-up" column, as the scaling table has) shows them, as the text does.
        data = load(SAMPLE_JSON)
        run = {"wall_s": 0.1, "user_s": 0.1, "sys_s": 0.0, "maxrss_kib": 1500, "exit": 0,
               "stdout": data["programs"][4]["runs"][-1]["stdout"], "stderr": "", "counted": True, "round": 1}
        summary = dict(data["programs"][4]["summary"], median_s=0.1, low_s=None, high_s=None, min_s=0.1, max_s=0.1,
                       rounds=1)
        data["textbook"] = [{"program": "pairs-serial", "loop": "pairs", "n": 20000, "verdict": "ok", "problems": [],
                             "runs": [run], "loop_runs": [run], "summary": summary, "loop_summary": summary,
                             "vs_textbook": {"median": 0.0123, "low": None, "high": None, "rounds": 1}}]
        page = formats.rendered("html", data)
        self.assertIn("<td>pairs</td>", page)
        self.assertIn("0.0123", page)
        self.assertEqual(page.count("<tr data-program="), 2 * len(data["programs"]) + 2 * len(data["scaling"]))

    def test_breakdown_section(self):
        # A breakdown's table stands between the line that names it and those on its regions and
        # floors, in one section: only its rows are cells, the lines around it whole sentences.
        split = Breakdown(program="pairs-shared", parts={"start and exit": 0.001, "fill": 0.0016, "compute": 0.3},
                          rounds=5, wall_s=0.31, main_s=0.305, program_s=0.3, counts={},
                          regions={"count": 10, "fork_join_s": 0.001, "compute_slowest_s": 0.2,
                                   "waiting_of_others_thread_s": 0.01}, floor_s=0.25)
        found = breakdown.sections([split])[0]
        self.assertEqual([type(b).__name__ for b in found], ["Prose", "Table", "Prose"])
        self.assertEqual(found[1].headers, ["part", "seconds", "share"])
        self.assertEqual([c.text for c in found[1].rows[0].cells], ["start and exit", "0.001", "0.3%"])
        self.assertEqual(found[1].rows[0].cells[1].value, 0.001)
        self.assertEqual([c.align for c in found[1].columns], [document_.LEFT, document_.RIGHT, document_.RIGHT])
        self.assertEqual(len(found[2].lines), 2)   # per region, floor
        self.assertTrue(found[2].lines[0].text.startswith("per region (10)"))

    def test_alignment_as_printed(self):
        # The wide table right-aligns N to floor s, CPU s among them though its every cell fills its column.
        wide = document("run", load(SAMPLE_JSON), True).tables()
        self.assertEqual(wide[1].headers[8], "CPU s")
        self.assertEqual({k for k, c in enumerate(wide[1].columns) if c.align == document_.RIGHT}, set(range(2, 16)))
        self.assertEqual({c.align for c in wide[0].columns}, {document_.LEFT})   # the lines, left

    def test_interval_cells(self):
        cases = [(Cell("1.01", None, "1.00-1.02"), "1.01 1.00-1.02", "1.01 (1.00-1.02)"),
                 (Cell("1.01", None, "1.00-1.04", "!"), "1.01 1.00-1.04!", "1.01 (1.00-1.04)!"),
                 (Cell("1.01", None, None, "!"), "1.01!", "1.01!"), (Cell("-"), "-", "-"),
                 (Cell("6,250-12,500"), "6,250-12,500", "6,250-12,500")]
        for cell, text, bracketed in cases:
            self.assertEqual((cell.text, cell.bracketed), (text, bracketed))

    def test_prose_is_whole(self):
        # The terminal's text wraps a long note to its width; Markdown and the page keep it one sentence.
        data = load(SAMPLE_JSON)
        note = "a note " * 40 + "that ends here"
        data["notes"] = [note.strip()]
        found = document("run", data)
        text, markdown = formats.FORMS["text"].render(found), formats.FORMS["markdown"].render(found)
        self.assertTrue(all(len(line) <= export_text.FOOTER_COLUMNS for line in text.splitlines()
                            if line.startswith(("note:", "  a note"))))
        self.assertIn("**note** " + note.strip() + "\n", markdown)
        if not CHARTS:
            return
        page = formats.FORMS["html"].render(found)
        self.assertIn("<strong>note</strong> " + note.strip() + "</p>", page)
        # a warning marked, alone as in a list
        self.assertIn('<p class="warning"><strong>warning</strong> ' + html.escape(data["warnings"][0]) + "</p>", page)
        self.assertNotIn("&nbsp;&nbsp;", markdown.split("## The machine")[0].split("| line |")[1].split("\n\n", 2)[2])


class MarkdownTest(unittest.TestCase):
    def test_markup_in_a_cell(self):
        # A program's line holding a bar, a backquote or an asterisk stays one cell of its row.
        data = with_line(load(SAMPLE_JSON), "1 | 2 `x` *y* <b>")
        made = export_markdown.render(document("run", data))
        lines = markdown_tables(made)[0]
        self.assertEqual({len(row) for row in lines}, {2})
        self.assertEqual(unmarked(lines[1][1]), "1 | 2 `x` *y* <b>")
        self.assertNotIn("<b>", made)

    def test_intervals_in_brackets(self):
        data = load(SAMPLE_JSON)
        text = export_markdown.render(document("run", data))
        ratio = data["programs"][1]["vs_floor"]   # bubble-fixed's, as the table rounds it
        self.assertIn("| %.2f (%.2f-%.2f) |" % (ratio["median"], ratio["low"], ratio["high"]), text)
        self.assertNotRegex(text, r"\d\.\d\d \d\.\d\d-\d")
        self.assertIn("**warning** " + data["warnings"][0].split(":")[0] + ":", text)


class CsvTest(unittest.TestCase):
    def rows(self, kind, data):
        return list(csv.DictReader(io.StringIO(export_csv.render(document(kind, data)), newline="")))

    def test_each_scale_row_keeps_its_verdict(self):
        # A point's verdict (its check) in its own column, a failed point with no figure, the fit's
        # verdict on the break-even beside it under its own name.
        data = load(os.path.join(FIXTURES, "scale.json"))
        series = data["series"][-1]
        cases = [  # the point's verdict and problems, the fit's verdict
            ("ok", [], None), ("FAIL", ["wrong line"], "agrees"), ("not timed", [], "contradicted")]
        for verdict, problems, fit in cases:
            with self.subTest(verdict=verdict, fit=fit):
                series["points"][0].update(verdict=verdict, problems=problems)
                series["verdict"] = fit
                rows = [r for r in self.rows("scale", data) if (r["program"], r["team"]) == (
                    series["program"], str(series["team"]))]
                self.assertEqual([r["verdict"] for r in rows], [verdict] + [p["verdict"] for p in series["points"][1:]])
                self.assertEqual({r["break_even_verdict"] for r in rows}, {fit or ""})
                figures = {v for k, v in rows[0].items() if k.startswith(("summary.", "vs_floor"))}
                if verdict == "ok":
                    self.assertNotEqual(rows[0]["summary.median_s"], "")
                else:
                    self.assertEqual(figures, {""})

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
                    records_ = data["programs"] + data["textbook"] + data.get("preparation", [])
                self.assertEqual(len(rows), len(records_))
                for row, record in zip(rows, records_):
                    for path, value in record_table.flat({k: v for k, v in record.items() if k != "runs"}, "",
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
