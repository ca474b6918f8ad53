"""The tables `suite count` prints, from its report record alone, as the sections of its document:
the whole counts, the counts per unit of work, where they were spent, and each program beside its
method's textbook loop. A failed count (cut off at its bound, a wrong line) shows its failure and
no figure."""

from ..measure import cachegrind
from ..measure.counting import PREPARATION, TEXTBOOK
from .document import FAIL, NOTE, Cell, Line, Prose, row
from .cells import count_cell, table, team_cell, thousands
from ..base.kinds import Check, WorkUnit


def derived(events):
    """The table's figures from cachegrind's events: level-1 and last-level misses of code and data together."""
    get = events.get
    return {"instructions": get("Ir", 0), "reads": get("Dr", 0), "writes": get("Dw", 0),
            "L1 misses": get("I1mr", 0) + get("D1mr", 0) + get("D1mw", 0),
            "LL misses": get("DLmr", 0) + get("DLmw", 0) + get("ILmr", 0),
            "branches": get("Bc", 0), "mispredicted": get("Bcm", 0)}


def per(value, units):
    """value per unit, to three digits; "-" without units."""
    if not units:
        return "-"
    share = value / units
    return "%.3g" % share if share < 1000 else "{:,.0f}".format(share)


def totals_table(rows, prepared=()):
    """Each counted process's whole counts, its team (with the threads' wait policy), its target and
    its check; on other data the preparation of the values after the programs, apart."""
    lines = []
    for (field, i), c in [(("programs", i), c) for i, c in enumerate(rows)] + [
            (("preparation", i), c) for i, c in enumerate(prepared)]:
        d = derived(c.events)
        team = "%s %s" % (c.team, c.settings["OMP_WAIT_POLICY"]) if "OMP_WAIT_POLICY" in c.settings else c.team
        team = "%s %s" % (team, c.runtime) if c.runtime else team
        figures = [count_cell(d[k]) for k in ("instructions", "reads", "writes", "L1 misses", "LL misses", "branches",
                                              "mispredicted")] + [Cell("%.1f" % c.wall_s, c.wall_s)]
        lines.append(row([c.program, team, c.target, count_cell(c.n)] + (["-"] * len(figures) if failed(c) else
                                                                          figures) + [Cell(str(c.verdict), c.verdict)],
                         (field, i), c.program))
    return table(["program", "team", "target", "N", "instructions", "data reads", "data writes", "L1 misses",
                  "LL misses", "branches", "mispredicted", "s under tool", "check"], lines, set(range(3, 12)),
                 COUNT_FIELDS, {0, 3, 4, 12})


# The fields of a count that the columns of the totals' table show as they are (the others add events up).
COUNT_FIELDS = {"N": "n", "instructions": "events.Ir", "data reads": "events.Dr", "data writes": "events.Dw",
                "branches": "events.Bc", "mispredicted": "events.Bcm", "s under tool": "wall_s", "check": "verdict"}


def failed(c):
    """Whether a count failed its check: what it counted is no right program's."""
    return c.verdict is not Check.OK


UNIT_NAMES = {WorkUnit.COMPARE_EXCHANGES: "compare-exchange", WorkUnit.COMPARATOR_CALLS: "comparator call",
              WorkUnit.ELEMENTS: "element"}


def runtime_per_region(c):
    """The runtime's instructions (and the unnamed code's, libgomp's own functions among it) per
    parallel region (of a program that runs more than one) or kernel launch, or "-"."""
    regions = c.work.get("parallel_regions", 0) if c.work.get("parallel_regions", 0) > 1 else \
        c.work.get("kernel_launches", 0)
    if not regions or not c.places:
        return "-"
    spent = c.places[cachegrind.RUNTIME]["Ir"] + c.places[cachegrind.UNNAMED]["Ir"]
    return "{:,.0f}".format(spent / regions)


def after_startup(c):
    """The counts of a process but those spent in start-up: what its work costs at any length."""
    start = c.places.get(cachegrind.STARTUP, {})
    return {event: value - start.get(event, 0) for event, value in c.events.items()}


def units_table(rows):
    """Each counted process's counts after start-up per unit of its work, and the runtime's per region."""
    lines = []
    for c in rows:
        d = derived(after_startup(c))
        figures = [per(d[k], c.units) for k in ("instructions", "reads", "writes", "L1 misses", "branches",
                                                "mispredicted")] + [runtime_per_region(c)]
        lines.append([c.program, team_cell(c), UNIT_NAMES.get(c.unit, "-"), thousands(c.units)] +
                     (["-"] * len(figures) if failed(c) else figures))
    return table(["program", "team", "unit", "units", "instructions", "reads", "writes", "L1 misses", "branches",
                  "mispredicted", "runtime instr/region"], lines, set(range(3, 11)))


def places_table(rows):
    """Each counted process's counts by where they were spent, with each place's share of the instructions."""
    lines = []
    for c in rows:
        whole = c.events.get("Ir", 0) or 1
        for where in cachegrind.PLACES:
            d = derived(c.places.get(where, {}))
            if not d["instructions"]:
                continue
            name = c.program if c.program != PREPARATION else "%s, N = %s" % (c.program, thousands(c.n))
            lines.append([name, team_cell(c), cachegrind.PLACE_NAMES[where], thousands(d["instructions"]),
                          "%.2f%%" % (100 * d["instructions"] / whole)] +
                         [thousands(d[k]) for k in ("L1 misses", "LL misses", "branches", "mispredicted")])
    return table(["program", "team", "where", "instructions", "share", "L1 misses", "LL misses", "branches",
                  "mispredicted"], lines, set(range(3, 9)))


def factor_text(x, y):
    """x over y as a factor, with two decimals below 1; "-" over 0."""
    if not y:
        return "-"
    return ("%.1fx" if x >= y else "%.2fx") % (x / y)


def textbook_table(rows):
    """Each program beside its method's textbook loop at the same length, per compare-exchange."""
    loops = {c.program[len("textbook "):]: c for c in rows if c.program.startswith("textbook ")}
    lines = []
    for c in rows:
        if c.program.startswith("textbook ") or TEXTBOOK.get(c.program) not in loops:
            continue
        t = loops[TEXTBOOK[c.program]]
        for who, row in ((c.program, c), ("  textbook loop", t)):
            d = derived(after_startup(row))
            lines.append([who, row.team, thousands(row.n)] + [
                "-" if failed(row) else per(d[k], c.units) for k in (
                    "instructions", "branches", "mispredicted", "L1 misses", "reads", "writes")])
        if failed(c) or failed(t):   # no factor of a failed count
            continue
        dp, dt = derived(after_startup(c)), derived(after_startup(t))
        lines.append(["  textbook / program", "", ""] + [
            factor_text(dt[k], dp[k]) for k in ("instructions", "branches", "mispredicted",
                                                                  "L1 misses", "reads", "writes")])
    return table(["program", "team", "N", "instructions", "branches", "mispredicted", "L1 misses", "reads",
                  "writes"], lines, set(range(1, 9)))


# The counts of each program's work that say how far its stop rule let it go on a shape of data.
STOP_COUNTS = (("passes", "passes"), ("sweeps", "sweeps"), ("comparator_calls", "comparator calls"))


def shapes_table(by_shape, counted_shape):
    """Each program's passes, sweeps or comparator calls on every shape of the data, a shape a column,
    the shape counted under the simulator marked with *."""
    shapes = [shape for shape in by_shape]
    programs = list(dict.fromkeys(name for work in by_shape.values() for name in work))
    lines = []
    for name in programs:
        first = next((work[name] for work in by_shape.values() if name in work), {})
        key, words = next(((key, words) for key, words in STOP_COUNTS if key in first), (None, "-"))
        lines.append([name, words] + [thousands(by_shape[shape].get(name, {}).get(key)) if key else "-"
                                      for shape in shapes])
    return table(["program", "counts"] + [shape + ("*" if shape == counted_shape else "") for shape in shapes],
                 lines, set(range(2, 2 + len(shapes))))


def sections(result):
    """The printed report's sections."""
    skipped = "; level 2 not simulated" if result.cache_sources.get("LL", "").startswith("L3") else ""
    parts = [[Prose.of(["counted by %s's cachegrind, one run each; caches simulated as %s%s" % (
        result.valgrind, ", ".join("%s %s (%s)" % (name, result.caches[name], result.cache_sources.get(name, "-"))
                                   for name in ("I1", "D1", "LL") if name in result.caches), skipped)], wrap=False)],
             [totals_table(result.programs, result.preparation)]]
    if result.shapes:
        parts += [[Prose.of(["the stop rules on each shape of the data (work-count), * the shape counted here:"],
                            wrap=False)], [shapes_table(result.shapes, result.data)]]
    apart = "; the %s values' preparation, counted apart ('%s' above), in none of these" % (
        result.data, PREPARATION) if result.preparation else ""
    parts += [[Prose.of(["per unit of work (from work-count), start-up left out%s:" % apart], wrap=bool(apart))],
              [units_table(result.programs)],
              [Prose.of(["where it was spent:"], wrap=False)],
              [places_table(result.programs + result.preparation)]]
    if result.textbook:
        parts += [[Prose.of(["beside the textbook loop at the same length, per compare-exchange, start-up left out:"],
                            wrap=False)], [textbook_table(result.textbook)]]
    if result.notes:
        parts.append([Prose.of(result.notes, NOTE, wrap=False)])
    everything = result.preparation + result.programs + result.textbook
    parts.append([Prose([Line("%d of %d counted runs right" % (sum(c.verdict == Check.OK for c in everything),
                                                                len(everything)))] +
                        [Line(problem, FAIL) for problem in result.failures], wrap=False)])
    return parts
