"""The command line: `run` (the main job), `scale` (the programs at several sizes), `compare` (two
runs' JSON files) and `list`."""

import argparse
import os
import signal
import sys

from . import chart, compare, job, machine, scale
from .build import PRESET
from .errors import SuiteError, fail
from .process import Stopped, stop_on_signals
from .programs import DEFAULT_N, DEFAULT_N_LARGE, PROGRAMS, THREADED, Sizes, select_programs
from .report import count, table

ROOT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
DEFAULT_BUILD_DIR = os.path.join(ROOT, "build", PRESET)
DESCRIPTION = ("Builds the ten sorting programs, runs each on its fixed data, checks every line against an "
               "independent oracle, and reports the times, the work, the rates, the thread scaling and a chart.")


def parse_args(argv):
    """The command line, checked: every usage error stops here, before any work."""
    parser = argparse.ArgumentParser(prog="suite", description=DESCRIPTION)
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    commands.add_parser("list", help="print the programs and their methods")
    run = commands.add_parser("run", help="build, run, verify and time the programs")
    run.add_argument("--programs", metavar="NAMES", help="comma-separated programs to run (default: all ten)")
    run.add_argument("--repeat", metavar="R", type=int, default=3,
                     help="counted runs per program after one warm-up run (default: 3)")
    run.add_argument("--threads", metavar="LIST",
                     help="team sizes for the scaling runs of %s, e.g. 1,2,4,max" % ", ".join(THREADED))
    run.add_argument("--device", metavar="LIST",
                     help="run pairs-offload with ACC_DEVICE_TYPE set for each of host, device "
                          "(default: the environment as it is)")
    run.add_argument("--json", metavar="FILE", help="write every run, the verdicts and the machine as JSON")
    run.add_argument("--chart", metavar="FILE", help="draw the times (and the scaling) into FILE.png or FILE.svg")
    run.add_argument("--bin", metavar="DIR", help="take the programs from DIR instead of the build")
    run.add_argument("--build-dir", metavar="DIR", default=DEFAULT_BUILD_DIR,
                     help="the build tree (default: build/%s; configured by the %s preset when it has none)"
                          % (PRESET, PRESET))
    run.add_argument("--no-build", action="store_true", help="use the build tree as it is")
    scaling = commands.add_parser("scale", help="run the programs at several array lengths and fit how their time grows")
    scaling.add_argument("--factors", metavar="LIST", default="1/8,1/4,1/2,1,2",
                         help="factors of both default lengths (%s and %s), one build tree each "
                              "(default: 1/8,1/4,1/2,1,2)" % (count(DEFAULT_N), count(DEFAULT_N_LARGE)))
    scaling.add_argument("--programs", metavar="NAMES", help="comma-separated programs to run (default: all ten)")
    scaling.add_argument("--repeat", metavar="R", type=int, default=3,
                         help="counted runs per program and size after one warm-up run (default: 3)")
    scaling.add_argument("--threads", metavar="LIST",
                         help="team sizes at which %s run, e.g. 1,max (default: the runtime's team)"
                              % ", ".join(THREADED))
    scaling.add_argument("--json", metavar="FILE", help="write every run, the fits and the machine as JSON")
    scaling.add_argument("--chart", metavar="FILE", help="draw time against N on log-log axes into FILE.png or FILE.svg")
    scaling.add_argument("--build-root", metavar="DIR", default=os.path.join(ROOT, "build"),
                         help="where the build trees scale-<N> go (default: build/)")
    comparing = commands.add_parser("compare", help="compare two runs' JSON files program by program")
    comparing.add_argument("a", metavar="A.json", help="the first run (the base)")
    comparing.add_argument("b", metavar="B.json", help="the second run, compared against the first")
    args = parser.parse_args(argv)
    if args.command in ("run", "scale"):
        args.selected = select_programs(args.programs)
        if args.repeat < 1:
            fail("--repeat must be at least 1")
        args.team_sizes = parse_team_sizes(args.threads) if args.threads else []
        if args.chart:
            chart.terminal(args.chart)
    if args.command == "run":
        args.devices = parse_devices(args.device, args.selected) if args.device else []
        args.build_dir = os.path.abspath(args.build_dir)
    if args.command == "scale":
        args.factors = scale.parse_factors(args.factors)
        args.build_root = os.path.abspath(args.build_root)
    return args


def parse_team_sizes(text):
    """Team sizes from a list like 1,2,4,max, ascending and without repeats; 1 is always run as the base."""
    sizes = {1}
    for item in text.split(","):
        item = item.strip()
        if item == "max":
            sizes.add(machine.usable_cpus())
        elif item.isdigit() and int(item) >= 1:
            sizes.add(int(item))
        else:
            fail("--threads takes team sizes (positive numbers or 'max') separated by commas, not '%s'" % item)
    return sorted(sizes)


def parse_devices(text, selected):
    """The --device names (host, device) in the order given, without repeats."""
    names = []
    for item in (x.strip() for x in text.split(",")):
        if item not in machine.DEVICE_SETTINGS:
            fail("--device takes host, device or both separated by commas, not '%s'" % item)
        if item not in names:
            names.append(item)
    if not any(p.name == "pairs-offload" for p in selected):
        fail("--device applies to pairs-offload, which is not among the programs to run")
    return names


def command(argv):
    """Runs one command; returns its exit status."""
    args = parse_args(argv)
    if args.command == "list":
        print(table(["program", "method", "N", "compared with"],
                    [[p.name, p.method, count(Sizes().of(p)), p.base or "-"] for p in PROGRAMS], {2}))
        return 0
    if args.command == "compare":
        print(compare.compare(args.a, args.b))
        return 0
    if args.command == "scale":
        return scale.run(args, ROOT)
    return job.run(args, ROOT)


def main(argv):
    """Runs one command; returns the exit status: 2 with a one-line message on a SuiteError, 128
    plus the signal's number when SIGINT (Ctrl-C), SIGTERM or SIGHUP stops it, and 141 (as for
    SIGPIPE) without a word when the reader of standard output has gone."""
    stop_on_signals()
    try:
        status = command(argv)
        sys.stdout.flush()  # a closed pipe shows here, not at exit
        return status
    except SuiteError as error:
        print("suite: " + str(error), file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print("\nsuite: interrupted", file=sys.stderr)
        return 128 + signal.SIGINT
    except Stopped as stop:
        print("\nsuite: stopped by " + signal.Signals(stop.signum).name, file=sys.stderr)
        return 128 + stop.signum
    except BrokenPipeError:
        devnull = os.open(os.devnull, os.O_WRONLY)  # for what is still buffered, flushed at exit
        os.dup2(devnull, sys.stdout.fileno())
        os.dup2(devnull, sys.stderr.fileno())
        return 128 + signal.SIGPIPE
