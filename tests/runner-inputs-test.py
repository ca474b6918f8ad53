#!/usr/bin/env python3
"""Tests of what the programs take besides the command line, checked before any work: the OpenMP
and OpenACC settings, the --bin folder's programs, and the device a setting asks for."""
import os
import sys
import tempfile
import unittest

import runner_fixtures  # noqa: F401  (puts the runner on the import path)
from runner.base import inputs, programs
from runner.base.errors import SuiteError
from runner.records.run_report import Device


class SettingsTest(unittest.TestCase):
    def test_settings(self):
        cases = [  # the environment, whether pairs-offload runs, the message (None: accepted)
            ({}, True, None),
            ({"OMP_NUM_THREADS": "4"}, False, None),
            ({"OMP_NUM_THREADS": " 4,2 "}, False, None),
            ({"OMP_NUM_THREADS": "1024"}, False, None),
            ({"OMP_NUM_THREADS": "\u00b2"}, False, "OMP_NUM_THREADS=\u00b2: give team sizes"),
            ({"OMP_NUM_THREADS": "0"}, False, "OMP_NUM_THREADS=0: give team sizes"),
            ({"OMP_NUM_THREADS": "-1"}, False, "OMP_NUM_THREADS=-1: give team sizes"),
            ({"OMP_NUM_THREADS": ""}, False, "OMP_NUM_THREADS=: give team sizes"),
            ({"OMP_NUM_THREADS": "2,max"}, False, "OMP_NUM_THREADS=2,max: give team sizes"),
            ({"OMP_NUM_THREADS": "1.5"}, False, "OMP_NUM_THREADS=1.5: give team sizes"),
            ({"OMP_NUM_THREADS": "99999999999"}, False, "teams of more than 1024 threads are not run"),
            ({"OMP_THREAD_LIMIT": "8"}, False, None),
            ({"OMP_THREAD_LIMIT": "0"}, False, "OMP_THREAD_LIMIT=0: give a positive whole number"),
            ({"OMP_THREAD_LIMIT": "many"}, False, "OMP_THREAD_LIMIT=many: give a positive whole number"),
            ({"OMP_WAIT_POLICY": "PASSIVE"}, False, None),
            ({"OMP_WAIT_POLICY": "bogus"}, False, "OMP_WAIT_POLICY=bogus: give active or passive"),
            ({"ACC_DEVICE_TYPE": "nvidia"}, True, None),
            ({"ACC_DEVICE_TYPE": "bogus"}, True, "ACC_DEVICE_TYPE=bogus: give one of host, nvidia"),
            ({"ACC_DEVICE_TYPE": "bogus"}, False, None),   # no program reads it
        ]
        for env, offloaded, message in cases:
            with self.subTest(env=env, offloaded=offloaded):
                if message is None:
                    inputs.check_settings(env, offloaded)
                    continue
                with self.assertRaises(SuiteError) as caught:
                    inputs.check_settings(env, offloaded)
                self.assertIn(message, str(caught.exception))

    def test_device_asked_for(self):
        missing = Device("host", note="acc-device exited 1: libgomp: device type nvidia not supported")
        cases = [  # ACC_DEVICE_TYPE, where acc-device found the kernels run, refused
            ("nvidia", missing, True), ("nvidia", Device("nvidia", 0, "A100"), False),
            ("host", Device("host"), False), (None, missing, False),
            ("nvidia", Device("host", note="no acc-device in /stand-ins: taken as host"), False)]
        for value, device, refused in cases:
            with self.subTest(value=value, device=device.type):
                env = {} if value is None else {"ACC_DEVICE_TYPE": value}
                if not refused:
                    inputs.check_device(env, device)
                    continue
                with self.assertRaises(SuiteError) as caught:
                    inputs.check_device(env, device)
                self.assertIn("ACC_DEVICE_TYPE=nvidia: the OpenACC runtime offers no such device here", str(
                    caught.exception))


class ProgramsTest(unittest.TestCase):
    def test_bin_entries(self):
        with tempfile.TemporaryDirectory() as tmp:
            def entry(name, text=None, mode=0o755):
                path = os.path.join(tmp, name)
                if text is None:
                    os.mkdir(path)
                else:
                    with open(path, "wb") as f:
                        f.write(text)
                    os.chmod(path, mode)
                return path
            cases = [  # the entry, the message (None: a program)
                (entry("script", b"#!/bin/sh\necho 1\n"), None),
                (entry("env-script", b"#!/usr/bin/env python3\n"), None),
                (entry("binary", open(sys.executable, "rb").read(64)), None),
                (entry("folder"), "is a folder, not a program"),
                (entry("no-interpreter", b"#!/no/such/sh\n"), "names the interpreter '/no/such/sh'"),
                (entry("relative", b"#!sh\n"), "names the interpreter 'sh'"),
                (entry("text", b"echo 1\n"), "is not a program: neither a binary nor a script"),
                (entry("empty", b""), "is not a program: neither a binary nor a script"),
                (entry("plain", b"#!/bin/sh\n", 0o644), "is not executable"),
                (os.path.join(tmp, "missing"), "no program missing in"),
            ]
            os.symlink(os.path.join(tmp, "gone"), os.path.join(tmp, "dangling"))
            cases.append((os.path.join(tmp, "dangling"), "a link to nothing"))
            for path, message in cases:
                with self.subTest(path=os.path.basename(path)):
                    if message is None:
                        inputs.check_program(path)
                        continue
                    with self.assertRaises(SuiteError) as caught:
                        inputs.check_program(path)
                    self.assertIn(message, str(caught.exception))
            fill = [programs.BY_NAME["fill-only"]]
            for folder, message in ((os.path.join(tmp, "nope"), "does not exist"),
                                    (os.path.join(tmp, "script"), "is a file, not a folder of programs")):
                with self.subTest(folder=folder), self.assertRaises(SuiteError) as caught:
                    inputs.check_bin(folder, fill)
                self.assertIn(message, str(caught.exception))


if __name__ == "__main__":
    unittest.main(verbosity=2)
