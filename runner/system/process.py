"""Running and measuring one process: started with its own small launcher so that its peak
memory is its own, in a process group of its own, optionally on one CPU, reaped by wait4 for the
kernel's accounting, with progress on standard error; its group killed and reaped once it has
exited, when it outlives its bound or when Ctrl-C, SIGTERM or SIGHUP stops the runner, and what
else it left running (in a session of its own too) ended as well; and, should the runner itself be
killed outright (SIGKILL), ended by the runner's guardian, which also removes the runner's
temporary folders (those of runners gone without it are removed at the next start). What it
printed is shown escaped and cut short."""

import json
import os
import re
import shutil
import signal
import sys
import tempfile
import textwrap
import threading
import time

try:
    import ctypes
except ImportError:   # a Python built without it, where the runner is no subreaper
    ctypes = None

from ..records.run_report import Run

PR_SET_CHILD_SUBREAPER = 36
SUBREAPER = [False]   # whether this process became a subreaper (become_subreaper): its orphans come here
STOP_SIGNALS = (signal.SIGTERM, signal.SIGHUP)

# Started through /bin/sh, which puts a subshell in the background, reports its pid on fd 3 and
# exits; the subshell waits on fd 4 until the shell is gone and then becomes the program, which by
# then belongs to this subreaper (the shell cannot reap it first), or ends without becoming it when
# the runner has gone first. A process forked by the shell starts with the shell's small peak
# resident size, while a child of this interpreter would carry the interpreter's ten or more
# megabytes in ru_maxrss, as the kernel keeps the peak across exec.
LAUNCHER = '{ read go <&4 && exec "$0" "$@" 4<&-; } 3>&- & echo $! >&3'


class Stopped(BaseException):
    """SIGTERM or SIGHUP arrived: like KeyboardInterrupt, it ends the runner once what runs is killed and reaped."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def stop_on_signals():
    """Makes SIGTERM and SIGHUP raise Stopped in the main thread, as SIGINT raises KeyboardInterrupt;
    a signal ignored from the start (as under nohup) stays ignored."""
    def stop(signum, frame):
        raise Stopped(signum)
    for signum in STOP_SIGNALS:
        if signal.getsignal(signum) is not signal.SIG_IGN:
            signal.signal(signum, stop)


GUARDIAN_SCRIPT = os.path.join(os.path.dirname(os.path.realpath(__file__)), "guardian.py")
GUARDIAN = {}   # "pid" and "pipe" (the write end of its input) of this runner's guardian, once started


def guardian():
    """The write end of the pipe to this runner's guardian (guardian.py), started on first use in a
    process group of its own, out of reach of the terminal's signals; None where it cannot start."""
    if "pipe" not in GUARDIAN:
        read, write = os.pipe()
        try:
            GUARDIAN["pid"] = os.posix_spawn(sys.executable, [sys.executable, "-I", "-S", GUARDIAN_SCRIPT], dict(os.environ),
                                             file_actions=[(os.POSIX_SPAWN_DUP2, read, 0),
                                                           (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
                                                           (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)],
                                             setpgroup=0)
            GUARDIAN["pipe"] = write
        except OSError:
            os.close(write)
            GUARDIAN["pipe"] = None
        finally:
            os.close(read)
    return GUARDIAN["pipe"]


def tell_guardian(*what):
    """Passes one registration to the guardian (see guardian.py); lost, harmlessly, without one."""
    pipe = guardian()
    if pipe is None:
        return
    data = (json.dumps(list(what)) + "\n").encode()
    try:
        while data:
            data = data[os.write(pipe, data):]
    except OSError:
        GUARDIAN["pipe"] = None   # it is gone; the runner goes on without
        os.close(pipe)


def guarded(pid, group):
    """Registers a started process, with its group, which the guardian ends should the runner die."""
    tell_guardian("run", pid, group)


def released(pid):
    """Unregisters a process once it has been reaped."""
    tell_guardian("reaped", pid)


TEMPORARY_KINDS = ("suite-split-", "suite-count-", "suite-out-", "suite-html-")   # the runner's temporary folders
OWNED = re.compile(r"^(%s)(\d+)-" % "|".join(TEMPORARY_KINDS))   # named with their runner's pid
SWEPT = [False]


def temporary_folder(kind):
    """A new temporary folder of `kind` (one of TEMPORARY_KINDS), named with this runner's pid and
    registered with its guardian; the first one made also removes those of runners gone without
    removing theirs."""
    if not SWEPT[0]:
        SWEPT[0] = True
        sweep_stale(tempfile.gettempdir())
    folder = tempfile.TemporaryDirectory(prefix="%s%d-" % (kind, os.getpid()))
    tell_guardian("remove", folder.name)
    return folder


def sweep_stale(place):
    """Removes the temporary folders in `place` of this user's runners that no longer run: their
    pid is gone, or taken by a process started after the folder was last changed."""
    try:
        names = os.listdir(place)
    except OSError:
        return
    for name in names:
        found = OWNED.match(name)
        path = os.path.join(place, name)
        try:
            facts = os.lstat(path)
        except OSError:
            continue
        if found and os.path.isdir(path) and not os.path.islink(path) and facts.st_uid == os.getuid() \
                and not running_since(int(found.group(2)), facts.st_ctime):
            shutil.rmtree(path, ignore_errors=True)


def running_since(pid, moment):
    """Whether process `pid` exists and was started by `moment` (seconds since the epoch), so that
    it may have made what was changed then."""
    if pid == os.getpid():
        return True
    try:
        with open("/proc/%d/stat" % pid) as f:
            ticks = int(f.read().rsplit(")", 1)[1].split()[19])
        with open("/proc/stat") as f:
            boot = int(next(line.split()[1] for line in f if line.startswith("btime ")))
    except (OSError, ValueError, IndexError, StopIteration):
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return False
        except PermissionError:
            pass
        return True
    return boot + ticks / os.sysconf("SC_CLK_TCK") <= moment + 2   # btime counts whole seconds


def step(text):
    """One line of progress on standard error."""
    print("suite: " + text, file=sys.stderr, flush=True)


def say(text):
    """A warning or note among the progress lines, wrapped to PROGRESS_COLUMNS."""
    print(textwrap.fill("suite: " + text, PROGRESS_COLUMNS, subsequent_indent="  ", break_on_hyphens=False,
                        break_long_words=False), file=sys.stderr, flush=True)


def become_subreaper():
    """Makes orphaned descendants this process's children, so that a program started through the
    launcher can be reaped here; False where the kernel or libc does not offer it."""
    try:
        SUBREAPER[0] = ctypes is not None and ctypes.CDLL(None, use_errno=True).prctl(
            PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0
    except (OSError, AttributeError):
        SUBREAPER[0] = False
    return SUBREAPER[0]


def load_average():
    """The 1-, 5- and 15-minute load averages, empty where the system does not report them."""
    try:
        return [round(x, 2) for x in os.getloadavg()]
    except OSError:
        return []


PROGRESS_COLUMNS = 80   # a progress line fits a terminal this wide (the terminal's own width when less)
TIME_ROOM = 16          # what a progress line keeps for the time it ends with


def fitted(label, columns=PROGRESS_COLUMNS):
    """`label` cut to leave room on a line of `columns` for "suite: ", " ... " and a time, its end
    marked "..." where cut."""
    room = max(10, columns - len("suite: ") - len(" ... ") - TIME_ROOM)
    return label if len(label) <= room else label[:room - 3] + "..."


def watch(label, started, done):
    """Keeps one status line on a terminal up to date until `done` is set, within the terminal's width."""
    label = fitted(label, min(PROGRESS_COLUMNS, shutil.get_terminal_size((PROGRESS_COLUMNS, 24)).columns))
    while True:
        sys.stderr.write("\r\033[K%s  %.1f s" % (label, time.perf_counter() - started))
        sys.stderr.flush()
        if done.wait(0.2):
            break
    sys.stderr.write("\r\033[K")
    sys.stderr.flush()


ALIVE_FIRST_S = 10.0   # when a plain progress line first shows that its program still runs


def keep_alive(started, done):
    """Adds the elapsed time to a plain progress line at ALIVE_FIRST_S seconds and at each doubling,
    until `done` is set."""
    mark = ALIVE_FIRST_S
    while not done.wait(max(0.0, started + mark - time.perf_counter())):
        sys.stderr.write("%g s ... " % mark)
        sys.stderr.flush()
        mark *= 2


def spawn(argv, env, out, err, detached):
    """Starts argv in a process group of its own, with standard input from /dev/null and the given
    output files; returns the pid to reap (the program's own), the group's id and, when detached,
    the pipe end whose line lets it go."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_DUP2, out.fileno(), 1),
               (os.POSIX_SPAWN_DUP2, err.fileno(), 2)]
    if not detached:
        pid = os.posix_spawn(argv[0], argv, env, file_actions=actions, setpgroup=0)
        return pid, pid, None
    pid_read, pid_write = os.pipe()
    go_read, go_write = os.pipe()
    try:
        launcher = os.posix_spawn("/bin/sh", ["sh", "-c", LAUNCHER] + argv, env, file_actions=actions + [
            (os.POSIX_SPAWN_DUP2, pid_write, 3), (os.POSIX_SPAWN_DUP2, go_read, 4)], setpgroup=0)
    except OSError:
        os.close(go_write)
        raise
    finally:
        os.close(pid_write)
        os.close(go_read)
    with os.fdopen(pid_read, "rb") as reply:
        pid = reply.readline().strip()
    _, status = os.waitpid(launcher, 0)
    if not pid.isdigit():
        os.close(go_write)
        code = os.waitstatus_to_exitcode(status)
        raise OSError(0, "the launcher /bin/sh %s before it started it" % (
            "was killed by %s" % signal_name(-code) if code < 0 else "exited with status %d" % code))
    return int(pid), launcher, go_write  # the launcher's group, which the program stays in


def signal_name(number):
    """The name of signal `number` (SIGBUS), or its number where it has none."""
    try:
        return signal.Signals(number).name
    except ValueError:
        return "signal %d" % number


def end_group(pid, group):
    """Kills process group `group` and reaps `pid`, its member started here, and what else of the
    group is left to this process (as subreaper); then ends whatever else the program left behind
    (see end_leftovers)."""
    try:
        os.killpg(group, signal.SIGKILL)
    except ProcessLookupError:
        pass
    try:
        while True:
            os.waitpid(-group, 0)
    except ChildProcessError:
        pass
    end_leftovers()


LEFTOVER_PASSES = 64   # rounds of killing the runner's children, each taking the next generation


def children():
    """The pids of this process's children but its guardian, from /proc (every thread's list); empty
    where /proc does not list them."""
    found = set()
    try:
        tasks = os.listdir("/proc/self/task")
    except OSError:
        return found
    for task in tasks:
        try:
            with open("/proc/self/task/%s/children" % task) as f:
                found.update(int(pid) for pid in f.read().split())
        except OSError:
            continue
    found.discard(GUARDIAN.get("pid"))
    return found


def end_leftovers():
    """Kills and reaps every child this process has, with its process group: the runner starts its
    programs one at a time and waits for each, so a child left once a program has been reaped is
    something that program left behind: a background child, or one in a session of its own, which
    the program's group does not hold and which comes to this process as subreaper when its parent
    ends. Killing one passes its own children here, hence the passes."""
    if not SUBREAPER[0]:
        return
    own_group = os.getpgrp()
    for _ in range(LEFTOVER_PASSES):
        found = children()
        if not found:
            return
        for pid in found:
            try:
                group = os.getpgid(pid)
                if group != own_group:
                    os.killpg(group, signal.SIGKILL)
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for pid in found:
            try:
                os.waitpid(pid, 0)
            except ChildProcessError:
                pass


def on_cpu(cpu):
    """Sets the calling thread onto `cpu` alone, or onto a set of CPUs (None: every CPU the runner
    may use), so that what it starts runs there; returns the CPUs it had."""
    had = os.sched_getaffinity(0)
    os.sched_setaffinity(0, had if cpu is None else {cpu} if isinstance(cpu, int) else cpu)
    return had


def run_process(argv, env, label, detached=False, quiet=False, cpu=None, timeout=None):
    """Runs argv to its end with the progress shown on standard error (none when quiet), on `cpu`
    alone (or on a set of CPUs) when one is given, its process group killed after `timeout` seconds. Returns the Run:
    wall time from start to reaped exit, and user and system CPU time and peak resident size as the
    kernel accounted them for the finished process (wait4)."""
    tty = sys.stderr.isatty() and not quiet
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        if not tty and not quiet:
            sys.stderr.write("suite: %s ... " % fitted(label))
            sys.stderr.flush()
        guardian()   # started first, so that the process is registered as soon as it runs
        had = on_cpu(cpu) if cpu is not None else None
        try:
            pid, group, go = spawn(argv, env, out, err, detached)
        except OSError as error:
            return unstarted(argv, cpu, error, tty or quiet)
        finally:
            if had is not None:
                os.sched_setaffinity(0, had)
        done, ended = threading.Event(), threading.Event()
        watcher = bound = None
        try:   # from here a stop (a program started in the background ignores SIGINT) ends what was started
            guarded(pid, group)
            started = time.perf_counter()
            if go is not None:
                try:
                    os.write(go, b"\n")
                    os.close(go)
                except OSError as error:
                    end_group(pid, group)
                    released(pid)
                    return unstarted(argv, cpu, error, tty or quiet)
            if tty:
                watcher = threading.Thread(target=watch, args=(label, started, done), daemon=True)
            elif not quiet:
                watcher = threading.Thread(target=keep_alive, args=(started, done), daemon=True)
            if watcher:
                watcher.start()
            if timeout is not None:
                def end():
                    ended.set()
                    try:
                        os.killpg(group, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                bound = threading.Timer(timeout, end)
                bound.daemon = True
                bound.start()
            _, status, usage = os.wait4(pid, 0)
            wall = time.perf_counter() - started
        except (KeyboardInterrupt, Stopped):
            end_group(pid, group)
            released(pid)
            raise
        finally:
            if bound:
                bound.cancel()
            done.set()
            if watcher:
                watcher.join()
        end_group(pid, group)  # what it left running, on a normal exit too
        released(pid)
        if not tty and not quiet:
            sys.stderr.write("%.3f s%s\n" % (wall, " (ended at its bound)" if ended.is_set() else ""))
            sys.stderr.flush()
        out.seek(0)
        err.seek(0)
        return Run(wall_s=wall, user_s=usage.ru_utime, sys_s=usage.ru_stime, maxrss_kib=usage.ru_maxrss,
                   exit=os.waitstatus_to_exitcode(status), stdout=excerpt(out), stderr=excerpt(err),
                   cpu=cpu if isinstance(cpu, int) else None,
                   timed_out=ended.is_set())


def unstarted(argv, cpu, error, said):
    """The Run of a process that could not be started, with its progress line ended unless `said`."""
    if not said:
        sys.stderr.write("cannot start\n")
    return Run(wall_s=0.0, user_s=0.0, sys_s=0.0, maxrss_kib=0, exit=None, stdout="",
               stderr="cannot start %s: %s" % (argv[0], error.strerror), cpu=cpu if isinstance(cpu, int) else None)


OUTPUT_KEPT = 64 * 1024   # what is kept of a program's output (in the JSON): its line is far shorter
SHOWN_CHARS = 200         # what a table or a message shows of it


def shown(text, limit=SHOWN_CHARS):
    """Program output as a terminal can take it: every character that does not print (newlines,
    escape sequences, other control bytes) written as its escape (\\n, \\x1b), and the whole cut
    to `limit` characters, marked so."""
    escaped = "".join(c if c.isprintable() else c.encode("unicode_escape").decode("ascii") for c in text)
    return escaped if len(escaped) <= limit else escaped[:limit] + "...(cut)"


# What may not reach a terminal as it is: a carriage return but CSV's line end, and every other
# character outside printable ASCII, lines and tabs (each then kept if it prints).
NOT_PRINTED = re.compile(r"\r(?!\n)|[^\x20-\x7e\n\t\r]")


def printable(text):
    """A whole rendered report (text, Markdown, CSV, a page) as a terminal can take it: its lines,
    tabs and CRLF line ends kept, every other character that does not print (an escape sequence's
    ESC, a bell, a lone carriage return) written as its escape, whatever text it came in with."""
    return NOT_PRINTED.sub(lambda m: m.group(0) if m.group(0).isprintable() else
                           m.group(0).encode("unicode_escape").decode("ascii"), text)


def excerpt(stream):
    """What a program wrote to `stream`, cut to OUTPUT_KEPT bytes (and marked so) when longer."""
    text = stream.read(OUTPUT_KEPT + 1).decode(errors="replace")
    return text if len(text) <= OUTPUT_KEPT else text[:OUTPUT_KEPT] + "...(cut)"
