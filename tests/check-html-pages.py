#!/usr/bin/env python3
"""The HTML reports read in a real browser: headless Chromium, driven over its DevTools pipe, loads
the page of a run (made here by the built tree, or given), of a scale report, of a count report and
of a comparison, and must see no console error and no request but the file; every record of the
JSON with its row, the medians, floors and ratios in the DOM those of the JSON; a screenshot that is
not blank, charts laid out, a page as wide as a phone, a printout; and with JavaScript off every
table still shown.
Skipped (77) without chromium or gnuplot."""
import base64
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIPPED = 77
HERE = os.path.dirname(os.path.realpath(__file__))
SUITE = os.path.join(HERE, "..", "suite")
PHONE_WIDTH = 390


class Browser:
    """One headless Chromium, spoken to by DevTools messages on descriptors 3 and 4 (--remote-debugging-pipe)."""

    def __init__(self, chromium, profile):
        to_browser, self.commands = os.pipe()
        self.replies, from_browser = os.pipe()

        def wire():   # copies first: either end may already sit on descriptor 3 or 4
            reading, writing = os.dup(to_browser), os.dup(from_browser)
            os.dup2(reading, 3)
            os.dup2(writing, 4)
        self.process = subprocess.Popen(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
             "--remote-debugging-pipe", "--no-first-run", "--user-data-dir=" + profile, "--disable-extensions",
             "--disable-background-networking", "--disable-component-update", "--disable-sync", "--disable-default-apps", "about:blank"],
            preexec_fn=wire, pass_fds=(3, 4), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser)
        os.close(from_browser)
        self.next_id, self.buffer, self.events = 0, b"", []

    def read_message(self):
        while b"\0" not in self.buffer:
            block = os.read(self.replies, 1 << 16)
            if not block:
                raise RuntimeError("chromium closed its DevTools pipe")
            self.buffer += block
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, session=None, **params):
        """The result of one DevTools command; the events that came before it are kept in `events`."""
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        while True:
            reply = self.read_message()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply["result"]
            self.events.append(reply)

    def wait_for(self, method):
        while True:
            for k, event in enumerate(self.events):
                if event.get("method") == method:
                    del self.events[k]
                    return event
            self.events.append(self.read_message())

    def close(self):
        try:
            self.send("Browser.close")
        except (RuntimeError, OSError):
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


# What the page tells the test: its tables, the rows of records with their measured cells, the
# charts' boxes and the page's width.
SURVEY = """JSON.stringify({
  tables: [...document.querySelectorAll("table")].map(t => {
    const box = t.getBoundingClientRect();
    return {rows: t.tBodies[0].rows.length, width: box.width, height: box.height,
            shown: getComputedStyle(t).display !== "none" && getComputedStyle(t).visibility !== "hidden"};
  }),
  records: [...document.querySelectorAll("tr[data-program]")].map(r => ({
    program: r.dataset.program, head: r.closest("table").tHead.rows[0].cells.length,
    cells: [...r.cells].filter(c => c.dataset.field).map(c => ({field: c.dataset.field, value: c.dataset.value,
      low: c.dataset.low, high: c.dataset.high, text: c.textContent}))})),
  charts: [...document.querySelectorAll("figure svg")].map(s => {
    const box = s.getBoundingClientRect(); return {width: box.width, height: box.height,
      marks: s.querySelectorAll("path, rect, text").length};
  }),
  keys: [...document.querySelectorAll("tr[data-program] td.k")].map(c => {
    const box = c.getBoundingClientRect(); return {left: box.left, right: box.right, text: c.textContent};
  }),
  prose: [...document.querySelectorAll("main p, main li")].filter(e => e.textContent.includes("\\n") ||
    e.textContent.startsWith("\\u00a0\\u00a0")).length,
  scripts: document.scripts.length,
  width: document.documentElement.scrollWidth, viewport: innerWidth
})"""


def png_colours(data):
    """The number of distinct pixel colours of an 8-bit RGB or RGBA PNG (filters undone)."""
    at, chunks, width, height, channels = 8, b"", 0, 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            chunks += body
        at += 12 + length
    raw, stride, previous, seen, k = zlib.decompress(chunks), width * channels, None, set(), 0
    for _ in range(height):
        kind, line = raw[k], bytearray(raw[k + 1:k + 1 + stride])
        k += 1 + stride
        prior = previous or bytearray(stride)
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up, corner = prior[i], prior[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        previous = line
        seen.update(bytes(line[i:i + channels]) for i in range(0, stride, channels * 7))
    return len(seen)


def shown_numbers(text):
    """The figures a cell shows: "1.01 (1.00-1.02)!" -> [1.01, 1.00, 1.02], "0.305" -> [0.305], "85%" -> [85]."""
    return [float(x.replace(",", "")) for x in re.findall(r"\d[\d,]*(?:\.\d+)?", text)]


def rounds_to(shown, text_figure, exact):
    """Whether `exact` rounds to `shown`, printed with the decimals of `text_figure`."""
    places = len(text_figure.split(".")[1]) if "." in text_figure else 0
    return abs(exact - shown) <= 0.5 * 10 ** -places + 1e-12


def field_value(record, path):
    for name in path.split("."):
        record = record.get(name) if isinstance(record, dict) else None
    return record


def records_of(kind, data):
    """The records whose rows the page must hold, by program, in order, with the table they are in."""
    if kind == "run":
        return [("program", r) for r in data["programs"]] + [("scaling", s) for s in data["scaling"]]
    if kind == "scale":
        return [("point", dict(p, program=s["program"])) for s in data["series"] for p in s["points"]]
    if kind == "compare":
        return [("compared", r) for r in data["rows"]]
    return [("count", c) for c in data["programs"]]


def check_values(kind, data, found, problems):
    """Every record has its row in the main table, and each measured cell shows its record's figure."""
    expected = records_of(kind, data)
    rows = found["records"]
    main = rows[:len(expected)]   # the main tables come first; the wide tables repeat them below
    if [r["program"] for r in main] != [r["program"] for _, r in expected]:
        problems.append("the rows %s, not the report's %s" % ([r["program"] for r in main],
                                                               [r["program"] for _, r in expected]))
        return
    if kind == "run" and len(rows) != 2 * len(expected):
        problems.append("%d rows of records: the main and the wide tables should hold %d each" % (
            len(rows), len(expected)))
    checked = 0
    for row, (_, record) in zip(rows, expected * 2):
        for c in row["cells"]:
            field = c["field"]
            if field == "verdict":
                if c["text"] != record["verdict"] or c["value"] != record["verdict"]:
                    problems.append("%s: check %r, the report %r" % (row["program"], c["text"], record["verdict"]))
                continue
            if field.endswith(".median"):   # a ratio: its median and its interval's ends
                ratio = field_value(record, field[:-len(".median")])
                exact = [ratio["median"]] + ([ratio["low"], ratio["high"]] if ratio["low"] is not None else [])
                given = [c["value"]] + ([c["low"], c["high"]] if c.get("low") is not None else [])
            elif field == "summary.low_s":
                exact = [record["summary"]["low_s"], record["summary"]["high_s"]]
                given = [c.get("low"), c.get("high")]
            else:
                exact, given = [field_value(record, field)], [c["value"]]
            texts = re.findall(r"\d[\d,]*(?:\.\d+)?", c["text"])
            if [float(g) for g in given] != [float(x) for x in exact]:
                problems.append("%s %s: data %s, the report %s" % (row["program"], field, given, exact))
            elif field == "efficiency":
                if not rounds_to(shown_numbers(c["text"])[0], texts[0], 100 * exact[0]):
                    problems.append("%s efficiency shows %r for %r" % (row["program"], c["text"], exact[0]))
            elif len(texts) != len(exact) or not all(
                    rounds_to(s, t, x) for s, t, x in zip(shown_numbers(c["text"]), texts, exact)):
                problems.append("%s %s shows %r for %s" % (row["program"], field, c["text"], exact))
            checked += 1
    if not checked:
        problems.append("no measured cell carries its figure")


def survey(browser, session, url):
    """Loads `url` and returns what the page holds (SURVEY)."""
    browser.send("Page.navigate", session, url=url)
    browser.wait_for("Page.loadEventFired")
    done = browser.send("Runtime.evaluate", session, expression=SURVEY, returnByValue=True)
    return json.loads(done["result"]["value"])


def check_page(browser, path, kind, data, shots):
    """The problems Chromium finds with the page `path` of the report `data` of `kind`."""
    problems = []
    url = "file://" + os.path.realpath(path)
    target = browser.send("Target.createTarget", url="about:blank")["targetId"]
    session = browser.send("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
    for domain in ("Page", "Runtime", "Log", "Network"):
        browser.send(domain + ".enable", session)
    browser.send("Emulation.setDeviceMetricsOverride", session, width=1280, height=900, deviceScaleFactor=1,
                 mobile=False)
    browser.events.clear()
    found = survey(browser, session, url)
    shot = base64.b64decode(browser.send("Page.captureScreenshot", session, format="png")["data"])
    with open(os.path.join(shots, kind + ".png"), "wb") as f:
        f.write(shot)
    if png_colours(shot) < 8:
        problems.append("the screenshot is blank (%d colours)" % png_colours(shot))
    printed = base64.b64decode(browser.send("Page.printToPDF", session)["data"])
    if not printed.startswith(b"%PDF") or len(printed) < 10000:
        problems.append("the printout is %d bytes" % len(printed))
    for event in browser.events:
        method, params = event.get("method"), event.get("params", {})
        if method == "Network.requestWillBeSent" and params["request"]["url"] != url:
            problems.append("a request outside the file: %s" % params["request"]["url"])
        if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert", "warning"):
            problems.append("console %s: %s" % (params["type"], params.get("args")))
        if method == "Runtime.exceptionThrown":
            problems.append("exception: %s" % params["exceptionDetails"].get("text"))
        if method == "Log.entryAdded" and params["entry"].get("level") == "error":
            problems.append("console error: %s" % params["entry"].get("text"))
    if not any(e.get("method") == "Network.requestWillBeSent" for e in browser.events):
        problems.append("the page's own request was not seen: the request check saw nothing")
    check_values(kind, data, found, problems)
    if not found["tables"] or any(not t["shown"] or t["width"] < 50 or t["height"] < 20 for t in found["tables"]):
        problems.append("tables not laid out: %s" % found["tables"])
    if kind == "run" and data["breakdown"] and len(found["charts"]) != 2:
        problems.append("%d charts: the times and the breakdown's bars should be there" % len(found["charts"]))
    unlaid = [c for c in found["charts"] if c["width"] < 300 or c["height"] < 100 or c["marks"] < 20]
    if (kind != "compare" and not found["charts"]) or unlaid:
        problems.append("charts not laid out: %s" % found["charts"])
    if found["width"] > found["viewport"]:
        problems.append("the page is %d px wide in a window of %d" % (found["width"], found["viewport"]))
    browser.send("Emulation.setDeviceMetricsOverride", session, width=PHONE_WIDTH, height=800, deviceScaleFactor=2,
                 mobile=True)
    phone = survey(browser, session, url)
    if phone["width"] > PHONE_WIDTH:
        problems.append("on a phone the page is %d px wide, not %d: it scrolls sideways" % (phone["width"],
                                                                                           PHONE_WIDTH))
    # A record's key cells (its name, N, time and check) in view without scrolling sideways, the
    # charts as wide as the page at most, the prose without a break of its own.
    hidden = [k for k in phone["keys"] if k["left"] < 0 or k["right"] > PHONE_WIDTH + 0.5]
    if not phone["keys"] or hidden:
        problems.append("on a phone %d of %d key cells are out of view: %s" % (len(hidden), len(phone["keys"]),
                                                                              hidden[:3]))
    wide = [c for c in phone["charts"] if c["width"] > PHONE_WIDTH]
    if wide:
        problems.append("on a phone the charts are wider than the page: %s" % wide)
    if found["prose"]:
        problems.append("%d paragraphs are lines of the terminal's text, not sentences" % found["prose"])
    shot = base64.b64decode(browser.send("Page.captureScreenshot", session, format="png")["data"])
    with open(os.path.join(shots, kind + "-phone.png"), "wb") as f:
        f.write(shot)
    browser.send("Emulation.setScriptExecutionDisabled", session, value=True)
    browser.send("Emulation.setDeviceMetricsOverride", session, width=1280, height=900, deviceScaleFactor=1,
                 mobile=False)
    quiet = survey(browser, session, url)
    if [t["rows"] for t in quiet["tables"]] != [t["rows"] for t in found["tables"]] or any(
            not t["shown"] or t["height"] < 20 for t in quiet["tables"]):
        problems.append("with JavaScript off the tables are %s, not %s" % (quiet["tables"], found["tables"]))
    browser.send("Target.closeTarget", targetId=target)
    return problems


def make_run(build_dir, folder):
    """A tiny real run through the built tree: two programs, one round, with their breakdowns."""
    path = os.path.join(folder, "run.json")
    done = subprocess.run([sys.executable, SUITE, "run", "--build-dir", build_dir, "--no-build", "--programs",
                           "fill-only,bubble-fixed", "--breakdown", "--repeat", "1", "--budget", "0", "--json", path],
                          capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        sys.exit("the tiny run failed (%d): %s" % (done.returncode, done.stderr[-2000:]))
    return path


def main(argv):
    """check-html-pages.py [--shots DIR] [--build-dir DIR] REPORT.json...: each report's page checked in
    Chromium; with --shots its screenshots (at a desktop's and at a phone's width) kept in DIR."""
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None or shutil.which("gnuplot") is None:
        print("SKIPPED: needs chromium and gnuplot (Debian packages chromium, gnuplot-nox)")
        return SKIPPED
    folder = tempfile.mkdtemp(prefix="html-pages-")
    try:
        reports, kept = list(argv), None
        if reports[:1] == ["--shots"]:
            kept, reports = reports[1], reports[2:]
        if reports[:1] == ["--build-dir"]:
            reports = [make_run(reports[1], folder)] + reports[2:]
        browser = Browser(chromium, os.path.join(folder, "profile"))
        failed = 0
        try:
            for k, path in enumerate(reports):
                page = os.path.join(folder, "page%d.html" % k)
                done = subprocess.run([sys.executable, SUITE, "report", path, "--format", "html", "--output", page],
                                      capture_output=True, text=True, timeout=120)
                if done.returncode not in (0, 1) or not os.path.exists(page):
                    print("FAIL %s: report --format html: %s" % (path, done.stderr.strip()))
                    failed += 1
                    continue
                with open(path) as f:
                    data = json.load(f)
                kind = data.get("kind") or ("scale" if "series" in data else "run")
                problems = check_page(browser, page, kind, data, kept or folder)
                print("%s %s (%s)%s" % ("FAIL" if problems else "ok", os.path.basename(path), kind,
                                        "".join("\n  " + p for p in problems)))
                failed += bool(problems)
        finally:
            browser.close()
        return 1 if failed else 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
