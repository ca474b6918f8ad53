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
from dataclasses import dataclass

from .errors import fail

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


def install_line(name):
    """The one line for runtime `name` when its library is missing: what it is and the apt package."""
    return "%s (%s OpenMP runtime) is not installed: install it with: sudo apt-get install %s" % (
        name, WHOSE[name], PACKAGES[name])


def resolve(names, env, dirs=None):
    """The Runtimes of `names`; LLVM's library is the one `env` names in LIBRARY_SETTING, else the
    system's. Fails in one line with the package to install when it is asked for and missing, or
    cannot take GCC-built programs. Called before any build."""
    found = []
    for name in names:
        if name == DEFAULT:
            found.append(Runtime(name))
            continue
        chosen = env.get(LIBRARY_SETTING)
        path = find_library(SONAMES[name], dirs) if not chosen else chosen if os.path.isfile(chosen) else None
        if path is None:
            fail(install_line(name) if not chosen else "%s=%s is no file: %s" % (
                LIBRARY_SETTING, chosen, install_line(name)))
        if not carries_gnu_entry(path):
            fail("%s at %s has no GNU entry points (%s), so GCC-built programs cannot run on it: install "
                 "Debian's with: sudo apt-get install %s" % (name, path, GNU_ENTRY.decode(), PACKAGES[name]))
        found.append(Runtime(name, path))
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
