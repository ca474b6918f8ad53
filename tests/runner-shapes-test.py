#!/usr/bin/env python3
"""The runner's side of other data (suite count --data): the work on each shape from work-count,
the instrumented build run on it printing the oracle's line, and what the counts say they are of.
Usage: runner-shapes-test.py BIN_DIR WORK_COUNT N [unittest arguments]   (a tree's bin/, with the
oracle, and a work-count built for length N with its instrumented builds beside it)"""
import os
import subprocess
import sys
import tempfile
import unittest

import runner_fixtures  # noqa: F401  (puts the runner on the import path)
from runner.measure import shapes
from runner.base.errors import SuiteError

BIN, WORK_COUNT, N = sys.argv.pop(1), sys.argv.pop(1), int(sys.argv.pop(1))
ENV = {k: v for k, v in os.environ.items() if not k.startswith(("OMP_", "GOMP_", "ACC_"))}


class ShapesTest(unittest.TestCase):
    def test_work_on_each_shape(self):
        passes = {shape: shapes.work_counts(WORK_COUNT, ["bubble-flagged", "pairs-serial"], ENV, shape)
                  for shape in shapes.SHAPES}
        self.assertEqual(passes["sorted"]["bubble-flagged"]["passes"], 1)
        self.assertEqual(passes["sorted"]["bubble-flagged"]["exchanges"], 0)
        self.assertLess(passes["nearly-sorted"]["bubble-flagged"]["passes"], passes["random"]["bubble-flagged"]["passes"])
        self.assertGreater(passes["reversed"]["pairs-serial"]["exchanges"], passes["random"]["pairs-serial"]["exchanges"])
        for shape in shapes.SHAPES:
            self.assertIn(shape, shapes.note(shape))
            self.assertIn("%s data" % shape, shapes.count_note(shape))

    def test_the_instrumented_build_on_a_shape(self):
        oracle = subprocess.run([os.path.join(BIN, "sample-oracle"), str(N), "sorted"], capture_output=True,
                                text=True, check=True).stdout
        bin_dir = os.path.dirname(WORK_COUNT)
        with tempfile.TemporaryDirectory() as folder:
            path, values, out = (os.path.join(folder, name) for name in ("counts", "values", "sorted"))
            prepare = shapes.prepare_argv(bin_dir, "bubble-flagged", "nearly-sorted", values)
            done = subprocess.run(prepare, capture_output=True, text=True, env=ENV, timeout=300)
            self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))
            command = shapes.argv(bin_dir, "bubble-flagged", values, path, out)
            done = subprocess.run(command, capture_output=True, text=True, env=ENV, timeout=300)
            self.assertEqual((done.returncode, done.stdout, done.stderr), (0, oracle, ""))
            self.assertIsNone(shapes.sorted_problem(values, out, N))
            self.assertIsNotNone(shapes.sorted_problem(out, values, N))   # the prepared values are out of order
            with open(path) as f:
                counts = dict(line.split() for line in f)
        self.assertLess(int(counts["passes"]), 20)

    def test_a_work_count_without_shapes(self):
        with tempfile.TemporaryDirectory() as folder:
            old = os.path.join(folder, "work-count")
            with open(old, "w") as f:
                f.write('#!/bin/sh\necho \'{"n_small": 3, "programs": {}}\'\n')
            os.chmod(old, 0o755)
            with self.assertRaises(SuiteError) as caught:
                shapes.work_counts(old, ["bubble-fixed"], ENV, "sorted")
            self.assertIn("rebuild the tree", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
