#!/usr/bin/env python3
"""Tests of running one program: nothing it starts outlives its run, in its group or in a session
of its own, whether it exits, fails or meets its bound, nor the runner killed outright; the
temporary folders of runners that are gone removed; and what it printed as a terminal can take."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import runner_fixtures as fx
from runner.render import export_text, run_tables
from runner.system import process
from runner.base import programs
from runner.system import runtimes
from runner.measure import verify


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


class StopAtStartTest(unittest.TestCase):
    def test_a_stop_just_after_the_start_ends_the_program(self):
        # SIGTERM landing as the program has just been started, before the runner waits for it.
        process.become_subreaper()
        started, original = [], process.guarded

        def stopped_there(pid, group):
            original(pid, group)
            started.append(pid)
            raise process.Stopped(signal.SIGTERM)
        for detached in (False, True):
            with self.subTest(detached=detached):
                process.guarded = stopped_there
                try:
                    with self.assertRaises(process.Stopped):
                        process.run_process([shutil.which("sleep"), "777"], dict(os.environ), "sleeper", detached=detached,
                                            quiet=True)
                finally:
                    process.guarded = original
                self.assertTrue(gone(started[-1]), "the program outlived the stop")
                self.assertEqual(process.children(), set())


def dead_pid():
    """The pid of a process that has ended and been reaped."""
    done = subprocess.Popen(["true"])
    done.wait()
    return done.pid


class GuardianTest(unittest.TestCase):
    def test_registered_tree_ended_when_the_runner_dies(self):
        # The guardian's input closes as when the runner is killed: what is registered ends, with
        # its child in a session of its own; what was reaped is not touched, nor the folder removed.
        with tempfile.TemporaryDirectory() as tmp:
            pids, folder = os.path.join(tmp, "pids"), os.path.join(tmp, "suite-split-1-x")
            os.mkdir(folder)
            program = subprocess.Popen(["/bin/sh", "-c", 'setsid sleep 777 & echo $! > "$0"; exec sleep 777', pids],
                                       start_new_session=True)
            spared = subprocess.Popen(["sleep", "777"], start_new_session=True)
            while not os.path.exists(pids) or not os.path.getsize(pids):
                time.sleep(0.05)
            with open(pids) as f:
                child = int(f.read())
            guardian = subprocess.Popen([sys.executable, process.GUARDIAN_SCRIPT], stdin=subprocess.PIPE)
            lines = ['["run", %d, %d]' % (program.pid, program.pid), '["run", %d, %d]' % (spared.pid, spared.pid),
                     '["reaped", %d]' % spared.pid, '["remove", "%s"]' % folder]
            guardian.communicate(("\n".join(lines) + "\n").encode(), timeout=60)
            try:
                self.assertEqual(program.wait(timeout=60), -9)
                self.assertIsNone(spared.poll())
                started = time.monotonic()
                while not gone(child) and time.monotonic() - started < 60:
                    time.sleep(0.05)
                self.assertTrue(gone(child), "the program's child in a session of its own outlived the runner")
                self.assertFalse(os.path.exists(folder))
            finally:
                spared.kill()
                spared.wait()

    def test_stale_folders_swept(self):
        own, dead = os.getpid(), dead_pid()
        cases = [  # folder name, whether the sweep keeps it
            ("suite-split-%d-abc" % dead, False),
            ("suite-count-%d-abc" % dead, False),
            ("suite-out-%d-abc" % dead, False),
            ("suite-split-%d-abc" % own, True),      # this runner's own
            ("suite-count-1-abc", True),              # its owner (init here) started long before it was made
            ("suite-split-abc", True),                # no owner named
            ("other-%d-abc" % dead, True),
        ]
        with tempfile.TemporaryDirectory() as place:
            for name, _ in cases:
                os.mkdir(os.path.join(place, name))
                with open(os.path.join(place, name, "file"), "w") as f:
                    f.write("x")
            with open(os.path.join(place, "suite-split-%d-file" % dead), "w") as f:   # a file, not a folder
                f.write("x")
            process.sweep_stale(place)
            for name, kept in cases:
                with self.subTest(name=name):
                    self.assertEqual(os.path.exists(os.path.join(place, name)), kept)
            self.assertTrue(os.path.exists(os.path.join(place, "suite-split-%d-file" % dead)))

    def test_owner_running_since(self):
        later = subprocess.Popen(["sleep", "777"])
        try:
            now = time.time()
            cases = [  # pid, moment, whether its owner may run
                (os.getpid(), now, True),
                (later.pid, now + 1, True),
                (later.pid, now - 3600, False),   # a pid taken again by a process started after the folder
                (dead_pid(), now, False),
            ]
            for pid, moment, expected in cases:
                with self.subTest(pid=pid, moment=moment - now):
                    self.assertEqual(process.running_since(pid, moment), expected)
        finally:
            later.kill()
            later.wait()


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

    def test_whole_reports_printable(self):
        # A rendered report keeps its lines, tabs and CSV's line ends; nothing else that does not
        # print reaches a terminal, whatever alphabet the printable rest is in.
        cases = [
            ("a,b\r\n1,2\r\n", "a,b\r\n1,2\r\n"),
            ("col\tcol\nnext", "col\tcol\nnext"),
            ("<p>\x1b[31mred\x07</p>", "<p>\\x1b[31mred\\x07</p>"),
            ("over\rwrite\n", "over\\rwrite\n"),
            ("\u00e9\u4e2d \u00b1 \u202e \x9b", "\u00e9\u4e2d \u00b1 \\u202e \\x9b"),
            ("", ""),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(process.printable(text), expected)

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
                table = export_text.table(run_tables.lines_table([made]))
                self.assertEqual(table.splitlines()[-1], "pairs-serial  " + row)
                self.assertLess(len(table), 1000)


class UnstartedTest(unittest.TestCase):
    def test_a_program_that_never_started_says_why_and_nothing_else(self):
        # A launcher killed before it started the program (a preload the loader crashes on) or a
        # program that cannot be executed: its one problem is that it did not start, and why;
        # neither an exit status of none nor an expected line it never had the chance to print.
        program = programs.BY_NAME["pairs-serial"]
        library = runtimes.find_library("libgomp.so.1")
        with tempfile.TemporaryDirectory() as tmp:
            cases = [([os.path.join(tmp, "absent")], {}, False, "cannot start %s: No such file" % os.path.join(tmp, "absent"))]
            if library:
                with open(library, "rb") as f:
                    data = f.read()
                cut = os.path.join(tmp, "cut.so")
                with open(cut, "wb") as f:
                    f.write(data[:len(data) // 3])
                cases.append((["/bin/true"], {"LD_PRELOAD": cut}, True, "the launcher /bin/sh was killed by SIG"))
            for argv, env, detached, why in cases:
                with self.subTest(argv=argv, env=env):
                    made = process.run_process(argv, env, "case", detached=detached, quiet=True)
                    self.assertIsNone(made.exit)
                    found = verify.check_run(program, made, fx.SMALL_LINE)
                    self.assertTrue(found.startswith("pairs-serial: did not start: cannot start "), found)
                    self.assertIn(why, found)
                    for wrong in ("None", "expected line", "did not start it"):
                        self.assertNotIn(wrong, found)


if __name__ == "__main__":
    unittest.main(verbosity=2)
