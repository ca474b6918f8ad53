"""What the programs take besides the command line, checked before any build or round so that a
mistake is said at once and not as a program's standard error after the rounds: the OpenMP and
OpenACC settings in the environment, and the programs of a --bin folder."""

import os
import subprocess

from .errors import fail

MAX_TEAM = 1024   # the largest team the runner starts: libgomp's thread stacks run out far above
WAIT_POLICIES = ("active", "passive")
DEVICE_TYPES = ("host", "nvidia", "radeon", "not_host", "default")   # the names libgomp knows
DEVICE_PROBE = "acc-device"


def whole(text):
    """The positive whole number written in `text` (blanks around it allowed), or None."""
    text = text.strip()
    return int(text) if text.isascii() and text.isdigit() and int(text) > 0 else None


def check_settings(env, offloaded):
    """Fails with one line on an OpenMP setting the runtime would refuse or warn about, or an
    OpenACC device type it does not know (when `offloaded`: pairs-offload runs)."""
    if "OMP_NUM_THREADS" in env:
        value = env["OMP_NUM_THREADS"]
        sizes = [whole(item) for item in value.split(",")]
        if not value.strip() or None in sizes:
            fail("OMP_NUM_THREADS=%s: give team sizes, positive whole numbers separated by commas (as 4 or 4,2), "
                 "or unset it" % value)
        if max(sizes) > MAX_TEAM:
            fail("OMP_NUM_THREADS=%s: teams of more than %d threads are not run" % (value, MAX_TEAM))
    if "OMP_THREAD_LIMIT" in env and whole(env["OMP_THREAD_LIMIT"]) is None:
        fail("OMP_THREAD_LIMIT=%s: give a positive whole number, or unset it" % env["OMP_THREAD_LIMIT"])
    if "OMP_WAIT_POLICY" in env and env["OMP_WAIT_POLICY"].strip().lower() not in WAIT_POLICIES:
        fail("OMP_WAIT_POLICY=%s: give active or passive, or unset it" % env["OMP_WAIT_POLICY"])
    if offloaded and "ACC_DEVICE_TYPE" in env and env["ACC_DEVICE_TYPE"].strip().lower() not in DEVICE_TYPES:
        fail("ACC_DEVICE_TYPE=%s: give one of %s, or unset it" % (env["ACC_DEVICE_TYPE"], ", ".join(DEVICE_TYPES)))


def check_device(env, device):
    """Fails with one line when ACC_DEVICE_TYPE asks for a device that the runtime, as the acc-device
    probe found (`device`), refused: pairs-offload would fail in every run. A probe that could not
    run (stand-ins without it) tells nothing."""
    asked = env.get("ACC_DEVICE_TYPE", "").strip().lower()
    if asked and asked != "host" and not device.offloads and (device.note or "").startswith(DEVICE_PROBE + " exited"):
        fail("ACC_DEVICE_TYPE=%s: the OpenACC runtime offers no such device here (%s); set host or unset it" % (
            env["ACC_DEVICE_TYPE"], device.note))


def check_runtime(tool, env):
    """Fails with the runtime's own line when the OpenMP runtime (libgomp, or LLVM's libomp) warns
    about a setting of `env` as `tool` (a program linked with it, run briefly) starts: the settings
    the checks above do not know."""
    try:
        found = subprocess.run(tool, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
    except (OSError, subprocess.TimeoutExpired):
        return
    complaints = [line.strip() for line in found.stderr.splitlines() if line.startswith(("libgomp:", "OMP: Warning",
                                                                                           "OMP: Error"))]
    if complaints:
        fail("the OpenMP runtime refuses a setting of the environment: %s" % complaints[0])


ELF = b"\x7fELF"


def check_program(path):
    """Fails with one line unless `path` is a program this machine can start: an executable file,
    an ELF binary or a script whose #! interpreter is there."""
    if not os.path.lexists(path):
        fail("no program %s in %s" % (os.path.basename(path), os.path.dirname(path)))
    if os.path.isdir(path):
        fail("%s is a folder, not a program" % path)
    if not os.path.isfile(path):
        fail("%s is not a program (%s)" % (path, "a link to nothing" if os.path.islink(path) else "no regular file"))
    if not os.access(path, os.X_OK):
        fail("%s is not executable" % path)
    try:
        with open(path, "rb") as f:
            start = f.read(256)
    except OSError as error:
        fail("cannot read %s: %s" % (path, error.strerror))
    if start.startswith(ELF):
        return
    if not start.startswith(b"#!"):
        fail("%s is not a program: neither a binary nor a script with a #! line" % path)
    words = start[2:].split(b"\n")[0].split()
    interpreter = words[0].decode(errors="replace") if words else ""
    if not interpreter or not os.path.isabs(interpreter) or not os.access(interpreter, os.X_OK) or \
            os.path.isdir(interpreter):
        fail("%s names the interpreter '%s' on its #! line, which is not a program here" % (path, interpreter))


def check_bin(bin_dir, selected):
    """Fails with one line unless the --bin folder holds a program for every one of `selected`."""
    if not os.path.exists(bin_dir):
        fail("--bin %s does not exist" % bin_dir)
    if not os.path.isdir(bin_dir):
        fail("--bin %s is a file, not a folder of programs" % bin_dir)
    for p in selected:
        check_program(os.path.join(bin_dir, p.name))
