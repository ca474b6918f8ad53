"""The machine facts a time depends on, read once per run: the CPU and its quota, memory, the
compiler and each program's flags (compile_commands.json), the offload build (the CMake cache),
the runtime settings, and where the OpenACC runtime runs kernels (the acc-device probe)."""

import json
import os
import platform
import re
import shlex
import subprocess
import time

from ..base.programs import BY_NAME
from ..records.run_report import CpuUse, Device, Machine
from ..base.kinds import Caution, Noise

# Environment variables that choose thread teams, devices and runtime behaviour.
RUNTIME_PREFIXES = ("OMP_", "GOMP_", "ACC_")
PROBE = "acc-device"
DEVICE_SETTINGS = {"host": "host", "device": "nvidia"}   # --device name to ACC_DEVICE_TYPE


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


def usable_cpus():
    """The CPUs this process may run on, which is what the OpenMP runtime sizes its teams by."""
    return len(os.sched_getaffinity(0))


def without_runtime_settings(env):
    """`env` without the OpenMP and OpenACC settings, for the helpers whose results must not
    depend on them (the oracle, the work counts)."""
    return {k: v for k, v in env.items() if not k.startswith(RUNTIME_PREFIXES)}


def runtime_settings(env):
    """The OpenMP and OpenACC settings in `env`."""
    return {k: v for k, v in sorted(env.items()) if k.startswith(RUNTIME_PREFIXES)}


def cpu_quota(cgroup_root="/sys/fs/cgroup", proc_cgroup="/proc/self/cgroup"):
    """The CPU time this process's cgroup may use, in CPUs, with where it was read; None when no
    limit is set. Reads cgroup v2's cpu.max or v1's cpu.cfs_quota_us, from the process's own
    cgroup up to the root, and keeps the tightest."""
    membership = read_text(proc_cgroup) or ""
    found = None
    for line in membership.splitlines():
        parts = line.split(":", 2)
        if len(parts) != 3:
            continue
        hierarchy, controllers, path = parts
        if hierarchy == "0" and controllers == "":
            base, v2 = cgroup_root, True
        elif "cpu" in controllers.split(","):
            base, v2 = os.path.join(cgroup_root, controllers), False
            if not os.path.isdir(base):
                base = os.path.join(cgroup_root, "cpu")
        else:
            continue
        relative = path.strip("/")
        while True:
            directory = os.path.join(base, relative) if relative else base
            limit = read_quota(directory, v2)
            if limit is not None and (found is None or limit["cpus"] < found["cpus"]):
                found = limit
            if not relative:
                break
            relative = os.path.dirname(relative)
    return found


def read_quota(directory, v2):
    """The quota set in one cgroup directory, or None."""
    if v2:
        text = read_text(os.path.join(directory, "cpu.max"))
        fields = text.split() if text else []
        if len(fields) != 2 or fields[0] == "max":
            return None
        quota, period = int(fields[0]), int(fields[1])
        source = os.path.join(directory, "cpu.max")
    else:
        quota_text = read_text(os.path.join(directory, "cpu.cfs_quota_us"))
        period_text = read_text(os.path.join(directory, "cpu.cfs_period_us"))
        if not quota_text or not period_text or int(quota_text) < 0:
            return None
        quota, period = int(quota_text), int(period_text)
        source = os.path.join(directory, "cpu.cfs_quota_us")
    return {"cpus": quota / period, "quota_us": quota, "period_us": period, "source": source} if period > 0 else None


def quota_note(quota, cpus):
    """The warning when the cgroup grants less CPU time than the CPUs the runtime sees, else None."""
    if quota is None or quota["cpus"] >= cpus:
        return None
    return ("the CPU quota of this process's cgroup is %.2f CPUs (%s) but %d CPUs are visible; the OpenMP "
            "runtime sizes its default team by the visible CPUs and does not see the quota, so teams larger "
            "than %.2f threads share that time" % (quota["cpus"], quota["source"], cpus, quota["cpus"]))


def cmake_cache(build_dir):
    """The entries of the build tree's CMake cache, name to value."""
    entries = {}
    for line in (read_text(os.path.join(build_dir, "CMakeCache.txt")) or "").splitlines():
        match = re.match(r"^([A-Za-z_][A-Za-z0-9_.+-]*):[A-Z]+=(.*)$", line)
        if match:
            entries[match.group(1)] = match.group(2)
    return entries


def compile_commands(build_dir):
    """Each source's compile commands in the build tree, source path (relative to the source tree
    where it lies inside it) to the argument lists of every target that compiles it; empty when the
    tree exports none."""
    try:
        with open(os.path.join(build_dir, "compile_commands.json")) as f:
            entries = json.load(f)
    except (OSError, ValueError):
        return {}
    commands = {}
    for entry in entries if isinstance(entries, list) else []:
        source = os.path.normpath(os.path.join(entry.get("directory", ""), entry.get("file", "")))
        arguments = entry.get("arguments") or shlex.split(entry.get("command", ""))
        commands.setdefault(source, []).append(arguments)
    return commands


def flags_of(arguments, source, source_dir):
    """The options of one compile command: without the compiler, the source and the output, and with
    the source folder named SOURCE, so that two checkouts built alike have the same flags."""
    flags, skip = [], False
    for argument in arguments[1:]:
        if skip:
            skip = False
        elif argument in ("-o", "-c"):   # each followed by the object or the source
            skip = True
        elif os.path.normpath(argument) != source:
            flags.append(argument.replace(source_dir.rstrip("/") + "/", "SOURCE/"))
    return " ".join(flags)


def program_flags(build_dir, source_dir):
    """Each program's compile options as compile_commands.json records them, the source folder
    named SOURCE."""
    commands = compile_commands(build_dir)
    flags = {}
    for name in BY_NAME:
        source = os.path.normpath(os.path.join(source_dir, "programs", name + ".cpp"))
        if source in commands:  # the program's own target; the tests may build its source at other lengths
            own = [a for a in commands[source] if "CMakeFiles/%s.dir/" % name in output_of(a)]
            flags[name] = flags_of((own or commands[source])[0], source, os.path.normpath(source_dir))
    return flags


def output_of(arguments):
    """The object file a compile command writes, or "" without -o."""
    return next((arguments[i + 1] for i, a in enumerate(arguments[:-1]) if a == "-o"), "")


def has_target_source(build_dir, source_dir, relative):
    """Whether the configured build compiles `relative` (a path in the source tree)."""
    return os.path.normpath(os.path.join(source_dir, relative)) in compile_commands(build_dir)


def offload_facts(cache):
    """The offload build of pairs-offload as configure found it, from the CMake cache."""
    enabled = cache.get("SORTSUITE_OFFLOAD_ENABLED", "").upper() in ("ON", "1", "TRUE", "YES")
    return {"image": "nvptx-none" if enabled else None,
            "isa": (cache.get("SORTSUITE_OFFLOAD_ISA") or None) if enabled else None,
            "setting": cache.get("SORTSUITE_OFFLOAD"),
            "cache": {k: v for k, v in sorted(cache.items())
                      if re.search("OFFLOAD|OPENACC", k) and "-STRINGS" not in k}}


def probe_device(bin_dir, env):
    """Where kernels run under `env`, as acc-device (built beside the programs) reports it: the
    host, or a device type, number and name. A missing probe, or one that fails or prints no
    device, gives the host with a note saying so (the probe's message when it failed)."""
    path = os.path.join(bin_dir, PROBE)
    if not os.access(path, os.X_OK):
        return Device("host", note="no %s in %s: taken as host" % (PROBE, bin_dir))
    try:
        result = subprocess.run([path], env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=120)
    except (OSError, subprocess.TimeoutExpired) as error:
        return Device("host", note="%s could not run: %s" % (PROBE, error))
    if result.returncode != 0:
        message = result.stderr.strip().splitlines()
        return Device("host", note="%s exited %d: %s" % (PROBE, result.returncode,
                                                         message[-1] if message else "no message"))
    line = result.stdout.strip()
    if line == "host":
        return Device("host")
    fields = line.split(None, 2)
    if len(fields) >= 2 and fields[0].isalnum() and fields[1].isdigit() and fields[0] != "host":
        return Device(fields[0], int(fields[1]), fields[2] if len(fields) == 3 else "")
    return Device("host", note="%s printed %r, which names no device: taken as host" % (PROBE, line))


def compiler_version(path):
    """The first line of the compiler's --version, or empty."""
    if not path:
        return ""
    try:
        return subprocess.run([path, "--version"], capture_output=True, text=True).stdout.split("\n")[0]
    except OSError:
        return ""


def machine(build_dir, source_dir, quota, env):
    """The machine facts of this run."""
    cpuinfo = read_text("/proc/cpuinfo") or ""
    models = re.findall(r"^model name\s*:\s*(.*)$", cpuinfo, re.M)
    cores = set(re.findall(r"^physical id\s*:\s*(\d+)$.*?^core id\s*:\s*(\d+)$", cpuinfo, re.M | re.S))
    meminfo = re.search(r"^MemTotal:\s*(\d+) kB", read_text("/proc/meminfo") or "", re.M)
    release = re.search(r'^PRETTY_NAME="?([^"\n]*)', read_text("/etc/os-release") or "", re.M)
    cache = cmake_cache(build_dir)
    compiler = cache.get("CMAKE_CXX_COMPILER", "")
    return Machine(
        hostname=platform.node(),
        os=release.group(1) if release else platform.system(),
        kernel=platform.release(),
        cpu_model=models[0] if models else platform.processor(),
        logical_cpus=os.cpu_count(),
        physical_cores=len(cores) or None,
        usable_cpus=usable_cpus(),
        cpu_quota=quota,
        memory_bytes=int(meminfo.group(1)) * 1024 if meminfo else None,
        compiler={"path": compiler, "version": compiler_version(compiler)},
        build_type=cache.get("CMAKE_BUILD_TYPE"),
        native=cache.get("SORTSUITE_NATIVE"),
        program_flags=program_flags(build_dir, source_dir),
        offload=offload_facts(cache),
        environment=runtime_settings(env),
    )


def busy_cpus(samples=10, interval_s=0.01, stat="/proc/stat", cpus=None):
    """How many of the CPUs the runner may use (`cpus`, default its affinity) other processes keep
    busy now: their busy share over samples x interval_s by the kernel's per-CPU counts, summed;
    where the system gives no per-CPU counts, the median over a few samples of the runnable tasks
    the kernel counts (procs_running) machine-wide, less the runner itself; None where it says
    neither. Unlike the load average it does not still count a build that just ended, nor the
    runner's own programs of the last minute, nor work on CPUs the runner may not use."""
    before = read_text(stat) or ""
    if re.search(r"^cpu\d+ ", before, re.M):
        time.sleep(samples * interval_s)
        usable = cpus if cpus is not None else os.sched_getaffinity(0)
        return busy_of(before, read_text(stat) or "", usable)
    found = []
    for k in range(samples):
        match = re.search(r"^procs_running\s+(\d+)$", read_text(stat) or "", re.M)
        if match is None:
            return None
        found.append(max(0, int(match.group(1)) - 1))
        if k + 1 < samples:
            time.sleep(interval_s)
    found.sort()
    return found[len(found) // 2]


def cpu_counts(text):
    """Per CPU of a /proc/stat text: (its busy time, its whole time) in the kernel's ticks."""
    found = {}
    for match in re.finditer(r"^cpu(\d+) +(.*)$", text, re.M):
        ticks = [int(x) for x in match.group(2).split()]
        idle = sum(ticks[3:5])   # idle and iowait
        whole = sum(ticks[:8])   # guest time is counted in user time already
        found[int(match.group(1))] = (whole - idle, whole)
    return found


def busy_of(before, after, cpus):
    """How many of `cpus` were busy between two /proc/stat texts, as the sum of their busy shares, rounded."""
    first, second = cpu_counts(before), cpu_counts(after)
    busy = 0.0
    for cpu in cpus:
        if cpu in first and cpu in second and second[cpu][1] > first[cpu][1]:
            busy += (second[cpu][0] - first[cpu][0]) / (second[cpu][1] - first[cpu][1])
    return round(busy)


MANY_JOINS = 1000   # a program with fewer joins loses to a busy machine only its share of the CPUs


def busy_note(key, team, joins, busy, cpus, load):
    """The warning for a threaded program of `joins` joins about to run with a team of `team` when
    other processes keep `busy` of the `cpus` usable CPUs busy, or None while all but an eighth of
    its team find free CPUs."""
    if busy is None or team < 2 or (joins or 0) < MANY_JOINS or cpus - busy >= team - team // 8:
        return None
    if team > cpus:
        return Caution(Noise.TEAM_OVER_CPUS, dict(key=key, team=team, cpus=cpus, joins=joins))
    return Caution(Noise.BUSY_CPUS, dict(key=key, busy=busy, cpus=cpus, load=load, team=team, joins=joins))


BUSY_SHARE = 0.2    # a CPU whose time other processes take this share of is busy: a team member there waits
LOAD_WINDOW_S = 0.5   # how long the CPUs are watched before the rounds


def cpu_shares(cpus, window_s=LOAD_WINDOW_S, stat="/proc/stat"):
    """Each of `cpus`' busy share (0 to 1) over the next `window_s` seconds by the kernel's per-CPU
    counts, while the runner itself waits: what other processes take of it; empty where the system
    gives no per-CPU counts."""
    before = read_text(stat) or ""
    if not re.search(r"^cpu\d+ ", before, re.M):
        return {}
    time.sleep(window_s)
    first, second = cpu_counts(before), cpu_counts(read_text(stat) or "")
    shares = {}
    for cpu in sorted(cpus):
        if cpu in first and cpu in second and second[cpu][1] > first[cpu][1]:
            shares[cpu] = max(0.0, min(1.0, (second[cpu][0] - first[cpu][0]) / (second[cpu][1] - first[cpu][1])))
    return shares


def parse_cpu_list(text):
    """The CPU numbers of a list such as "0-3,8" (taskset's and the kernel's form); ValueError with
    what is wrong otherwise."""
    cpus = set()
    for part in text.split(","):
        low, dash, high = part.strip().partition("-")
        if not (low.isascii() and low.isdigit() and (not dash or high.isascii() and high.isdigit())):
            raise ValueError("'%s' is not a CPU number or a range such as 0-3" % part.strip())
        first, last = int(low), int(high) if dash else int(low)
        if last < first:
            raise ValueError("'%s' is a range that ends before it starts" % part.strip())
        if last >= 1 << 16:
            raise ValueError("'%s' names a CPU beyond any machine's" % part.strip())
        cpus.update(range(first, last + 1))
    return cpus


def cpu_list(cpus):
    """CPU numbers in the kernel's list form: 0-3,8."""
    spans, ordered = [], sorted(cpus)
    for cpu in ordered:
        if spans and cpu == spans[-1][1] + 1:
            spans[-1][1] = cpu
        else:
            spans.append([cpu, cpu])
    return ",".join("%d" % a if a == b else "%d-%d" % (a, b) for a, b in spans)


def choose_cpus(allowed, asked, shares, busy_share=BUSY_SHARE):
    """The CPUs the rounds run on, as a CpuUse: those of `asked` (--cpus) where given, else the
    idle ones of `allowed` by `shares` (every allowed CPU when none is idle)."""
    busy = sorted(c for c in allowed if shares.get(c, 0.0) >= busy_share)
    if asked is not None:
        used = sorted(asked)
    else:
        used = sorted(set(allowed) - set(busy)) or sorted(allowed)
    return CpuUse(allowed=sorted(allowed), window_s=LOAD_WINDOW_S if shares else 0.0, busy_share=busy_share,
                  shares={str(c): round(s, 3) for c, s in sorted(shares.items())}, busy=busy, used=used,
                  chosen="--cpus" if asked is not None else "idle" if len(used) < len(allowed) else "all")


def widened(use, team):
    """The CPUs a team of `team` runs on: the CPUs of the run, and where the team outnumbers them the
    least busy of the other CPUs of the machine it may use, until each member has one."""
    if team <= len(use.used):
        return None
    others = sorted((c for c in use.allowed if c not in use.used),
                    key=lambda c: (use.shares.get(str(c), 0.0), c))
    return frozenset(use.used + others[:team - len(use.used)])


def cpu_line(use):
    """The one line said before the rounds: which CPUs are busy and how busy, and where the rounds run."""
    if not use.shares:
        return "the CPUs' load cannot be read here (no per-CPU counts in /proc/stat); the rounds run on CPUs %s" % (
            cpu_list(use.used))
    if use.busy:
        busy = "other processes keep CPU%s %s busy (%s)" % ("s" if len(use.busy) > 1 else "", cpu_list(use.busy),
                                                          ", ".join("%d%%" % round(100 * use.shares[str(c)])
                                                                    for c in use.busy))
    else:
        busy = "no CPU is busy with other processes (each under %d%% over %.1f s)" % (
            round(100 * use.busy_share), use.window_s)
    where = {"--cpus": "as --cpus asks", "idle": "the idle ones", "all": "all of them"}[use.chosen]
    if use.chosen == "all" and use.busy:
        where = "all of them, as none is idle: the threaded programs' joins wait for busy members"
    return "%s; the rounds run on CPU%s %s, %s" % (busy, "s" if len(use.used) > 1 else "", cpu_list(use.used), where)
