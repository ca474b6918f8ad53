"""Small records for the runner's module tests: results and reports with chosen times, and the
runner's package on the import path."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), ".."))

from runner.records.run_report import Machine, ProgramResult, Report, Run, ScalingRow, Summary  # noqa: E402
from runner.base.kinds import Check  # noqa: E402

SMALL_LINE = "0 0 16331 21720 32534 43513 48959 65535"


def runs(walls):
    """A warm-up run and one counted run per wall time."""
    made = [Run(wall_s=w, user_s=w, sys_s=0.0, maxrss_kib=1500, exit=0, stdout=SMALL_LINE + "\n", stderr="",
                counted=True, round=k + 1) for k, w in enumerate(walls)]
    return [Run(wall_s=walls[0], user_s=walls[0], sys_s=0.0, maxrss_kib=1500, exit=0, stdout=SMALL_LINE + "\n",
                stderr="")] + made


def result(program, walls, team=1, load=(0.5, 0.5, 0.5), n=100000, expected=SMALL_LINE, group="small", **extra):
    made = runs(walls)
    return ProgramResult(program=program, method="m", n=n, group=group, team=team, expected=expected, verdict=Check.OK,
                         problems=[], runs=made, summary=Summary.of(made), work={}, rates={}, load=list(load),
                         **extra)


def row(program, team, walls, load=(0.5, 0.5, 0.5)):
    made = runs(walls)
    return ScalingRow(program=program, team=team, requested=team, verdict=Check.OK, problems=[], runs=made,
                      summary=Summary.of(made), rates={}, load=list(load))


def machine(**changes):
    facts = dict(hostname="h", os="Debian GNU/Linux 12", kernel="6.1", cpu_model="AMD EPYC", logical_cpus=15,
                 physical_cores=15, usable_cpus=15, cpu_quota=None, memory_bytes=1 << 34,
                 compiler={"path": "/usr/bin/c++", "version": "c++ 12.2.0"}, build_type="Release", native="ON",
                 program_flags={"pairs-serial": "-O3 -march=native"}, offload={"image": None, "isa": None, "setting": "AUTO", "cache": {}},
                 environment={})
    facts.update(changes)
    return Machine(**facts)


def report(programs, scaling=(), repeat=5, **machine_changes):
    return Report(started="2026-12-30T08:00:00+0000", command=["suite", "run"], repeat=repeat, team_sizes=[],
                  bin="/b", peak_rss_exact=True, machine=machine(**machine_changes), quota_note=None, notes=[], verdict=Check.OK,
                  failures=[], warnings=[], programs=list(programs), scaling=list(scaling))
