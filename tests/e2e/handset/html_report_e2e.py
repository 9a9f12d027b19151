#!/usr/bin/env python3
"""--html reports of real runs, read by a real browser: headless Chromium
loads each page, its DOM is checked (result counts and classes, one lane per
connection with its marks, failed marks linked to their rows, every mark's
tooltip naming its row, a failed wire case's rule link and reproduce line,
nothing the station sent turned into an element; the handset suite's page
case by case, red only where a case failed, rule links under --rules-url)
and a screenshot is kept in the build folder (--artifacts) as the run's
picture. Measured in the browser:
the full suite's page renders in under a second, wire texts are in a
monospace face and no case id breaks across lines.

Usage: html_report_e2e.py --station CMD --handset PATH --artifacts DIR
SCENARIO, or --list. Runs inside tests/e2e/netns.sh, so port 1810 is private.
`html_report_e2e.py --station CMD --handset PATH --artifacts DIR screenshot`
(not a test) renders the README's picture, docs/handset-report.png.
"""
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

from harness import expect, run_scenarios, scenario
from standins import listen
from stationlib import Station
from suite import run_suite

HERE = os.path.dirname(os.path.abspath(__file__))
TEST_STATION = os.path.join(HERE, "conform_station.py")
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update",
                  "--disable-sync", "--hide-scrollbars"]
BROWSER_LIMIT = 120  # seconds one browser run may take on a loaded machine
RENDER_LIMIT_MS = 1000
PAGE_LIMIT = 1000 * 1000  # bytes
# The elements the report itself is made of; anything else came from outside.
OWN_ELEMENTS = {"html", "head", "meta", "title", "style", "body", "header", "h1", "h2", "dl", "dt",
                "dd", "p", "span", "section", "svg", "g", "text", "line", "rect", "circle", "path",
                "a", "table", "thead", "tbody", "tr", "th", "td", "small", "details", "summary",
                "div", "pre"}
# Measures in the browser, on a copy of the page only: parse, style and
# layout time, whether tick labels or lane names overlap, the font of each
# kind of wire text, and the row names that a line break cut in two.
MEASURE = """<script id="measure">
window.addEventListener("load", () => {
  document.body.getBoundingClientRect();
  const layoutDone = performance.now();
  const overlaps = [];
  for (const selector of ["svg text.tick", "svg text.lane-name"]) {
    const boxes = [...document.querySelectorAll(selector)].map(e => e.getBoundingClientRect());
    for (let i = 1; i < boxes.length; i++) {
      const a = boxes[i - 1], b = boxes[i];
      const apart = a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
      if (!apart) overlaps.push(selector + " " + i);
    }
  }
  const fonts = {};
  for (const selector of WIRE_TEXTS) {
    const e = document.querySelector(selector);
    if (e) fonts[selector] = getComputedStyle(e).fontFamily;
  }
  // An inline box broken across lines has a rectangle on each.
  const broken = [...document.querySelectorAll("td.name .wire")]
    .filter(e => e.getClientRects().length !== 1).map(e => e.textContent);
  // A case drawn on its own: how far across its whole panel its last mark
  // reaches.
  const cases = [...document.querySelectorAll("svg g.case")].map(c => {
    const whole = c.querySelector('g.panel[data-panel="whole"]');
    const axis = whole.querySelector("line.axis").getBoundingClientRect();
    const xs = [...whole.querySelectorAll(".mark")].map(m => {
      const b = m.getBoundingClientRect();
      return (b.left + b.right) / 2;
    });
    return {name: c.dataset.case, reach: (Math.max(...xs) - axis.left) / axis.width};
  });
  // Marks drawn in red, by their rows: red as a reader sees it.
  const reds = ["rgb(224, 0, 31)", "rgb(179, 0, 27)"];
  const marks = [...document.querySelectorAll("svg .mark")].map(m => ({
    row: m.dataset.row,
    red: [...m.querySelectorAll("path,rect,circle")].some(s => {
      const style = getComputedStyle(s);
      return reds.includes(style.fill) || reds.includes(style.stroke);
    })}));
  const out = document.createElement("pre");
  out.id = "measured";
  out.textContent = JSON.stringify({layoutMs: layoutDone, overlaps: overlaps, fonts: fonts,
                                    broken: broken, cases: cases, marks: marks});
  document.body.appendChild(out);
});
</script>"""
# Where the page shows wire bytes: they must be in a monospace face.
WIRE_TEXTS = ["pre.expected", "pre.received", "pre.reproduce", "pre.log", "td.name .wire"]


class Element:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent = tag, dict(attrs), parent
        self.children, self.text = [], ""

    def classes(self):
        return set((self.attrs.get("class") or "").split())

    def all_text(self):
        return self.text + "".join(child.all_text() for child in self.children)

    def find(self, tag, cls=None):
        """The elements inside this one with `tag` (and class `cls`)."""
        found = []
        for child in self.children:
            if child.tag == tag and (cls is None or cls in child.classes()):
                found.append(child)
            found += child.find(tag, cls)
        return found


class Dom(html.parser.HTMLParser):
    """The dumped DOM as a tree, with every element in document order."""
    VOID = {"meta", "br", "img", "input", "link", "hr"}

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.root = Element("#root", [], None)
        self.current = self.root
        self.elements = []
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        element = Element(tag, attrs, self.current)
        self.current.children.append(element)
        self.elements.append(element)
        if tag not in self.VOID:
            self.current = element

    def handle_startendtag(self, tag, attrs):
        element = Element(tag, attrs, self.current)
        self.current.children.append(element)
        self.elements.append(element)

    def handle_endtag(self, tag):
        node = self.current
        while node is not self.root and node.tag != tag:
            node = node.parent
        if node is not self.root:
            self.current = node.parent

    def handle_data(self, data):
        self.current.text += data

    def find(self, tag=None, cls=None):
        return [e for e in self.elements
                if (tag is None or e.tag == tag) and (cls is None or cls in e.classes())]


def browse(page, artifacts, name, measure=False):
    """Loads `page` in headless Chromium: (its Dom, the measures or None).
    Takes a screenshot to ARTIFACTS/NAME.png."""
    os.makedirs(artifacts, exist_ok=True)
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    expect(chromium is not None, "chromium is not installed (scripts/install-deps.sh adds it)")
    with tempfile.TemporaryDirectory() as folder:
        target = page
        if measure:
            target = os.path.join(folder, "measured.html")
            with open(page, encoding="latin-1") as f:
                text = f.read()
            script = MEASURE.replace("WIRE_TEXTS", json.dumps(WIRE_TEXTS))
            with open(target, "w", encoding="latin-1") as f:
                f.write(text.replace("</body>", script + "</body>"))

        def run(extra, loaded=target):
            profile = tempfile.mkdtemp(dir=folder)
            proc = subprocess.run([chromium] + CHROMIUM_FLAGS + ["--user-data-dir=" + profile] +
                                  extra + ["file://" + os.path.abspath(loaded)],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=BROWSER_LIMIT, cwd=folder)
            expect(proc.returncode == 0, "chromium %s: rc=%d %s" % (
                extra[0], proc.returncode, proc.stderr.decode("latin-1")[-2000:]))
            return proc.stdout.decode("utf-8", "replace")

        dom = Dom(run(["--dump-dom"]))
        # The browser runs in the temporary folder: the path must not be
        # relative, and an old picture must not pass for a new one.
        shot = os.path.abspath(os.path.join(artifacts, name + ".png"))
        if os.path.exists(shot):
            os.remove(shot)
        run(["--screenshot=" + shot, "--window-size=1100,1600"], page)  # the page as it is
        expect(os.path.exists(shot) and os.path.getsize(shot) > 0, "no screenshot in " + shot)
    measured = None
    if measure:
        pre = [e for e in dom.elements if e.attrs.get("id") == "measured"]
        expect(len(pre) == 1, "the page's measures did not come back")
        measured = json.loads(pre[0].all_text())
    return dom, measured


def row_name(row):
    """The name a row shows: a case id, or an exchange's line and words."""
    return " ".join(e.all_text() for e in row.children[0].children if "wire" in e.classes())


def check_page(dom, rows, counts, failed_rows=None):
    """The checks every report passes: only the report's own elements, the
    counts as the text report gave them, one row each with its result's
    class, every failed mark linking to a failed row, and every mark of a
    row naming it in its tooltip."""
    tags = {e.tag for e in dom.elements if e.attrs.get("id") != "measure"}
    expect(tags <= OWN_ELEMENTS, "elements the report does not make: %r" % (tags - OWN_ELEMENTS))
    shown = {e.attrs["data-result"]: int(e.attrs["data-count"]) for e in dom.find("span", "count")}
    expect(shown == counts, "counts %r, the run's %r" % (shown, counts))
    table = dom.find("tr", "row")
    expect(len(table) == rows, "%d rows, not %d" % (len(table), rows))
    by_id = {e.attrs["id"]: e for e in table}
    for row in table:
        result = [c for c in row.children if "result" in c.classes()][0].all_text()
        failed = "failed" in row.classes()
        expect(failed == (result in ("FAILED", "MISMATCH", "NO REPLY", "UNASKED BYTES")),
               "row %s: result %s with classes %r" % (row.attrs["id"], result, row.classes()))
    links = dom.find("a", "failed")
    for link in links:
        target = by_id.get(link.attrs.get("href", "#")[1:])
        expect(target is not None and "failed" in target.classes(),
               "a failed mark links to %r" % link.attrs.get("href"))
    if failed_rows is not None:
        linked = {link.attrs["href"][1:] for link in links}
        expect(linked == failed_rows, "failed marks link to %r, not %r" % (linked, failed_rows))
    for mark in dom.elements:
        if "mark" in mark.classes() and "data-row" in mark.attrs:
            name = row_name(by_id["row-" + mark.attrs["data-row"]])
            tip = [e.all_text() for e in mark.children if e.tag == "title"]
            expect(len(tip) == 1 and "(%s" % name[:40] in tip[0],
                   "a mark's tooltip %r does not name its row %r" % (tip, name))
    return by_id


def check_measured(measured, wire_texts):
    """Wire texts, at least those of `wire_texts`, are in a monospace face, and
    no row's name is broken across lines."""
    fonts = measured["fonts"]
    expect(set(wire_texts) <= set(fonts), "no %r on the page" % (set(wire_texts) - set(fonts)))
    plain = {k: v for k, v in fonts.items() if "monospace" not in v.lower()}
    expect(not plain, "wire text not in a monospace face: %r" % plain)
    expect(measured["broken"] == [], "names broken across lines: %r" % measured["broken"])


def lanes(dom):
    """Marks per lane: {lane number: [mark kinds in document order]}."""
    found = {}
    for e in dom.elements:
        if "mark" in e.classes():
            kind = (e.classes() - {"mark", "failed"}).pop()
            found.setdefault(int(e.attrs["data-lane"]), []).append(kind)
    return found


@scenario
def scenario_script_mismatch(ctx):
    """A script against our station with one reply other than expected: a
    row per request, the mismatch red with both replies, one lane with every
    request and reply, the mismatch's marks linked to its row."""
    folder = tempfile.mkdtemp()
    script = os.path.join(folder, "session.txt")
    with open(script, "w") as f:
        f.write("# a tester's session\ncnx => CNX OK 0 6796\ncall 5550001 3 12 => ACCEPTED\n"
                "call 5550002 => ACCEPTED\ncall 5550001\n")
    page = os.path.join(folder, "script.html")
    station = Station(ctx.station)
    try:
        run = ctx.run_handset(["script", script, "--html", page], timeout=300)
    finally:
        station.kill()
    expect(run.rc == 1, "a mismatch fails the run: rc=%d %s" % (run.rc, run.raw_err))
    dom, measured = browse(page, ctx.artifacts, "script_mismatch", measure=True)
    rows = check_page(dom, 4, {"OK": 3, "MISMATCH": 1}, {"row-2"})
    check_measured(measured, ["pre.expected", "pre.received", "pre.log", "td.name .wire"])
    expect(row_name(rows["row-2"]) == "4: call 5550002",
           "the row names its request: %r" % row_name(rows["row-2"]))
    received = rows["row-2"].all_text()
    expect("expected" in received and "BUSY 5550002" in received and "S6CNX RQI10" not in received,
           "the mismatch row shows both replies: %r" % received)
    log = [e.all_text() for e in dom.find("pre", "log")][2].splitlines()
    expect(len(log) == 2 and log[0].endswith(" connection 1 > S4CALLS75550002I10I10") and
           log[1].endswith(" connection 1 < S4BUSYS75550002I10I10"), "its wire log: %r" % log)
    expect(lanes(dom) == {1: ["connect", "request", "accepted", "request", "reply", "request",
                              "reply", "request", "reply", "close"]}, "lanes %r" % lanes(dom))
    status = dom.find("dd", "status")[0].all_text()
    expect(status == "1", "exit status shown %r" % status)


# A reply whose name is markup: 27 bytes, so its length letter is chr(48 + 27).
HOSTILE = b"SK</svg><script>\x01</script><b>I10I10"


@scenario
def scenario_hostile_station(ctx):
    """A station that answers with markup and closes: the page shows the bytes
    as text and has no element they name; the connection the handset makes
    again is a lane of its own."""
    server = listen(backlog=5)
    failures = []

    def serve():
        try:
            server.settimeout(60)
            for closes in (True, False):
                conn, _ = server.accept()
                with conn:
                    conn.recv(100)
                    conn.sendall(HOSTILE)
                    if not closes:
                        conn.settimeout(60)
                        while conn.recv(100):
                            pass
        except OSError as e:
            failures.append(e)

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    folder = tempfile.mkdtemp()
    page = os.path.join(folder, "hostile.html")
    run = ctx.run_handset(["script", "-", "--html", page], timeout=300,
                          stdin=b"cnx => CNX OK\ncnx => CNX OK\n")
    thread.join(60)
    server.close()
    expect(not failures and not thread.is_alive(), "stand-in station: %r" % failures)
    expect(run.rc == 1, "rc=%d %s" % (run.rc, run.raw_err))
    with open(page, "rb") as f:
        expect(b"<script" not in f.read(), "the page holds a script element")
    dom, _ = browse(page, ctx.artifacts, "hostile_station")
    check_page(dom, 2, {"MISMATCH": 2}, {"row-0", "row-1"})
    received = [e.all_text() for e in dom.find("pre", "received")]
    expect(len(received) == 2 and all("</svg><script>\\x01</script><b>" in r for r in received),
           "the bytes shown as text: %r" % received)
    expect(len(dom.find("svg")) == 1, "one svg")
    found = lanes(dom)
    expect(sorted(found) == [1, 2] and len(found[1]) == 5 and len(found[2]) == 4,
           "two lanes, the first ended by the station: %r" % found)


def conform_page(ctx, extra, name, limit):
    folder = tempfile.mkdtemp()
    page = os.path.join(folder, name + ".html")
    run = run_suite(ctx, ["--html", page] + extra, limit)
    cases = run.rows
    counts = {}
    for row in cases:
        counts[row["result"]] = counts.get(row["result"], 0) + 1
    expect(os.path.exists(page), "no page: rc=%d %s" % (run.rc, run.err))
    expect(os.path.getsize(page) < PAGE_LIMIT, "the page is %d bytes" % os.path.getsize(page))
    return run.rc, page, cases, counts


@scenario
def scenario_conform_full(ctx):
    """The whole suite against our station: every case a row, every client
    connection a lane, and the page renders in under a second."""
    rc, page, cases, counts = conform_page(ctx, ["--station-command", ctx.station],
                                           "conform_full", 900)
    expect(rc == 0, "the suite fails our station: %r" % counts)
    dom, measured = browse(page, ctx.artifacts, "conform_full", measure=True)
    check_page(dom, len(cases), counts, set())
    # Layout time is wall-clock time, which a loaded machine lengthens for
    # reasons not the page's: the fastest of up to three loads is the page's.
    layouts = [measured["layoutMs"]]
    while min(layouts) >= RENDER_LIMIT_MS and len(layouts) < 3:
        layouts.append(browse(page, ctx.artifacts, "conform_full", measure=True)[1]["layoutMs"])
    expect(min(layouts) < RENDER_LIMIT_MS,
           "the page took %s ms to lay out" % ", ".join("%.0f" % ms for ms in layouts))
    expect(measured["overlaps"] == [], "labels overlap: %r" % measured["overlaps"])
    check_measured(measured, ["pre.log", "td.name .wire"])
    found = lanes(dom)
    expect(len(found) >= 10, "lanes %r" % sorted(found))
    expect(all(kinds[0] == "connect" for kinds in found.values()), "a lane without its connect")
    expect(dom.find("rect", "pass"), "no station passes drawn")
    print("full suite page: %d bytes, %d lanes, laid out in %.0f ms"
          % (os.path.getsize(page), len(found), min(layouts)))


@scenario
def scenario_conform_planted(ctx, station=None):
    """A selection against the test station with a planted mistake: the
    failed wire case's row is red, shows its rule as a link and the command
    line that reproduces it as the text report gives them, and its marks on
    the timeline link to it."""
    station = station or "%s %s --mistake prefix-accepted" % (sys.executable, TEST_STATION)
    rc, page, cases, counts = conform_page(
        ctx, ["--station-command", station, "--cases", "schedule.one-turn-a-pass,wire"],
        "conform_planted", 600)
    failed = [row for row in cases if row["result"] == "FAILED"]
    expect(rc == 1 and [row["id"] for row in failed] == ["wire.call-prefix"],
           "rc=%d %r" % (rc, counts))
    case = failed[0]
    dom, measured = browse(page, ctx.artifacts, "conform_planted", measure=True)
    rows = check_page(dom, len(cases), counts)
    check_measured(measured, WIRE_TEXTS)
    row_id = [key for key, row in rows.items() if row_name(row) == case["id"]]
    expect(len(row_id) == 1, "one row of %s: %r" % (case["id"], row_id))
    row = rows[row_id[0]]
    rule_id = case["rule"].split("#")[1]
    links = [a for a in row.find("a") if a.attrs.get("href", "").endswith("#" + rule_id)]
    expect(len(links) == 1 and links[0].all_text() == case["rule"],
           "the row's rule link to %s: %r" % (rule_id, [a.attrs for a in row.find("a")]))
    reproduce = [e.all_text() for e in row.find("pre", "reproduce")]
    expect(reproduce == [case["reproduce"]],
           "the row's reproduce line %r, the report's %r" % (reproduce, case["reproduce"]))
    linked = {a.attrs["href"][1:] for a in dom.find("a", "failed")}
    expect(linked == {row_id[0]}, "the failed case's marks link to it: %r" % linked)


HANDSET = os.path.join(HERE, "conform_client.py")
RULES_URL = "https://example.org/basestation/"


@scenario
def scenario_conform_handsets(ctx):
    """The handset suite's page: a band per case with a lane per connection
    it served, so no lane mixes cases; each case on its own scale (its last
    mark far across its panel, a long case zoomed on its start beside the
    whole); red only for the failed case's marks (a passing case's reset is
    not red); rule links under --rules-url. The handset gives up after 3 s,
    so the late reply's case fails."""
    handset = "%s %s --timeout 3" % (sys.executable, HANDSET)
    cases = "client.plain,client.late-reply,client.reset,client.turned-away,client.cut-reply"
    rc, page, rows, counts = conform_page(
        ctx, ["--client-command", handset, "--cases", cases, "--rules-url", RULES_URL],
        "conform_handsets", 300)
    failed = {row["id"] for row in rows if row["result"] == "FAILED"}
    expect(rc == 1 and failed == {"client.late-reply"}, "rc=%d %r" % (rc, counts))
    dom, measured = browse(page, ctx.artifacts, "conform_handsets", measure=True)
    by_id = check_page(dom, len(rows), counts)
    expect(measured["overlaps"] == [], "labels overlap: %r" % measured["overlaps"])
    row_of = {row_name(row): key[len("row-"):] for key, row in by_id.items()}
    # A band per case, named by it, each lane in one band and every mark of a
    # band its case's.
    bands = dom.find("g", "case")
    expect(sorted(b.attrs["data-case"] for b in bands) == sorted(row_of),
           "bands %r" % [b.attrs["data-case"] for b in bands])
    lanes_seen = {}
    for band in bands:
        name = band.attrs["data-case"]
        expect(band.attrs["data-row"] == row_of[name], "band %s leads to its row" % name)
        for lane in band.find("g", "lane"):
            lanes_seen.setdefault(lane.attrs["data-lane"], set()).add(name)
        marks = [e for e in band_elements(band) if "mark" in e.classes()]
        expect(marks and {m.attrs["data-row"] for m in marks} == {row_of[name]},
               "band %s holds marks of rows %r" % (name, {m.attrs["data-row"] for m in marks}))
        names = sorted({t.all_text() for t in band.find("text", "lane-name")})
        expect(names and all(n.startswith("connection ") for n in names),
               "band %s's lanes %r" % (name, names))
    mixed = {lane: names for lane, names in lanes_seen.items() if len(names) > 1}
    expect(not mixed, "lanes in several cases: %r" % mixed)
    # Each case on a scale of its own: its last mark far across the panel.
    short = [c for c in measured["cases"] if c["reach"] < 0.5]
    expect(not short, "cases crammed at the start of their axis: %r" % short)
    zoomed = {b.attrs["data-case"] for b in bands
              if any(p.attrs.get("data-panel") == "zoom" for p in b.find("g", "panel"))}
    expect({"client.late-reply", "client.cut-reply"} <= zoomed and "client.plain" not in zoomed,
           "zoomed cases %r" % zoomed)
    # Red is what failed, and only that.
    red_rows = {m["row"] for m in measured["marks"] if m["red"]}
    plain_rows = {m["row"] for m in measured["marks"] if not m["red"]}
    failed_rows = {row_of[name] for name in failed}
    expect(red_rows == failed_rows and not plain_rows & failed_rows,
           "red marks of rows %r, the failed rows %r" % (red_rows, failed_rows))
    # Every rule link under --rules-url, its words the text report's pointer.
    for row in rows:
        key = "row-" + row_of[row["id"]]
        links = [a for a in by_id[key].find("a") if a.all_text() == row["rule"]]
        expect(len(links) == 1 and links[0].attrs["href"] == RULES_URL + row["rule"],
               "%s's rule link %r" % (row["id"], [a.attrs for a in by_id[key].find("a")]))


def band_elements(element):
    """Every element inside `element`."""
    found = []
    for child in element.children:
        found.append(child)
        found += band_elements(child)
    return found


@scenario(listed=False)
def scenario_screenshot(ctx):
    """The README's picture, docs/handset-report.png: the planted mistake's
    page, its station command as a reader would type it (no paths of this
    machine)."""
    ctx.handset, ctx.artifacts = os.path.abspath(ctx.handset), os.path.abspath(ctx.artifacts)
    os.chdir(os.path.dirname(TEST_STATION))
    scenario_conform_planted(ctx, "python3 %s --mistake prefix-accepted"
                             % os.path.basename(TEST_STATION))
    shutil.copy(os.path.join(ctx.artifacts, "conform_planted.png"),
                os.path.join(HERE, "..", "..", "..", "docs", "handset-report.png"))


def options(parser):
    parser.add_argument("--artifacts", default=os.path.join(tempfile.gettempdir(), "html-reports"),
                        help="where the screenshots go")


if __name__ == "__main__":
    run_scenarios(options)
