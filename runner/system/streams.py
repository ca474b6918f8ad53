"""The runner's standard streams, guarded: descriptors 0 to 2 held open, standard output's failures
told apart from every other OSError, a standard error that cannot be written made quiet, and each
way a command ends (an error, a signal, a closed reader) turned into its exit status and one line."""

import math
import os
import signal
import sys

from ..base.errors import SuiteError
from .process import Stopped, shown, stop_on_signals


def refusal(message):
    """A refusal as the runner says it: "suite: " and `message` on one line, every character that
    does not print escaped (\\x1b, \\n), since it may quote a value from the command line or a file."""
    return "suite: " + shown(str(message), math.inf)


def open_standard_files():
    """Opens /dev/null on each of descriptors 0 to 2 that the runner was started without, so that no
    file it opens takes their place; returns whether standard output was among them."""
    closed = []
    for fd in (0, 1, 2):
        try:
            os.fstat(fd)
        except OSError:
            closed.append(fd)
    for fd in closed:
        opened = os.open(os.devnull, os.O_RDONLY if fd == 0 else os.O_WRONLY)
        if opened != fd:
            os.dup2(opened, fd)
            os.close(opened)
    if 1 in closed:
        sys.stdout = open(1, "w", closefd=False)
    if 2 in closed:
        sys.stderr = open(2, "w", closefd=False)
    return 1 in closed


class OutputFailed(Exception):
    """Writing standard output failed; `error` is the OSError that said why."""

    def __init__(self, error):
        super().__init__(error)
        self.error = error


class GuardedOutput:
    """Standard output whose failed writes raise OutputFailed, so that they are told apart from an
    OSError of anything else the runner does (a file it reads, a pipe to a program)."""

    def __init__(self, stream):
        self.stream = stream

    def write(self, text):
        try:
            return self.stream.write(text)
        except OSError as error:
            raise OutputFailed(error) from error

    def flush(self):
        try:
            self.stream.flush()
        except OSError as error:
            raise OutputFailed(error) from error

    def __getattr__(self, name):
        return getattr(self.stream, name)


def guarded(run):
    """Runs `run()`, a command that returns its exit status, and returns that status: 2 with a
    one-line message on a SuiteError, on any other OSError (naming its file) or on a closed standard
    output, 1 when standard output cannot be written, 128 plus the signal's number when SIGINT
    (Ctrl-C), SIGTERM or SIGHUP stops it, and 141 (as for SIGPIPE) without a word when the reader of
    standard output has gone. A standard error that cannot be written (a full disk) loses its
    messages, not the work or its status."""
    stop_on_signals()
    closed_output = open_standard_files()
    sys.stderr = MessagesOutput(sys.stderr)
    if closed_output:
        print("suite: standard output is closed: give it a file or a terminal", file=sys.stderr)
        return 2
    sys.stdout = GuardedOutput(sys.stdout)
    try:
        try:
            status = run()
        except SystemExit as done:   # argparse's --help and usage errors
            status = done.code if isinstance(done.code, int) else (0 if done.code is None else 2)
        sys.stdout.flush()  # a closed pipe or a full disk shows here, not at exit
        return status
    except SuiteError as error:
        print(refusal(error), file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print("\nsuite: interrupted", file=sys.stderr)
        return 128 + signal.SIGINT
    except Stopped as stop:
        print("\nsuite: stopped by " + signal.Signals(stop.signum).name, file=sys.stderr)
        return 128 + stop.signum
    except OutputFailed as failed:
        quiet(sys.stdout)
        if isinstance(failed.error, BrokenPipeError):
            return 128 + signal.SIGPIPE
        print("suite: cannot write to standard output: %s" % failed.error.strerror, file=sys.stderr)
        return 1
    except OSError as error:
        print(refusal(error.strerror or error if error.filename is None else "%s: %s" % (
            error.filename, error.strerror)), file=sys.stderr)
        return 2


class MessagesOutput:
    """Standard error that, once a write fails, sends the rest to /dev/null: a full disk loses the
    messages, while the run goes on and exits with its own status (not Python's 120 at exit)."""

    def __init__(self, stream):
        self.stream = stream

    def write(self, text):
        try:
            return self.stream.write(text)
        except OSError:
            quiet(self.stream)
            return len(text)

    def flush(self):
        try:
            self.stream.flush()
        except OSError:
            quiet(self.stream)

    def __getattr__(self, name):
        return getattr(self.stream, name)


def quiet(stream):
    """Points a standard stream at /dev/null, for what is still buffered and flushed at exit."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, stream.fileno())
    os.close(devnull)
