"""The text of each caution the measuring raises (kinds.Caution), as its progress says it after
"warning: " and every report keeps it."""

from ..system.process import shown
from ..base.kinds import Noise


def joins_text(joins):
    return "about {:,}".format(joins) if joins else "many"


# Each kind of warning's text, from its figures.
WARNING_TEXT = {
    Noise.SPREAD: lambda f: "%s: the slowest counted run took %.2fx as long as the fastest; other work or changing "
                            "CPU speeds disturbed the runs: run again when the machine is quieter, or pin the run to "
                            "CPUs nothing else uses (taskset -c LIST ./suite run)" % (f["name"], f["spread"]),
    Noise.SPREAD_AT_SIZE: lambda f: "%s team %s at N = %s: the slowest counted run took %.2fx as long as the "
                                    "fastest; run again when the machine is quieter, or pin the run (taskset -c "
                                    "LIST)" % (f["program"], f["team"], "{:,}".format(f["n"]), f["spread"]),
    Noise.LOADED: lambda f: "the load average was above the %d CPUs before %s: their times include waiting for a "
                            "CPU; wait for a quieter machine before trusting them" % (
                                f["cpus"], ", ".join("%s (%.2f)" % tuple(item) for item in f["loaded"])),
    Noise.LOADED_RUNS: lambda f: "the load average was above the %d CPUs (up to %.2f) before %d of the %d "
                                 "programs' runs: their times include waiting for a CPU; wait for a quieter "
                                 "machine before trusting them" % (f["cpus"], f["highest"], f["loaded"], f["runs"]),
    Noise.UNEVEN_CPUS: lambda f: "the CPUs ran at different speeds %s the rounds: the slowest took %.2fx as long as "
                                 "the fastest (CPU %d) on the same kernel; slower than %.1fx: CPU %s. The serial "
                                 "programs ran on each round's fastest CPU, the teams on all: to leave the slow ones "
                                 "out, pin the run (taskset -c LIST ./suite run) and a team to fit (--threads)" % (
                                     f["when"], f["slowest"], f["fastest_cpu"], f["limit"],
                                     ", ".join(str(c) for c in f["slow_cpus"])),
    Noise.CPUS_MOVED: lambda f: "the CPUs' speeds moved during the rounds: %s (time after / before); the medians "
                                "mix these speeds, the ratios within a round much less: read the ratios, or run "
                                "again when the machine is quieter" % ", ".join(
                                    "CPU %d %.2fx" % tuple(item) for item in f["changes"]),
    Noise.TEAM_OVER_CPUS: lambda f: "%s: its team of %d is larger than the %d usable CPUs: each of its %s joins waits "
                                    "for threads the kernel has to take turns running, so one run may take minutes; "
                                    "run a team of at most %d (--threads or OMP_NUM_THREADS)" % (
                                        f["key"], f["team"], f["cpus"], joins_text(f["joins"]), f["cpus"]),
    Noise.BUSY_CPUS: lambda f: "%s: other processes keep about %d of the %d usable CPUs busy (load average %s), fewer "
                               "than its team of %d needs: each of its %s joins waits for a thread the kernel has "
                               "descheduled, so one run may take minutes instead of about a second; run a smaller "
                               "team (--threads or OMP_NUM_THREADS=%d) or wait for a quieter machine" % (
                                   f["key"], f["busy"], f["cpus"], "%.1f" % f["load"][0] if f["load"] else "unknown",
                                   f["team"], joins_text(f["joins"]), max(1, f["cpus"] - f["busy"])),
    Noise.OTHER_RUNNERS: lambda f: "another suite measured on the same CPUs during the rounds (%s): the two took turns "
                                   "on them, so the times of both include waiting; measure one run at a time, or each on CPUs "
                                   "of its own (taskset -c)" % "; ".join(
                                       "pid %d on CPUs %s: %s" % (r["pid"], r["cpus"], shown(r["command"]))
                                       for r in f["runners"]),
}


def warning_text(caution):
    """A warning as the reports print it (after "warning: ") and the JSON report keeps it."""
    return WARNING_TEXT[caution.noise](caution.facts)


def warning_texts(cautions):
    return [warning_text(c) for c in cautions]
