#!/usr/bin/env python3
"""The handset program end to end: against the real station, and against
small stand-in stations where the handset's own behaviour must show (one
connection, waiting for each reply, silence, hang-ups, nobody listening).

Usage: handset_e2e.py --station CMD --handset PATH SCENARIO, or --list. Runs inside
tests/e2e/netns.sh, so port 1810 is private.
"""
import json
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

from harness import (RUN_LIMIT, expect, junit_cases, run_scenarios, scenario, wait_peak_kib,
                     wait_until)
from standins import (StandIn, answer, hang_up, listen, replies_in_turn,
                      stay_silent)
from stationlib import (CNX_OK, CNX_RQ, PASS_SECONDS, PORT, Client, Station, listening,
                        unresolved_host_lines)


def with_station(ctx, body):
    station = Station(ctx.station)
    try:
        body()
    finally:
        station.kill()


@scenario
def scenario_cnx(ctx):
    def body():
        run = ctx.run_handset(["cnx", "7"])
        expect(run.rc == 0 and run.out == ["CNX OK  param1=0 param2=6796"] and run.err == [],
               "cnx", run)
    with_station(ctx, body)


@scenario
def scenario_calls(ctx):
    """Both call outcomes, a raw request with a NUL in the number, and a
    connection request, one after another over one connection."""
    def body():
        run = ctx.run_handset(["cnx", "call", "5550001", "3", "12", "call", "5550002", "-5", "7",
                               "raw", r"S4CALLS85550001\0I19I281"])
        expect(run.rc == 0 and run.err == [], "chain failed", run)
        expect(run.out == ["CNX OK  param1=0 param2=6796",
                           "ACCEPTED 5550001 param1=3 param2=12",
                           "BUSY 5550002 param1=-5 param2=7",
                           "S8ACCEPTEDS75550001I19I281\tACCEPTED 5550001 param1=9 param2=18"],
               "replies", run)
        print("calls: 4 replies in %.1f s" % run.seconds)
    with_station(ctx, body)


@scenario
def scenario_one_connection(ctx):
    """Every request goes over one connection, and none is sent before the
    reply to the one before has arrived (the station would read two requests
    in one receive and answer only the first)."""
    requests = [b"S6CNX RQI10", b"S4CALLS75550001I10I10", b"S4CALLS75550002I12I10"]
    replies = [b"S6CNX OKI10I46976", b"S8ACCEPTEDS75550001I10I10", b"S4BUSYS75550002I12I10"]

    def script(conn):
        conn.settimeout(10)
        for request, reply in zip(requests, replies):
            got = conn.recv(1000)
            expect(got == request, "request %r, expected %r" % (got, request))
            conn.settimeout(1.0)  # a patient station's turn: nothing more may come
            try:
                early = conn.recv(1000)
                raise AssertionError("sent before the reply: %r" % early)
            except socket.timeout:
                pass
            conn.settimeout(10)
            # The reply in two pieces, as TCP may deliver it.
            conn.sendall(reply[:5])
            time.sleep(0.2)
            conn.sendall(reply[5:])
        expect(conn.recv(1000) == b"", "the handset did not hang up at the end")

    stand_in = StandIn(script)
    run = ctx.run_handset(["cnx", "call", "5550001", "call", "5550002", "2"])
    stand_in.finish()
    expect(run.rc == 0 and run.out == ["CNX OK  param1=0 param2=6796",
                                       "ACCEPTED 5550001 param1=0 param2=0",
                                       "BUSY 5550002 param1=2 param2=0"], "replies", run)


@scenario
def scenario_load(ctx):
    def body():
        run = ctx.run_handset(["load", "--clients", "3", "--calls", "2"])
        expect(run.rc == 0 and run.err == [], "load failed", run)
        expect(run.out[0].startswith("3 handsets x 2 calls to 5550001: 6 of 6 replies in "),
               "summary line", run)
        expect(run.out[1:3] == ["reply                   count",
                                "ACCEPTED                    6"], "table", run)
        latency = run.out[3].split()
        expect(len(run.out) == 4 and latency[:2] == ["latency", "(s)"] and
               latency[2::2] == ["min", "p50", "p90", "p99", "max"], "latency", run)
        values = [float(v) for v in latency[3::2]]
        # Each handset waits at least its turn, and none waits beyond the run.
        expect(0 <= values[0] and values == sorted(values) and values[-1] <= run.seconds,
               "latency order", run)
        print("load: %.1f s" % run.seconds)
    with_station(ctx, body)

    def as_json():
        run = ctx.run_handset(["--json", "load", "--clients", "2", "--calls", "2"])
        expect(run.rc == 0 and run.err == [] and len(run.out) == 1, "load --json failed", run)
        summary = json.loads(run.out[0])
        expect(summary["replies"] == {"ACCEPTED": 4} and summary["answered"] == 4, "replies", run)
        latency = summary["latency"]
        order = [latency[key] for key in ("min", "p50", "p90", "p99", "max")]
        expect(order == sorted(order) and 0 < order[0] and order[-1] <= run.seconds,
               "latency percentiles", run)
        handsets = summary["handsets"]
        expect([h["handset"] for h in handsets] == [1, 2] and
               all(h["replies"] == 2 and h["failure"] is None and
                   latency["min"] <= h["median"] <= latency["max"] for h in handsets),
               "per-handset counts and medians", run)
    with_station(ctx, as_json)


def echo_calls(conn, requests, count):
    """Answers `count` calls as the station does for 5550001, keeping each
    request in `requests`."""
    conn.settimeout(30)
    for _ in range(count):
        request = conn.recv(1000)
        requests.append(request)
        expect(request.startswith(b"S4CALLS75550001"), "not a call: %r" % request)
        conn.sendall(b"S8ACCEPTED" + request[len(b"S4CALL"):])


@scenario
def scenario_load_reconnect(ctx):
    """load rides out a station that ends its run or restarts, as requests
    do: a refused connect is tried again within --timeout, and a call whose
    connection the station closed before replying is sent once more, alone,
    on a new connection; --no-reconnect turns both off."""
    refused = "handset: handset 1: cannot connect to 127.0.0.1:1810: The attempt to connect was " \
              "forcefully rejected"
    run = ctx.run_handset(["--no-reconnect", "load", "--clients", "1"])
    expect(run.rc == 1 and run.err == [refused] and
           run.out[0].startswith("1 handset x 1 call to 5550001: 0 of 1 replies"),
           "nothing listening, --no-reconnect", run)
    run = ctx.run_handset(["--timeout", "1.5", "load", "--clients", "1"])
    expect(run.rc == 1 and run.err == [
        refused + " (still refused after 1.5 s: is the station running?)"], "still refused", run)
    expect(1.3 <= run.seconds < 10, "refused connects retried for %.1f s" % run.seconds)

    call = [b"S4CALLS75550001I11I11", b"S4CALLS75550001I11I12"]
    sent_again = ("handset: handset 1: the station closed the connection before replying to "
                  "CALL 5550001 (call 1); sent it once more on a new connection")

    # Closed under the first call: that call alone goes again (no CNX RQ
    # ahead of it), and the second follows on the new connection.
    requests = []
    stand_in = StandIn(hang_up(requests), lambda conn: echo_calls(conn, requests, 2))
    run = ctx.run_handset(["--json", "load", "--clients", "1", "--calls", "2"])
    stand_in.finish()
    expect(requests == [call[0], call[0], call[1]], "requests %r" % requests)
    expect(run.rc == 0 and run.err == [sent_again] and len(run.out) == 1, "sent again", run)
    summary = json.loads(run.out[0])
    expect(summary["answered"] == 2 and summary["replies"] == {"ACCEPTED": 2} and
           summary["handsets"][0]["reconnected"] == 1 and
           summary["handsets"][0]["failure"] is None, "json %r" % summary)

    # Only once: closed again, the call fails.
    requests = []
    stand_in = StandIn(hang_up(requests), hang_up(requests))
    run = ctx.run_handset(["load", "--clients", "1"])
    stand_in.finish()
    expect(requests == [call[0]] * 2, "requests %r" % requests)
    expect(run.rc == 1 and run.err == [
        sent_again,
        "handset: handset 1: the station closed the connection before replying to CALL 5550001: "
        "it may hold its 10 handsets already (try again once one has left) or have ended its run "
        "(start it again, or keep it running in a restart loop)"], "closed twice", run)

    # --no-reconnect: one connection, one request.
    requests = []
    stand_in = StandIn(hang_up(requests))
    run = ctx.run_handset(["--no-reconnect", "load", "--clients", "1"])
    stand_in.finish()
    expect(requests == [call[0]] and run.rc == 1 and len(run.err) == 1 and
           "closed the connection before replying to CALL 5550001" in run.err[0],
           "closed, --no-reconnect", run)


USAGE_MISTAKES = [
    [],
    ["dial", "5550001"],
    ["call"],
    ["cnx", "12x"],
    ["cnx", "2147483648"],
    ["call", "5550001", "1", "-2147483649"],
    ["cnx", "1", "2"],
    ["send", "N" * 30, "1"],
    ["call", "5" * 22],
    ["raw", r"S0\q"],
    ["--port", "0", "cnx"],
    ["--timeout", "never", "cnx"],
    ["--bogus", "cnx"],
    ["load", "--clients", "0"],
    # A good request before a bad one: still nothing is sent.
    ["cnx", "call", "5550001", "x", "1"],
    ["--help=foo"],
    ["--timeout", "1000001", "cnx"],
    ["--host", "::1", "cnx"],
    ["load", "--raw"],
    ["load", "--number", ""],
    ["--expect", "BUSY", "call", "5550002"],
    ["cnx", "--expect", "CNX OK 0 6796 1"],
    ["--raw", "decode", "S0I10I10"],
    ["--json", "encode", "CNX RQ", "1"],
]


REFUSED = ("handset: cannot connect to 127.0.0.1:1810: The attempt to connect was forcefully "
           "rejected")
CLOSED_ONCE = ("handset: the station closed the connection before replying to CNX RQ; "
               "connecting again to send it once more")


def error_cases(bad_script):
    """What scenario_errors runs: (what, the stand-in's scripts for each
    connection given a list its requests go to (None: nothing listens;
    none: it must not connect), handset arguments, the condition on the run
    and its requests, and bounds on its seconds or None)."""
    return [
        # Nobody listening: one clear line, status 1; at once with
        # --no-reconnect, else once the station has not come back (restarted)
        # within --timeout.
        ("nothing listening", None, ["--no-reconnect", "cnx"],
         lambda run, _: run.rc == 1 and run.out == [] and run.err == [REFUSED], None),
        ("still refused", None, ["--timeout", "1.5", "cnx"],
         lambda run, _: run.rc == 1 and run.out == [] and run.err == [
             REFUSED + " (still refused after 1.5 s: is the station running?)"], (1.3, 10)),
        # A name that does not resolve is not an unreachable host. Where a
        # name server answers, the name does not exist; in a namespace
        # without one, the lookup itself fails, and says so.
        ("unknown host", None, ["--host", "nonexistent.invalid", "cnx"],
         lambda run, _: run.rc == 1 and run.out == [] and len(run.err) == 1 and
         run.err[0] in unresolved_host_lines("nonexistent.invalid"), None),
    ] + [
        # Bad usage: refused with a reason and the usage line before anything
        # is sent.
        ("usage %r" % (args,), lambda _: [], args,
         lambda run, _: run.rc == 2 and run.out == [] and len(run.err) == 2 and
         run.err[0].startswith("handset: ") and run.err[1].startswith("usage: handset "), None)
        for args in USAGE_MISTAKES
    ] + [
        # A script with a bad line is refused whole, with the line's number.
        ("bad script", lambda _: [], ["script", bad_script],
         lambda run, _: run.rc == 2 and run.out == [] and run.err == [
             "handset: %s:3: unknown request 'dial' (a line starts with cnx, call, send or raw)"
             % bad_script,
             "handset: %s:4: expected PARAM2: 'x' is not an integer" % bad_script], None),
        # A station that answers once and then stays silent: the first reply
        # is printed, the wait for the second ends at the timeout.
        ("silence", lambda _: [answer_once_then_silence],
         ["--timeout", "1.5", "cnx", "call", "5550001"],
         lambda run, _: run.rc == 1 and run.out == ["CNX OK  param1=0 param2=6796"] and
         run.err == ["handset: no reply to CALL 5550001 within 1.5 s"], (1.5, 10)),
        # A station that hangs up without replying, as one that is full does.
        ("hang-up", lambda requests: [hang_up(requests)], ["--no-reconnect", "cnx"],
         lambda run, _: run.rc == 1 and run.out == [] and len(run.err) == 1 and
         "closed the connection before replying to CNX RQ" in run.err[0], None),
        # Without --no-reconnect the request is sent once more on a new
        # connection, and only once: a station that hangs up twice fails it.
        ("hang-up twice", lambda requests: [hang_up(requests), hang_up(requests)], ["cnx", "7"],
         lambda run, requests: requests == [b"S6CNX RQI17"] * 2 and run.rc == 1 and
         run.out == [] and run.err == [
             CLOSED_ONCE,
             "handset: the station closed the connection before replying to CNX RQ: it may hold "
             "its 10 handsets already (try again once one has left) or have ended its run "
             "(start it again, or keep it running in a restart loop)"], None),
        # Answered on the new connection: the run succeeds, and --json tells
        # which reply came over it.
        ("hang-up then answer", lambda requests: [hang_up(requests), answer(CNX_OK)],
         ["--json", "cnx", "7"],
         lambda run, _: run.rc == 0 and len(run.out) == 1 and run.err == [CLOSED_ONCE] and
         json.loads(run.out[0])["name"] == "CNX OK" and
         json.loads(run.out[0])["request"] == "cnx 7" and
         json.loads(run.out[0])["reconnected"] is True, None),
    ]


@scenario
def scenario_errors(ctx):
    """Each way a run can go wrong before or around the station's reply: one
    clear message and the status; a refused command line sends nothing."""
    bad_script = write_script("cnx => CNX OK\n\ndial 5550001\ncnx => CNX OK 0 x\n")
    for what, scripts, args, condition, seconds in error_cases(bad_script):
        requests = []
        stand_in = None if scripts is None else StandIn(*scripts(requests))
        run = ctx.run_handset(args)
        if stand_in is not None:
            stand_in.finish()
        expect(condition(run, requests), what, (run, requests))
        if seconds is not None:
            low, high = seconds
            expect(low <= run.seconds < high, "%s: the run took %.1f s" % (what, run.seconds))


@scenario
def scenario_offline(ctx):
    examples = [("S6CNX RQI17", ["CNX RQ", "7"], "CNX RQ  param1=7"),
                ("S6CNX OKI10I46976", ["CNX OK", "0", "6796"], "CNX OK  param1=0 param2=6796"),
                ("S4CALLS75550001I13I221", ["CALL", "5550001", "3", "12"],
                 "CALL 5550001 param1=3 param2=12"),
                ("S0I10I10", ["", "0", "0"], "(empty)  param1=0 param2=0")]
    for wire, fields, readable in examples:
        run = ctx.run_handset(["encode"] + fields)
        expect(run.rc == 0 and run.out == [wire], "encode %r" % (fields,), run)
        run = ctx.run_handset(["decode", wire])
        expect(run.rc == 0 and run.out == [readable], "decode %r" % wire, run)
    run = ctx.run_handset(["--help"])
    expect(run.rc == 0 and any(line.startswith("usage: handset") for line in run.out)
           and any("handset COMMAND --help" in line for line in run.out), "help", run)
    # A command's part alone, wherever --help stands, on stdout with status 0.
    for args, usage in ((["relay", "--help"], "usage: handset [OPTIONS] relay --listen"),
                        (["serve", "s.txt", "--once", "-h"], "usage: handset [OPTIONS] serve"),
                        (["--help", "conform", "--cases", "wire"],
                         "usage: handset [OPTIONS] conform"),
                        (["cnx", "--help"], "usage: handset [OPTIONS] REQUEST")):
        run = ctx.run_handset(args)
        others = [line for line in run.out[1:] if line.startswith("usage: ")]
        expect(run.rc == 0 and run.err == [] and run.out[0].startswith(usage)
               and len(run.out) < 60 and not others, "%r" % args, run)
    run = ctx.run_handset(["--version"])
    expect(run.rc == 0 and len(run.out) == 1 and run.out[0].startswith("handset "), "version", run)


def write_script(text):
    path = os.path.join(tempfile.mkdtemp(), "session.txt")
    with open(path, "w") as f:
        f.write(text)
    return path


@scenario
def scenario_script(ctx):
    """A script file over one connection: every exchange printed with its
    line, each mismatch reported with its line number, status 1."""
    path = write_script("# a tester's session\n"
                        "cnx => CNX OK 0 6796\n"
                        "\n"
                        "call 5550001 3 12 => ACCEPTED 5550001 3 12\n"
                        "call 5550002 => ACCEPTED\n"
                        "call 5550001\n"
                        "raw 'S4CALLS75550001I11I12' => ACCEPTED 5550001 1 2\n")

    def body():
        run = ctx.run_handset(["script", path])
        expect(run.rc == 1, "a mismatch must fail the script", run)
        expect(run.out == [
            "2: cnx => CNX OK  param1=0 param2=6796",
            "4: call 5550001 3 12 => ACCEPTED 5550001 param1=3 param2=12",
            "5: call 5550002 => BUSY 5550002 param1=0 param2=0",
            "6: call 5550001 => ACCEPTED 5550001 param1=0 param2=0",
            "7: raw 'S4CALLS75550001I11I12' => S8ACCEPTEDS75550001I11I12\t"
            "ACCEPTED 5550001 param1=1 param2=2"], "exchanges", run)
        expect(run.err == ["handset: %s:5: expected ACCEPTED, got BUSY 5550002 param1=0 param2=0"
                           % path], "mismatch report", run)
    with_station(ctx, body)


@scenario
def scenario_expect(ctx):
    def matched():
        run = ctx.run_handset(["call", "5550002", "--expect", "BUSY", "cnx", "--expect",
                               "CNX OK 0 6796"])
        expect(run.rc == 0 and run.err == [] and
               run.out == ["BUSY 5550002 param1=0 param2=0", "CNX OK  param1=0 param2=6796"],
               "expected replies", run)
    with_station(ctx, matched)

    def differs():
        # The run goes on after a mismatch, and fails at the end.
        run = ctx.run_handset(["call", "5550001", "--expect", "BUSY 5550001", "cnx", "--expect",
                               "CNX OK"])
        expect(run.rc == 1 and
               run.out == ["ACCEPTED 5550001 param1=0 param2=0", "CNX OK  param1=0 param2=6796"] and
               run.err == ["handset: CALL 5550001: expected BUSY 5550001, got ACCEPTED 5550001 "
                           "param1=0 param2=0"], "mismatch", run)
    with_station(ctx, differs)

    # An empty reply or garbage is some reply; only --expect makes it a failure.
    for reply in (b"S0I10I10", bytes(range(256)) * 20):
        stand_in = StandIn(answer(reply))
        run = ctx.run_handset(["cnx", "--expect", "CNX OK"])
        stand_in.finish()
        # What follows the first message came unasked, and is noted so.
        expect(run.rc == 1 and len(run.out) == 1 and
               run.err[0].startswith("handset: CNX RQ: expected CNX OK, got ") and
               all(line.startswith("handset: bytes arrived after the reply to CNX RQ, with no "
                                   "request: ") for line in run.err[1:]) and
               (len(run.err) > 1) == (len(reply) > 9),
               "reply %r" % reply[:10], run)


ODD = b'"\x01\xe9\\x'  # a quote, a control byte, a non-ASCII byte, a backslash


@scenario
def scenario_json(ctx):
    """--json lines parsed back: every field, and an argument with bytes that
    JSON must escape, read back byte for byte."""
    raw_call = r'S4CALLS5"\x01\xe9\\xI13I221'

    def replies():
        run = ctx.run_handset(["--json", "cnx", "raw", raw_call, "--expect", "BUSY"])
        expect(run.rc == 0 and run.err == [] and len(run.out) == 2, "json run", run)
        cnx, busy = [json.loads(line) for line in run.out]
        expect(cnx["name"] == "CNX OK" and cnx["argument"] == "" and cnx["param1"] == 0 and
               cnx["param2"] == 6796 and cnx["wire"] == "S6CNX OKI10I46976" and
               0 < cnx["seconds"] <= run.seconds and "matched" not in cnx, "cnx %r" % cnx)
        expect(busy["name"] == "BUSY" and busy["argument"].encode("latin-1") == ODD and
               (busy["param1"], busy["param2"]) == (3, 12) and
               busy["wire"].encode("latin-1") == b"S4BUSYS5" + ODD + b"I13I221" and
               busy["expected"] == "BUSY" and busy["matched"] is True, "busy %r" % busy)
    with_station(ctx, replies)

    def script():
        run = ctx.run_handset(["--json", "script", "-"],
                              stdin=b"cnx => CNX OK\n# then\ncall 5550002 => BUSY 5550001\n")
        expect(run.rc == 1 and len(run.out) == 2, "json script", run)
        objects = [json.loads(line) for line in run.out]
        expect([(o["line"], o["name"], o["expected"], o["matched"]) for o in objects] ==
               [(1, "CNX OK", "CNX OK", True), (3, "BUSY", "BUSY 5550001", False)],
               "script objects %r" % objects)
        expect(run.err == ["handset: (stdin):3: expected BUSY 5550001, got BUSY 5550002 "
                           "param1=0 param2=0"], "mismatch report", run)
    with_station(ctx, script)


@scenario
def scenario_interactive(ctx):
    """script - from a terminal: requests typed one by one over one
    connection, which stays open while the tester thinks (longer than a pass
    of the station), until end of input."""
    def body():
        master, slave = os.openpty()
        proc = subprocess.Popen(ctx.handset_argv() + ["script", "-"], stdin=slave,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        os.close(slave)
        try:
            os.write(master, b"cnx => CNX OK\n")
            first = proc.stdout.readline()
            time.sleep(PASS_SECONDS + 1)
            os.write(master, b"# thinking\ncall 5550002 => ACCEPTED\n")
            second = proc.stdout.readline()
            os.write(master, b"\x04")  # end of input at the start of a line
            out, err = proc.communicate(timeout=30)
        finally:
            os.close(master)
            if proc.poll() is None:
                proc.kill()
        expect(first == b"1: cnx => CNX OK  param1=0 param2=6796\n" and
               second == b"3: call 5550002 => BUSY 5550002 param1=0 param2=0\n" and out == b"",
               "interactive replies %r %r %r" % (first, second, out))
        expect(proc.returncode == 1 and err.decode().splitlines() == [
            "handset: (stdin):3: expected ACCEPTED, got BUSY 5550002 param1=0 param2=0"],
               "interactive end: rc=%s err=%r" % (proc.returncode, err))
    with_station(ctx, body)


ACCEPTED_1 = b"S8ACCEPTEDS75550001I10I10"
ACCEPTED_2 = b"S8ACCEPTEDS75550002I10I10"
HELLO = b"S5HELLOI10I10"


@scenario
def scenario_unasked_bytes(ctx):
    """Bytes no request asked for are noted on stderr and fail the run; the
    replies after them stay in step."""
    # Two replies at once: the second is unasked, and the next request still
    # gets its own reply.
    # The report fails the request the bytes came with, as --json tells them.
    directory = tempfile.mkdtemp()
    report = os.path.join(directory, "report.xml")
    stand_in = StandIn(replies_in_turn([ACCEPTED_1 + ACCEPTED_2, ACCEPTED_2, CNX_OK]))
    run = ctx.run_handset(["--junit", report, "call", "5550001", "call", "5550002", "cnx"])
    stand_in.finish()
    note = ("bytes arrived after the reply to CALL 5550001, with no request: "
            "S8ACCEPTEDS75550002I10I10")
    expect(run.rc == 1 and run.out == ["ACCEPTED 5550001 param1=0 param2=0",
                                       "ACCEPTED 5550002 param1=0 param2=0",
                                       "CNX OK  param1=0 param2=6796"] and
           run.err == ["handset: " + note], "two replies at once", run)
    counts, cases = junit_cases(report)
    expect(counts == (3, 1, 0) and [c[:3] for c in cases] == [
        ("1: call 5550001", "Failure", note), ("2: call 5550002", "passed", None),
        ("3: cnx", "passed", None)], "two replies at once: report %r %r" % (counts, cases))

    stand_in = StandIn(replies_in_turn([CNX_OK + b"\x01x"]))
    run = ctx.run_handset(["--json", "cnx"])
    stand_in.finish()
    expect(run.rc == 1 and len(run.out) == 1, "json run", run)
    reply = json.loads(run.out[0])
    expect(reply["name"] == "CNX OK" and reply["unasked_after"] == "\x01x" and
           "unasked_before" not in reply, "json %r" % reply)

    # Bytes on connect, and bytes a moment after the last reply, as a tester
    # typing requests meets them.
    greeted, trailed = threading.Event(), threading.Event()

    def greet(conn):
        # Each send leaves at once (no Nagle wait), so it has reached the
        # handset's side of loopback when the event is set.
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        conn.sendall(HELLO)
        greeted.set()
        conn.recv(1000)
        conn.sendall(CNX_OK)
        conn.sendall(b"late")
        trailed.set()
        conn.settimeout(10)
        while conn.recv(1000):
            pass
    stand_in = StandIn(greet)
    master, slave = os.openpty()
    proc = subprocess.Popen(ctx.handset_argv() + ["--json", "--junit", report, "script", "-"],
                            stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.close(slave)
    try:
        expect(greeted.wait(30), "no handset connected")
        os.write(master, b"cnx\n")
        first = json.loads(proc.stdout.readline())
        expect(trailed.wait(30), "the stand-in did not send its late bytes")
        os.write(master, b"\x04")
        out, err = proc.communicate(timeout=30)
    finally:
        os.close(master)
        if proc.poll() is None:
            proc.kill()
    stand_in.finish()
    expect(first["name"] == "CNX OK" and first["unasked_before"] == HELLO.decode() and
           first.get("unasked_after", "late") == "late", "greeted json %r" % first)
    expect(proc.returncode == 1 and out == b"" and err.decode().splitlines() == [
        "handset: (stdin):1: bytes arrived before any request: " +
        HELLO.decode(),
        "handset: %sbytes arrived after the reply to CNX RQ, with no request: late" %
        ("(stdin):1: " if "unasked_after" in first else "")],
           "greeted: rc=%s err=%r first=%r" % (proc.returncode, err, first))
    # The late bytes fail the request they came after, whether they came with
    # its reply or only before the end of the run.
    counts, cases = junit_cases(report)
    expect(counts == (1, 1, 0) and [c[:3] for c in cases] == [
        ("1: cnx", "Failure", "bytes arrived before any request: %s; bytes arrived after the "
         "reply to CNX RQ, with no request: late" % HELLO.decode())],
           "greeted: report %r %r" % (counts, cases))
    shutil.rmtree(directory)


def full_backlog():
    """A listener on the station's port that never accepts, its backlog full.
    Linux queues backlog + 1 connections (2 for listen(1)); a connect after
    those gets no answer at all, its SYNs dropped."""
    sock = listen(backlog=1)
    held = []
    for _ in range(8):
        client = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        client.settimeout(0.5)
        try:
            client.connect(("127.0.0.1", PORT))
            held.append(client)
        except socket.timeout:
            client.close()
            return sock, held
    raise AssertionError("the backlog never filled")


@scenario
def scenario_connect_timeout(ctx):
    sock, held = full_backlog()
    run = ctx.run_handset(["--timeout", "2", "--progress", "cnx"])
    expect(run.rc == 1 and run.err[-1] == "handset: cannot connect to 127.0.0.1:1810: "
           "A timeout occurred (no answer within 2 s)", "connect timeout", run)
    # The bound catches a handset that waits for the kernel's own connect
    # timeout (minutes) or the default 45 s; a loaded machine may add
    # seconds to the start of a sanitized program.
    expect(2 <= run.seconds < 10, "the connect took %.2f s" % run.seconds)
    expect("connect to 127.0.0.1:1810: waiting for the station, 1 s" in run.raw_err,
           "no spinner while connecting", run)
    print("connect timeout: %.2f s with %d connections queued" % (run.seconds, len(held)))
    for client in held:
        client.close()
    sock.close()


def spinner_frames(stderr):
    return [piece for piece in stderr.split("\r") if "waiting for the station" in piece]


@scenario
def scenario_spinner(ctx):
    """The spinner draws once a second while the station is silent (not in
    20 ms slices), and Ctrl-C clears its line and ends with status 130."""
    stand_in = StandIn(stay_silent)
    run = ctx.run_handset(["--progress", "--timeout", "3.5", "cnx"])
    stand_in.finish()
    frames = spinner_frames(run.raw_err)
    seconds = [int(re.search(r"(\d+) s", frame).group(1)) for frame in frames]
    expect(run.rc == 1 and seconds == [0, 1, 2, 3], "one frame a second: %r" % frames, run)
    print("spinner: %d redraws in %.1f s" % (len(frames), run.seconds))

    stand_in = StandIn(stay_silent)
    proc = subprocess.Popen(ctx.handset_argv() + ["--progress", "cnx"], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    # Interrupt once the spinner shows: the wait is under way.
    early = read_until(proc.stderr, b"waiting for the station")
    proc.send_signal(signal.SIGINT)
    out, err = proc.communicate(timeout=10)
    stand_in.finish()
    err = (early + err).decode("latin-1")
    last = spinner_frames(err)[-1]
    expect(proc.returncode == 130 and out == b"", "interrupted: rc=%s" % proc.returncode)
    expect(err.endswith("\r" + " " * len(last) + "\r"), "spinner left on screen: %r" % err)


def read_until(stream, text, timeout=30):
    """Reads `stream` (a pipe) until `text` has come; returns what came."""
    seen = b""
    deadline = time.monotonic() + timeout
    while text not in seen:
        expect(time.monotonic() < deadline, "no %r within %d s: %r" % (text, timeout, seen))
        chunk = os.read(stream.fileno(), 4096)
        expect(chunk != b"", "stream ended before %r: %r" % (text, seen))
        seen += chunk
    return seen


@scenario
def scenario_background_interrupt(ctx):
    """Started as a shell's background job (SIGINT ignored), the handset keeps
    waiting through a Ctrl-C meant for the foreground job."""
    stand_in = StandIn(stay_silent)
    proc = subprocess.Popen(ctx.handset_argv() + ["--progress", "--timeout", "3", "cnx"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE,
                            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_IGN))
    # The first frame is drawn once the request is out and the wait has begun.
    seen = read_until(proc.stderr, b"CNX RQ: waiting for the station")
    proc.send_signal(signal.SIGINT)
    out, err = proc.communicate(timeout=RUN_LIMIT)
    stand_in.finish()
    err = (seen + err).decode("latin-1")
    expect(proc.returncode == 1 and out == b"" and
           err.endswith("handset: no reply to CNX RQ within 3 s\n"),
           "ignored Ctrl-C: rc=%s err=%r" % (proc.returncode, err))


@scenario
def scenario_station_gone(ctx):
    """After a handset leaves, the station ends its run on that handset's
    turn; the next handset is told why its connection broke."""
    def body():
        first = ctx.run_handset(["cnx"])
        expect(first.rc == 0, "first handset", first)
        run = ctx.run_handset(["--no-reconnect", "cnx", "call", "5550001"])
        expect(run.rc == 1 and run.err[-1].endswith(
            "A connection was forcibly closed by a peer (the station closed the connection: "
            "it ends its run when a client leaves)"), "station gone", run)
    with_station(ctx, body)


@scenario
def scenario_write_error(ctx):
    """Output that cannot be written fails the run, as with the GNU tools."""
    for args in (["encode", "CALL", "5550001", "3", "12"], ["decode", "S0I10I10"], ["--help"],
                 ["--version"]):
        run = ctx.run_handset(args, stdout="/dev/full")
        expect(run.rc == 1 and run.err == ["handset: write error: No space left on device"],
               "%r to /dev/full" % args, run)
    stand_in = StandIn(answer(b"S6CNX OKI10I46976"))
    run = ctx.run_handset(["cnx"], stdout="/dev/full")
    stand_in.finish()
    expect(run.rc == 1 and run.err == ["handset: write error: No space left on device"],
           "reply to /dev/full", run)


LOST_OUTPUT = ("handset: write error: standard output was closed, so the output was lost "
               "(run again with it open, or send it to /dev/null)\n")


@scenario
def scenario_closed_output(ctx):
    """Started with stdout closed (`>&-`), a command whose output was asked
    for fails with the reason: the output went nowhere."""
    def closed_stdout():
        os.close(1)
    for args in (["encode", "CALL", "5550001", "3"], ["--version"], ["--help"], ["conform", "--list"],
                 ["decode", "S0I10I10"]):
        proc = subprocess.run(ctx.handset_argv() + args, stdin=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, preexec_fn=closed_stdout, timeout=RUN_LIMIT)
        expect(proc.returncode == 1 and proc.stderr.decode() == LOST_OUTPUT,
               "%r >&-: rc=%s err=%r" % (args, proc.returncode, proc.stderr))
    # A command that wrote nothing to stdout lost nothing.
    proc = subprocess.run(ctx.handset_argv() + ["decode"], stdin=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, preexec_fn=closed_stdout, timeout=RUN_LIMIT)
    expect(proc.returncode == 0 and proc.stderr == b"",
           "decode of nothing >&-: rc=%s err=%r" % (proc.returncode, proc.stderr))


@scenario
def scenario_decode_input(ctx):
    """decode reads its texts from standard input, one a line, and fails on a
    text that is not one well-formed message (a NUL in a text is noted: the
    station's reading ends there)."""
    run = ctx.run_handset(["decode"], stdin=b"S6CNX OKI10I46976\nS4CALLS85550001\\0I13I221\r\n")
    expect(run.rc == 1 and run.out == ["CNX OK  param1=0 param2=6796",
                                       "CALL 5550001 param1=3 param2=12  (NUL byte in the argument)"],
           "stdin", run)
    run = ctx.run_handset(["decode", "-"], stdin=b"S6CNX RQI17I10\nS6CNX OKI10I4\nS0I10I10\n")
    expect(run.rc == 1 and run.out == [
        "CNX RQ  param1=7  (3 bytes after the message ignored)",
        "CNX OK  param1=0 param2=0  (incomplete: a field runs past the end)",
        "(empty)  param1=0 param2=0"], "malformed lines", run)
    run = ctx.run_handset(["decode", "S6CNX OKI10I4"])
    expect(run.rc == 1 and len(run.out) == 1, "malformed argument", run)

    # --json: one object a line, bytes as Latin-1 code points, notes by name.
    run = ctx.run_handset(["--json", "decode", "-"],
                          stdin=b"S4BUSYS3\\xe9\\0xI1/I10\nX6CNX OKI10I46976\n")
    expect(run.rc == 1 and run.err == [] and len(run.out) == 2, "json decode", run)
    busy, cnx = [json.loads(line) for line in run.out]
    expect(busy == {"name": "BUSY", "argument": "\u00e9", "param1": -1, "param2": 0,
                    "wire": "S4BUSYS3\u00e9\u0000xI1/I10", "notes": ["text_nul"]},
           "busy %r" % busy)
    expect(cnx["name"] == "CNX OK" and cnx["param2"] == 6796 and cnx["notes"] == ["kind"],
           "cnx %r" % cnx)


@scenario
def scenario_closed_streams(ctx):
    """Started with standard descriptors closed (`<&-`, `>&-`, `2>&-`), the
    handset's console text must not reach the station: it would be read as a
    request and the calls would get the wrong replies, which --expect shows."""
    args = ctx.handset_argv() + ["--progress", "cnx", "--expect", "CNX OK 0 6796",
            "call", "5550001", "--expect", "ACCEPTED 5550001"]
    for closed in ([0], [1], [2], [0, 2], [0, 1, 2]):
        def body():
            def close_descriptors():
                for fd in closed:
                    os.close(fd)
            proc = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, preexec_fn=close_descriptors,
                                  timeout=RUN_LIMIT)
            # Replies printed to a closed stdout are lost, which fails the
            # run; a wrong reply would add its mismatch to stderr.
            lost = 1 in closed
            err = proc.stderr.decode()
            expect(proc.returncode == (1 if lost else 0) and "expected" not in err and
                   err.endswith(LOST_OUTPUT if closed == [1] else ""),
                   "closed %r: rc=%s out=%r err=%r"
                   % (closed, proc.returncode, proc.stdout, proc.stderr))
        with_station(ctx, body)


@scenario
def scenario_untrusted_bytes(ctx):
    """Bytes from a script or standard input reach the terminal escaped: no
    terminal control sequence, and a NUL cuts no message short."""
    def clean(run):
        return all(c == "\n" or " " <= c < "\x7f" for c in run.raw_err)

    run = ctx.run_handset(["script", "-"], stdin=b"dial\x1b[2J 5550001\nc\x00nx\n")
    expect(run.rc == 2 and clean(run) and run.err == [
        "handset: (stdin):1: unknown request 'dial\\x1B[2J' (a line starts with cnx, call, "
        "send or raw)",
        "handset: (stdin):2: unknown request 'c\\0nx' (a line starts with cnx, call, send or raw)"],
        "script", run)
    run = ctx.run_handset(["decode", "-"], stdin=b"S0\\\x1b]0;title\x07\n")
    expect(run.rc == 1 and clean(run) and run.err == [
        "handset: decode: line 1: bad escape '\\\\\\x1B]0' at offset 2 (use \\0, \\xHH or \\\\)"],
        "decode", run)

    # A request line is echoed with its control bytes escaped too.
    stand_in = StandIn(answer(b"S4BUSYS4555\x1bI10I10"))
    run = ctx.run_handset(["script", "-"], stdin=b"call 555\x1b\n")
    stand_in.finish()
    expect(run.rc == 0 and run.out == ["1: call 555\\x1B => BUSY 555\\x1B param1=0 param2=0"],
           "echo", run)


def peak_run(ctx, args, stdin_path):
    """Runs the handset on a file as standard input: (status, stderr, peak
    resident memory in KiB)."""
    # AddressSanitizer keeps freed memory aside on purpose (its quarantine),
    # which would count as the program's; other builds ignore the setting.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [
        env.get("ASAN_OPTIONS"), "quarantine_size_mb=0:thread_local_quarantine_size_kb=0"]))
    with open(stdin_path, "rb") as source:
        proc = subprocess.Popen(ctx.handset_argv() + args, stdin=source, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, env=env)
        err = proc.stderr.read().decode("latin-1")
        peak = wait_peak_kib(proc)
    return proc.returncode, err, peak


@scenario
def scenario_endless_input(ctx):
    """Endless or huge input: a line longer than any request ends the run
    with its line number, never an abort, and memory stays bounded."""
    for args, status, message in (
            (["decode", "-"], 1, "handset: decode: line 1: longer than 1024 characters"),
            (["script", "-"], 2, "handset: (stdin):1: longer than 1024 characters"),
            (["script", "/dev/zero"], 2, "handset: /dev/zero:1: longer than 1024 characters")):
        rc, err, _ = peak_run(ctx, args, "/dev/zero")
        expect(rc == status and err.startswith(message) and err.count("\n") == 1,
               "%r < /dev/zero: rc=%s err=%r" % (args, rc, err))

    # A script of 20 MB whose last line is wrong is checked whole and refused
    # without keeping it in memory, read from a pipe as from a file.
    directory = tempfile.mkdtemp()
    small, big = os.path.join(directory, "small.txt"), os.path.join(directory, "big.txt")
    with open(small, "w") as f:
        f.write("dial\n")
    line = "call 5550001 3 12 => ACCEPTED 5550001 3 12\n"
    count = 20 * 1024 * 1024 // len(line)
    with open(big, "w") as f:  # in pieces: a child starts with its parent's peak
        for _ in range(count // 1000):
            f.write(line * 1000)
        f.write(line * (count % 1000) + "dial\n")
    for args in (["script", "-"], ["script", big]):
        rc, err, baseline = peak_run(ctx, ["script", "-"], small)
        expect(rc == 2, "small script: rc=%s err=%r" % (rc, err))
        rc, err, peak = peak_run(ctx, args, big)
        expect(rc == 2 and err.startswith("handset: ") and
               (":%d: unknown request 'dial'" % (count + 1)) in err,
               "%r: rc=%s err=%r" % (args, rc, err))
        growth = (peak - baseline) / 1024
        print("%r: peak %.1f MiB, %.1f MiB above a one-line script" % (args, peak / 1024, growth))
        expect(growth < 8, "%r took %.1f MiB more than a one-line script" % (args, growth))


@scenario
def scenario_long_comments(ctx):
    """A comment line of any length (a recording's note on unasked bytes) is
    read and skipped without being kept: a 20 MB one is no more memory than
    a one-line script, and the lines after it are read as usual."""
    directory = tempfile.mkdtemp()
    small, big = os.path.join(directory, "small.txt"), os.path.join(directory, "big.txt")
    with open(small, "w") as f:
        f.write("dial\n")
    with open(big, "w") as f:
        f.write("  # then, unasked: raw ")
        for _ in range(20):
            f.write("x" * (1024 * 1024))
        f.write("\ndial\n")
    for args in (["script", "-"], ["script", big]):
        rc, err, baseline = peak_run(ctx, ["script", "-"], small)
        expect(rc == 2, "small script: rc=%s err=%r" % (rc, err))
        rc, err, peak = peak_run(ctx, args, big)
        expect(rc == 2 and err.startswith("handset: ") and ":2: unknown request 'dial'" in err,
               "%r: rc=%s err=%r" % (args, rc, err))
        growth = (peak - baseline) / 1024
        expect(growth < 8, "%r took %.1f MiB more than a one-line script" % (args, growth))

    path = write_script("# " + "x" * 1100 + "\ncnx => CNX OK 0 6796\n")

    def body():
        run = ctx.run_handset(["script", path])
        expect(run.rc == 0 and run.err == [] and run.out == [
            "2: cnx => CNX OK  param1=0 param2=6796"], "a script after a long comment", run)
    with_station(ctx, body)


@scenario
def scenario_report_paths(ctx):
    """A report that cannot be written is refused at once, status 2, before
    any traffic (no station runs: a connect would say so)."""
    path = write_script("cnx\n")
    for option, target in (("--html", "/nonexistent/x.html"), ("--junit", "/nonexistent/x.xml"),
                           ("--html", "/")):
        run = ctx.run_handset(["script", option, target, path])
        reason = "Is a directory" if target == "/" else "No such file or directory"
        expect(run.rc == 2 and run.out == [] and run.err == [
            "handset: cannot write %s: %s" % (target, reason)], "script %s %s" % (option, target),
            run)


@scenario
def scenario_full_station(ctx):
    """A station that holds its ten handsets turns the next one away with its
    request unread (a reset, not an orderly close): the handset says so and
    what to do, and the station runs on."""
    station = Station(ctx.station)
    held = []
    try:
        # All ten ask at once; a reply on each proves the station holds it.
        held = [Client() for _ in range(10)]
        for client in held:
            client.send(CNX_RQ)
        for index, client in enumerate(held):
            got = client.recv(timeout=120)
            expect(got == CNX_OK, "reply to held client %d: %r" % (index, got))
        run = ctx.run_handset(["cnx"])
        expect(run.rc == 1 and run.out == [] and run.err == [
            "handset: the station closed the connection before replying to CNX RQ; connecting "
            "again to send it once more",
            "handset: the station closed the connection before replying to CNX RQ: it may hold "
            "its 10 handsets already (try again once one has left) or have ended its run (start "
            "it again, or keep it running in a restart loop)"], "eleventh handset", run)
        expect(station.proc.poll() is None, "the station ended its run")
    finally:
        for client in held:
            client.close()
        station.kill()


@scenario
def scenario_back_to_back(ctx):
    """A tester's loop: the README's restart loop keeps a station up, and
    handsets run one after another. A run may join a station that the last
    run's departure has doomed, or find it restarting; each still succeeds,
    sending again what the station's end cut off."""
    loop = subprocess.Popen(["sh", "-c", 'while :; do "$@"; sleep 1; done', "loop"] +
                            shlex.split(ctx.station), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        wait_until(lambda: listening(PORT), "the station never listened", timeout=60)
        reconnects = 0
        for number in range(10):
            run = ctx.run_handset(["cnx", "call", "5550001"])
            expect(run.rc == 0 and run.out == ["CNX OK  param1=0 param2=6796",
                                               "ACCEPTED 5550001 param1=0 param2=0"],
                   "run %d" % (number + 1), run)
            expect(all("connecting again to send it once more" in line for line in run.err),
                   "run %d: other messages" % (number + 1), run)
            reconnects += len(run.err)
        path = write_script("cnx => CNX OK 0 6796\ncall 5550001 => ACCEPTED 5550001\n")
        run = ctx.run_handset(["script", path])
        expect(run.rc == 0 and len(run.out) == 2, "script", run)
        # Right after a handset left, a load meets the station's end: without
        # reconnects it loses replies, with them it gets every one.
        run = ctx.run_handset(["--no-reconnect", "load", "--clients", "3", "--calls", "2"])
        expect(run.rc == 1 and " of 6 replies" in run.out[0] and
               "6 of 6 replies" not in run.out[0], "load, --no-reconnect", run)
        run = ctx.run_handset(["cnx"])
        expect(run.rc == 0, "cnx", run)
        run = ctx.run_handset(["load", "--clients", "3", "--calls", "2"])
        expect(run.rc == 0 and run.out[0].startswith("3 handsets x 2 calls to 5550001: 6 of 6 "
                                                      "replies") and
               all("sent it once more on a new connection" in line for line in run.err),
               "load", run)
        print("back to back: 10 runs, a script and two loads, %d requests sent again, "
              "%d calls of the last load" % (reconnects, len(run.err)))
    finally:
        os.killpg(loop.pid, signal.SIGKILL)
        loop.wait()


@scenario
def scenario_junit(ctx):
    """--junit writes what happened to each request as a JUnit report: read
    back, its counts and messages are the run's."""
    directory = tempfile.mkdtemp()
    report = os.path.join(directory, "report.xml")
    path = write_script("# one of each outcome\n"
                        "cnx => CNX OK 0 6796\n"
                        "call 5550002 => ACCEPTED\n"
                        "call 5550001\n")

    def script():
        run = ctx.run_handset(["script", path, "--junit", report])
        expect(run.rc == 1 and len(run.out) == 3, "script", run)
        counts, cases = junit_cases(report)
        expect(counts == (3, 1, 0), "counts %r" % (counts,))
        expect([c[:3] for c in cases] == [
            ("2: cnx", "passed", None),
            ("3: call 5550002", "Failure", "expected ACCEPTED, got BUSY 5550002 param1=0 param2=0"),
            ("4: call 5550001", "passed", None)], "cases %r" % cases)
        expect(all(0 < c[3] <= run.seconds for c in cases), "times %r" % cases)
    with_station(ctx, script)

    # A request that never got its reply is an error, and so is every one the
    # run ended before; the same for requests on the command line.
    stand_in = StandIn(answer_once_then_silence)
    run = ctx.run_handset(["--timeout", "1.5", "--junit", report, "cnx", "call", "5550001",
                           "--expect", "ACCEPTED", "send", "DECONN RQ", "0"])
    stand_in.finish()
    expect(run.rc == 1 and len(run.out) == 1, "command line", run)
    counts, cases = junit_cases(report)
    expect(counts == (3, 0, 2), "counts %r" % (counts,))
    expect([c[:3] for c in cases] == [
        ("1: cnx", "passed", None),
        ("2: call 5550001", "Error", "no reply to CALL 5550001 within 1.5 s"),
        ("3: send 'DECONN RQ' 0", "Error", "not sent: no reply to CALL 5550001 within 1.5 s")],
        "cases %r" % cases)

    # A report that cannot be written fails the run, which went well.
    stand_in = StandIn(answer(b"S6CNX OKI10I46976"))
    run = ctx.run_handset(["--junit", os.path.join(directory, "missing", "report.xml"), "cnx"])
    stand_in.finish()
    expect(run.rc == 1 and len(run.out) == 1 and run.err == [
        "handset: --junit: cannot write %s/missing/report.xml.cases: No such file or directory"
        % directory], "unwritable report", run)
    expect(sorted(os.listdir(directory)) == ["report.xml"], "files left: %r"
           % os.listdir(directory))


@scenario
def scenario_junit_onto_descriptor(ctx):
    """A report onto a descriptor's path (as /dev/stdout is, a link to
    /proc/self/fd/1) goes where that descriptor goes, after what the run
    printed there, and leaves the link a link; when its cases cannot wait in
    the temporary folder, the message names TMPDIR."""
    folder = tempfile.mkdtemp()
    link = os.path.join(folder, "stdout")  # a /dev/stdout of the test's own
    os.symlink("/proc/self/fd/1", link)
    redirected = os.path.join(folder, "out.txt")
    for env, ok in (({}, True), ({"TMPDIR": "/nonexistent"}, False)):
        stand_in = StandIn(answer(b"S6CNX OKI10I46976"))
        with open(redirected, "wb") as out:
            proc = subprocess.run(ctx.handset_argv() + ["--junit", link, "cnx"], stdout=out,
                                  stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                  env=dict(os.environ, **env), timeout=RUN_LIMIT)
        stand_in.finish()
        with open(redirected, "rb") as f:
            printed = f.read().decode()
        err = proc.stderr.decode()
        expect(os.path.islink(link) and sorted(os.listdir(folder)) == ["out.txt", "stdout"],
               "the link %s replaced, or files left: %r" % (link, os.listdir(folder)))
        if ok:
            expect(proc.returncode == 0 and
                   printed.startswith("CNX OK  param1=0 param2=6796\n<?xml ") and
                   '<testcase name="1: cnx"' in printed, "the report after the run's line",
                   (proc.returncode, printed, err))
        else:
            expect(proc.returncode == 1 and printed == "CNX OK  param1=0 param2=6796\n" and
                   "handset: --junit: cannot write %s: a report for a device is put together "
                   "first in the temporary folder, TMPDIR=/nonexistent, and no file can be made "
                   "there" % link in err, "no temporary folder", (proc.returncode, printed, err))


def answer_once_then_silence(conn):
    conn.recv(1000)
    conn.sendall(b"S6CNX OKI10I46976")
    conn.settimeout(10)
    while conn.recv(1000):
        pass


if __name__ == "__main__":
    run_scenarios()
