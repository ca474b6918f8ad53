"""The build the runner needs: the tools it takes (each missing one named with its Debian
package before any work), and the release preset configured when the tree has none and built
incrementally for the programs and helpers of the run."""

import os
import shutil
import signal
import subprocess
import sys

from .errors import fail
from .machine import cmake_cache, has_target_source
from .process import Stopped, step
from .programs import DEFAULT_N, DEFAULT_N_LARGE, Sizes

PRESET = "release"
PACKAGES = {"cmake": "cmake", "ninja": "ninja-build", "g++": "g++", "gnuplot": "gnuplot-nox"}
HELPERS = ["sample-oracle", "work-count", "floor-probe", "launch-probe"]
OPTIONAL_HELPERS = {"acc-device": "tools/acc-device.cpp"}   # built where the source tree has it


def missing(command):
    """The one-line error for a tool that is not there."""
    fail("%s is not on PATH: install the Debian package %s" % (command, PACKAGES[command]))


def check_tools(build_dir, env, chart):
    """Fails with the Debian package to install when a tool the run needs is missing: CMake, and
    for a first configure Ninja and the C++ compiler (or the ones the tree was configured with);
    gnuplot when a chart is asked for."""
    if chart and shutil.which("gnuplot", path=env.get("PATH")) is None:
        missing("gnuplot")
    if build_dir is None:
        return
    if shutil.which("cmake", path=env.get("PATH")) is None:
        missing("cmake")
    cache = cmake_cache(build_dir)
    if cache:
        make, compiler = cache.get("CMAKE_MAKE_PROGRAM", ""), cache.get("CMAKE_CXX_COMPILER", "")
        if make and not os.access(make, os.X_OK):
            fail("%s, which builds %s, is gone: install the Debian package %s" % (make, build_dir, PACKAGES["ninja"]))
        if compiler and not os.access(compiler, os.X_OK):
            fail("%s, the compiler of %s, is gone: install the Debian package %s" % (compiler, build_dir,
                                                                                    PACKAGES["g++"]))
        return
    if shutil.which("ninja", path=env.get("PATH")) is None:
        missing("ninja")
    compiler = env.get("CXX") or "g++"
    if shutil.which(compiler, path=env.get("PATH")) is None:
        fail("%s is not on PATH: install the Debian package %s" % (compiler, PACKAGES["g++"]))


def build(source_dir, build_dir, programs, bin_given):
    """Configures the release preset into build_dir when it has no cache yet, then builds what the
    run needs: the helpers and, unless the programs come from --bin, the programs."""
    if not cmake_cache(build_dir):
        step("configuring the %s preset in %s" % (PRESET, build_dir))
        call(["cmake", "--preset", PRESET, "-B", build_dir], source_dir)
    targets = HELPERS + [name for name, source in OPTIONAL_HELPERS.items()
                         if has_target_source(build_dir, source_dir, source)]
    if not bin_given:
        targets += [p.name for p in programs]
    step("building " + " ".join(targets))
    call(["cmake", "--build", build_dir, "--target"] + targets, source_dir)


def configure_sizes(source_dir, build_dir, lengths):
    """Configures the release preset into build_dir for the array lengths `lengths`, without the
    tests and benchmarks, unless its cache already has them."""
    if cmake_cache(build_dir) and sizes(build_dir) == lengths:
        return
    step("configuring the %s preset in %s for N = %d and %d" % (PRESET, build_dir, lengths.small, lengths.large))
    call(["cmake", "--preset", PRESET, "-B", build_dir, "-DSORTSUITE_N=%d" % lengths.small,
          "-DSORTSUITE_N_LARGE=%d" % lengths.large, "-DSORTSUITE_TESTS=OFF", "-DSORTSUITE_BENCH=OFF"], source_dir)


def call(command, cwd):
    """Runs a build command with its output on standard error; a failure stops the runner. It runs
    in a session of its own, which the signal that stops the runner is passed on to (Ninja stops
    its compilers on it)."""
    try:
        running = subprocess.Popen(command, cwd=cwd, stdout=sys.stderr.fileno(), stderr=sys.stderr.fileno(),
                                   start_new_session=True)
    except FileNotFoundError:
        missing(command[0])
    try:
        status = running.wait()
    except (KeyboardInterrupt, Stopped) as stop:
        end_group(running, stop.signum if isinstance(stop, Stopped) else signal.SIGINT)
        raise
    if status != 0:
        fail("'%s' failed with exit status %d" % (" ".join(command), status))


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
