"""Runs a test's command on the CPUs CTest gave the test (its CTEST_RESOURCE_GROUP_* variables),
so that the OpenMP runtime sizes a default team by that share and no other test's team runs there.
Usage: in-share.py COMMAND [ARGUMENT...]. Without a share (CTest run without the resource file),
or one outside the CPUs this process may use, the command runs where it would have."""

import os
import sys


def given(environ):
    """The CPU numbers of the test's resource groups, as CTest names them ("id:3,slots:1;...")."""
    cpus = set()
    for group in range(int(environ.get("CTEST_RESOURCE_GROUP_COUNT", "0") or 0)):
        for slot in environ.get("CTEST_RESOURCE_GROUP_%d_CPUS" % group, "").split(";"):
            fields = dict(part.split(":", 1) for part in slot.split(",") if ":" in part)
            if fields.get("id", "").isdigit():
                cpus.add(int(fields["id"]))
    return cpus


def main(argv):
    if not argv:
        print(__doc__.split("\n")[2], file=sys.stderr)
        return 2
    share = given(os.environ) & os.sched_getaffinity(0)
    if share:
        os.sched_setaffinity(0, share)
    os.execvp(argv[0], argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
