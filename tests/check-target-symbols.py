#!/usr/bin/env python3
"""Checks that every symbol a kernel target's objects give the linker names that target's
namespace: an inline function or template instantiated outside it (std::sort, say) would be a weak
symbol compiled with the target's instruction set, which the linker may pick for every caller, and
an older CPU would then stop on its instructions.
Usage: check-target-symbols.py --nm NM TARGET=OBJECT[,OBJECT...] ..."""
import argparse
import subprocess
import sys

# Clang's weak pointer to the C++ personality routine, which the unwind tables of any unit with
# cleanups name: data, the same in every unit, with no instruction of the target in it.
UNWIND_DATA = "DW.ref.__gxx_personality_v0"


def leaked(nm, namespace, objects):
    """The external symbols (global and weak) defined in `objects` that do not name `namespace`,
    demangled or, where a tool made its own symbol from a mangled name (AddressSanitizer's
    __odr_asan.<name>), mangled."""
    listing = subprocess.run([nm, "--defined-only", "--extern-only", "--demangle", *objects],
                             capture_output=True, text=True, check=True).stdout
    found = []
    for line in listing.splitlines():
        fields = line.split(None, 2)
        if len(fields) < 3:
            continue
        kind, name = fields[1], fields[2]
        if name == UNWIND_DATA:
            continue
        if f"{namespace}::" not in name and f"N{len(namespace)}{namespace}" not in name:
            found.append(f"{kind} {name}")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nm", required=True)
    parser.add_argument("targets", nargs="+", metavar="TARGET=OBJECTS")
    opts = parser.parse_args()
    failed = False
    for entry in opts.targets:
        namespace, objects = entry.split("=", 1)
        symbols = leaked(opts.nm, namespace, [o for o in objects.split(",") if o])
        for symbol in symbols:
            print(f"FAIL: {namespace} gives the linker {symbol}, outside namespace {namespace}")
        failed |= bool(symbols)
        if not symbols:
            print(f"ok: every external symbol of {namespace} is in its namespace")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
