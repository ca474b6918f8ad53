#!/usr/bin/env python3
"""Runs one program of the suite and checks it as a user would: its standard output must be
exactly the oracle's line, its exit status 0 and its standard error empty; with --full, standard
output is /dev/full and the program must fail with status 1 and one line on standard error; with
--stack-kib, the program runs under that stack limit (as `ulimit -s` sets it)."""
import argparse
import os
import resource
import shlex
import subprocess
import sys

# Settings that choose thread teams, devices or runtime behaviour: unset unless a test sets them.
RUNTIME_PREFIXES = ("OMP_", "GOMP_", "ACC_")


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--oracle", required=True)
    parser.add_argument("--n", type=int)
    parser.add_argument("--mode", choices=("sorted", "raw"))
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("--full", action="store_true", help="write standard output to /dev/full")
    parser.add_argument("--stack-kib", type=int, help="the program's stack limit in KiB")
    parser.add_argument("--emulator", default="", help="command that runs the target's programs (a cross build)")
    parser.add_argument("--args", nargs=argparse.REMAINDER, default=[])
    opts = parser.parse_args()

    env = {k: v for k, v in os.environ.items() if not k.startswith(RUNTIME_PREFIXES)}
    env.update(item.split("=", 1) for item in opts.env)
    emulator = shlex.split(opts.emulator)
    command = [*emulator, opts.program, *opts.args]

    def limit_stack():
        """In the child before it executes the program: the soft stack limit, below the hard one."""
        hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
        soft = opts.stack_kib * 1024
        resource.setrlimit(resource.RLIMIT_STACK, (soft if hard == resource.RLIM_INFINITY else min(soft, hard), hard))

    if opts.full:
        with open("/dev/full", "w") as full:
            run = subprocess.run(command, stdout=full, stderr=subprocess.PIPE, env=env, text=True, check=False)
        lines = run.stderr.splitlines()
        if run.returncode != 1:
            fail(f"{opts.program} > /dev/full exited {run.returncode}, expected 1")
        if len(lines) != 1 or not lines[0].strip():
            fail(f"{opts.program} > /dev/full should write one line to standard error, wrote {run.stderr!r}")
        print(f"ok: exit 1, {lines[0]}")
        return

    expected = subprocess.run([*emulator, opts.oracle, str(opts.n), opts.mode], capture_output=True, text=True,
                              check=True).stdout
    run = subprocess.run(command, capture_output=True, env=env, check=False,
                         preexec_fn=limit_stack if opts.stack_kib else None)
    shown = " ".join([*(["ulimit -s %d;" % opts.stack_kib] if opts.stack_kib else []), *opts.env, *command])
    if run.returncode != 0:
        fail(f"{shown} exited {run.returncode}")
    if run.stderr:
        fail(f"{shown} wrote to standard error: {run.stderr!r}")
    if run.stdout != expected.encode():
        fail(f"{shown} printed {run.stdout!r}, expected {expected!r}")
    print(f"ok: {expected}", end="")


if __name__ == "__main__":
    main()
