#!/usr/bin/env python3
"""Checks that a program sees only the folders it may include: with the compile command of a
program's source (from compile_commands.json), the headers of harness/ and kernels/ compile, and
those of probes/, reference/ and kernels/target/ are not found.
Usage: check-program-includes.py BUILD_DIR PROGRAM_SOURCE FIXTURE"""
import json
import os
import shlex
import subprocess
import sys

# Header, and whether a program may include it.
CASES = [
    ("fill.hpp", True),
    ("sample-line.hpp", True),
    ("kernel-targets.hpp", True),
    ("pair-kernels.hpp", True),
    ("region-probes.hpp", False),
    ("launch-probes.hpp", False),
    ("textbook.hpp", False),
    ("vector-lanes.hpp", False),
    ("pair-lanes.hpp", False),
]


def program_command(build_dir, source):
    """The compiler and its arguments for `source`, without the source, output and dependency file."""
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        entry = next(e for e in json.load(f) if os.path.samefile(e["file"], source))
    words = shlex.split(entry["command"])
    kept, skip = [], False
    for word in words:
        if skip:
            skip = False
        elif word in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif word in ("-c", "-MD", "-MMD") or word == entry["file"] or word.endswith(os.path.basename(source)):
            continue
        else:
            kept.append(word)
    return kept, entry["directory"]


def main():
    build_dir, source, fixture = sys.argv[1:4]
    command, directory = program_command(build_dir, source)
    failed = False
    for header, allowed in CASES:
        run = subprocess.run([*command, "-fsyntax-only", f'-DSORTSUITE_HEADER="{header}"', fixture],
                             cwd=directory, capture_output=True, text=True)
        missing = "No such file or directory" in run.stderr or "file not found" in run.stderr  # GCC, Clang
        if allowed and run.returncode != 0:
            print(f"FAIL: {header} does not compile with {os.path.basename(source)}'s flags:\n{run.stderr}")
            failed = True
        elif not allowed and not (run.returncode != 0 and missing):
            print(f"FAIL: {os.path.basename(source)}'s flags reach {header}")
            failed = True
        else:
            print(f"ok: {header} {'included' if allowed else 'not found'}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
