#!/usr/bin/env python3
"""`handset conform` must catch real mistakes: against a test station with one
planted mistake (conform_station.py --mistake NAME) it reports FAILED on the
case that names the broken rule, and against the test station without one it
reports nothing FAILED.

Usage: conform_planted_e2e.py --station CMD --handset PATH SCENARIO, or --list.
The station under test here is always the test station; --station is unused.
Runs inside tests/e2e/netns.sh, so port 1810 is private.
"""
import os
import sys

from harness import run_scenarios, scenario
from stationlib import END_OF_RUN
from suite import run_suite

TEST_STATION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "conform_station.py")

# Each planted mistake and the case that names the rule it breaks.
PLANTED = {
    "msb-first": "wire.call-any-integers",
    "prefix-accepted": "wire.call-prefix",
    "terminator": "framing.no-terminator",
    "two-turns": "schedule.one-turn-a-pass",
    "serve-next-pass": "schedule.first-served",
    "cut-ten": "wire.call-long-number",
    "every-message": "framing.two-in-one-receive",
    "case-blind": "wire.names-case",
    "two-accepts": "schedule.one-accept-a-pass",
    "letters-checked": "malformed.letters-not-examined",
    "half-close-ends": "end.half-close",
    "exit-zero": "end.reset-pending",
    "short-pass": "schedule.pass-length",
    "unsolicited": "framing.no-reply-without-request",
    "platform-text": "end.port-taken",
    "digits-validated": "malformed.digits-not-validated",
    "saturate": "malformed.integer-wraps",
    "cursor-reset": "schedule.three-clients",
    "advance-first": "schedule.ten-in-turn",
    "drop-full": "framing.request-100-bytes",
}

# Planted mistakes run against the whole suite: FAILED exactly in the cases
# that observe the mistake, never in the schedule's, whose times a lost
# client may neither shorten nor lengthen.
OBSERVED_ONLY = {
    "drop-full": ["framing.request-100-bytes", "framing.request-101-bytes"],
}


def conform(ctx, station_command, cases=None, limit=900):
    """Runs the suite; (exit status, {case id: result object}, summary)."""
    done = run_suite(ctx, ["--station-command", station_command]
                     + (["--cases", cases] if cases else []), limit)
    return done.rc, done.by_id(), done.expect_summary()


def test_station(mistake=None):
    command = "%s %s" % (sys.executable, TEST_STATION)
    return command + (" --mistake " + mistake if mistake else "")


# Mistakes whose FAILED must also say what happened, in these words.
TOLD = {
    # The station ended its run on the zero-byte receive: said with its
    # status and lines, not as a connection that closed.
    "half-close-ends": ["the station ended its run at turn 1 after the half-close",
                        "status %d; standard output %s" % (
                            END_OF_RUN.status, "".join(line + "\\n" for line in END_OF_RUN.out))],
}


def planted(mistake, case):
    def run(ctx):
        rc, results, _ = conform(ctx, test_station(mistake), case)
        row = results.get(case, {})
        if rc != 1 or row.get("result") != "FAILED":
            raise AssertionError("mistake %s: expected FAILED on %s, got rc=%d %r"
                                 % (mistake, case, rc, row))
        for words in TOLD.get(mistake, []):
            if words not in row["message"]:
                raise AssertionError("mistake %s: %s does not say %r: %r"
                                     % (mistake, case, words, row["message"]))
    return run


@scenario
def scenario_faithful(ctx):
    rc, results, summary = conform(ctx, test_station())
    failed = {case: row for case, row in results.items() if row["result"] == "FAILED"}
    if rc != 0 or failed or summary["failed"] != 0:
        raise AssertionError("the faithful test station: rc=%d, FAILED %r" % (rc, failed))


@scenario
def scenario_one_cause(ctx):
    """A station that leaves one client waiting for ever: one FAILED, on the
    case whose request it left unanswered; the cases that needed that client
    are BLOCKED naming it, and the schedule is judged on the clients still
    alive, saying so."""
    cause = "malformed.integer-wraps"
    rc, results, summary = conform(ctx, test_station("mute-on-overflow"))
    verdicts = {case: row["result"] for case, row in results.items()}
    failed = sorted(case for case, verdict in verdicts.items() if verdict == "FAILED")
    if rc != 1 or failed != [cause] or summary["failed"] != 1:
        raise AssertionError("expected exactly one FAILED (%s), got rc=%d %r" % (cause, rc, verdicts))
    cause_log = set(results[cause]["wire_log"].splitlines())
    for case, row in results.items():
        # A loaded machine may make a pass slow: NON-STRICT is its verdict,
        # never the lost client's, whose turns the schedule cases leave out.
        timing = case.startswith("schedule.") and row["result"] == "NON-STRICT"
        if row["result"] not in ("OK", "INFORMATIONAL", "BLOCKED", "FAILED") and not timing:
            raise AssertionError("%s: %s, a consequence of the lost client: %r"
                                 % (case, row["result"], row))
        if row["result"] == "BLOCKED" and (row.get("blocked_by") != cause
                                           or cause not in row["message"]):
            raise AssertionError("%s is BLOCKED without naming %s: %r" % (case, cause, row))
        # A case not run shows nothing of the case that lost its client:
        # no bytes, and none of its log.
        if row["result"] == "BLOCKED" and ("expected" in row or "received" in row
                                           or cause_log & set(row["wire_log"].splitlines())):
            raise AssertionError("%s, BLOCKED, shows the bytes of %s: %r" % (case, cause, row))
    for case in ("schedule.ten-in-turn", "schedule.pass-length", "schedule.one-accept-a-pass"):
        if "still alive" not in results[case].get("message", "") or cause not in \
                results[case]["message"]:
            raise AssertionError("%s does not say it was judged on the clients still alive: %r"
                                 % (case, results[case]))


def observed_only(mistake, cases):
    def run(ctx):
        rc, results, _ = conform(ctx, test_station(mistake))
        failed = sorted(case for case, row in results.items() if row["result"] == "FAILED")
        if rc != 1 or failed != sorted(cases):
            raise AssertionError("mistake %s: expected FAILED in %r only, got rc=%d %r"
                                 % (mistake, cases, rc, {c: results[c]["message"]
                                                         for c in failed}))
        for case, row in results.items():
            if row["result"] == "BLOCKED" and row.get("blocked_by") not in cases:
                raise AssertionError("%s BLOCKED by no case of the mistake: %r" % (case, row))
    return run


for mistake, cases in OBSERVED_ONLY.items():
    scenario(observed_only(mistake, cases), name="only_" + mistake.replace("-", "_"))

for mistake, case in PLANTED.items():
    scenario(planted(mistake, case), name="planted_" + mistake.replace("-", "_"))

if __name__ == "__main__":
    run_scenarios()
