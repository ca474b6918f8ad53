"""The words of `suite run`'s output, one line each: what every column of its default tables and
every term under them means, for `suite run --explain` and the end of `suite run --help`;
docs/run.md says more of each."""

import textwrap

DOCS = "docs/run.md"

# (term, what it means), in the order the output shows them.
LEGEND = [
    ("N", "the array length the program sorts: 100,000 for the bubble and pair sorts and fill-only, "
          "10,000,000 for the qsort programs; times of different N do not compare"),
    ("team", "threads in each parallel region, 1 for a serial program; for pairs-offload where its kernels "
             "ran: device (a GPU) or host (this CPU, where there is no GPU, or as ACC_DEVICE_TYPE=host asks)"),
    ("median s", "the median wall time of the whole process (start, fill, sort, print, exit) over the counted "
                 "rounds"),
    ("+-95%", "how far the median's 95% interval reaches from it, as a share of it; ? with fewer than the 6 "
              "rounds an interval needs"),
    ("floor", "the least time the method can take on this machine: its work (passes, sweeps, regions, launches, "
              "comparator calls) at the kernel rates and construct costs probed beside it in the same round"),
    ("vs floor", "time over floor, the median over the rounds and its 95% interval: 1.00 is at the floor; "
                 "fill-only stands above its own, since the process's start and exit are in no floor"),
    ("vs serial", "time over the serial counterpart's in the same round (bubble-fixed, pairs-serial, qs-serial): "
                  "below 1 the program is faster than the serial one"),
    ("check", "ok when every run printed the oracle's line, exited 0 and wrote nothing to standard error"),
    ("region cost", "what one parallel region costs at each team size, the median of the floor probes' medians: "
                    "empty, with each thread's flag store (pairs-shared), with its reduction fold "
                    "(pairs-reduction); a launch and a flag round trip for pairs-offload"),
    ("gap to serial", "a threaded pair sort's time less pairs-serial's: its regions (what the method mandates), its "
                      "phase kernel's layout against the serial one's, and the rest (waiting for the slowest thread)"),
    ("where parallel pays", "the length from which a team beats the serial program, with the 95% interval of the "
                            "rounds: by this run's own cost of a region at the team it ran (by: own cost), by the "
                            "floors where there is none; floors' least N, a lower estimate from the floors' rates "
                            "at N"),
    ("speed-up", "(--threads) the time at team 1 over the time at that team; vs serial beside it says whether the "
                 "team beats the serial program at all"),
    ("vs peak", "(--wide) compare-exchanges per ns over the CPU's own peak of that operation: 1.00 would be the "
                "peak"),
    ("wall per step", "(--wide) wall time over regions or launches: an upper bound on one fork-join or launch, not "
                      "its cost, which the region costs give"),
    ("vs textbook", "(--textbook) the program's time over its method's textbook loop, the plain if-swap code a "
                    "student writes, both at N = 20,000"),
    ("round", "every program once, in a fresh random order; medians and ratios are over the counted rounds after "
              "one warm-up"),
    ("fastest CPU", "the serial programs and their floor probes run on the CPU that a short kernel found fastest "
                    "just before, as virtual CPUs can differ in speed"),
    ("!", "a ratio whose rounds stray from the ratio of the medians: a run or a probe beside it was disturbed"),
]


def explain_text(columns=100):
    """The legend as `suite run --explain` prints it: a line per term, wrapped to `columns`."""
    width = max(len(term) for term, _ in LEGEND)
    lines = ["What suite run's output says (%s has more):" % DOCS, ""]
    for term, meaning in LEGEND:
        lines.append(textwrap.fill(meaning, columns, initial_indent=term.ljust(width) + "  ",
                                   subsequent_indent=" " * (width + 2), break_on_hyphens=False))
    return "\n".join(lines)


def terms():
    """The terms the legend explains."""
    return [term for term, _ in LEGEND]
