#!/usr/bin/env python3
"""`handset conform` against hostile stations (hostile_station.py): its
verdicts stay true and its memory bounded whatever the station does.

Usage: conform_hostile_e2e.py --station CMD --handset PATH SCENARIO, or
--list. The stations here are hostile_station.py; --station is unused. Runs
inside tests/e2e/netns.sh, so port 1810 is private.
"""
import ctypes
import os
import signal
import sys
import tempfile
import time

from harness import junit_all_cases, run_scenarios, scenario, wait_until
from stationlib import PORT, Station, commands_with, descendants, kill_all, listening
from suite import SuiteRun, run_suite

HOSTILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hostile_station.py")


def over_limit(ctx, peak_kb):
    """Whether the peak is over --rss-limit-kb (0 leaves memory unchecked)."""
    return ctx.rss_limit_kb > 0 and peak_kb > ctx.rss_limit_kb


def hostile(behaviour, tag=None):
    return "%s %s --behaviour %s%s" % (sys.executable, HOSTILE, behaviour,
                                       " --tag " + tag if tag else "")


def tagged(tag):
    """The processes whose command line carries `tag`."""
    return commands_with(lambda words: tag.encode() in words)


def kill_tagged(tag):
    """Ends what a failed run left behind, so the test leaves nothing either."""
    kill_all(tagged(tag))


def junit_counts(path):
    kinds = [kind for _, kind, _, _ in junit_all_cases(path)]
    return len(kinds), kinds.count("Skipped"), kinds.count("Failure")


def conform(ctx, extra, limit=300, during=None):
    """Runs the suite: (status, {id: row}, summary, peak RSS in kB), and
    `during(process)` while it runs; a run longer than `limit` fails."""
    run = SuiteRun(ctx, extra)
    try:
        if during:
            during(run.proc)
        done = run.finish(limit)
    finally:
        run.kill()
    if done.rc < 0:
        raise AssertionError("conform ended by signal %d after %.0f s (limit %d s): %r"
                             % (-done.rc, done.seconds, limit, done.err))
    conform.stderr = done.err
    return done.rc, done.by_id(), done.expect_summary(), done.peak_kib


def expect_verdict(rc, row, result, words):
    if rc != 1 or row["result"] != result or words not in row["message"]:
        raise AssertionError("expected status 1 and %s saying %r, got rc=%d %s %r"
                             % (result, words, rc, row["result"], row["message"][:300]))


def blocked(behaviour, words):
    """A case that never saw what it checks is BLOCKED, not OK, and a JUnit
    report skips it with the cause."""
    def run(ctx):
        case = "framing.no-reply-without-request"
        with Station(hostile(behaviour)), tempfile.TemporaryDirectory() as folder:
            report = os.path.join(folder, "r.xml")
            rc, rows, summary, _ = conform(ctx, ["--cases", case, "--junit", report])
            expect_verdict(rc, rows[case], "BLOCKED", words)
            if summary["blocked"] != 1 or summary["ok"] != 0:
                raise AssertionError("summary %r" % summary)
            skipped = [case for case in junit_all_cases(report) if case[1] == "Skipped"]
            if len(skipped) != 1 or "not run: " + words not in skipped[0][2]:
                raise AssertionError("JUnit skipped: %r" % skipped)
    return run


@scenario
def scenario_greeting(ctx):
    """A reply sent unasked as the silent client connects mixes with the reply
    to its first request: never OK. Whether the two arrive in one receive
    or two decides which: its silence cannot be judged clean (BLOCKED), or
    the second arrived during its silence (FAILED)."""
    case = "framing.no-reply-without-request"
    with Station(hostile("greet")):
        rc, rows, _, _ = conform(ctx, ["--cases", case])
    row = rows[case]
    said = {"BLOCKED": "was answered wrongly before its silence: the reply to S6CNX RQI11 differs",
            "FAILED": "received without a request: S6CNX OKI10I46976"}
    if rc != 1 or said.get(row["result"], "\0") not in row["message"]:
        raise AssertionError("rc=%d %s %r" % (rc, row["result"], row["message"]))


@scenario
def scenario_closing_running(ctx):
    """A running station that closes every connection before any reply, as
    one whose last client just left does: no verdict on its rules but an
    error of the run, status 3, in one message."""
    with Station(hostile("close")):
        done = run_suite(ctx, ["--cases", "framing.no-reply-without-request"], 120)
    said = [line for line in done.err.splitlines()
            if "closed the connection before any reply" in line]
    if done.rc != 3 or done.raw_out or len(said) != 1 or "not fresh" not in said[0]:
        raise AssertionError("rc=%d stdout=%r stderr=%r" % (done.rc, done.raw_out, done.err))


@scenario
def scenario_flood(ctx):
    """A station that sends endlessly: the case FAILED with the cap named,
    the suite's memory bounded."""
    case = "wire.cnx-rq"
    with Station(hostile("flood")):
        rc, rows, _, peak = conform(ctx, ["--cases", case], limit=120)
    # The x's read as a (wrong) reply within a kilobyte; the bytes after it
    # reach the cap only when the station kept up while they were drained,
    # which a loaded machine decides. Both sayings are true; a pass is not.
    row = rows[case]
    capped = "the station sent more than 65536 bytes" in row["message"]
    differs = row["message"].startswith("the reply to S6CNX RQI11 differs")
    if rc != 1 or row["result"] != "FAILED" or not (capped or differs):
        raise AssertionError("expected status 1 and FAILED naming the cap or the wrong reply, "
                             "got rc=%d %s %r" % (rc, row["result"], row["message"][:300]))
    if over_limit(ctx, peak):
        raise AssertionError("peak RSS %d kB, over %d kB" % (peak, ctx.rss_limit_kb))


def dead_command(command, words):
    """A command that ends before it listens is reported at once: the full
    suite ends in seconds, every case BLOCKED with its status and output."""
    def run(ctx):
        with tempfile.TemporaryDirectory() as folder:
            report = os.path.join(folder, "r.xml")
            rc, rows, summary, peak = conform(
                ctx, ["--station-command", command, "--junit", report], limit=60)
            counts = junit_counts(report)
        if rc != 1 or summary["blocked"] != len(rows) or summary["cases"] != len(rows):
            raise AssertionError("rc=%d summary %r" % (rc, summary))
        if any(words not in row["message"] for row in rows.values()):
            raise AssertionError("a case does not say %r: %r" % (words, rows))
        if words not in conform.stderr or counts != (len(rows), len(rows), 0):
            raise AssertionError("stderr %r, JUnit %r" % (conform.stderr, counts))
        if over_limit(ctx, peak):
            raise AssertionError("peak RSS %d kB" % peak)
    return run


@scenario
def scenario_background(ctx):
    """A command that puts its station in the background: each session's
    station is stopped with its group, so the next session gets a fresh one
    (and none is left when the suite ends)."""
    tag = "conform-background-%d" % os.getpid()
    command = hostile("faithful", tag) + " >/dev/null 2>&1 &"
    try:
        rc, rows, _, _ = conform(ctx, ["--station-command", command, "--cases",
                                                "wire.cnx-rq,schedule.three-clients"])
    finally:
        left = tagged(tag)
        kill_tagged(tag)
    results = {case: (row["result"], row["message"]) for case, row in rows.items()}
    if rc != 0 or any(result != "OK" for result, _ in results.values()):
        raise AssertionError("rc=%d %r" % (rc, results))
    if left or listening(PORT):
        raise AssertionError("left behind: processes %r, port %d listening: %s"
                             % (left, PORT, listening(PORT)))


def daemonized(extra):
    """A command that daemonizes its station (a restart loop in a session of
    its own): nothing of it outlives its session, the loop and the
    network namespace it ran in included."""
    def run(ctx):
        tag = "conform-daemonized-%d" % os.getpid()
        command = "setsid sh -c 'while :; do %s; done' >/dev/null 2>&1 &" % hostile("faithful", tag)
        try:
            rc, rows, _, _ = conform(ctx, ["--station-command", command, "--cases", "wire.cnx-rq"]
                                     + extra, limit=60)
            # Stopped before the run ended: a bound for a loaded machine only.
            wait_until(lambda: not tagged(tag) and not loops(tag), "the daemon outlived the run",
                       10, detail=lambda: (tagged(tag), loops(tag)))
        finally:
            kill_tagged(tag)
            kill_all(loops(tag))
        row = rows["wire.cnx-rq"]
        if rc != 0 or row["result"] != "OK":
            raise AssertionError("rc=%d %s %r" % (rc, row["result"], row["message"]))
    return run


def loops(tag):
    """The restart loops of daemonized(): shells whose command names `tag`."""
    return commands_with(lambda words: words[0].endswith(b"sh") and
                         any(tag.encode() in word for word in words))


# Side by side, each station in a network (and PID namespace) of its own;
# one at a time, on the one port without namespaces.
scenario(daemonized([]), name="daemonized")
scenario(daemonized(["--one-at-a-time"]), name="daemonized_in_row")


def unreaped(background, judged):
    """Where the process that adopts orphans never reaps them (a container
    whose PID 1 is no init; here this script, made their subreaper): a
    station command's process killed in the background is no live process,
    so the next session's station starts; `yes` printing endlessly too. The
    `judged` cases are OK (the output `yes` mixes into the station's lines
    fails the end of its run), none is BLOCKED."""
    def run(ctx):
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
            raise AssertionError("cannot become a subreaper: %s"
                                 % os.strerror(ctypes.get_errno()))
        command = "%s & exec %s" % (background, ctx.station)
        try:
            rc, rows, _, _ = conform(ctx, ["--one-at-a-time", "--station-command", command,
                                           "--cases", "wire.cnx-rq,end.port-taken"], limit=90)
        finally:
            adopted = [pid for pid in descendants(os.getpid())]
            kill_all(adopted)
            while True:
                try:
                    if os.waitpid(-1, os.WNOHANG)[0] == 0:
                        break
                except ChildProcessError:
                    break
        results = {case: (row["result"], row["message"]) for case, row in rows.items()}
        if any(results[case][0] != "OK" for case in judged) or any(
                result == "BLOCKED" for result, _ in results.values()):
            raise AssertionError("rc=%d %r" % (rc, results))
        if adopted:
            raise AssertionError("orphans left to this process: %r" % adopted)
    return run


PR_SET_CHILD_SUBREAPER = 36
scenario(unreaped("sleep 600", ["wire.cnx-rq", "end.port-taken"]), name="unreaped_background")
scenario(unreaped("yes", ["wire.cnx-rq"]), name="unreaped_printing")


@scenario
def scenario_chatty(ctx):
    """A station that writes much before it listens and with every request
    is drained all the time: it never blocks on a full pipe."""
    tag = "conform-chatty-%d" % os.getpid()
    try:
        rc, rows, _, peak = conform(ctx, ["--station-command", hostile("chatty", tag),
                                                   "--cases", "wire.table-names"], limit=90)
    finally:
        kill_tagged(tag)
    row = rows["wire.table-names"]
    if rc != 0 or row["result"] != "OK" or over_limit(ctx, peak):
        raise AssertionError("rc=%d %s %r, peak RSS %d kB"
                             % (rc, row["result"], row["message"][:300], peak))


@scenario
def scenario_report_not_written(ctx):
    """A JUnit report that cannot be written says the real cause: the
    device's own refusal (not what errno held after the close), and the
    temporary folder a device's report is put together in, named with
    TMPDIR, when no file can be made there."""
    for path, env, words in (
            ("/dev/full", {}, "cannot write /dev/full: No space left on device"),
            ("/dev/stdout", {"TMPDIR": "/nonexistent"}, "TMPDIR=/nonexistent, and no file can "
             "be made there (No such file or directory): set TMPDIR to a folder")):
        run = ctx.run_handset(["conform", "--cases", "wire.cnx-rq", "--station-command", "exit 0",
                               "--junit", path], stdin=None, timeout=60,
                              env=dict(os.environ, **env))
        said = [line for line in run.err if "cannot write " + path in line]
        if run.rc != 1 or len(said) != 1 or words not in said[0]:
            raise AssertionError("%s %r: rc=%d stderr=%r" % (path, env, run.rc, run.raw_err))


def full_suite(behaviour):
    """The whole suite against a hostile station ends within two minutes,
    status 1, memory bounded, a well-formed JUnit report, nothing left."""
    def run(ctx):
        tag = "conform-full-%s-%d" % (behaviour, os.getpid())
        with tempfile.TemporaryDirectory() as folder:
            report = os.path.join(folder, "r.xml")
            try:
                rc, rows, summary, peak = conform(
                    ctx, ["--station-command", hostile(behaviour, tag), "--junit", report],
                    limit=120)
            finally:
                left = tagged(tag)
                kill_tagged(tag)
            tests, skipped, failures = junit_counts(report)
        if rc != 1 or summary["ok"] != 0 or summary["cases"] != len(rows):
            raise AssertionError("rc=%d summary %r" % (rc, summary))
        if (tests, skipped, failures) != (len(rows), summary["blocked"], summary["failed"]):
            raise AssertionError("JUnit %r for summary %r" % ((tests, skipped, failures), summary))
        if over_limit(ctx, peak) or left or listening(PORT):
            raise AssertionError("peak RSS %d kB; left behind: %r, port listening: %s"
                                 % (peak, left, listening(PORT)))
        print("%s: %r, peak RSS %d kB" % (behaviour, summary, peak))
    return run


def interrupted(signal_number, status):
    """A signal mid-run: the stations are stopped (one deaf to SIGTERM
    killed after the grace), the report of what ran is written with the rest
    BLOCKED, and the status is the shell's for that signal."""
    def run(ctx):
        tag = "conform-interrupted-%d" % os.getpid()

        def interrupt(proc):
            # The stations listen side by side, each in a network of its own.
            deadline = time.monotonic() + 60
            while not any(listening(PORT, pid) for pid in tagged(tag)):
                if proc.poll() is not None or time.monotonic() > deadline:
                    raise AssertionError("the station never listened")
                time.sleep(0.02)
            proc.send_signal(signal_number)
            interrupt.sent = time.monotonic()

        with tempfile.TemporaryDirectory() as folder:
            report = os.path.join(folder, "r.xml")
            try:
                rc, rows, summary, _ = conform(
                    ctx, ["--station-command", hostile("ignore-term", tag), "--junit",
                          report], limit=120, during=interrupt)
            finally:
                left = tagged(tag)
                kill_tagged(tag)
            took = time.monotonic() - interrupt.sent
            tests, skipped, _ = junit_counts(report)
        if rc != status or took > 20:
            raise AssertionError("rc=%d (want %d) %.1f s after the signal" % (rc, status, took))
        if summary["blocked"] == 0 or tests != len(rows) or skipped != summary["blocked"]:
            raise AssertionError("summary %r, JUnit %d tests %d skipped" % (summary, tests, skipped))
        if any(row["result"] == "FAILED" for row in rows.values()):
            raise AssertionError("FAILED after an interruption: %r"
                                 % [r["id"] for r in rows.values() if r["result"] == "FAILED"])
        if left or listening(PORT):
            raise AssertionError("left behind: processes %r, port %d listening: %s"
                                 % (left, PORT, listening(PORT)))
    return run


for name, run in (
        ("dead_command", dead_command("/nonexistent/station", "/nonexistent/station: not found")),
        ("exit_zero", dead_command("exit 0", "ended before it listened: status 0")),
        # Its line ends escaped once (a backslash and n), never twice.
        ("port_in_use", dead_command("echo 'port {port} in use' >&2; exit 1",
                                     " in use\\n")),
        ("full_silent", full_suite("silent")),
        ("full_closing", full_suite("close")),
        ("full_flood", full_suite("flood")),
        ("sigint", interrupted(signal.SIGINT, 130)),
        ("sigterm", interrupted(signal.SIGTERM, 143)),
        ("blocked_silent", blocked("silent", "client 1, the silent one, lost its connection"))):
    scenario(run, name=name)


def options(parser):
    parser.add_argument("--rss-limit-kb", type=int, default=20 * 1024)


if __name__ == "__main__":
    run_scenarios(options)
