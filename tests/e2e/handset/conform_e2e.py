#!/usr/bin/env python3
"""Our station passes `handset conform`: the whole suite with stations the
suite starts itself (--station-command, also the Windows program under Wine
when the Windows leg registers this script), with its JUnit report read back;
the quick station judged at its pace (--pace 0.1) with the same verdicts in a
tenth of the time; and the running-station subset against a station started
here, which then ends its run the station's way when the suite leaves.

Usage: conform_e2e.py --station CMD [--quick-station CMD] --handset PATH
SCENARIO, or --list. The quick station is basestation-quick beside the
station's program unless named. Runs inside tests/e2e/netns.sh, so port 1810
is private.
"""
import json
import os
import re
import sys
import tempfile
import time

from harness import expect, junit_all_cases, junit_suites, run_scenarios, scenario
from stationlib import PORT, Station, expect_end_of_run
from suite import SuiteRun, run_suite

FULL_LIMIT = 240     # seconds the whole suite may take: side by side, about 70
IN_ROW_LIMIT = 600   # the same, one station after another
FIRST_ROW_LIMIT = 15  # seconds until the first case's row
# Where the rules leave the station free: told, never judged.
INFORMATIONAL = ["malformed.negative-integer-count", "malformed.string-past-end",
                 "malformed.integer-past-end", "malformed.long-argument",
                 "capacity.eleventh-client"]
RUNNING_LIMIT = 300  # seconds the running-station subset may take
# The quick station keeps every wait a tenth as long, and is judged so: the
# whole suite in a tenth of the limits above (about 7 s side by side). One
# after another, each station's start (seconds under Wine) is the machine's,
# which no pace shortens.
QUICK_PACE = 0.1
QUICK_LIMIT = FULL_LIMIT * QUICK_PACE
QUICK_IN_ROW_LIMIT = IN_ROW_LIMIT * QUICK_PACE + 60


def one_at_a_time(ctx):
    """The suite's option for a station that cannot run beside itself
    (basestation.exe: every Wine process's sockets live in one Wine server)."""
    return ["--one-at-a-time"] if ctx.one_at_a_time else []


def quick_station(ctx):
    """The command line of the quick station: --quick-station, or
    basestation-quick beside the program of --station."""
    if ctx.quick_station:
        return ctx.quick_station
    return re.sub(r"basestation(\.exe)?$", r"basestation-quick\1", ctx.station)


def expect_real_verdicts(ctx, rows):
    """Every case of the suite decided as our station's are at the
    protocol's pace: INFORMATIONAL where the rules leave it free, OK
    otherwise, by case id."""
    listed = ctx.run_handset(["conform", "--list", "--json"], stdin=None)
    expect(listed.rc == 0, "conform --list", listed)
    want = {row["id"]: "INFORMATIONAL" if row["id"] in INFORMATIONAL else "OK"
            for row in map(json.loads, listed.out)}
    got = {row["id"]: row["result"] for row in rows}
    if got != want:
        raise AssertionError("verdicts differ from the real station's: %r"
                             % {case: (got.get(case), want.get(case))
                                for case in set(got) | set(want) if got.get(case) != want.get(case)})


def suite_passes(run, limit):
    """Reads a started suite to its end and expects every case OK or
    INFORMATIONAL, within `limit`; its SuiteOutput."""
    done = run.finish(limit + 60)
    done.expect_summary()
    cases = done.rows
    failed = [(row["id"], row["message"], row.get("expected"), row.get("received"))
              for row in cases if row["result"] == "FAILED"]
    # A NON-STRICT case is a timing outside the tight tolerance: our station
    # keeps its pass to the millisecond, so it must name a reason to be let
    # through, and there is none here.
    loose = [(row["id"], row["message"]) for row in cases if row["result"] == "NON-STRICT"]
    if done.rc != 0 or failed or loose:
        raise AssertionError("rc=%d FAILED %r NON-STRICT %r" % (done.rc, failed, loose))
    if done.seconds > limit:
        raise AssertionError("the suite took %.0f s, more than %d s" % (done.seconds, limit))
    print("%d cases in %.0f s, the first row after %.1f s"
          % (len(cases), done.seconds, done.first_row))
    return done


@scenario
def scenario_full(ctx):
    with tempfile.TemporaryDirectory() as folder:
        report = os.path.join(folder, "conform.xml")
        done = suite_passes(
            SuiteRun(ctx, ["--station-command", ctx.station, "--junit", report]
                     + one_at_a_time(ctx)),
            IN_ROW_LIMIT if ctx.one_at_a_time else FULL_LIMIT)
        cases, summary, first_row = done.rows, done.summary, done.first_row
        suites = junit_suites(report)
    # Side by side, each session on a station of its own: the same verdicts
    # as one after another, the first row as soon as the first case is
    # decided, and every client's log says which station it talked to.
    expect_real_verdicts(ctx, cases)
    if "pace" in summary:
        raise AssertionError("a run at the protocol's pace names a pace: %r" % summary)
    if ctx.one_at_a_time:
        return
    if first_row > FIRST_ROW_LIMIT:
        raise AssertionError("the first row came after %.1f s" % first_row)
    for row in cases:
        connects = [line for line in row["wire_log"].splitlines() if " connected" in line]
        if any(not re.search(r" client \d+ connected to station \d+$", line) for line in connects):
            raise AssertionError("%s: a client without its station: %r" % (row["id"], connects))
    groups = sorted({row["group"] for row in cases})
    if sorted(suite.name for suite in suites) != ["conform." + g for g in groups]:
        raise AssertionError("testsuites %r for groups %r" % ([s.name for s in suites], groups))
    read_back = {}
    for suite in suites:
        for case in suite:
            read_back[case.name.split(":")[0]] = case
        if suite.tests != len(list(suite)) or suite.failures != 0:
            raise AssertionError("suite %s counts tests=%s failures=%s"
                                 % (suite.name, suite.tests, suite.failures))
    if sorted(read_back) != sorted(row["id"] for row in cases):
        raise AssertionError("testcases %r" % sorted(read_back))
    if sum(suite.tests for suite in suites) != summary["cases"]:
        raise AssertionError("the report counts %d cases, the run %d"
                             % (sum(s.tests for s in suites), summary["cases"]))
    for row in cases:
        case = read_back[row["id"]]
        if row["result"] == "INFORMATIONAL":
            if not case.is_passed or row["message"] not in (case.system_out or ""):
                raise AssertionError("INFORMATIONAL %s: passed with its message in "
                                     "system-out, got %r" % (row["id"], case.system_out))
        elif not case.is_passed:
            raise AssertionError("%s is %s in the report" % (row["id"], case.result))


@scenario
def scenario_quick(ctx):
    """The quick station judged at its pace (--pace 0.1): every case decided
    as the real station's are at the protocol's, in a tenth of the time; the
    summary and the JUnit report name the pace."""
    with tempfile.TemporaryDirectory() as folder:
        report = os.path.join(folder, "conform.xml")
        done = suite_passes(
            SuiteRun(ctx, ["--pace", str(QUICK_PACE), "--station-command", quick_station(ctx),
                           "--junit", report] + one_at_a_time(ctx)),
            QUICK_IN_ROW_LIMIT if ctx.one_at_a_time else QUICK_LIMIT)
        with open(report, encoding="utf-8") as f:
            junit = f.read()
    expect_real_verdicts(ctx, done.rows)
    if done.summary.get("pace") != QUICK_PACE:
        raise AssertionError("the summary does not name the pace: %r" % done.summary)
    if '<testsuites name="conform at pace 0.1"' not in junit:
        raise AssertionError("the JUnit report does not name the pace: %r" % junit[:300])


@scenario
def scenario_running(ctx):
    """The running-station subset passes (status 0); the cases that need
    --station-command are not in its table but are in its JUnit report,
    skipped with the reason."""
    with tempfile.TemporaryDirectory() as folder:
        report = os.path.join(folder, "conform.xml")
        # The suite first: it connects as the station starts to listen, in
        # the station's first pauses, so client 1's request is there when
        # the station accepts it (see scenario_running_idle for later).
        run = SuiteRun(ctx, ["--junit", report])
        with Station(ctx.station, wait_listening=False) as station:
            cases = suite_passes(run, RUNNING_LIMIT).rows
            if any(row["group"] == "end" for row in cases):
                raise AssertionError("a case that ends the run ran against a running station")
            # The suite left: the station ends its run at the next turn of a
            # client that is gone.
            expect_end_of_run(station.finish())
        listed = ctx.run_handset(["conform", "--list", "--json"], stdin=None)
        if listed.rc != 0:
            raise AssertionError("conform --list: %r" % listed)
        need = sorted(row["id"] for row in map(json.loads, listed.out) if row["station_command"])
        skipped = {}
        for suite in junit_suites(report):
            for case in suite:
                if case.is_skipped:
                    skipped[case.name.split(":")[0]] = case.result[0].message
    if sorted(skipped) != need or any(not message.startswith("not run: needs --station-command: ")
                                      for message in skipped.values()):
        raise AssertionError("skipped in the report %r, the cases that need "
                             "--station-command %r" % (skipped, need))


@scenario
def scenario_running_idle(ctx):
    """A station that has waited for clients a while: client 1 may connect
    while the station waits for a client, which accepts it and takes its
    turn at once, maybe before its request arrives. The schedule is still
    judged only on what the station did: no FAILED, no NON-STRICT, the
    clients in turn; the first reply a whole pass late cannot be told from
    a station that serves new clients a pass late, and is BLOCKED saying
    so."""
    with Station(ctx.station) as station:
        # Past the station's first pauses, into its wait for a client; where
        # the connect lands does not change what must hold.
        time.sleep(2.5)
        done = run_suite(ctx, ["--cases", "schedule"], RUNNING_LIMIT + 60)
        done.expect_summary()
        rc, err = done.rc, done.err
        results = done.by_id()
        first = results.pop("schedule.first-served")
        if first["result"] == "BLOCKED":
            if "a whole pass" not in first["message"] or rc != 1:
                raise AssertionError("rc=%d first-served %r" % (rc, first))
        elif first["result"] != "OK" or rc != 0:
            raise AssertionError("rc=%d first-served %r" % (rc, first))
        others = {case: row["result"] for case, row in results.items()}
        if set(others.values()) != {"OK"} or "schedule.ten-in-turn" not in others:
            raise AssertionError("rc=%d %r stderr %r" % (rc, others, err))
        print("first-served: %s" % first["message"])
        expect_end_of_run(station.finish())


@scenario
def scenario_station_late(ctx):
    """A run started before its station listens waits for it (refused
    connects are tried again within --start-timeout) and passes."""
    run = SuiteRun(ctx, ["--cases", "wire.cnx-rq"])
    try:
        # Its notice comes before its first connect: the station is not up yet.
        notice = run.first_error_line(120)
        if b"1810" not in notice:
            raise AssertionError("no notice before connecting: %r" % notice)
        with Station(ctx.station, wait_listening=False) as station:
            done = run.finish(120)
            rows = done.objects
            if done.rc != 0 or rows[0].get("result") != "OK":
                raise AssertionError("rc=%d %r %r" % (done.rc, rows, done.err))
            expect_end_of_run(station.finish())
    finally:
        run.kill()


@scenario
def scenario_station_unreachable(ctx):
    """No station: status 3 once the start-up wait is over, one message
    that says so, no table of failures."""
    started = time.monotonic()
    run = ctx.run_handset(["conform", "--start-timeout", "2"], stdin=None, timeout=120)
    seconds = time.monotonic() - started
    said = [line for line in run.err if "cannot be reached within 2 s" in line]
    if run.rc != 3 or run.raw_out or len(said) != 1 or "FAILED" in run.raw_err:
        raise AssertionError("rc=%d stdout=%r stderr=%r" % (run.rc, run.raw_out, run.raw_err))
    if seconds > 30:
        raise AssertionError("status 3 came after %.0f s" % seconds)


@scenario
def scenario_station_never_listens(ctx):
    """A station command that runs but never listens is not judged: status
    3 once --start-timeout is over, one message naming the command, the
    wait and what to do, no case rows and no negative time; the JUnit report
    and the page say the same, replacing an earlier run's."""
    for command, where in (("sleep 30", ":%d within 3 s" % PORT),
                           ("sleep 30 # {port}", "(the port the suite gives it as {port})")):
        with tempfile.TemporaryDirectory() as folder:
            report, page = os.path.join(folder, "r.xml"), os.path.join(folder, "r.html")
            for path in (report, page):
                with open(path, "w") as f:
                    f.write("an earlier run's")
            started = time.monotonic()
            run = ctx.run_handset(["conform", "--json", "--station-command", command,
                                   "--start-timeout", "3", "--junit", report, "--html", page]
                                  + one_at_a_time(ctx), stdin=None, timeout=120)
            seconds = time.monotonic() - started
            cases = junit_all_cases(report)
            with open(page) as f:
                html = f.read()
        said = [line for line in run.err if "'%s' runs but did not listen" % command in line]
        if run.rc != 3 or run.raw_out or len(said) != 1 or len(run.err) != 1:
            raise AssertionError("%s: rc=%d stdout=%r stderr=%r"
                                 % (command, run.rc, run.raw_out, run.raw_err))
        if where not in said[0] or "--start-timeout" not in said[0] or "FAILED" in run.raw_err \
                or re.search(r"-\d", said[0]):
            raise AssertionError("%s: %r" % (command, said[0]))
        if seconds > 40:
            raise AssertionError("%s: status 3 came after %.0f s" % (command, seconds))
        if [(kind, "runs but did not listen" in message) for _, kind, message, _ in cases] \
                != [("Error", True)]:
            raise AssertionError("%s: JUnit %r" % (command, cases))
        if "Exit status</dt><dd class=\"status\">3<" not in html or "did not listen" not in html:
            raise AssertionError("%s: the page does not say status 3: %r" % (command, html[-2000:]))


@scenario
def scenario_streams(ctx):
    """Each case's line comes as soon as it is decided: the first is read
    while the run is still held, the station of the taken port kept from
    starting until that line was seen; the summary comes last."""
    with tempfile.TemporaryDirectory() as folder:
        go = os.path.join(folder, "go")
        # The stations run side by side: the one that finds its port taken
        # (something listens there already) waits for `go`.
        taken = ("%s -c 'import socket, sys; "
                 "sys.exit(socket.socket().connect_ex((\"127.0.0.1\", %d)))'"
                 % (sys.executable, PORT))
        command = ("if %s; then while [ ! -e %s ]; do sleep 0.1; done; fi; exec %s"
                   % (taken, go, ctx.station))
        run = SuiteRun(ctx, ["--cases", "wire.cnx-rq,end.port-taken", "--station-command", command]
                       + one_at_a_time(ctx))
        try:
            first = run.first_row(180)
            running = run.proc.poll() is None
            open(go, "w").close()
            done = run.finish(180)
        finally:
            run.kill()
    rows = done.objects[1:]  # after the first
    if first.get("id") != "wire.cnx-rq" or first.get("result") != "OK" or not running:
        raise AssertionError("first line %r, the run still going: %s" % (first, running))
    if done.rc != 0 or [r.get("id") for r in rows[:-1]] != ["end.port-taken"] or \
            "summary" not in rows[-1]:
        raise AssertionError("rc=%d then %r %r" % (done.rc, rows, done.err))


def options(parser):
    parser.add_argument("--one-at-a-time", action="store_true")
    parser.add_argument("--quick-station", help="command line that starts the quick station")


if __name__ == "__main__":
    run_scenarios(options)
