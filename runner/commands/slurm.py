"""`suite slurm`: the suite run on a cluster's nodes through Slurm, one exclusive job per node (or
per node type), each `suite run --json` on its own node; the jobs waited for and their reports
gathered into the page of many runs. Every Slurm command is an argument list, never a shell line,
and the jobs are written down in their folder as soon as they are submitted, so that a wait that
is interrupted can be resumed."""

import json
import os
import re
import shutil
import subprocess
import sys
import time
from dataclasses import asdict, dataclass

from ..system import files
from ..render import many_runs, many_runs_render
from ..records import loader, report_checks
from ..base.errors import SuiteError, fail
from ..system.process import Stopped, printable, shown, step

JOB_SCRIPT_NAME = "job.sh"
JOBS_NAME = "jobs.json"
# The job script every job runs: its arguments are the suite's command, run as they are ("$@"), so
# that no option of the user's is ever read by a shell.
JOB_SCRIPT = """#!/bin/sh
# One node's run of the sorting suite. `suite slurm` submits it once per node, as
#   sbatch --exclusive --nodes=1 --nodelist=NODE --output=LOG job.sh SUITE run --json REPORT [run options]
# and it runs its arguments, the suite's command, on the node the job was given.
echo "suite: job ${SLURM_JOB_ID:-?} on $(hostname) (Slurm node ${SLURMD_NODENAME:-?})"
exec "$@"
"""
COMMANDS = ("sbatch", "squeue", "scontrol", "sinfo")
COMMAND_TIMEOUT_S = 120     # a Slurm command that takes longer has lost its controller
NODE_NAME = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._-]*$")
NODE_LIST = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._,\[\]-]*$")
PARTITION = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._-]*$")
# The sbatch options this command sets itself for every job, which the user's may not undo: where
# the job runs and how many, where its log goes, what it runs, and how sbatch answers.
OWN_SBATCH = ("--output", "-o", "--error", "-e", "--nodelist", "-w", "--nodes", "-N", "--wrap", "--array", "-a",
              "--parsable", "--chdir", "-D", "--wait", "-W", "--partition", "-p", "--exclude", "-x")
# The run options this command sets itself: where the report goes.
OWN_RUN = ("--json",)


@dataclass
class Job:
    """One submitted job: its node, Slurm's id, and where its report and log go."""
    node: str
    job_id: int
    report: str
    log: str


def own_option(word, owned):
    """The option among `owned` that the command-line word `word` names (as `--x`, `--x=v` or `-xv`), or None."""
    for option in owned:
        if word == option or option.startswith("--") and word.startswith(option + "=") or (
                len(option) == 2 and not word.startswith("--") and word.startswith(option)):
            return option
    return None


def check_options(sbatch, run_options):
    """Stops on an sbatch option or a run option that this command sets itself, and on an sbatch word
    that is no option: each of the user's sbatch options is one word (`--time=1:00:00`, `-Aclass`),
    so that none can be taken for the job's script or take one of this command's words as its value."""
    for word in sbatch:
        if not word.startswith("-") or word == "-":
            fail("slurm passes sbatch's options through, each as one word: give an option's value after '=' "
                 "(--time=1:00:00) or, for a letter, joined to it (-Aclass), not %r; the run options follow --" % word)
        owned = own_option(word, OWN_SBATCH)
        if owned:
            fail("slurm sets sbatch's %s itself for each job; give it through --nodes, --partition or --folder, or "
                 "leave it out" % owned)
    for word in run_options:
        owned = own_option(word, OWN_RUN)
        if owned:
            fail("slurm writes each job's report (run's %s) into its folder; leave %s out of the run options" % (
                owned, word))


def check_names(partition, nodes):
    """Stops on a partition or node list that is no Slurm name, before any Slurm command sees it."""
    if partition is not None and not PARTITION.match(partition):
        fail("--partition takes a partition's name (letters, digits, '.', '_', '-'), not %r" % partition)
    if nodes is not None and not NODE_LIST.match(nodes):
        fail("--nodes takes Slurm node names or ranges, such as node[01-04],gpu1, not %r" % nodes)


def slurm(argv):
    """The standard output of the Slurm command `argv` (a list, run without a shell); a one-line
    error with what it said when it fails."""
    try:
        done = subprocess.run(argv, capture_output=True, text=True, timeout=COMMAND_TIMEOUT_S,
                              stdin=subprocess.DEVNULL)
    except FileNotFoundError:
        fail("%s is not found: suite slurm needs Slurm's commands on this machine (Debian package slurm-client)"
             % argv[0])
    except subprocess.TimeoutExpired:
        fail("%s took more than %d s: is Slurm's controller up?" % (argv[0], COMMAND_TIMEOUT_S))
    if done.returncode != 0:
        said = (done.stderr.strip() or done.stdout.strip()).splitlines()
        fail("%s failed (status %d): %s" % (" ".join(argv[:2]), done.returncode, said[-1] if said else "no message"))
    return done.stdout


def check_commands():
    """Stops, before any job, where a Slurm command this needs is missing."""
    missing = [c for c in COMMANDS if shutil.which(c) is None]
    if missing:
        fail("%s not found: suite slurm needs Slurm's commands on this machine (Debian package slurm-client)" %
             ", ".join(missing))


def checked_nodes(names, source):
    """`names`, each a node name Slurm gave for `source`; a one-line error for one that is none."""
    for name in names:
        if not NODE_NAME.match(name):
            fail("%s gave %r, which is no node name" % (source, name))
    if not names:
        fail("%s names no node" % source)
    return list(dict.fromkeys(names))


def partition_options(partition):
    return ["--partition=" + partition] if partition else []


def nodes_of(partition, nodes, node_types):
    """The nodes to run on: those `nodes` lists (a Slurm host list), one of each type in the
    partition (by CPUs, memory, sockets:cores:threads and features), or every node of it."""
    if nodes is not None:
        return checked_nodes(slurm(["scontrol", "show", "hostnames", nodes]).split(), "--nodes %s" % nodes)
    listed = slurm(["sinfo", "--noheader", "--Node", "--format=" + NODE_FORMAT] + partition_options(partition))
    where = "sinfo" + (" --partition=%s" % partition if partition else "")
    return checked_nodes(one_of_each_type(listed) if node_types else [
        line.split("|")[0] for line in listed.splitlines() if line.strip()], where)


NODE_FORMAT = "%N|%c|%m|%z|%f"   # a node, its CPUs, memory, sockets:cores:threads and features


def one_of_each_type(listed):
    """The first node by name of each type in sinfo's lines of NODE_FORMAT: nodes of one type have
    the same CPUs, memory, sockets, cores and threads, and features."""
    types = {}
    for row in sorted(line.strip().split("|") for line in listed.splitlines() if line.strip()):
        types.setdefault(tuple(row[1:]), row[0])
    return list(types.values())


def run_command(source_dir, tree, report, run_options):
    """The suite's command a job runs: `suite run` with its report into the job's file, in the job's
    own build tree `tree` unless the run options name theirs."""
    named = any(word == "--build-dir" or word.startswith("--build-dir=") for word in run_options)
    return [os.path.join(source_dir, "suite"), "run", "--json", report] + (
        [] if named else ["--build-dir", tree]) + list(run_options)


def check_shared_tree(run_options, count):
    """Stops where several jobs would build in the one tree the run options name at once."""
    named = any(word == "--build-dir" or word.startswith("--build-dir=") for word in run_options)
    if named and count > 1 and "--no-build" not in run_options and not any(
            word == "--bin" or word.startswith("--bin=") for word in run_options):
        fail("--build-dir names one tree for %d jobs that would all build in it at once: build it first and add "
             "--no-build (for nodes alike, on a file system they share), or leave --build-dir out for a tree per "
             "node" % count)


def sbatch_argv(plan, node, job):
    """The sbatch command of one node's job: exclusive, one node, its log and its folder, then the
    user's own options, and after -- (where sbatch's options end) the job script and the suite's command."""
    return (["sbatch", "--parsable", "--exclusive", "--nodes=1", "--job-name=suite-" + node, "--nodelist=" + node,
             "--output=" + job.log, "--chdir=" + plan.source_dir] + partition_options(plan.partition) +
            list(plan.sbatch) + ["--", os.path.join(plan.folder, JOB_SCRIPT_NAME)] +
            run_command(plan.source_dir, os.path.join(plan.source_dir, "build", "slurm-" + node), job.report,
                        plan.run_options))


def job_id(answer):
    """The job id in sbatch --parsable's answer ("id" or "id;cluster")."""
    first = answer.strip().split(";")[0]
    if not first.isdigit():
        fail("sbatch answered %r, not a job id" % answer.strip())
    return int(first)


def save_jobs(folder, jobs):
    """Writes the jobs down in their folder, for a wait resumed later."""
    files.write_text(os.path.join(folder, JOBS_NAME), json.dumps({"jobs": [asdict(j) for j in jobs]}, indent=2) + "\n")


def load_jobs(folder):
    """The jobs written down in `folder`; a one-line error where there are none."""
    path = os.path.join(folder, JOBS_NAME)
    try:
        with open(path) as f:
            data = json.load(f)
        return [loader.build(Job, item) for item in data["jobs"]]
    except OSError as error:
        fail("--resume %s: cannot read %s: %s" % (folder, path, error.strerror))
    except (ValueError, TypeError, KeyError) as error:
        fail("--resume %s: %s holds no jobs of suite slurm: %s" % (folder, path, error))


def submit(plan, jobs):
    """Submits one job per node, each added to `jobs` and written down as it is submitted."""
    nodes = nodes_of(plan.partition, plan.nodes, plan.node_types)
    check_shared_tree(plan.run_options, len(nodes))
    os.makedirs(plan.folder, exist_ok=True)
    script = os.path.join(plan.folder, JOB_SCRIPT_NAME)
    files.write_text(script, JOB_SCRIPT)
    os.chmod(script, 0o755)
    for node in nodes:
        job = Job(node=node, job_id=0, report=os.path.join(plan.folder, node + ".json"),
                  log=os.path.join(plan.folder, node + ".log"))
        job.job_id = job_id(slurm(sbatch_argv(plan, node, job)))
        jobs.append(job)
        save_jobs(plan.folder, jobs)
        print("submitted job %d on %s: its report %s, its log %s" % (job.job_id, node, job.report, job.log),
              flush=True)


QUEUE_FORMAT = "%i|%T|%M|%N|%r"


def queue_view(jobs):
    """squeue's lines for the jobs still queued or running, by job id."""
    ids = {j.job_id for j in jobs}
    found = {}
    for line in slurm(["squeue", "--noheader", "--format=" + QUEUE_FORMAT]).splitlines():
        cells = line.strip().split("|")
        if cells[0].isdigit() and int(cells[0]) in ids:
            found[int(cells[0])] = cells
    return found


def end_of(job):
    """How a job that left the queue ended, as Slurm keeps it: (state, exit code), or ("unknown", None)."""
    try:
        shown = slurm(["scontrol", "--oneliner", "show", "job", str(job.job_id)])
    except SuiteError:
        return "unknown", None   # gone from the controller's memory (MinJobAge)
    state = re.search(r"\bJobState=(\S+)", shown)
    code = re.search(r"\bExitCode=(\S+)", shown)
    return (state.group(1) if state else "unknown"), (code.group(1) if code else None)


def view_text(view):
    """squeue's view of the jobs as a small table."""
    lines = ["%-8s %-11s %-10s %s" % ("JOBID", "STATE", "TIME", "NODE (REASON)")]
    for cells in view.values():
        where = cells[3] or "(%s)" % cells[4]
        lines.append("%-8s %-11s %-10s %s" % (cells[0], cells[1], cells[2], where))
    return "\n".join(lines)


def wait(jobs, poll_s, ended):
    """Waits for every job to leave the queue, printing squeue's view when a job's state or place
    changes (not at every tick of its time) and each job's end, kept in `ended` (job id -> (state,
    exit code)) as it comes."""
    shown = None
    while len(ended) < len(jobs):
        view = queue_view(jobs)
        states = [(cells[0], cells[1], cells[3], cells[4]) for cells in view.values()]
        if view and states != shown:
            print(printable("squeue:\n" + view_text(view)), flush=True)
            shown = states
        for job in jobs:
            if job.job_id not in view and job.job_id not in ended:
                ended[job.job_id] = end_of(job)
                state, code = ended[job.job_id]
                print("job %d on %s ended %s%s: report %s, log %s" % (
                    job.job_id, job.node, state, "" if code is None else " (exit %s)" % code, job.report if
                    os.path.exists(job.report) else "none", job.log), flush=True)
        if len(ended) < len(jobs):
            time.sleep(poll_s)


def left_running(jobs, ended, plan):
    """What an interrupted wait leaves: the jobs still queued or running, how to end them and how
    to wait for them again."""
    going = [j for j in jobs if j.job_id not in ended]
    ids = [str(j.job_id) for j in going]
    return ("the jobs go on: %s\n  scancel %s   ends them\n  %s slurm --resume %s   waits for them again and "
            "gathers their reports" % (", ".join("%d on %s" % (j.job_id, j.node) for j in going), " ".join(ids),
                                       os.path.join(plan.source_dir, "suite"), plan.folder))


LOG_LINE_CHARS = 300   # of a failed job's last line of log, in its row


def log_end(path):
    """The last line a job's log holds, as a terminal can take it, or "" for none."""
    try:
        with open(path, errors="replace") as f:
            lines = [line.strip() for line in f.read()[-4096:].splitlines() if line.strip()]
    except OSError:
        return ""
    return shown(lines[-1], LOG_LINE_CHARS) if lines else ""


def entry_of(job, end):
    """The page's entry for one job: its report, or why it left none."""
    state, code = end
    ended = "job %d on %s ended %s%s" % (job.job_id, job.node, state, "" if code is None else " (exit %s)" % code)
    if os.path.exists(job.report):
        try:
            return many_runs.Entry(job.node, job.report, report_checks.load_run(job.report))
        except SuiteError as error:
            return many_runs.Entry(job.node, job.report, failure="%s; its report is unreadable: %s" % (ended, error))
    last = log_end(job.log)
    return many_runs.Entry(job.node, job.report, failure="%s without a report; log %s%s" % (
        ended, job.log, ", its last line: " + last if last else ""))


PAGE_FORMS = (("html", "runs.html"), ("csv", "runs.csv"), ("markdown", "runs.md"), ("text", "runs.txt"))


def gather(jobs, ended, folder):
    """The page of the jobs' reports, written into their folder in every form and printed; returns
    the page's status."""
    made = many_runs.page([entry_of(j, ended.get(j.job_id, ("unknown", None))) for j in jobs])
    for form, name in PAGE_FORMS:
        path = os.path.join(folder, name)
        files.write_text(path, lambda: many_runs_render.render(made, form))
        step("wrote " + path)
    print(printable(many_runs_render.render(made, "text")), end="", flush=True)
    return many_runs_render.status(made)


def run(plan):
    """`suite slurm`: submits the jobs (or takes those of --resume), waits for them and gathers their
    reports; submitting or waiting interrupted, or cut short by a Slurm command that failed, says
    which jobs go on and how to resume the wait."""
    check_commands()
    jobs, ended = load_jobs(plan.folder) if plan.resume else [], {}
    try:
        if not plan.resume:
            submit(plan, jobs)
        wait(jobs, plan.poll_s, ended)
    except (KeyboardInterrupt, Stopped, SuiteError):
        if len(ended) < len(jobs):
            print("\n" + left_running(jobs, ended, plan), file=sys.stderr, flush=True)
        raise
    return gather(jobs, ended, plan.folder)
