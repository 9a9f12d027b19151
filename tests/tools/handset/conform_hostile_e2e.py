#!/usr/bin/env python3
"""`handset conform` against hostile stations (hostile_station.py): its
verdicts stay true and its memory bounded whatever the station does.

Usage: conform_hostile_e2e.py --station CMD --handset PATH SCENARIO, or
--list. The stations here are hostile_station.py; --station is unused. Runs
inside tests/e2e/netns.sh, so port 1810 is private.
"""
import json
import os
import subprocess
import sys
import tempfile
import threading
import xml.etree.ElementTree as ElementTree

from stationlib import Station, run_scenarios

HOSTILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hostile_station.py")
RSS_LIMIT_KB = 20 * 1024


def hostile(behaviour):
    return "%s %s --behaviour %s" % (sys.executable, HOSTILE, behaviour)


def conform(handset, extra, limit=300):
    """Runs the suite: (status, {id: row}, summary, peak RSS in kB). The
    program is reaped here with wait4, so its own peak is what is measured."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen([handset, "conform", "--json"] + extra, stdout=out, stderr=err)
        timer = threading.Timer(limit, proc.kill)
        timer.start()
        _, status, usage = os.wait4(proc.pid, 0)
        timer.cancel()
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        text, problem = out.read(), err.read()
    if proc.returncode < 0:
        raise AssertionError("conform ended by signal %d (after %d s?): %r"
                             % (-proc.returncode, limit, problem))
    rows = [json.loads(line) for line in text.decode("ascii").splitlines()]
    summary = [row["summary"] for row in rows if "summary" in row]
    if not summary:
        raise AssertionError("no summary: rc=%d stderr=%r" % (proc.returncode, problem))
    return (proc.returncode, {row["id"]: row for row in rows if "id" in row}, summary[0],
            usage.ru_maxrss)


def expect(rc, row, result, words):
    if rc != 1 or row["result"] != result or words not in row["message"]:
        raise AssertionError("expected status 1 and %s saying %r, got rc=%d %s %r"
                             % (result, words, rc, row["result"], row["message"][:300]))


def blocked(behaviour, words):
    """A case that never saw what it checks is BLOCKED, not OK, and a JUnit
    report skips it with the cause."""
    def run(args):
        case = "framing.no-reply-without-request"
        with Station(hostile(behaviour)), tempfile.TemporaryDirectory() as folder:
            report = os.path.join(folder, "r.xml")
            rc, rows, summary, _ = conform(args.handset, ["--cases", case, "--junit", report])
            expect(rc, rows[case], "BLOCKED", words)
            if summary["blocked"] != 1 or summary["ok"] != 0:
                raise AssertionError("summary %r" % summary)
            skipped = ElementTree.parse(report).getroot().findall(".//testcase/skipped")
            if len(skipped) != 1 or "not run: " + words not in skipped[0].get("message"):
                raise AssertionError("JUnit skipped: %r" % [s.attrib for s in skipped])
    return run


def scenario_greeting(args):
    """A reply sent unasked as the silent client connects mixes with the reply
    to its first request: its silence cannot be judged clean, so not OK."""
    case = "framing.no-reply-without-request"
    with Station(hostile("greet")):
        rc, rows, _, _ = conform(args.handset, ["--cases", case])
    expect(rc, rows[case], "BLOCKED", "was answered wrongly before its silence: the reply to "
           "S6CNX RQI11 differs")


def scenario_flood(args):
    """A station that sends endlessly: the case FAILED with the cap named,
    the suite's memory bounded."""
    case = "wire.cnx-rq"
    with Station(hostile("flood")):
        rc, rows, _, peak = conform(args.handset, ["--cases", case], limit=120)
    expect(rc, rows[case], "FAILED", "the station sent more than 65536 bytes")
    if peak > RSS_LIMIT_KB:
        raise AssertionError("peak RSS %d kB, over %d kB" % (peak, RSS_LIMIT_KB))


SCENARIOS = {
    "flood": scenario_flood,
    "blocked_silent": blocked("silent", "client 1, the silent one, lost its connection"),
    "blocked_closing": blocked("close", "client 1, the silent one, lost its connection"),
    "greeting": scenario_greeting,
}

if __name__ == "__main__":
    run_scenarios(SCENARIOS)
