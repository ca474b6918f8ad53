#!/usr/bin/env python3
"""Tests of the OpenMP runtimes as a run setting: the names taken, the environment that puts a
program on a runtime, where LLVM's library is found (and the one line when it is missing), the
loader's answers and the library's version, on fixtures."""
import os
import stat
import sys
import tempfile
import unittest

import runner_fixtures  # noqa: F401  (puts the runner on the import path)
from runner.measure import cachegrind, counting, probing, rounds
from runner.render import cells, chart, compare_tables, export_text, run_tables
from runner import cli
from runner.commands import compare_runtimes, run
from runner.records import run_report
from runner.system import runtimes
from runner.base.errors import SuiteError
from runner.base.programs import BY_NAME
from runner.records.run_report import Device, Ratio, Run
from runner.base.kinds import Check
from runner.measure.rounds import Probe
from runner.system.runtimes import Runtime

LLVM = b"\x7fELF...GOMP_parallel...__kmpc_fork_call...@(#) LLVM OMP version: 5.0.20140926 \x00"


# A real shared library of this machine that carries the GNU entry points: libgomp, which the programs
# link, stands in for LLVM's wherever a library is to be loaded.
GNU_LIBRARY = runtimes.find_library("libgomp.so.1")
WITHOUT_ENTRIES = runtimes.find_library("libm.so.6")


def loadable(root, name="libomp.so.5"):
    """A copy of GNU_LIBRARY at root/name."""
    with open(GNU_LIBRARY, "rb") as f:
        return write(root, name, f.read())


def write(root, name, data, executable=False):
    path = os.path.join(root, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    if executable:
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
    return path


class RuntimesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def test_names(self):
        cases = [("libomp", ["libomp"]), ("libgomp,libomp", ["libgomp", "libomp"]),
                 (" libomp , libgomp,libomp", ["libomp", "libgomp"]), ("libgomp,libgomp", ["libgomp"])]
        for text, names in cases:
            with self.subTest(text=text):
                self.assertEqual(runtimes.parse_names(text), names)
        self.assertEqual(runtimes.parse_names("libgomp,libgomp", repeats=True), ["libgomp", "libgomp"])  # A/A
        for text in ("", "gomp", "libomp,", "LIBOMP", "libomp;libgomp", "libiomp5"):
            with self.subTest(text=text), self.assertRaisesRegex(SuiteError, "--openmp-runtime takes libgomp or "
                                                                             "libomp"):
                runtimes.parse_names(text)

    def test_environment_puts_the_program_on_its_runtime(self):
        # The chosen library comes first in LD_PRELOAD; any OpenMP runtime the user preloaded goes,
        # since the first one preloaded would decide the runtime; the user's other preloads stay.
        llvm = Runtime("libomp", "/l/libomp.so.5")
        gnu = Runtime("libgomp")
        cases = [
            (llvm, None, "/l/libomp.so.5"),
            (llvm, "/u/libtrace.so", "/l/libomp.so.5:/u/libtrace.so"),
            (llvm, "/x/libomp.so.5 /u/a.so:/y/libgomp.so.1", "/l/libomp.so.5:/u/a.so"),
            (llvm, "/opt/intel/libiomp5.so", "/l/libomp.so.5"),
            (gnu, None, None),
            (gnu, "/usr/lib/llvm-14/lib/libomp.so.5", None),
            (gnu, "/u/libomp-14.so.5:/u/libtrace.so", "/u/libtrace.so"),
            (gnu, "/u/libompish-helper.so", "/u/libompish-helper.so"),
        ]
        for runtime, given, preload in cases:
            with self.subTest(runtime=runtime.name, given=given):
                env = {"PATH": "/bin", "OMP_NUM_THREADS": "3"}
                if given is not None:
                    env["LD_PRELOAD"] = given
                made = runtime.env(env)
                self.assertEqual(made.get("LD_PRELOAD"), preload)
                self.assertEqual({k: v for k, v in made.items() if k != "LD_PRELOAD"},
                                 {"PATH": "/bin", "OMP_NUM_THREADS": "3"})
                self.assertEqual(env.get("LD_PRELOAD"), given)   # the caller's environment is left as it was
        self.assertEqual(llvm.how, "LD_PRELOAD=/l/libomp.so.5")
        self.assertEqual(gnu.how, "as linked (libgomp.so.1)")

    @unittest.skipUnless(GNU_LIBRARY, "no libgomp.so.1 to stand in for LLVM's library")
    def test_finding_llvms_library(self):
        empty, fake, real = (os.path.join(self.dir, d) for d in ("empty", "fake", "real"))
        os.makedirs(empty)
        with open(WITHOUT_ENTRIES, "rb") as f:
            write(fake, "libomp.so.5", f.read())
        loadable(real)
        found = runtimes.resolve(["libomp", "libgomp"], {}, dirs=[empty, real])
        self.assertEqual(found, [Runtime("libomp", os.path.join(real, "libomp.so.5")), Runtime("libgomp")])
        self.assertEqual(runtimes.resolve(["libgomp"], {}, dirs=[]), [Runtime("libgomp")])  # nothing looked for
        with self.assertRaises(SuiteError) as missing:
            runtimes.resolve(["libgomp", "libomp"], {}, dirs=[empty])
        said = str(missing.exception)
        self.assertEqual(said, "libomp (LLVM's OpenMP runtime) is not installed: install it with: "
                               "sudo apt-get install libomp5-14")
        self.assertNotIn("\n", said)
        with self.assertRaisesRegex(SuiteError, "has no GNU entry points .*apt-get install libomp5-14"):
            runtimes.resolve(["libomp"], {}, dirs=[fake, real])   # the first found is the one taken
        # The environment's own library is taken before the system's.
        own = loadable(self.dir, "own/libomp.so.5")
        self.assertEqual(runtimes.resolve(["libomp"], {"SORTSUITE_LIBOMP": own}, dirs=[real]),
                         [Runtime("libomp", own)])

    @unittest.skipUnless(GNU_LIBRARY, "no libgomp.so.1 to stand in for LLVM's library")
    def test_a_library_proved_loaded_before_it_is_taken(self):
        # The setting's file must be a shared library of this machine that a process given it in
        # LD_PRELOAD maps: else one line that names the setting as the cause, before any build,
        # never the package to install (it may well be installed) nor an exit status of none.
        with open(GNU_LIBRARY, "rb") as f:
            library = f.read()
        def patched(offset, value):
            return library[:offset] + value.to_bytes(2, "little") + library[offset + 2:]
        folder = os.path.join(self.dir, "folder")
        os.makedirs(folder)
        cases = [  # the setting's file (bytes, or a path as it is), what the refusal says
            ("/no/such/libomp.so.5", "SORTSUITE_LIBOMP=/no/such/libomp.so.5 names no file: set it to a path of "
                                     "LLVM's libomp.so.5, or unset it to take the system's"),
            ("", "SORTSUITE_LIBOMP is set but empty"),
            (folder, "SORTSUITE_LIBOMP=%s names a folder" % folder),
            ("/dev/null", "SORTSUITE_LIBOMP=/dev/null names a device"),
            (b"GOMP_parallel __kmpc_fork_call omp_get_thread\n", "cannot be preloaded: it is no ELF shared library "
                                                             "(a file of 46 bytes)"),
            (b"\x7fELF", "it is no ELF shared library (a file of 4 bytes)"),
            (patched(18, 183), "cannot be preloaded: it is a library for aarch64 (64-bit), and this machine's "
                               "programs are"),
            (patched(16, 2), "it is an ELF file of type 2, not a shared library"),
            (library[:len(library) // 3], "cannot be preloaded: "),
        ]
        for given, message in cases:
            with self.subTest(message=message):
                path = write(self.dir, "case.so", given) if isinstance(given, bytes) else given
                with self.assertRaises(SuiteError) as refused:
                    runtimes.resolve(["libomp"], {"SORTSUITE_LIBOMP": path})
                said = str(refused.exception)
                self.assertIn(message, said)
                if path:
                    self.assertTrue(said.startswith("SORTSUITE_LIBOMP=%s " % path), said)
                self.assertTrue(said.endswith("set SORTSUITE_LIBOMP to LLVM's libomp.so.5, or unset it") or
                                said.endswith("or unset it to take the system's"), said)
                for wrong in ("\n", "None", "apt-get"):
                    self.assertNotIn(wrong, said)
        # A library that the loader would not map is refused though its file looks right.
        fine = loadable(self.dir, "fine/libomp.so.5")
        with self.assertRaisesRegex(SuiteError, "^SORTSUITE_LIBOMP=%s cannot be preloaded: never mapped; " % fine):
            runtimes.resolve(["libomp"], {"SORTSUITE_LIBOMP": fine}, loads=lambda runtime, env: "never mapped")
        self.assertIsNone(runtimes.load_problem(Runtime("libomp", fine), {"PATH": "/bin"}))
        # a library of the user's own LD_PRELOAD that the loader ignores is not this one's fault
        broken = write(self.dir, "user/libbroken.so", b"not a library")
        self.assertIsNone(runtimes.load_problem(Runtime("libomp", fine), {"PATH": "/bin", "LD_PRELOAD": broken}))
        self.assertIn("does not load it", runtimes.load_problem(Runtime("libomp", fine), {"PATH": "/bin"},
                                                                probe=[sys.executable, "-c", "print('x')"]))

    def test_a_probe_the_loader_ran_without_its_runtime_gives_no_figures(self):
        # ld.so ignores a preload it cannot load and runs the probe on the runtime the programs
        # link: what it measured there is no figure of the runtime named, though it exited 0.
        said = ("ERROR: ld.so: object '/x/libomp.so.5' from LD_PRELOAD cannot be preloaded (file too short): "
                "ignored.\n")
        for stderr, sampled in ((said, False), ("", True), ("a warning of its own\n", True)):
            with self.subTest(stderr=stderr):
                made = Probe(key="floor-probe on libomp", argv=lambda cpu: ["floor-probe"], env={}, pinned=False,
                             parse=lambda text: text.strip())
                def execute(argv, env, label, cpu, bound):
                    return Run(wall_s=0.1, user_s=0.1, sys_s=0.0, maxrss_kib=1, exit=0, stdout="1.5\n", stderr=stderr)
                rounds.run_group([made], 0, 1, "round 1", rounds.Plan(seed=1, repeat=1, precision=0.02,
                                                                        budget_s=None), execute, None)
                self.assertEqual(made.samples, {1: "1.5"} if sampled else {})
                if not sampled:
                    self.assertEqual(len(made.failures), 1)
                    self.assertIn("the loader ran it without its preloaded runtime (ERROR: ld.so: object", made.failures[0])

    def test_loader_cache(self):
        text = ("3 libs found in cache `/etc/ld.so.cache'\n"
                "\tlibomp.so.5 (libc6) => /usr/lib/i386-linux-gnu/libomp.so.5\n"
                "\tlibomp.so.5 (libc6,x86-64) => /lib/x86_64-linux-gnu/libomp.so.5\n"
                "\tlibomp.so (libc6,x86-64) => /lib/x86_64-linux-gnu/libomp.so\n"
                "Cache generated by: ldconfig (GNU libc) stable release version 2.36\n")
        self.assertEqual(runtimes.cache_paths(text, "libomp.so.5", "x86-64"), ["/lib/x86_64-linux-gnu/libomp.so.5"])
        self.assertEqual(runtimes.cache_paths(text, "libomp.so.5", None), [
            "/usr/lib/i386-linux-gnu/libomp.so.5", "/lib/x86_64-linux-gnu/libomp.so.5"])
        self.assertEqual(runtimes.cache_paths(text, "libgomp.so.1", "x86-64"), [])
        ldconfig = write(self.dir, "bin/ldconfig", "#!/bin/sh\n[ \"$1\" = -p ] || exit 1\ncat <<'END'\n%sEND\n" % text,
                         executable=True)
        self.assertIn("/lib/x86_64-linux-gnu/libomp.so.5", runtimes.loader_paths("libomp.so.5", ldconfig))

    def test_linked_library_as_the_loader_gives_it(self):
        answers = [("\tlibgomp.so.1 => /opt/gcc/lib/libgomp.so.1 (0x00007f)\n\tlibc.so.6 => /lib/libc.so.6 (0x1)\n",
                    "/opt/gcc/lib/libgomp.so.1"),
                   ("\tlibgomp.so.1 => not found\n", None),
                   ("\tlibc.so.6 => /lib/libc.so.6 (0x1)\n", None)]
        for answer, path in answers:
            with self.subTest(answer=answer):
                bin_dir = os.path.join(self.dir, "ldd-%d" % answers.index((answer, path)))
                write(bin_dir, "ldd", "#!/bin/sh\ncat <<'END'\n%sEND\n" % answer, executable=True)
                self.assertEqual(runtimes.linked_library("/bin/true", {"PATH": bin_dir + ":/usr/bin:/bin"}), path)

    def test_a_clang_tree_links_llvms_runtime_itself(self):
        # ldd of a Clang-built program names libomp.so.5 and no libgomp: its runtime is named so, and
        # runtimes are no choice there.
        bin_dir = os.path.join(self.dir, "clang-ldd")
        answer = "\tlibomp.so.5 => %s (0x1)\n\tlibc.so.6 => /lib/libc.so.6 (0x2)\n" % write(self.dir, "l/libomp.so.5", LLVM)
        write(bin_dir, "ldd", "#!/bin/sh\ncat <<'END'\n%sEND\n" % answer, executable=True)
        env = {"PATH": bin_dir + ":/usr/bin:/bin"}
        found = runtimes.facts(Runtime("libgomp"), "/bin/true", env)
        self.assertEqual((found["name"], found["how"]), ("libomp", "as linked (libomp.so.5)"))
        with self.assertRaisesRegex(SuiteError, "link LLVM's libomp themselves \\(a Clang build\\)"):
            runtimes.check_tree("/bin/true", env, "build/clang")
        gcc = os.path.join(self.dir, "gcc-ldd")
        write(gcc, "ldd", "#!/bin/sh\necho '\tlibgomp.so.1 => /lib/libgomp.so.1 (0x1)'\n", executable=True)
        runtimes.check_tree("/bin/true", {"PATH": gcc + ":/usr/bin:/bin"}, "build/release")   # no error

    def test_embedded_version(self):
        cases = [(LLVM, "5.0.20140926"), (b"..GCC: (Debian 12.2.0-14) 12.2.0\x00..", "Debian 12.2.0-14 12.2.0"),
                 (b"GOMP_parallel only", None)]
        for data, version in cases:
            with self.subTest(version=version):
                self.assertEqual(runtimes.embedded_version(write(self.dir, "lib.so", data)), version)
        self.assertIsNone(runtimes.embedded_version(os.path.join(self.dir, "none.so")))

    def test_facts_name_the_library_and_how(self):
        library = write(self.dir, "llvm/lib/libomp.so.5", LLVM)
        link = os.path.join(self.dir, "libomp.so.5")
        os.symlink(library, link)
        found = runtimes.facts(Runtime("libomp", link), "/bin/true", {"PATH": "/nowhere"})
        self.assertEqual(found["library"], link)
        self.assertEqual(found["resolved"], os.path.realpath(library))
        self.assertEqual(found["how"], "LD_PRELOAD=" + link)
        self.assertIn(found["version"], ("5.0.20140926",) if runtimes.package_of(library) is None else
                      (runtimes.package_of(library),))
        # Without ldd, libgomp's facts say they know no library rather than guessing one.
        gnu = runtimes.facts(Runtime("libgomp"), "/bin/true", {"PATH": self.dir})
        if runtimes.linked_library("/bin/true", {"PATH": self.dir}) is None:
            self.assertEqual((gnu["library"], gnu["resolved"], gnu["version"]), (None, None, None))

    def test_suffix_only_beyond_the_default(self):
        gnu, llvm = Runtime("libgomp"), Runtime("libomp", "/l/libomp.so.5")
        self.assertEqual(runtimes.suffix(gnu, [gnu]), "")
        self.assertEqual(runtimes.suffix(llvm, [llvm]), " on libomp")
        self.assertEqual([runtimes.suffix(r, [gnu, llvm]) for r in (gnu, llvm)], [" on libgomp", " on libomp"])

    def test_counts_split_llvms_runtime_as_the_runtime(self):
        own = set()
        cases = [(("/usr/lib/llvm-14/lib/libomp.so.5", "???", "__kmp_fork_barrier"), cachegrind.RUNTIME),
                 (("/lib/x86_64-linux-gnu/libgomp.so.1.0.0", "???", "gomp_team_start"), cachegrind.RUNTIME),
                 (("???", "???", "__kmp_wait_template"), cachegrind.RUNTIME),
                 (("???", "???", "__kmpc_barrier"), cachegrind.RUNTIME),
                 (("/lib/x86_64-linux-gnu/libc.so.6", "???", "memcpy"), cachegrind.LIBRARIES)]
        for key, where in cases:
            with self.subTest(key=key):
                self.assertEqual(cachegrind.place(key, own, "/bin/prog"), where)


class CommandLineTest(unittest.TestCase):
    """--openmp-runtime on the command line: the plans it makes and the usage it refuses, all before any work."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        if not GNU_LIBRARY:
            self.skipTest("no libgomp.so.1 to stand in for LLVM's library")
        self.library = loadable(self.tmp.name)
        self.saved = os.environ.get("SORTSUITE_LIBOMP")
        os.environ["SORTSUITE_LIBOMP"] = self.library

    def tearDown(self):
        if self.saved is None:
            os.environ.pop("SORTSUITE_LIBOMP", None)
        else:
            os.environ["SORTSUITE_LIBOMP"] = self.saved
        self.tmp.cleanup()

    def plan(self, *argv):
        return cli.plan_of(cli.parse_args(list(argv)), list(argv))

    def test_plans(self):
        tree = ["--build-dir", self.tmp.name, "--no-build"]
        llvm = Runtime("libomp", self.library)
        self.assertEqual(self.plan("run", *tree).runtimes, (Runtime("libgomp"),))
        self.assertEqual(self.plan("run", "--openmp-runtime", "libomp,libgomp", *tree).runtimes,
                         (llvm, Runtime("libgomp")))
        self.assertEqual(self.plan("count", "--openmp-runtime", "libomp", *tree).runtimes, (llvm,))
        self.assertEqual(self.plan("compare", "--openmp-runtime", "libgomp,libgomp", *tree).runtimes,
                         (Runtime("libgomp"), Runtime("libgomp")))
        self.assertEqual(self.plan("compare", "a", "b").runtimes, ())

    def test_refused(self):
        cases = [
            (["compare"], "compare takes two build trees"),
            (["compare", "a"], "compare takes two build trees"),
            (["compare", "--openmp-runtime", "libomp"], "takes two runtimes, A,B"),
            (["compare", "--openmp-runtime", "libgomp,libomp,libgomp"], "takes two runtimes, A,B"),
            (["compare", "a", "b", "--openmp-runtime", "libgomp,libomp"], "with one build (--build-dir), not a and b"),
            (["compare", "--openmp-runtime", "libgomp,libomp", "--counts"], "compares times"),
            (["run", "--openmp-runtime", "libomp", "--programs", "bubble-fixed,pairs-offload"],
             "--openmp-runtime applies to pairs-shared, pairs-reduction, qs-chunked"),
            (["run", "--openmp-runtime", "gnu"], "--openmp-runtime takes libgomp or libomp"),
        ]
        for argv, message in cases:
            with self.subTest(argv=argv), self.assertRaises(SuiteError) as refused:
                cli.parse_args(argv + ["--no-build"])
            self.assertIn(message, str(refused.exception))


class RowsOnRuntimesTest(unittest.TestCase):
    """What a run and a count make of the runtimes: one entry per threaded program and runtime, the
    rest once, each named and placed on its runtime; a run without runtimes as it always was."""
    GNU, LLVM = Runtime("libgomp"), Runtime("libomp", "/l/libomp.so.5")

    def entries(self, chosen, teams=()):
        selected = [BY_NAME[n] for n in ("pairs-serial", "pairs-shared", "pairs-offload", "qs-chunked")]
        paths = {p.name: "/bin/" + p.name for p in selected}
        expected = {p.name: "0 1 2 3 4 5 6 7" for p in selected}
        offload = [({}, Device("host"))]
        threaded = [p for p in selected if p.threaded]
        return run.program_entries(selected, {"PATH": "/bin", "OMP_NUM_THREADS": "4"}, paths, offload, threaded,
                                   list(teams), expected, chosen)

    def test_run_entries(self):
        GNU, LLVM = self.GNU, self.LLVM
        cases = [  # runtimes, --threads teams, the keys in order
            ([GNU], [], ["pairs-serial", "pairs-shared", "pairs-offload", "qs-chunked"]),
            ([GNU], [(2, 2)], ["pairs-serial", "pairs-shared", "pairs-offload", "qs-chunked", "pairs-shared team 2",
                               "qs-chunked team 2"]),
            ([GNU, LLVM], [(2, 2)], [
                "pairs-serial", "pairs-shared on libgomp", "pairs-shared on libomp", "pairs-offload",
                "qs-chunked on libgomp", "qs-chunked on libomp", "pairs-shared team 2 on libgomp",
                "pairs-shared team 2 on libomp", "qs-chunked team 2 on libgomp", "qs-chunked team 2 on libomp"]),
            ([LLVM], [], ["pairs-serial", "pairs-shared on libomp", "pairs-offload", "qs-chunked on libomp"]),
        ]
        for chosen, teams, keys in cases:
            with self.subTest(chosen=[r.name for r in chosen], teams=teams):
                entries, facts = self.entries(chosen, teams)
                self.assertEqual([e.key for e in entries], keys)
                for e in entries:
                    fact = facts[e.key]
                    on_llvm = e.key.endswith(" on libomp")
                    self.assertEqual(e.env.get("LD_PRELOAD"), "/l/libomp.so.5" if on_llvm else None, e.key)
                    self.assertEqual(fact.settings.get("LD_PRELOAD"), "/l/libomp.so.5" if on_llvm else None, e.key)
                    self.assertEqual(fact.runtime, e.key.rsplit(" ", 1)[1] if " on " in e.key else None, e.key)
                    self.assertEqual(chosen[fact.tree].name, fact.runtime or chosen[0].name)
                    self.assertEqual(e.env.get("OMP_NUM_THREADS"), "2" if " team 2" in e.key else "4")

    def test_a_team_that_is_the_default_is_measured_once(self):
        # --threads 2,4 with the default team 4: the row of team 4 is the program's own entry
        entries, facts = self.entries([self.GNU], [(2, 2), (4, 4)])
        self.assertEqual([e.key for e in entries], ["pairs-serial", "pairs-shared", "pairs-offload", "qs-chunked",
                                                    "pairs-shared team 2", "qs-chunked team 2"])
        self.assertEqual({k: (f.same_as, f.requested) for k, f in facts.items() if f.scaled}, {
            "pairs-shared team 2": (None, 2), "pairs-shared team 4": ("pairs-shared", 4),
            "qs-chunked team 2": (None, 2), "qs-chunked team 4": ("qs-chunked", 4)})
        _, on_both = self.entries([self.GNU, self.LLVM], [(4, 4)])
        self.assertEqual(on_both["pairs-shared team 4 on libomp"].same_as, "pairs-shared on libomp")

    def test_a_users_own_preload_is_left_alone_without_runtimes(self):
        selected = [BY_NAME["pairs-shared"]]
        env = {"LD_PRELOAD": "/u/libomp.so.5"}
        for chosen, preload in (([self.GNU], "/u/libomp.so.5"), ([self.GNU, self.LLVM], None)):
            entries, _ = run.program_entries(selected, env, {"pairs-shared": "/p"}, [], selected, [],
                                             {"pairs-shared": "x"}, chosen)
            self.assertEqual(entries[0].env.get("LD_PRELOAD"), preload)

    def test_a_failed_run_names_its_runtime(self):
        entries, _ = self.entries([self.GNU, self.LLVM], [(2, 2)])
        by_key = {e.key: e for e in entries}
        bad = Run(wall_s=0.1, user_s=0.1, sys_s=0.0, maxrss_kib=1, exit=1, stdout="", stderr="")
        self.assertTrue(by_key["pairs-shared on libomp"].check(bad).startswith("pairs-shared on libomp: exit status 1"))
        self.assertTrue(by_key["pairs-shared team 2 on libomp"].check(bad).startswith("pairs-shared on libomp: "))
        gnu_only, _ = self.entries([self.GNU], [(2, 2)])
        self.assertTrue(gnu_only[1].check(bad).startswith("pairs-shared: exit status 1"))

    def test_count_entries(self):
        selected = [BY_NAME["pairs-serial"], BY_NAME["pairs-shared"]]
        for chosen, expected in (([self.GNU], [("pairs-serial", None, None), ("pairs-shared", None, None)]),
                                 ([self.GNU, self.LLVM], [("pairs-serial", None, None), ("pairs-shared", "libgomp", None),
                                                          ("pairs-shared", "libomp", "/l/libomp.so.5")])):
            facts = counting.program_entries(selected, {"OMP_NUM_THREADS": "3"}, [], chosen)
            self.assertEqual([(f.program.name, f.runtime, f.settings.get("LD_PRELOAD")) for f in facts], expected)
            self.assertTrue(all(f.settings.get("OMP_WAIT_POLICY") == "passive" for f in facts if f.program.threaded))

    def test_keys_and_cells(self):
        shared = runner_fixtures.result("pairs-shared", [0.3, 0.31], team=4)
        on_llvm = runner_fixtures.result("pairs-shared", [0.3, 0.31], team=4, runtime="libomp",
                                         settings={"LD_PRELOAD": "/l/libomp.so.5"})
        offload = runner_fixtures.result("pairs-offload", [0.3], settings={"ACC_DEVICE_TYPE": "host"})
        self.assertEqual([r.key for r in (shared, on_llvm, offload)],
                         ["pairs-shared", "pairs-shared on libomp", "pairs-offload ACC_DEVICE_TYPE=host"])
        self.assertEqual([cells.team_cell(r) for r in (shared, on_llvm)], [4, "4 libomp"])
        row = runner_fixtures.row("qs-chunked", 2, [0.5])
        self.assertEqual(row.key, "qs-chunked team 2")
        row.runtime = "libgomp"
        self.assertEqual((row.key, cells.team_cell(row)), ("qs-chunked team 2 on libgomp", "2 libgomp"))
        text = export_text.table(run_tables.times_table([shared]))
        self.assertNotIn("lib", text)   # a run without runtimes shows none
        # the chart's bars: one word each (gnuplot reads its data by columns), the runtime named
        self.assertEqual([chart.label(r) for r in (shared, on_llvm)],
                         ["pairs-shared (team 4)", "pairs-shared/libomp (team 4)"])

    def test_a_failed_runtime_keeps_the_others_figures(self):
        ratio = Ratio(median=1.1, low=1.0, high=1.2, rounds=6)
        gnu = runner_fixtures.result("pairs-shared", [0.3, 0.31], team=4, runtime="libgomp", vs_floor=ratio)
        llvm = runner_fixtures.result("pairs-shared", [0.3, 0.31], team=4, runtime="libomp", vs_floor=ratio)
        llvm.verdict = Check.FAIL
        rows = [runner_fixtures.row("pairs-shared", team, [0.3]) for team in (1, 4, 1, 4)]
        for row, runtime in zip(rows, ("libgomp", "libgomp", "libomp", "libomp")):
            row.runtime, row.speedup, row.vs_floor = runtime, 2.0, ratio
        rows[2].verdict = Check.FAIL   # libomp's team of one
        run_report.clear_failed_figures([gnu, llvm], rows)
        self.assertEqual((gnu.vs_floor, llvm.vs_floor), (ratio, None))
        self.assertEqual([r.speedup for r in rows], [2.0, 2.0, None, None])

    def test_region_costs_per_runtime(self):
        def kinds(empty, flag, fold, cut=False):
            return {"empty": {"median_us": empty}, "flag_store": {"median_us": flag, "shortened": 1.0 if cut else 0.0},
                    "reduction_fold": {"median_us": fold}}
        text = export_text.table(run_tables.regions_table({"libgomp": {"10": kinds(2.7, 3.3, 3.4), "2": kinds(0.9, 1.0, 1.1)},
                                     "libomp": {"10": kinds(1.9, 2.7, 2.8, cut=True)}}))
        lines = text.splitlines()[2:]
        self.assertEqual([line.split()[:2] for line in lines], [["libgomp", "2"], ["libgomp", "10"], ["libomp", "10"]])
        self.assertEqual(lines[1].split()[2:], ["2.70", "3.30", "3.40"])
        self.assertIn("2.70 (cut)", lines[2])

    def test_construct_ratios_round_by_round(self):
        def probe(per_round):
            made = Probe(key="p", argv=None, env={}, pinned=False, parse=None)
            for number, (empty, cut) in per_round.items():
                kinds = {kind: {"median_us": empty * k, "shortened": 1.0 if cut and kind == "flag_store" else 0.0}
                         for k, kind in enumerate(probing.REGION_KINDS, 1)}
                made.samples[number] = ({}, {4: kinds}, 0, [])
            return made
        a = probe({0: (9.0, False), 1: (2.0, False), 2: (2.2, False), 3: (2.0, True)})
        b = probe({1: (1.0, False), 2: (1.32, False), 3: (1.0, False), 4: (1.0, False)})
        found = compare_runtimes.construct_ratios(a, b, 4)
        self.assertEqual(sorted(found), [(4, kind) for kind in sorted(probing.REGION_KINDS)])
        self.assertEqual(found[(4, "empty")][2], [0.5, 0.6, 0.5])   # the warm-up and round 4 (no A) left out
        self.assertEqual(len(found[(4, "flag_store")][2]), 2)      # round 3's cut probe left out
        constructs = compare_runtimes.construct_records(found)
        self.assertEqual([(c.construct, c.rounds, c.ratio.median) for c in constructs[:1]], [("empty", 3, 0.5)])
        self.assertIn("empty region", export_text.table(compare_tables.construct_table(constructs)))


if __name__ == "__main__":
    unittest.main()
