#!/usr/bin/env python3
"""Tests of running one program: nothing it starts outlives its run, in its group or in a session
of its own, whether it exits, fails or meets its bound; and what it printed as a terminal can take."""
import os
import tempfile
import time
import unittest

import runner_fixtures as fx
from runner import process, programs, report, verify


def gone(pid):
    """Whether no process, not even an unreaped one, has the pid."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    return False


class LeftoversTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.subreaper = process.become_subreaper()

    def test_nothing_outlives_its_run(self):
        cases = [  # what the program runs (it writes its children's pids to $0), the bound
            ("sleep 777 & echo $! > \"$0\"; echo LINE", None),
            ("setsid sleep 777 & echo $! > \"$0\"; echo LINE", None),
            ("(setsid sh -c 'sleep 777 & echo $! > \"$0\"; wait' \"$0\" &); sleep 0.2; echo LINE", None),
            ("sleep 777 & echo $! > \"$0\"; exit 3", None),
            ("setsid sleep 777 & echo $! > \"$0\"; sleep 777", 0.5),
        ]
        for body, bound in cases:
            for detached in (False, True):
                with self.subTest(body=body, detached=detached), tempfile.TemporaryDirectory() as tmp:
                    pids = os.path.join(tmp, "pids")
                    run = process.run_process(["/bin/sh", "-c", body, pids], dict(os.environ), "leaver",
                                              detached=detached, quiet=True, timeout=bound)
                    self.assertEqual(run.timed_out, bound is not None)
                    started = time.monotonic()
                    while not os.path.exists(pids) and time.monotonic() - started < 10:
                        time.sleep(0.05)
                    with open(pids) as f:
                        left = [int(pid) for pid in f.read().split()]
                    self.assertTrue(left)
                    if not self.subreaper:  # a session of its own escapes the group without one
                        continue
                    for pid in left:
                        self.assertTrue(gone(pid), "pid %d of %r outlived its run" % (pid, body))
                    self.assertEqual(process.children(), set())


class ShownTest(unittest.TestCase):
    def test_escaped_and_cut(self):
        cases = [  # text, as shown
            ("0 0 1 2", "0 0 1 2"),
            ("\x1b[2J\x1b]0;title\x07LINE", "\\x1b[2J\\x1b]0;title\\x07LINE"),
            ("two\nlines\r\n", "two\\nlines\\r\\n"),
            ("tab\there \u00e9", "tab\\there \u00e9"),
            ("\u202e\u0000", "\\u202e\\x00"),
            ("x" * 300, "x" * 200 + "...(cut)"),
        ]
        for text, expected in cases:
            with self.subTest(text=text[:20]):
                self.assertEqual(process.shown(text), expected)

    def test_runs_as_reported(self):
        line = fx.SMALL_LINE
        program = programs.BY_NAME["pairs-serial"]
        cases = [  # what the run printed, what its check says, what the lines table shows
            (line + "\n", None, line),
            (line, "printed the expected line without its final newline", line),
            ("\x1b[2J" + line + "\n", "printed '\\x1b[2J%s' but" % line, "\\x1b[2J" + line),
            ("y" * 65536 + "...(cut)", "printed '%s...(cut)' but" % ("y" * 200), "y" * 200 + "...(cut)"),
        ]
        for stdout, problem, row in cases:
            with self.subTest(stdout=stdout[:30]):
                made = fx.result("pairs-serial", [1.0])
                for run in made.runs:
                    run.stdout = stdout
                found = verify.check_run(program, made.runs[-1], line)
                if problem is None:
                    self.assertIsNone(found)
                else:
                    self.assertIn(problem, found)
                    self.assertNotIn("\x1b", found)
                table = report.lines_table([made])
                self.assertEqual(table.splitlines()[-1], "pairs-serial  " + row)
                self.assertLess(len(table), 1000)


if __name__ == "__main__":
    unittest.main(verbosity=2)
