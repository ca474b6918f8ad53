#!/usr/bin/env python3
"""The instructions of each serial kernel's hot loop by kind, read from the compiled kernel targets
(objdump of kernels-<target>'s object), for floor-probe's bound per kernel: per compare-exchange,
the vector minimums and maximums, the lane moves (shuffles), the other vector instructions (logic),
the register copies, the loads, the stores and the scalar instructions. A kernel's hot loop is its innermost loop with the
most minimums and maximums, the shortest of those (the steady steps, without the edge tests).
Writes a C++ header of the figures (--header) or prints them as JSON; fails where a kernel's loop
is not found, so that a kernel changed past what the model reads stops the build."""
import argparse
import json
import re
import subprocess
import sys

# The kernels of the bound, as floor-probe names their rates: what names the function in the
# disassembly (demangled), and whether its steady loop records exchanges (the pair kernels' walks do
# on every step; their loops that do not are the staircases at the edges, where no pair is counted).
KERNELS = {
    "bubble_fixed": (r"bubbleBatchVector<\d+, \(\w+::Watch\)0>", False),
    "bubble_flagged": (r"bubbleBatchVector<\d+, \(\w+::Watch\)1>", False),
    "bubble_scan": (r"bubbleBatchVector<\d+, \(\w+::Watch\)2>", False),
    "lane_walk": (r"laneWalk\(|waveRun<\(\w+::Records\)0>", True),    # the wavefront inlined (GCC) or not (Clang)
    "tile_pass": (r"tilePass\(|waveRun<\(\w+::Records\)[12]>", True),
}
KINDS = ("minmax", "shuffle", "logic", "copy", "load", "store", "scalar")

MINMAX = re.compile(r"^v?p(min|max)[su]w$")
SHUFFLE = re.compile(r"^v?(palignr|pshufb|pshufd|pshuf[lh]w|psrldq|pslldq|punpck\w+|vperm\w+|vinserti\w+|"
                     r"vextracti\w+|vpbroadcast\w+|pinsr\w|pextr\w|shufps|vshuf\w+|packs\w+|packus\w+)$")
LOGIC = re.compile(r"^v?p(xor|or|and|ternlog)\w*$")   # what records an exchange
VECTOR_REGISTER = re.compile(r"%[xyz]mm\d+|%k\d")
MEMORY = re.compile(r"(?:-?0x[0-9a-f]+|-?\d+)?\((%\w+)?(,%\w+)?(,\d)?\)")


def classify(op, args):
    """The kinds one instruction counts as: its kind of work, and a load or a store for a memory
    operand (AT&T order: the destination last)."""
    kinds = []
    operands = split_operands(args)
    memory = [i for i, o in enumerate(operands) if MEMORY.search(o) and not o.startswith("$")]
    if op.startswith(("lea", "nop", "data16", "cs")):
        return ["scalar"] if op.startswith("lea") else []
    if MINMAX.match(op):
        kinds.append("minmax")
    elif SHUFFLE.match(op):
        kinds.append("shuffle")
    elif VECTOR_REGISTER.search(args) and not op.startswith(("vmov", "mov")):
        kinds.append("logic")    # any other vector instruction: logic, tests, arithmetic
    elif VECTOR_REGISTER.search(args) and not memory:
        kinds.append("copy")     # a register copy, which the renamer may or may not spare the units
    elif not VECTOR_REGISTER.search(args):
        kinds.append("scalar")
    for i in memory:
        kinds.append("store" if i == len(operands) - 1 and len(operands) > 1 else "load")
    return kinds


def split_operands(args):
    """The operands of an AT&T instruction, commas inside parentheses kept."""
    args = args.split("#")[0].strip()
    operands, depth, current = [], 0, ""
    for c in args:
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        if c == "," and depth == 0:
            operands.append(current.strip())
            current = ""
        else:
            current += c
    if current.strip():
        operands.append(current.strip())
    return operands


def functions(objdump_text):
    """Each function of the disassembly as (name, [(address, mnemonic, operands)])."""
    found, name, body = [], None, []
    for line in objdump_text.splitlines():
        head = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if head:
            if name:
                found.append((name, body))
            name, body = head.group(1), []
            continue
        m = re.match(r"\s*([0-9a-f]+):\s+(\S+)\s*(.*)", line)
        if name and m:
            body.append((int(m.group(1), 16), m.group(2), m.group(3)))
    if name:
        found.append((name, body))
    return found


def loops(body):
    """The loops of a function as (first, last) addresses: every backward jump."""
    out = []
    for address, op, args in body:
        if op.startswith("j"):
            m = re.match(r"(?:0x)?([0-9a-f]+)", args)   # GNU objdump's target, or LLVM's with 0x
            if m and int(m.group(1), 16) <= address:
                out.append((int(m.group(1), 16), address))
    return out


def hot_loop(body, records):
    """The kinds counted over the kernel's hot loop, with the lanes of its vectors; None if it has
    none. The hot loop: among the innermost loops with minimums and maximums (and, with `records`,
    the logic instructions that record the exchanges), those with one conditional branch (the
    steps with no edge to test) if there are any, the one with the most minimums and maximums per
    instruction."""
    spans = loops(body)
    innermost = [s for s in spans if not any(o != s and s[0] <= o[0] and o[1] <= s[1] for o in spans)]
    candidates = []
    for first, last in innermost:
        counts = dict.fromkeys(KINDS, 0)
        lanes, branches, logic = 8, 0, 0
        for address, op, args in body:
            if first <= address <= last:
                for kind in classify(op, args):
                    counts[kind] += 1
                if MINMAX.match(op) and "%ymm" in args:
                    lanes = 16
                branches += op.startswith("j") and op != "jmp"
                logic += bool(LOGIC.match(op))
        if counts["minmax"] == 0 or records and logic == 0:
            continue
        candidates.append((branches == 1, counts["minmax"] / sum(counts.values()), counts, lanes))
    if not candidates:
        return None
    best = max(candidates, key=lambda c: (c[0], c[1]))
    return best[2], best[3]


def target_ops(objdump, obj):
    """The per-compare-exchange figures of each kernel in one target's object."""
    text = subprocess.run([objdump, "-d", "--no-show-raw-insn", "-C", obj], capture_output=True, text=True,
                          check=True).stdout
    found = functions(text)
    figures = {}
    for kernel, (pattern, records) in KERNELS.items():
        bodies = [body for name, body in found if re.search(pattern, name)]
        counted = [c for c in (hot_loop(body, records) for body in bodies) if c]
        if not counted:
            continue
        counts, lanes = max(counted, key=lambda c: c[0]["minmax"] / sum(c[0].values()))
        per_iteration = counts["minmax"] / 2 * lanes   # compare-exchanges per pass through the loop
        figures[kernel] = {"compare_exchanges_per_iteration": per_iteration, "lanes": lanes,
                           "per_iteration": counts,
                           "per_compare_exchange": {k: counts[k] / per_iteration for k in KINDS}}
    return figures


def header(targets):
    """The C++ header floor-probe includes: one row per target and kernel."""
    lines = ["// The instructions per compare-exchange of each serial kernel's hot loop by kind, read from",
             "// this build's kernel objects by tools/kernel-ops.py.",
             "#pragma once", "", "struct KernelOps {", "  const char* target;", "  const char* kernel;",
             "  double " + ", ".join(KINDS) + ";  // per compare-exchange", "  double perIteration;"
             "  // compare-exchanges per pass through the loop", "};", "",
             "inline constexpr KernelOps kKernelOps[] = {"]
    for target, figures in targets.items():
        for kernel, f in figures.items():
            p = f["per_compare_exchange"]
            lines.append('    {"%s", "%s", %s, %.1f},' % (target, kernel, ", ".join("%.6f" % p[k] for k in KINDS),
                                                         f["compare_exchanges_per_iteration"]))
    lines += ["    {nullptr, nullptr, %s, 0}," % ", ".join("0" for _ in KINDS), "};", ""]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--header", help="write the C++ header here")
    parser.add_argument("--require", action="store_true", help="fail unless every vector target has every kernel")
    parser.add_argument("objects", nargs="*", metavar="TARGET=OBJECT")
    opts = parser.parse_args()
    targets = {}
    for item in opts.objects:
        target, obj = item.split("=", 1)
        targets[target] = target_ops(opts.objdump, obj)
    missing = ["%s: %s" % (t, k) for t, f in targets.items() if t != "scalar" for k in KERNELS if k not in f]
    if opts.require and missing:
        print("kernel-ops: no hot loop found for " + ", ".join(missing), file=sys.stderr)
        return 1
    if opts.header:
        with open(opts.header, "w") as out:
            out.write(header(targets))
    else:
        json.dump(targets, sys.stdout, indent=1)
        print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
