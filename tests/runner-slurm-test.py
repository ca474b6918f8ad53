#!/usr/bin/env python3
"""Tests of `suite slurm`'s command line and job commands without a cluster: what it refuses before
any Slurm command, the sbatch argument list each job is submitted with (the user's words each one
argument, never a shell's), the nodes of each type, and a job's row when it left no report. The
jobs themselves run on a real Slurm in check-slurm.py."""
import os
import tempfile
import unittest

import runner_fixtures  # noqa: F401  (puts the runner on the import path)
from runner import cli
from runner.commands import slurm
from runner.base.errors import SuiteError
from runner.commands.plans import SlurmPlan


class SlurmTest(unittest.TestCase):
    def test_refused_before_any_slurm_command(self):
        cases = [  # the command line after `slurm`, what the one line says
            (["--nodes", "a;b"], "--nodes takes Slurm node names or ranges"),
            (["--nodes", "n1 n2"], "--nodes takes Slurm node names"),
            (["--partition", "p q"], "--partition takes a partition's name"),
            (["--output=x.log"], "slurm sets sbatch's --output itself"),
            (["-wnode1"], "slurm sets sbatch's -w itself"),
            (["--array", "1-4"], "slurm sets sbatch's --array itself"),
            (["--account=class", "-qdebug", "--exclusive=user"], None),
            (["--time", "1:00:00"], "give an option's value after '=' .*, not '1:00:00'"),
            (["script.sh"], "not 'script.sh'"),
            (["--", "--json", "x.json"], "leave --json out of the run options"),
            (["--", "--json=x.json"], "leave --json=x.json out"),
            (["--resume", "/tmp", "--nodes", "n1"], "--resume /tmp waits for the jobs already submitted"),
            (["--poll", "0"], "--poll takes seconds above 0"),
        ]
        for argv, message in cases:
            with self.subTest(argv=argv):
                if message is None:
                    self.assertEqual(cli.parse_args(["slurm"] + argv).sbatch, argv)
                    continue
                with self.assertRaisesRegex(SuiteError, message):
                    cli.parse_args(["slurm"] + argv)
        with self.assertRaises(SystemExit):   # argparse's usage error: the two ways of naming nodes at once
            cli.parse_args(["slurm", "--nodes", "n1", "--node-types"])

    def test_each_job_is_one_argument_list(self):
        argv = ["slurm", "--partition", "short", "--nodes", "n[1-2]", "--folder", "/f", "--time=0:30:00",
                "--account=class", "--", "--programs", "fill-only;rm -rf /", "--repeat", "1"]
        plan = cli.plan_of(cli.parse_args(argv), argv)
        job = slurm.Job(node="n1", job_id=0, report="/f/n1.json", log="/f/n1.log")
        made = slurm.sbatch_argv(plan, "n1", job)
        script = made.index("/f/job.sh")   # after --, where sbatch's options end: the script and its arguments
        self.assertEqual(made[:script], [
            "sbatch", "--parsable", "--exclusive", "--nodes=1", "--job-name=suite-n1", "--nodelist=n1",
            "--output=/f/n1.log", "--chdir=" + cli.ROOT, "--partition=short", "--time=0:30:00", "--account=class",
            "--"])
        self.assertEqual(made[script + 1:], [
            os.path.join(cli.ROOT, "suite"), "run", "--json", "/f/n1.json", "--build-dir",
            os.path.join(cli.ROOT, "build", "slurm-n1"), "--programs", "fill-only;rm -rf /", "--repeat", "1"])
        shared = SlurmPlan(source_dir="/s", folder="/f", run_options=("--build-dir", "/t", "--no-build"))
        self.assertEqual(slurm.sbatch_argv(shared, "n1", job)[-6:],
                         ["/s/suite", "run", "--json", "/f/n1.json", "--build-dir", "/t", "--no-build"][-6:])
        slurm.check_shared_tree(("--build-dir", "/t", "--no-build"), 4)
        slurm.check_shared_tree(("--build-dir", "/t"), 1)
        with self.assertRaisesRegex(SuiteError, "--build-dir names one tree for 4 jobs that would all build in it"):
            slurm.check_shared_tree(("--build-dir=/t",), 4)

    def test_one_node_of_each_type(self):
        listed = ("b02|64|256000|2:16:2|avx512\nb01|64|256000|2:16:2|avx512\na01|16|64000|1:8:2|(null)\n"
                  "g01|64|256000|2:16:2|avx512,gpu\nb01|64|256000|2:16:2|avx512\n")
        self.assertEqual(slurm.one_of_each_type(listed), ["a01", "b01", "g01"])

    def test_a_job_that_left_no_report_is_a_failed_entry(self):
        with tempfile.TemporaryDirectory() as folder:
            log = os.path.join(folder, "n1.log")
            with open(log, "w") as f:
                f.write("suite: job 7 on n1\nsuite: --programs takes names \x1b[31m\n")
            job = slurm.Job(node="n1", job_id=7, report=os.path.join(folder, "n1.json"), log=log)
            entry = slurm.entry_of(job, ("FAILED", "2:0"))
            self.assertIsNone(entry.report)
            self.assertEqual(entry.failure, "job 7 on n1 ended FAILED (exit 2:0) without a report; log %s, its "
                                            "last line: suite: --programs takes names \\x1b[31m" % log)
            with open(job.report, "w") as f:
                f.write("{}")
            entry = slurm.entry_of(job, ("COMPLETED", "0:0"))
            self.assertIn("job 7 on n1 ended COMPLETED (exit 0:0); its report is unreadable: ", entry.failure)


if __name__ == "__main__":
    unittest.main()
