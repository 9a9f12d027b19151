#!/usr/bin/env python3
"""`handset conform --client-command`, the suite that judges a handset: our
own handset and the small independent one (conform_client.py) pass every
case, also with a reply timeout of 60 s or 100 s; each mistake planted in
the independent one fails the run, every FAILED case naming the rule that
mistake breaks and none another, and the reproduce line of each FAILED case
makes serve fail that handset and pass the correct one; the contract (the
placeholders, the environment) and the reports hold; and no client process
outlives the run, also when it is ended by SIGTERM.

Usage: conform_client_e2e.py --station CMD --handset CMD SCENARIO
The handset runs the suite and is the client our own handset case judges;
in the Windows leg it is the .exe under Wine, so the client command runs
through cmd /c in a job object.
"""
import concurrent.futures
import os
import re
import resource
import shlex
import signal
import subprocess
import sys
import tempfile
import time

from harness import (expect, expect_equal, junit_all_cases, run, run_scenarios, scenario,
                     wait_until, windows_path)
from stationlib import (PORT, kill_all, left_of, process_identity, process_tree,
                        wait_listening)
from suite import SuiteRun, run_suite

HERE = os.path.dirname(os.path.abspath(__file__))
CLIENT = os.path.join(HERE, "conform_client.py")
SUITE_LIMIT = 180  # the whole suite, side by side, within 3 minutes

# Each planted mistake, the rule every FAILED case must name, and the cases
# run (the slow ones only where the mistake shows there).
PLANTED = [
    ("malformed", "client-well-formed", "!client.late-reply,!client.silence"),
    ("split", "client-one-send", "!client.late-reply,!client.silence"),
    ("split-back-to-back", "client-one-send", "client"),
    ("pipelined", "client-one-request-at-a-time", "!client.late-reply,!client.silence"),
    ("pieces-pipelined", "client-one-request-at-a-time", "!client.late-reply,!client.silence"),
    ("over-100", "client-at-most-100-bytes", "!client.late-reply,!client.silence"),
    ("hang-after-close", "client-ends-by-itself", "!client.late-reply,!client.silence"),
    ("hang-after-reset", "client-ends-by-itself", "!client.late-reply,!client.silence"),
    ("hang-after-malformed", "client-ends-by-itself", "!client.late-reply,!client.silence"),
    ("hang-after-silence", "client-ends-by-itself", "client.silence,client.plain"),
    ("signal-on-reset", "client-no-signal", "!client.late-reply,!client.silence"),
    ("no-reassembly", "client-reads-whole-reply", "!client.late-reply,!client.silence"),
    ("no-call", "client-completes-session", "client"),
    ("connect-only", "client-completes-session", "client"),
    ("msd-first", "client-integers", "!client.late-reply,!client.silence"),
]

# Planted mistakes whose FAILED cases' reproduce lines are played: serve
# fails the handset that failed the case and passes the correct one.
REPRODUCED = ["no-reassembly", "no-call", "connect-only", "pipelined", "msd-first"]
# How long one reproduce line may play: the slowest, silence, is the correct
# handset's 45 s reply timeout.
REPRODUCE_LIMIT = 120

# Mistakes that show in every case where the client sends its CALL: all but
# client.turned-away, after which it leaves.
EVERY_CALL = {"msd-first"}

# The CALL's integers as the command hands them over: by their marks, and
# through the shell from the environment (the client reads it unnamed too).
MARKS = " {param1} {param2}"
BY_MARKS = " --param1 {param1} --param2 {param2}"
BY_VARIABLES = ' --param1 "$HANDSET_PARAM1" --param2 "$HANDSET_PARAM2"'


def independent(mistake=None, *extra):
    words = [sys.executable, CLIENT] + (["--mistake", mistake] if mistake else []) + list(extra)
    return " ".join(shlex.quote(word) for word in words)


def own_handset(ctx):
    """Our handset as the client command names it: run through cmd by the
    Windows handset, so there by its Windows path (Wine's Z: drive is the
    root)."""
    if ctx.windows_handset():
        return windows_path(ctx.handset_argv()[-1])
    return ctx.handset


def conform(ctx, client_command, *args, limit=SUITE_LIMIT + 60):
    """Runs the suite: (SuiteOutput, {id: row}, summary)."""
    done = run_suite(ctx, ["--client-command", client_command] + list(args), limit)
    return done, done.by_id(), done.expect_summary()


def expect_passed(done, rows, summary, who):
    bad = {case: (row["result"], row["message"]) for case, row in rows.items()
           if row["result"] not in ("OK", "INFORMATIONAL")}
    expect(done.rc == 0 and not bad and summary["failed"] == 0, who + " does not pass",
           (done.rc, bad, done.err))


def listed(ctx):
    done = ctx.run_handset(["conform", "--client-command", "x", "--list"], stdin=None)
    expect_equal(done.rc, 0, "--list status")
    return [line.split()[0] for line in done.out]


@scenario
def scenario_own_handset(ctx):
    """Our handset, the command's placeholders replaced, passes every case,
    the whole suite side by side within three minutes; the JUnit report
    holds every case."""
    # Under the build folder: the Windows handset reads it through Wine's Z:.
    with tempfile.TemporaryDirectory(dir=os.path.dirname(ctx.handset_argv()[-1])) as folder:
        junit = os.path.join(folder, "clients.xml")
        command = own_handset(ctx) + " --host {host} --port {port} cnx call 5550001" + MARKS
        started = time.monotonic()
        # Its reply timeout declared, as a handset's author would.
        done, rows, summary = conform(ctx, command, "--junit", junit, "--client-timeout", "45")
        seconds = time.monotonic() - started
        expect_passed(done, rows, summary, "our handset")
        expect_equal(sorted(rows), sorted(listed(ctx)), "the cases run")
        expect(seconds <= SUITE_LIMIT, "the suite took %.0f s" % seconds)
        expect_equal(len(junit_all_cases(junit)), len(rows), "JUnit testcases")


@scenario
def scenario_environment(ctx):
    """The station's address and the CALL's integers in HANDSET_HOST,
    HANDSET_PORT, HANDSET_PARAM1 and HANDSET_PARAM2 alone, as the shell that
    runs the command (sh, or cmd in the Windows leg) names them: judged."""
    if ctx.windows_handset():
        words = "--host %HANDSET_HOST% --port %HANDSET_PORT% cnx call 5550001 %HANDSET_PARAM1% "
        words += "%HANDSET_PARAM2%"
    else:
        words = '--host "$HANDSET_HOST" --port "$HANDSET_PORT" cnx call 5550001 '
        words += '"$HANDSET_PARAM1" "$HANDSET_PARAM2"'
    command = "%s %s" % (own_handset(ctx), words)
    done, rows, summary = conform(ctx, command, "--cases", "client.plain,client.reply-in-pieces")
    expect_passed(done, rows, summary, "our handset given its station in the environment")
    expect_equal(sorted(rows), ["client.plain", "client.reply-in-pieces"], "the cases run")
    expect("CALL 5550001 {param1} {param2}" in done.err, "the integers are judged", done.err)


@scenario
def scenario_independent_client(ctx):
    """A client of its own, reading its station from HANDSET_HOST and
    HANDSET_PORT alone and given its integers by their marks, passes every
    case; its exit status after BUSY is told, not judged."""
    done, rows, summary = conform(ctx, independent() + BY_MARKS)
    expect_passed(done, rows, summary, "the independent client")
    busy = rows["client.busy"]
    expect(busy["result"] == "INFORMATIONAL" and "exited with status 0 after BUSY"
           in busy["message"], "client.busy tells the exit status", busy)


# Mistakes made in the first request of every case: FAILED in every case run.
EVERY_CASE = {"split", "split-back-to-back"}


def planted_failures(ctx, mistake, rule, cases):
    """Runs the suite against the planted mistake: status 1, FAILED rows that
    name its rule alone, none BLOCKED; its FAILED rows by case."""
    # The integers judged in every case, so each mistake shows it breaks no
    # rule of theirs.
    done, rows, summary = conform(ctx, independent(mistake) + BY_VARIABLES, "--cases", cases)
    failed = {case: row for case, row in rows.items() if row["result"] == "FAILED"}
    expect(done.rc == 1 and failed, "mistake %s: no FAILED case" % mistake,
           (done.rc, {c: r["result"] for c, r in rows.items()}))
    for case, row in failed.items():
        expect(row["rule"] == "docs/protocol.md#" + rule and row["message"].startswith(rule),
               "mistake %s: %s names another rule than %s" % (mistake, case, rule), row)
    if mistake in EVERY_CASE:
        missed = sorted(set(rows) - set(failed))
        expect(not missed, "mistake %s: not caught in every case" % mistake,
               {case: rows[case]["message"] for case in missed})
    if mistake in EVERY_CALL:
        calls = sorted(case for case in rows if case != "client.turned-away")
        expect_equal(sorted(failed), calls, "mistake %s: the cases FAILED" % mistake)
    blocked = [case for case, row in rows.items() if row["result"] == "BLOCKED"]
    expect(not blocked, "mistake %s: cases BLOCKED" % mistake, blocked)
    # One mistake, one line: a rule broken in several cases is summed up once.
    repeated = summary.get("repeated_rules", [])
    if len(failed) > 1:
        expect(repeated == [{"rule": rule, "cases": len(failed)}],
               "mistake %s: the repeated rule is not summed up" % mistake, summary)
    return failed


def planted(mistake, rule, cases):
    def run_mistake(ctx):
        planted_failures(ctx, mistake, rule, cases)
    return run_mistake


for mistake, rule, cases in PLANTED:
    scenario(planted(mistake, rule, cases), name="planted_" + mistake.replace("-", "_"))


def play_reproduce(ctx, line, client, port):
    """Plays a reproduce line (its `handset` the one under test, on `port`
    of this test's namespace in place of 1810) and `client` against it:
    serve's status and what it said."""
    serve = " ".join(shlex.quote(word) for word in ctx.handset_argv())
    command = line.replace("| handset serve", "| %s serve --listen 127.0.0.1:%d" % (serve, port))
    expect(command != line, "the reproduce line plays no handset serve", line)
    proc = subprocess.Popen(["sh", "-c", command], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        wait_listening("serve does not listen: " + line, port, proc)
        # The integers the line expects, as its comment tells the handset's.
        integers = re.search(r"# the handset's CALL with (-?\d+) (-?\d+)$", line)
        given = ["--param1", integers.group(1), "--param2", integers.group(2)] if integers else []
        run(shlex.split(client) + ["--host", "127.0.0.1", "--port", str(port)] + given,
            stdin=None, timeout=REPRODUCE_LIMIT)
        out, err = proc.communicate(timeout=REPRODUCE_LIMIT)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    return proc.returncode, out.decode("latin-1") + err.decode("latin-1")


def reproduced(mistake):
    def run_reproduce(ctx):
        rule, cases = next((r, c) for m, r, c in PLANTED if m == mistake)
        plays = [(case, row["reproduce"], client, status)
                 for case, row in sorted(planted_failures(ctx, mistake, rule, cases).items())
                 for client, status in ((independent(mistake), 1), (independent(), 0))]
        # Side by side, each on a port of its own: the late and silent cases
        # alone take a minute each.
        with concurrent.futures.ThreadPoolExecutor(len(plays)) as pool:
            said = list(pool.map(lambda at: play_reproduce(ctx, at[1][1], at[1][2], PORT + 1 + at[0]),
                                 enumerate(plays)))
        for (case, _, client, status), (rc, words) in zip(plays, said):
            expect(rc == status, "%s: %s: serve's status %d for %s" % (mistake, case, rc, client),
                   words)
    return run_reproduce


for mistake in REPRODUCED:
    scenario(reproduced(mistake), name="reproduce_" + mistake.replace("-", "_"))


def timeout_scenario(seconds, *declared):
    def run_timeout(ctx):
        """Correct handsets, the independent one and ours, with a reply
        timeout longer than the protocol's 42 s pass the cases where their
        timeout matters: the two suites side by side."""
        own = "%s --timeout %d --host {host} --port {port} cnx call 5550001" % (own_handset(ctx),
                                                                              seconds)
        handsets = [("the independent handset", independent(None, "--timeout", str(seconds))),
                    ("our handset", own)]
        runs = [(who, SuiteRun(ctx, ["--cases", "client.silence,client.late-reply",
                                     "--client-command", command] + list(declared)))
                for who, command in handsets]
        try:
            for who, suite_run in runs:
                done = suite_run.finish(SUITE_LIMIT + 60)
                rows = done.by_id()
                who += " with a %d s timeout" % seconds
                expect_passed(done, rows, done.expect_summary(), who)
                silence = rows["client.silence"]["message"]
                expect("after silence" in silence and "after its last request" in silence,
                       "%s: client.silence tells how long it waited" % who, silence)
        finally:
            for _, suite_run in runs:
                suite_run.kill()
    return run_timeout


scenario(timeout_scenario(60), name="timeout_60")
scenario(timeout_scenario(100, "--client-timeout", "100"), name="timeout_100")


# The address space the suite runs in with a handset that opens connections
# by the hundred: where a thread a connection, each kept to the case's end,
# ran out at 75 connections.
ADDRESS_SPACE = 1500000 * 1024


@scenario
def scenario_many_connections(ctx):
    """A handset that opens 400 connections at once, then 1000 one after
    another, then its session (again while turned away): no crash, every
    case decided as for its session alone (nothing broken; each exit status
    told shows the session was served), the connections beyond those served
    turned away, and the suite's memory bounded; where memory is measured,
    in 1.5 GB of address space, where threads kept to the case's end run
    out."""
    cases = {"client.busy": "BUSY", "client.unreach": "UNREACH", "client.end": "END"}
    args = ["--cases", ",".join(cases),
            "--client-command", independent("many-connections") + BY_MARKS]
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    if ctx.rss_limit_kb > 0:
        resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, hard))
    try:
        run = SuiteRun(ctx, args)  # the suite and its handsets take the limit along
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    try:
        done = run.finish(SUITE_LIMIT + 60)
    finally:
        run.kill()
    rows = done.by_id()
    expect_equal(sorted(rows), sorted(cases), "the cases decided")
    expect_passed(done, rows, done.expect_summary(), "the handset of many connections")
    for case, reply in cases.items():
        row = rows[case]
        expect("exited with status 0 after " + reply in row["message"],
               "%s: the session not served" % case, row["message"])
        expect("turned away" in row.get("wire_log", ""), "%s: none turned away" % case,
               row.get("wire_log", "")[-2000:])
    expect(ctx.rss_limit_kb == 0 or done.peak_kib <= ctx.rss_limit_kb,
           "peak RSS %d KiB, over %d KiB" % (done.peak_kib, ctx.rss_limit_kb))


@scenario
def scenario_failed_report(ctx):
    """A FAILED case's text report: the rule broken, its link, the serve
    script that plays the case, and the wire log with --verbose."""
    done = ctx.run_handset(["conform", "--verbose", "--cases", "client.close",
                            "--client-command",
                            independent("hang-after-close", "--param1", "3", "--param2", "12")],
                           stdin=None, timeout=SUITE_LIMIT)
    expect_equal(done.rc, 1, "status")
    text = done.raw_out
    for words in ("client.close: FAILED: client-ends-by-itself: the client still running 120 s "
                  "after the station's last act; ended by the suite",
                  "rule: docs/protocol.md#client-ends-by-itself",
                  "reproduce: printf '%s\\n' 'any' 'close' 'any' | handset serve --once "
                  "--timeout 130 -",
                  "client 1 > S4CALLS75550001I13I221", "client 1 close"):
        expect(words in text, "the report does not say %r" % words, text)


@scenario
def scenario_no_client(ctx):
    """A command that is no handset: BLOCKED with its status and output; it
    names no integers, which the run's first line says are not judged."""
    done, rows, _ = conform(ctx, "echo not a handset; exit 7", "--cases", "client.plain")
    expect("integers not judged" in done.err, "the first line on the integers", done.err)
    row = rows["client.plain"]
    expect(done.rc == 1 and row["result"] == "BLOCKED", "BLOCKED", row)
    expect("never connected" in row["message"] and "status 7" in row["message"]
           and "not a handset" in row["message"], "the cause is told", row)


@scenario
def scenario_usage(ctx):
    for args in (["--client-command", "x", "--station-command", "y"],
                 ["--client-timeout", "60"],
                 ["--client-command", "x", "--host", "192.0.2.1"],
                 ["--client-command", "x", "--cases", "wire"],
                 ["--client-command", "x", "--cases", "client,"]):
        done = ctx.run_handset(["conform"] + args, stdin=None)
        expect_equal(done.rc, 2, "status of conform %s" % " ".join(args))


def gone(pid):
    """Whether `pid` has ended (a zombie has: it is only not reaped yet)."""
    return process_identity(pid) is None


# A process that ignores SIGTERM and outlives the handset that started it,
# its id appended to the file it is given.
STUBBORN = """import os, signal, sys, time
signal.signal(signal.SIGTERM, signal.SIG_IGN)
with open(sys.argv[1], "a") as f:
    f.write("%d\\n" % os.getpid())
time.sleep(600)
"""

# How a handset's command may leave a process behind: in a session of its
# own, or orphaned by a double fork; {stubborn} runs STUBBORN.
ESCAPES = [
    ("setsid", "setsid {stubborn} & "),
    ("double_fork", "( {stubborn} & ) ; "),
]


def escaped(prefix):
    """A handset's command that leaves a process running once the handset
    has ended: the case is not OK for that alone (client-ends-by-itself,
    the row saying so), and the process does not outlive its case."""
    def run(ctx):
        with tempfile.TemporaryDirectory() as folder:
            script, pids = os.path.join(folder, "stubborn.py"), os.path.join(folder, "pids")
            with open(script, "w") as f:
                f.write(STUBBORN)
            stubborn = "%s %s %s" % (sys.executable, script, pids)
            # The handset waits for its leftover to run, so the suite sees it.
            wait = "while [ ! -s %s ]; do sleep 0.05; done; " % pids
            command = prefix.format(stubborn=stubborn) + wait + independent() + BY_MARKS
            try:
                done, rows, _ = conform(ctx, command, "--cases", "client.plain", limit=60)
            finally:
                ids = [int(pid) for pid in open(pids).read().split()] if os.path.exists(pids) \
                    else []
                left = [pid for pid in ids if not gone(pid)]
                kill_all(ids)
        row = rows["client.plain"]
        expect(done.rc == 1 and row["result"] == "FAILED"
               and row["rule"] == "docs/protocol.md#client-ends-by-itself"
               and "exited with status 0 but left 1 process running; ended by the suite"
               in row["message"], "the leftover is not told", row)
        expect(ids and not left, "the leftover outlived its case", (ids, left))
    return run


for name, prefix in ESCAPES:
    scenario(escaped(prefix), name="escaped_" + name)


@scenario
def scenario_terminated(ctx):
    """SIGTERM while every client hangs: status 143, the cases BLOCKED, and
    no client process left."""
    with tempfile.TemporaryDirectory() as folder:
        pids = os.path.join(folder, "pids")
        command = independent("hang-after-silence", "--pid-file", pids)
        cases = "client.silence,client.plain,client.close"
        run = SuiteRun(ctx, ["--cases", cases, "--client-command", command])
        try:
            def started():
                return os.path.exists(pids) and len(open(pids).read().split()) >= 3
            wait_until(started, "the clients did not start")
            run.proc.send_signal(signal.SIGTERM)
            done = run.finish(60)
        finally:
            run.kill()
        expect_equal(done.rc, 143, "status after SIGTERM")
        rows = done.objects
        silence = [row for row in rows if row.get("id") == "client.silence"]
        expect(silence and silence[0]["result"] == "BLOCKED", "client.silence BLOCKED", rows)
        left = [int(pid) for pid in open(pids).read().split() if not gone(int(pid))]
        expect(not left, "client processes left after SIGTERM", left)


@scenario
def scenario_killed(ctx):
    """SIGKILL mid-run, every client hanging and each command with a process
    in a session of its own besides: within 5 s no process the suite started
    is left."""
    with tempfile.TemporaryDirectory() as folder:
        pids, escaped = os.path.join(folder, "pids"), os.path.join(folder, "escaped")
        command = ("setsid sh -c 'echo $$ >>%s; exec sleep 600' & " % escaped
                   + independent("hang-after-silence", "--pid-file", pids))
        run = SuiteRun(ctx, ["--cases", "client.silence,client.plain,client.close",
                             "--client-command", command])
        started, ids = {}, []

        def left():
            return sorted(set(left_of(started)) | {pid for pid in ids if not gone(pid)})
        try:
            def hanging():
                return all(os.path.exists(path) and len(open(path).read().split()) >= 3
                           for path in (pids, escaped))
            wait_until(hanging, "the clients did not start")
            started = process_tree(run.proc.pid)
            ids = [int(pid) for path in (pids, escaped) for pid in open(path).read().split()]
            run.proc.kill()
            wait_until(lambda: not left(), "processes left 5 s after the suite was killed", 5,
                       detail=left)
        finally:
            run.kill()
            kill_all(left())


def options(parser):
    # The suite's peak resident memory bound (0: memory is not measured).
    parser.add_argument("--rss-limit-kb", type=int, default=0)


if __name__ == "__main__":
    run_scenarios(options)
