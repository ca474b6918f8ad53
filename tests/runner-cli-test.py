"""Tests of the runner's exit: a failed write of standard output against any other OSError the
command meets, each in a fresh interpreter (the exit points standard output at /dev/null)."""

import os
import subprocess
import sys
import unittest

import runner_fixtures  # noqa: F401  (puts the runner on the import path)

ROOT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))

# Runs cli.main with a command that does what argv[1] says.
SCRIPT = """
import errno, sys
sys.path.insert(0, %r)
from runner import cli
def command(argv):
    what = argv[0]
    if what == "unreadable":
        raise PermissionError(errno.EACCES, "Permission denied", "/data/run.json")
    if what == "pipe to a program":
        raise BrokenPipeError(errno.EPIPE, "Broken pipe")
    if what == "no file name":
        raise OSError(errno.ENOSPC, "No space left on device")
    print("a line of the report")
    return 0
cli.command = command
sys.exit(cli.main(sys.argv[1:]))
""" % ROOT


class ExitTest(unittest.TestCase):
    def test_what_an_oserror_is_reported_as(self):
        cases = [  # what the command does, standard output, status, standard error
            ("unreadable", None, 2, "suite: /data/run.json: Permission denied\n"),
            ("pipe to a program", None, 2, "suite: Broken pipe\n"),
            ("no file name", None, 2, "suite: No space left on device\n"),
            ("prints", "/dev/full", 1, "suite: cannot write to standard output: No space left on device\n"),
            ("prints", None, 0, ""),
        ]
        for what, stdout, status, stderr in cases:
            with self.subTest(what=what, stdout=stdout):
                with open(stdout or os.devnull, "w") as out:
                    result = subprocess.run([sys.executable, "-c", SCRIPT, what], stdout=out, stderr=subprocess.PIPE,
                                            text=True, timeout=60)
                self.assertEqual((result.returncode, result.stderr), (status, stderr))


if __name__ == "__main__":
    unittest.main(verbosity=2)
