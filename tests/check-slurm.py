#!/usr/bin/env python3
"""`suite slurm` against a real Slurm of one node on this machine: Debian's munged, slurmctld and
slurmd started as root on localhost (proctrack/linuxproc, task/none, the node's CPUs those this test
runs on), their key, state, spool and logs in a temporary folder, and stopped at the end, also on
failure. A short run submitted through it is gathered into a page that holds the job's own JSON;
a job that fails is a row that says so; an interrupted wait leaves its job listed and is resumed.
Usage: check-slurm.py SUITE BUILD_DIR. Exits 77 (skipped) where the daemons or root are missing."""

import csv
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

DAEMONS = ("munged", "slurmctld", "slurmd")
CLIENTS = ("sbatch", "squeue", "scontrol", "sinfo", "scancel")
NODE = "suite1"
READY_S = 60        # how long the daemons may take to come up, far more than they need
SHORT_RUN = ["--programs", "fill-only,pairs-serial", "--repeat", "1", "--budget", "0"]

SLURM_CONF = """ClusterName=suitetest
SlurmctldHost={host}
SlurmUser=root
SlurmdUser=root
SlurmctldPort={ctld_port}
SlurmdPort={d_port}
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket={folder}/munge.socket
StateSaveLocation={folder}/state
SlurmdSpoolDir={folder}/spool
SlurmctldPidFile={folder}/slurmctld.pid
SlurmdPidFile={folder}/slurmd.pid
SlurmctldLogFile={folder}/slurmctld.log
SlurmdLogFile={folder}/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
SchedulerType=sched/backfill
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
JobAcctGatherType=jobacct_gather/none
NodeName={node} NodeAddr=127.0.0.1 NodeHostname={host} CPUs={cpus} State=UNKNOWN
PartitionName=suite Nodes={node} Default=YES MaxTime=INFINITE State=UP
"""


def skip(reason):
    print("skipped: " + reason)
    sys.exit(77)


def free_port():
    """A TCP port no one listens on now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Cluster:
    """A one-node Slurm in `folder`, its daemons children of this test, in the foreground."""

    def __init__(self, folder):
        self.folder, self.daemons = folder, []
        self.conf = os.path.join(folder, "slurm.conf")
        self.env = dict(os.environ, SLURM_CONF=self.conf)

    def start(self):
        for name in ("state", "spool"):
            os.mkdir(os.path.join(self.folder, name))
        key = os.path.join(self.folder, "munge.key")
        with open(os.open(key, os.O_WRONLY | os.O_CREAT, 0o600), "wb") as f:
            f.write(os.urandom(1024))
        cpus = len(os.sched_getaffinity(0))
        with open(self.conf, "w") as f:
            f.write(SLURM_CONF.format(host=socket.gethostname().split(".")[0], ctld_port=free_port(),
                                      d_port=free_port(), folder=self.folder, node=NODE, cpus=cpus))
        sock = os.path.join(self.folder, "munge.socket")
        self.daemon(["munged", "--foreground", "--force", "--key-file=" + key, "--socket=" + sock,
                     "--pid-file=" + os.path.join(self.folder, "munged.pid"),
                     "--seed-file=" + os.path.join(self.folder, "munged.seed"),
                     "--log-file=" + os.path.join(self.folder, "munged.log")], "munged")
        self.until(lambda: os.path.exists(sock), "munged's socket")
        self.daemon(["slurmctld", "-D", "-f", self.conf], "slurmctld")
        self.daemon(["slurmd", "-D", "-f", self.conf, "-N", NODE], "slurmd")
        self.until(lambda: self.state() == "idle", "the node idle in sinfo")

    def daemon(self, argv, name):
        log = open(os.path.join(self.folder, name + ".out"), "w")
        self.daemons.append(subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, env=self.env,
                                             stdin=subprocess.DEVNULL))
        log.close()

    def state(self):
        done = subprocess.run(["sinfo", "--noheader", "--nodes=" + NODE, "--format=%T"], capture_output=True,
                              text=True, env=self.env)
        return done.stdout.strip() if done.returncode == 0 else None

    def until(self, ready, what):
        deadline = time.monotonic() + READY_S
        while not ready():
            for d in self.daemons:
                if d.poll() is not None:
                    raise RuntimeError("%s exited with %d before %s: %s" % (d.args[0], d.returncode, what,
                                                                           self.logs()))
            if time.monotonic() > deadline:
                raise RuntimeError("no %s after %d s: %s" % (what, READY_S, self.logs()))
            time.sleep(0.2)

    def logs(self):
        said = []
        for name in ("munged.log", "slurmctld.log", "slurmd.log", "munged.out", "slurmctld.out", "slurmd.out"):
            path = os.path.join(self.folder, name)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    said.append("%s: %s" % (name, " | ".join(f.read().splitlines()[-5:])))
        return "; ".join(said)

    def stop(self):
        """Ends the daemons this test started, the last started first, and reaps them."""
        for d in reversed(self.daemons):
            if d.poll() is None:
                d.terminate()
                try:
                    d.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    d.kill()
                    d.wait()


class Check:
    def __init__(self, suite, build_dir, cluster):
        self.suite, self.build_dir, self.cluster, self.problems = suite, build_dir, cluster, []

    def expect(self, condition, what):
        if not condition:
            self.problems.append(what)

    def slurm(self, *argv, **extra):
        return subprocess.run([sys.executable, self.suite, "slurm"] + list(argv), capture_output=True, text=True,
                              env=self.cluster.env, **extra)

    def run_options(self):
        return SHORT_RUN + ["--build-dir", self.build_dir, "--no-build"]

    def page_rows(self, folder):
        with open(os.path.join(folder, "runs.csv"), newline="") as f:
            return list(csv.DictReader(f))

    def gathered(self, folder, done, label):
        """The page of a job that ran: a row per program with the figures of the job's own JSON."""
        report_path = os.path.join(folder, NODE + ".json")
        self.expect(done.returncode == 0, "%s: status %d: %s" % (label, done.returncode, done.stderr[-2000:]))
        if not os.path.exists(report_path):
            self.expect(False, "%s: no report at %s: %s" % (label, report_path, done.stdout[-2000:]))
            return
        sys.path.insert(0, os.path.dirname(os.path.realpath(self.suite)))
        from runner.records import loader  # the runner of the suite under test, read as it reads its reports
        report = loader.load(report_path)
        rows = self.page_rows(folder)
        self.expect([(r["program"], r["run"], r["file"]) for r in rows] ==
                    [(p.program, NODE, report_path) for p in report.programs],
                    "%s: the page's rows %s are not the job's programs" % (label, rows))
        for r, p in zip(rows, report.programs):
            self.expect(float(r["median_s"]) == p.summary.median_s and r["verdict"] == p.verdict.value,
                        "%s: %s's row %s is not the job's median %r (%s)" % (label, p.program, r, p.summary.median_s,
                                                                          p.verdict))
        with open(os.path.join(folder, "runs.html")) as f:
            page = f.read()
        for p in report.programs:
            self.expect('data-field="median_s" data-value="%r"' % p.summary.median_s in page,
                        "%s: the HTML page lacks %s's median %r" % (label, p.program, p.summary.median_s))
        self.expect(report.machine.hostname == socket.gethostname(), "%s: the job ran on %s, not this host" % (
            label, report.machine.hostname))

    def job_id(self, text):
        words = [line.split()[2] for line in text.splitlines() if line.startswith("submitted job ")]
        return int(words[0]) if words else None

    def a_short_run(self, top):
        folder = os.path.join(top, "short")
        done = self.slurm("--nodes", NODE, "--folder", folder, "--poll", "1", "--", *self.run_options())
        self.gathered(folder, done, "a short run")
        job = self.job_id(done.stdout)
        self.expect(job is not None, "a short run printed no job id: %s" % done.stdout)
        for said in ("squeue:\nJOBID", "job %s on %s ended COMPLETED (exit 0:0): report %s, log %s" % (
                job, NODE, os.path.join(folder, NODE + ".json"), os.path.join(folder, NODE + ".log"))):
            self.expect(said in done.stdout, "a short run did not print %r: %s" % (said, done.stdout))
        shown = subprocess.run(["scontrol", "--oneliner", "show", "job", str(job)], capture_output=True, text=True,
                               env=self.cluster.env).stdout
        self.expect("OverSubscribe=NO" in shown, "job %s was not exclusive: %s" % (job, shown))

    def a_failed_job(self, top):
        folder = os.path.join(top, "failed")
        done = self.slurm("--nodes", NODE, "--folder", folder, "--poll", "1", "--", "--programs", "no-such-program",
                          "--build-dir", self.build_dir, "--no-build")
        self.expect(done.returncode == 1, "a failed job: status %d, not 1: %s" % (done.returncode, done.stderr))
        job = self.job_id(done.stdout)
        rows = self.page_rows(folder) if os.path.exists(os.path.join(folder, "runs.csv")) else []
        want = "FAIL: job %s on %s ended FAILED (exit 2:0) without a report; log %s, its last line: suite: " % (
            job, NODE, os.path.join(folder, NODE + ".log"))
        self.expect(len(rows) == 1 and rows[0]["program"] == "(no report)" and rows[0]["verdict"].startswith(want)
                    and "no-such-program" in rows[0]["verdict"], "a failed job's row %s does not say %r" % (rows, want))

    def an_interrupted_wait(self, top):
        folder = os.path.join(top, "held")
        waiting = subprocess.Popen([sys.executable, self.suite, "slurm", "--hold", "--nodes", NODE, "--folder",
                                    folder, "--poll", "1", "--"] + self.run_options(), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, env=self.cluster.env)
        seen = []
        for line in waiting.stdout:   # held, the job waits in the queue until released
            seen.append(line)
            if line.split()[1:2] == ["PENDING"]:
                break
        waiting.send_signal(signal.SIGINT)
        out, err = waiting.communicate()
        job = self.job_id("".join(seen))
        self.expect(waiting.returncode == 128 + signal.SIGINT, "an interrupted wait: status %d" % waiting.returncode)
        for said in ("the jobs go on: %s on %s" % (job, NODE), "scancel %s   ends them" % job,
                     "slurm --resume %s   waits" % folder):
            self.expect(said in err, "an interrupted wait did not say %r: %s" % (said, err))
        subprocess.run(["scontrol", "release", str(job)], check=True, env=self.cluster.env)
        self.gathered(folder, self.slurm("--resume", folder, "--poll", "1"), "a resumed wait")


def main(argv):
    if len(argv) != 2:
        print(__doc__.split("\n")[-1].split(". Exits")[0], file=sys.stderr)
        return 2
    missing = [name for name in DAEMONS + CLIENTS if not any(
        os.access(os.path.join(d, name), os.X_OK) for d in os.environ.get("PATH", "").split(":") + ["/usr/sbin"])]
    if missing:
        skip("no %s (Debian packages slurm-wlm and munge)" % ", ".join(missing))
    if os.geteuid() != 0:
        skip("the one-node Slurm is started as root, and this test runs as uid %d" % os.geteuid())
    os.environ["PATH"] = os.environ.get("PATH", "") + ":/usr/sbin"
    with tempfile.TemporaryDirectory(prefix="suite-slurm-") as top:
        cluster = Cluster(os.path.join(top, "slurm"))
        os.mkdir(cluster.folder, 0o700)
        check = Check(os.path.abspath(argv[0]), os.path.abspath(argv[1]), cluster)
        try:
            cluster.start()
            check.a_short_run(top)
            check.a_failed_job(top)
            check.an_interrupted_wait(top)
        finally:
            cluster.stop()
    for problem in check.problems:
        print("FAIL: " + problem)
    return 1 if check.problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
