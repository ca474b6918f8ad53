"""valgrind's cachegrind as the counting job runs it: the simulated caches set to this machine's, the
command line, and its output file read as cg_annotate reads it, each function's counts summed into
where they were spent (the program and its kernels, the OpenMP or OpenACC runtime, the C and C++
libraries, start-up, code without a symbol)."""

import os
import shutil
import subprocess
from dataclasses import dataclass

from ..base.errors import fail

PACKAGE = "valgrind"
CACHE_DIR = "/sys/devices/system/cpu/cpu0/cache"
# The caches' names for getconf (the C library's sysconf), where sysfs does not give them.
GETCONF = {"I1": "LEVEL1_ICACHE", "D1": "LEVEL1_DCACHE", "L2": "LEVEL2_CACHE", "L3": "LEVEL3_CACHE"}

# The events of `--cache-sim=yes --branch-sim=yes`, and the names the counting job gives them.
EVENTS = {"Ir": "instructions", "I1mr": "I1_misses", "ILmr": "LL_instruction_misses", "Dr": "data_reads",
          "D1mr": "D1_read_misses", "DLmr": "LL_read_misses", "Dw": "data_writes", "D1mw": "D1_write_misses",
          "DLmw": "LL_write_misses", "Bc": "branches", "Bcm": "mispredicted", "Bi": "indirect_branches",
          "Bim": "indirect_mispredicted"}

PROGRAM, RUNTIME, LIBRARIES, STARTUP, UNNAMED = "program", "runtime", "libraries", "start-up", "unnamed"
PLACES = (PROGRAM, RUNTIME, LIBRARIES, STARTUP, UNNAMED)
PLACE_NAMES = {PROGRAM: "program and kernels", RUNTIME: "OpenMP/OpenACC runtime", LIBRARIES: "C and C++ libraries",
               STARTUP: "start-up", UNNAMED: "no symbol"}   # as the tables and the chart name them

# The runtimes' functions, exported under these prefixes (libgomp serves OpenMP and OpenACC; LLVM's
# libomp, which a Clang build links, OpenMP by its __kmpc_ entry points and __kmp_ internals); and
# the runtimes' libraries.
RUNTIME_PREFIXES = ("GOMP_", "gomp_", "omp_", "GOACC_", "goacc_", "acc_", "__kmpc_", "__kmp_")
RUNTIME_LIBRARIES = ("libgomp", "libomp")
# What runs before main and is not the program's work, though linked into it: the C start files,
# libgcc's CPU-feature probe behind __builtin_cpu_supports, static constructors.
STARTUP_NAMES = {"_start", "_init", "_fini", "(below main)", "frame_dummy", "register_tm_clones",
                 "deregister_tm_clones", "__do_global_dtors_aux", "__cpu_indicator_init", "get_available_features",
                 "set_cpu_feature", "has_cpu_feature", "get_amd_cpu", "get_intel_cpu", "get_zhaoxin_cpu",
                 "do_lookup_x", "check_match"}
STARTUP_PREFIXES = ("_dl", "__libc_start", "_GLOBAL__sub_I", "__static_initialization", "__tunables",
                    "__GI___tunables", "__libc_early_init", "__libc_setup_tls")


@dataclass(frozen=True)
class Cache:
    """One simulated cache: its size, ways and line in bytes, and where the figures came from."""
    size: int
    ways: int
    line: int
    source: str

    def option(self):
        return "%d,%d,%d" % (self.size, self.ways, self.line)

    def text(self):
        size = "%d KiB" % (self.size >> 10) if self.size < 1 << 20 else "%d MiB" % (self.size >> 20)
        return "%s %d-way %d-byte lines" % (size, self.ways, self.line)


def representable(size, ways, line, source):
    """The cache as cachegrind can simulate it: a power-of-two number of sets; a size that has
    none is rounded down to the nearest that has, and the source says so."""
    sets = size // (ways * line) if ways > 0 and line > 0 else 0
    if sets < 1:
        return None
    whole = 1 << (sets.bit_length() - 1)
    if whole == sets:
        return Cache(size, ways, line, source)
    return Cache(whole * ways * line, ways, line, "%s, %d sets rounded down to %d" % (source, sets, whole))


def sysfs_caches(root=CACHE_DIR):
    """The caches of CPU 0 by the kernel's sysfs: {"I1", "D1", "L2", "L3"} -> (size, ways, line)."""
    found = {}
    try:
        entries = sorted(e for e in os.listdir(root) if e.startswith("index"))
    except OSError:
        return found
    for entry in entries:
        def read(name):
            with open(os.path.join(root, entry, name)) as f:
                return f.read().strip()
        try:
            level, kind, size = int(read("level")), read("type"), read("size")
            ways, line = int(read("ways_of_associativity")), int(read("coherency_line_size"))
            scale = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}.get(size[-1:], 1)
            size = int(size.rstrip("KMG")) * scale
        except (OSError, ValueError):
            continue
        name = {(1, "Data"): "D1", (1, "Instruction"): "I1"}.get((level, kind), "L%d" % level)
        if level > 1 and kind != "Unified":
            continue
        found[name] = (size, ways, line)
    return found


def getconf_cache(name):
    """(size, ways, line) of one cache by getconf (the C library's sysconf), or None."""
    values = []
    for suffix in ("SIZE", "ASSOC", "LINESIZE"):
        try:
            text = subprocess.run(["getconf", "%s_%s" % (GETCONF[name], suffix)], capture_output=True,
                                  text=True).stdout.strip()
            values.append(int(text))
        except (OSError, ValueError):
            return None
    return tuple(values) if all(v > 0 for v in values) else None


def machine_caches():
    """The caches cachegrind simulates, as this machine has them: level-1 instruction and data and
    the last level (the highest unified one), from sysfs, else from sysconf; None for one that
    neither gives (cachegrind's own choice then holds)."""
    found = sysfs_caches()
    source = {name: "sysfs" for name in found}
    for name in GETCONF:
        if name not in found:
            figures = getconf_cache(name)
            if figures:
                found[name], source[name] = figures, "sysconf"
    chosen = {}
    for simulated, names in (("I1", ["I1"]), ("D1", ["D1"]), ("LL", ["L3", "L2"])):
        name = next((n for n in names if n in found), None)
        chosen[simulated] = representable(*found[name], "%s %s" % (name, source[name])) if name else None
    return chosen


def check_valgrind(env):
    """Fails with the install line when valgrind is not on PATH; returns its path."""
    path = shutil.which("valgrind", path=env.get("PATH"))
    if path is None:
        fail("valgrind is not on PATH: install it with: sudo apt-get install %s" % PACKAGE)
    return path


def command(valgrind, out_file, caches, argv):
    """The command line that runs argv under cachegrind with cache and branch simulation."""
    options = ["--tool=cachegrind", "--cache-sim=yes", "--branch-sim=yes", "--cachegrind-out-file=" + out_file]
    options += ["--%s=%s" % (name, cache.option()) for name, cache in caches.items() if cache]
    return [valgrind] + options + list(argv)


@dataclass
class Profile:
    """One cachegrind output file: its events, the total of each, and each (object, file, function)'s."""
    events: list[str]
    totals: dict[str, int]
    functions: dict[tuple, list[int]]


def parse(text):
    """The Profile of a cachegrind output file's text; fails on a file it cannot read or whose lines
    do not add up to its summary."""
    events, summary = None, None
    functions = {}
    ob = fl = fn = "???"
    current = None
    for number, line in enumerate(text.splitlines(), 1):
        if not line or line.startswith("#"):
            continue
        head, _, rest = line.partition("=")
        if line[0].isdigit():
            if events is None or current is None:
                fail("cachegrind output, line %d: counts before events and a function" % number)
            fields = line.split()
            try:
                counts = [int(x) for x in fields[1:]]
            except ValueError:
                fail("cachegrind output, line %d: %r is not a line of counts" % (number, line))
            if len(counts) > len(events):
                fail("cachegrind output, line %d: %d counts for %d events" % (number, len(counts), len(events)))
            for k, value in enumerate(counts):
                current[k] += value
        elif head == "ob" and rest:
            ob = rest
        elif head in ("fl", "fi", "fe") and rest:
            fl = rest
        elif head == "fn" and rest:
            fn = rest
            current = functions.setdefault((ob, fl, fn), [0] * len(events or []))
        elif line.startswith("events:"):
            events = line.split()[1:]
        elif line.startswith("summary:"):
            summary = [int(x) for x in line.split()[1:]]
    if events is None or summary is None:
        fail("cachegrind output has no %s line" % ("events" if events is None else "summary"))
    totals = dict(zip(events, summary + [0] * (len(events) - len(summary))))
    for k, event in enumerate(events):
        added = sum(counts[k] for counts in functions.values())
        if added != totals[event]:
            fail("cachegrind output: the functions' %s add up to %d, the summary says %d" % (event, added,
                                                                                             totals[event]))
    return Profile(events=events, totals=totals, functions=functions)


def program_symbols(path):
    """The names of the functions defined in the executable at `path`, demangled as cachegrind names
    them (nm -C); empty where nm cannot read it."""
    try:
        listed = subprocess.run(["nm", "-C", "--defined-only", path], capture_output=True, text=True)
    except OSError:
        return set()
    names = set()
    for line in listed.stdout.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in "tTwW":
            names.add(parts[2])
    return names


def place(key, own, program_path):
    """Where one function's counts were spent: PROGRAM (its own code and kernels, named in its
    executable's symbols `own`), RUNTIME, LIBRARIES, STARTUP or UNNAMED."""
    ob, fl, fn = key
    if ob != "???":
        base = os.path.basename(ob)
        if os.path.realpath(ob) == os.path.realpath(program_path):
            return STARTUP if fn in STARTUP_NAMES or fn.startswith(STARTUP_PREFIXES) else PROGRAM
        if base.startswith("ld-linux"):
            return STARTUP
        if base.startswith(RUNTIME_LIBRARIES):
            return RUNTIME
        return LIBRARIES
    if fn in STARTUP_NAMES or fn.startswith(STARTUP_PREFIXES) or "/elf/" in fl or "/csu/" in fl:
        return STARTUP
    if fn in own:
        return PROGRAM
    if fn.startswith(RUNTIME_PREFIXES):
        return RUNTIME
    if fn == "???":
        return UNNAMED
    return LIBRARIES


def split(profile, program_path):
    """The profile's counts by where they were spent: place -> event -> count, every place present."""
    own = program_symbols(program_path)
    found = {where: dict.fromkeys(profile.events, 0) for where in PLACES}
    for key, counts in profile.functions.items():
        into = found[place(key, own, program_path)]
        for event, value in zip(profile.events, counts):
            into[event] += value
    return found
