"""The guardian of one runner: a small process that reads, on its standard input, what the runner
has running and which temporary files and folders it holds, and once the runner is gone (end of
input: it exited, or a SIGKILL ended it without its own cleaning) ends what is still registered,
with every descendant, and removes those files. Runs alone (no package imports) so that it starts
quickly. Usage: python3 guardian.py < pipe; lines are JSON lists: ["run", pid, group],
["reaped", pid], ["remove", path] (a folder or a file to remove at the end)."""

import json
import os
import shutil
import signal
import sys

PASSES = 64   # rounds of stopping what was found, each taking the next generation forked meanwhile


def processes():
    """Every process /proc lists: pid -> (parent pid, process group)."""
    found = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                text = f.read()
        except OSError:
            continue
        fields = text[text.rindex(")") + 2:].split()   # after the command's name, which may hold anything
        found[int(name)] = (int(fields[1]), int(fields[2]))
    return found


def members(roots, groups):
    """The processes that are in `roots`, in one of `groups`, or descend from one of those."""
    table = processes()
    chosen = {pid for pid, (_, group) in table.items() if pid in roots or group in groups}
    while True:
        more = {pid for pid, (parent, _) in table.items() if parent in chosen and pid not in chosen}
        if not more:
            break
        chosen |= more
    chosen.discard(os.getpid())
    return chosen


def end(roots, groups):
    """Stops every member (see members), again for what they forked before they stopped, so that
    none is orphaned out of sight, then kills them all."""
    stopped = set()
    for _ in range(PASSES):
        found = members(roots | stopped, groups) - stopped
        if not found:
            break
        for pid in found:
            send(pid, signal.SIGSTOP)
        stopped |= found
    for pid in stopped:
        send(pid, signal.SIGKILL)


def send(pid, signum):
    """Sends a signal, where the process still exists and may be signalled."""
    try:
        os.kill(pid, signum)
    except (ProcessLookupError, PermissionError):
        pass


def main():
    """Keeps the registrations until the runner's end, then ends and removes what is left."""
    for signum in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM):   # the runner's stops are the runner's
        signal.signal(signum, signal.SIG_IGN)
    os.chdir("/")
    running, leftovers = {}, set()
    for line in sys.stdin.buffer:
        try:
            what = json.loads(line)
        except ValueError:
            continue
        if what[0] == "run":
            running[what[1]] = what[2]
        elif what[0] == "reaped":
            running.pop(what[1], None)
        elif what[0] == "remove":
            leftovers.add(what[1])
    if running:
        end(set(running), set(running.values()))
    for path in leftovers:
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path, ignore_errors=True)
        else:
            try:
                os.unlink(path)
            except OSError:
                pass


if __name__ == "__main__":
    main()
