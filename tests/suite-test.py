#!/usr/bin/env python3
"""End-to-end tests of the runner `suite` on the two short programs and on stand-in programs.
Usage: suite-test.py SUITE BUILD_DIR [unittest arguments, e.g. SuiteTest.test_wrong_lines]"""
import importlib.machinery
import importlib.util
import json
import os
import stat
import subprocess
import sys
import tempfile
import unittest

SUITE, BUILD_DIR = sys.argv[1], sys.argv[2]
BIN = os.path.join(BUILD_DIR, "bin")
# Settings that would change the programs' teams: the tests set them themselves.
CLEAN_ENV = {k: v for k, v in os.environ.items() if not k.startswith(("OMP_", "GOMP_", "ACC_"))}


def run_suite(*args, env=None):
    """Runs `suite run` on the built tree without building; returns (status, stdout, stderr)."""
    result = subprocess.run([sys.executable, SUITE, "run", "--build-dir", BUILD_DIR, "--no-build", *args],
                            capture_output=True, text=True, env=env or CLEAN_ENV, timeout=300)
    return result.returncode, result.stdout, result.stderr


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


def load_suite():
    """The runner as a module, for its functions that read the machine."""
    loader = importlib.machinery.SourceFileLoader("suite", SUITE)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("suite", loader))
    loader.exec_module(module)
    return module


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
        for run in ("warm-up", "run 1 of 1"):  # plain progress lines when standard error is no terminal
            self.assertRegex(err, r"(?m)^suite: pairs-serial %s \.\.\. \d+\.\d{3} s$" % run)
        printed, times = out.split("\n\n")[:2]  # the lines, then the times
        self.assertIn("fill-only     " + oracle(100000, "raw"), printed)
        self.assertIn("pairs-serial  " + oracle(100000, "sorted"), printed)
        rows = {line.split()[0]: line for line in times.splitlines()}
        for header in ("median s", "min-max s", "CPU s", "peak MiB", "rate", "vs serial", "compare-exchanges"):
            self.assertIn(header, out)
        self.assertRegex(rows["fill-only"], r"fill only.*100,000 +1 .* ok$")
        self.assertRegex(rows["pairs-serial"], r"100,000 +1 .*cx/ns .* x1\.00 +ok$")
        with open(report) as f:
            data = json.load(f)
        self.assertEqual(data["verdict"], "ok")
        machine = data["machine"]
        self.assertTrue(machine["cpu_model"])
        self.assertGreater(machine["memory_bytes"], 0)
        self.assertGreaterEqual(machine["logical_cpus"], machine["usable_cpus"])
        self.assertIn("version", machine["compiler"])
        self.assertIn("pairs-serial", machine["program_flags"])
        self.assertIn("state", machine["offload"])
        self.assertEqual(machine["environment"], {"OMP_WAIT_POLICY": "passive"})
        programs = {p["program"]: p for p in data["programs"]}
        self.assertEqual(programs["fill-only"]["expected"], oracle(100000, "raw"))
        self.assertEqual(programs["pairs-serial"]["expected"], oracle(100000, "sorted"))
        for p in programs.values():
            self.assertEqual([r["counted"] for r in p["runs"]], [False, True])
            for r in p["runs"]:
                self.assertEqual(r["stdout"], p["expected"] + "\n")
                self.assertGreater(r["maxrss_kib"], 0)
        work = programs["pairs-serial"]["work"]
        self.assertEqual(work["compare_exchanges"], work["sweeps"] * 99999)
        self.assertGreater(programs["pairs-serial"]["rates"]["compare_exchanges_per_ns"], 0)
        # The 200 kB array of pairs-serial, not the interpreter that started it.
        self.assertLess(programs["pairs-serial"]["summary"]["maxrss_kib"], 8 * 1024)

    def test_wrong_lines(self):
        fill, raw, sorted_line = os.path.join(BIN, "fill-only"), oracle(100000, "raw"), oracle(100000, "sorted")
        cases = [
            ("pairs-serial", 'exec "%s"' % fill, ["printed '%s'" % raw, "expected line is '%s'" % sorted_line]),
            ("fill-only", "echo 1 2 3 4 5 6 7 8", ["printed '1 2 3 4 5 6 7 8'", raw]),
            ("fill-only", '"%s"; echo oops >&2' % fill, ["standard error: 'oops'"]),
            ("fill-only", '"%s"; exit 3' % fill, ["exit status 3"]),
            ("fill-only", 'kill -9 $$', ["killed by signal 9"]),
        ]
        for program, body, messages in cases:
            with self.subTest(body=body), tempfile.TemporaryDirectory() as standins:
                stand_ins(standins, {"fill-only": 'exec "%s"' % fill, "pairs-serial": 'echo "%s"' % sorted_line})
                stand_ins(standins, {program: body})
                status, out, err = run_suite("--bin", standins, "--programs", "fill-only,pairs-serial",
                                             "--repeat", "1")
                self.assertNotEqual(status, 0)
                failures = [line for line in err.splitlines() if line.startswith("suite: FAIL %s:" % program)]
                self.assertTrue(failures, err)
                for message in messages:
                    self.assertIn(message, failures[0])
                self.assertRegex(out, r"(?m)^%s .* FAIL$" % program)

    def test_usage_errors(self):
        missing = os.path.join(self.dir, "no-build")
        cases = [
            (["--programs", "fill-only,bubble-sort"], "unknown program 'bubble-sort'; the programs are: fill-only,"),
            (["--threads", "1,two"], "not 'two'"),
            (["--repeat", "0"], "--repeat must be at least 1"),
            (["--chart", "c.gif"], "writes .png or .svg files"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = subprocess.run([sys.executable, SUITE, "run", "--build-dir", missing, *args],
                                        capture_output=True, text=True, env=CLEAN_ENV)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(missing))

    def test_missing_gnuplot(self):
        status, out, err = run_suite("--programs", "fill-only", "--chart", os.path.join(self.dir, "c.png"),
                                     env=dict(CLEAN_ENV, PATH=self.dir))
        self.assertEqual(status, 2)
        self.assertIn("install the Debian package gnuplot-nox", err)

    def test_cpu_quota(self):
        suite = load_suite()
        cases = [
            ("0::/a/b\n", {"a/b/cpu.max": "200000 100000\n", "a/cpu.max": "max 100000\n"}, 2.0),
            ("0::/a/b\n", {"a/b/cpu.max": "max 100000\n", "a/cpu.max": "50000 100000\n"}, 0.5),
            ("0::/\n", {"cpu.max": "max 100000\n"}, None),
            ("4:cpu,cpuacct:/x\n", {"cpu,cpuacct/x/cpu.cfs_quota_us": "150000\n",
                                    "cpu,cpuacct/x/cpu.cfs_period_us": "100000\n"}, 1.5),
            ("4:cpu,cpuacct:/x\n", {"cpu,cpuacct/x/cpu.cfs_quota_us": "-1\n",
                                    "cpu,cpuacct/x/cpu.cfs_period_us": "100000\n"}, None),
        ]
        for membership, files, cpus in cases:
            with self.subTest(membership=membership, files=files), tempfile.TemporaryDirectory() as root:
                for name, text in files.items():
                    os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
                    with open(os.path.join(root, name), "w") as f:
                        f.write(text)
                with open(os.path.join(root, "self-cgroup"), "w") as f:
                    f.write(membership)
                quota = suite.cpu_quota(root, os.path.join(root, "self-cgroup"))
                self.assertEqual(quota and quota["cpus"], cpus)
                if cpus is not None:
                    self.assertIn("%.2f CPUs" % cpus, suite.quota_note(quota, 4))
                    self.assertIsNone(suite.quota_note(quota, int(cpus)))

    def test_agreement(self):
        suite = load_suite()
        small, other = "0 0 16331 21720 32534 43513 48959 65535", "0 1 16331 21720 32534 43513 48959 65535"

        def result(program, group, *lines):
            return {"program": program, "group": group, "runs": [{"stdout": line + "\n"} for line in lines]}

        cases = [
            ([result("pairs-serial", "small", small, small), result("bubble-scan", "small", small)], []),
            ([result("pairs-serial", "small", small), result("bubble-scan", "small", other)],
             ["100,000-element sorting programs disagree", "bubble-scan print '%s'" % other]),
            ([result("pairs-serial", "small", small, other)], ["disagree"]),
            ([result("qs-serial", "large", "9 8 7 6 5 4 3 2")],
             ["10,000,000-element sorting program printed a line out of order"]),
            ([result("fill-only", "raw", "9 8 7 6 5 4 3 2"), result("pairs-serial", "small", small)], []),
        ]
        for results, messages in cases:
            with self.subTest(results=results):
                problems = suite.agreement(results)
                self.assertEqual(bool(problems), bool(messages), problems)
                for message in messages:
                    self.assertIn(message, " ".join(problems))

    def test_progress_on_terminal(self):
        import pty
        leader, follower = pty.openpty()
        result = subprocess.run([sys.executable, SUITE, "run", "--build-dir", BUILD_DIR, "--no-build", "--programs",
                                 "fill-only", "--repeat", "2"], stdout=subprocess.PIPE, stderr=follower,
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
        for status in (b"warm-up", b"run 1 of 2", b"run 2 of 2"):
            self.assertIn(b"\r\033[Kfill-only " + status + b"  ", shown)
        self.assertNotIn(b"suite: fill-only run 1 of 2 ...", shown)

    def test_scaling_and_chart(self):
        log, line = os.path.join(self.dir, "teams"), oracle(100000, "sorted")
        stand_ins(self.dir, {"pairs-shared": 'echo "${OMP_NUM_THREADS:-default}" >> "%s"; echo "%s"' % (log, line)})
        report, svg, png = (os.path.join(self.dir, name) for name in ("r.json", "c.svg", "c.png"))
        status, out, err = run_suite("--bin", self.dir, "--programs", "pairs-shared", "--threads", "2,1",
                                     "--repeat", "1", "--json", report, "--chart", svg)
        self.assertEqual(status, 0, err)
        with open(log) as f:
            self.assertEqual(f.read().split(), ["default"] * 2 + ["1"] * 2 + ["2"] * 2)
        self.assertRegex(out, r"(?m)^pairs-shared +1 .* 1\.00 +100% .* ok$")
        self.assertRegex(out, r"(?m)^pairs-shared +2 .*%.* ok$")
        with open(report) as f:
            scaling = json.load(f)["scaling"]
        self.assertEqual([s["team"] for s in scaling], [1, 2])
        self.assertAlmostEqual(scaling[1]["efficiency"], scaling[1]["speedup"] / 2)
        with open(svg) as f:
            self.assertIn("<svg", f.read())
        status, out, err = run_suite("--programs", "fill-only", "--repeat", "1", "--chart", png)
        self.assertEqual(status, 0, err)
        with open(png, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
