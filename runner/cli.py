"""The command line: `run` (the main job), `scale` (the programs at several sizes), `compare` (two
builds or two runs' JSON files; with --counts, their counts under the simulator), `count` (the
programs under the simulator), `report` (a run's tables again from its JSON file) and `list`.
The command line is checked here and becomes a typed plan (commands/plans.py), which the command
takes: nothing below this module sees the parsed arguments."""

import argparse
import errno
import os
import re
import sys
import tempfile
import time
from dataclasses import dataclass, field
from typing import Callable

from .system import build, files, machine, revision, runtimes, streams
from .commands import compare, compare_runtimes, count, history, publish, report, run, scale, slurm
from .measure import counting, rounds, shapes
from .render import export_text, formats, legend, many_runs_render
from .base import inputs
from .system.build import PRESET, check_tree_path
from .system.machine import cmake_cache
from .system.process import shown
from .base.errors import fail, figure
from .commands.plans import (ComparePlan, CountComparePlan, CountPlan, Format, HistoryPlan, ListPlan, Output,
                             ReplayPlan, RoundsPlan, RunPlan, ScalePlan, SideBySidePlan, SlurmPlan)
from .base.programs import DEFAULT_N, DEFAULT_N_LARGE, PROGRAMS, THREADED, Sizes, select_programs
from .render.cells import table, thousands

ROOT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
DEFAULT_BUILD_DIR = os.path.join(ROOT, "build", PRESET)
DESCRIPTION = ("Builds the ten sorting programs, runs each on its fixed data, checks every line against an "
               "independent oracle, and reports the times, the work, the rates, the thread scaling and a chart.")
EPILOG = ("What every column and term of the output means: suite run --explain, and docs/run.md, which "
          "says more of each.")
DEFAULT_JSON = "suite-run.json"   # in the build tree: a default run's report, which `suite report` redraws


DEFAULT_REPEAT = 5        # counted rounds at least
DEFAULT_PRECISION = 2.0   # percent: rounds are added until every median's 95% interval is within it
RUN_BUDGET_S = 180.0      # seconds of rounds, warm-up included, within which rounds are added
COMPARE_BUDGET_S = 600.0  # a difference of a few percent needs some 40 paired rounds on a noisy machine
SCALE_BUDGET_S = 600.0


class Given(argparse.Action):
    """Stores an option's value and notes in `given` that the command line named it (a default
    is no choice of the user's)."""

    def __call__(self, parser, namespace, values, option_string=None):
        setattr(namespace, self.dest, True if self.nargs == 0 else values)
        namespace.given = set(getattr(namespace, "given", ())) | {self.dest}


MAX_BUDGET_S = 7 * 24 * 3600   # a week: far above what the most rounds a run makes can take


def add_rounds_options(parser, budget):
    """The options of measuring in rounds, shared by run, scale and compare."""
    parser.set_defaults(given=frozenset())
    parser.add_argument("--repeat", metavar="R", type=int, default=DEFAULT_REPEAT, action=Given,
                        help="counted rounds at least, after one warm-up round (default: %d); exactly R when "
                             "neither --budget nor --precision is given" % DEFAULT_REPEAT)
    parser.add_argument("--precision", metavar="P", type=float, default=DEFAULT_PRECISION, action=Given,
                        help="add rounds until every median's 95%%%% interval lies within plus or minus P percent "
                             "(default: %g)" % DEFAULT_PRECISION)
    parser.add_argument("--budget", metavar="SECONDS", type=float, default=budget, action=Given,
                        help="add no round once the rounds have taken this long (default: %g)" % budget)
    parser.add_argument("--seed", metavar="N", type=int, action=Given, help="the seed of the rounds' random orders "
                                                              "(default: a new one, printed)")
    parser.add_argument("--cpus", metavar="LIST", help="run the rounds on these CPUs (such as 0-3,8), busy or not "
                                                       "(default: the CPUs that other processes leave idle)")
    parser.add_argument("--timeout", metavar="SECONDS", type=float, action=Given,
                        help="stop a run that takes longer; its program is then not timed (default: %d times "
                             "its floor, or its warm-up run, and %g s more)" % (rounds.BOUND_TIMES,
                                                                               rounds.BOUND_SLACK_S))


def check_rounds_options(args):
    """Stops on a rounds option out of its range; draws the seed when none is given."""
    if args.repeat < 1:
        fail("--repeat must be at least 1")
    if args.repeat > rounds.Plan.max_rounds:
        fail("--repeat takes at most %d rounds, not %s" % (rounds.Plan.max_rounds, figure(args.repeat)))
    if not 0 < args.precision < 100:
        fail("--precision takes a percentage above 0 and below 100, not %g" % args.precision)
    if not 0 <= args.budget < float("inf"):
        fail("--budget takes seconds from 0 up, not %g" % args.budget)
    if args.budget > MAX_BUDGET_S:
        fail("--budget takes at most %d seconds (a week), not %g" % (MAX_BUDGET_S, args.budget))
    if "repeat" in args.given and not {"budget", "precision"} & set(args.given):
        args.budget = None   # the rounds named, and no wish for more: exactly those, with no budget
    check_timeout(args.timeout)
    if args.seed is None:
        args.seed = rounds.new_seed()
    elif args.seed < 0:
        fail("--seed takes a whole number from 0 up, not %s" % figure(args.seed))


def check_timeout(timeout):
    """Stops on a --timeout that is no bound of a run: none above 0, or past the longest the clocks
    that end a run can wait (as the budget, a week)."""
    if timeout is not None and not 0 < timeout <= MAX_BUDGET_S:
        fail("--timeout takes seconds above 0, up to %d (a week), not %g" % (MAX_BUDGET_S, timeout))


# argparse's words for a value its type refused, and what the refusal says it takes instead.
INVALID_VALUE = re.compile(r"argument (\S+): invalid (int|float) value: '(.*)'", re.S)
TAKES = {"int": "a whole number", "float": "a number"}


class Parser(argparse.ArgumentParser):
    """argparse's parser, but a usage error is one line naming its cause, as every other refusal
    (not the usage before it), a help text that cannot be written to standard output raises, as
    other output does, while a usage error that cannot be written to standard error still ends
    with its status 2."""

    def error(self, message):
        found = INVALID_VALUE.fullmatch(message)
        if found:
            option, kind, value = found.groups()
            if value.lstrip("-").isdigit():   # digits past those int() reads
                message = "%s takes a number of at most %s digits, not %s" % (
                    option, "{:,}".format(sys.get_int_max_str_digits()), figure(value))
            else:
                message = "%s takes %s, not '%s'" % (option, TAKES[kind], shown(value))
        self.exit(2, streams.refusal(message.removeprefix("argument ")) + "\n")

    def _print_message(self, message, file=None):
        if not message:
            return
        if file is sys.stderr:
            try:
                file.write(message)
                file.flush()
            except OSError:
                pass
            return
        (file or sys.stdout).write(message)


def run_options(parser):
    """`suite run`'s options."""
    parser.add_argument("--programs", metavar="NAMES", help="comma-separated programs to run (default: all ten)")
    add_rounds_options(parser, RUN_BUDGET_S)
    parser.add_argument("--threads", metavar="LIST",
                        help="team sizes for the scaling runs of %s, e.g. 1,2,4,max" % ", ".join(THREADED))
    parser.add_argument("--device", metavar="LIST",
                        help="run pairs-offload with ACC_DEVICE_TYPE set for each of host, device "
                             "(default: the environment as it is)")
    add_runtime_option(parser, "run %s once on each of these OpenMP runtimes, a row per runtime and team" % ", ".join(
        THREADED))
    parser.add_argument("--json", metavar="FILE", help="write every run, the verdicts and the machine as JSON")
    parser.add_argument("--chart", metavar="FILE", help="draw the times (and the scaling) into FILE.png or FILE.svg")
    parser.add_argument("--history", metavar="DIR",
                        help="also keep the report in DIR, named by when it started and its commit, for suite history")
    add_export_options(parser)
    parser.add_argument("--bin", metavar="DIR", help="take the programs from DIR instead of the build")
    parser.add_argument("--build-dir", metavar="DIR", default=DEFAULT_BUILD_DIR,
                        help="the build tree (default: build/%s; configured by the %s preset when it has none)"
                             % (PRESET, PRESET))
    parser.add_argument("--no-build", action="store_true", help="use the build tree as it is")
    parser.add_argument("--breakdown", action="store_true",
                        help="also run each program's instrumented build (time-split) in the rounds and show where "
                             "its time goes, part by part")
    parser.add_argument("--wide", action="store_true", help="show every column (method, N, ranges, CPU time, memory, "
                                                            "rates, floors) and the work of each method")
    parser.add_argument("--data", choices=shapes.SHAPES,
                        help="with --breakdown: the instrumented builds sort the fill's values rearranged so (random, "
                             "sorted, reversed, nearly-sorted); the programs themselves keep their fill")
    parser.add_argument("--textbook", action="store_true",
                        help="also time the bubble and pair sorts beside their textbook loops (reference/textbook.hpp) "
                             "at N = 20,000, where each loop takes under a second, and show vs textbook")
    parser.add_argument("--explain", action="store_true", help="print what every column and term of the output means, "
                                                               "and nothing else")
    parser.add_argument("--verbose", action="store_true", help="show the build's own output (else kept in the build "
                                                               "tree's %s)" % "suite-build.log")


DEFAULT_FACTORS = "1/8,1/4,1/2,1,2"   # scale's lengths without --factors or --break-even


def scale_options(parser):
    """`suite scale`'s options."""
    parser.add_argument("--factors", metavar="LIST",
                        help="factors of both default lengths (%s and %s), one build tree each "
                             "(default: 1/8,1/4,1/2,1,2)" % (thousands(DEFAULT_N), thousands(DEFAULT_N_LARGE)))
    parser.add_argument("--break-even", action="store_true",
                        help="instead of --factors, measure at lengths around where each threaded program's floors "
                             "say it breaks even with its serial counterpart, to test that prediction")
    parser.add_argument("--programs", metavar="NAMES", help="comma-separated programs to run (default: all ten)")
    add_rounds_options(parser, SCALE_BUDGET_S)
    parser.add_argument("--threads", metavar="LIST",
                        help="team sizes at which %s run, e.g. 1,max (default: the runtime's team)"
                             % ", ".join(THREADED))
    parser.add_argument("--json", metavar="FILE", help="write every run, the fits and the machine as JSON")
    parser.add_argument("--chart", metavar="FILE", help="draw time against N on log-log axes into FILE.png or FILE.svg")
    add_export_options(parser)
    parser.add_argument("--build-root", metavar="DIR", default=os.path.join(ROOT, "build"),
                        help="where the build trees scale-<N> go (default: build/)")
    parser.add_argument("--verbose", action="store_true", help="show the builds' own output")


def count_options(parser):
    """`suite count`'s options."""
    parser.add_argument("--programs", metavar="NAMES", help="comma-separated programs to count (default: all ten)")
    parser.add_argument("--threads", metavar="LIST",
                        help="team sizes at which %s are also counted, e.g. 1,2,max" % ", ".join(THREADED))
    add_runtime_option(parser, "count %s on each of these OpenMP runtimes" % ", ".join(THREADED))
    parser.add_argument("--json", metavar="FILE", help="write every count and the machine as JSON")
    parser.add_argument("--chart", metavar="FILE", help="draw the instructions per unit of work into FILE.png or "
                                                        "FILE.svg")
    add_export_options(parser)
    parser.add_argument("--build-dir", metavar="DIR", default=os.path.join(ROOT, "build", "count"),
                        help="the counting build (default: build/count; configured without -march=native when it "
                             "has no cache)")
    parser.add_argument("--textbook-n", metavar="N", type=int, default=counting.DEFAULT_TEXTBOOK_N,
                        help="the length at which the textbook loops are counted beside their programs, in a tree "
                             "DIR-nN of its own (default: %s; 0 leaves them out)" % thousands(counting.DEFAULT_TEXTBOOK_N))
    parser.add_argument("--no-build", action="store_true", help="use the build trees as they are")
    parser.add_argument("--data", choices=shapes.SHAPES,
                        help="count the programs' instrumented builds sorting the fill's values rearranged: random "
                             "(as they come), sorted, reversed or nearly-sorted (the shipped programs always sort "
                             "their fill; default: the programs themselves, counted on it)")
    parser.add_argument("--verbose", action="store_true", help="show the builds' own output")
    parser.add_argument("--timeout", metavar="SECONDS", type=float,
                        help="end a program that takes longer under the simulator and fail it (default: %g)"
                             % counting.DEFAULT_BOUND_S)


def compare_options(parser):
    """`suite compare`'s options."""
    parser.add_argument("a", metavar="A", nargs="?",
                        help="the base: a build tree, a directory of programs or a run's JSON file")
    parser.add_argument("b", metavar="B", nargs="?", help="what is compared against A, of the same kind")
    add_runtime_option(parser, "instead of two builds, the two OpenMP runtimes A,B with one build (--build-dir): "
                               "%s on each in the same rounds, and their region costs" % ", ".join(THREADED))
    parser.add_argument("--programs", metavar="NAMES", help="comma-separated programs to run (default: all ten)")
    add_rounds_options(parser, COMPARE_BUDGET_S)
    parser.add_argument("--build-dir", metavar="DIR", default=DEFAULT_BUILD_DIR, action=Given,
                        help="the build tree whose oracle serves directories of programs (default: build/%s)"
                             % PRESET)
    parser.add_argument("--no-build", action=Given, nargs=0, default=False, help="use the build trees as they are")
    parser.add_argument("--counts", action="store_true",
                        help="compare the counts under cachegrind (two build trees, counted here, or two files "
                             "of suite count --json), exactly, instead of the times")
    parser.add_argument("--json", metavar="FILE", help="write the comparison's rows and its report as JSON")
    add_export_options(parser)


def report_options(parser):
    """`suite report`'s options."""
    parser.add_argument("files", metavar="FILE", nargs="+",
                        help="a JSON file written by suite run, scale, count or compare --json; several of suite "
                             "run to set side by side, a row per program per run")
    parser.add_argument("--label", metavar="NAME", action="append", dest="labels", default=[],
                        help="with several files: the next file's name in the tables (once per file, in their "
                             "order; default: its machine's CPU, CPUs, compiler and OpenMP runtime where those "
                             "tell the runs apart, else its file's name)")
    parser.add_argument("--wide", action="store_true", help="show every column and the work of each method")
    parser.add_argument("--chart", metavar="FILE", help="draw the report's chart again into FILE.png or FILE.svg")
    parser.add_argument("--format", choices=list(formats.FORMS), default="text",
                        help="text (the default, as the run printed it), markdown, csv (every figure, one row per "
                             "record) or html (one page with the charts, needing nothing else)")
    parser.add_argument("--output", metavar="PATH", help="write it into PATH instead of standard output")


def parse_args(argv):
    """The command line, checked: every usage error stops here, before any work; the parsed
    arguments, which plan_of makes a plan of."""
    parser = Parser(prog="suite", description=DESCRIPTION, epilog=EPILOG)
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    for name, entry in COMMANDS.items():
        extra = dict(epilog=entry.epilog(), formatter_class=argparse.RawDescriptionHelpFormatter) if entry.epilog \
            else {}
        entry.options(commands.add_parser(name, help=entry.help, **extra, **entry.parser))
    argv, run_options = slurm_parts(argv)
    args, sbatch = parser.parse_known_args(argv)
    if sbatch and args.command != "slurm":
        parser.error("unrecognized arguments: %s" % " ".join(sbatch))
    if args.command == "slurm":
        args.sbatch, args.run_options = sbatch, run_options
    if getattr(args, "explain", False):
        return args
    check_paths(args)
    check_exports(args)
    COMMANDS[args.command].check(args)
    return args


def no_options(parser):
    """A command of no options."""


def no_checks(args):
    """A command whose arguments argparse checks alone."""


def check_run(args):
    """Stops on `suite run`'s options that contradict each other or what they name."""
    args.runtime_names = runtime_names(args)
    args.selected = select_programs(args.programs)
    check_rounds_options(args)
    check_teams(args, base=True)
    args.devices = parse_devices(args.device, args.selected) if args.device is not None else []
    if args.data and not args.breakdown:
        fail("--data applies to the instrumented builds of --breakdown (the programs keep their fill): add "
             "--breakdown")
    if args.bin is not None:
        if args.breakdown:
            fail("--breakdown splits the build tree's instrumented programs, which are not those of --bin %s"
                 % args.bin)
        inputs.check_bin(args.bin, args.selected)
    args.build_dir = os.path.abspath(args.build_dir)
    if not args.no_build:
        check_tree_writable("build_dir", args.build_dir)
    resolve_runtimes(args)
    if args.history is not None:
        if os.path.exists(args.history) and not os.path.isdir(args.history):
            fail("--history %s is a file, not a folder of run reports" % args.history)
        os.makedirs(args.history, exist_ok=True)


def check_scale(args):
    """Stops on `suite scale`'s options out of their range."""
    args.selected = select_programs(args.programs)
    check_rounds_options(args)
    check_teams(args, base=False)
    if args.break_even and args.factors is not None:
        fail("--break-even chooses the lengths itself: give it or --factors, not both")
    if args.break_even and not any(p.threaded for p in args.selected):
        fail("--break-even needs a threaded program among --programs (%s)" % ", ".join(THREADED))
    args.factors = () if args.break_even else scale.parse_factors(args.factors or DEFAULT_FACTORS,
                                                                  scale.runs_long(args.selected))
    args.build_root = os.path.abspath(args.build_root)
    check_tree_writable("build_root", args.build_root)


def check_teams(args, base):
    """The settings, the CPUs the rounds run on, --threads teams (with the team of one where `base`)
    and outputs of run and scale."""
    inputs.check_settings(os.environ, any(p.offloaded for p in args.selected))
    args.cpu_use = place_rounds(args.cpus)   # before 'max' is read: it is the CPUs the rounds run on
    args.team_sizes = parse_team_sizes(args.threads, base=base) if args.threads is not None else []
    if args.team_sizes and not any(p.threaded for p in args.selected):
        fail("--threads applies to %s, none of which is among the programs to run" % ", ".join(THREADED))
    publish.refuse_clashes(outputs_of(args), getattr(args, "breakdown", False), inputs_of(args))


def check_count(args):
    """Stops on `suite count`'s options out of their range or that name no program counted."""
    args.runtime_names = runtime_names(args)
    args.selected = select_programs(args.programs)
    args.team_sizes = parse_team_sizes(args.threads) if args.threads is not None else []
    if args.team_sizes and not any(p.threaded for p in args.selected):
        fail("--threads applies to %s, none of which is among the programs to count" % ", ".join(THREADED))
    args.build_dir = os.path.abspath(args.build_dir)
    if args.textbook_n != 0 and not 2 <= args.textbook_n <= 100_000_000:
        fail("--textbook-n takes a length from 2 to 100,000,000, or 0, not %s" % figure(args.textbook_n))
    check_timeout(args.timeout)
    publish.refuse_clashes(outputs_of(args))
    if not args.no_build:
        check_tree_writable("build_dir", args.build_dir)
    resolve_runtimes(args)


def check_compare(args):
    """Stops on `suite compare`'s options that contradict what it compares."""
    args.selected = select_programs(args.programs)
    check_rounds_options(args)
    args.build_dir = os.path.abspath(args.build_dir)
    if args.counts and outputs_of(args):
        fail("%s applies to comparing times; compare --counts prints its differences" % outputs_of(args)[0].option)
    publish.refuse_clashes(outputs_of(args), inputs=inputs_of(args))
    check_compared(args)
    resolve_runtimes(args)
    if measures_builds(args):
        args.cpu_use = place_rounds(args.cpus)
    elif args.cpus is not None:
        fail("--cpus applies to measuring in rounds, which compare %s does not" % (
            "--counts" if args.counts else "of two run reports"))


def runtime_names(args):
    """The --openmp-runtime names of run and count (the default alone when none is given)."""
    return runtimes.parse_names(args.openmp_runtime) if args.openmp_runtime is not None else [runtimes.DEFAULT]


def resolve_runtimes(args):
    """The runtimes named, each found, before any build: a runtime asked for and missing stops the
    command in one line."""
    if args.runtime_names != [runtimes.DEFAULT] and not any(p.threaded for p in args.selected):
        fail("--openmp-runtime applies to %s, none of which is among the programs" % ", ".join(THREADED))
    args.runtimes = runtimes.resolve(args.runtime_names, os.environ)


def add_runtime_option(parser, what):
    """--openmp-runtime NAME[,NAME...], with what it does for the command."""
    parser.add_argument("--openmp-runtime", metavar="NAMES", dest="openmp_runtime",
                        help="%s: %s (default: %s, as the programs link it)" % (
                            what, " or ".join(runtimes.NAMES), runtimes.DEFAULT))


def check_compared(args):
    """Stops on a compare that names neither two things to compare nor two runtimes, or both; sets
    the runtime names (the default alone when none is given)."""
    if args.openmp_runtime is not None:
        args.runtime_names = runtimes.parse_names(args.openmp_runtime, repeats=True)
        if len(args.runtime_names) != 2:
            fail("compare --openmp-runtime takes two runtimes, A,B (e.g. libgomp,libomp, or libgomp,libgomp for an "
                 "A/A compare), not %s" % args.openmp_runtime)
        if args.a is not None or args.b is not None:
            fail("compare --openmp-runtime compares two runtimes with one build (--build-dir), not %s" % " and ".join(
                p for p in (args.a, args.b) if p is not None))
        if args.counts:
            fail("compare --openmp-runtime compares times; suite count --openmp-runtime counts on each runtime")
        return
    if args.a is None or args.b is None:
        fail("compare takes two build trees, two directories of programs or two run reports (A and B), or "
             "--openmp-runtime A,B")
    args.runtime_names = [runtimes.DEFAULT]


def outputs_of(args):
    """The outputs the command line asks for, the JSON report first: one per format whose option
    (named as the format) the command has and was given."""
    return tuple(Output(format, getattr(args, format.value)) for format in Format if getattr(args, format.value, None))


def inputs_of(args):
    """The files the command reads, which no output may write, each (what it is, its path):
    compare's A and B, and the programs of run's --bin."""
    found = [(name, getattr(args, attr)) for attr, name in (("a", "A"), ("b", "B")) if getattr(args, attr, None)]
    if getattr(args, "bin", None):
        found += [("the program %s of --bin" % p.name, os.path.join(args.bin, p.name)) for p in args.selected]
    return found


def rounds_plan(args):
    """The rounds asked for on the command line (checked by check_rounds_options)."""
    return RoundsPlan(seed=args.seed, repeat=args.repeat, precision=args.precision, budget_s=args.budget,
                      bound_s=args.timeout, cpu_use=getattr(args, "cpu_use", None))


def measures_builds(args):
    """Whether a compare measures in rounds: two builds or runtimes, not two run reports or counts."""
    return not args.counts and (args.openmp_runtime is not None or not (
        args.a and os.path.isfile(args.a) or args.b and os.path.isfile(args.b)))


def place_rounds(asked):
    """Where the rounds run (machine.choose_cpus): the CPUs of --cpus `asked`, or those other
    processes leave idle now. The runner keeps to them from here on, so that the OpenMP runtime's
    default team, a --threads 'max' and the CPUs the serial programs are timed on are theirs."""
    allowed = os.sched_getaffinity(0)
    chosen = None
    if asked is not None:
        try:
            chosen = machine.parse_cpu_list(asked)
        except ValueError as error:
            fail("--cpus %s: %s" % (asked, error))
        outside = chosen - allowed
        if outside:
            fail("--cpus %s: CPU%s %s %s not among those this runner may use (%s)" % (
                asked, "s" if len(outside) > 1 else "", machine.cpu_list(outside), "are" if len(outside) > 1 else "is",
                machine.cpu_list(allowed)))
    use = machine.choose_cpus(allowed, chosen, machine.cpu_shares(allowed))
    os.sched_setaffinity(0, use.used)
    return use


# The options of measuring, which two run reports, compared as they are, refuse; of them, those of
# the rounds alone, which compare --counts refuses whatever it compares.
MEASURING = ("repeat", "precision", "budget", "seed", "timeout", "build_dir", "no_build")
ROUNDS_ONLY = ("repeat", "precision", "budget", "seed")


def plan_of(args, argv):
    """The typed plan of the checked command line `args` (from `argv`)."""
    return COMMANDS[args.command].plan(args, ("suite",) + tuple(argv))


def report_plan(args, command):
    """One report printed again (ReplayPlan), or several run reports side by side (SideBySidePlan)."""
    if len(args.files) > 1 or args.labels:
        if args.wide or args.chart:
            fail("%s shows one report; several side by side are shown by their own tables (and with --format "
                 "html their chart)" % ("--wide" if args.wide else "--chart"))
        return SideBySidePlan(paths=tuple(args.files), labels=tuple(args.labels), form=args.format,
                              output=args.output)
    return ReplayPlan(path=args.files[0], wide=args.wide, chart=args.chart, form=args.format, output=args.output)


def history_options(parser):
    """`suite history`'s options."""
    parser.add_argument("folder", metavar="DIR", help="a folder of run reports of one machine (suite run --history)")
    parser.add_argument("--format", choices=list(formats.FORMS), default="text",
                        help="text (the default), markdown, csv or html")
    parser.add_argument("--output", metavar="PATH", help="write it into PATH instead of standard output")


def history_plan(args, command):
    return HistoryPlan(folder=args.folder, form=args.format, output=args.output)


def slurm_options(parser):
    """`suite slurm`'s own options; the rest are sbatch's, and those after -- suite run's."""
    parser.add_argument("--partition", metavar="P", help="the partition to submit to (default: Slurm's)")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--nodes", metavar="LIST", help="a job on each of these nodes, such as node[01-04],gpu1 "
                                                       "(default: every node of the partition)")
    where.add_argument("--node-types", action="store_true",
                       help="a job on one node of each type in the partition (CPUs, memory, sockets, features)")
    parser.add_argument("--folder", metavar="DIR",
                        help="where the job script, each node's report and log, and the page go (default: "
                             "build/slurm/DATE-TIME)")
    parser.add_argument("--resume", metavar="DIR", help="wait again for the jobs submitted into DIR and gather "
                                                        "their reports")
    parser.add_argument("--poll", metavar="SECONDS", type=float, default=10.0,
                        help="look at the queue this often (default: 10)")


def slurm_parts(argv):
    """`suite slurm`'s words before the first -- and its run options after it; every other command's
    words as they are."""
    if argv[:1] == ["slurm"] and "--" in argv:
        k = argv.index("--")
        return argv[:k], argv[k + 1:]
    return argv, []


def check_slurm(args):
    """Stops on a slurm command line that names no Slurm names, sets what the command sets itself, or
    resumes and submits at once."""
    if args.resume is not None and (args.sbatch or args.run_options or args.nodes or args.node_types or
                                    args.partition or args.folder):
        fail("--resume %s waits for the jobs already submitted into it: it takes no other option but --poll" %
             args.resume)
    if not 0 < args.poll <= 3600:
        fail("--poll takes seconds above 0 and at most 3600, not %g" % args.poll)
    slurm.check_names(args.partition, args.nodes)
    slurm.check_options(args.sbatch, args.run_options)
    for option in ("folder", "resume"):
        value = getattr(args, option)
        if value is not None:
            files.check_name(option, value)
    args.folder = os.path.abspath(args.resume or args.folder or os.path.join(
        ROOT, "build", "slurm", time.strftime("%Y%m%d-%H%M%S")))


def slurm_plan(args, command):
    return SlurmPlan(source_dir=ROOT, folder=args.folder, partition=args.partition, nodes=args.nodes,
                     node_types=args.node_types, sbatch=tuple(args.sbatch), run_options=tuple(args.run_options),
                     resume=args.resume is not None, poll_s=args.poll)


def compare_plan(args, command):
    """Two builds' or two reports' times compared (ComparePlan), or their counts (CountComparePlan)."""
    if args.counts:
        timed = [name for name in ROUNDS_ONLY if name in args.given]
        if timed:
            fail("--%s applies to comparing times, which are measured in rounds; compare --counts counts each "
                 "program once, exactly" % timed[0])
        return CountComparePlan(source_dir=ROOT, a=args.a, b=args.b, programs=tuple(args.selected),
                                build=not args.no_build, bound_s=args.timeout or counting.DEFAULT_BOUND_S,
                                counting=tuple(name for name in MEASURING if name in args.given))
    return ComparePlan(command=command, source_dir=ROOT, a=args.a, b=args.b, programs=tuple(args.selected),
                       only=tuple(args.selected) if args.programs else None, rounds=rounds_plan(args),
                       build_dir=args.build_dir, build=not args.no_build,
                       measuring=tuple(name for name in MEASURING if name in args.given), outputs=outputs_of(args),
                       runtimes=tuple(args.runtimes) if args.openmp_runtime is not None else ())


def count_plan(args, command):
    return CountPlan(command=command, source_dir=ROOT, programs=tuple(args.selected),
                     team_sizes=tuple(args.team_sizes), build_dir=args.build_dir, build=not args.no_build,
                     textbook_n=args.textbook_n, bound_s=args.timeout or counting.DEFAULT_BOUND_S,
                     outputs=outputs_of(args), data=args.data, verbose=args.verbose, runtimes=tuple(args.runtimes))


def scale_plan(args, command):
    return ScalePlan(command=command, source_dir=ROOT, programs=tuple(args.selected), rounds=rounds_plan(args),
                     team_sizes=tuple(args.team_sizes), factors=tuple(args.factors), build_root=args.build_root,
                     outputs=outputs_of(args), verbose=args.verbose, break_even=args.break_even)


def run_plan(args, command):
    return RunPlan(command=command, source_dir=ROOT, programs=tuple(args.selected), rounds=rounds_plan(args),
                   team_sizes=tuple(args.team_sizes), devices=tuple(args.devices),
                   outputs=outputs_of(args) + kept_in(args.history),
                   build_dir=args.build_dir, bin_dir=args.bin, build=not args.no_build, breakdown=args.breakdown,
                   wide=args.wide, textbook=args.textbook, verbose=args.verbose,
                   kept=None if args.json or args.bin or args.history else os.path.join(args.build_dir, DEFAULT_JSON),
                   data=args.data, runtimes=tuple(args.runtimes))


def kept_in(folder):
    """The output that keeps a run's report in its --history folder, named by when the run started and
    the commit it is made from, so that the folder's names sort as the runs came; none without one."""
    if folder is None:
        return ()
    source = revision.of(ROOT)
    name = "%s-%s.json" % (time.strftime("%Y%m%d-%H%M%S"), source.commit[:12] if source else "no-commit")
    return (Output(Format.JSON, os.path.join(folder, name)),)


def add_export_options(parser):
    """--markdown, --csv, --html and every export of the forms' table: the report, once the rounds
    end, in each of those forms."""
    for name, form in formats.EXPORTS.items():
        parser.add_argument("--" + name, metavar="FILE", help=form.help)


def check_exports(args):
    """Stops before any work when `report --output` is the file it reads or cannot be written, and
    when --html lacks gnuplot, which draws its charts (the outputs' clashes and files are checked
    with the JSON's)."""
    if args.command in ("report", "history") and args.output:
        read = args.files if args.command == "report" else []
        if any(files.same_file(path, args.output) for path in read):
            fail("--output %s is %s report it reads: give it a file of its own" % (
                args.output, "the" if len(read) == 1 else "a"))
        files.check("output", args.output)
    charted = [name for name, form in formats.EXPORTS.items() if form.charts and getattr(args, name, None)]
    if charted and args.command != "compare":   # a comparison has no chart
        build.check_tools(None, os.environ, True)


def whole_or_past(digits, most):
    """The whole number of the decimal `digits`, or `most` and one when it has more digits than
    `most`: no team, and more digits than int() reads (4,300)."""
    digits = digits.lstrip("0") or "0"
    return int(digits) if len(digits) <= len(str(most)) else most + 1


def parse_team_sizes(text, base=True):
    """Team sizes from a list like 1,2,4,max, ascending and without repeats; with `base`, 1 too, the
    base of the speed-ups (scale runs the teams named and sets them against the serial programs)."""
    sizes = {1} if base else set()
    for item in text.split(","):
        item = item.strip()
        if item == "max":
            sizes.add(machine.usable_cpus())
        elif item.isascii() and item.isdigit() and 1 <= whole_or_past(item, inputs.MAX_TEAM) <= inputs.MAX_TEAM:
            sizes.add(int(item))
        elif item.isascii() and item.isdigit() and whole_or_past(item, inputs.MAX_TEAM) > inputs.MAX_TEAM:
            fail("--threads %s: teams of more than %d threads are not run (this machine has %d usable CPUs)" % (
                figure(item), inputs.MAX_TEAM, machine.usable_cpus()))
        else:
            fail("--threads takes team sizes (positive numbers or 'max') separated by commas, not '%s'" % item)
    return sorted(sizes)


def check_paths(args):
    """Stops on an empty or unusable path option before any work."""
    for option in ("json", "chart", "build_dir", "bin", "build_root", "output", "history", *formats.EXPORTS):
        value = getattr(args, option, None)
        if value is not None and not value.strip():
            fail("--%s takes a path, not an empty string" % option.replace("_", "-"))
        if value is not None:
            files.check_name(option, value)
    for option in ("build_dir", "build_root"):
        value = getattr(args, option, None)
        if value and os.path.exists(value) and not os.path.isdir(value):
            fail("--%s %s is a file, not a folder" % (option.replace("_", "-"), value))
        if value and not getattr(args, "no_build", False) and (option == "build_root" or not cmake_cache(value)):
            check_tree_path(value)   # a tree CMake is to configure there (scale's beneath the root)


def check_tree_writable(option, path):
    """Stops when the build tree at `path`, or the folder it would be made in, cannot be written;
    leaves nothing behind."""
    place = path
    while not os.path.exists(place):
        place = os.path.dirname(place)
    try:
        if not os.path.isdir(place):
            raise NotADirectoryError(errno.ENOTDIR, os.strerror(errno.ENOTDIR))
        tempfile.TemporaryDirectory(dir=place).cleanup()
    except OSError as error:
        why = files.unwritable(place, error)
        fail("--%s %s cannot be written: %s" % (option.replace("_", "-"), path, why if why.startswith(place + " ") else
                                                "%s (%s)" % (why, place)))


def parse_devices(text, selected):
    """The --device names (host, device) in the order given, without repeats."""
    names = []
    for item in (x.strip() for x in text.split(",")):
        if item not in machine.DEVICE_SETTINGS:
            fail("--device takes host, device or both separated by commas, not '%s'" % item)
        if item not in names:
            names.append(item)
    if not any(p.offloaded for p in selected):
        offloaded = [p.name for p in PROGRAMS if p.offloaded]
        fail("--device applies to %s, which is not among the programs to run" % " and ".join(offloaded))
    return names


def list_programs(plan):
    """`suite list`: the programs, their methods, lengths and serial counterparts."""
    print(export_text.table(table(["program", "method", "N", "compared with"],
                                  [[p.name, p.method, thousands(Sizes().of(p)), p.base or "-"] for p in PROGRAMS],
                                  {2})))
    return 0


def replay(plan):
    """`suite report`: one report again, or several run reports side by side."""
    if isinstance(plan, SideBySidePlan):
        return many_runs_render.replay(plan)
    return report.replay(plan.path, plan.form, plan.output, plan.wide, plan.chart)


def run_compare(plan):
    """`suite compare`: of counts, of two runtimes' times, or of two builds' or two reports' times."""
    if isinstance(plan, CountComparePlan):
        return compare.compare_counts(plan)
    return compare_runtimes.run(plan) if plan.runtimes else compare.run(plan)


@dataclass(frozen=True)
class Command:
    """One command: its help, its options (a function given its parser), its checks of the parsed
    arguments, its plan made of them (with the command line as recorded), the function that runs
    that plan and returns the exit status, and the epilog of its help (None: none)."""
    help: str
    options: Callable
    check: Callable
    plan: Callable
    run: Callable
    epilog: Callable | None = None
    parser: dict = field(default_factory=dict)   # how its parser differs from the others' (its usage line)


# Every command, in the order `suite --help` lists them; a new command is one entry.
COMMANDS = {
    "list": Command("print the programs and their methods", no_options, no_checks, lambda args, command: ListPlan(),
                    list_programs),
    "run": Command("build, run, verify and time the programs", run_options, check_run, run_plan, run.run,
                   legend.explain_text),
    "scale": Command("run the programs at several array lengths and fit how their time grows", scale_options,
                     check_scale, scale_plan, scale.run),
    "count": Command("run each program once under valgrind's cachegrind and report its instructions, cache misses "
                     "and branches, exactly", count_options, check_count, count_plan, count.run),
    "compare": Command("compare two builds in the same rounds, or two runs' JSON files, program by program",
                       compare_options, check_compare, compare_plan, run_compare),
    "report": Command("print a report's tables again from its JSON file (of run, scale, count or compare), or write "
                      "it as Markdown, CSV or an HTML page; several run reports side by side", report_options,
                      no_checks, report_plan, replay),
    "history": Command("one machine's runs across commits, from the run reports in a folder, each step from one "
                       "commit to the next marked", history_options, no_checks, history_plan,
                       history.run),
    "slurm": Command("run the suite on a cluster's nodes through Slurm, one exclusive job per node, and set their "
                     "reports side by side", slurm_options, check_slurm, slurm_plan, slurm.run,
                     lambda: "Options it does not know are sbatch's, passed through to every job (--account, "
                             "--time, --qos); the options after -- are suite run's, for every job. docs/cluster.md "
                             "says more.",
                     dict(allow_abbrev=False, usage="suite slurm [--partition P] [--nodes LIST | --node-types] "
                                                    "[sbatch options] -- [run options]")),
}


def command(argv):
    """Runs one command; returns its exit status."""
    args = parse_args(argv)
    if getattr(args, "explain", False):
        print(legend.explain_text())
        return 0
    return COMMANDS[args.command].run(plan_of(args, argv))


def main(argv):
    """Runs one command with the standard streams guarded (see streams.guarded); returns its exit status."""
    return streams.guarded(lambda: command(argv))
