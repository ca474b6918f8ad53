#!/usr/bin/env python3
"""`suite count` end to end under valgrind: a counting build of short arrays (N = 301 and 1,001)
counted twice, from two folders and environments, gives the same counts, every one for the runs
on one thread and those of the program's own code that do not depend on the interleaving for a
team of two; the textbook loops are counted beside their programs; `compare --counts` finds no
difference between the two runs or between a tree and itself; on each shape of other data the
stop rules' passes, the values' preparation counted apart and out of the programs' counts; a
program over its bound is ended and failed. Exits 77 (skipped) where valgrind is not installed.
Usage: check-counts.py SUITE BUILD_DIR"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77  # the tests' SKIP_RETURN_CODE
SUITE, BUILD_DIR = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
SOURCE_DIR = os.path.dirname(os.path.realpath(SUITE))
PROGRAMS = "bubble-fixed,pairs-serial,pairs-shared,qs-serial"
EXACT_ON_THREADS = ("Ir", "Dr", "Dw", "Bc", "Bi")
# A team of two, whatever the machine; the test's own compiler jobs kept few.
ENV = dict({k: v for k, v in os.environ.items() if not k.startswith(("OMP_", "GOMP_", "ACC_"))},
           OMP_NUM_THREADS="2", CMAKE_BUILD_PARALLEL_LEVEL="2")


def suite(*args, status=0, cwd=None, env=ENV):
    """Runs the suite; fails the test with its standard error unless it exits with `status`;
    returns its standard output and error."""
    done = subprocess.run([sys.executable, SUITE] + list(args), capture_output=True, text=True, env=env, cwd=cwd,
                          timeout=900)
    if done.returncode != status:
        sys.exit("suite %s exited %d:\n%s" % (" ".join(args), done.returncode, done.stderr[-3000:]))
    return done.stdout, done.stderr


def check(condition, message):
    if not condition:
        sys.exit("FAIL: " + message)


def main():
    if shutil.which("valgrind") is None:
        print("valgrind is not installed (Debian package valgrind): skipped")
        return SKIP
    tree = os.path.join(BUILD_DIR, "count-301")
    subprocess.run(["cmake", "--preset", "release", "-B", tree, "-DSORTSUITE_NATIVE=OFF", "-DSORTSUITE_N=301",
                    "-DSORTSUITE_N_LARGE=1001", "-DSORTSUITE_TESTS=OFF", "-DSORTSUITE_BENCH=OFF"], cwd=SOURCE_DIR,
                   capture_output=True, check=True, env=ENV)
    with tempfile.TemporaryDirectory() as folder:
        reports = []
        # The second run from another folder and with another environment, which the counted
        # processes do not see.
        runs = [([], None, ENV), (["--no-build"], folder, dict(ENV, SHELL_NOISE="x" * 300))]
        for k, (extra, cwd, env) in enumerate(runs):
            path = os.path.join(folder, "counts-%d.json" % k)
            suite("count", "--build-dir", tree, "--textbook-n", "301", "--programs", PROGRAMS, "--json", path, *extra,
                  cwd=cwd, env=env)
            with open(path) as f:
                reports.append(json.load(f))
        first, second = reports
        rows = [first["programs"], second["programs"]]
        check([(c["program"], c["team"], c["verdict"]) for c in rows[0]] ==
              [("bubble-fixed", 1, "ok"), ("pairs-serial", 1, "ok"), ("pairs-shared", 2, "ok"), ("qs-serial", 1, "ok")],
              "the counted programs and teams: %s" % [(c["program"], c["team"], c["verdict"]) for c in rows[0]])
        for a, b in zip(rows[0] + first["textbook"], rows[1] + second["textbook"]):
            check(a["events"]["Ir"] > 0 and a["target"] not in ("native", ""),
                  "%s: no instructions, or the host's target (%s) in a counting build" % (a["program"], a["target"]))
            if a["team"] in (1, "host"):
                check(a["events"] == b["events"] and a["places"] == b["places"],
                      "%s: the counts differ between two runs: %s / %s" % (a["program"], a["events"], b["events"]))
            else:
                own_a, own_b = a["places"]["program"], b["places"]["program"]
                check(all(own_a[e] == own_b[e] for e in EXACT_ON_THREADS),
                      "%s team %s: the own code's counts differ: %s / %s" % (a["program"], a["team"], own_a, own_b))
        check([t["program"] for t in first["textbook"]] ==
              ["bubble-fixed", "pairs-serial", "pairs-shared", "textbook bubble-fixed", "textbook pairs"],
              "the textbook rows: %s" % [t["program"] for t in first["textbook"]])
        files, _ = suite("compare", "--counts", os.path.join(folder, "counts-0.json"), os.path.join(folder, "counts-1.json"))
        check("the same in every exact figure: bubble-fixed, pairs-serial, pairs-shared team 2, qs-serial" in files and
              "changed:" not in files, "compare --counts of the two runs:\n" + files)
    trees, _ = suite("compare", "--counts", tree, tree, "--programs", "pairs-serial", "--no-build")
    check("the same in every exact figure: pairs-serial" in trees, "compare --counts of a tree and itself:\n" + trees)
    # Other data, a shape at a time: the stop rules' passes on each, the flag's instructions fewer
    # where its passes are, the line still the oracle's, the preparation of the values apart.
    shapes = [  # shape, bubble-flagged's passes at N = 301: least, most
        ("random", 200, 299), ("sorted", 1, 1), ("reversed", 300, 300), ("nearly-sorted", 2, 17)]
    by_shape, reports = {}, {}
    with tempfile.TemporaryDirectory() as folder:
        for shape, least, most in shapes:
            path = os.path.join(folder, "%s.json" % shape)
            out, _ = suite("count", "--build-dir", tree, "--programs", "bubble-fixed,bubble-flagged", "--data", shape,
                           "--json", path)
            check("ran on %s data" % shape in " ".join(out.split()), "--data %s says what it counted:\n%s" % (shape, out))
            check(re.search(r"(?m)^bubble-flagged +passes +\d+ +1 +300 +\d+$", out) and "%s*" % shape in out,
                  "--data %s: no passes on every shape:\n%s" % (shape, out))
            with open(path) as f:
                report = reports[shape] = json.load(f)
            counted = by_shape[shape] = {c["program"]: c for c in report["programs"]}
            check(report["data"] == shape and [(c["program"], c["n"], c["verdict"]) for c in report["preparation"]] ==
                  [("data preparation", 301, "ok")], "--data %s: the preparation apart: %s" % (shape, report["preparation"]))
            check(report["shapes"][shape] == {name: c["work"] for name, c in counted.items()},
                  "--data %s: the passes on every shape: %s" % (shape, report["shapes"]))
            fixed, flagged = counted["bubble-fixed"], counted["bubble-flagged"]
            check(fixed["verdict"] == flagged["verdict"] == "ok", "--data %s: %s" % (shape, [fixed["problems"],
                                                                                           flagged["problems"]]))
            check(fixed["work"]["passes"] == 300 and least <= flagged["work"]["passes"] <= most,
                  "--data %s: passes %d and %d" % (shape, fixed["work"]["passes"], flagged["work"]["passes"]))
            if flagged["work"]["passes"] < 100:
                check(flagged["events"]["Ir"] < fixed["events"]["Ir"], "--data %s: the flag's instructions not fewer" %
                      shape)
    # The fixed rule's work does not depend on the data, and the data's arranging is counted apart:
    # the same counts on every shape, where the preparations differ.
    check(len({counted["bubble-fixed"]["events"]["Ir"] for counted in by_shape.values()}) == 1 and
          len({report["preparation"][0]["events"]["Ir"] for report in reports.values()}) > 1,
          "bubble-fixed's instructions differ by the data's preparation: %s" % {
              shape: (by_shape[shape]["bubble-fixed"]["events"]["Ir"], reports[shape]["preparation"][0]["events"]["Ir"])
              for shape in by_shape})
    # A bound far below valgrind's own start ends the program and fails it.
    out, err = suite("count", "--build-dir", tree, "--programs", "pairs-serial", "--textbook-n", "0", "--no-build",
                     "--timeout", "0.01", status=1)
    check("suite: FAIL pairs-serial: ended at its bound of 0.01 s under the simulator (--timeout)" in err and
          "0 of 1 counted runs right" in out, "the bound:\n" + err[-2000:])
    print("counted twice, the same counts")
    return 0


if __name__ == "__main__":
    sys.exit(main())
