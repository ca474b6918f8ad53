#!/usr/bin/env python3
"""The runner's program table against the build's: the CMake list (name, size, model), the default
array lengths and the chunk count as CMake sets them, and the tree's lengths as the built header
gave them to work-count and as the runner reads them from the tree's cache; and work-count's
offloaded counts on the host whatever ACC_DEVICE_TYPE names.
Usage: runner-table-test.py --work-count PATH --build-dir DIR --sizes N N_LARGE CHUNKS --built N N_LARGE
       --table name:size:model..."""
import argparse
import json
import os
import subprocess
import sys
import unittest

import runner_fixtures  # noqa: F401  (puts the runner on the import path)
from runner import build, programs

parser = argparse.ArgumentParser()
parser.add_argument("--work-count", required=True)
parser.add_argument("--build-dir", required=True)
parser.add_argument("--sizes", nargs=3, type=int, required=True)
parser.add_argument("--built", nargs=2, type=int, required=True)
parser.add_argument("--table", nargs="+", required=True)
OPTIONS, REST = parser.parse_known_args()


class TableTest(unittest.TestCase):
    def test_programs(self):
        built = [tuple(entry.split(":")) for entry in OPTIONS.table]
        ours = [(p.name, p.size, p.model) for p in programs.PROGRAMS]
        self.assertEqual(ours, built)

    def test_sizes(self):
        self.assertEqual([programs.DEFAULT_N, programs.DEFAULT_N_LARGE, programs.CHUNKS], OPTIONS.sizes)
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
