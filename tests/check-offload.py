#!/usr/bin/env python3
"""Checks what the offload build put into pairs-offload: the nvptx image and its registration
(or their absence in a host-only build), element-wide array accesses in the device code, a link
without text relocations, and the runtime's answer when the program is sent to an NVIDIA device."""
import argparse
import os
import re
import subprocess
import sys

KERNEL_PREFIX = "_Z15pairSortOffloadPti$_omp_fn$"  # the outlined kernels E, O and C
REGISTER = "GOMP_offload_register_ver"
NO_DEVICE = "libgomp: device type nvidia not supported"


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


def check_nvidia(opts):
    """ACC_DEVICE_TYPE=nvidia: without a device the runtime refuses with its message and a
    non-zero status; with one (a /dev/nvidia0 node) the GPU run must print the oracle's line."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("ACC_", "GOMP_", "OMP_"))}
    env["ACC_DEVICE_TYPE"] = "nvidia"
    run = subprocess.run([opts.program], capture_output=True, env=env, text=True, check=False)
    if os.path.exists("/dev/nvidia0"):
        expected = subprocess.run([opts.oracle, "100000", "sorted"], capture_output=True, text=True,
                                  check=True).stdout
        if run.returncode != 0 or run.stdout != expected:
            fail(f"on the GPU: status {run.returncode}, printed {run.stdout!r}, expected {expected!r}; "
                 f"standard error {run.stderr!r}")
        print(f"ok: the GPU run printed {expected}", end="")
        return
    if run.returncode == 0:
        fail(f"ACC_DEVICE_TYPE=nvidia without a device exited 0 and printed {run.stdout!r}")
    if NO_DEVICE not in run.stderr:
        fail(f"ACC_DEVICE_TYPE=nvidia: standard error {run.stderr!r} lacks {NO_DEVICE!r}")
    if run.stdout:
        fail(f"ACC_DEVICE_TYPE=nvidia without a device printed {run.stdout!r}")
    print(f"ok: status {run.returncode}, {run.stderr.strip()}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("check", choices=("image", "accesses", "relocations", "nvidia"))
    parser.add_argument("--program", required=True)
    parser.add_argument("--readelf", default="readelf")
    parser.add_argument("--expect", choices=("present", "absent"), default="present")
    parser.add_argument("--target", default="", help="the one PTX .target expected; empty: any")
    parser.add_argument("--oracle")
    opts = parser.parse_args()
    {"image": check_image, "accesses": check_accesses, "relocations": check_relocations, "nvidia": check_nvidia}[opts.check](opts)


if __name__ == "__main__":
    main()
