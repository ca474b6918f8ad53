#!/usr/bin/env python3
"""Holds the constructs that the probes and benchmarks type beside the programs to the programs' own.

A copy is marked by a comment line that names the program and what it copies and ends in
"(tests/check-constructs.py)", as in

    // pairs-shared's region (tests/check-constructs.py)

and covers the lines below it up to the first line, other than a directive or a blank one, that is
indented less than the comment (for a check period, the one line below it). What it copies:

  region          the OpenMP parallel regions of the program's sort routine, each with the
                  directives inside it, clause by clause (the variables in data clauses aside)
  kernels         the OpenACC compute constructs of the sort routine, each with its loops' clauses
  launch clauses  the num_gangs, num_workers and vector_length clauses of those constructs
  check period    the value of the program's kCheckPeriod

For each file, program and kind, the set of constructs in the file's copies must be the set in the
program's sort routine: a clause changed in either, or a region of the program that no longer reads
as the others, fails the check with both sides. Every file given must hold a copy.
Usage: check-constructs.py [--programs DIR] FILE...   (DIR: where the programs' sources lie)"""
import argparse
import os
import re
import sys

MARKER = re.compile(r"//.*?\b([a-z0-9-]+)'s (region|kernels|launch clauses|check period) \(tests/check-constructs\.py\)\s*$")
DIRECTIVE = re.compile(r"^\s*#\s*pragma\s+(omp|acc)\s+(.*)$")
CLAUSE = re.compile(r"([a-z_]+)\s*(?:\(([^()]*)\))?")
SORT_ROUTINE = re.compile(r"^void (PairSort|BubbleSort)\(")
CHECK_PERIOD = re.compile(r"\bkCheckPeriod\s*=\s*(\d+)\s*;")
# Clauses whose arguments name the variables of the code around them, which a copy names otherwise.
DATA_CLAUSES = {"shared", "private", "firstprivate", "lastprivate", "present", "copy", "copyin", "copyout",
                "create", "deviceptr"}
ACC_COMPUTE = {"parallel", "kernels", "serial"}
LAUNCH_CLAUSES = {"num_gangs", "num_workers", "vector_length"}


def directives(lines):
    """The (family, words) of the directives in lines, continuation lines joined; each word is a
    directive name or a clause as the check compares it."""
    found, pending = [], ""
    for line in lines:
        if pending or DIRECTIVE.match(line):
            pending += line.rstrip()
            if pending.endswith("\\"):
                pending = pending[:-1] + " "
                continue
            family, text = DIRECTIVE.match(pending).groups()
            found.append((family, [clause(name, args) for name, args in CLAUSE.findall(text)]))
            pending = ""
    return found


def clause(name, args):
    """A clause as the check compares it: data clauses by name, reductions by operator, the rest whole."""
    if not args or name in DATA_CLAUSES:
        return name
    if name == "reduction":
        return f"reduction({args.split(':')[0].strip()})"
    return f"{name}({''.join(args.split())})"


def constructs(kind, found):
    """The set of constructs of `kind` among the directives `found`, in the order they stand."""
    if kind == "region":
        regions = []
        for family, words in found:
            if family != "omp":
                continue
            if words[0] == "parallel" or not regions:
                regions.append([])
            regions[-1].append(words[0] + " " + " ".join(sorted(words[1:])))
        return {" / ".join(r) for r in regions}
    kernels = []
    for family, words in found:
        if family != "acc" or words[0] == "data":
            continue
        if words[0] in ACC_COMPUTE or not kernels:
            kernels.append(set())
        kernels[-1].update(w for w in words if w not in ACC_COMPUTE and w != "loop")
        if kind == "launch clauses":
            kernels[-1] = {w for w in kernels[-1] if w.split("(")[0] in LAUNCH_CLAUSES}
    return {" ".join(sorted(k)) for k in kernels}


def indent(line):
    return len(line) - len(line.lstrip())


def copies(path):
    """The copies marked in the file at path: (line number, program, kind, lines covered)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    marked = []
    for at, line in enumerate(lines):
        m = MARKER.search(line)
        if not m:
            continue
        program, kind = m.groups()
        end = at + 2 if kind == "check period" else at + 1
        continued = False  # the line below is the rest of a directive
        while kind != "check period" and end < len(lines):
            below = lines[end]
            if not continued and below.strip() and not DIRECTIVE.match(below) and indent(below) < indent(line):
                break
            continued = (continued or DIRECTIVE.match(below) is not None) and below.rstrip().endswith("\\")
            end += 1
        marked.append((at + 1, program, kind, lines[at + 1:end]))
    return marked


def sort_routine(source):
    """The lines of the sort routine in a program's source: its signature to its closing brace."""
    lines = source.splitlines()
    for at, line in enumerate(lines):
        if SORT_ROUTINE.match(line):
            for end in range(at, len(lines)):
                if lines[end] == "}" or (end == at and line.rstrip().endswith("}")):
                    return lines[at:end + 1]
    return []


def program_side(programs, program, kind):
    """What program's source holds of `kind`, or an error message."""
    path = os.path.join(programs, program + ".cpp")
    try:
        with open(path, encoding="utf-8") as f:
            source = f.read()
    except OSError as e:
        return None, f"{path}: {e.strerror}"
    if kind == "check period":
        periods = set(CHECK_PERIOD.findall(source))
        return periods, None if periods else f"{path} has no kCheckPeriod"
    routine = sort_routine(source)
    if not routine:
        return None, f"{path} has no sort routine (PairSort or BubbleSort)"
    return constructs(kind, directives(routine)), None


def check(programs, files):
    """The failures, as messages; none when every copy reads as its program."""
    failures = []
    for path in files:
        marked = copies(path)
        if not marked:
            failures.append(f"{path}: no construct marked as a copy of a program's")
        groups = {}
        for line, program, kind, covered in marked:
            if kind == "check period":
                found = set(CHECK_PERIOD.findall("\n".join(covered)))
            else:
                found = constructs(kind, directives(covered))
            if not found:
                failures.append(f"{path}:{line}: the copy of {program}'s {kind} holds none")
            groups.setdefault((program, kind), set()).update(found)
        for (program, kind), found in sorted(groups.items()):
            own, error = program_side(programs, program, kind)
            if error:
                failures.append(f"{path}: {error}")
            elif found != own:
                failures.append(f"{path}: the copies of {program}'s {kind} differ from the program's:\n"
                                f"    {os.path.join(programs, program + '.cpp')}: {sorted(own)}\n"
                                f"    {path}: {sorted(found)}")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--programs", default=os.path.join(os.path.dirname(__file__), "..", "programs"))
    parser.add_argument("files", nargs="+")
    opts = parser.parse_args()
    failures = check(opts.programs, opts.files)
    for failure in failures:
        print(f"check-constructs: {failure}", file=sys.stderr)
    if failures:
        sys.exit(1)
    print(f"ok: the constructs in {len(opts.files)} files read as the programs'")


if __name__ == "__main__":
    main()
