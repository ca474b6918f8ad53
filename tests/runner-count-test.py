#!/usr/bin/env python3
"""Tests of the counting job's parts that need no simulator: a cachegrind output file read and
checked against its summary, the caches as cachegrind can simulate them, where each function's
counts go, the figures that hold exactly on several threads, and the differences of two reports."""
import array
import contextlib
import dataclasses
import io
import json
import os
import re
import tempfile
import unittest

import runner_fixtures as fx
from runner.measure import cachegrind, counting, shapes
from runner.render import chart, count_tables, export_text
from runner.commands import publish
from runner.commands import compare
from runner.commands import plans
from runner.records import count_report, loader, report_checks
from runner.base.errors import SuiteError
from runner.base.kinds import Check

EVENTS = "Ir I1mr ILmr Dr D1mr DLmr Dw D1mw DLmw Bc Bcm Bi Bim"

# A cachegrind file in 3.19's form: files and functions, lines of counts that may end early (the
# events left out are 0), a function met again under a second file, and the summary.
OUTPUT = """desc: I1 cache:         32768 B, 64 B, 8-way associative
desc: D1 cache:         49152 B, 64 B, 12-way associative
desc: LL cache:         33554432 B, 64 B, 16-way associative
cmd: /t/bin/pairs-serial
events: %s
fl=/src/kernels/target/pair-tiles.hpp
fn=avx2::tilePasses(unsigned short*, int, int, int)
10 100 1 1 40 5 1 20 2 0 30 3
11 50 0 0 10 1 0 10
fl=./stdlib/./stdlib/random_r.c
fn=random_r
20 7 0 0 2 0 0 1 0 0 1 1
fl=./elf/./elf/dl-lookup.c
fn=do_lookup_x
5 9 1 1 3 1 1
fl=???
fn=???
0 4
fl=/usr/include/c++/12/bits/stl_algo.h
fn=avx2::tilePasses(unsigned short*, int, int, int)
3 1
summary: 171 2 2 55 7 2 31 2 0 31 4 0 0
""" % EVENTS


class ParseTest(unittest.TestCase):
    def test_counts_by_function(self):
        profile = cachegrind.parse(OUTPUT)
        self.assertEqual(profile.events, EVENTS.split())
        self.assertEqual(profile.totals["Ir"], 171)
        self.assertEqual(profile.totals["Bcm"], 4)
        kernel = profile.functions[("???", "/src/kernels/target/pair-tiles.hpp",
                                    "avx2::tilePasses(unsigned short*, int, int, int)")]
        self.assertEqual(kernel[:4], [150, 1, 1, 50])   # the short line's missing events add nothing

    def test_a_file_that_does_not_add_up_is_refused(self):
        cases = [("summary: 171 2 2 55 7 2 31 2 0 31 4 0 0", "summary: 170 2 2 55 7 2 31 2 0 31 4 0 0",
                  "the functions' Ir add up to 171, the summary says 170"),
                 ("summary: 171 2 2 55 7 2 31 2 0 31 4 0 0\n", "", "no summary line"),
                 ("20 7 0 0 2 0 0 1 0 0 1 1\n", "20 7 x\n", "is not a line of counts"),
                 ("3 1\n", "3 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n", "14 counts for 13 events")]
        for old, new, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(SuiteError) as raised:
                    cachegrind.parse(OUTPUT.replace(old, new))
                self.assertIn(message, str(raised.exception))


class CachesTest(unittest.TestCase):
    def test_sets_rounded_down_to_a_power_of_two(self):
        cases = [((49152, 12, 64), 49152, None), ((32 << 20, 16, 64), 32 << 20, None),
                 ((36 << 20, 12, 64), 24 << 20, "49152 sets rounded down to 32768"), ((1 << 20, 0, 64), None, None)]
        for figures, size, note in cases:
            with self.subTest(figures=figures):
                cache = cachegrind.representable(*figures, "L3 sysfs")
                if size is None:
                    self.assertIsNone(cache)
                    continue
                self.assertEqual((cache.size, cache.ways, cache.line), (size,) + figures[1:])
                self.assertEqual(cache.source, "L3 sysfs" + (", " + note if note else ""))

    def test_sysfs_levels(self):
        with tempfile.TemporaryDirectory() as root:
            for k, (level, kind, size, ways) in enumerate([(1, "Data", "48K", 12), (1, "Instruction", "32K", 8),
                                                           (2, "Unified", "1024K", 16), (3, "Unified", "32768K", 16)]):
                os.makedirs(os.path.join(root, "index%d" % k))
                for name, value in (("level", level), ("type", kind), ("size", size),
                                    ("ways_of_associativity", ways), ("coherency_line_size", 64)):
                    with open(os.path.join(root, "index%d" % k, name), "w") as f:
                        f.write("%s\n" % value)
            found = cachegrind.sysfs_caches(root)
        self.assertEqual(found, {"D1": (48 << 10, 12, 64), "I1": (32 << 10, 8, 64), "L2": (1 << 20, 16, 64),
                                 "L3": (32 << 20, 16, 64)})

    def test_missing_valgrind_named_with_its_package(self):
        with self.assertRaises(SuiteError) as raised:
            cachegrind.check_valgrind({"PATH": "/nonexistent"})
        self.assertEqual(str(raised.exception), "valgrind is not on PATH: install it with: sudo apt-get install valgrind")

    def test_command_names_every_cache(self):
        caches = {"I1": cachegrind.Cache(32768, 8, 64, "s"), "D1": cachegrind.Cache(49152, 12, 64, "s"), "LL": None}
        argv = cachegrind.command("/usr/bin/valgrind", "/tmp/o", caches, ["/t/p"])
        self.assertEqual(argv, ["/usr/bin/valgrind", "--tool=cachegrind", "--cache-sim=yes", "--branch-sim=yes",
                                "--cachegrind-out-file=/tmp/o", "--I1=32768,8,64", "--D1=49152,12,64", "/t/p"])


class PlaceTest(unittest.TestCase):
    def test_where_each_function_goes(self):
        own = {"main", "PairSort() [clone ._omp_fn.0]", "avx2::exchangeBlock(unsigned short*, int)",
               "__cpu_indicator_init", "_GLOBAL__sub_I_main", "compareElements(void const*, void const*)"}
        cases = [(("???", "???", "PairSort() [clone ._omp_fn.0]"), cachegrind.PROGRAM),
                 (("???", "/src/kernels/x.hpp", "avx2::exchangeBlock(unsigned short*, int)"), cachegrind.PROGRAM),
                 (("???", "???", "compareElements(void const*, void const*)"), cachegrind.PROGRAM),
                 (("???", "???", "GOMP_parallel"), cachegrind.RUNTIME),
                 (("???", "???", "omp_get_thread_num"), cachegrind.RUNTIME),
                 (("???", "???", "GOACC_parallel_keyed"), cachegrind.RUNTIME),
                 (("???", "./stdlib/./stdlib/msort.c", "msort_with_tmp.part.0"), cachegrind.LIBRARIES),
                 (("???", "???", "qsort_r"), cachegrind.LIBRARIES),
                 (("???", "./stdlib/./stdlib/random_r.c", "random_r"), cachegrind.LIBRARIES),
                 (("???", "???", "std::future_category()"), cachegrind.LIBRARIES),
                 (("???", "./elf/./elf/dl-lookup.c", "do_lookup_x"), cachegrind.STARTUP),
                 (("???", "???", "_dl_relocate_object"), cachegrind.STARTUP),
                 (("???", "./csu/../csu/libc-start.c", "__libc_start_main@@GLIBC_2.34"), cachegrind.STARTUP),
                 (("???", "???", "(below main)"), cachegrind.STARTUP),
                 (("???", "???", "__cpu_indicator_init"), cachegrind.STARTUP),   # linked in, but before main
                 (("???", "???", "_GLOBAL__sub_I_main"), cachegrind.STARTUP),
                 (("???", "???", "???"), cachegrind.UNNAMED),
                 (("/lib/x86_64-linux-gnu/libgomp.so.1.0.0", "???", "???"), cachegrind.RUNTIME),
                 (("/usr/lib/llvm-14/lib/libomp.so.5", "???", "???"), cachegrind.RUNTIME),   # a Clang build's
                 (("???", "???", "__kmpc_fork_call"), cachegrind.RUNTIME),
                 (("???", "???", "__kmp_invoke_microtask"), cachegrind.RUNTIME),
                 (("/lib64/ld-linux-x86-64.so.2", "???", "???"), cachegrind.STARTUP),
                 (("/lib/x86_64-linux-gnu/libc.so.6", "???", "???"), cachegrind.LIBRARIES),
                 (("/t/bin/pairs-shared", "???", "main"), cachegrind.PROGRAM)]
        for key, where in cases:
            with self.subTest(key=key):
                self.assertEqual(cachegrind.place(key, own, "/t/bin/pairs-shared"), where)


def counted(program, team, ir, d1, own_ir=None):
    """A counted run with `ir` instructions and `d1` level-1 data read misses, `own_ir` of them in
    the program's own code."""
    events = dict.fromkeys(EVENTS.split(), 0)
    events.update(Ir=ir, D1mr=d1)
    places = {where: dict.fromkeys(EVENTS.split(), 0) for where in cachegrind.PLACES}
    places[cachegrind.PROGRAM].update(Ir=ir if own_ir is None else own_ir, D1mr=d1)
    return count_report.Counted(program=program, n=301, team=team, settings={}, target="avx2", verdict=Check.OK, problems=[],
                         events=events, places=places, work={"compare_exchanges": 100}, unit="compare_exchanges",
                         units=100, wall_s=1.0, tree="/t")


class ChartTest(unittest.TestCase):
    def test_panels_hold_like_with_like(self):
        # One panel per unit and length: the sorts at 100,000, qsort per call at 10,000,000, fill-only
        # per element, and the textbook loops at their own length beside the programs counted there;
        # the bars named in words, a word a line, a team kept with its number.
        with open(os.path.join(os.path.dirname(os.path.realpath(__file__)), "fixtures", "count.json")) as f:
            made = loader.build(count_report.CountReport, json.load(f))
        panels = chart.count_panels(made.programs, made.textbook)
        self.assertEqual([(title.replace("\\n", " "), [name for name, _, _ in bars]) for title, bars in panels],
                         [("Instructions per compare-exchange at N = 100,000, start-up left out",
                           ["bubble-fixed", "pairs-serial", "pairs-shared team 2", "pairs-shared"]),
                          ("Instructions per comparator call at N = 10,000,000, start-up left out", ["qs-serial"]),
                          ("Instructions per element filled at N = 100,000, start-up left out", ["fill-only"]),
                          ("Instructions per compare-exchange at N = 1,000: each program beside its textbook loop, "
                           "start-up left out",
                           ["bubble-fixed", "textbook bubble-fixed loop", "pairs-serial", "pairs-shared team 2",
                            "textbook pairs loop"])])
        for _, bars in panels:   # no panel mixes lengths or units
            self.assertEqual(len({(c.n, c.unit) for _, c, _ in bars if not c.program.startswith("textbook ")}), 1)
        drawn = []
        real, chart.plot = chart.plot, lambda path, lines: drawn.append("\n".join(lines))
        try:
            chart.draw_counts("c.png", made.programs, made.textbook)
        finally:
            chart.plot = real
        self.assertIn('"pairs-shared\\nteam 2" 2', drawn[0])
        self.assertIn('"textbook\\nbubble-fixed\\nloop" 1', drawn[0])
        self.assertEqual(drawn[0].count("set key below"), 1)


class DifferencesTest(unittest.TestCase):
    def test_exact_and_interleaved_figures(self):
        a = [counted("pairs-serial", 1, 1000, 10), counted("pairs-shared", 2, 5000, 50, own_ir=4000)]
        b = [counted("pairs-serial", 1, 1001, 10), counted("pairs-shared", 2, 5007, 52, own_ir=4000)]
        rows = {(key, name): (va, vb, exact) for key, name, va, vb, exact in compare.differences(a, b)}
        self.assertEqual(rows[("pairs-serial", "instructions")], (1000, 1001, True))
        self.assertEqual(rows[("pairs-serial", "L1 misses")], (10, 10, True))
        self.assertEqual(rows[("pairs-shared team 2", "instructions")], (5000, 5007, False))
        self.assertEqual(rows[("pairs-shared team 2", "instructions (own code)")], (4000, 4000, True))
        self.assertEqual(rows[("pairs-shared team 2", "L1 misses (own code)")], (50, 52, False))
        text = compare.difference_text(compare.differences(a, b), "A", "B")
        self.assertIn("changed: pairs-serial (instructions +0.100%)", text)   # not pairs-shared's interleaved ones
        self.assertIn("the same in every exact figure: pairs-shared team 2", text)
        self.assertRegex(text, r"pairs-serial +instructions +1,000 +1,001 +\+1 +\+0\.100% +exact")

    def test_report_read_back(self):
        result = count_report.CountReport(started="t", command=["suite", "count"], valgrind="valgrind-3.19.0",
                                   caches={"D1": "48 KiB"}, cache_sources={"D1": "D1 sysfs"}, machine=fx.machine(),
                                   verdict=Check.OK, failures=[], programs=[counted("pairs-serial", 1, 1000, 10)],
                                   textbook=[])
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "c.json")
            publish.write_atomically(path, result)
            self.assertEqual(loader.load_counts(path), result)
            with open(path, "w") as f:
                f.write('{"format": 3}')
            with self.assertRaises(SuiteError):
                loader.load_counts(path)

    def test_count_reports_compared_or_refused(self):
        # Beside the run reports' compare: a failed count refused with its failure named, a program
        # in one report only named, files of another kind and values nested too deep refused, and
        # the options of measuring refused for two reports as they are.
        def report(programs, failures=()):
            return count_report.CountReport(started="t", command=["suite", "count"], valgrind="valgrind-3.19.0",
                                       caches={}, cache_sources={}, machine=fx.machine(), verdict=Check.of(failures),
                                       failures=list(failures), programs=programs, textbook=[])
        both = [counted("fill-only", 1, 10, 1), counted("bubble-fixed", 1, 1000, 10)]
        cut = counted("bubble-fixed", 1, 0, 0)
        cut.verdict, cut.problems, cut.events, cut.places = Check.FAIL, ["bubble-fixed: ended at its bound"], {}, {}
        with tempfile.TemporaryDirectory() as folder:
            def write(name, made):
                path = os.path.join(folder, name)
                if isinstance(made, str):
                    with open(path, "w") as f:
                        f.write(made)
                else:
                    publish.write_atomically(path, made)
                return path
            good = write("a.json", report(both))
            cases = [  # B, more of the plan, the refusal (None: compared, with this line)
                (write("failed.json", report([both[0], cut], cut.problems)), {},
                 "failed.json is a failed count (bubble-fixed: ended at its bound): its counts are not those of right "
                 "programs"),
                (write("one.json", report(both[:1])), {}, None),
                (write("run.json", fx.report([fx.result("pairs-serial", [1.0])])), {},
                 "run.json is a report of suite run: compare two of them without --counts"),
                (write("nested.json", "[" * 100000 + "]" * 100000), {}, "nested.json is not a report: its values are "
                                                                         "nested deeper than this runner reads"),
                (write("same.json", report(both)), dict(counting=("timeout",)),
                 "--timeout applies to counting builds; two count reports are compared as they are"),
            ]
            for path, more, message in cases:
                with self.subTest(path=os.path.basename(path), more=more):
                    plan = plans.CountComparePlan(source_dir=folder, a=good, b=path, programs=(), build=False,
                                                  bound_s=1.0, **more)
                    if message is None:
                        shown = io.StringIO()
                        with contextlib.redirect_stdout(shown):
                            self.assertEqual(compare.compare_counts(plan), 0)
                        self.assertIn("\nin one only: bubble-fixed", shown.getvalue())
                        self.assertIn("the same in every exact figure: fill-only", shown.getvalue())
                        continue
                    with self.assertRaises(SuiteError) as caught:
                        compare.compare_counts(plan)
                    self.assertIn(message, str(caught.exception))

    def test_failed_counts_show_no_figures(self):
        # Counts cut off at the bound show "-" and the failure, in every table, and no factor over
        # the textbook loop; the right ones show theirs.
        def cut_off(row):
            row.verdict, row.problems, row.events, row.places = Check.FAIL, ["%s: ended at its bound" % row.program], {}, {}
            return row
        cases = [  # which of the program and its textbook loop failed
            (False, False), (True, False), (False, True),
        ]
        for program_failed, loop_failed in cases:
            with self.subTest(program_failed=program_failed, loop_failed=loop_failed):
                made, loop = counted("bubble-fixed", 1, 1000, 10), counted("textbook bubble-fixed", 1, 3000, 10)
                made = cut_off(made) if program_failed else made
                loop = cut_off(loop) if loop_failed else loop
                failures = [p for c in (made, loop) for p in c.problems]
                result = count_report.CountReport(started="t", command=["suite", "count"], valgrind="valgrind-3.19.0",
                                             caches={}, cache_sources={}, machine=fx.machine(),
                                             verdict=Check.of(failures), failures=failures,
                                             programs=[counted("fill-only", 1, 10, 1), made], textbook=[made, loop])
                text = export_text.sections(count_tables.sections(result))
                totals = text.split("\n\n")[1].splitlines()
                row = next(line for line in totals if line.startswith("bubble-fixed "))
                if program_failed:
                    self.assertRegex(row, r"^bubble-fixed +1 +avx2 +301( +-){8} +FAIL$")
                    self.assertIn("FAIL bubble-fixed: ended at its bound", text)
                else:
                    self.assertRegex(row, r" 1,000 .* ok$")
                self.assertEqual("textbook / program" in text, not (program_failed or loop_failed))
                self.assertNotIn("0.00x", text)
                units = text.split("per unit of work")[1].split("\n\n")[1].splitlines()
                row = next(line for line in units if line.startswith("bubble-fixed"))
                self.assertEqual(bool(re.search(r"( +-){7}$", row)), program_failed, row)

    def test_other_data_apart_and_by_shape(self):
        # On other data: the preparation's row in the totals and where it was spent, not among the
        # figures per unit; the stop rules' passes and sweeps a shape a column, the one counted
        # marked; the report read back with them, and a shape or preparation no count writes refused.
        prepared = counted(counting.PREPARATION, 1, 900, 3)
        prepared.work, prepared.unit, prepared.units = {}, "elements", 301
        by_shape = {shape: {"bubble-fixed": {"passes": 300, "compare_exchanges": 90000},
                            "bubble-flagged": {"passes": passes},
                            "qs-serial": {"comparator_calls": calls}}
                    for shape, passes, calls in (("random", 258, 8713), ("sorted", 1, 4938), ("reversed", 300, 5055),
                                                 ("nearly-sorted", 15, 5013))}
        result = count_report.CountReport(started="t", command=["suite", "count"], valgrind="valgrind-3.19.0", caches={},
                                     cache_sources={}, machine=fx.machine(), verdict=Check.OK, failures=[],
                                     programs=[counted("bubble-fixed", 1, 1000, 10)], textbook=[],
                                     data="nearly-sorted", preparation=[prepared], shapes=by_shape)
        text = export_text.sections(count_tables.sections(result))
        totals, rest = text.split("\n\n")[1], text.split("per unit of work")[1]
        self.assertRegex(totals, r"(?m)^data preparation +1 +avx2 +301 +900 ")
        self.assertRegex(text, r"(?m)^program +counts +random +sorted +reversed +nearly-sorted\*$")
        for line in (r"bubble-fixed +passes +300 +300 +300 +300", r"bubble-flagged +passes +258 +1 +300 +15",
                     r"qs-serial +comparator calls +8,713 +4,938 +5,055 +5,013"):
            self.assertRegex(text, "(?m)^%s$" % line)
        units = rest.split("where it was spent")[0]
        self.assertIn("preparation, counted apart", " ".join(units.split()))
        self.assertNotIn("data preparation ", units.split("\n\n")[1])
        self.assertRegex(rest, r"(?m)^data preparation, N = 301 +1 +program and kernels +900 ")
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "c.json")
            publish.write_atomically(path, result)
            self.assertEqual(loader.load_counts(path), result)
            self.assertIsNone(report_checks.count_report(result))
        for change, field in ((dict(data="shuffled"), "data"), (dict(data=None), "preparation"),
                              (dict(shapes={"shuffled": {}}), "shapes"),
                              (dict(shapes={"sorted": {"bubble-fixed": {"passes": -1}}}),
                               "shapes['sorted']['bubble-fixed'].passes")):
            with self.subTest(change=change):
                self.assertEqual(report_checks.count_report(dataclasses.replace(result, **change))[0], field)
        renamed = dataclasses.replace(result, preparation=[dataclasses.replace(prepared, program="bubble-fixed")])
        self.assertEqual(report_checks.count_report(renamed)[0], "preparation[0].program")

    def test_sorted_array_checked_against_the_prepared_values(self):
        # The array a program wrote against the values it was given: in order and the same values,
        # or what is wrong, each file read as raw 16-bit elements.
        given = [5, 3, 65535, 0, 3]
        cases = [  # what the program wrote, n, the problem's words (None: right)
            (sorted(given), 5, None),
            ([0, 3, 5, 3, 65535], 5, "out of order"),
            ([0, 3, 3, 5, 65534], 5, "not the values it was given"),
            (sorted(given)[:4], 5, "no sorted array of 5 elements"),
            (None, 5, "no sorted array of 5 elements"),
            (sorted(given), 4, "the prepared values are not 4 elements"),
        ]
        with tempfile.TemporaryDirectory() as folder:
            values, out = os.path.join(folder, "values"), os.path.join(folder, "sorted")
            with open(values, "wb") as f:
                array.array("H", given).tofile(f)
            for wrote, n, words in cases:
                with self.subTest(wrote=wrote, n=n):
                    if os.path.exists(out):
                        os.remove(out)
                    if wrote is not None:
                        with open(out, "wb") as f:
                            array.array("H", wrote).tofile(f)
                    problem = shapes.sorted_problem(values, out, n)
                    if words is None:
                        self.assertIsNone(problem)
                    else:
                        self.assertIn(words, problem)

    def test_level1_seen_under_the_simulator(self):
        self.assertIsNone(counting.level1_note(48 << 10, 48 << 10))
        self.assertIsNone(counting.level1_note(48 << 10, None))
        self.assertIn("of 32 KiB (the CPU valgrind presents; 48 KiB natively)", counting.level1_note(48 << 10, 32 << 10))

    def test_unrunnable_code_named(self):
        log = "vex amd64->IR: unhandled instruction bytes: 0x62 0xF1 0x7D 0x48\n==1== Process terminating"
        self.assertIn("-DSORTSUITE_NATIVE=OFF", counting.unrunnable_text(log))
        self.assertIsNone(counting.unrunnable_text("==1== I   refs: 1,000"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
