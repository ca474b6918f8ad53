"""`suite count`'s job: from its plan, the simulator and the outputs checked, the programs counted
(measure/counting.py), their report made and published with the other reports' outputs."""

import os
import time

from ..system import build, machine
from ..measure import counting, shapes
from ..render import documents
from . import publish
from ..system import runtimes
from .plans import Format, path_of
from ..records.count_report import CountReport
from ..base.kinds import Check


ESTIMATE_PER_COUNT = 8 * 1024   # bytes of one count's events and places in the JSON report, about


def run(plan):
    """`suite count` of the CountPlan `plan`: builds, counts, checks and reports; returns the exit status."""
    started = time.strftime("%Y-%m-%dT%H:%M:%S%z")
    env = dict(os.environ)
    counts = len(plan.programs) * (1 + len(plan.team_sizes)) + (len(counting.TEXTBOOK) if plan.textbook_n else 0)
    publish.check_outputs(plan.outputs, publish.ESTIMATE_BASE + counts * ESTIMATE_PER_COUNT)   # before any work
    valgrind, caches = counting.prepare(env)
    build.check_tools(plan.build_dir if plan.build else None, env, path_of(plan.outputs, Format.CHART) is not None)
    job = counting.Job(build_dir=plan.build_dir, programs=plan.programs, team_sizes=plan.team_sizes, build=plan.build,
                    bound_s=plan.bound_s, textbook_n=plan.textbook_n, data=plan.data,
                    verbose=plan.verbose, runtimes=plan.runtimes)
    counted, textbook, prepared, by_shape = counting.count_trees(job, plan.source_dir, env, valgrind, caches)
    info = machine.machine(plan.build_dir, plan.source_dir, machine.cpu_quota(), env)
    linked = next((os.path.join(plan.build_dir, "bin", p.name) for p in plan.programs if p.threaded), None)
    info.openmp_runtimes = [runtimes.facts(r, linked, env) for r in plan.runtimes]
    failures = [problem for c in prepared + counted + textbook for problem in c.problems]
    result = CountReport(started=started, command=list(plan.command),
                         valgrind=counting.valgrind_version(valgrind, env),
                         caches={name: c.text() for name, c in caches.items() if c},
                         cache_sources={name: c.source for name, c in caches.items() if c},
                         machine=info,
                         verdict=Check.of(failures), failures=failures, programs=counted, textbook=textbook,
                         data=plan.data, preparation=prepared, shapes=by_shape,
                         notes=([shapes.count_note(plan.data) + "; the textbook loops, which sort the fill, are left "
                                 "out"] if plan.data else []) +
                               counting.notes_of(counted, textbook, counting.level1_note(*counting.level1_seen(valgrind, env))) +
                               [n for n in [build.tree_programs(plan.build_dir, plan.programs)[1]] if n])
    return publish.publish(result, plan.outputs, documents.printed("count"))
