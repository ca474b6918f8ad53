"""The build the runner needs: the tools it takes (all that are missing named in one line with the
command that installs them, before any work), and the release preset configured when the tree has
none or its last configure failed, and built incrementally for the programs and helpers of the run."""

import collections
import contextlib
import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import time

from ..base.errors import fail
from .machine import cmake_cache, has_target_source
from .process import Stopped, guarded, guardian, released, shown, step
from ..base.programs import DEFAULT_N, DEFAULT_N_LARGE, Sizes

PRESET = "release"
PACKAGES = {"cmake": "cmake", "ninja": "ninja-build", "g++": "g++", "clang++": "clang", "gnuplot": "gnuplot-nox",
            "libomp": "libomp-14-dev"}
HELPERS = ["sample-oracle", "work-count", "floor-probe"]
OPTIONAL_HELPERS = {"acc-device": "tools/acc-device.cpp", "launch-probe": "tools/launch-probe.cpp",
                    "time-split": "tools/time-split.cpp"}   # where the tree has them
TEXTBOOK_TARGET = "textbook-rows"   # the textbook loops and their programs at the textbook length (bin/textbook/)
BUILD_LOG = "suite-build.log"       # in the build tree: the last build's output, unless it was shown


def missing(command):
    """The one-line error for a tool that is not there."""
    fail("%s is not on PATH: install it with: %s" % (command, install_command([PACKAGES[command]])))


def install_command(packages):
    """The one command that installs the Debian packages `packages`."""
    return "sudo apt-get install " + " ".join(packages)


def check_tools(build_dir, env, chart):
    """Fails in one line naming every tool the run needs that is missing, with the one command that
    installs them all: CMake, and for a first configure Ninja and the C++ compiler (or the ones the
    tree was configured with, and a Clang tree's OpenMP runtime); gnuplot when a chart is asked for."""
    path = env.get("PATH")
    absent, gone, packages = [], [], []
    if build_dir is not None:
        if shutil.which("cmake", path=path) is None:
            absent.append("cmake")
            packages.append(PACKAGES["cmake"])
        cache = cmake_cache(build_dir)
        if cache:
            compiler = PACKAGES["clang++"] if "clang" in os.path.basename(cache.get("CMAKE_CXX_COMPILER", "")) \
                else PACKAGES["g++"]
            for key, package in (("CMAKE_MAKE_PROGRAM", PACKAGES["ninja"]), ("CMAKE_CXX_COMPILER", compiler),
                                 ("OpenMP_omp_LIBRARY", PACKAGES["libomp"])):
                if cache.get(key) and not present(cache[key], path):
                    gone.append(cache[key])
                    packages.append(package)
        else:
            for command, package in (("ninja", PACKAGES["ninja"]), (env.get("CXX") or "g++", PACKAGES["g++"])):
                if shutil.which(command, path=path) is None:
                    absent.append(command)
                    packages.append(package)
    if chart and shutil.which("gnuplot", path=path) is None:
        absent.append("gnuplot")
        packages.append(PACKAGES["gnuplot"])
    if not packages:
        return
    said = []
    if absent:
        said.append("%s %s not on PATH" % (enumerate_words(absent), "is" if len(absent) == 1 else "are"))
    if gone:
        said.append("%s, named in the cache of %s, %s gone" % (enumerate_words(gone), build_dir,
                                                                "is" if len(gone) == 1 else "are"))
    fail("%s: install %s with: %s" % ("; ".join(said), "it" if len(packages) == 1 else "them",
                                       install_command(packages)))


def present(named, path):
    """Whether the file a cache names is there: by its path, or a command by its name alone on PATH
    (as a preset may name the compiler)."""
    return os.path.exists(named) if os.path.isabs(named) else shutil.which(named, path=path) is not None


def enumerate_words(words):
    """'a', 'a and b', 'a, b and c'."""
    return words[0] if len(words) == 1 else ", ".join(words[:-1]) + " and " + words[-1]


HELD = {}   # a build tree's real path -> its lock file, which this runner holds until it ends


def lock_file(build_dir):
    """The open lock file of build_dir, one per tree in this runner (a second open file of it would
    wait for the first); a tree path that a first configure could not take is refused before
    anything is made there."""
    key = os.path.realpath(build_dir)
    if key not in HELD:
        if not cmake_cache(build_dir):
            check_tree_path(build_dir)
        try:
            os.makedirs(build_dir, exist_ok=True)
            HELD[key] = open(os.path.join(build_dir, ".suite-lock"), "a")
        except OSError as error:
            fail("cannot use %s as a build tree: %s" % (build_dir, error.strerror))
    return HELD[key]


@contextlib.contextmanager
def tree_locked(build_dir):
    """Holds build_dir alone while this runner configures or builds there, and shared from then to
    the runner's end: no runner builds a tree whose programs another is measuring, so that a run
    measures one build. Says so in one line when it waits for another runner."""
    lock = lock_file(build_dir)
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        try:
            fcntl.flock(lock, fcntl.LOCK_SH | fcntl.LOCK_NB)   # only runners that measure there hold it
            step("another suite is measuring the programs of %s: waiting for it to end before building there"
                 % build_dir)
        except BlockingIOError:
            step("another suite is configuring or building %s: waiting for it" % build_dir)
        fcntl.flock(lock, fcntl.LOCK_EX)
    try:
        yield
    finally:
        fcntl.flock(lock, fcntl.LOCK_SH)


def hold(build_dir):
    """Holds build_dir shared to the runner's end, for a run that measures its programs as they are
    (--no-build): it waits, saying so, while another runner configures or builds there. A tree
    that is not there, or whose lock file cannot be made, is not held."""
    if not os.path.isdir(build_dir):
        return
    key = os.path.realpath(build_dir)
    if key not in HELD:
        try:
            HELD[key] = open(os.path.join(build_dir, ".suite-lock"), "a")
        except OSError:
            return
    try:
        fcntl.flock(HELD[key], fcntl.LOCK_SH | fcntl.LOCK_NB)
    except BlockingIOError:
        step("another suite is configuring or building %s: waiting for it" % build_dir)
        fcntl.flock(HELD[key], fcntl.LOCK_SH)


def fingerprints(paths):
    """What tells one build of each file of `paths` from the next (device, inode, size, modification
    time); None for a file that is not there."""
    found = {}
    for path in paths:
        try:
            facts = os.stat(path)
            found[path] = (facts.st_dev, facts.st_ino, facts.st_size, facts.st_mtime_ns)
        except OSError:
            found[path] = None
    return found


def changed(before):
    """The files of `before` (see fingerprints) that are not what they were: built again, replaced
    or removed since."""
    now = fingerprints(before)
    return [path for path in before if now[path] != before[path]]


def build(source_dir, build_dir, programs, bin_given, verbose=False, extra=()):
    """Configures the release preset into build_dir when it has no cache yet, or afresh when its last
    configure failed, then builds what the run needs: the helpers, the targets `extra` and, unless
    the programs come from --bin, the programs; with the tree locked against another runner. The
    output of CMake and Ninja goes to the tree's build log and the build says one line, unless
    `verbose` shows it."""
    with tree_locked(build_dir):
        configure_and_build(source_dir, build_dir, programs, bin_given, verbose, extra)


UNSAFE_IN_PATHS = '";\\\n'   # what CMake's generated files cannot hold in a build tree's path


def check_tree_path(build_dir):
    """Fails with one line, before CMake writes anything, on a tree path that CMake's generated files
    cannot hold."""
    bad = sorted({c for c in build_dir if c in UNSAFE_IN_PATHS})
    if bad:
        fail("%s holds %s, which CMake cannot take in a build tree's path: choose another folder" % (
            build_dir, " and ".join(repr(c) for c in bad)))


def own_settings(build_dir):
    """The project's own options as the tree's cache holds them (name=value, its SORTSUITE_ strings
    and switches), which a fresh configure must keep."""
    found = []
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
            lines = f.read().splitlines()
    except OSError:
        return found
    for line in lines:
        name, _, rest = line.partition(":")
        kind, _, value = rest.partition("=")
        if name.startswith("SORTSUITE_") and kind in ("STRING", "BOOL"):
            found.append("%s=%s" % (name, value))
    return found


def tree_programs(build_dir, programs):
    """The programs of `programs` that the tree at build_dir builds, and a note naming those it
    leaves out and why (None when it leaves out none of them), as its cache records them
    (cmake/suite-programs.cmake: a compiler without OpenACC leaves pairs-offload out). A tree whose
    cache records nothing builds them all."""
    cache = cmake_cache(build_dir)
    left = set(filter(None, cache.get("SORTSUITE_LEFT_OUT_PROGRAMS", "").split(";")))
    out = [p.name for p in programs if p.name in left]
    if not out:
        return list(programs), None
    why = cache.get("SORTSUITE_LEFT_OUT_WHY")
    return [p for p in programs if p.name not in left], "%s: not built in %s%s" % (
        enumerate_words(out), build_dir, " (%s)" % why if why else "")


def configure_and_build(source_dir, build_dir, programs, bin_given, verbose=False, extra=()):
    """What build does once it holds the tree."""
    with build_log(build_dir, verbose) as log:
        if not cmake_cache(build_dir):
            check_tree_path(build_dir)
            step("configuring the %s preset in %s" % (PRESET, build_dir))
            call(["cmake", "--preset", PRESET, "-B", build_dir], source_dir, log)
        elif configure_failed(build_dir):
            kept = own_settings(build_dir)
            step("the last configure of %s failed, which the build would repeat: configuring the %s preset there "
                 "afresh%s" % (build_dir, PRESET, ", keeping " + " ".join(kept) if kept else ""))
            call(["cmake", "--preset", PRESET, "-B", build_dir, "--fresh"] + ["-D" + k for k in kept], source_dir, log)
        targets = HELPERS + [name for name, source in OPTIONAL_HELPERS.items()
                             if has_target_source(build_dir, source_dir, source)] + list(extra)
        if not bin_given:
            targets += [p.name for p in tree_programs(build_dir, programs)[0]]
        command = ["cmake", "--build", build_dir, "--target"] + targets
        if log is None:
            step("building " + " ".join(targets))
            call(command, source_dir)
            return
        started = time.monotonic()
        sys.stderr.write("suite: building %d programs and helpers in %s ... " % (len(targets), short_path(build_dir)))
        sys.stderr.flush()
        try:
            said = call(command, source_dir, log)
        except BaseException:
            sys.stderr.write("failed\n")
            raise
        sys.stderr.write("up to date\n" if any(line.startswith("ninja: no work to do") for line in said)
                         else "built in %.0f s\n" % (time.monotonic() - started))
        sys.stderr.flush()


def short_path(path):
    """`path` as a progress line shows it: relative to the working folder where that is shorter."""
    try:
        relative = os.path.relpath(path)
    except ValueError:
        return path
    return relative if len(relative) < len(path) else path


@contextlib.contextmanager
def build_log(build_dir, verbose):
    """The tree's build log, open and emptied for this build's output (None when `verbose` passes it
    on to standard error instead); a tree whose log cannot be written shows the output."""
    if verbose:
        yield None
        return
    try:
        os.makedirs(build_dir, exist_ok=True)
        log = open(os.path.join(build_dir, BUILD_LOG), "wb")
    except OSError:
        yield None
        return
    with log:
        yield log


def configure_sizes(source_dir, build_dir, lengths, verbose=False):
    """Configures the release preset into build_dir for the array lengths `lengths`, without the
    tests and benchmarks, unless its cache already has them; its output in the tree's build log
    unless `verbose`."""
    with tree_locked(build_dir):
        if cmake_cache(build_dir) and sizes(build_dir) == lengths and not configure_failed(build_dir):
            return
        check_tree_path(build_dir)
        step("configuring the %s preset in %s for N = %d and %d" % (PRESET, build_dir, lengths.small, lengths.large))
        with build_log(build_dir, verbose) as log:
            call(["cmake", "--preset", PRESET, "-B", build_dir, "-DSORTSUITE_N=%d" % lengths.small,
                  "-DSORTSUITE_N_LARGE=%d" % lengths.large, "-DSORTSUITE_TESTS=OFF", "-DSORTSUITE_BENCH=OFF"],
                 source_dir, log)


def configure_failed(build_dir):
    """Whether the Ninja tree's last configure failed: it left a cache but no build.ninja, or a cache
    newer than the build.ninja that an earlier configure wrote (CMake rewrites build.ninja on every
    configure that succeeds). A tree of another generator is taken as it is."""
    if cmake_cache(build_dir).get("CMAKE_GENERATOR", "Ninja") != "Ninja":
        return False
    cache, ninja = os.path.join(build_dir, "CMakeCache.txt"), os.path.join(build_dir, "build.ninja")
    try:
        return os.stat(cache).st_mtime_ns > os.stat(ninja).st_mtime_ns
    except FileNotFoundError:
        return os.path.exists(cache)


KEPT_LINES = 400   # of a build command's output, the last ones, where its cause is looked for
CAUSE = re.compile(r"CMake Error|error:|Error:|No space left on device|FAILED:|fatal")


def call(command, cwd, log=None):
    """Runs a build command with its output passed on to standard error, or written to `log` (an
    open binary file) alone; returns the output's last lines. A failure stops the runner with the
    cause the output names (its last error line) on the last line, and the log's name before it. It
    runs in a session of its own, which the signal that stops the runner is passed on to (Ninja
    stops its compilers on it)."""
    guardian()   # started first, so that the command is registered as soon as it runs
    try:
        running = subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   start_new_session=True)
    except FileNotFoundError:
        missing(command[0])
    guarded(running.pid, running.pid)
    kept = collections.deque(maxlen=KEPT_LINES)
    try:
        for line in running.stdout:
            if log is None:
                sys.stderr.buffer.write(line)
                sys.stderr.flush()
            else:
                log.write(line)
            kept.append(line.decode(errors="replace").rstrip())
        status = running.wait()
    except (KeyboardInterrupt, Stopped) as stop:
        end_group(running, stop.signum if isinstance(stop, Stopped) else signal.SIGINT)
        raise
    finally:
        running.stdout.close()
        released(running.pid)
    if log is not None:
        log.flush()
    if status != 0:
        fail("'%s' failed%s with exit status %d%s" % (" ".join(command), " (its output is in %s)" % log.name
                                                     if log is not None else "", status, cause(kept)))
    return list(kept)


def cause(lines):
    """The cause of a failed build in its output's last lines: the last error line with the one
    after it when it holds the reason (CMake writes it there), as ": ..."; empty without one."""
    lines = [line.strip() for line in lines]
    full = [line for line in lines if "No space left on device" in line]
    if full:
        return ": " + shown(full[-1], 300)
    for k in range(len(lines) - 1, -1, -1):
        if CAUSE.search(lines[k]):
            said = lines[k]
            if said.startswith("CMake Error") and k + 1 < len(lines):
                said += " " + next((line for line in lines[k + 1:] if line), "")
            return ": " + shown(said.strip(), 300)
    return ""


def end_group(running, signum):
    """Sends signum to the process group of a build command and reaps the command and, when this
    process is their subreaper, the rest of the group once they end."""
    try:
        os.killpg(running.pid, signum)
    except ProcessLookupError:
        pass
    running.wait()
    try:
        while True:
            os.waitpid(-running.pid, 0)
    except ChildProcessError:
        pass


def tool(build_dir, name):
    """The path of a helper built with the suite."""
    path = os.path.join(build_dir, "bin", name)
    if not os.access(path, os.X_OK):
        fail("%s is not built; run without --no-build or build the %s preset" % (path, PRESET))
    return path


def sizes(build_dir):
    """The array lengths the build tree was configured with; the defaults for a tree not yet configured."""
    cache = cmake_cache(build_dir)
    try:
        return Sizes(int(cache.get("SORTSUITE_N", DEFAULT_N)), int(cache.get("SORTSUITE_N_LARGE", DEFAULT_N_LARGE)))
    except ValueError:
        fail("%s has array lengths %s and %s in its cache, which are not whole numbers" % (
            build_dir, cache.get("SORTSUITE_N"), cache.get("SORTSUITE_N_LARGE")))


def configure_counting(source_dir, tree, lengths, verbose=False, compiler=None):
    """Configures `tree` as a counting build, when it has no cache, its last configure failed or
    its lengths are not `lengths` (when given): the release preset without -march=native, so that
    the simulator runs every instruction (valgrind runs no AVX-512), and the kernels' dispatch takes
    the best target of the simulated CPU; no tests or benchmarks; by `compiler` when given."""
    with tree_locked(tree):
        cache = cmake_cache(tree)
        if cache and not configure_failed(tree) and (lengths is None or sizes(tree) == lengths):
            return
        lengths = lengths or sizes(tree)
        step("configuring a counting build in %s for N = %d and %d (without -march=native)" % (
            tree, lengths.small, lengths.large))
        with build_log(tree, verbose) as log:
            call(["cmake", "--preset", PRESET, "-B", tree, "-DSORTSUITE_NATIVE=OFF", "-DSORTSUITE_N=%d" % lengths.small,
                  "-DSORTSUITE_N_LARGE=%d" % lengths.large, "-DSORTSUITE_TESTS=OFF", "-DSORTSUITE_BENCH=OFF"] +
                 (["--fresh"] if cache else []) + (["-DCMAKE_CXX_COMPILER=" + compiler] if compiler else []),
                 source_dir, log)


def build_targets(source_dir, tree, targets, verbose=False):
    """Builds the counting job's targets in `tree`, its output in the tree's build log unless `verbose`."""
    with tree_locked(tree):
        if verbose:
            step("building " + " ".join(targets) + " in " + tree)
            call(["cmake", "--build", tree, "--target"] + targets, source_dir)
            return
        step("building %d programs and helpers in %s (its output in %s)" % (len(targets), tree, BUILD_LOG))
        with build_log(tree, verbose) as log:
            call(["cmake", "--build", tree, "--target"] + targets, source_dir, log)
