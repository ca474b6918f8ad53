#!/usr/bin/env python3
"""Tests of what a run prints, made from its record: `suite report FILE` against the run's own
output, its header and exit status, and the docs' sample table, which must be what the runner
prints from the sample JSON, with the README's table an excerpt of it and the README's machine
the JSON's."""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

import runner_fixtures as fx
from runner.render import documents, export_text, run_tables
from runner.records import loader

SOURCE = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..")
SUITE = os.path.join(SOURCE, "suite")
SAMPLE_JSON = os.path.join(SOURCE, "docs", "sample-run.json")
SAMPLE_TABLE = os.path.join(SOURCE, "docs", "sample-table.txt")
README = os.path.join(SOURCE, "README.md")


def suite_report(*args):
    return subprocess.run([sys.executable, SUITE, "report", *args], capture_output=True, text=True, timeout=60)


def excerpt_problem(excerpt, whole):
    """Why `excerpt` is not an excerpt of `whole`, or None: each of its blank-line separated
    paragraphs must stand in `whole` as consecutive lines, the paragraphs in their order."""
    lines = whole.splitlines()
    at = 0
    for paragraph in [p for p in re.split(r"\n\s*\n", excerpt.strip("\n")) if p.strip()]:
        rows = paragraph.splitlines()
        starts = [k for k in range(at, len(lines) - len(rows) + 1) if lines[k:k + len(rows)] == rows]
        if not starts:
            return "not in the rendering, in this order: %r" % rows[0]
        at = starts[0] + len(rows)
    return None


def readme_sample():
    """The README's sample table: its first code block without a language."""
    with open(README) as f:
        found = re.search(r"(?ms)^```\n(.*?)^```$", f.read())
    return found.group(1)


class OutputTest(unittest.TestCase):
    def test_excerpt_check(self):
        whole = "a 1\nb 2\nc 3\n\nnote x\n\nsum 6\n"
        cases = [("a 1\nb 2\nc 3\n", None), ("b 2\nc 3\n\nsum 6\n", None), ("note x\n", None),
                 ("a 1\nb 2\nc 4\n", "'a 1'"),         # a figure the rendering does not show
                 ("a 1\nc 3\n", "'a 1'"),              # a row left out of the middle of a table
                 ("sum 6\n\na 1\n", "'a 1'"),          # paragraphs out of order
                 ("a 1\n\nb 2\n", None),               # two paragraphs in order, each consecutive
                 ("a 1\nb 2\nc 3\nnote x\n", "'a 1'")]  # a blank line the rendering has, dropped
        for excerpt, problem in cases:
            with self.subTest(excerpt=excerpt):
                found = excerpt_problem(excerpt, whole)
                if problem is None:
                    self.assertIsNone(found)
                else:
                    self.assertIn(problem, found)

    def test_sample_table_is_the_runners_rendering(self):
        done = suite_report(SAMPLE_JSON)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(SAMPLE_TABLE) as f:
            self.assertEqual(f.read(), done.stdout, "regenerate: ./suite report docs/sample-run.json > "
                                                    "docs/sample-table.txt")
        with open(SAMPLE_JSON) as f:
            command = json.load(f)["command"]
        self.assertEqual(done.stdout.splitlines()[0], "$ " + " ".join(command))

    def test_readme_sample_is_an_excerpt(self):
        sample = readme_sample()
        self.assertIn("median s", sample)
        self.assertIsNone(excerpt_problem(sample, export_text.sections(run_tables.run_sections(loader.load(SAMPLE_JSON)))))

    def test_readme_machine_is_the_samples(self):
        # The README names the machine of its sample ("A run on a 15-vCPU AMD EPYC, ..."): the
        # JSON's machine, its logical CPUs and its model.
        with open(README) as f:
            found = re.search(r"A run on an? (\d+)-vCPU (.+?), a shared", f.read())
        self.assertIsNotNone(found, "the README no longer names its sample's machine as this test reads it")
        with open(SAMPLE_JSON) as f:
            machine = json.load(f)["machine"]
        self.assertEqual((int(found.group(1)), found.group(2)), (machine["logical_cpus"], machine["cpu_model"]))

    def test_header(self):
        plain = ["suite", "run", "--json", "my run.json"]
        cases = [  # the command recorded, the machine's changes, the header's lines
            (plain, {}, ["$ suite run --json 'my run.json'",
                         "# started 2026-12-30T08:00:00+0000 on AMD EPYC, 15 logical CPUs (15 usable), 16.0 GiB, "
                         "Debian GNU/Linux 12",
                         "# c++ 12.2.0, Release build, native ON, pairs-offload host only"]),
            (plain, dict(logical_cpus=None, memory_bytes=None, build_type=None, offload={"image": "nvptx-none"}),
             ["$ suite run --json 'my run.json'",
              "# started 2026-12-30T08:00:00+0000 on AMD EPYC, Debian GNU/Linux 12",
              "# c++ 12.2.0, pairs-offload image nvptx-none"]),
            # a command and a machine that hold control characters, shown escaped
            (["suite", "run", "--chart", "a\rb\x1b]0;t\x07.png"], dict(cpu_model="AMD\x1b[2J EPYC"),
             ["$ suite run --chart 'a\\rb\\x1b]0;t\\x07.png'",
              "# started 2026-12-30T08:00:00+0000 on AMD\\x1b[2J EPYC, 15 logical CPUs (15 usable), 16.0 GiB, "
              "Debian GNU/Linux 12",
              "# c++ 12.2.0, Release build, native ON, pairs-offload host only"]),
        ]
        for command, changes, lines in cases:
            with self.subTest(command=command, changes=changes):
                made = fx.report([fx.result("pairs-serial", [0.1])], **changes)
                made.command = command
                self.assertEqual(export_text.header(documents.of("run", made)).splitlines(), lines)

    def test_report_of_a_file(self):
        # The run's status comes back with its tables; a file that is no run's report stops the command.
        with open(SAMPLE_JSON) as f:
            sample = json.load(f)
        failed = dict(sample, verdict="FAIL", failures=["qs-serial: exit status 1"])
        with tempfile.TemporaryDirectory() as folder:
            paths = {}
            for name, data in (("failed", failed), ("other", {"format": 3, "points": []}), ("older", dict(sample, format=2))):
                paths[name] = os.path.join(folder, name + ".json")
                with open(paths[name], "w") as f:
                    json.dump(data, f)
            cases = [([paths["failed"]], 1, "FAIL qs-serial: exit status 1", ""),
                     ([SAMPLE_JSON, "--wide"], 0, "compare-exchanges", ""),
                     ([paths["other"]], 2, "", "is not a report of suite run"),
                     ([paths["older"]], 2, "", "has report format 2"),
                     ([os.path.join(folder, "none.json")], 2, "", "cannot read")]
            for args, status, out, err in cases:
                with self.subTest(args=args):
                    done = suite_report(*args)
                    self.assertEqual(done.returncode, status, done.stderr)
                    self.assertIn(out, done.stdout)
                    self.assertIn(err, done.stderr)
                    if status == 2:
                        self.assertEqual(done.stdout, "")
                        self.assertEqual(len(done.stderr.splitlines()), 1)


if __name__ == "__main__":
    unittest.main()
