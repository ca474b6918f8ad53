#!/usr/bin/env python3
"""The table of programs (programs/programs.json) against everything that reads it: CMake's list in
the tree, the sources and the built programs, the runner's Program list, and work-count, whose
default run is every program in the table's order and which counts each row's work unit; a row
with a bad field is refused by CMake's reader and by the runner, each naming the row and the field.
Also the default array lengths and the chunk count as CMake sets them, the tree's lengths as the
built header gave them to work-count and as the runner reads them from the tree's cache, and
work-count's offloaded counts on the host whatever ACC_DEVICE_TYPE names.
Usage: runner-table-test.py --cmake PATH --work-count PATH --short-work-count PATH --build-dir DIR
       --sizes N N_LARGE CHUNKS --built N N_LARGE --programs NAME..."""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import runner_fixtures  # noqa: F401  (puts the runner on the import path)
from runner.system import build
from runner.base import programs
from runner.commands import scale
from runner.base.errors import SuiteError

SOURCE = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..")
READER = os.path.join(SOURCE, "cmake", "program-table.cmake")

parser = argparse.ArgumentParser()
parser.add_argument("--cmake", required=True)
parser.add_argument("--work-count", required=True)
parser.add_argument("--short-work-count", required=True, help="work-count built for N = 2, N_LARGE = 8")
parser.add_argument("--build-dir", required=True)
parser.add_argument("--sizes", nargs=3, type=int, required=True)
parser.add_argument("--built", nargs=2, type=int, required=True)
parser.add_argument("--max-n", type=int, required=True, help="the longest length the build accepts")
parser.add_argument("--programs", nargs="+", required=True, help="SORTSUITE_TABLE_PROGRAMS as the tree has it")
parser.add_argument("--left-out", nargs="*", default=[], help="SORTSUITE_LEFT_OUT_PROGRAMS: those the tree does not build")
OPTIONS, REST = parser.parse_known_args()

with open(programs.TABLE, encoding="utf-8") as table_file:
    ROWS = json.load(table_file)["programs"]
NAMES = [row["name"] for row in ROWS]
BUILT = [name for name in NAMES if name not in OPTIONS.left_out]

# Bad rows: (what is wrong, the row's index, the change, what both readers must name).
BAD_ROWS = [
    ("unknown model", 5, {"model": "gpu"}, ['row 6 (pairs-shared)', '"model"', "gpu"]),
    ("unknown length", 8, {"length": "N_HUGE"}, ['row 9 (qs-serial)', '"length"', "N_HUGE"]),
    ("links that are not the model's", 7, {"links": []}, ['row 8 (pairs-offload)', '"links"']),
    ("unknown work unit", 1, {"work": "swaps"}, ['row 2 (bubble-fixed)', '"work"', "swaps"]),
    ("unknown floor form", 4, {"floor": "pair_tiles"}, ['row 5 (pairs-serial)', '"floor"', "pair_tiles"]),
    ("unknown floor kernel", 8, {"floor_kernels": ["quicksort"]}, ['row 9 (qs-serial)', '"floor_kernels"',
                                                                   "quicksort"]),
    ("unknown region form", 9, {"region": "barrier"}, ['row 10 (qs-chunked)', '"region"', "barrier"]),
    ("exponent of a number form", 0, {"exponent": "3"}, ['row 1 (fill-only)', '"exponent"']),
    ("team exponent of one bound", 6, {"team_exponent": [1]}, ['row 7 (pairs-reduction)', '"team_exponent"']),
    ("unknown line", 0, {"line": "unsorted"}, ['row 1 (fill-only)', '"line"', "unsorted"]),
    ("counterpart of another length", 9, {"base": "pairs-serial"}, ['row 10 (qs-chunked)', '"base"',
                                                                    "pairs-serial"]),
    ("counterpart that is threaded", 6, {"base": "pairs-shared"}, ['row 7 (pairs-reduction)', '"base"']),
    ("name taken twice", 2, {"name": "bubble-fixed"}, ['row 3 (bubble-fixed)', '"name"']),
    ("name with a capital", 3, {"name": "Bubble-scan"}, ['row 4', '"name"', "Bubble-scan"]),
    ("empty method", 3, {"method": ""}, ['row 4 (bubble-scan)', '"method"']),
    ("misspelt field", 1, {"lenght": "N"}, ['row 2 (bubble-fixed)', '"lenght"']),
    ("missing field", 4, {"floor": None}, ['row 5 (pairs-serial)', '"floor"']),
    ("unknown textbook loop", 1, {"textbook": ["bubble-sorted"]}, ['row 2 (bubble-fixed)', '"textbook"',
                                                                  "bubble-sorted"]),
    ("textbook loop beside comparator calls", 8, {"textbook": ["pairs"]}, ['row 9 (qs-serial)', '"textbook"',
                                                                           "passes or sweeps"]),
]


def changed_table(index, change):
    """The table as JSON text with row `index` changed (a None value drops the field)."""
    rows = [dict(row) for row in ROWS]
    for key, value in change.items():
        if value is None:
            del rows[index][key]
        else:
            rows[index][key] = value
    return json.dumps({"programs": rows}, indent=1)


def cmake_reads(path):
    """CMake's reader run alone on the table at `path`: (exit status, standard output, messages)."""
    run = subprocess.run([OPTIONS.cmake, "-DSORTSUITE_PROGRAM_TABLE_FILE=" + path, "-P", READER],
                         capture_output=True, text=True)
    return run.returncode, run.stdout, " ".join(run.stderr.split())   # CMake wraps its messages


class TableTest(unittest.TestCase):
    def test_every_reader_has_the_table_in_its_order(self):
        self.assertEqual(OPTIONS.programs, NAMES)
        self.assertEqual([p.name for p in programs.PROGRAMS], NAMES)
        status, out, messages = cmake_reads(programs.TABLE)
        self.assertEqual((status, out.split()), (0, NAMES), messages)
        counted = json.loads(subprocess.run([OPTIONS.short_work_count], capture_output=True, text=True,
                                            check=True).stdout)
        self.assertEqual(list(counted["programs"]), BUILT)

    def test_the_tree_leaves_out_only_what_its_compiler_cannot_build(self):
        # Only a compiler without OpenACC leaves programs out, the OpenACC ones, which the runner
        # then leaves out of its work with a note.
        acc = [row["name"] for row in ROWS if row["model"] == "acc"]
        self.assertIn(OPTIONS.left_out, ([], acc))
        kept, note = build.tree_programs(OPTIONS.build_dir, programs.PROGRAMS)
        self.assertEqual([p.name for p in kept], BUILT)
        if OPTIONS.left_out:
            self.assertRegex(note, r"^%s: not built in \S+ \(\w+ has no OpenACC\)$" % ", ".join(acc))
        else:
            self.assertIsNone(note)

    def test_sources_and_built_programs_are_the_table(self):
        self.assertEqual(sorted(f[:-4] for f in os.listdir(os.path.join(SOURCE, "programs")) if f.endswith(".cpp")),
                         sorted(NAMES))
        with open(os.path.join(OPTIONS.build_dir, "compile_commands.json"), encoding="utf-8") as f:
            compiled = {os.path.basename(e["file"])[:-4] for e in json.load(f)
                        if os.path.basename(os.path.dirname(e["file"])) == "programs"}
        self.assertEqual(compiled, set(BUILT))
        for name in NAMES:
            with self.subTest(program=name):
                self.assertEqual(os.access(os.path.join(OPTIONS.build_dir, "bin", name), os.X_OK), name in BUILT)
                # the textbook rows' build of it, where its row names textbook loops, and only there
                self.assertEqual(os.access(os.path.join(OPTIONS.build_dir, "bin", "textbook", name), os.X_OK),
                                 name in BUILT and bool(programs.BY_NAME[name].textbook))

    def test_an_edit_of_the_table_configures_again(self):
        ninja = os.path.join(OPTIONS.build_dir, "build.ninja")
        if not os.path.exists(ninja):
            self.skipTest("not a Ninja tree")
        with open(ninja, encoding="utf-8") as f:
            rerun = [line for line in f if line.startswith("build build.ninja: RERUN_CMAKE")]
        self.assertEqual(len(rerun), 1)
        self.assertIn(os.path.realpath(programs.TABLE), [os.path.realpath(p) for p in rerun[0].split()])

    def test_runner_programs_are_the_rows(self):
        for row, p in zip(ROWS, programs.PROGRAMS, strict=True):
            with self.subTest(program=row["name"]):
                self.assertEqual(
                    (p.name, p.method, p.size, p.model, p.work, p.floor, list(p.floor_kernels), p.region, p.exponent,
                     None if p.team_exponent is None else list(p.team_exponent), p.base, p.line, list(p.textbook)),
                    (row["name"], row["method"], row["length"], row["model"], row["work"], row["floor"],
                     row["floor_kernels"], row["region"], row["exponent"], row["team_exponent"], row["base"],
                     row["line"], row["textbook"]))
                self.assertEqual(p.group, "raw" if row["line"] == "raw" else
                                 "small" if row["length"] == "N" else "large")
        self.assertEqual(programs.THREADED, [row["name"] for row in ROWS if row["model"] == "omp"])

    def test_work_count_counts_every_rows_unit(self):
        counted = json.loads(subprocess.run([OPTIONS.short_work_count], capture_output=True, text=True,
                                            check=True).stdout)["programs"]
        for row in ROWS:
            if row["name"] not in BUILT:
                continue
            with self.subTest(program=row["name"]):
                work = counted[row["name"]]
                if row["work"] == "none":
                    self.assertEqual(work, {})
                else:
                    self.assertGreater(work.get(row["work"], 0), 0)

    def test_bad_rows_are_refused_by_both_readers(self):
        with tempfile.TemporaryDirectory() as tmp:
            for what, index, change, named in BAD_ROWS:
                with self.subTest(what):
                    path = os.path.join(tmp, "programs.json")
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(changed_table(index, change))
                    status, _, messages = cmake_reads(path)
                    self.assertNotEqual(status, 0)
                    with self.assertRaises(SuiteError) as refused:
                        programs.read_table(path)
                    for text in named:
                        self.assertIn(text, messages)
                        self.assertIn(text, str(refused.exception))

    def test_the_runner_stops_on_a_bad_table_with_one_line(self):
        with tempfile.TemporaryDirectory() as tmp:
            shutil.copy(os.path.join(SOURCE, "suite"), tmp)
            shutil.copytree(os.path.join(SOURCE, "runner"), os.path.join(tmp, "runner"),
                            ignore=shutil.ignore_patterns("__pycache__"))
            os.mkdir(os.path.join(tmp, "programs"))
            with open(os.path.join(tmp, "programs", "programs.json"), "w", encoding="utf-8") as f:
                f.write(changed_table(5, {"model": "gpu"}))
            run = subprocess.run([sys.executable, os.path.join(tmp, "suite"), "list"], capture_output=True, text=True)
        self.assertEqual((run.returncode, run.stdout), (2, ""))
        self.assertRegex(run.stderr, r'^suite: \S*programs.json: row 6 \(pairs-shared\): "model" is "gpu", .*\n$')

    def test_sizes(self):
        self.assertEqual([programs.DEFAULT_N, programs.DEFAULT_N_LARGE, programs.CHUNKS], OPTIONS.sizes)
        self.assertEqual(scale.MAX_N, OPTIONS.max_n)
        tree = build.sizes(OPTIONS.build_dir)
        self.assertEqual([tree.small, tree.large], OPTIONS.built)

    def test_header(self):
        counted = json.loads(subprocess.run([OPTIONS.work_count, "fill-only"], capture_output=True, text=True,
                                            check=True).stdout)
        self.assertEqual([counted["n_small"], counted["n_large"], counted["chunks"]],
                         OPTIONS.built + [programs.CHUNKS])
        unknown = subprocess.run([OPTIONS.work_count, "bubble-sort"], capture_output=True, text=True)
        self.assertEqual(unknown.returncode, 2)

    def test_offload_counts_on_the_host_whatever_the_device_setting(self):
        if "pairs-offload" not in BUILT:
            self.skipTest("pairs-offload is not built in this tree")
        # work-count's OpenACC kernels have no device image: it runs them on the host even where the
        # settings (or, on a GPU machine, the runtime's default) name a device.
        runs = {device: subprocess.run([OPTIONS.work_count, "pairs-offload"], capture_output=True, text=True,
                                       env=dict(os.environ, ACC_DEVICE_TYPE=device))
                for device in ("host", "nvidia")}
        for device, run in runs.items():
            with self.subTest(device=device):
                self.assertEqual((run.returncode, run.stderr), (0, ""))
                self.assertGreater(json.loads(run.stdout)["programs"]["pairs-offload"]["kernel_launches"], 0)
        self.assertEqual(runs["nvidia"].stdout, runs["host"].stdout)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + REST, verbosity=2)
