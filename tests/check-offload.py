#!/usr/bin/env python3
"""Checks what the offload build put into pairs-offload: the nvptx image and its registration
(or their absence in a host-only build), element-wide array accesses in the device code, a link
without text relocations; the acc-device probe; and the program sent to an NVIDIA device: its run
there where the probe finds one (skipped otherwise), the runtime's refusal where it finds none."""
import argparse
import json
import os
import re
import subprocess
import sys

KERNEL_PREFIX = "_Z8PairSortv$_omp_fn$"  # the outlined kernels E, O and C of PairSort
REGISTER = "GOMP_offload_register_ver"
NO_DEVICE = "libgomp: device type nvidia not supported"
PROBE_LINE = re.compile(r"host|(nvidia|amdgcn) \d+ \S.*")  # what acc-device may print
LAUNCH = re.compile(r"nvptx_exec: kernel (\S+): launch")  # the nvptx plugin's GOMP_DEBUG line
SKIP = 77  # the tests' SKIP_RETURN_CODE


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def readelf(opts, *flags):
    return subprocess.run([opts.readelf, "-W", *flags, opts.program], capture_output=True, text=True,
                          check=True).stdout


def check_image(opts):
    """The registration call is imported and the PTX of exactly the three kernels is present."""
    registers = [line for line in readelf(opts, "--dyn-syms").splitlines()
                 if " UND " in line and f" {REGISTER}@" in line]
    with open(opts.program, "rb") as binary:
        text = binary.read().decode("latin-1")
    kernels = sorted(set(re.findall(r"\.entry (\S+) \(", text)))
    targets = sorted(set(re.findall(r"^\.target (\S+)$", text, re.MULTILINE)))
    if opts.expect == "absent":
        if registers or kernels:
            fail(f"a host-only build carries an offload image: {registers} {kernels}")
        print("ok: no offload image, no registration")
        return
    if not registers:
        fail(f"{opts.program} does not import {REGISTER}")
    if kernels != [f"{KERNEL_PREFIX}{k}" for k in range(3)]:
        fail(f"PTX entries {kernels}, expected the three kernels {KERNEL_PREFIX}0..2")
    if ".address_size 64" not in text:
        fail("the PTX does not declare 64-bit addresses")
    if opts.target and targets != [opts.target]:
        fail(f"PTX targets {targets}, expected [{opts.target!r}]")
    print(f"ok: {REGISTER} imported; PTX for {', '.join(targets)} with entries {', '.join(kernels)}")


def kernel_bodies(text):
    """The PTX text of each function definition in the image, by name."""
    return {name: body for name, body in
            re.findall(r"// BEGIN FUNCTION DEF: (\S+)\n(.*?)(?=// BEGIN |\x00|\Z)", text, re.DOTALL)}


def check_accesses(opts):
    """Kernels E and O load and store the array as 16-bit elements and exchange with 16-bit min and
    max: the host's form, a pair as one 32-bit word, would reach the odd phase's pairs at odd
    element positions byte by byte on the GPU (and shows as a 32-bit max and a rotate). Kernel C
    reads 16-bit elements too."""
    with open(opts.program, "rb") as binary:
        bodies = kernel_bodies(binary.read().decode("latin-1"))
    for k in range(3):
        name = f"{KERNEL_PREFIX}{k}"
        if name not in bodies:
            fail(f"no PTX definition of {name}")
        body = bodies[name]
        ops = re.findall(r"^\s*(?:@\S+\s+)?([a-z][\w.]*)", body, re.MULTILINE)
        loads = [op for op in ops if op.startswith("ld.") and not op.startswith("ld.param")]
        stores = [op for op in ops if op.startswith("st.") and not op.startswith("st.param")]
        narrow = [op for op in loads + stores if re.search(r"\.[ubs]8$", op)]
        if narrow:
            fail(f"{name} reaches memory byte by byte: {sorted(set(narrow))}")
        if not any(op.endswith(".u16") for op in loads):
            fail(f"{name} loads no 16-bit element: {sorted(set(loads))}")
        if k == 2:
            continue
        word = [op for op in ops if op in ("max.u32", "min.u32") or op.startswith("shf.")]
        if word:
            fail(f"{name} exchanges a pair as one word: {sorted(set(word))}")
        if len(stores) < 2 or any(not re.search(r"\.[ub]16$", op) for op in stores):
            fail(f"{name} stores other than two 16-bit elements: {stores}")
        if "min.u16" not in ops or "max.u16" not in ops:
            fail(f"{name} lacks the 16-bit min and max of the exchange")
    print("ok: kernels E and O load and store 16-bit elements and exchange by 16-bit min and max; "
          "kernel C loads 16-bit elements")


def check_relocations(opts):
    """No text relocation: the dynamic section has neither TEXTREL nor the TEXTREL flag."""
    dynamic = readelf(opts, "-d")
    if "TEXTREL" in dynamic:
        fail(f"{opts.program} has text relocations:\n{dynamic}")
    print("ok: no TEXTREL")


def runtime_env(**settings):
    """The test's environment without the runtime's own settings, then `settings`."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("ACC_", "GOMP_", "OMP_"))}
    env.update(settings)
    return env


def probe(path, env):
    """The probe's answer under env: its line (empty when the runtime refused) and its run."""
    run = subprocess.run([path], capture_output=True, env=env, text=True, check=False)
    lines = run.stdout.splitlines()
    if run.returncode != 0:
        if run.stdout:
            fail(f"the probe failed with status {run.returncode} but printed {run.stdout!r}")
        return "", run
    if len(lines) != 1 or not run.stdout.endswith("\n") or not PROBE_LINE.fullmatch(lines[0]):
        fail(f"the probe printed {run.stdout!r}, not one line 'host' or '<type> <number> <name>'")
    return lines[0], run


def check_probe(opts):
    """The probe (the program checked) prints 'host' when the host is asked for, a well-formed line by default, and for
    ACC_DEVICE_TYPE=nvidia either an nvidia line or the runtime's refusal on standard error."""
    line, run = probe(opts.program, runtime_env(ACC_DEVICE_TYPE="host"))
    if line != "host" or run.stderr:
        fail(f"ACC_DEVICE_TYPE=host: the probe printed {run.stdout!r}, standard error {run.stderr!r}")
    default, run = probe(opts.program, runtime_env())
    if not default:
        fail(f"without ACC_DEVICE_TYPE the probe failed: {run.stderr!r}")
    nvidia, run = probe(opts.program, runtime_env(ACC_DEVICE_TYPE="nvidia"))
    if not nvidia and NO_DEVICE not in run.stderr:
        fail(f"ACC_DEVICE_TYPE=nvidia: the probe failed without the runtime's message: {run.stderr!r}")
    if nvidia and not nvidia.startswith("nvidia "):
        fail(f"ACC_DEVICE_TYPE=nvidia: the probe printed {nvidia!r}")
    if default.startswith("nvidia ") and not nvidia:
        fail(f"the probe finds {default!r} by default but not with ACC_DEVICE_TYPE=nvidia")
    print(f"ok: host; by default {default!r}; nvidia: {nvidia or run.stderr.strip()!r}")


def skip(reason):
    print(f"SKIPPED: {reason}")
    sys.exit(SKIP)


def check_no_device(opts):
    """Where the probe finds no NVIDIA device, ACC_DEVICE_TYPE=nvidia makes pairs-offload fail as
    the runtime does: its message, a non-zero status, nothing on standard output."""
    env = runtime_env(ACC_DEVICE_TYPE="nvidia")
    found, _ = probe(opts.probe, env)
    if found:
        skip(f"the runtime has the device '{found}'; the device run is tested there")
    run = subprocess.run([opts.program], capture_output=True, env=env, text=True, check=False)
    if run.returncode == 0:
        fail(f"ACC_DEVICE_TYPE=nvidia without a device exited 0 and printed {run.stdout!r}")
    if NO_DEVICE not in run.stderr:
        fail(f"ACC_DEVICE_TYPE=nvidia: standard error {run.stderr!r} lacks {NO_DEVICE!r}")
    if run.stdout:
        fail(f"ACC_DEVICE_TYPE=nvidia without a device printed {run.stdout!r}")
    print(f"ok: status {run.returncode}, {run.stderr.strip()}")


def check_device(opts):
    """With ACC_DEVICE_TYPE=nvidia on a machine where the probe finds the device, pairs-offload
    prints the oracle's line byte for byte, exits 0, and the runtime's GOMP_DEBUG output shows
    kernels E and O launched on the device once per sweep and kernel C once per check."""
    env = runtime_env(ACC_DEVICE_TYPE="nvidia")
    found, run = probe(opts.probe, env)
    if not found:
        skip(f"no NVIDIA device for the OpenACC runtime ({run.stderr.strip() or 'the probe failed'})")
    counted = json.loads(subprocess.run([opts.work_count, "pairs-offload"], capture_output=True, text=True,
                                        check=True).stdout)
    work = counted["programs"]["pairs-offload"]
    expected = subprocess.run([opts.oracle, str(counted["n_small"]), "sorted"], capture_output=True, text=True,
                              check=True).stdout
    env["GOMP_DEBUG"] = "1"
    launches = {}
    with subprocess.Popen([opts.program], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                          text=True) as program:
        for line in program.stderr:
            launch = LAUNCH.search(line)
            if launch:
                launches[launch.group(1)] = launches.get(launch.group(1), 0) + 1
        printed = program.stdout.read()
    if program.returncode != 0 or printed != expected:
        fail(f"on {found}: status {program.returncode}, printed {printed!r}, expected {expected!r}")
    want = {f"{KERNEL_PREFIX}0": work["sweeps"], f"{KERNEL_PREFIX}1": work["sweeps"],
            f"{KERNEL_PREFIX}2": work["order_checks"]}
    if launches != want:
        fail(f"on {found}: device launches {launches}, expected {want}")
    print(f"ok: on {found} printed {expected.strip()!r}; device launches {launches}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("check", choices=("image", "accesses", "relocations", "probe", "no-device", "device"))
    parser.add_argument("--program", required=True)
    parser.add_argument("--readelf", default="readelf")
    parser.add_argument("--expect", choices=("present", "absent"), default="present")
    parser.add_argument("--target", default="", help="the one PTX .target expected; empty: any")
    parser.add_argument("--oracle")
    parser.add_argument("--probe", help="acc-device, linked as the program is")
    parser.add_argument("--work-count", help="work-count, for the sweeps and checks to expect")
    opts = parser.parse_args()
    checks = {"image": check_image, "accesses": check_accesses, "relocations": check_relocations,
              "probe": check_probe, "no-device": check_no_device, "device": check_device}
    checks[opts.check](opts)


if __name__ == "__main__":
    main()
