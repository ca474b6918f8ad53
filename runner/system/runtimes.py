"""The OpenMP runtimes a threaded program can run on: GCC's libgomp, which the programs link, and
LLVM's libomp, which carries the GNU entry points (GOMP_parallel and the rest), so that the same
GCC-built binaries run on it unchanged. A program is put on libomp by preloading LLVM's library:
its entry points then come before libgomp's for every OpenMP call, in the programs, the floor
probe, the instrumented builds (which also take GCC's OpenACC entry points from libgomp, which
libomp lacks, so that a folder whose libgomp.so.1 is LLVM's cannot start them) and under valgrind.
pairs-offload is an OpenACC program and stays on libgomp."""

import os
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass

from ..base.errors import fail
from .process import signal_name
from ..records.loader import file_kind

DEFAULT = "libgomp"
NAMES = ("libgomp", "libomp")
SONAMES = {"libgomp": "libgomp.so.1", "libomp": "libomp.so.5"}
PACKAGES = {"libgomp": "libgomp1", "libomp": "libomp5-14"}   # Debian's
WHOSE = {"libgomp": "GCC's", "libomp": "LLVM's"}
# Where a library is looked for when the loader's cache does not name it (Debian's LLVM folders too).
LIBRARY_DIRS = ("/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib", "/usr/local/lib",
                "/usr/lib/llvm-16/lib", "/usr/lib/llvm-15/lib", "/usr/lib/llvm-14/lib")
# An OpenMP runtime already in the user's LD_PRELOAD would decide the runtime instead of the run's choice.
OPENMP_LIBRARY = re.compile(r"^lib(gomp|omp|iomp5)(-[0-9.]+)?\.so")
LIBRARY_SETTING = "SORTSUITE_LIBOMP"   # the environment's choice of LLVM's library, a path (a build of one's own)
GNU_ENTRY = b"GOMP_parallel"   # what a runtime must carry for GCC-built programs to run on it
EMBEDDED_VERSIONS = (rb"LLVM OMP version: ([0-9][0-9.]*)", rb"GCC: \(([^)\n]*)\) ([0-9][0-9.]*)")
OFFLOAD_NOTE = ("pairs-offload runs on libgomp only, whatever --openmp-runtime says: it is an OpenACC program, "
                "and LLVM's libomp has no OpenACC")


@dataclass(frozen=True)
class Runtime:
    """One OpenMP runtime of a run: its name and the library preloaded to put a program on it
    (None: the one the programs link)."""
    name: str
    library: str | None = None

    @property
    def how(self):
        """How a program is put on this runtime, as the docs and the JSON's settings name it."""
        return "as linked (%s)" % SONAMES[self.name] if self.library is None else "LD_PRELOAD=%s" % self.library

    def env(self, env):
        """`env` for a program on this runtime: no other OpenMP runtime in LD_PRELOAD, and this
        one's library first there when it is preloaded."""
        kept = [item for item in re.split(r"[: ]", env.get("LD_PRELOAD", ""))
                if item and not OPENMP_LIBRARY.match(os.path.basename(item))]
        preload = ([self.library] if self.library else []) + kept
        changed = {k: v for k, v in env.items() if k != "LD_PRELOAD"}
        if preload:
            changed["LD_PRELOAD"] = ":".join(preload)
        return changed


def parse_names(text, repeats=False):
    """The --openmp-runtime names in the order given, without repeats unless `repeats` (a compare
    of a runtime with itself)."""
    names = []
    for item in (x.strip() for x in text.split(",")):
        if item not in NAMES:
            fail("--openmp-runtime takes %s or both separated by commas, not '%s'" % (" or ".join(NAMES), item))
        if repeats or item not in names:
            names.append(item)
    return names


def loader_paths(soname, ldconfig=None):
    """The paths the dynamic loader's cache (ldconfig -p) gives for `soname`, empty without one."""
    ldconfig = ldconfig or shutil.which("ldconfig") or next(
        (p for p in ("/sbin/ldconfig", "/usr/sbin/ldconfig") if os.access(p, os.X_OK)), None)
    if ldconfig is None:
        return []
    try:
        text = subprocess.run([ldconfig, "-p"], capture_output=True, text=True, timeout=30).stdout
    except (OSError, subprocess.TimeoutExpired):
        return []
    return cache_paths(text, soname, "x86-64" if os.uname().machine == "x86_64" else None)


def cache_paths(text, soname, flavour):
    """The paths of `soname` in ldconfig -p's `text`, of the loader's `flavour` (x86-64) when given,
    which leaves out the 32-bit copies of a multiarch system."""
    found = []
    for line in text.splitlines():
        match = re.match(r"^\s*(\S+) \(([^)]*)\) => (.+)$", line)
        if match and match.group(1) == soname and (flavour is None or flavour in match.group(2)):
            found.append(match.group(3).strip())
    return found


def find_library(soname, dirs=None):
    """The path of library `soname`: from the loader's cache, else the first of `dirs` (default:
    the loader's cache, then LIBRARY_DIRS) that holds it; None where none does."""
    candidates = [os.path.join(d, soname) for d in dirs] if dirs is not None else (
        loader_paths(soname) + [os.path.join(d, soname) for d in LIBRARY_DIRS])
    return next((p for p in candidates if os.path.isfile(p)), None)


def carries_gnu_entry(path):
    """Whether the library at `path` holds the GNU entry points that GCC-built programs call."""
    try:
        with open(path, "rb") as f:
            return GNU_ENTRY in f.read()
    except OSError:
        return False


ELF_MAGIC = b"\x7fELF"
ET_DYN = 3   # e_type of a shared object
# e_machine values by name, for saying what a library of another machine is built for
ELF_MACHINES = {3: "x86", 8: "MIPS", 20: "PowerPC", 21: "PowerPC 64", 22: "s390", 40: "ARM", 62: "x86-64",
                183: "aarch64", 243: "RISC-V", 258: "LoongArch"}


def elf_header(path):
    """The ELF class, byte order, type and machine of the file at `path` (from its header), or None
    for a file too short or without the ELF magic; OSError when it cannot be read."""
    with open(path, "rb") as f:
        head = f.read(20)
    if len(head) < 20 or not head.startswith(ELF_MAGIC) or head[5] not in (1, 2):
        return None
    order = "little" if head[5] == 1 else "big"
    return head[4], head[5], int.from_bytes(head[16:18], order), int.from_bytes(head[18:20], order)


def machine_name(code):
    return ELF_MACHINES.get(code, "machine %d" % code)


def library_problem(path):
    """Why the file at `path` is no shared library this machine's programs can load (a text, the
    wrong kind of ELF file, another architecture's), or None: held against the runner's own
    interpreter, a program of this machine."""
    try:
        found = elf_header(path)
        own = elf_header(os.path.realpath("/proc/self/exe") if os.path.exists("/proc/self/exe") else sys.executable)
    except OSError as error:
        return "it cannot be read (%s)" % error.strerror
    if found is None:
        return "it is no ELF shared library (a file of %s bytes)" % "{:,}".format(os.path.getsize(path))
    if found[2] != ET_DYN:
        return "it is an ELF file of type %d, not a shared library" % found[2]
    if own is not None and (found[0], found[1], found[3]) != (own[0], own[1], own[3]):
        return "it is a library for %s (%d-bit), and this machine's programs are %s (%d-bit)" % (
            machine_name(found[3]), 32 * found[0], machine_name(own[3]), 32 * own[0])
    return None


# ld.so's line for a preload it could not load, which it then ignores: the process runs without it
PRELOAD_REFUSED = re.compile(r"^ERROR: ld\.so: object .* from LD_PRELOAD cannot be preloaded.*$", re.M)
MAPS_PROBE = "import sys; sys.stdout.write(open('/proc/self/maps').read())"


def preload_refused(stderr, library=None):
    """ld.so's line in a process's standard error saying it ignored a library of LD_PRELOAD (`library`
    when given, else any), or None."""
    for match in PRELOAD_REFUSED.finditer(stderr or ""):
        if library is None or "object '%s' " % library in match.group(0):
            return match.group(0).strip()
    return None


def load_problem(runtime, env, probe=None):
    """Why `runtime`'s library is not loaded into a process that takes it as the programs do (in
    LD_PRELOAD, see Runtime.env), or None: a process of this machine started so (`probe`, by
    default this interpreter printing its /proc/self/maps) must list the file among its mappings,
    with no word from the loader."""
    real = os.path.realpath(runtime.library)
    try:
        found = subprocess.run(probe or [sys.executable, "-S", "-E", "-c", MAPS_PROBE], env=runtime.env(env),
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as error:
        return "a process given it could not be run (%s)" % (getattr(error, "strerror", None) or "timed out")
    said = found.stderr.decode(errors="replace")
    refused = preload_refused(said, runtime.library)
    if refused:
        return "the loader ignores it: %s" % refused
    if found.returncode < 0:
        return "a process given it in LD_PRELOAD is killed by %s as it starts (a truncated or damaged file?)" % (
            signal_name(-found.returncode))
    if found.returncode != 0:
        lines = said.strip().splitlines()
        return "a process given it in LD_PRELOAD exits %d%s" % (found.returncode, ": " + lines[-1] if lines else "")
    mapped = {line.split(None, 5)[5].strip() for line in found.stdout.decode(errors="replace").splitlines()
              if len(line.split(None, 5)) == 6}
    if real not in mapped:
        return "a process given it in LD_PRELOAD does not load it (it is not among the process's mappings)"
    return None


def install_line(name):
    """The one line for runtime `name` when its library is missing: what it is and the apt package."""
    return "%s (%s OpenMP runtime) is not installed: install it with: sudo apt-get install %s" % (
        name, WHOSE[name], PACKAGES[name])


def resolve(names, env, dirs=None, loads=load_problem):
    """The Runtimes of `names`; LLVM's library is the one `env` names in LIBRARY_SETTING, else the
    system's. Fails in one line naming the cause when it is asked for and missing (the setting's
    path, or the package to install), is no shared library of this machine, cannot take GCC-built
    programs, or is not loaded into a process given it as the programs are (`loads`). Called
    before any build."""
    found = []
    for name in names:
        if name == DEFAULT:
            found.append(Runtime(name))
            continue
        chosen = env.get(LIBRARY_SETTING)
        if chosen is not None:
            if not chosen.strip():
                fail("%s is set but empty: set it to a path of LLVM's %s, or unset it to take the system's" % (
                    LIBRARY_SETTING, SONAMES[name]))
            if not os.path.isfile(chosen):
                fail("%s=%s names %s: set it to a path of LLVM's %s, or unset it to take the system's" % (
                    LIBRARY_SETTING, chosen, file_kind(os.stat(chosen).st_mode) if os.path.exists(chosen) else "no file",
                    SONAMES[name]))
            path, where = chosen, "%s=%s" % (LIBRARY_SETTING, chosen)
        else:
            path = find_library(SONAMES[name], dirs)
            if path is None:
                fail(install_line(name))
            where = "%s at %s" % (name, path)
        cure = ("set %s to LLVM's %s, or unset it" % (LIBRARY_SETTING, SONAMES[name]) if chosen is not None else
                "reinstall Debian's with: sudo apt-get install --reinstall %s" % PACKAGES[name])
        problem = library_problem(path)
        if problem:
            fail("%s cannot be preloaded: %s; %s" % (where, problem, cure))
        if not carries_gnu_entry(path):
            fail("%s has no GNU entry points (%s), so GCC-built programs cannot run on it: %s" % (
                where, GNU_ENTRY.decode(), cure if chosen is not None else
                "install Debian's with: sudo apt-get install %s" % PACKAGES[name]))
        runtime = Runtime(name, path)
        problem = loads(runtime, env)
        if problem:
            fail("%s cannot be preloaded: %s; %s" % (where, problem, cure))
        found.append(runtime)
    return found


def linked_library(binary, env, soname=SONAMES[DEFAULT]):
    """The path the dynamic loader gives `binary` for `soname` under `env` (ldd), or None."""
    ldd = shutil.which("ldd", path=env.get("PATH")) or shutil.which("ldd")
    if ldd is None:
        return None
    try:
        text = subprocess.run([ldd, binary], env=env, capture_output=True, text=True, timeout=30).stdout
    except (OSError, subprocess.TimeoutExpired):
        return None
    match = re.search(r"^\s*%s => (/\S+)" % re.escape(soname), text, re.M)
    return match.group(1) if match else None


def package_of(path):
    """The Debian package that holds the file at `path` and its version, as "name version"; None
    where dpkg does not know it."""
    query = shutil.which("dpkg-query")
    if query is None:
        return None
    try:
        owner = subprocess.run([query, "-S", path], capture_output=True, text=True, timeout=30)
        name = owner.stdout.split(":", 1)[0].strip() if owner.returncode == 0 else ""
        if not name or "," in name:
            return None
        version = subprocess.run([query, "-W", "-f", "${Version}", name], capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return "%s %s" % (name, version.stdout.strip()) if version.returncode == 0 and version.stdout.strip() else None


def embedded_version(path):
    """The version a library's file names itself by (LLVM's "LLVM OMP version", GCC's comment), or None."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    for pattern in EMBEDDED_VERSIONS:
        match = re.search(pattern, data)
        if match:
            return " ".join(g.decode(errors="replace") for g in match.groups())
    return None


def facts(runtime, probe, env):
    """The machine facts of one runtime: the library its programs take (for libgomp, what the loader
    gives `probe`, a binary linked as the programs are, if any), the file it resolves to, its Debian package
    and version (else the version it names itself by) and how a program is put on it."""
    library = runtime.library or (linked_library(probe, runtime.env(env)) if probe else None)
    name, how = runtime.name, runtime.how
    if runtime.library is None and library is None and probe:
        llvm = linked_library(probe, env, SONAMES["libomp"])   # a Clang build links LLVM's runtime itself
        if llvm:
            library, name, how = llvm, "libomp", "as linked (%s)" % SONAMES["libomp"]
    real = os.path.realpath(library) if library else None
    return {"name": name, "how": how, "library": library, "resolved": real,
            "version": (package_of(real) or embedded_version(real)) if real else None}


def check_tree(probe, env, where):
    """Stops when the programs of build tree `where`, linked as `probe` is, link LLVM's runtime
    themselves (a Clang build), on which runtimes are not a choice: they call LLVM's own entry
    points, which libgomp lacks."""
    if linked_library(probe, env) is None and linked_library(probe, env, SONAMES["libomp"]):
        fail("--openmp-runtime chooses the runtime of GCC-built programs, and those of %s link LLVM's libomp "
             "themselves (a Clang build): run them without it, or compare the trees (suite compare A B)" % where)


def facts_note(found):
    """The note that names each runtime of a run (its `facts`): its library, version and how a
    program was put on it."""
    return "the OpenMP runtimes: " + "; ".join("%s %s (%s%s)" % (
        f["name"], f["how"], f["resolved"] or "library not found", ", %s" % f["version"] if f["version"] else "")
        for f in found)


def suffix(runtime, runtimes):
    """What an entry's key and its table cell add for `runtime` among the run's `runtimes`: nothing
    when the run takes the default runtime alone, as every run did before runtimes were a setting."""
    return "" if [r.name for r in runtimes] == [DEFAULT] else " on %s" % runtime.name
