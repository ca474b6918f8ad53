"""`suite compare --openmp-runtime A,B`: the OpenMP programs of one build on two runtimes in the
same rounds, each program on A and on B back to back in random order, with the paired verdicts
that two builds get; and the region costs each runtime's floor probe takes in every round, set
side by side construct by construct and team by team, B over A round by round."""

import os
import time

from ..system import build
from ..render import documents
from . import publish
from ..measure import probing, rounds, verify
from ..base import inputs, stats
from ..system import runtimes
from .compare import fewest_rounds, paired_account, paired_rows
from ..base.errors import fail
from ..system.machine import cmake_cache
from ..system.process import become_subreaper
from ..base.programs import THREADED, BY_NAME
from ..records.compare_report import CompareReport, ConstructRatio
from ..records.run_report import Ratio
from ..system.runtimes import facts
from ..measure.session import (FULL_SPEED_TRIES, Watch, cpu_speeds, executor, probe_teams, rounds_of, seed_line,
                               team_size)


def construct_ratios(probe_a, probe_b, number_of_rounds):
    """Per team and construct (floor-probe's region kinds), B's region cost over A's: the medians
    over the counted rounds of each, and B/A formed round by round, from the two floor probes."""
    found = {}
    for number in range(1, number_of_rounds + 1):
        if number not in probe_a.samples or number not in probe_b.samples:
            continue
        regions_a, regions_b = probe_a.samples[number][1], probe_b.samples[number][1]
        for team in sorted(set(regions_a) & set(regions_b)):
            for kind in probing.REGION_KINDS:
                a, b = regions_a[team][kind], regions_b[team][kind]
                if a.get("shortened") or b.get("shortened"):
                    continue   # a probe that timed waits for descheduled threads is no region cost
                entry = found.setdefault((team, kind), ([], [], []))
                entry[0].append(a["median_us"])
                entry[1].append(b["median_us"])
                entry[2].append(b["median_us"] / a["median_us"])
    return found


def construct_records(found):
    """The construct ratios (see construct_ratios) as ConstructRatio records, by team and construct."""
    return [ConstructRatio(team=team, construct=kind, a_us=stats.median(a), b_us=stats.median(b),
                           ratio=Ratio.of(quotients), rounds=len(quotients))
            for (team, kind), (a, b, quotients) in sorted(found.items())]


def run(plan):
    """Measures the OpenMP programs of plan.build_dir on the runtimes plan.runtimes (A, B) in the
    same rounds and prints the paired verdicts and the construct costs (and writes them to the
    plan's outputs, as two builds' comparison is); returns the exit status."""
    started = time.strftime("%Y-%m-%dT%H:%M:%S%z")
    publish.check_outputs(plan.outputs)
    env = dict(os.environ)
    runtime_a, runtime_b = plan.runtimes
    selected = [p for p in plan.programs if p.threaded]
    left_out = [p.name for p in plan.programs if not p.threaded]
    inputs.check_settings(env, False)
    detached = become_subreaper()
    tree = plan.build_dir
    build.check_tools(tree if plan.build else None, env, False)
    if plan.build:
        build.build(plan.source_dir, tree, selected, False)
    elif not cmake_cache(tree):
        fail("%s is not a build tree (no CMakeCache.txt)" % tree)
    runtimes.check_tree(build.tool(tree, probing.FLOOR_PROBE), env, tree)
    sizes = build.sizes(tree)
    expected = verify.expected_lines(tree, selected, env, sizes)
    bin_dir = os.path.join(tree, "bin")
    envs = [runtime_a.env(env), runtime_b.env(env)]
    entries, pairs = [], {}
    for p in selected:
        path = os.path.join(bin_dir, p.name)
        if not os.access(path, os.X_OK):
            fail("no program %s in %s" % (p.name, bin_dir))
        name = "%s team %d" % (p.name, team_size(p, env))
        side = [rounds.Entry(key="%s: %s" % (label, name), argv=[path], env=side_env, pinned=False,
                             check=lambda run, p=p: verify.check_run(p, run, expected[p.name]), group=name)
                for label, side_env in zip("AB", envs)]
        entries += side
        pairs[name] = tuple(side)
    teams = probe_teams([BY_NAME[n] for n in THREADED if BY_NAME[n] in selected], env, [])
    probes = [probing.probes(tree, side_env, teams, [], " (%s: %s)" % (label, r.name))[0]
              for label, side_env, r in zip("AB", envs, plan.runtimes)]

    def targets():
        return {name: rounds.ratios(rounds.per_round(b), rounds.per_round(a)) for name, (a, b) in pairs.items()}

    watch = Watch(entries)
    seed_line(plan.rounds)
    before = cpu_speeds(tree, env, FULL_SPEED_TRIES)
    outcome = rounds.measure(entries, probes, rounds_of(plan.rounds, max(plan.rounds.repeat, fewest_rounds())),
                             executor(detached), lambda: cpu_speeds(tree, env, rounds.SPEED_TRIES), targets=targets,
                             before_run=lambda _: watch.look())
    after = cpu_speeds(tree, env, FULL_SPEED_TRIES)
    alongside = []
    watch.finish(alongside)
    failures, compared = paired_rows(pairs)
    probe = build.tool(tree, probing.FLOOR_PROBE)
    lead = ["%s: %s %s (%s%s)" % (label, f["name"], f["how"], f["resolved"] or "library not found",
                                  ", " + f["version"] if f["version"] else "")
            for label, f in zip("AB", (facts(r, probe, env) for r in plan.runtimes))]
    lead.append("the programs of %s on each runtime" % tree + (
        "; left out, as they call no OpenMP runtime: %s" % ", ".join(left_out) if left_out else ""))
    measured, legend, warnings = paired_account(outcome, plan.rounds, before, after, alongside, compared)
    result = CompareReport(started=started, command=list(plan.command), a=runtime_a.name, b=runtime_b.name,
                           measured=True, rows=compared, failures=failures, lead=lead + [measured], legend=legend,
                           warnings=warnings,
                           constructs=construct_records(construct_ratios(probes[0], probes[1], outcome.rounds)),
                           notes=probing.probe_notes([probes[0]]) + probing.probe_notes([probes[1]]))
    return publish.publish(result, plan.outputs, documents.printed("compare"))
