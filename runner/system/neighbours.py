"""Other runners measuring on this machine while this one does: each measuring runner keeps a file
of its own in the temporary directory, locked for as long as it runs, that names it and the CPUs
it measures on; another runner that finds one it shares CPUs with warns that their times disturb
each other. A file whose lock is free is a dead runner's, and is removed."""

import atexit
import fcntl
import json
import os
import shlex
import sys
import tempfile

from .process import tell_guardian
from ..base.kinds import Caution, Noise

PREFIX = "suite-measuring-"
OWN = {}   # "path" and "file" (held open, locked) of this runner's entry once registered


def register(cpus):
    """Enters this runner as measuring on `cpus` until it ends: written under another name, locked,
    then renamed into place, so that no other runner sees it unlocked."""
    if OWN:
        return
    place = tempfile.gettempdir()
    path = os.path.join(place, "%s%d" % (PREFIX, os.getpid()))
    try:
        handle, temporary = tempfile.mkstemp(dir=place, prefix=".%s" % PREFIX)
        entry = os.fdopen(handle, "w")
        fcntl.flock(entry, fcntl.LOCK_EX)
        json.dump({"pid": os.getpid(), "cpus": sorted(cpus), "command": ["suite"] + sys.argv[1:]}, entry)
        entry.flush()
        os.replace(temporary, path)
    except OSError:
        return   # a temporary directory that takes no file: no other runner learns of this one
    OWN.update(path=path, file=entry)
    atexit.register(unregister)
    tell_guardian("remove", path)   # should this runner be killed outright


def unregister():
    """Removes this runner's entry, as it ends."""
    try:
        os.unlink(OWN["path"])
    except OSError:
        pass


def others(cpus):
    """The other runners measuring now on any of `cpus`: (pid, the CPUs shared, their command)."""
    place = tempfile.gettempdir()
    found = []
    try:
        names = sorted(os.listdir(place))
    except OSError:
        return found
    for name in names:
        path = os.path.join(place, name)
        if not name.startswith(PREFIX) or path == OWN.get("path"):
            continue
        try:
            with open(path) as entry:
                try:
                    fcntl.flock(entry, fcntl.LOCK_SH | fcntl.LOCK_NB)
                except BlockingIOError:   # held: its runner measures
                    facts = json.load(entry)
                    shared = sorted(set(facts["cpus"]) & set(cpus))
                    if shared:
                        found.append((int(facts["pid"]), shared, [str(word) for word in facts["command"]]))
                    continue
                os.unlink(path)   # free: its runner has ended without removing it
        except (OSError, ValueError, KeyError, TypeError):
            continue
    return found


class Alongside:
    """This runner entered as measuring on the CPUs it may use, and the other runners seen
    measuring on any of them since."""

    def __init__(self):
        self.cpus = sorted(os.sched_getaffinity(0))
        register(self.cpus)
        self.seen = {}

    def look(self):
        """Looks for other runners again; returns the warning about those first seen now, or None."""
        new = [(pid, shared, command) for pid, shared, command in others(self.cpus) if pid not in self.seen]
        for pid, shared, command in new:
            self.seen[pid] = (pid, shared, command)
        return caution(new) if new else None

    def cautions(self):
        """The warning about every other runner seen, as the report keeps it; none when none was."""
        return [caution(list(self.seen.values()))] if self.seen else []


def caution(found):
    """The warning about the other runners `found` (see others)."""
    return Caution(Noise.OTHER_RUNNERS, {"runners": [{"pid": pid, "cpus": cpus_text(shared),
                                                      "command": shlex.join(command)} for pid, shared, command in found]})


def cpus_text(cpus):
    """CPU numbers as ranges: 0-5,8."""
    spans, start = [], None
    for k, cpu in enumerate(cpus):
        if start is None:
            start = cpu
        if k + 1 == len(cpus) or cpus[k + 1] != cpu + 1:
            spans.append(str(start) if start == cpu else "%d-%d" % (start, cpu))
            start = None
    return ",".join(spans)
