#!/usr/bin/env python3
"""End-to-end tests of the runner `suite` as a user starts it, on the two short programs and on
stand-in programs and probes.
Usage: suite-test.py SUITE BUILD_DIR [unittest arguments, e.g. SuiteTest.test_wrong_lines]"""
import csv
import json
import math
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

SUITE, BUILD_DIR = sys.argv[1], sys.argv[2]
BIN = os.path.join(BUILD_DIR, "bin")


def configured_length(name):
    """An array length of the tree, as its CMake cache holds it."""
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
        return int(re.search(r"(?m)^%s:\w+=(\d+)$" % name, f.read()).group(1))


def cache_value(name):
    """An entry of the tree's CMake cache, "" when it has none."""
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
        found = re.search(r"(?m)^%s:\w+=(.*)$" % name, f.read())
    return found.group(1) if found else ""


N = configured_length("SORTSUITE_N")
# The programs the tree leaves out (a compiler without OpenACC leaves pairs-offload out).
LEFT_OUT = [name for name in cache_value("SORTSUITE_LEFT_OUT_PROGRAMS").split(";") if name]
# Clang's programs run on LLVM's OpenMP runtime, GCC's on libgomp.
LIBOMP = "clang" in os.path.basename(cache_value("CMAKE_CXX_COMPILER"))
N_TEXT = "{:,}".format(N)
SOURCE_DIR = os.path.dirname(os.path.realpath(SUITE))
# Settings that would change the programs' teams: the tests set them themselves. The build trees
# that some cases configure are built with two jobs, beside the other tests.
CLEAN_ENV = {k: v for k, v in os.environ.items() if not k.startswith(("OMP_", "GOMP_", "ACC_"))}
CLEAN_ENV["CMAKE_BUILD_PARALLEL_LEVEL"] = "2"


def run_suite(*args, env=None):
    """Runs `suite run` on the built tree without building, with no rounds past --repeat unless a
    --budget is given; returns (status, stdout, stderr)."""
    budget = [] if "--budget" in args else ["--budget", "0"]
    result = subprocess.run([sys.executable, SUITE, "run", "--build-dir", BUILD_DIR, "--no-build", *budget, *args],
                            capture_output=True, text=True, env=env or CLEAN_ENV, timeout=300)
    return result.returncode, result.stdout, result.stderr


# A floor-probe that runs the built one and, when called beside a program (--rates), gives every
# region probe the time %r in microseconds (None: as measured), declared shortened or not.
FLOOR_PROBE_STAND_IN = """#!%s
import json, subprocess, sys
found = subprocess.run([%r] + sys.argv[1:], capture_output=True, text=True)
region_us, cut = %r, %r
if found.returncode or "--rates" not in sys.argv or region_us is None:
    sys.stdout.write(found.stdout)
    sys.stderr.write(found.stderr)
    sys.exit(found.returncode)
data = json.loads(found.stdout)
for kinds in data["regions"].values():
    for t in kinds.values():
        t.update(median_us=region_us, min_us=region_us, max_us=region_us, mean_us=region_us, shortened=int(cut))
data["rates_per_ns"] = {name: rate / 1000 for name, rate in data["rates_per_ns"].items()}
print(json.dumps(data))
"""


def cpu_shares(cpus, window_s=0.5):
    """Each of `cpus`' busy share over the next `window_s` seconds, by the kernel's per-CPU counts."""
    def counts():
        with open("/proc/stat") as f:
            return {int(m.group(1)): [int(x) for x in m.group(2).split()]
                    for m in re.finditer(r"^cpu(\d+) +(.*)$", f.read(), re.M)}
    before = counts()
    time.sleep(window_s)
    after = counts()
    shares = {}
    for cpu in cpus:
        whole = sum(after[cpu][:8]) - sum(before[cpu][:8])
        idle = sum(after[cpu][3:5]) - sum(before[cpu][3:5])
        shares[cpu] = (whole - idle) / whole if whole > 0 else 0.0
    return shares


def machine_list(cpus):
    """CPU numbers as the kernel lists them (Cpus_allowed_list): 0-3,8."""
    spans = []
    for cpu in sorted(cpus):
        if spans and cpu == spans[-1][1] + 1:
            spans[-1][1] = cpu
        else:
            spans.append([cpu, cpu])
    return ",".join("%d" % a if a == b else "%d-%d" % (a, b) for a, b in spans)


def oracle(n, kind):
    return subprocess.run([os.path.join(BIN, "sample-oracle"), str(n), kind], capture_output=True, text=True,
                          check=True).stdout.strip()


def stand_ins(directory, scripts):
    """Writes shell scripts named as programs into `directory`."""
    for name, body in scripts.items():
        path = os.path.join(directory, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def one_line_error(test, result, message):
    """Asserts that a run of the runner stopped with exit status 2 and one line naming `message`."""
    test.assertEqual(result.returncode, 2, result.stderr)
    test.assertEqual(result.stdout, "")
    test.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
    test.assertIn(message, result.stderr)


def wait_for_pids(path, started):
    """The pids a stand-in wrote into `path` once it got there; None when `started` ended first."""
    while not os.path.exists(path):
        if started.poll() is not None:
            return None
        time.sleep(0.05)
    with open(path) as f:
        return [int(pid) for pid in f.read().split()]


def gone(pid):
    """Whether no process, not even an unreaped one, has the pid."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    return False


# A gnuplot that draws nothing but writes a whole PNG (signature to IEND) where its script's last
# `set output` points.
GNUPLOT_STAND_IN = r"""#!%s
import re, sys
script = sys.stdin.buffer.read()
path = re.findall(rb"^set output '((?:[^']|'')*)'$", script, re.M)[-1].replace(b"''", b"'")
with open(path, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\nstand-in\x00\x00\x00\x00IEND\xaeB`\x82")
"""


def dead_pid():
    """The pid of a process that has ended and been reaped."""
    done = subprocess.Popen(["true"])
    done.wait()
    return done.pid


def default_stop_signals():
    """Gives the runner the default SIGINT and SIGHUP, whatever the test was started with."""
    for signum in (signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, signal.SIG_DFL)


class SuiteTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def test_table_and_json(self):
        report = os.path.join(self.dir, "r.json")
        env = dict(CLEAN_ENV, OMP_WAIT_POLICY="passive")
        status, out, err = run_suite("--programs", "fill-only,pairs-serial", "--repeat", "1", "--json", report,
                                     env=env)
        self.assertEqual(status, 0, err)
        for run in ("warm-up", "round 1"):  # plain progress lines when standard error is no terminal
            self.assertRegex(err, r"(?m)^suite: %s: pairs-serial \.\.\. \d+\.\d{3} s$" % run)
        self.assertRegex(err, r"(?m)^suite: seed \d+ \(--seed \d+ repeats the order of the rounds\)$")
        printed, times = out.split("\n\n")[:2]  # the lines, then the times
        self.assertIn("fill-only     " + oracle(N, "raw"), printed)
        self.assertIn("pairs-serial  " + oracle(N, "sorted"), printed)
        rows = {line.split()[0]: line for line in times.splitlines()}
        for header in ("median s", "+-95%", "vs floor (95%)", "vs serial (95%)"):
            self.assertIn(header, times)
        self.assertLessEqual(max(len(line) for line in times.splitlines()), 100)
        # marked "!" where one disturbed round set a run beside a probe that disagrees with the medians
        length = "{:,}".format(N)
        self.assertRegex(rows["fill-only"], r"^fill-only +%s +1 +\d\.\d{3} +\? +\d+\.\d\d!? +- +ok$" % length)
        self.assertRegex(rows["pairs-serial"], r"^pairs-serial +%s +1 +\d\.\d{3} +\? +\d\.\d\d!? +1\.00 +ok$" % length)
        self.assertRegex(out, r"(?m)^1 counted round after one warm-up \(the rounds --repeat asked for\); seed \d+;")
        self.assertRegex(out, r"(?m)^no \+-95% intervals: 1 round, fewer than the 6 an interval needs$")
        with open(report) as f:
            data = json.load(f)
        self.assertEqual(data["format"], 10)
        self.assertEqual(data["verdict"], "ok")
        # the checkout's commit the run was made from, as git names it; none where git cannot say
        head = subprocess.run(["git", "-C", os.path.dirname(os.path.realpath(SUITE)), "rev-parse", "HEAD"],
                              capture_output=True, text=True) if shutil.which("git") else None
        self.assertEqual(data["source"] and data["source"]["commit"],
                         head.stdout.strip() if head and head.returncode == 0 else None)
        machine = data["machine"]
        use = machine["cpu_use"]   # where the rounds ran: the CPUs this test was given, each idle or busy
        self.assertEqual(use["allowed"], sorted(os.sched_getaffinity(0)))
        self.assertEqual(sorted(set(use["busy"]) | set(use["used"])), use["allowed"])
        self.assertEqual(sorted(use["shares"]), sorted(map(str, use["allowed"])))
        self.assertTrue(machine["cpu_model"])
        self.assertGreater(machine["memory_bytes"], 0)
        self.assertGreaterEqual(machine["logical_cpus"], machine["usable_cpus"])
        self.assertIn("version", machine["compiler"])
        self.assertIn("-std=c++20", machine["program_flags"]["pairs-serial"])
        self.assertIn("image", machine["offload"])
        self.assertEqual(machine["environment"], {"OMP_WAIT_POLICY": "passive"})
        programs = {p["program"]: p for p in data["programs"]}
        self.assertEqual(programs["fill-only"]["expected"], oracle(N, "raw"))
        self.assertEqual(programs["pairs-serial"]["expected"], oracle(N, "sorted"))
        for p in programs.values():
            self.assertEqual(len(p["load"]), 3)
            self.assertEqual([(r["counted"], r["round"]) for r in p["runs"]], [(False, 0), (True, 1)])
            self.assertEqual(p["vs_floor"]["rounds"], 1)
            for r in p["runs"]:
                self.assertEqual(r["stdout"], p["expected"] + "\n")
                self.assertGreater(r["maxrss_kib"], 0)
        work = programs["pairs-serial"]["work"]
        self.assertEqual(work["compare_exchanges"], work["sweeps"] * (N - 1))
        self.assertGreater(programs["pairs-serial"]["rates"]["compare_exchanges_per_ns"], 0)
        # Both floors from the probes of this run: the fill alone, and the fill and the sweeps, each
        # with the process's start and exit as fill-only showed them, which no round of it went below.
        process = "process start and exit"
        self.assertEqual(set(programs["fill-only"]["floor_terms"]), {"fill", process})
        self.assertEqual(set(programs["pairs-serial"]["floor_terms"]), {"fill", "sweeps", process})
        self.assertEqual(programs["fill-only"]["floor_terms"][process], programs["pairs-serial"]["floor_terms"][process])
        self.assertLessEqual(programs["fill-only"]["floor_terms"][process], programs["fill-only"]["summary"]["min_s"])
        self.assertAlmostEqual(programs["pairs-serial"]["floor_s"], sum(programs["pairs-serial"]["floor_terms"].values()))
        self.assertGreater(data["floors"]["rates_per_ns"]["lane_walk"], 0)
        # The serial programs ran pinned, each run on a CPU of those timed.
        rounds = data["rounds"]
        self.assertEqual(len(rounds["cpus"]), 2)
        for r in programs["pairs-serial"]["runs"]:
            self.assertIn(str(r["cpu"]), rounds["speeds_before"])
        self.assertIn(str(rounds["cpus"][1]), rounds["speeds_before"])
        self.assertEqual([s["round"] for s in rounds["floor_samples"]], [1])
        self.assertEqual((rounds["precision"], rounds["budget_s"], rounds["rounds"]), (2.0, 0.0, 1))
        self.assertEqual(data["break_even"], [])  # no threaded program ran
        # The 200 kB array of pairs-serial, not the interpreter that started it.
        self.assertLess(programs["pairs-serial"]["summary"]["maxrss_kib"], 8 * 1024)

    def test_figures_near_the_medians_ratio(self):
        # One round, a team of 2 and a runner confined to two CPUs: every ratio shown is near the
        # ratio of the medians it comes from, or marked. The probe beside the program in a tree of
        # stand-ins returns regions 1,000 times too long and rates 1,000 times too low, as a busy
        # machine made them: declared shortened, the round has no floor for it; undeclared, the
        # figure is marked (by the rates: a round's floor takes the regions at the run's median).
        # Stand-in programs sleep, so that their times stay what they are on a busy machine.
        tree = os.path.join(self.dir, "tree")
        os.makedirs(os.path.join(tree, "bin"))
        for name in os.listdir(BUILD_DIR):
            if name not in ("bin", ".suite-lock"):
                os.symlink(os.path.abspath(os.path.join(BUILD_DIR, name)), os.path.join(tree, name))
        for name in os.listdir(BIN):
            if name != "floor-probe":
                os.symlink(os.path.abspath(os.path.join(BIN, name)), os.path.join(tree, "bin", name))
        probe = os.path.join(tree, "bin", "floor-probe")
        programs = os.path.join(self.dir, "programs")  # whose times do not depend on the regions' waits
        os.mkdir(programs)
        stand_ins(programs, {"pairs-serial": 'sleep 0.1; echo "%s"' % oracle(N, "sorted"),
                             "pairs-shared": 'sleep 0.2; echo "%s"' % oracle(N, "sorted")})
        env = dict(CLEAN_ENV, OMP_NUM_THREADS="2", OMP_WAIT_POLICY="passive")
        cases = [  # the probe's regions beside the program (None: as built), and whether they say they were cut
            (None, False), (8000.0, True), (8000.0, False)]
        for region_us, cut in cases:
            with self.subTest(region_us=region_us, cut=cut):
                with open(probe, "w") as f:
                    f.write(FLOOR_PROBE_STAND_IN % (sys.executable, os.path.abspath(os.path.join(BIN, "floor-probe")), region_us, cut))
                os.chmod(probe, 0o755)
                report = os.path.join(self.dir, "r.json")
                two = ",".join(str(c) for c in sorted(os.sched_getaffinity(0))[:2])
                result = subprocess.run(["taskset", "-c", two, sys.executable, SUITE, "run", "--build-dir", tree,
                                         "--no-build", "--bin", programs, "--budget", "0", "--repeat", "1", "--programs",
                                         "pairs-serial,pairs-shared", "--json", report], capture_output=True,
                                        text=True, env=env, timeout=300)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(report) as f:
                    data = {p["program"]: p for p in json.load(f)["programs"]}
                rows = {line.split()[0]: line for line in result.stdout.split("\n\n")[1].splitlines()}
                shared, serial = data["pairs-shared"], data["pairs-serial"]
                medians = {"vs_floor": shared["summary"]["median_s"] / (shared["floor_s"] or math.nan),
                           "vs_serial": shared["summary"]["median_s"] / serial["summary"]["median_s"]}
                for field, expected in medians.items():
                    ratio = shared[field]
                    # a probe cut short beside the program, or the built one cut short on a busy machine
                    if field == "vs_floor" and ((region_us and cut) or shared["floor_s"] is None or ratio is None):
                        self.assertIsNone(ratio)
                        self.assertRegex(result.stdout, r"region probes (beside pairs-shared|at team 2) were kept waiting")
                        continue
                    self.assertAlmostEqual(ratio["medians"], expected, places=6)
                    near = abs(math.log(ratio["median"] / expected)) <= math.log(1.25)
                    self.assertEqual(ratio["agrees"], near)
                    self.assertEqual("%.2f!" % ratio["median"] in rows["pairs-shared"], not near, rows)
                    if region_us and field == "vs_floor":
                        self.assertFalse(near)
                        # the footer's prose is wrapped: read as one line
                        self.assertRegex(" ".join(result.stdout.split()),
                                         r"pairs-shared vs floor 0\.00 \(the medians give \d")

    def test_wrong_lines(self):
        fill, raw, sorted_line = os.path.join(BIN, "fill-only"), oracle(N, "raw"), oracle(N, "sorted")
        cases = [
            ("pairs-serial", 'exec "%s"' % fill, ["printed '%s'" % raw, "expected line is '%s'" % sorted_line]),
            ("fill-only", "echo 1 2 3 4 5 6 7 8", ["printed '1 2 3 4 5 6 7 8'", raw]),
            ("fill-only", '"%s"; echo oops >&2' % fill, ["standard error: 'oops'"]),
            ("fill-only", '"%s"; exit 3' % fill, ["exit status 3"]),
            ("fill-only", 'kill -9 $$', ["killed by signal 9"]),
            ("pairs-serial", 'kill -SEGV $$', ["killed by signal 11"]),   # a crash, as on a stack too small
        ]
        for program, body, messages in cases:
            with self.subTest(body=body), tempfile.TemporaryDirectory() as standins:
                stand_ins(standins, {"fill-only": 'exec "%s"' % fill, "pairs-serial": 'echo "%s"' % sorted_line})
                stand_ins(standins, {program: body})
                report = os.path.join(standins, "r.json")
                status, out, err = run_suite("--bin", standins, "--programs", "fill-only,pairs-serial",
                                             "--repeat", "1", "--json", report)
                self.assertNotEqual(status, 0)
                failures = [line for line in err.splitlines() if line.startswith("suite: FAIL %s:" % program)]
                self.assertTrue(failures, err)
                for message in messages:
                    self.assertIn(message, failures[0])
                # its failure and no figure, in the table and the JSON
                self.assertRegex(out, r"(?m)^%s +100,000 +1 +- +- +- +- +FAIL$" % program)
                with open(report) as f:
                    row = next(r for r in json.load(f)["programs"] if r["program"] == program)
                self.assertEqual((row["vs_floor"], row["vs_serial"], row["vs_peak"], row["rates"]),
                                 (None, None, None, {}))

    def test_nothing_left_running(self):
        # Programs that leave a child behind, in their group or in a session of their own, and exit
        # 0, and one that the bound ends: no child outlives the runner's run of it. One run each
        # way, a program per case.
        sorted_line = oracle(N, "sorted")
        runs = [  # (program, the stand-in's body: it writes its children's pids to PIDS) per case, more arguments
            ([("pairs-serial", 'sleep 777 & echo $! >> "PIDS"; echo "%s"' % sorted_line),
              ("bubble-fixed", 'setsid sleep 777 & echo $! >> "PIDS"; echo "%s"' % sorted_line)], []),
            ([("pairs-serial", 'setsid sleep 777 & echo $! >> "PIDS"; sleep 777')], ["--timeout", "1"]),
        ]
        for cases, more in runs:
            with self.subTest(programs=[name for name, _ in cases], more=more), \
                    tempfile.TemporaryDirectory() as standins:
                pids = {name: os.path.join(standins, name + ".pids") for name, _ in cases}
                stand_ins(standins, {name: body.replace("PIDS", pids[name]) for name, body in cases})
                status, out, err = run_suite("--bin", standins, "--programs", ",".join(pids), "--repeat", "1", *more)
                self.assertEqual(status, 3 if more else 0, err)   # the bound leaves it not timed
                for name, path in pids.items():
                    with open(path) as f:
                        left = [int(pid) for pid in f.read().split()]
                    self.assertTrue(left, name)
                    for pid in left:
                        self.assertTrue(gone(pid), "pid %d of %s outlived the run" % (pid, name))

    def test_program_output_shown(self):
        # What a program prints reaches the terminal escaped and cut short, whatever its size: one
        # run, a stand-in per case.
        sorted_line = oracle(N, "sorted")
        cases = [  # the program, its stand-in's body, what standard output and error must show
            ("pairs-serial", "head -c 5000000 /dev/zero | tr '\\0' x", "pairs-serial: printed 'xxx"),
            ("bubble-fixed", "printf '\\033[2J\\033]0;title\\007%s\\n'" % sorted_line,
             "bubble-fixed: printed '\\x1b[2J\\x1b]0;title\\x07"),
            ("bubble-flagged", "printf '%s'" % sorted_line,
             "bubble-flagged: printed the expected line without its final newline"),
            ("bubble-scan", "echo \"%s\"; printf '\\033[31mred' >&2" % sorted_line,
             "bubble-scan: wrote to standard error: '\\x1b[31mred'"),
        ]
        with tempfile.TemporaryDirectory() as standins:
            stand_ins(standins, {name: body for name, body, _ in cases})
            status, out, err = run_suite("--bin", standins, "--programs", ",".join(name for name, _, _ in cases),
                                         "--repeat", "1")
        self.assertEqual(status, 1, err)
        for name, _, message in cases:
            with self.subTest(program=name):
                self.assertIn(message, out + err)
        for stream in (out, err):
            self.assertNotIn("\x1b", stream)
            self.assertNotIn("\x07", stream)
            self.assertLess(len(stream), 16384)

    def test_usage_errors(self):
        missing = os.path.join(self.dir, "no-build")
        cases = [
            (["--programs", "fill-only,bubble-sort"], "unknown program 'bubble-sort'; the programs are: fill-only,"),
            (["--threads", "1,two"], "not 'two'"),
            (["--repeat", "0"], "--repeat must be at least 1"),
            (["--chart", "c.gif"], "writes .png or .svg files"),
            (["--device", "host,gpu"], "not 'gpu'"),
            (["--programs", "pairs-serial", "--device", "host"], "applies to pairs-offload"),
            (["--programs", "pairs-serial", "--threads", "1,2"], "--threads applies to pairs-shared"),
            (["--precision", "0"], "--precision takes a percentage above 0 and below 100, not 0"),
            (["--budget", "-1"], "--budget takes seconds from 0 up"),
            (["--timeout", "0"], "--timeout takes seconds above 0"),
            (["--timeout", "inf"], "--timeout takes seconds above 0"),
            (["--seed", "-3"], "--seed takes a whole number from 0 up"),
            (["--threads", "\u00b2"], "not '\u00b2'"),
            (["--json", "same.png", "--chart", "same.png"], "--json and --chart would write one file, same.png"),
            (["--json", "./c-breakdown.svg", "--chart", "c.svg", "--breakdown"], "would write one file"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = subprocess.run([sys.executable, SUITE, "run", "--build-dir", missing, *args],
                                        capture_output=True, text=True, env=CLEAN_ENV)
                one_line_error(self, result, message)
                self.assertFalse(os.path.exists(missing))
        # The outputs' names and the build trees' paths, alike under run, scale and count: refused
        # before anything is made, the tree (and its lock) included.
        trees = {"run": "--build-dir", "scale": "--build-root", "count": "--build-dir"}
        shared = [
            (["--json", "same.png", "--chart", "same.png"], "--json and --chart would write one file, same.png"),
            (["--json", "./c.svg", "--chart", os.path.join(self.dir, "link.svg")], "would write one file, ./c.svg"),
            (["--chart", "a\nb.png"], "--chart 'a\\nb.png' holds '\\n': choose a name without control characters"),
            (["--json", "r\x1b[2J.json"], "--json 'r\\x1b[2J.json' holds '\\x1b'"),
            (["--json", "r\r.json"], "holds '\\r'"),
            (["--threads", "max"], "--threads applies to pairs-shared"),   # fill-only alone: no threaded program
        ]
        os.symlink(os.path.join(os.getcwd(), "c.svg"), os.path.join(self.dir, "link.svg"))
        for command, tree in trees.items():
            for args, message in shared + [([tree, missing + "\n"], "holds '\\n'"),
                                           ([tree, missing + ";x"], "holds ';', which CMake cannot take")]:
                with self.subTest(command=command, args=args):
                    result = subprocess.run([sys.executable, SUITE, command, tree, missing, "--programs", "fill-only",
                                             *args], capture_output=True, text=True, env=CLEAN_ENV)
                    one_line_error(self, result, message)
                    self.assertEqual([n for n in os.listdir(self.dir) if n.startswith("no-build")], [])

    def test_bad_input(self):
        # Each answered by one line and its status before any build or run.
        not_executable, a_file, fifo = (os.path.join(self.dir, name) for name in ("bin", "file", "fifo"))
        os.mkdir(not_executable)
        with open(os.path.join(not_executable, "fill-only"), "w") as f:
            f.write("#!/bin/sh\n")
        with open(a_file, "w") as f:
            f.write("not a folder")
        os.mkfifo(fifo)
        run = ["run", "--build-dir", BUILD_DIR, "--no-build"]
        cases = [  # arguments, message
            (["run", "--build-dir", ""], "--build-dir takes a path, not an empty string"),
            (run + ["--json", ""], "--json takes a path, not an empty string"),
            (["run", "--build-dir", a_file], "--build-dir %s is a file, not a folder" % a_file),
            (["run", "--build-dir", os.path.join(a_file, "tree")],
             "--build-dir %s cannot be written: Not a directory" % os.path.join(a_file, "tree")),
            (["run", "--build-dir", "/proc/sortsuite-tree"], "--build-dir /proc/sortsuite-tree cannot be written: /proc "
                                                             "is in the kernel's proc file system"),
            (["scale", "--build-root", "/proc"], "--build-root /proc cannot be written: /proc is in the kernel's proc "
                                                 "file system, which holds no files of one's own"),
            (["scale", "--build-root", "/proc/sortsuite-trees"], "--build-root /proc/sortsuite-trees cannot be written:"),
            (run + ["--json", "/proc/self/r.json"], "cannot write /proc/self/r.json: /proc/self is in the kernel's proc"),
            (run + ["--threads", "100000"], "--threads 100000: teams of more than 1024 threads are not run"),
            (run + ["--threads", "\u00b2"], "not '\u00b2'"),
            (run + ["--json", fifo], "cannot write %s: not a regular file" % fifo),
            (run + ["--bin", not_executable, "--programs", "fill-only"], "fill-only is not executable"),
            (["scale", "--factors", "1e-300,1", "--build-root", self.dir], "--factors 1e-300 gives N = 0 and 0;"),
            (["compare", fifo, a_file], "%s is a FIFO, not a report file" % fifo),
            (["compare", "/dev/zero", a_file], "/dev/zero is a device, not a report file"),
            (["compare", self.dir, a_file], "%s is neither a build tree nor a directory of programs" % a_file),
            (["compare", a_file, a_file, "--repeat", "3"], "--repeat applies to comparing builds"),
            (["compare", a_file, a_file, "--no-build"], "--no-build applies to comparing builds"),
            (run + ["--repeat", "1000000000", "--budget", "0"], "--repeat takes at most 1000 rounds"),
            (run + ["--budget", "1e12"], "--budget takes at most 604800 seconds"),
            (run + ["--bin", self.dir, "--breakdown"], "--breakdown splits the build tree's instrumented programs"),
            (["run", "--build-dir", os.path.join(self.dir, 'quo"te')], "which CMake cannot take in a build tree's path"),
        ]
        if os.geteuid() != 0:  # root writes a folder whatever its mode
            locked = os.path.join(self.dir, "locked")
            os.mkdir(locked, 0o500)
            cases.append((["run", "--build-dir", os.path.join(locked, "tree")],
                          "--build-dir %s cannot be written: Permission denied" % os.path.join(locked, "tree")))
        for args, message in cases:
            with self.subTest(args=args):
                result = subprocess.run([sys.executable, SUITE, *args], capture_output=True, text=True, env=CLEAN_ENV,
                                        timeout=60)
                one_line_error(self, result, message)

    def test_tree_path_with_blank_and_quote(self):
        # A tree's path that the runner takes (a blank, a quote) is one the build takes too: each of
        # the build's own commands runs there, none cut at the quote by the shell.
        tree = os.path.join(self.dir, "a b'c", "tree")
        for command in (["cmake", "-S", SOURCE_DIR, "-B", tree, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"],
                        ["cmake", "--build", tree, "--target", "check-constructs", "kernel-ops"]):
            with self.subTest(command=command[:2]):
                done = subprocess.run(command, capture_output=True, text=True, timeout=600)
                self.assertEqual(done.returncode, 0, done.stdout[-2000:] + done.stderr[-2000:])
        self.assertTrue(os.path.exists(os.path.join(tree, "tests", "constructs.checked")))

    def test_no_traceback_from_extremes_or_files(self):
        # Every numeric option at its extremes and every reader fed bytes that are no report, a
        # report cut short, or one naming what no run has: one line and status 2, never a traceback.
        missing = os.path.join(self.dir, "no-build")
        garbage, cut, unknown = (os.path.join(self.dir, name) for name in ("garbage.json", "cut.json", "unknown.json"))
        with open(garbage, "wb") as f:
            f.write(bytes(range(256)) * 8)
        with open(os.path.join(SOURCE_DIR, "docs", "sample-run.json")) as f:
            sample = f.read()
        with open(cut, "w") as f:
            f.write(sample[:len(sample) // 2])
        with open(os.path.join(SOURCE_DIR, "tests", "fixtures", "scale.json")) as f:
            scale = json.load(f)
        scale["series"][0]["program"] = "nope"
        with open(unknown, "w") as f:
            json.dump(scale, f)
        good = os.path.join(SOURCE_DIR, "docs", "sample-run.json")
        huge = "9" * 5000
        cases = [  # arguments, what the one line says
            (["run", "--timeout", "1e12"], "--timeout takes seconds above 0, up to 604800 (a week), not 1e+12"),
            (["count", "--timeout", "1e12"], "--timeout takes seconds above 0, up to 604800"),
            (["compare", self.dir, self.dir, "--timeout", "1e12"], "--timeout takes seconds above 0, up to 604800"),
            (["run", "--timeout", "nan"], "--timeout takes seconds above 0"),
            (["run", "--budget", "1e309"], "--budget takes seconds from 0 up, not inf"),
            (["run", "--precision", "nan"], "--precision takes a percentage above 0 and below 100, not nan"),
            (["run", "--threads", huge], "--threads a number of 5,000 digits: teams of more than 1024 threads"),
            (["run", "--threads", "0" * 30 + "2,8" + "0" * 12], "--threads 8000000000000: teams of more than 1024"),
            (["run", "--repeat", "9" * 300], "--repeat takes at most 1000 rounds, not a number of 300 digits"),
            (["count", "--textbook-n", "9" * 300], "--textbook-n takes a length from 2 to 100,000,000, or 0, not a "
                                                    "number of 300 digits"),
            (["scale", "--factors", "1,1e99999999"], "--factors 1e99999999: a factor whose exponent has more than 4 "
                                                     "digits gives no length"),
            (["scale", "--break-even", "--factors", "1,2"], "--break-even chooses the lengths itself: give it or "
                                                            "--factors, not both"),
            (["scale", "--break-even", "--programs", "qs-serial"], "--break-even needs a threaded program among "
                                                                   "--programs"),
            (["report", garbage], "%s is not a report: its byte 128 is not UTF-8 text" % garbage),
            (["compare", garbage, good], "%s is not a report: its byte 128 is not UTF-8 text" % garbage),
            (["report", cut], "%s is not JSON" % cut),
            (["compare", good, cut], "%s is not JSON" % cut),
            (["report", unknown], "%s: series[0].program is 'nope', no program of this suite" % unknown),
        ]
        for args, message in cases:
            with self.subTest(args=[a[:40] for a in args]):
                tree = ["--build-dir", missing] if args[0] in ("run", "count") else ["--build-root", missing] \
                    if args[0] == "scale" else []
                result = subprocess.run([sys.executable, SUITE, *args, *tree], capture_output=True, text=True,
                                        env=dict(CLEAN_ENV, LC_ALL="C"), timeout=60)
                one_line_error(self, result, message)
                self.assertNotIn("Traceback", result.stderr)
                self.assertFalse(os.path.exists(missing))

    def test_no_output_overwrites_an_input_or_another(self):
        # An output that is a file the command reads (by any path to it) or that another output
        # writes, a run's breakdown chart beside its chart among them: refused in one line before
        # any work, the files as they were.
        sample = os.path.join(SOURCE_DIR, "docs", "sample-run.json")
        a, b = os.path.join(self.dir, "a.json"), os.path.join(self.dir, "b.json")
        shutil.copy(sample, a)
        with open(sample) as f:
            data = json.load(f)
        data["breakdown"] = [{"program": data["programs"][0]["program"], "parts": {"sort": 0.5}, "rounds": 1,
                              "wall_s": 1.0, "main_s": 0.9, "program_s": 1.0, "counts": {}}]
        with open(b, "w") as f:
            json.dump(data, f)
        os.symlink(b, os.path.join(self.dir, "link.json"))
        os.link(b, os.path.join(self.dir, "hard.json"))
        run = ["run", "--build-dir", BUILD_DIR, "--no-build", "--programs", "pairs-serial"]
        cases = [  # arguments, what the one line says
            (["compare", "a.json", "b.json", "--json", "b.json"], "--json b.json is B, which the command reads"),
            (["compare", "a.json", "b.json", "--markdown", "./a.json"], "--markdown ./a.json is A, which the command"),
            (["compare", "a.json", "b.json", "--csv", "link.json"], "--csv link.json is B, which the command reads"),
            (["compare", "a.json", "b.json", "--html", "hard.json"], "--html hard.json is B, which the command reads"),
            (["report", "b.json", "--output", "hard.json"], "--output hard.json is the report it reads"),
            (run + ["--bin", BIN, "--json", os.path.join(BIN, "pairs-serial")],
             "is the program pairs-serial of --bin, which the command reads"),
            (run + ["--breakdown", "--chart", "c.png", "--markdown", "c-breakdown.png"],
             "--chart and --markdown would write one file, c-breakdown.png"),
            (run + ["--breakdown", "--chart", "c.svg", "--csv", "./c-breakdown.svg"],
             "--chart and --csv would write one file, c-breakdown.svg"),
            (run + ["--breakdown", "--json", "c-breakdown.svg", "--chart", "c.svg"], "--json and --chart would write"),
        ]
        if shutil.which("gnuplot"):   # else the chart stops at the missing gnuplot first
            cases += [(run + ["--breakdown", "--chart", "c.png", "--html", "c-breakdown.png"],
                       "--chart and --html would write one file, c-breakdown.png"),
                      (["report", "b.json", "--chart", "c.svg", "--output", "c-breakdown.svg"],
                       "--output and --chart would write one file, c-breakdown.svg")]
        def contents():
            found = {}
            for path in (a, b):
                with open(path, "rb") as f:
                    found[path] = f.read()
            return found
        before = contents()
        for args, message in cases:
            with self.subTest(args=args):
                result = subprocess.run([sys.executable, SUITE, *args], capture_output=True, text=True, env=CLEAN_ENV,
                                        timeout=60, cwd=self.dir)
                one_line_error(self, result, message)
                self.assertEqual(contents(), before)
                self.assertEqual([n for n in os.listdir(self.dir) if n.startswith("c")], [])

    def test_text_from_outside_escaped(self):
        # An escape or a newline in an argument or in a report's texts (notes, warnings, failures,
        # a comparison's lines) reaches the terminal as its escape, in refusals and reports alike.
        missing = os.path.join(self.dir, "no-build")
        hostile = "\x1b[2J\nx"
        reports = {}
        for kind, path, fields in [
                ("run", os.path.join(SOURCE_DIR, "docs", "sample-run.json"), ("notes", "warnings")),
                ("count", os.path.join(SOURCE_DIR, "tests", "fixtures", "count.json"), ("notes",)),
                ("compare", os.path.join(SOURCE_DIR, "tests", "fixtures", "compare.json"), ("text",))]:
            with open(path) as f:
                data = json.load(f)
            for name in fields:
                data[name] = data[name] + hostile if isinstance(data[name], str) else [hostile]
            reports[kind] = os.path.join(self.dir, kind + hostile.replace("\n", "") + ".json")
            with open(reports[kind], "w") as f:
                json.dump(data, f)
        refusals = [  # arguments, refused
            ["run", "--programs", "pairs-serial" + hostile, "--build-dir", missing],
            ["run", "--threads", "2" + hostile, "--build-dir", missing],
            ["run", "--openmp-runtime", "libomp" + hostile, "--build-dir", missing],
            ["count", "--programs", hostile, "--build-dir", missing],
            ["scale", "--factors", "1," + hostile, "--build-root", missing],
            ["report", os.path.join(self.dir, "nothing" + hostile)],
            ["compare", os.path.join(self.dir, "a" + hostile), reports["run"]],
            ["run", "--data", "bogus" + hostile, "--build-dir", missing],
        ]
        for args in refusals:
            with self.subTest(args=args):
                result = subprocess.run([sys.executable, SUITE, *args], capture_output=True, text=True, env=CLEAN_ENV,
                                        timeout=60)
                one_line_error(self, result, "\\x1b[2J\\nx")
                self.assertNotIn("\x1b", result.stderr)
        # a failed row's problems reach every form, the CSV and the page too, printed or written to
        # standard output as a file, and the page of several runs
        with open(os.path.join(SOURCE_DIR, "docs", "sample-run.json")) as f:
            failed = json.load(f)
        failed["programs"][0].update(verdict="FAIL", problems=["fill-only: " + hostile])
        failed.update(verdict="FAIL", failures=["fill-only: " + hostile], notes=[hostile])
        reports["failed run"] = os.path.join(self.dir, "failed.json")
        with open(reports["failed run"], "w") as f:
            json.dump(failed, f)
        for kind, path in reports.items():
            forms = ("text", "markdown", "csv", "html") if kind == "failed run" else ("text", "markdown")
            # (the page of several runs shows no failure's text: a label from the command line there)
            for form, more in [(form, more) for form in forms for more in ([], ["--output", "/dev/stdout"])] + [
                    (form, [path, "--label", "a" + hostile, "--label", "b"]) for form in
                    (forms if kind == "failed run" else ())]:
                if form == "html" and not shutil.which("gnuplot"):
                    continue   # the page's charts need it
                with self.subTest(kind=kind, form=form, more=more):
                    files = [path] + [m for m in more if m.endswith(".json")]
                    options = [m for m in more if not m.endswith(".json")]
                    result = subprocess.run([sys.executable, SUITE, "report", *files, "--format", form, *options],
                                            capture_output=True, text=True, env=CLEAN_ENV, timeout=60)
                    self.assertEqual(result.returncode, 1 if kind == "failed run" else 0, result.stderr)
                    self.assertIn("x1b", result.stdout)
                    self.assertNotIn("\x1b", result.stdout)
                    self.assertNotIn("\x1b", result.stderr)

    def test_settings_before_the_work(self):
        # Each answered by one line and status 2: the first group before any build (the tree is not
        # made), the rest once the built probes have said what the runtime makes of them.
        missing = os.path.join(self.dir, "no-build")
        before = [  # settings, arguments, message
            ({"OMP_NUM_THREADS": "2,max"}, [], "OMP_NUM_THREADS=2,max: give team sizes"),
            ({"OMP_NUM_THREADS": ""}, [], "OMP_NUM_THREADS=: give team sizes"),
            ({"OMP_NUM_THREADS": "99999999999"}, [], "teams of more than 1024 threads are not run"),
            ({"OMP_THREAD_LIMIT": "-2"}, [], "OMP_THREAD_LIMIT=-2: give a positive whole number"),
            ({"OMP_WAIT_POLICY": "bogus"}, [], "OMP_WAIT_POLICY=bogus: give active or passive"),
            ({"ACC_DEVICE_TYPE": "bogus"}, [], "ACC_DEVICE_TYPE=bogus: give one of host"),
            ({}, ["--threads", ""], "not ''"),
            ({}, ["--device", ""], "not ''"),
            ({}, ["--bin", os.path.join(self.dir, "nope")], "--bin %s does not exist" % os.path.join(self.dir, "nope")),
            ({}, ["--bin", self.dir, "--programs", "fill-only"], "no program fill-only in %s" % self.dir),
        ]
        for settings, args, message in before:
            with self.subTest(settings=settings, args=args):
                result = subprocess.run([sys.executable, SUITE, "run", "--build-dir", missing, *args],
                                        capture_output=True, text=True, env=dict(CLEAN_ENV, **settings), timeout=60)
                one_line_error(self, result, message)
                self.assertFalse(os.path.exists(missing))
        built = [
            ({"ACC_DEVICE_TYPE": "nvidia"}, "pairs-offload", "ACC_DEVICE_TYPE=nvidia: the OpenACC runtime offers no"),
            ({"OMP_PROC_BIND": "bogus"}, "fill-only", 'OMP: Warning #42: OMP_PROC_BIND: "bogus" is an invalid value'
             if LIBOMP else "libgomp: Invalid value for environment variable OMP_PROC_BIND"),
        ]
        for settings, program, message in built:
            if program in LEFT_OUT:
                continue   # the tree does not build it
            if "ACC_DEVICE_TYPE" in settings and subprocess.run(
                    [os.path.join(BIN, "acc-device")], env=dict(CLEAN_ENV, **settings), capture_output=True).returncode == 0:
                continue   # this machine has the device
            with self.subTest(settings=settings):
                result = subprocess.run([sys.executable, SUITE, "run", "--build-dir", BUILD_DIR, "--no-build",
                                         "--programs", program], capture_output=True, text=True,
                                        env=dict(CLEAN_ENV, **settings), timeout=120)
                one_line_error(self, result, message)

    def test_repeat_alone_is_exact(self):
        # Rounds named without a budget or a precision: that many, not the budget's worth.
        cases = [(["--repeat", "2"], "2 counted rounds after one warm-up"),
                 (["--repeat", "1"], "1 counted round after one warm-up")]
        for args, line in cases:
            with self.subTest(args=args):
                result = subprocess.run([sys.executable, SUITE, "run", "--build-dir", BUILD_DIR, "--no-build",
                                         "--programs", "fill-only", *args], capture_output=True, text=True,
                                        env=CLEAN_ENV, timeout=120)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(line, result.stdout)

    def test_standard_files(self):
        # A closed or full standard output, and a closed standard input, which no temporary file may take.
        fill = ["run", "--build-dir", BUILD_DIR, "--no-build", "--programs", "fill-only", "--repeat", "1",
                "--budget", "0"]
        cases = [  # arguments, how the standard files are set up, status, what standard error ends with
            (["list"], ">&-", 2, "suite: standard output is closed: give it a file or a terminal"),
            (["list"], ">/dev/full", 1, "suite: cannot write to standard output: No space left on device"),
            (["--help"], ">/dev/full", 1, "suite: cannot write to standard output: No space left on device"),
            (fill, "0<&-", 0, None),
            (["bogus"], "2>/dev/full", 2, ""),   # a usage error keeps its status when it cannot be said
            (["list"], "2>/dev/full >/dev/full", 1, ""),
        ]
        # Standard error buffered, as a shell starts it, so that what it holds is flushed at exit.
        env = {k: v for k, v in CLEAN_ENV.items() if k != "PYTHONUNBUFFERED"}
        for args, redirection, status, message in cases:
            with self.subTest(args=args[:1], redirection=redirection):
                command = " ".join("'%s'" % a for a in [sys.executable, SUITE, *args])
                result = subprocess.run(["sh", "-c", "%s %s" % (command, redirection)], capture_output=True,
                                        text=True, env=env, timeout=120)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertNotIn("Traceback", result.stderr)
                if message:
                    self.assertEqual(result.stderr.splitlines()[-1], message)
                elif message is None:
                    self.assertRegex(result.stdout, r"(?m)^fill-only +[\d,]+ +1 .* ok$")

    def test_unwritable_outputs(self):
        cases = [("--json", os.path.join(self.dir, "no-such-folder", "r.json"), "No such file or directory"),
                 ("--json", self.dir, "is a directory")]
        if shutil.which("gnuplot"):  # else the chart stops at the missing gnuplot first (test_missing_gnuplot)
            cases.append(("--chart", os.path.join(self.dir, "no-such-folder", "c.svg"), "No such file or directory"))
        for option, path, message in cases:
            with self.subTest(option=option, path=path):
                result = subprocess.run([sys.executable, SUITE, "run", "--build-dir", BUILD_DIR, "--no-build",
                                         "--programs", "fill-only", option, path], capture_output=True, text=True,
                                        env=CLEAN_ENV)
                one_line_error(self, result, "cannot write %s: %s" % (path, message))
        kept = os.path.join(self.dir, "kept.json")
        status, _, err = run_suite("--programs", "fill-only", "--repeat", "1", "--json", kept)
        self.assertEqual(status, 0, err)
        self.assertTrue(os.path.exists(kept))

    def test_teaching_options(self):
        # --explain prints the legend alone; --help points to it and to docs/run.md; a run without
        # --json keeps its report in the build tree, from which report --chart draws the chart again;
        # --textbook sets the bubble and pair sorts beside their textbook loops at the textbook length.
        explained = subprocess.run([sys.executable, SUITE, "run", "--explain"], capture_output=True, text=True,
                                   timeout=60)
        self.assertEqual(explained.returncode, 0, explained.stderr)
        self.assertIn("docs/run.md", explained.stdout)
        self.assertRegex(explained.stdout, r"(?m)^vs serial +time over the serial counterpart's")
        self.assertLessEqual(max(len(line) for line in explained.stdout.splitlines()), 100)
        for argv in (["--help"], ["run", "--help"]):
            shown = subprocess.run([sys.executable, SUITE, *argv], capture_output=True, text=True, timeout=60)
            self.assertIn("docs/run.md", " ".join(shown.stdout.split()))
        tree = os.path.join(self.dir, "tree")
        shutil.copytree(BUILD_DIR, tree, symlinks=True, ignore=shutil.ignore_patterns("tests", "bench", "Testing",
                                                                                       "scale-test", "*.o"))
        result = subprocess.run([sys.executable, SUITE, "run", "--build-dir", tree, "--no-build", "--repeat", "1",
                                 "--programs", "bubble-flagged,pairs-serial,qs-serial", "--textbook"],
                                capture_output=True, text=True, env=dict(CLEAN_ENV, OMP_WAIT_POLICY="passive"),
                                timeout=600)
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        kept = os.path.join(tree, "suite-run.json")
        self.assertIn("suite: wrote " + kept, result.stderr)
        length = "{:,}".format(20000)
        self.assertIn("at N = %s," % length, " ".join(result.stdout.split()))
        self.assertRegex(result.stdout, r"(?m)^bubble-flagged +\d\.\d{3} +bubble-flagged +\d\.\d{3} "
                                        r"+\d\.\d{4} +[\d.]+x +ok$")
        self.assertRegex(result.stdout, r"(?m)^pairs-serial +\d\.\d{3} +pairs ")
        self.assertNotRegex(result.stdout, r"(?m)^qs-serial +\d\.\d{3} +\S+ +\d")
        with open(kept) as f:
            data = json.load(f)
        self.assertEqual([(t["program"], t["loop"], t["n"], t["verdict"]) for t in data["textbook"]],
                         [("bubble-flagged", "bubble-flagged", 20000, "ok"), ("pairs-serial", "pairs", 20000, "ok")])
        again = subprocess.run([sys.executable, SUITE, "report", kept], capture_output=True, text=True, timeout=60)
        self.assertEqual(again.stdout.split("\n", 4)[4], result.stdout)   # below the header: what the run printed
        if shutil.which("gnuplot"):
            chart = os.path.join(self.dir, "again.png")
            drawn = subprocess.run([sys.executable, SUITE, "report", kept, "--chart", chart], capture_output=True,
                                   text=True, timeout=60)
            self.assertEqual(drawn.returncode, 0, drawn.stderr)
            with open(chart, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_reports_kept_and_tables_printed(self):
        # Whatever happens to a file, the tables are printed; a full file system is said before the
        # rounds; /dev/stdout takes the JSON whole, the tables going to standard error.
        fill = ["--programs", "fill-only", "--repeat", "1"]
        cases = [  # more arguments, status, what standard error ends with
            (["--json", "/dev/full"], 2, "suite: cannot write /dev/full: No space left on device"),
        ]
        if shutil.which("gnuplot"):  # a chart's name, linked to the device
            chart = os.path.join(self.dir, "c.png")
            os.symlink("/dev/full", chart)
            cases.append((["--chart", chart], 2, "suite: cannot write %s: No space left on device" % chart))
        for more, status, last in cases:
            with self.subTest(more=more):
                code, out, err = run_suite(*fill, *more)
                self.assertEqual(code, status, err)
                self.assertEqual(err.splitlines()[-1], last)
                self.assertRegex(out, r"(?m)^fill-only +[\d,]+ +1 .* ok$")
        code, out, err = run_suite(*fill, "--json", "/dev/stdout")
        self.assertEqual(code, 0, err)
        self.assertEqual(json.loads(out)["programs"][0]["program"], "fill-only")
        self.assertRegex(err, r"(?m)^fill-only +[\d,]+ +1 .* ok$")
        redirected = os.path.join(self.dir, "out.json")   # standard output a file: written there, not renamed over
        with open(redirected, "w") as stdout:
            result = subprocess.run([sys.executable, SUITE, "run", "--build-dir", BUILD_DIR, "--no-build", "--budget",
                                     "0", *fill, "--json", "/dev/stdout"], stdout=stdout, stderr=subprocess.PIPE,
                                    text=True, env=CLEAN_ENV, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(redirected) as f:
            self.assertEqual(json.load(f)["programs"][0]["program"], "fill-only")
        # a file system with no room, in a mount namespace of its own where the machine allows one:
        # refused before the rounds, and before count's counting
        full = os.path.join(self.dir, "full")
        os.mkdir(full)
        for command in ("run --budget 0", "count --textbook-n 0"):
            with self.subTest(command=command):
                line = ("mount -t tmpfs -o size=64k tmpfs '%s' && { head -c 1m /dev/zero > '%s/filler'; } 2>/dev/null; "
                        "exec '%s' '%s' %s --build-dir '%s' --no-build %s --json '%s/r.json'" % (
                            full, full, sys.executable, SUITE, command, BUILD_DIR, " ".join(fill[:2]), full))
                result = subprocess.run(["unshare", "-m", "sh", "-c", line], capture_output=True, text=True,
                                        env=CLEAN_ENV, timeout=120)
                if "unshare" in result.stderr or "mount" in result.stderr.split(":")[0]:
                    self.skipTest("no mount namespace here: %s" % result.stderr.strip())
                one_line_error(self, result, "cannot write %s/r.json: its file system has 0 bytes free" % full)

    def test_missing_build_tools(self):
        tools = os.path.join(self.dir, "tools")
        os.mkdir(tools)
        fresh = os.path.join(self.dir, "fresh")
        chart = ["--chart", os.path.join(self.dir, "c.png")]
        # Every tool the job needs is named at once, with the one command that installs them all.
        cases = [([], [], "cmake, ninja and g++ are not on PATH: install them with: sudo apt-get install cmake "
                          "ninja-build g++"),
                 ([], chart, "cmake, ninja, g++ and gnuplot are not on PATH: install them with: sudo apt-get install "
                             "cmake ninja-build g++ gnuplot-nox"),
                 (["cmake"], [], "ninja and g++ are not on PATH: install them with: sudo apt-get install ninja-build "
                                 "g++"),
                 (["ninja"], chart, "g++ and gnuplot are not on PATH: install them with: sudo apt-get install g++ "
                                    "gnuplot-nox"),
                 ([], [], "g++ is not on PATH: install it with: sudo apt-get install g++")]
        for tool, args, message in cases:
            for name in tool:  # each case adds one more tool to the PATH
                os.symlink(subprocess.run(["sh", "-c", "command -v " + name], capture_output=True, text=True,
                                          check=True).stdout.strip(), os.path.join(tools, name))
            with self.subTest(tools=sorted(os.listdir(tools)), args=args):
                env = {k: v for k, v in CLEAN_ENV.items() if k != "CXX"}
                result = subprocess.run([sys.executable, SUITE, "run", "--build-dir", fresh, *args],
                                        capture_output=True, text=True, env=dict(env, PATH=tools))
                one_line_error(self, result, message)
                self.assertFalse(os.path.exists(fresh))
        # A tree whose cache names a build tool or compiler that is gone: both named, with the one command.
        os.mkdir(fresh)
        with open(os.path.join(fresh, "CMakeCache.txt"), "w") as f:
            f.write("CMAKE_MAKE_PROGRAM:FILEPATH=/gone/ninja\nCMAKE_CXX_COMPILER:FILEPATH=/gone/g++\n")
        result = subprocess.run([sys.executable, SUITE, "run", "--build-dir", fresh, *chart], capture_output=True,
                                text=True, env=dict(CLEAN_ENV, PATH=tools))
        one_line_error(self, result, "gnuplot is not on PATH; /gone/ninja and /gone/g++, named in the cache of %s, "
                                     "are gone: install them with: sudo apt-get install ninja-build g++ gnuplot-nox"
                       % fresh)

    def test_failed_configure_recovered(self):
        # A stand-in cmake logs what the runner asks of it and builds nothing, so that the run stops
        # right after the build with the program missing.
        tools, log = os.path.join(self.dir, "tools"), os.path.join(self.dir, "cmake.log")
        os.mkdir(tools)
        stand_ins(tools, {"cmake": 'echo "$*" >> "%s"' % log, "ninja": "", "g++": ""})
        old, new = time.time() - 60, time.time()
        ninja, makefiles = "CMAKE_GENERATOR:INTERNAL=Ninja\n", "CMAKE_GENERATOR:INTERNAL=Unix Makefiles\n"
        # (what the tree holds, with its files' ages and its generator, the configure the runner
        # does, the line it says)
        cases = [("no tree", {}, "", ["--preset", "release", "-B", "TREE"], "configuring the release preset in TREE"),
                 ("a first configure that failed", {"CMakeCache.txt": new}, ninja,
                  ["--preset", "release", "-B", "TREE", "--fresh", "-DSORTSUITE_N=%d" % N],
                  "the last configure of TREE failed, which the build would repeat: configuring the release preset "
                  "there afresh, keeping SORTSUITE_N=%d" % N),
                 ("a configure that failed after one that worked", {"build.ninja": old, "CMakeCache.txt": new}, "",
                  ["--preset", "release", "-B", "TREE", "--fresh", "-DSORTSUITE_N=%d" % N],
                  "the last configure of TREE failed"),
                 ("a failed configure of a tree of its own settings", {"CMakeCache.txt": new},
                  ninja + "SORTSUITE_TESTS:STRING=OFF\nSORTSUITE_GNUPLOT:FILEPATH=/usr/bin/gnuplot\n",
                  ["--preset", "release", "-B", "TREE", "--fresh", "-DSORTSUITE_TESTS=OFF", "-DSORTSUITE_N=%d" % N],
                  "the last configure of TREE failed, which the build would repeat: configuring the release preset "
                  "there afresh, keeping SORTSUITE_TESTS=OFF SORTSUITE_N=%d" % N),
                 ("a configured tree", {"CMakeCache.txt": old, "build.ninja": new}, ninja, None, None),
                 ("a tree of another generator", {"CMakeCache.txt": new}, makefiles, None, None)]
        for number, (what, files, generator, configure, line) in enumerate(cases):
            with self.subTest(tree=what):
                tree = os.path.join(self.dir, "tree-%d" % number)
                if files:
                    os.mkdir(tree)
                for name, mtime in files.items():
                    with open(os.path.join(tree, name), "w") as f:
                        f.write(generator + "SORTSUITE_N:STRING=%d\n" % N if name == "CMakeCache.txt" else "")
                    os.utime(os.path.join(tree, name), (mtime, mtime))
                result = subprocess.run([sys.executable, SUITE, "run", "--build-dir", tree, "--programs", "fill-only"],
                                        capture_output=True, text=True, env=dict(CLEAN_ENV, PATH=tools, CXX="g++"))
                lines = result.stderr.splitlines()
                with open(log) as f:
                    calls = [c.split() for c in f.read().splitlines()]
                os.remove(log)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertRegex(lines[-1], r"^suite: no program fill-only in ")
                self.assertEqual(calls[:-1], [[a.replace("TREE", tree) for a in configure]] if configure else [])
                self.assertEqual(calls[-1][:3], ["--build", tree, "--target"])
                if line:
                    self.assertIn("suite: " + line.replace("TREE", tree), result.stderr)
                else:
                    self.assertNotIn("configur", result.stderr)

    def test_build_failure_cause_last(self):
        # A build command that fails: its cause, far above in its output, stands on the last line,
        # after the name of the tree's build log, which holds the output that the terminal was spared.
        tools = os.path.join(self.dir, "tools")
        os.mkdir(tools)
        filler = "i=0; while [ $i -lt 90 ]; do echo \"[$i/90] Building CXX object\"; i=$((i+1)); done"
        cases = [  # what the stand-in cmake prints before it fails, the cause on the last line
            ("echo 'CMake Error at CMakeLists.txt:8 (message):'; echo; echo '  SORTSUITE_N is not a number'; %s"
             % filler, "CMake Error at CMakeLists.txt:8 (message): SORTSUITE_N is not a number"),
            ("echo 'FAILED: a.o'; echo 'a.cpp: fatal error: cannot write a.o: No space left on device'; %s"
             % filler, "a.cpp: fatal error: cannot write a.o: No space left on device"),
            (filler, "with exit status 1"),
        ]
        for body, last in cases:
            with self.subTest(cause=last):
                stand_ins(tools, {"cmake": body + "; exit 1", "ninja": "", "g++": ""})
                tree = os.path.join(self.dir, "tree")
                result = subprocess.run([sys.executable, SUITE, "run", "--build-dir", tree, "--programs", "fill-only"],
                                        capture_output=True, text=True, env=dict(CLEAN_ENV, PATH=tools, CXX="g++"))
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertTrue(result.stderr.splitlines()[-1].endswith(last), result.stderr.splitlines()[-1])
                log = os.path.join(tree, "suite-build.log")
                self.assertIn("(its output is in %s)" % log, result.stderr.splitlines()[-1])
                self.assertNotIn("[89/90] Building CXX object", result.stderr)
                with open(log) as f:
                    self.assertIn("[89/90] Building CXX object", f.read())   # the output kept

    def test_one_runner_per_tree(self):
        # A runner waits, and says so, for a tree that another holds: to build, while another builds
        # or measures its programs; to measure them as they are, while another builds there.
        import fcntl
        tools, log, tree = (os.path.join(self.dir, name) for name in ("tools", "cmake.log", "tree"))
        os.mkdir(tools)
        os.mkdir(tree)
        stand_ins(tools, {"cmake": 'echo "$*" >> "%s"' % log, "ninja": "", "g++": ""})
        cases = [  # the lock the other runner holds, more arguments, the line said while waiting, cmake's first call
            (fcntl.LOCK_EX, [], "another suite is configuring or building %s: waiting for it" % tree,
             ["--preset", "release", "-B", tree]),
            (fcntl.LOCK_SH, [], "another suite is measuring the programs of %s: waiting for it to end before "
                                "building there" % tree, ["--preset", "release", "-B", tree]),
            (fcntl.LOCK_EX, ["--no-build"], "another suite is configuring or building %s: waiting for it" % tree, None),
        ]
        for held_as, more, waiting, first in cases:
            with self.subTest(held=held_as, more=more), open(os.path.join(tree, ".suite-lock"), "w") as held, \
                    tempfile.TemporaryFile("w+") as err:
                if os.path.exists(log):
                    os.remove(log)
                fcntl.flock(held, held_as)
                started = subprocess.Popen([sys.executable, SUITE, "run", "--build-dir", tree, "--programs",
                                            "fill-only", *more], stdout=subprocess.DEVNULL, stderr=err,
                                           env=dict(CLEAN_ENV, PATH=tools, CXX="g++"))
                for _ in range(200):
                    err.seek(0)
                    if waiting in err.read() or started.poll() is not None:
                        break
                    time.sleep(0.05)
                err.seek(0)
                self.assertIn("suite: " + waiting, err.read())
                self.assertFalse(os.path.exists(log))   # nothing configured while the tree is held
                fcntl.flock(held, fcntl.LOCK_UN)
                started.wait(timeout=60)
                if first:
                    with open(log) as f:
                        self.assertEqual(f.readline().split(), first)

    def test_one_build_measured(self):
        # A run holds its tree shared while it measures (no runner builds it then); a program whose
        # file changes during the rounds fails, said; a second run measuring on the same CPUs is
        # warned of the first.
        import fcntl
        fake, tmp = os.path.join(self.dir, "fake"), os.path.join(self.dir, "tmp")
        os.mkdir(fake)
        os.mkdir(tmp)
        go, pids = os.path.join(self.dir, "go"), os.path.join(self.dir, "pids")
        fill = os.path.join(BIN, "fill-only")
        stand_ins(fake, {"fill-only": 'echo $$ >> "%s"; while [ ! -e "%s" ]; do sleep 0.05; done; exec "%s"' % (
            pids, go, fill), "bubble-fixed": 'cp "$0" "$0.new" && mv "$0.new" "$0"; echo "%s"' % oracle(N, "sorted")})
        env = dict(CLEAN_ENV, TMPDIR=tmp)
        args = [sys.executable, SUITE, "run", "--build-dir", BUILD_DIR, "--no-build", "--bin", fake, "--repeat", "1",
                "--budget", "0"]
        with tempfile.TemporaryFile("w+") as err_first, tempfile.TemporaryFile("w+") as err_second:
            first = subprocess.Popen(args + ["--programs", "fill-only"], stdout=subprocess.DEVNULL, stderr=err_first,
                                     env=env)
            self.assertIsNotNone(wait_for_pids(pids, first))
            with open(os.path.join(BUILD_DIR, ".suite-lock")) as lock:
                with self.assertRaises(BlockingIOError):
                    fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                fcntl.flock(lock, fcntl.LOCK_SH | fcntl.LOCK_NB)   # others that measure it are welcome
            report = os.path.join(self.dir, "second.json")
            second = subprocess.Popen(args + ["--programs", "fill-only,bubble-fixed", "--json", report],
                                      stdout=subprocess.DEVNULL, stderr=err_second, env=env)
            for _ in range(600):
                err_second.seek(0)
                if "warning: another suite" in err_second.read() or second.poll() is not None:
                    break
                time.sleep(0.05)
            with open(go, "w"):
                pass
            self.assertEqual(first.wait(timeout=120), 0)
            self.assertEqual(second.wait(timeout=120), 1)
            err_second.seek(0)
            said = err_second.read()
        self.assertRegex(said, r"(?m)^suite: warning: another suite measured on the same CPUs during the rounds "
                               r"\(pid %d on CPUs [\d,-]+: suite run --build-dir " % first.pid)
        self.assertIn("suite: FAIL bubble-fixed: %s changed during the rounds (built again?): its times may mix two "
                      "builds" % os.path.join(fake, "bubble-fixed"), said)
        with open(report) as f:
            data = json.load(f)
        self.assertTrue(any("pid %d" % first.pid in w for w in data["warnings"]), data["warnings"])
        self.assertEqual([p["verdict"] for p in data["programs"]], ["ok", "FAIL"])
        self.assertEqual(os.listdir(tmp), [])   # no runner's entry left once both have ended

    def test_presets_trees_of_their_own(self):
        # A configure preset's tree, options and toolchain, with what it inherits.
        with open(os.path.join(SOURCE_DIR, "CMakePresets.json")) as f:
            presets = {p["name"]: p for p in json.load(f)["configurePresets"]}

        def resolved(name):
            preset, merged = presets[name], {"cacheVariables": {}}
            parents = preset.get("inherits", [])
            for parent in reversed([parents] if isinstance(parents, str) else parents):  # the first one wins
                inherited = resolved(parent)
                merged["cacheVariables"].update(inherited["cacheVariables"])
                merged.update({k: v for k, v in inherited.items() if k != "cacheVariables"})
            merged["cacheVariables"].update(preset.get("cacheVariables", {}))
            merged.update({k: preset[k] for k in ("binaryDir", "toolchainFile", "generator") if k in preset})
            return merged

        trees = {}
        for name, preset in presets.items():
            if preset.get("hidden"):
                continue
            settings = resolved(name)
            tree = settings["binaryDir"].replace("${presetName}", name)
            options = (sorted(settings["cacheVariables"].items()), settings.get("toolchainFile"))
            with self.subTest(preset=name):
                self.assertEqual(trees.setdefault(tree, (name, options))[1], options,
                                 "%s shares %s with %s" % (name, tree, trees[tree][0]))
        self.assertEqual(resolved("release")["binaryDir"].replace("${presetName}", "release"),
                         "${sourceDir}/build/release")
        self.assertNotEqual(resolved("test")["cacheVariables"], resolved("release")["cacheVariables"])

    def test_configure_names_all_missing(self):
        tools = os.path.join(self.dir, "tools")
        os.mkdir(tools)
        os.symlink(shutil.which("cmake"), os.path.join(tools, "cmake"))
        without = ["-DCMAKE_DISABLE_FIND_PACKAGE_%s=ON" % p for p in ("GTest", "Python3", "benchmark")]
        on = ["-DSORTSUITE_TESTS=ON", "-DSORTSUITE_BENCH=ON"]
        # (the PATH, the options, what one message names, the install command); a configure that
        # lacks a tool stops before the compiler is looked at.
        cases = [(tools, on, "ninja, g++, python3", "ninja-build g++ python3"),
                 (tools, ["-DSORTSUITE_TESTS=OFF", "-DSORTSUITE_BENCH=ON"], "ninja, g++.", "ninja-build g++"),
                 (tools, ["-DSORTSUITE_TESTS=AUTO"], "ninja, g++.", "ninja-build g++"),
                 (None, on + without, "GTest, Python3, benchmark", "libgtest-dev python3 libbenchmark-dev"),
                 (None, ["-DSORTSUITE_TESTS=ON", "-DSORTSUITE_BENCH=AUTO"] + without, "GTest, Python3,",
                  "libgtest-dev python3"),
                 (None, ["-DSORTSUITE_TESTS=AUTO", "-DSORTSUITE_BENCH=ON"] + without, "benchmark,",
                  "libbenchmark-dev")]
        for path, options, names, packages in cases:
            with self.subTest(path=path, options=options):
                env = {k: v for k, v in CLEAN_ENV.items() if k != "CXX"}
                if path:
                    env["PATH"] = path
                tree = tempfile.mkdtemp(dir=self.dir)
                result = subprocess.run(["cmake", "-S", SOURCE_DIR, "-B", tree, "-G", "Ninja", *options],
                                        capture_output=True, text=True, env=env)
                self.assertNotEqual(result.returncode, 0)
                message = " ".join(result.stderr.split())
                self.assertEqual(message.count("CMake Error"), 1, result.stderr)
                self.assertIn("Not found: " + names, message)
                self.assertIn("Install them with: sudo apt-get install %s Call Stack" % packages, message)
                if path:
                    self.assertNotIn("compiler identification", result.stdout)
        result = subprocess.run(["cmake", "-S", SOURCE_DIR, "-B", os.path.join(self.dir, "auto"), "-G", "Ninja",
                                 "-DSORTSUITE_TESTS=AUTO", "-DSORTSUITE_BENCH=AUTO", *without],
                                capture_output=True, text=True, env=CLEAN_ENV)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("The tests are left out: GTest, Python3 not found (Debian: libgtest-dev python3)", result.stdout)
        self.assertIn("The benchmarks are left out: benchmark not found (Debian: libbenchmark-dev)", result.stdout)

    def test_missing_gnuplot(self):
        status, out, err = run_suite("--programs", "fill-only", "--chart", os.path.join(self.dir, "c.png"),
                                     env=dict(CLEAN_ENV, PATH=self.dir))
        self.assertEqual(status, 2)
        self.assertEqual(err, "suite: gnuplot is not on PATH: install it with: sudo apt-get install gnuplot-nox\n")

    def test_tools_ignore_runtime_settings(self):
        if "pairs-offload" in LEFT_OUT:
            self.skipTest("pairs-offload is not built in this tree")
        log, line = os.path.join(self.dir, "env"), oracle(N, "sorted")
        stand_ins(self.dir, {"pairs-offload": 'echo "$ACC_DEVICE_TYPE $OMP_NUM_THREADS" >> "%s"; echo "%s"' % (
            log, line)})
        # The oracle and work-count run without these settings; the programs themselves get them
        # as the user gave them.
        env = dict(CLEAN_ENV, ACC_DEVICE_TYPE="nvidia", OMP_NUM_THREADS="3", GOMP_SPINCOUNT="0")
        status, out, err = run_suite("--bin", self.dir, "--programs", "pairs-offload", "--repeat", "1", env=env)
        self.assertEqual(status, 0, err)
        with open(log) as f:
            self.assertEqual(f.read().splitlines(), ["nvidia 3"] * 2)

    def test_device_probe(self):
        if "pairs-offload" in LEFT_OUT:
            self.skipTest("pairs-offload is not built in this tree")
        line = oracle(N, "sorted")
        gpu_probe = 'case "$ACC_DEVICE_TYPE" in host) echo host;; *) echo "nvidia 0 Stand-in GPU 9";; esac'
        no_gpu_probe = ('case "$ACC_DEVICE_TYPE" in host|"") echo host;; *) echo "libgomp: device type '
                        '$ACC_DEVICE_TYPE not supported" >&2; exit 1;; esac')
        cases = [  # probe script (None: no probe), --device, exit status, teams, devices in the JSON
            (gpu_probe, "host,device", 0, ["host", "device"], [("host", None, None), ("nvidia", 0, "Stand-in GPU 9")]),
            (gpu_probe, None, 0, ["device"], [("nvidia", 0, "Stand-in GPU 9")]),
            (no_gpu_probe, None, 0, ["host"], [("host", None, None)]),
            (None, None, 0, ["host"], [("host", None, None)]),
            (no_gpu_probe, "host,device", 2, [], []),
            (None, "device", 2, [], []),
        ]
        for probe, devices, status, teams, found in cases:
            with self.subTest(probe=probe, devices=devices), tempfile.TemporaryDirectory() as standins:
                log, report = os.path.join(standins, "log"), os.path.join(standins, "r.json")
                stand_ins(standins, {"pairs-offload": 'echo "${ACC_DEVICE_TYPE:-unset}" >> "%s"; echo "%s"' % (
                    log, line)})
                if probe:
                    stand_ins(standins, {"acc-device": probe})
                args = ["--bin", standins, "--programs", "pairs-offload", "--repeat", "1", "--json", report]
                code, out, err = run_suite(*args + (["--device", devices] if devices else []))
                self.assertEqual(code, status, err)
                if status == 2:
                    self.assertEqual(len(err.splitlines()), 1, err)
                    self.assertIn("--device device: the OpenACC runtime offers no device here", err)
                    self.assertFalse(os.path.exists(log))
                    continue
                self.assertEqual(re.findall(r"(?m)^pairs-offload +[\d,]+ +(host|device)\*? ", out), teams)
                with open(report) as f:
                    results = json.load(f)["programs"]
                self.assertEqual([(r["device"]["type"], r["device"]["number"], r["device"]["name"])
                                  for r in results], found)
                if probe is None:
                    self.assertIn("no acc-device", results[0]["device"]["note"])
                with open(log) as f:
                    expected = {"host,device": ["host"] * 2 + ["nvidia"] * 2, None: ["unset"] * 2}[devices]
                    self.assertEqual(sorted(f.read().split()), sorted(expected))   # in the rounds' order

    def test_compare_files(self):
        first, second = os.path.join(self.dir, "a.json"), os.path.join(self.dir, "b.json")
        for path in (first, second):
            status, _, err = run_suite("--programs", "fill-only,pairs-serial", "--repeat", "4", "--json", path)
            self.assertEqual(status, 0, err)
        result = subprocess.run([sys.executable, SUITE, "compare", first, second], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        for program in ("fill-only", "pairs-serial"):
            self.assertRegex(result.stdout, r"(?m)^%s +\d+\.\d{3} +\d+\.\d{3} .*(faster|slower|no difference)$"
                             % program)
        self.assertIn("B median s", result.stdout)
        with open(os.path.join(self.dir, "other.json"), "w") as f:
            f.write('{"format": 99}')
        cases = [([first, os.path.join(self.dir, "none.json")], "cannot read"),
                 ([first, os.path.join(self.dir, "other.json")], "has report format 99")]
        for files, message in cases:
            with self.subTest(files=files):
                result = subprocess.run([sys.executable, SUITE, "compare", *files], capture_output=True, text=True)
                one_line_error(self, result, message)
        # a file nested deeper than Python's parser goes to report and compare alike; a count's report
        # (here one that lacks its fields) to compare, and to report, which reads well-formed ones
        nested, counts = os.path.join(self.dir, "nested.json"), os.path.join(self.dir, "counts.json")
        with open(nested, "w") as f:
            f.write("[" * 100000 + "]" * 100000)
        with open(counts, "w") as f:
            json.dump({"format": 1, "kind": "count", "programs": []}, f)
        for command in (["report"], ["compare", first]):
            for path, message in ((nested, "is not a report: its values are nested deeper than this runner reads"),
                                  (counts, "is a report of suite count: compare two of them with suite compare "
                                           "--counts" if command[0] == "compare" else "is not a report of suite count")):
                with self.subTest(command=command, path=path):
                    result = subprocess.run([sys.executable, SUITE, *command, path], capture_output=True, text=True)
                    one_line_error(self, result, message)
        # and their mirrors under --counts: a run's report, nesting, and the options of the rounds
        mirrored = [
            ([first, second], "%s is a report of suite run: compare two of them without --counts" % first),
            ([nested, nested], "is not a report: its values are nested deeper than this runner reads"),
            (["--repeat", "3", counts, counts], "--repeat applies to comparing times, which are measured in rounds; "
                                                "compare --counts counts each program once, exactly"),
            (["--seed", "3", first, second], "--seed applies to comparing times"),
            (["--no-build", counts, counts], "--no-build applies to counting builds; two count reports are compared "
                                             "as they are"),
        ]
        for args, message in mirrored:
            with self.subTest(args=args):
                result = subprocess.run([sys.executable, SUITE, "compare", "--counts", *args], capture_output=True,
                                        text=True)
                one_line_error(self, result, message)

    def test_openmp_runtimes(self):
        # Every OpenMP program a row per runtime and team, the serial and offloaded ones once, each
        # runtime's floors and region costs its own; the libraries in the machine facts.
        report = os.path.join(self.dir, "r.json")
        env = dict(CLEAN_ENV, OMP_NUM_THREADS="2")
        status, out, err = run_suite("--programs", "pairs-serial,pairs-shared,pairs-reduction,pairs-offload",
                                     "--openmp-runtime", "libgomp,libomp", "--threads", "1", "--repeat", "1",
                                     "--json", report, "--wide", env=env)
        self.assertEqual(status, 0, err)
        for program in ("pairs-shared", "pairs-reduction"):
            for runtime in ("libgomp", "libomp"):
                self.assertRegex(out, r"(?m)^%s on %s +\d+ \d+ " % (program, runtime))   # its line
                for team in (2, 1):   # the run's team, then the --threads row
                    self.assertRegex(out, r"(?m)^%s .* %d %s +\d.* ok$" % (program, team, runtime))
        # the tables' rows, not the warnings', which may quote another runner's command line wrapped
        rows = [line.split() for line in out.split("\nwarning: ")[0].splitlines()]
        self.assertEqual(sum(r[:1] == ["pairs-offload"] for r in rows), 3, out)   # its line, its row, its work
        self.assertIn("note: pairs-offload runs on libgomp only", out)
        self.assertIn("the region costs of each OpenMP runtime", out)
        self.assertRegex(out, r"(?m)^libomp +2 +\d+\.\d\d")
        with open(report) as f:
            data = json.load(f)
        found = {(r["program"], r["runtime"]): r for r in data["programs"]}
        self.assertEqual(sorted(found), sorted([("pairs-serial", None), ("pairs-offload", None)] + [
            (p, r) for p in ("pairs-shared", "pairs-reduction") for r in ("libgomp", "libomp")]))
        self.assertTrue(found[("pairs-shared", "libomp")]["settings"]["LD_PRELOAD"].endswith("libomp.so.5"))
        self.assertEqual(found[("pairs-shared", "libgomp")]["settings"], {})
        self.assertEqual(sorted((s["program"], s["runtime"], s["team"]) for s in data["scaling"]), sorted(
            (p, r, 1) for p in ("pairs-shared", "pairs-reduction") for r in ("libgomp", "libomp")))
        libraries = {r["name"]: r for r in data["machine"]["openmp_runtimes"]}
        self.assertEqual(sorted(libraries), ["libgomp", "libomp"])
        self.assertTrue(libraries["libomp"]["how"].startswith("LD_PRELOAD="))
        self.assertTrue(all(r["resolved"] and os.path.isfile(r["resolved"]) for r in libraries.values()), libraries)
        self.assertEqual(sorted(data["runtime_regions"]), ["libgomp", "libomp"])
        for teams in data["runtime_regions"].values():
            self.assertIn("2", teams)
            # the three region probes, each runtime's team start and its qsorts at once beside them
            self.assertEqual(sorted(teams["2"]), ["empty", "flag_store", "qsort_team", "reduction_fold", "team_start"])
        # The runs on libomp are on it, their instrumented builds too, and those on libgomp are not:
        # LLVM's runtime alone prints its banner under KMP_VERSION, which fails the run that prints it.
        status, out, err = run_suite("--programs", "pairs-shared", "--openmp-runtime", "libgomp,libomp", "--repeat",
                                     "1", "--breakdown", env=dict(env, KMP_VERSION="1"))
        self.assertEqual(status, 1, err)
        self.assertRegex(out, r"(?m)^pairs-shared +100,000 +2 libgomp .* ok$")
        self.assertRegex(out, r"(?m)^pairs-shared +100,000 +2 libomp .* FAIL$")
        failed = [line for line in out.splitlines() if line.startswith("FAIL ")]
        self.assertEqual(len(failed), 2, out)   # the program and its instrumented build, on libomp
        self.assertTrue(all(line.startswith("FAIL pairs-shared on libomp: wrote to standard error: 'LLVM OMP")
                            for line in failed), failed)

    def test_openmp_runtime_missing(self):
        # One line naming the setting that names no library before any build, whatever the
        # command; the tree is not made.
        tree = os.path.join(self.dir, "tree")
        missing = os.path.join(self.dir, "none", "libomp.so.5")
        env = dict(CLEAN_ENV, SORTSUITE_LIBOMP=missing)
        for args in (["run", "--build-dir", tree], ["count", "--build-dir", tree],
                     ["compare", "--openmp-runtime", "libgomp,libomp", "--build-dir", tree]):
            with self.subTest(command=args[0]):
                if args[0] != "compare":
                    args = args + ["--openmp-runtime", "libomp"]
                result = subprocess.run([sys.executable, SUITE] + args, capture_output=True, text=True, env=env,
                                        timeout=60)
                one_line_error(self, result, "SORTSUITE_LIBOMP=%s names no file: set it to a path of LLVM's "
                                             "libomp.so.5, or unset it" % missing)
                self.assertFalse(os.path.exists(tree))

    def test_compare_openmp_runtimes(self):
        # A runtime against itself in the same rounds: the paired test finds at most one difference
        # among the programs, as two identical builds give; then libgomp against libomp, with the
        # constructs' costs side by side.
        env = dict(CLEAN_ENV, OMP_NUM_THREADS="2")

        def compare(names, repeat):
            return subprocess.run([sys.executable, SUITE, "compare", "--openmp-runtime", names, "--build-dir",
                                   BUILD_DIR, "--no-build", "--programs", "pairs-serial,pairs-shared,pairs-reduction",
                                   "--repeat", repeat, "--budget", "0"], capture_output=True, text=True, env=env,
                                  timeout=600)
        same = compare("libgomp,libgomp", "8")
        self.assertEqual(same.returncode, 0, same.stderr)
        rows = {x.split()[0]: x for x in same.stdout.splitlines() if x.startswith("pairs-")}
        self.assertEqual(sorted(rows), ["pairs-reduction", "pairs-shared"], same.stdout)   # no runtime in pairs-serial
        self.assertTrue(all(" team 2 " in row for row in rows.values()), rows)
        self.assertLessEqual(sum(not row.endswith("no difference") for row in rows.values()), 1, same.stdout)
        self.assertIn("left out, as they call no OpenMP runtime: pairs-serial", same.stdout)
        self.assertIn("measured in the same rounds: 8 counted after one warm-up", same.stdout)
        constructs = [line.split() for line in same.stdout.splitlines() if re.match(r"^ +\d+ +(empty|flag|fold)", line)]
        self.assertEqual(sorted({c[1] for c in constructs}), ["empty", "flag", "fold"], same.stdout)
        self.assertIn("2", {c[0] for c in constructs})
        two = compare("libgomp,libomp", "6")
        self.assertEqual(two.returncode, 0, two.stderr)
        self.assertRegex(two.stdout, r"(?m)^A: libgomp as linked")
        self.assertRegex(two.stdout, r"(?m)^B: libomp LD_PRELOAD=\S+libomp\.so\.5 ")
        for program in ("pairs-shared", "pairs-reduction"):
            self.assertRegex(two.stdout, r"(?m)^%s team 2 .* (faster|slower|no difference)$" % program)
        # B/A may pass 10 on a busy machine: libomp's team of 2 then waits tens of us to wake its thread
        self.assertRegex(two.stdout, r"(?m)^ +2 +empty region +\d+\.\d\d +\d+\.\d\d +\d+\.\d{3}")

    def test_breakdown_in_the_rounds(self):
        # Each program's instrumented build runs in the rounds beside it; its parts tile its run.
        report = os.path.join(self.dir, "r.json")
        status, out, err = run_suite("--programs", "fill-only,pairs-serial", "--repeat", "1", "--breakdown",
                                     "--json", report)
        self.assertEqual(status, 0, err)
        self.assertRegex(err, r"(?m)^suite: round 1: split of pairs-serial \.\.\. ")
        self.assertIn("where the time goes (--breakdown)", out)
        self.assertRegex(out, r"(?m)^pairs-serial: the instrumented run \d\.\d{3} s \(median of 1\), the program itself ")
        self.assertRegex(out, r"(?m)^the sort's kernels +\d\.\d{3} +\d+\.\d%$")
        with open(report) as f:
            found = {b["program"]: b for b in json.load(f)["breakdown"]}
        self.assertEqual(sorted(found), ["fill-only", "pairs-serial"])
        for b in found.values():
            self.assertAlmostEqual(sum(b["parts"].values()), b["wall_s"], delta=0.05 * b["wall_s"])
            self.assertLessEqual(abs(b["parts"]["unexplained"]), 0.05 * b["main_s"])
        counted = subprocess.run([os.path.join(BIN, "work-count"), "pairs-serial"], capture_output=True, text=True,
                                 check=True).stdout
        self.assertEqual(found["pairs-serial"]["counts"]["sweeps"], json.loads(counted)["programs"]["pairs-serial"]["sweeps"])
        # On other data the instrumented builds sort the fill's values rearranged; the programs keep theirs.
        shaped = os.path.join(self.dir, "sorted.json")
        code, shown, said = run_suite("--programs", "bubble-flagged", "--repeat", "1", "--breakdown", "--data",
                                     "sorted", "--json", shaped)
        self.assertEqual(code, 0, said)
        self.assertIn("--breakdown: the programs' instrumented builds ran on sorted data", " ".join(shown.split()))
        with open(shaped) as f:
            data = json.load(f)
        self.assertEqual(data["breakdown"][0]["counts"]["passes"], 1)
        self.assertIsNone(data["breakdown"][0]["floor_s"])   # the fill's floor is none of the sorted data's
        self.assertGreater(data["programs"][0]["work"]["passes"], 1)
        code, shown, said = run_suite("--programs", "fill-only", "--data", "sorted")
        self.assertEqual(code, 2)
        self.assertIn("--data applies to the instrumented builds of --breakdown", said)
        # The run's file prints again what the run printed, breakdowns included, under its header.
        again = subprocess.run([sys.executable, SUITE, "report", report], capture_output=True, text=True, timeout=60)
        self.assertEqual(again.returncode, 0, again.stderr)
        header, replayed = again.stdout.split("\n\n", 1)
        self.assertRegex(header, r"^\$ suite run --build-dir .* --breakdown --json ")
        self.assertEqual(replayed, out)

    def test_repeat_alone(self):
        # --repeat without --budget or --precision: exactly those rounds, said so, and no budget recorded.
        report = os.path.join(self.dir, "r.json")
        result = subprocess.run([sys.executable, SUITE, "run", "--build-dir", BUILD_DIR, "--no-build", "--programs",
                                 "fill-only", "--repeat", "2", "--json", report], capture_output=True, text=True,
                                env=CLEAN_ENV, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout, r"(?m)^2 counted rounds after one warm-up \(the rounds asked for\); seed ")
        self.assertNotIn("budget used", result.stdout + result.stderr)
        with open(report) as f:
            rounds = json.load(f)["rounds"]
        self.assertEqual((rounds["rounds"], rounds["budget_s"], rounds["stopped"]), (2, None, "repeat"))

    def test_rounds_and_seed(self):
        # Each stand-in logs its name when it runs: a seed repeats the order of every round, and
        # another seed gives another order.
        log, line = os.path.join(self.dir, "order"), oracle(N, "sorted")
        names = ["bubble-fixed", "bubble-flagged", "bubble-scan", "pairs-serial"]
        stand_ins(self.dir, {name: 'echo %s >> "%s"; echo "%s"' % (name, log, line) for name in names})
        orders = {}
        for seed in ("7", "7", "8"):
            if os.path.exists(log):
                os.remove(log)
            status, out, err = run_suite("--bin", self.dir, "--programs", ",".join(names), "--repeat", "3",
                                         "--seed", seed)
            self.assertEqual(status, 0, err)
            self.assertIn("seed %s;" % seed, out)
            with open(log) as f:
                ran = f.read().split()
            self.assertEqual(len(ran), 4 * len(names))   # the warm-up and three counted rounds
            for k in range(0, len(ran), len(names)):
                self.assertEqual(sorted(ran[k:k + len(names)]), names)   # every program once per round
            orders.setdefault(seed, []).append(ran)
        self.assertEqual(orders["7"][0], orders["7"][1])
        self.assertNotEqual(orders["7"][0], orders["8"][0])

    def test_bound_on_a_run(self):
        line, pids = oracle(N, "sorted"), os.path.join(self.dir, "pids")
        # The stalled stand-in starts a child of its own, which the bound ends with it.
        stand_ins(self.dir, {"pairs-shared": 'sleep 300 & echo $! > "%s"; wait' % pids,
                             "pairs-serial": 'echo "%s"' % line})
        report = os.path.join(self.dir, "r.json")
        started = time.monotonic()
        status, out, err = run_suite("--bin", self.dir, "--programs", "pairs-serial,pairs-shared", "--repeat", "2",
                                     "--timeout", "1", "--json", report, env=dict(CLEAN_ENV, OMP_WAIT_POLICY="passive"))
        self.assertLess(time.monotonic() - started, 120)
        self.assertEqual(status, 3, err)   # stopped, not wrong: every line it checked was right
        self.assertNotIn("FAIL", err)
        bound = [x for x in err.splitlines() if x.startswith("suite: not timed: pairs-shared:")]
        self.assertEqual(len(bound), 1, err)
        self.assertTrue(bound[0].startswith("suite: not timed: pairs-shared: stopped after 1 s, the bound --timeout "
                                            "sets on one run; "), bound)
        self.assertRegex(out, r"(?m)^pairs-shared .* not timed$")
        self.assertRegex(out, r"(?m)^pairs-serial .* ok$")
        self.assertIn("1 of 1 timed programs right; 1 not timed: pairs-shared; times are", out)
        self.assertIn("where parallel pays for pairs-shared is withheld: pairs-shared was not timed", " ".join(out.split()))
        with open(report) as f:
            data = json.load(f)
        programs = {p["program"]: p for p in data["programs"]}
        self.assertEqual([r["timed_out"] for r in programs["pairs-shared"]["runs"]], [True])   # run no more
        self.assertEqual((programs["pairs-shared"]["verdict"], data["verdict"]), ("not timed", "not timed"))
        self.assertEqual(data["untimed"], [programs["pairs-shared"]["untimed"]])
        self.assertEqual(len(programs["pairs-serial"]["runs"]), 3)
        with open(pids) as f:
            child = int(f.read())
        for _ in range(50):
            if gone(child):
                break
            time.sleep(0.1)
        self.assertTrue(gone(child), "the stand-in's child outlived the bound")

    def test_compare_builds(self):
        # Stand-ins that take a known time: B's pairs-serial sleeps longer, its bubble-fixed as long;
        # the hung tree's bubble-fixed sleeps far past its floor.
        line = oracle(N, "sorted")
        trees = {side: os.path.join(self.dir, side) for side in ("a", "b", "wrong", "hung")}
        for side, tree in trees.items():
            os.mkdir(tree)
            slow = {"a": "0.02", "b": "0.06", "wrong": "0.02", "hung": "0.02"}[side]
            stand_ins(tree, {"pairs-serial": 'sleep %s; echo "%s"' % (slow, line),
                             "bubble-fixed": 'sleep %s; echo "%s"' % ("300" if side == "hung" else "0.02",
                                                                      line if side != "wrong" else "1 2 3")})

        def compare(*args, timeout=300):
            return subprocess.run([sys.executable, SUITE, "compare", *args, "--programs", "bubble-fixed,pairs-serial",
                                   "--build-dir", BUILD_DIR, "--no-build", "--repeat", "6", "--budget", "0"],
                                  capture_output=True, text=True, env=CLEAN_ENV, timeout=timeout)
        result = compare(trees["a"], trees["b"])
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = {x.split()[0]: x for x in result.stdout.splitlines() if x.split()}
        # Process start-up, the same on both sides, pulls B/A below 2 on a busy machine.
        self.assertRegex(rows["pairs-serial"], r" (1\.[5-9]|[23]\.)\d+ [\d.]+-[\d.]+ +0\.0\d\d +slower$")
        self.assertRegex(rows["bubble-fixed"], r" (faster|slower|no difference)$")
        self.assertIn("measured in the same rounds: 6 counted after one warm-up", result.stdout)
        self.assertIn("Wilcoxon signed-rank", result.stdout)
        # each program of A and B back to back: the two runs of a program in a round follow each other
        ran = [re.match(r"suite: (warm-up|round \d+): ([AB]): ([\w-]+) \.\.\.", x) for x in result.stderr.splitlines()]
        ran = [(m.group(1), m.group(3)) for m in ran if m]
        self.assertEqual(len(ran), 2 * 2 * 7)
        self.assertTrue(all(ran[k] == ran[k + 1] for k in range(0, len(ran), 2)), ran)
        wrong = compare(trees["a"], trees["wrong"])
        self.assertEqual(wrong.returncode, 1, wrong.stderr)
        # B's failed program: its failure, A's time, and no B time, ratio or p
        self.assertRegex(wrong.stdout, r"(?m)^bubble-fixed +\d+\.\d{3} +\S+ +- +- +- +- +FAIL$")
        # the rounds are the session's, with the floors probed in them: a run that outlives its floor's
        # bound (20 times the floor and 10 s, not the 300 s of a program with no floor) is not timed
        hung = compare(trees["a"], trees["hung"], timeout=120)
        self.assertEqual(hung.returncode, 3, hung.stderr)   # not timed, nothing wrong: as run exits
        self.assertRegex(hung.stdout, r"(?m)^bubble-fixed +\d+\.\d{3} +\S+ +- +- +- +- +not timed$")
        self.assertRegex(hung.stderr, r"warm-up: B: bubble-fixed \.\.\. .*\(ended at its bound\)")
        self.assertRegex(result.stderr, r"(?m)^suite: round 1: floor-probe at teams 1 \.\.\.")
        self.assertRegex(result.stderr, r"(?m)^suite: round 1: floor of B: pairs-serial \.\.\.")
        refused = subprocess.run([sys.executable, SUITE, "compare", trees["a"], os.path.join(self.dir, "none.json"),
                                  "--no-build"], capture_output=True, text=True, env=CLEAN_ENV)
        one_line_error(self, refused, "is neither a build tree nor a directory of programs")

    def test_stopped_by_signals(self):
        # Each stand-in writes its pids (the build's cmake and its ninja) and then sleeps until killed.
        pids = os.path.join(self.dir, "pids")
        tree, fake = os.path.join(self.dir, "tree"), os.path.join(self.dir, "fake")
        os.makedirs(tree)
        os.makedirs(fake)
        with open(os.path.join(tree, "CMakeCache.txt"), "w") as f:
            f.write("CMAKE_MAKE_PROGRAM:FILEPATH=/bin/sh\nCMAKE_CXX_COMPILER:FILEPATH=/bin/sh\n")
        write_pids = 'echo %s > "{0}.tmp" && mv "{0}.tmp" "{0}"; exec sleep 300'.format(pids)
        stand_ins(fake, {"fill-only": write_pids % "$$", "ninja": write_pids % "$PPID $$",
                         "cmake": '"%s/ninja" && echo built' % fake})
        stages = {"program": ["--build-dir", BUILD_DIR, "--no-build", "--bin", fake],
                  "build": ["--build-dir", tree]}
        cases = [  # stage, signal, exit status, last line on standard error
            ("program", signal.SIGTERM, 143, "suite: stopped by SIGTERM"),
            ("program", signal.SIGHUP, 129, "suite: stopped by SIGHUP"),
            ("program", signal.SIGINT, 130, "suite: interrupted"),
            ("build", signal.SIGTERM, 143, "suite: stopped by SIGTERM"),
            ("build", signal.SIGINT, 130, "suite: interrupted"),
        ]
        for stage, signum, status, message in cases:
            with self.subTest(stage=stage, signal=signum.name):
                if os.path.exists(pids):
                    os.remove(pids)
                # Standard error into a file, which a program left behind cannot hold open as it would a pipe.
                with tempfile.TemporaryFile("w+") as log:
                    started = subprocess.Popen([sys.executable, SUITE, "run", "--programs", "fill-only", "--repeat",
                                                "1", "--budget", "0", *stages[stage]], stderr=log,
                                               env=dict(CLEAN_ENV, PATH=fake + os.pathsep + CLEAN_ENV["PATH"]),
                                               preexec_fn=default_stop_signals)
                    running = wait_for_pids(pids, started)
                    if running:
                        started.send_signal(signum)
                    started.wait(timeout=60)
                    log.seek(0)
                    err = log.read()
                left = [pid for pid in running or [] if not gone(pid)]
                for pid in left:  # what the runner left behind sleeps no longer than the test
                    os.kill(pid, signal.SIGKILL)
                self.assertEqual(len(running or []), {"program": 1, "build": 2}[stage], err)
                self.assertEqual(left, [], "the %s is left behind" % stage)
                self.assertEqual(started.returncode, status, err)
                self.assertEqual(err.splitlines()[-1], message)
                self.assertNotIn("Traceback", err)

    def test_killed_outright(self):
        # SIGKILL leaves the runner no time to end what it runs: its guardian ends the program (a
        # stand-in; under count a stand-in valgrind; a build's stand-in cmake), with the child it
        # started in a session of its own, and removes the runner's temporary folder; a later run
        # removes the folder of a runner gone without one.
        pids, tmp, fake = (os.path.join(self.dir, name) for name in ("pids", "tmp", "fake"))
        os.makedirs(tmp)
        os.makedirs(fake)
        hold = 'setsid sleep 300 & echo "$$ $!" > "%s.tmp" && mv "%s.tmp" "%s"; exec sleep 300' % (pids, pids, pids)
        stand_ins(fake, {"fill-only": hold, "valgrind": 'case "$1" in --version) echo valgrind-3.19.0;; '
                                                        '--tool=none) shift 2; exec "$@";; *) %s;; esac' % hold})
        tree = os.path.join(self.dir, "tree")   # a configured tree whose build (a stand-in cmake) holds on
        os.makedirs(tree)
        with open(os.path.join(tree, "CMakeCache.txt"), "w") as f:
            f.write("CMAKE_MAKE_PROGRAM:FILEPATH=/bin/sh\nCMAKE_CXX_COMPILER:FILEPATH=/bin/sh\n")
        stand_ins(fake, {"cmake": hold})
        commands = {"run": ["run", "--build-dir", BUILD_DIR, "--no-build", "--bin", fake, "--programs", "fill-only",
                            "--repeat", "1", "--budget", "0"],
                    "count": ["count", "--build-dir", BUILD_DIR, "--no-build", "--programs", "fill-only",
                              "--textbook-n", "0"],
                    "build": ["run", "--build-dir", tree, "--programs", "fill-only"]}
        folders = {"run": "split", "count": "count", "build": None}   # the temporary folder each has made by then
        env = dict(CLEAN_ENV, TMPDIR=tmp, PATH=fake + os.pathsep + CLEAN_ENV["PATH"])
        for name, args in commands.items():
            with self.subTest(command=name):
                if os.path.exists(pids):
                    os.remove(pids)
                stale = os.path.join(tmp, "suite-count-%d-left" % dead_pid())
                os.mkdir(stale)
                started = subprocess.Popen([sys.executable, SUITE, *args], stderr=subprocess.DEVNULL, env=env)
                running = wait_for_pids(pids, started)
                self.assertIsNotNone(running, "the runner ended before its program started")
                if folders[name]:
                    self.assertFalse(os.path.exists(stale), "a dead runner's folder was kept")
                elif os.path.exists(stale):
                    os.rmdir(stale)   # no temporary folder made yet, nor the sweep
                if folders[name]:
                    self.assertTrue([n for n in os.listdir(tmp) if n.startswith("suite-%s-%d-" % (
                        folders[name], started.pid))], os.listdir(tmp))
                started.kill()
                started.wait()
                waited = time.monotonic()
                while not all(gone(pid) for pid in running) and time.monotonic() - waited < 60:
                    time.sleep(0.05)
                left = [pid for pid in running if not gone(pid)]
                for pid in left:   # what the runner left behind sleeps no longer than the test
                    os.kill(pid, signal.SIGKILL)
                self.assertEqual(left, [], "outlived the killed runner")
                while os.listdir(tmp) and time.monotonic() - waited < 60:
                    time.sleep(0.05)
                self.assertEqual(os.listdir(tmp), [])

    def test_closed_output(self):
        # The reader has gone before any output, as under `suite list | head -1` whenever head closes first.
        cases = [["list"], ["run", "--build-dir", BUILD_DIR, "--no-build", "--programs", "fill-only", "--repeat", "1",
                            "--budget", "0"]]
        for args in cases:
            with self.subTest(args=args):
                reader, writer = os.pipe()
                os.close(reader)
                try:
                    result = subprocess.run([sys.executable, SUITE, *args], stdout=writer, stderr=subprocess.PIPE,
                                            text=True, env=CLEAN_ENV, timeout=300)
                finally:
                    os.close(writer)
                self.assertEqual(result.returncode, 141, result.stderr)
                self.assertEqual([line for line in result.stderr.splitlines() if not line.startswith("suite: ")], [])

    def test_progress_on_terminal(self):
        import pty
        leader, follower = pty.openpty()
        result = subprocess.run([sys.executable, SUITE, "run", "--build-dir", BUILD_DIR, "--no-build", "--programs",
                                 "fill-only", "--repeat", "2", "--budget", "0"], stdout=subprocess.PIPE, stderr=follower,
                                env=CLEAN_ENV, timeout=60)
        os.close(follower)
        shown = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:  # the terminal is closed once everything is read
                break
            if not chunk:
                break
            shown += chunk
        os.close(leader)
        self.assertEqual(result.returncode, 0)
        for status in (b"warm-up", b"round 1", b"round 2"):
            self.assertIn(b"\r\033[K" + status + b": fill-only  ", shown)
        self.assertNotIn(b"suite: round 1: fill-only ...", shown)

    def test_charts_named_and_announced(self):
        # A stand-in gnuplot writes a whole PNG wherever its script sets the output: the breakdown
        # chart beside the chart is checked before the rounds and said when written, and a name the
        # locale's encoding cannot spell is drawn all the same.
        fake = os.path.join(self.dir, "fake")
        os.mkdir(fake)
        with open(os.path.join(fake, "gnuplot"), "w") as f:
            f.write(GNUPLOT_STAND_IN % sys.executable)
        os.chmod(os.path.join(fake, "gnuplot"), 0o755)
        env = dict(CLEAN_ENV, PATH=fake + os.pathsep + CLEAN_ENV["PATH"])
        fill = ["--programs", "fill-only", "--repeat", "1"]
        taken = os.path.join(self.dir, "bd2")
        os.mkdir(taken + "-breakdown.png")
        result = subprocess.run([sys.executable, SUITE, "run", "--build-dir", BUILD_DIR, "--no-build", *fill,
                                 "--breakdown", "--chart", taken + ".png"], capture_output=True, text=True, env=env)
        one_line_error(self, result, "cannot write %s-breakdown.png: is a directory" % taken)
        chart = os.path.join(self.dir, "c.png")
        status, out, err = run_suite(*fill, "--breakdown", "--chart", chart, env=env)
        self.assertEqual(status, 0, err)
        for path in (chart, os.path.join(self.dir, "c-breakdown.png")):
            self.assertIn("suite: wrote %s\n" % path, err)
            with open(path, "rb") as f:
                self.assertTrue(f.read().startswith(b"\x89PNG"), path)
        spelled = os.path.join(self.dir, "sp ace", "\u00f1\u00f6 \u65e5\u672c")
        os.makedirs(spelled)
        result = subprocess.run([sys.executable, SUITE, "run", "--build-dir", BUILD_DIR, "--no-build", "--budget", "0",
                                 *fill, "--chart", os.path.join(spelled, "m.png")], capture_output=True,
                                env=dict(env, LC_ALL="C", PYTHONCOERCECLOCALE="0", PYTHONUTF8="0"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn(b"Traceback", result.stderr)
        self.assertTrue(os.path.exists(os.path.join(spelled, "m.png")))
        # a failed run's time is drawn nowhere: with every program failed, there is no chart
        stand_ins(fake, {"fill-only": "exit 3"})
        status, out, err = run_suite("--bin", fake, *fill, "--chart", os.path.join(self.dir, "f.png"), env=env)
        self.assertEqual(status, 2, err)
        self.assertEqual(err.splitlines()[-1], "suite: nothing to draw into %s: no program passed its check" %
                         os.path.join(self.dir, "f.png"))
        self.assertRegex(out, r"(?m)^fill-only +100,000 +1 +- +- +- +- +FAIL$")
        self.assertFalse(os.path.exists(os.path.join(self.dir, "f.png")))

    def test_scaling_and_chart(self):
        log, line = os.path.join(self.dir, "teams"), oracle(N, "sorted")
        stand_ins(self.dir, {"pairs-shared": 'echo "${OMP_NUM_THREADS:-default}" >> "%s"; echo "%s"' % (log, line)})
        report, svg, png = (os.path.join(self.dir, name) for name in ("r.json", "c.svg", "c.png"))
        # The floors are probed with the programs' environment: sleeping idle threads keep the probe's
        # regions short on a busy machine, and the stand-ins do not care.
        passive = dict(CLEAN_ENV, OMP_WAIT_POLICY="passive")
        status, out, err = run_suite("--bin", self.dir, "--programs", "pairs-shared", "--threads", "2,1",
                                     "--repeat", "1", "--json", report, "--chart", svg, env=passive)
        self.assertEqual(status, 0, err)
        with open(report) as f:
            default_team = json.load(f)["programs"][0]["team"]
        with open(log) as f:   # a --threads team that is the default team is that run, measured once
            self.assertEqual(sorted(f.read().split()), ["1"] * 2 * (default_team != 1) + ["2"] * 2 * (default_team != 2)
                             + ["default"] * 2)
        self.assertRegex(out, r"(?m)^pairs-shared +1 .* 1\.00 +100% .* ok$")
        self.assertRegex(out, r"(?m)^pairs-shared +2 .*%.* ok$")
        with open(report) as f:
            scaling = json.load(f)["scaling"]
        self.assertEqual([s["team"] for s in scaling], [1, 2])
        self.assertNotIn("note: OMP_THREAD_LIMIT", out)
        self.assertAlmostEqual(scaling[1]["efficiency"], scaling[1]["speedup"] / 2)
        with open(report) as f:
            data = json.load(f)
        waits = " ".join(note for note in data["notes"] if "kept waiting" in note)
        for s in scaling:   # no floor only where a busy machine kept every region probe at the team waiting
            self.assertTrue(s["floor_s"] > 0 if s["floor_s"] is not None else "at team %d were" % s["team"] in waits
                            or "teams" in waits, waits)
        # the floors were probed at the run's teams, powers of two and the usable CPUs, among which
        # the fastest team is looked for
        probed = sorted(int(t) for t in data["floors"]["regions"])
        cpus = data["machine"]["usable_cpus"]
        self.assertEqual(probed, sorted({1, 2, cpus} | {2 ** k for k in range(cpus.bit_length()) if 2 ** k < cpus}))
        self.assertEqual([b["program"] for b in data["break_even"]], ["pairs-shared"])
        self.assertIn(data["break_even"][0]["fastest_team"], probed)
        self.assertRegex(out, r"(?m)^where parallel pays: the length from which")
        # pairs-serial did not run: no cost of its own to reckon from, so the floors' length leads
        self.assertRegex(out, r"(?m)^pairs-shared +100,000 +([\d,]+|never)( \(.*\))? +(\d+|-) +floors +"
                              r"([\d,]+ at \d+|never)$")
        self.assertEqual(data["break_even"][0]["by"], "floors")
        self.assertEqual(data["break_even"][0]["floor_n"], data["break_even"][0]["break_even_n"])
        # the region costs at team 1, and its start, which starts no thread
        self.assertRegex(out, r"(?m)^ +1 +\d+\.\d\d +\d+\.\d\d +\d+\.\d\d +\d+\.\d\d$")
        with open(svg) as f:
            self.assertIn("<svg", f.read())
        # A thread limit makes smaller teams than asked for; the rows name the teams made.
        status, out, err = run_suite("--bin", self.dir, "--programs", "pairs-shared", "--threads", "1,2,4",
                                     "--repeat", "1", "--json", report, env=dict(passive, OMP_THREAD_LIMIT="2"))
        self.assertEqual(status, 0, err)
        with open(report) as f:
            data = json.load(f)
        self.assertEqual([(s["team"], s["requested"]) for s in data["scaling"]], [(1, 1), (2, 2)])
        self.assertLessEqual(data["programs"][0]["team"], 2)
        self.assertIn("note: OMP_THREAD_LIMIT=2 caps the team size 4", out)
        status, out, err = run_suite("--programs", "fill-only", "--repeat", "1", "--chart", png)
        self.assertEqual(status, 0, err)
        with open(png, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_exports_of_the_run(self):
        # The run writes its Markdown, CSV and page from the report it ends with: each the same as
        # `suite report` makes of its JSON; one export to standard output sends the tables to
        # standard error; two outputs at one file and an export that cannot be written are refused
        # before the work.
        paths = {form: os.path.join(self.dir, "run." + form) for form in ("json", "md", "csv", "html")}
        status, out, err = run_suite("--programs", "fill-only,bubble-fixed", "--repeat", "1", "--json", paths["json"],
                                     "--markdown", paths["md"], "--csv", paths["csv"], "--html", paths["html"])
        self.assertEqual(status, 0, err)
        for form, option in (("md", "markdown"), ("csv", "csv"), ("html", "html")):
            with self.subTest(form=form):
                again = subprocess.run([sys.executable, SUITE, "report", paths["json"], "--format", option],
                                       capture_output=True, timeout=120)   # bytes: the CSV's line ends kept
                with open(paths[form], "rb") as f:
                    self.assertEqual(f.read(), again.stdout)
                self.assertIn("wrote " + paths[form], err)
        with open(paths["json"]) as f:
            medians = [p["summary"]["median_s"] for p in json.load(f)["programs"]]
        with open(paths["csv"], newline="") as f:
            self.assertEqual([float(r["summary.median_s"]) for r in csv.DictReader(f)], medians)
        status, out, err = run_suite("--programs", "fill-only", "--repeat", "1", "--markdown", "/dev/stdout")
        self.assertEqual(status, 0, err)
        self.assertTrue(out.startswith("# A run of the sorting suite\n"), out[:200])
        self.assertIn("| fill-only |", out)
        self.assertIn("1 of 1 programs right", err)
        cases = [(["--json", paths["json"], "--html", paths["json"]], "--json and --html would write one file"),
                 (["--chart", os.path.join(self.dir, "c.svg"), "--html", os.path.join(self.dir, "c.svg")],
                  "--chart and --html would write one file"),
                 (["--markdown", paths["md"], "--csv", paths["md"]], "--markdown and --csv would write one file"),
                 (["--csv", self.dir], "cannot write %s: is a directory" % self.dir),
                 (["--html", os.path.join(self.dir, "no", "r.html")], "No such file or directory")]
        for args, message in cases:
            with self.subTest(args=args):
                result = subprocess.run([sys.executable, SUITE, "run", "--build-dir", BUILD_DIR, "--no-build",
                                         "--programs", "fill-only", *args], capture_output=True, text=True,
                                        env=CLEAN_ENV)
                one_line_error(self, result, message)

    def test_scale_usage_errors(self):
        cases = [(["--factors", "1/8,0"], "not '0'"), (["--factors", "1/0,1"], "not '1/0'"),
                 (["--factors", "x,1"], "not 'x'"), (["--factors", "1"], "at least two different sizes"),
                 (["--factors", "1/100000,1"], "gives N = 1 and 100"), (["--factors", "1,20"], "gives N = 2000000"),
                 (["--programs", "bubble"], "unknown program 'bubble'"), (["--chart", "c.gif"], ".png or .svg")]
        for args, message in cases:
            with self.subTest(args=args):
                result = subprocess.run([sys.executable, SUITE, "scale", "--build-root", self.dir, *args],
                                        capture_output=True, text=True, env=CLEAN_ENV)
                one_line_error(self, result, message)
                self.assertEqual(os.listdir(self.dir), [])

    def test_scale_tiny_factors(self):
        # Kept in the build tree, so that a second run of the test builds nothing again.
        root, report, chart = os.path.join(BUILD_DIR, "scale-test"), os.path.join(self.dir, "s.json"), None
        args = ["scale", "--factors", "1/256,1/512", "--programs", "bubble-fixed,pairs-shared,qs-chunked",
                "--threads", "1,2", "--repeat", "1", "--budget", "0", "--build-root", root, "--json", report]
        if shutil.which("gnuplot"):
            chart = os.path.join(self.dir, "s.png")
            args += ["--chart", chart]
        for attempt in ("first", "again"):
            with self.subTest(attempt=attempt):
                result = subprocess.run([sys.executable, SUITE, *args], capture_output=True, text=True,
                                        env=CLEAN_ENV, timeout=600)
                self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        self.assertEqual(len(re.findall(r"(?m)^suite: building \d+ programs and helpers in .* \.\.\. up to date$",
                                        result.stderr)), 2, result.stderr)
        self.assertNotIn("ninja", result.stderr)   # the build's own output in its log
        self.assertNotIn("configuring", result.stderr)
        self.assertRegex(result.stderr, r"(?m)^suite: round 1: N = 391: pairs-shared team 2 \.\.\. ")
        with open(report) as f:
            data = json.load(f)
        self.assertEqual([(s["factor"], s["n"], s["n_large"]) for s in data["sizes"]],
                         [("1/512", 195, 19531), ("1/256", 391, 39063)])
        # the teams asked for alone: no team of one unless named, the serial counterpart run for the crossing
        alone = subprocess.run([sys.executable, SUITE, "scale", "--factors", "1/256,1/512", "--programs", "pairs-shared",
                                "--threads", "2", "--repeat", "1", "--budget", "0", "--build-root", root],
                               capture_output=True, text=True, env=CLEAN_ENV, timeout=600)
        self.assertEqual(alone.returncode, 0, alone.stderr[-3000:])
        self.assertRegex(alone.stderr, r"(?m)^suite: round 1: N = 195: pairs-shared team 2 \.\.\. ")
        self.assertNotRegex(alone.stderr, r"pairs-shared team 1 ")
        self.assertRegex(alone.stderr, r"(?m)^suite: round 1: N = 195: pairs-serial \.\.\. ")
        for size in data["sizes"]:  # only what the run needs is built
            built = set(os.listdir(os.path.join(size["build_dir"], "bin")))
            self.assertTrue({"bubble-fixed", "pairs-shared", "qs-chunked", "sample-oracle", "work-count"} <= built)
            self.assertNotIn("bubble-scan", built)
        series = {(s["program"], s["team"]): s for s in data["series"]}
        # with --threads the threaded programs' serial counterparts run too, for the crossings
        self.assertEqual(sorted(series), [("bubble-fixed", 1), ("fill-only", 1), ("pairs-serial", 1),
                                          ("pairs-shared", 1), ("pairs-shared", 2), ("qs-chunked", 1),
                                          ("qs-chunked", 2), ("qs-serial", 1)])
        self.assertEqual(len(data["floors"]), 2)
        for s in series.values():
            self.assertIsInstance(s["exponent"], float)
            for point, size in zip(s["points"], data["sizes"]):
                n = size["n_large"] if s["program"].startswith("qs-") else size["n"]
                kind = "raw" if s["program"] == "fill-only" else "sorted"
                line = subprocess.run([os.path.join(size["build_dir"], "bin", "sample-oracle"), str(n), kind],
                                      capture_output=True, text=True, check=True).stdout
                self.assertEqual((point["n"], point["verdict"]), (n, "ok"))
                self.assertEqual({r["stdout"] for r in point["runs"]}, {line})
                if point["vs_floor"] is None:  # its region probes were cut short by waits on a busy machine
                    waits = " ".join(note for note in data["notes"] if "kept waiting" in note)
                    self.assertTrue("N = {:,}: {} team {}".format(n, s["program"], s["team"]) in waits or
                                    "at team %d were" % s["team"] in waits or "teams" in waits, waits)
                    continue
                self.assertGreater(point["floor_s"], 0)
                self.assertEqual(point["vs_floor"]["rounds"], 1)
                self.assertGreater(point["vs_floor"]["median"], 0)
                if s["program"] != "fill-only":
                    self.assertGreater(point["ns_per_unit"], 0)
                if s["program"].startswith("qs-"):  # fill-only has the other length
                    self.assertIsNone(point["net_s"])
        bubble = series[("bubble-fixed", 1)]
        self.assertEqual([p["work"]["compare_exchanges"] for p in bubble["points"]], [194 * 194, 390 * 390])
        self.assertAlmostEqual(bubble["work_exponent"], 2.0, delta=0.01)
        self.assertEqual((bubble["expected_low"], bubble["expected_high"]), (2.0, 2.0))
        self.assertEqual((series[("pairs-shared", 2)]["expected_low"], series[("pairs-shared", 2)]["expected_high"]),
                         (1.0, 2.0))
        self.assertRegex(result.stdout, r"(?m)^bubble-fixed +1 +195-391 +-?\d+\.\d\d +(-?\d+\.\d\d|-) +2\.0\d +2 \(N\^2")
        self.assertRegex(result.stdout, r"(?m)^qs-chunked +2 +19,531-39,063 .* 1\.\d\d \(N log N\)$")
        joined = result.stdout.replace("\n  ", " ")   # the prose under the tables, each line unwrapped
        for name, base in (("pairs-shared", "pairs-serial"), ("qs-chunked", "qs-serial")):
            s = series[(name, 2)]
            self.assertEqual(s["base"], base)
            self.assertIn(s["crossing"], ("crossed", "faster throughout", "slower throughout"))
            self.assertEqual(s["break_even_n"] is None, s["crossing"] != "crossed")
            # the floors' prediction beside the measurement, said to agree, be contradicted or be untested
            self.assertIn(s["verdict"], ("agrees", "contradicted", "untested"))
            said = {"agrees": r"the floors predicted N = [\d,]+.*, which the measurement bears out",
                    "contradicted": r"(the floors' N = [\d,]+.* is contradicted by the measurement, which stands|"
                                    r"the floors said it never pays, which the measurement, which stands, "
                                    r"contradicts)",
                    "untested": r"(the floors put it at N = [\d,]+.*, beyond what the sizes measured can test|"
                                r"the floors say it never pays, which the sizes measured do not contradict)"}[
                                    s["verdict"]]
            self.assertRegex(joined, r"(?m)^%s team 2: .*%s.*; %s$" % (name, base, said))
        self.assertEqual(sorted(b["program"] for b in data["break_even"]), ["pairs-shared", "qs-chunked"])
        # by the floors, unless the crossing measured contradicts them: then that answer stands alone
        self.assertRegex(joined, r"(?m)^qs-chunked at N = 39,063: beats qs-serial (from N = [\d,]+.* \(team \d+, by "
                                 r"the floors\)|at no length|where the measured crossing above says \(the floors' N = "
                                 r"[\d,]+ at team \d+ is contradicted by it\)); fastest team by the floors \d+ ")
        for s in data["series"]:
            if s["program"] == "qs-chunked" and s["verdict"] == "contradicted":
                self.assertNotRegex(joined, r"(?m)^qs-chunked at N = 39,063: beats qs-serial from N = [\d,]+ \(team %d, "
                                            r"by the floors\)" % s["team"])
        if chart:
            with open(chart, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_lengths_refused(self):
        small, large = "SORTSUITE_N must be a whole number from 2", "SORTSUITE_N_LARGE must be a whole number from 8"
        cases = [("SORTSUITE_N", "1", small + " to 100000000, not '1'"), ("SORTSUITE_N", "1e5", small),
                 ("SORTSUITE_N", "100000001", small), ("SORTSUITE_N_LARGE", "7", large)]
        for name, value, message in cases:
            with self.subTest(name=name, value=value):
                result = subprocess.run(["cmake", "-S", SOURCE_DIR, "-B", os.path.join(self.dir, name + value), "-G",
                                         "Ninja", "-D%s=%s" % (name, value), "-DSORTSUITE_TESTS=OFF",
                                         "-DSORTSUITE_BENCH=OFF"], capture_output=True, text=True)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, " ".join(result.stderr.split()))

    def test_busy_cpus_left_out(self):
        # A busy loop of the test's own on one of its CPUs: the runner names it, runs the rounds on
        # the others (the threaded programs' default team is their number), times every program and
        # calls none wrong; a team asked for beyond them says what it costs, and --cpus takes the busy one.
        share = sorted(os.sched_getaffinity(0))
        if len(share) < 2:
            self.skipTest("one CPU: none to keep busy beside the rounds")
        taken = [cpu for cpu, share_of in cpu_shares(share).items() if share_of >= 0.2]
        if taken:
            self.skipTest("other processes keep CPUs %s of the test's own busy already" % taken)
        busy, idle = share[-1], share[:-1]
        loop = subprocess.Popen(["taskset", "-c", str(busy), "sh", "-c", "while :; do :; done"])
        try:
            time.sleep(0.3)
            report = os.path.join(self.dir, "r.json")
            status, out, err = run_suite("--programs", "pairs-serial,pairs-shared,qs-chunked", "--repeat", "1",
                                         "--json", report, env=dict(CLEAN_ENV, OMP_WAIT_POLICY="passive"))
            self.assertEqual(status, 0, err[-3000:])
            self.assertIn("other processes keep CPU %d busy (" % busy, err)
            self.assertRegex(err, r"the rounds run on CPUs? %s, the idle ones" % re.escape(
                "%d" % idle[0] if len(idle) == 1 else "%d-%d" % (idle[0], idle[-1])))
            with open(report) as f:
                data = json.load(f)
            self.assertEqual((data["machine"]["cpu_use"]["busy"], data["machine"]["cpu_use"]["used"]), ([busy], idle))
            self.assertEqual({p["program"]: (p["team"], p["verdict"]) for p in data["programs"]},
                             {"pairs-serial": (1, "ok"), "pairs-shared": (len(idle), "ok"),
                              "qs-chunked": (len(idle), "ok")})
            self.assertTrue({r["cpu"] for p in data["programs"] for r in p["runs"]} <= set(idle) | {None})
            self.assertIn("3 of 3 programs right", out)
            # stand-ins that tell where they ran: a team asked for beyond the idle CPUs takes the busy one too
            where = os.path.join(self.dir, "where")
            stand_ins(self.dir, {"pairs-shared": 'grep Cpus_allowed_list /proc/self/status >> "%s"; echo "%s"' % (
                where, oracle(N, "sorted"))})
            status, out, err = run_suite("--bin", self.dir, "--programs", "pairs-shared", "--threads",
                                         str(len(share)), "--repeat", "1")
            self.assertEqual(status, 0, err[-3000:])
            self.assertIn("pairs-shared team %d: its team of %d outnumbers the %d CPU" % (
                len(share), len(share), len(idle)), err)
            self.assertIn("of which %d is busy with other processes" % busy, err)
            with open(where) as f:
                allowed = [line.split()[1] for line in f]
            self.assertIn(machine_list(share), allowed)   # the team asked for
            self.assertIn(machine_list(idle), allowed)    # the default team and the team of one
            status, out, err = run_suite("--bin", self.dir, "--programs", "pairs-shared", "--cpus", str(busy),
                                         "--repeat", "1")
            self.assertIn("the rounds run on CPU %d, as --cpus asks" % busy, err)
        finally:
            loop.kill()
            loop.wait()

    def test_odd_and_small_lengths(self):
        # Every program built for N = 301 (odd, not a multiple of the vector width) and 1,001 (odd,
        # not a multiple of qs-chunked's eight chunks), at teams that leave some threads no work.
        tree, report = os.path.join(BUILD_DIR, "sizes-301"), os.path.join(self.dir, "r.json")
        subprocess.run(["cmake", "--preset", "release", "-B", tree, "-DSORTSUITE_N=301", "-DSORTSUITE_N_LARGE=1001",
                        "-DSORTSUITE_TESTS=OFF", "-DSORTSUITE_BENCH=OFF"], cwd=SOURCE_DIR, capture_output=True,
                       check=True)
        result = subprocess.run([sys.executable, SUITE, "run", "--build-dir", tree, "--repeat", "1", "--budget", "0",
                                 "--threads", "1,3,16", "--json", report], capture_output=True, text=True, env=CLEAN_ENV,
                                timeout=600)
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        with open(report) as f:
            data = json.load(f)
        oracle_at = os.path.join(tree, "bin", "sample-oracle")
        lines = {(n, kind): subprocess.run([oracle_at, str(n), kind], capture_output=True, text=True,
                                           check=True).stdout for n in (301, 1001) for kind in ("raw", "sorted")}
        programs = {p["program"]: p for p in data["programs"]}
        self.assertEqual(len(programs), 10)
        for name, p in programs.items():
            with self.subTest(program=name):
                n = 1001 if name.startswith("qs-") else 301
                self.assertEqual((p["n"], p["verdict"]), (n, "ok"))
                kind = "raw" if name == "fill-only" else "sorted"
                self.assertEqual({r["stdout"] for r in p["runs"]}, {lines[(n, kind)]})
        self.assertEqual(programs["bubble-fixed"]["work"]["passes"], 300)
        for name in ("pairs-serial", "pairs-shared", "pairs-reduction", "pairs-offload"):
            work = programs[name]["work"]
            self.assertEqual(work["compare_exchanges"], work["sweeps"] * 300)
            if name != "pairs-offload":  # which stops only at a check, every 16 sweeps
                self.assertEqual(work["sweeps"], programs["pairs-serial"]["work"]["sweeps"])
        self.assertEqual([(s["program"], s["team"], s["verdict"]) for s in data["scaling"]],
                         [(p, t, "ok") for p in ("pairs-shared", "pairs-reduction", "qs-chunked") for t in (1, 3, 16)])
        self.assertNotEqual(lines[(301, "sorted")], lines[(1001, "sorted")])


if __name__ == "__main__":
    # A case skipped whole exits 77, which CTest reports as skipped.
    outcome = unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2, exit=False).result
    if not outcome.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if outcome.testsRun and len(outcome.skipped) == outcome.testsRun else 0)
