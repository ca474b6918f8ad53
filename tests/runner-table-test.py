#!/usr/bin/env python3
"""The runner's program table against the build's: the CMake list (name, size, model), the two
array lengths and the chunk count as CMake set them, and as the built header gave them to work-count.
Usage: runner-table-test.py --work-count PATH --sizes N N_LARGE CHUNKS --table name:size:model..."""
import argparse
import json
import subprocess
import sys
import unittest

import runner_fixtures  # noqa: F401  (puts the runner on the import path)
from runner import programs

parser = argparse.ArgumentParser()
parser.add_argument("--work-count", required=True)
parser.add_argument("--sizes", nargs=3, type=int, required=True)
parser.add_argument("--table", nargs="+", required=True)
OPTIONS, REST = parser.parse_known_args()


class TableTest(unittest.TestCase):
    def test_programs(self):
        built = [tuple(entry.split(":")) for entry in OPTIONS.table]
        ours = [(p.name, p.size, p.model) for p in programs.PROGRAMS]
        self.assertEqual(ours, built)

    def test_sizes(self):
        self.assertEqual([programs.SMALL_N, programs.LARGE_N, programs.CHUNKS], OPTIONS.sizes)

    def test_header(self):
        counted = json.loads(subprocess.run([OPTIONS.work_count, "fill-only"], capture_output=True, text=True,
                                            check=True).stdout)
        self.assertEqual([counted["n_small"], counted["n_large"], counted["chunks"]],
                         [programs.SMALL_N, programs.LARGE_N, programs.CHUNKS])
        unknown = subprocess.run([OPTIONS.work_count, "bubble-sort"], capture_output=True, text=True)
        self.assertEqual(unknown.returncode, 2)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + REST, verbosity=2)
