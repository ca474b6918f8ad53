#!/usr/bin/env python3
"""Tests of the runner's machine facts: the cgroup CPU quota, the programs' flags from
compile_commands.json, the offload build from the CMake cache, the acc-device probe's answers and
the team sizes the OpenMP runtime makes."""
import json
import os
import stat
import sys
import tempfile
import threading
import unittest

import runner_fixtures  # noqa: F401  (puts the runner on the import path)
from runner.system import build, machine, process
from runner.measure import caution_text
from runner.measure import session
from runner.base.programs import BY_NAME
from runner.base.errors import SuiteError


def write(root, name, text, executable=False):
    path = os.path.join(root, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    if executable:
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
    return path


class MachineTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def test_plain_progress_stays_alive(self):
        # Standard error that is not a terminal gets one plain line per run, with the elapsed time
        # added while a run lasts, and nothing more for a short one.
        cases = [("0.05", "suite: nap ... ", 0), ("0.75", "suite: nap ... 0.2 s ... 0.4 s ... ", 1)]
        for seconds, opening, at_bound in cases:
            with self.subTest(seconds=seconds), tempfile.TemporaryFile("w+") as captured:
                saved, first = sys.stderr, process.ALIVE_FIRST_S
                sys.stderr, process.ALIVE_FIRST_S = captured, 0.2
                try:
                    run = process.run_process(["/bin/sleep", seconds], {}, "nap", timeout=0.6 if at_bound else None)
                finally:
                    sys.stderr, process.ALIVE_FIRST_S = saved, first
                captured.seek(0)
                line = captured.read()
                self.assertTrue(line.startswith(opening), line)
                self.assertRegex(line, r"\d\.\d{3} s%s\n$" % (" \\(ended at its bound\\)" if at_bound else ""))
                self.assertEqual(line.count("\n"), 1, line)
                self.assertEqual(run.timed_out, bool(at_bound))

    def test_cpu_quota(self):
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
                    write(root, name, text)
                quota = machine.cpu_quota(root, write(root, "self-cgroup", membership))
                self.assertEqual(quota and quota["cpus"], cpus)
                if cpus is not None:
                    self.assertIn("%.2f CPUs" % cpus, machine.quota_note(quota, 4))
                    self.assertIsNone(machine.quota_note(quota, int(cpus)))

    def test_program_flags(self):
        source, build = os.path.join(self.dir, "src"), os.path.join(self.dir, "build")
        entries = [
            {"directory": build, "file": os.path.join(source, "programs", "pairs-shared.cpp"),
             "command": "/usr/bin/c++ -DSORTSUITE_N=100000 -I%s/harness -O3 -march=native -fopenmp -o "
                        "programs/CMakeFiles/pairs-shared.dir/pairs-shared.cpp.o -c %s/programs/pairs-shared.cpp"
                        % (source, source)},
            # a test's build of the same source at another length, listed after the program's own
            {"directory": build, "file": os.path.join(source, "programs", "pairs-shared.cpp"),
             "command": "/usr/bin/c++ -DSORTSUITE_N=301 -O3 -o tests/CMakeFiles/pairs-shared-n301.dir/pairs-shared.cpp.o"
                        " -c %s/programs/pairs-shared.cpp" % source},
            {"directory": build, "file": "../src/programs/qs-serial.cpp",
             "arguments": ["/usr/bin/c++", "-O2", "-o", "q.o", "-c", "../src/programs/qs-serial.cpp"]},
            {"directory": build, "file": os.path.join(source, "tools", "acc-device.cpp"), "command": "c++ -c x"},
        ]
        write(build, "compile_commands.json", json.dumps(entries))
        self.assertEqual(machine.program_flags(build, source), {
            "pairs-shared": "-DSORTSUITE_N=100000 -ISOURCE/harness -O3 -march=native -fopenmp",
            "qs-serial": "-O2"})
        self.assertTrue(machine.has_target_source(build, source, "tools/acc-device.cpp"))
        self.assertFalse(machine.has_target_source(build, source, "tools/none.cpp"))
        self.assertEqual(machine.program_flags(self.dir, source), {})

    def test_offload_facts(self):
        cases = [
            ("SORTSUITE_OFFLOAD:STRING=AUTO\nSORTSUITE_OFFLOAD_ENABLED:INTERNAL=ON\n"
             "SORTSUITE_OFFLOAD_ISA:INTERNAL=sm_75\n", "nvptx-none", "sm_75"),
            ("SORTSUITE_OFFLOAD:STRING=AUTO\nSORTSUITE_OFFLOAD_ENABLED:INTERNAL=ON\nSORTSUITE_OFFLOAD_ISA:INTERNAL=\n",
             "nvptx-none", None),
            ("SORTSUITE_OFFLOAD:STRING=OFF\nSORTSUITE_OFFLOAD_ENABLED:INTERNAL=OFF\n", None, None),
        ]
        for text, image, isa in cases:
            with self.subTest(text=text):
                write(self.dir, "CMakeCache.txt", text)
                facts = machine.offload_facts(machine.cmake_cache(self.dir))
                self.assertEqual((facts["image"], facts["isa"]), (image, isa))
                self.assertIn("SORTSUITE_OFFLOAD", facts["cache"])

    def test_device_probe(self):
        cases = [  # the probe's script, then the device, its number and name, and a note
            ("echo host", "host", None, None, None),
            ("echo 'nvidia 1 NVIDIA A100-SXM4-40GB'", "nvidia", 1, "NVIDIA A100-SXM4-40GB", None),
            ('echo "libgomp: device type nvidia not supported" >&2; exit 1', "host", None, None,
             "exited 1: libgomp: device type nvidia not supported"),
            ("echo 'a GPU, I think'", "host", None, None, "names no device"),
            (None, "host", None, None, "no acc-device in"),
        ]
        for script, kind, number, name, note in cases:
            with self.subTest(script=script), tempfile.TemporaryDirectory() as bin_dir:
                if script:
                    write(bin_dir, "acc-device", "#!/bin/sh\n" + script + "\n", executable=True)
                device = machine.probe_device(bin_dir, dict(os.environ))
                self.assertEqual((device.type, device.number, device.name), (kind, number, name))
                self.assertEqual(device.offloads, kind != "host")
                if note:
                    self.assertIn(note, device.note)
                else:
                    self.assertIsNone(device.note)

    def test_probe_sees_the_environment(self):
        write(self.dir, "acc-device", '#!/bin/sh\n[ "$ACC_DEVICE_TYPE" = host ] && echo host || echo "nvidia 0 G"\n',
              executable=True)
        self.assertFalse(machine.probe_device(self.dir, {"ACC_DEVICE_TYPE": "host"}).offloads)
        self.assertTrue(machine.probe_device(self.dir, {"ACC_DEVICE_TYPE": "nvidia"}).offloads)

    def test_runtime_settings(self):
        env = {"OMP_NUM_THREADS": "4", "GOMP_SPINCOUNT": "0", "ACC_DEVICE_TYPE": "host", "PATH": "/bin",
               "MY_OMP_X": "1"}
        self.assertEqual(machine.without_runtime_settings(env), {"PATH": "/bin", "MY_OMP_X": "1"})
        self.assertEqual(list(machine.runtime_settings(env)), ["ACC_DEVICE_TYPE", "GOMP_SPINCOUNT", "OMP_NUM_THREADS"])


class BuildToolsTest(unittest.TestCase):
    def test_tools_of_a_configured_tree(self):
        cases = [  # cache entries, then what the one-line error names (None: nothing missing)
            ({"CMAKE_MAKE_PROGRAM": "/bin/sh", "CMAKE_CXX_COMPILER": "/bin/sh"}, None),
            ({"CMAKE_MAKE_PROGRAM": "/gone/ninja", "CMAKE_CXX_COMPILER": "/bin/sh"},
             "/gone/ninja, named in the cache of TREE, is gone: install it with: sudo apt-get install ninja-build"),
            ({"CMAKE_MAKE_PROGRAM": "/bin/sh", "CMAKE_CXX_COMPILER": "/gone/c++"},
             "is gone: install it with: sudo apt-get install g++"),
            ({"CMAKE_MAKE_PROGRAM": "/gone/ninja", "CMAKE_CXX_COMPILER": "/gone/c++"},
             "/gone/ninja and /gone/c++, named in the cache of TREE, are gone: install them with: sudo apt-get "
             "install ninja-build g++"),
        ]
        for entries, message in cases:
            with self.subTest(entries=entries), tempfile.TemporaryDirectory() as tree:
                write(tree, "CMakeCache.txt", "".join("%s:FILEPATH=%s\n" % item for item in entries.items()))
                if message is None:
                    build.check_tools(tree, dict(os.environ), False)
                    continue
                with self.assertRaises(SuiteError) as caught:
                    build.check_tools(tree, dict(os.environ), False)
                self.assertIn(message.replace("TREE", tree), str(caught.exception))


class TeamTest(unittest.TestCase):
    def test_team_sizes(self):
        cpus = machine.usable_cpus()
        cases = [  # environment, team of a threaded program
            ({}, cpus), ({"OMP_NUM_THREADS": "3"}, 3), ({"OMP_NUM_THREADS": "4,2"}, 4),
            ({"OMP_NUM_THREADS": "8", "OMP_THREAD_LIMIT": "2"}, 2), ({"OMP_THREAD_LIMIT": "1"}, 1),
            ({"OMP_NUM_THREADS": "x"}, cpus), ({"OMP_NUM_THREADS": "\u00b2"}, cpus),
            ({"OMP_NUM_THREADS": "4", "OMP_THREAD_LIMIT": "\u00b2"}, 4),
        ]
        for env, team in cases:
            with self.subTest(env=env):
                self.assertEqual(session.team_size(BY_NAME["pairs-shared"], env), team)
                self.assertEqual(session.team_size(BY_NAME["pairs-serial"], env), 1)

    def test_busy_machine(self):
        cases = [  # team, joins, CPUs other processes keep busy, usable CPUs, what the warning says
            (15, 99686, 0, 15, None),
            (15, 99686, 1, 15, None),                # all but one of fifteen threads find a free CPU
            (15, 99686, 2, 15, "keep about 2 of the 15 usable CPUs busy (load average 9.5), fewer than its team"),
            (15, 99686, 40, 15, "OMP_NUM_THREADS=1)"),
            (4, 99686, 11, 15, None),
            (4, 99686, 12, 15, "OMP_NUM_THREADS=3)"),
            (15, 1, 14, 15, None),                   # qs-chunked's one region loses its share only
            (1, 99686, 15, 15, None),
            (64, 99686, 0, 15, "its team of 64 is larger than the 15 usable CPUs"),
            (15, 99686, None, 15, None),             # no count of runnable tasks
        ]
        for team, joins, busy, cpus, message in cases:
            with self.subTest(team=team, busy=busy):
                note = machine.busy_note("pairs-shared", team, joins, busy, cpus, [9.51, 1, 1])
                if message is None:
                    self.assertIsNone(note)
                else:
                    self.assertIn(message, caution_text.warning_text(note))
                    self.assertIn("each of its about 99,686 joins", caution_text.warning_text(note))
        with tempfile.TemporaryDirectory() as tmp:
            counts = os.path.join(tmp, "stat")
            with open(counts, "w") as f:
                f.write("cpu  1 2 3\nprocs_running 5\nprocs_blocked 0\n")
            self.assertEqual(machine.busy_cpus(samples=3, interval_s=0, stat=counts), 4)   # less the runner
            self.assertIsNone(machine.busy_cpus(samples=1, stat=os.path.join(tmp, "none")))

    def test_busy_counts_the_usable_cpus_only(self):
        # Four CPUs: 0 and 1 idle, 2 and 3 kept busy by others; 100 ticks pass on each.
        before = "cpu  0 0 0 0\n" + "".join("cpu%d 0 0 0 0 0 0 0 0\n" % k for k in range(4))
        after = ("cpu  0 0 0 0\ncpu0 0 0 0 100 0 0 0 0\ncpu1 5 0 5 90 0 0 0 0\ncpu2 90 0 10 0 0 0 0 0\n"
                 "cpu3 50 0 0 0 50 0 0 0\n")
        cases = [  # the runner's CPUs, how many others keep busy
            ({0, 1}, 0), ({2}, 1), ({2, 3}, 2), ({0, 1, 2, 3}, 2), ({0, 2, 7}, 1)]
        for cpus, busy in cases:
            with self.subTest(cpus=cpus):
                self.assertEqual(machine.busy_of(before, after, cpus), busy)

    def test_where_the_rounds_run(self):
        # Four CPUs, as in the test above: 0 idle, 1 at 10%, 2 at 100%, 3 at 50%, over a window of a
        # stat file that changes while the runner waits.
        before = "cpu  0 0 0 0\n" + "".join("cpu%d 0 0 0 0 0 0 0 0\n" % k for k in range(4))
        after = ("cpu  0 0 0 0\ncpu0 0 0 0 100 0 0 0 0\ncpu1 5 0 5 90 0 0 0 0\ncpu2 90 0 10 0 0 0 0 0\n"
                 "cpu3 50 0 0 0 50 0 0 0\n")
        with tempfile.TemporaryDirectory() as tmp:
            stat_file = write(tmp, "stat", before)

            def changed():
                with open(stat_file, "w") as f:
                    f.write(after)
            timer = threading.Timer(0.05, changed)
            timer.start()
            shares = machine.cpu_shares({0, 1, 2, 3, 9}, window_s=0.3, stat=stat_file)
            timer.join()
            self.assertEqual(shares, {0: 0.0, 1: 0.1, 2: 1.0, 3: 0.5})   # CPU 9 has no counts
            self.assertEqual(machine.cpu_shares({0}, 0, stat=write(tmp, "flat", "cpu  1 2 3\n")), {})
        cases = [  # asked for (--cpus), the CPUs used, why, what the line says
            (None, [0, 1], "idle", "other processes keep CPUs 2-3 busy (100%, 50%); the rounds run on CPUs 0-1, "
                                   "the idle ones"),
            ({1, 2}, [1, 2], "--cpus", "the rounds run on CPUs 1-2, as --cpus asks"),
        ]
        for asked, used, chosen, line in cases:
            with self.subTest(asked=asked):
                use = machine.choose_cpus({0, 1, 2, 3}, asked, shares)
                self.assertEqual((use.used, use.busy, use.chosen), (used, [2, 3], chosen))
                self.assertIn(line, machine.cpu_line(use))
        everywhere = machine.choose_cpus({2, 3}, None, shares)
        self.assertEqual((everywhere.used, everywhere.chosen), ([2, 3], "all"))   # none idle: all, and said so
        self.assertIn("as none is idle", machine.cpu_line(everywhere))
        quiet = machine.choose_cpus({0, 1}, None, {0: 0.01, 1: 0.0})
        self.assertEqual((quiet.used, quiet.chosen), ([0, 1], "all"))
        self.assertIn("no CPU is busy", machine.cpu_line(quiet))
        # a team larger than the rounds' CPUs takes the least busy of the others, one CPU a member
        use = machine.choose_cpus({0, 1, 2, 3}, None, shares)
        self.assertIsNone(machine.widened(use, 2))
        self.assertEqual(machine.widened(use, 3), {0, 1, 3})
        self.assertEqual(machine.widened(use, 16), {0, 1, 2, 3})

    def test_cpu_lists(self):
        cases = [("0-3,8", {0, 1, 2, 3, 8}), ("5", {5}), (" 2 , 4-5", {2, 4, 5}), ("3-3", {3})]
        for text, cpus in cases:
            with self.subTest(text=text):
                self.assertEqual(machine.parse_cpu_list(text), cpus)
                self.assertEqual(machine.parse_cpu_list(machine.cpu_list(cpus)), cpus)
        for text, message in [("", "'' is not a CPU number"), ("3-1", "ends before it starts"), ("a", "'a' is not"),
                              ("1,-2", "'-2' is not"), ("0-99999", "beyond any machine's"), ("\u00b2", "not a CPU")]:
            with self.subTest(text=text), self.assertRaisesRegex(ValueError, message):
                machine.parse_cpu_list(text)
        self.assertEqual(machine.cpu_list({0, 1, 2, 5, 7, 8}), "0-2,5,7-8")

    def test_probe_teams(self):
        cpus = machine.usable_cpus()
        powers = {2 ** k for k in range(cpus.bit_length()) if 2 ** k < cpus}
        threaded = [BY_NAME["pairs-reduction"]]
        cases = [  # threaded programs, environment, the run's teams, teams probed
            ([], {}, [], [1]),
            (threaded, {}, [], sorted(powers | {cpus})),
            (threaded, {"OMP_NUM_THREADS": "6"}, [(3, 3)], sorted(powers | {cpus, 6, 3})),
            (threaded, {"OMP_THREAD_LIMIT": "2"}, [(1, 1), (2, 4)], [1, 2]),   # the run's team of 2 among them
        ]
        for programs, env, teams, probed in cases:
            with self.subTest(env=env, teams=teams):
                self.assertEqual(session.probe_teams(programs, env, teams), probed)

    def test_scaling_teams_under_a_limit(self):
        teams, note = session.scaling_teams([1, 2, 4, 8], {"OMP_THREAD_LIMIT": "3"})
        self.assertEqual(teams, [(1, 1), (2, 2), (3, 4)])
        self.assertIn("OMP_THREAD_LIMIT=3 caps the team sizes 4, 8", note)
        self.assertEqual(session.scaling_teams([1, 2], {}), ([(1, 1), (2, 2)], None))


if __name__ == "__main__":
    unittest.main(verbosity=2)
