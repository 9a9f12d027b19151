#!/usr/bin/env python3
"""handset serve end to end: the scripted station against `handset script`
as its client (every directive, the outcome the client reports checked
exactly), against small clients written here (a wrong request, a flood, one
that never speaks, a long run of connections), its reports, and the input it
refuses.

Usage: serve_e2e.py --station CMD --handset PATH [--serve CMD] SCENARIO, or
--list. --serve is the command that starts the handset which serves (the
Windows program under Wine in the Windows leg); the client is always the
handset at PATH. Runs inside tests/e2e/netns.sh, so port 1810 is private.
"""
import json
import os
import re
import shlex
import signal
import socket
import subprocess
import tempfile
import threading

from harness import RUN_LIMIT, expect, junit_cases, run_scenarios, scenario, wait_until
from standins import listen
from stationlib import (PORT, Client, Station, listening, unresolved_host_lines,
                        wait_listening)

CNX = b"S6CNX RQI10"
CNX_OK = b"S6CNX OKI10I46976"


def serve_argv(ctx):
    """The handset that serves: --serve, or else the client's own."""
    return shlex.split(ctx.serve) if ctx.serve else ctx.handset_argv()


class Serve:
    """One `handset serve` run, its script given on standard input (or a file
    in `args`) and its files in `directory` (relative names, so a Windows program finds them
    too). Returns once it says it listens."""

    def __init__(self, ctx, script, args=(), directory=None, wait=True, preexec_fn=None):
        self.directory = directory or tempfile.mkdtemp()
        # No script: its file is among `args`.
        stdin_script = [] if script is None else ["-"]
        self.proc = subprocess.Popen(serve_argv(ctx) + ["serve"] + list(args) + stdin_script,
                                     cwd=self.directory, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=preexec_fn)
        if script is not None:
            self.proc.stdin.write(script.encode("latin-1"))
        self.proc.stdin.close()
        self.err = []
        self.out = []
        self.ready = threading.Event()
        self.readers = [threading.Thread(target=self._read_err, daemon=True),
                        threading.Thread(target=self._read_out, daemon=True)]
        for reader in self.readers:
            reader.start()
        if wait:
            self.ready.wait(RUN_LIMIT)
            expect(self.ready.is_set() and self.proc.poll() is None,
                   "serve did not start listening", self.err)

    def _read_err(self):
        for line in self.proc.stderr:
            self.err.append(line.decode("latin-1").rstrip("\r\n"))
            if self.err[-1].startswith("handset: serving "):
                self.ready.set()
        self.ready.set()

    def _read_out(self):
        for line in self.proc.stdout:
            self.out.append(line.decode("latin-1").rstrip("\r\n"))

    def wait_for_line(self, text):
        """Waits until serve printed `text` on standard output."""
        wait_until(lambda: text in self.out, "serve never printed %r" % text, RUN_LIMIT, 0.02,
                   lambda: self.out)

    def wait_for_line_starting(self, prefix):
        wait_until(lambda: any(line.startswith(prefix) for line in self.out),
                   "serve never printed %r..." % prefix, RUN_LIMIT, 0.02, lambda: self.out)

    def finish(self):
        try:
            self.rc = self.proc.wait(RUN_LIMIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("serve did not end: out %r err %r" % (self.out, self.err))
        for reader in self.readers:
            reader.join()
        return self

    def __repr__(self):
        return "rc=%s out=%r err=%r" % (getattr(self, "rc", None), self.out, self.err)


def script_run(ctx, lines, *options):
    """`handset script` of `lines` from standard input, as a handset's test
    would run it."""
    return ctx.run_handset(["script", "--no-reconnect"] + list(options) + ["-"],
                           stdin=("\n".join(lines) + "\n").encode("latin-1"))


@scenario
def scenario_replies(ctx):
    """Every kind of reply in words and in exact bytes reaches the client as
    written, and a line without a reply is answered as the station would."""
    serve = Serve(ctx, "\n".join([
        "cnx => CNX OK 0 6796",
        "call 5550001 1 2 => UNREACH 5550001 0 0",
        "call 5550001 3 4 => END 5550001",
        "send 'DECONN RQ' 0 => (empty)",
        "raw S4CALL => raw S4BUSYS3123I15I16xyz",
        "call 5550002 7 8",
        "any",
    ]), ["--once"])
    client = script_run(ctx, [
        "cnx => CNX OK 0 6796",
        "call 5550001 1 2 => UNREACH 5550001 0 0",
        "call 5550001 3 4 => END 5550001 0 0",
        "send 'DECONN RQ' 0 => (empty) 0 0",
        "raw S4CALL => BUSY 123 5 6",
        "call 5550002 7 8 => BUSY 5550002 7 8",
        "cnx 9 => CNX OK 0 6796",
    ])
    serve.finish()
    # The bytes after the raw reply's message are unasked: the client says so
    # and fails its run, the replies still in step.
    expect(client.rc == 1 and client.err == [
        "handset: (stdin):5: bytes arrived after the reply to raw S4CALL, with no request: xyz"
    ] and client.out == [
        "1: cnx => CNX OK  param1=0 param2=6796",
        "2: call 5550001 1 2 => UNREACH 5550001 param1=0 param2=0",
        "3: call 5550001 3 4 => END 5550001 param1=0 param2=0",
        "4: send 'DECONN RQ' 0 => (empty)  param1=0 param2=0",
        "5: raw S4CALL => S4BUSYS3123I15I16xyz\tBUSY 123 param1=5 param2=6",
        "6: call 5550002 7 8 => BUSY 5550002 param1=7 param2=8",
        "7: cnx 9 => CNX OK  param1=0 param2=6796",
    ], "client", client)
    expect(serve.rc == 0 and serve.out == [
        "#1 connected",
        "#1 1: cnx => CNX OK  param1=0 param2=6796",
        "#1 2: call 5550001 1 2 => UNREACH 5550001 param1=0 param2=0",
        "#1 3: call 5550001 3 4 => END 5550001 param1=0 param2=0",
        "#1 4: send 'DECONN RQ' 0 => (empty)  param1=0 param2=0",
        "#1 5: raw S4CALL => raw S4BUSYS3123I15I16xyz",
        "#1 6: call 5550002 7 8 => BUSY 5550002 param1=7 param2=8",
        "#1 7: any S6CNX RQI19 => CNX OK  param1=0 param2=6796",
        "#1 ended: every line held (7 request lines)",
    ] and serve.err == ["handset: serving (stdin) on 0.0.0.0:%d" % PORT], "serve", serve)


# Each directive before a second request, the first answered: what the
# client reports for the second, and the line serve prints for it (the
# seconds of a departure as N). A client that gives up leaves: expect-close
# says it may.
DIRECTIVES = [
    ("silent\nexpect-close", ["--timeout", "1"], 1,
     ["handset: (stdin):2: no reply to CALL 5550001 within 1 s"],
     "#1 4: call 5550001 => no reply; then the client closed the connection N s after the "
     "request, during silent: no reply was sent (expected)"),
    ("close", [], 1,
     ["handset: (stdin):2: the station closed the connection before replying to CALL 5550001: "
      "it has ended its run (it does when a handset leaves)"],
     "#1 3: call 5550001 => closed"),
    ("reset", [], 1,
     ["handset: (stdin):2: connection lost during CALL 5550001: A connection was forcibly closed "
      "by a peer (the station closed the connection: it ends its run when a client leaves)"],
     "#1 3: call 5550001 => reset"),
    ("half-close", [], 1,
     ["handset: (stdin):2: the station closed the connection before replying to CALL 5550001: "
      "it has ended its run (it does when a handset leaves)"],
     "#1 3: call 5550001 => half-closed"),
    # The station reads the close at its next receive: the reply goes out,
    # and a client that closed (not half-closed) refuses it with a reset.
    ("wait 3\nexpect-close within 2", ["--timeout", "1"], 1,
     ["handset: (stdin):2: no reply to CALL 5550001 within 1 s"],
     ("#1 4: call 5550001 => the client closed the connection N s after the request, during "
      "wait 3: the reply was not delivered (expected)",
      "#1 4: call 5550001 => ACCEPTED 5550001 param1=0 param2=0 (after 3 s); then the client "
      "closed the connection N s after the request, during wait 3; the reply went out after it "
      "(expected)")),
    ("pieces 4", [], 0, [],
     "#1 3: call 5550001 => ACCEPTED 5550001 param1=0 param2=0 (in 4 pieces)"),
]


def without_seconds(lines):
    """`lines` with the seconds a departure came after written N."""
    return [re.sub(r"\d+\.\d\d s after", "N s after", line) for line in lines]


def under_wine(ctx):
    return any(os.path.basename(word).startswith("wine") for word in serve_argv(ctx))


def told(ctx, line):
    """`line`, or of a pair the line where a refused reply is seen (Linux)
    or the one where it is not (Windows counts no acknowledgements)."""
    if isinstance(line, tuple):
        return line[1] if under_wine(ctx) else line[0]
    return line


@scenario
def scenario_directives(ctx):
    for directive, options, rc, err, line in DIRECTIVES:
        line = told(ctx, line)
        serve = Serve(ctx, "cnx\n%s\ncall 5550001\n" % directive, ["--once"])
        client = script_run(ctx, ["cnx", "call 5550001 => ACCEPTED 5550001 0 0"], *options)
        serve.finish()
        answered = ["1: cnx => CNX OK  param1=0 param2=6796"]
        if rc == 0:
            answered.append("2: call 5550001 => ACCEPTED 5550001 param1=0 param2=0")
        expect(client.rc == rc and client.out == answered and client.err == err,
               "client against %s" % directive, client)
        expect(serve.rc == 0 and without_seconds(serve.out) == [
            "#1 connected", "#1 1: cnx => CNX OK  param1=0 param2=6796", line,
            "#1 ended: every line held (2 request lines)"], "serve with %s" % directive, serve)


def expect_late(ctx, script, options, least, what):
    """The reply to `cnx` comes whole, at least `least` seconds after the
    request, and serve holds the line."""
    serve = Serve(ctx, script, ["--once"] + options)
    client = script_run(ctx, ["cnx"], "--json")
    serve.finish()
    expect(client.rc == 0 and len(client.out) == 1, "client", client)
    reply = json.loads(client.out[0])
    expect(reply["wire"] == "S6CNX OKI10I46976" and reply["seconds"] >= least, what, reply)
    expect(serve.rc == 0, "serve", serve)


@scenario
def scenario_late(ctx):
    """A late reply comes late, whole, and is what the client waited for."""
    expect_late(ctx, "wait 1.5\ncnx => CNX OK 0 6796\n", [], 1.5, "late reply")


@scenario
def scenario_accept_delay(ctx):
    """--accept-delay holds the connect in the queue, as a station busy with
    its pass: the request, sent at once, is answered that much later (from
    when serve saw the connect, just before the request)."""
    expect_late(ctx, "cnx => CNX OK 0 6796\n", ["--accept-delay", "1.5"], 1.4, "late accept")


def expect_closed(client, what):
    """Serve closes (or resets) `client`; then it is closed here too."""
    try:
        got = client.recv()
    except ConnectionResetError:
        got = b""
    expect(got == b"", what, got)
    client.close()


def sends_another_request(ctx):
    """Its second request is not the script's: it is closed."""
    client = Client()
    expect(client.request(CNX) == CNX_OK, "first reply")
    client.send(b"S4CALLS75550009I11I12\x07")
    expect_closed(client, "closed after the wrong request")


def leaves_early(ctx):
    client = script_run(ctx, ["cnx"])
    expect(client.rc == 0, "client", client)


def never_speaks(ctx):
    return Client()  # closed once serve has ended


# Clients that fail serve's script: (what, the script, serve's options, what
# the client does (it may return a client to close once serve ended), the
# lines of serve's output checked from the first one on, those lines).
MISMATCHES = [
    # Fails at that line, with both requests shown.
    ("another request", "cnx => CNX OK 0 6796\ncall 5550001 1 2\ncall 5550001 3 4\n", ["--once"],
     sends_another_request, 0, [
         "#1 connected",
         "#1 1: cnx => CNX OK  param1=0 param2=6796",
         "#1 2: FAILED: the request differs: expected call 5550001 1 2 (S4CALLS75550001I11I12), "
         "received S4CALLS75550009I11I12\\x07",
         "#1 ended: FAILED"]),
    # Fails at the line it owed.
    ("leaving before the script's end", "cnx\ncnx\n", ["--once"], leaves_early, 2, [
        "#1 2: FAILED: the client closed the connection: expected cnx (S6CNX RQI10)",
        "#1 ended: FAILED"]),
    # Fails after --timeout.
    ("never speaking", "cnx\n", ["--once", "--timeout", "1"], never_speaks, 0, [
        "#1 connected",
        "#1 1: FAILED: the client sent nothing within 1 s: expected cnx (S6CNX RQI10)",
        "#1 ended: FAILED"]),
]


@scenario
def scenario_mismatch(ctx):
    """A client that strays from the script fails it at the line it broke."""
    for what, script, options, client_does, first, lines in MISMATCHES:
        serve = Serve(ctx, script, options)
        left_open = client_does(ctx)
        serve.finish()
        if left_open is not None:
            left_open.close()
        expect(serve.rc == 1 and serve.out[first:] == lines, "serve against " + what, serve)


@scenario
def scenario_reports(ctx):
    """--json: one object per event; --junit: one case per line played."""
    directory = tempfile.mkdtemp()
    serve = Serve(ctx, "cnx => CNX OK 0 6796\nsilent\ncall 5550001 1 2\ncnx\n",
                  ["--once", "--json", "--junit", "report.xml"], directory)
    client = Client()
    expect(client.request(CNX) == CNX_OK, "first reply")
    client.send(b"S4CALLS75550001I11I12")
    serve.wait_for_line_starting('{"event":"turn","client":1,"line":3,')
    client.send(b"S4CALL")
    client.close()
    serve.finish()
    events = [json.loads(line) for line in serve.out]
    for event in events:
        event.pop("seconds", None)
    expect(serve.rc == 1 and events == [
        {"event": "connected", "client": 1},
        {"event": "turn", "client": 1, "line": 1, "request": "cnx", "received": "S6CNX RQI10",
         "held": True, "action": "reply", "reply": "S6CNX OKI10I46976", "delay": 0.0,
         "pieces": 1},
        {"event": "turn", "client": 1, "line": 3, "request": "call 5550001 1 2",
         "received": "S4CALLS75550001I11I12", "held": True, "action": "silent", "reply": None,
         "delay": 0.0, "pieces": 1},
        {"event": "turn", "client": 1, "line": 4, "request": "cnx", "received": "S4CALL",
         "held": False, "failure": "the request differs", "expected": "S6CNX RQI10"},
        {"event": "ended", "client": 1, "held": False, "lines": 2},
    ], "json events", serve)
    counts, cases = junit_cases(os.path.join(directory, "report.xml"))
    expect(counts == (3, 1, 0), "junit counts", counts)
    expect([c[:2] for c in cases] == [
        ("#1 1: cnx", "passed"), ("#1 3: call 5550001 1 2", "passed"),
        ("#1 4: cnx", "Failure")], "junit cases", cases)
    expect(sorted(os.listdir(directory)) == ["report.xml"], "files left", os.listdir(directory))


@scenario
def scenario_bad_input(ctx):
    """A script that cannot be played is refused before listening, with its
    line; a taken port and usage mistakes are clear errors."""
    for script, err in [
        ("cnx\nwait soon\ncnx\n",
         "handset: (stdin):2: wait: 'soon' is not a number of seconds from 0 to 3600"),
        ("cnx\nclose\n", "handset: (stdin):2: a directive needs a request line after it "
         "(write any for whatever the client sends)"),
        ("\x00\x01binary\n", "handset: (stdin):1: unknown request '\\0\\x01binary' (a line "
         "starts with cnx, call, send, raw or any, or is one directive: wait, silent, close, "
         "reset, half-close, pieces, expect-close or connection)"),
    ]:
        serve = Serve(ctx, script, wait=False).finish()
        expect(serve.rc == 2 and serve.out == [] and serve.err == [err], "refused %r" % script,
               serve)
    expect(not listening(PORT), "nothing listened")

    run = ctx.run_handset(["serve", "no-such-script"])
    expect(run.rc == 2 and run.err == [
        "handset: cannot read no-such-script: No such file or directory"], "missing file", run)
    for args, err in [
        (["serve"], "handset: serve: SCRIPT is missing"),
        (["serve", "--listen", "x", "s"], "handset: --listen PORT: 'x' is not an integer"),
        (["serve", "--listen", "70000", "s"], "handset: --listen PORT must be from 0 to 65535, "
         "not 70000"),
        (["--once", "cnx"], "handset: --once is for serve and relay"),
        (["serve", "a", "b"], "handset: serve: unexpected 'b' (serve takes one SCRIPT, or - for "
         "input)"),
    ]:
        run = ctx.run_handset(args)
        expect(run.rc == 2 and run.err[:1] == [err], "usage %r" % args, run)

    taken = listen(backlog=1, reuse=False)
    serve = Serve(ctx, "cnx\n", ["--listen", "127.0.0.1:%d" % PORT], wait=False).finish()
    taken.close()
    expect(serve.rc == 1 and len(serve.err) == 1 and serve.err[0].startswith(
        "handset: cannot listen on 127.0.0.1:%d: " % PORT) and serve.err[0].endswith(
        "(is a station or another serve running there? choose another port with --listen)"),
        "port taken", serve)

    # A name that cannot be looked up is told as such, as the client tells it.
    serve = Serve(ctx, "cnx\n", ["--listen", "nonexistent.invalid:%d" % PORT], wait=False).finish()
    expect(serve.rc == 2 and len(serve.err) == 1 and
           serve.err[0] in unresolved_host_lines("nonexistent.invalid"), "unknown host", serve)


def read_by_peer(sock):
    """Waits until the other end of `sock` has received everything sent on
    it (read from /proc: nothing unacknowledged here, nothing unread there),
    so the next send is a receive of its own."""
    here, there = sock.getsockname()[1], sock.getpeername()[1]

    def queues():
        found = {}
        for table in ("/proc/net/tcp", "/proc/net/tcp6"):
            with open(table) as f:
                next(f)
                for fields in (line.split() for line in f):
                    local, remote = (int(a.split(":")[1], 16) for a in fields[1:3])
                    tx, rx = (int(q, 16) for q in fields[4].split(":"))
                    if (local, remote) == (here, there):
                        found["unacknowledged"] = tx
                    elif (local, remote) == (there, here):
                        found["unread"] = rx
        return found

    wait_until(lambda: queues() == {"unacknowledged": 0, "unread": 0},
               "the peer never read what was sent", RUN_LIMIT, 0.01, queues)


CALL = b"S4CALLS75550001I11I12"
SPLIT_NOTE = ("one message split over several receives: the station may read each piece as a "
              "request of its own and answer each, whenever the timing falls so")
PIPELINED_NOTE = ("a request sent before the whole reply to the previous one arrived: the station "
                  "may read both in one receive and answer only the first, whenever the timing "
                  "falls so")
SEVERAL_NOTE = ("more than one message in one receive: the station reads the first and ignores "
                "the rest")


def sends_split(client):
    """The CALL in two receives: S4C, then the rest once serve has read it."""
    expect(client.request(CNX) == CNX_OK, "first reply")
    client.send(CALL[:3])
    read_by_peer(client.sock)
    client.send(CALL[3:])


def sends_during_wait(client):
    """The CALL once serve has read the CNX RQ, before its late reply."""
    client.send(CNX)
    read_by_peer(client.sock)
    client.send(CALL)
    expect(client.recv() == CNX_OK, "the late reply")


def sends_both_at_once(client):
    client.send(CNX + CALL)


# Clients the real station would misread: (what, the script, what the client
# does, the line that fails and why, the lines held before it).
MISREAD = [
    ("a request split over two receives", "cnx\ncall 5550001 1 2\n", sends_split,
     "#1 2: FAILED: %s: received call 5550001 1 2 (S4CALLS75550001I11I12) as expected"
     % SPLIT_NOTE, ["#1 1: cnx => CNX OK  param1=0 param2=6796"]),
    # serve waits long enough for the client's send to land inside the wait
    # on a loaded machine.
    ("a request sent before the late reply", "wait 5\ncnx\ncall 5550001 1 2\n",
     sends_during_wait,
     "#1 3: FAILED: %s: received call 5550001 1 2 (S4CALLS75550001I11I12) as expected"
     % PIPELINED_NOTE,
     ["#1 2: cnx => CNX OK  param1=0 param2=6796 (after 5 s)"]),
    ("two requests in one receive", "cnx\ncall 5550001 1 2\n", sends_both_at_once,
     "#1 1: FAILED: %s: expected cnx (S6CNX RQI10), received S6CNX RQI10S4CALLS75550001I11I12"
     % SEVERAL_NOTE, []),
]


@scenario
def scenario_client_timing(ctx):
    """One receive is one request, sent after the previous reply: a client
    that splits a request, pipelines one or sends two at once fails the line,
    with the note the relay gives for it."""
    for what, script, client_does, failed, held in MISREAD:
        serve = Serve(ctx, script, ["--once"])
        client = Client()
        client_does(client)
        serve.finish()
        client.close()
        expect(serve.rc == 1 and serve.out == ["#1 connected"] + held + [
            failed, "#1 ended: FAILED"], "serve against " + what, serve)


SPLIT_SENT_NOTE = ("one message sent in pieces, their segments read in one receive: the station "
                   "may read each piece as a request of its own and answer each, whenever the "
                   "timing falls so")


@scenario
def scenario_back_to_back_split(ctx):
    """A request in two sends back to back fails its line as split, whether
    serve read it in one receive (its two segments tell) or in two."""
    if under_wine(ctx):
        print("skipped: Windows counts no segments; a split shows only across receives")
        return
    serve = Serve(ctx, "cnx\ncall 5550001 1 2\n", ["--once"])
    client = Client()
    expect(client.request(CNX) == CNX_OK, "first reply")
    client.send(CALL[:3])
    client.send(CALL[3:])
    serve.finish()
    client.close()
    failed = "#1 2: FAILED: %s: received call 5550001 1 2 (S4CALLS75550001I11I12) as expected"
    expect(serve.rc == 1 and serve.out[:2] == ["#1 connected", FIRST_REPLY] and
           serve.out[2] in (failed % SPLIT_SENT_NOTE, failed % SPLIT_NOTE) and
           serve.out[3:] == ["#1 ended: FAILED"], "serve against a split back to back", serve)


def leaves_by_timeout(ctx):
    """A handset that gives up on the CALL after 1 s and leaves."""
    client = script_run(ctx, ["cnx", "call 5550001"], "--timeout", "1")
    expect(client.rc == 1 and client.err == [
        "handset: (stdin):2: no reply to CALL 5550001 within 1 s"], "client", client)


def resets_during_wait(ctx):
    client = Client()
    expect(client.request(CNX) == CNX_OK, "first reply")
    client.send(b"S4CALLS75550001I10I10")
    read_by_peer(client.sock)
    client.reset()


def stays(ctx):
    client = Client()
    expect(client.request(CNX) == CNX_OK, "the reply")
    return client


LEAVE_HINT = " (expect-close before the line says the client may leave there)"

FIRST_REPLY = "#1 1: cnx => CNX OK  param1=0 param2=6796"

# Clients that leave during a turn: (what, the script, what the client does,
# serve's status, its lines after it connected, seconds N). A close during a
# wait is read as the station reads it, at the next receive: the reply goes
# out first, and is refused by a client that closed (a pair: as Linux tells
# it, as Windows does).
DEPARTURES = [
    ("gone during a wait", "cnx\nwait 3\ncall 5550001\ncall 5550001\n", leaves_by_timeout, 1,
     ([FIRST_REPLY,
       "#1 3: FAILED: call 5550001 => the client closed the connection N s after the request, "
       "during wait 3: the reply was not delivered" + LEAVE_HINT, "#1 ended: FAILED"],
      [FIRST_REPLY, "#1 3: call 5550001 => ACCEPTED 5550001 param1=0 param2=0 (after 3 s)",
       "#1 4: FAILED: the client closed the connection: expected call 5550001 "
       "(S4CALLS75550001I10I10)", "#1 ended: FAILED"])),
    ("gone during silence", "cnx\nsilent\ncall 5550001\n", leaves_by_timeout, 1, [
        FIRST_REPLY, "#1 3: call 5550001 => no reply",
        "#1 3: FAILED: call 5550001 => the client closed the connection N s after the request, "
        "during silent: no reply was sent" + LEAVE_HINT, "#1 ended: FAILED"]),
    ("reset during a wait", "cnx\nwait 30\ncall 5550001\n", resets_during_wait, 1, [
        FIRST_REPLY,
        "#1 3: FAILED: call 5550001 => the client reset the connection N s after the request, "
        "during wait 30: the reply was not delivered" + LEAVE_HINT, "#1 ended: FAILED"]),
    ("gone during a wait, as expected", "cnx\nwait 3\nexpect-close within 2\ncall 5550001\n",
     leaves_by_timeout, 0,
     ([FIRST_REPLY,
       "#1 4: call 5550001 => the client closed the connection N s after the request, during "
       "wait 3: the reply was not delivered (expected)",
       "#1 ended: every line held (2 request lines)"],
      [FIRST_REPLY,
       "#1 4: call 5550001 => ACCEPTED 5550001 param1=0 param2=0 (after 3 s); then the client "
       "closed the connection N s after the request, during wait 3; the reply went out after "
       "it (expected)",
       "#1 ended: every line held (2 request lines)"])),
    ("expected to leave, and stays", "expect-close within 1\ncnx\n", stays, 1, [
        "#1 2: FAILED: the client did not leave within 1 s of the request (expect-close): "
        "received cnx (S6CNX RQI10) as expected", "#1 ended: FAILED"]),
]


@scenario
def scenario_departures(ctx):
    """A client that leaves during a wait or a silence is told with how far
    into the turn it left and what became of the reply, and fails the line
    where the station reads its departure unless expect-close says it may
    leave there; a reset is noticed at once."""
    # Wine's sockets tell a peer's reset as its orderly close, as the relay's
    # scenarios find too; a Windows machine's and Linux's tell it a reset.
    for what, script, client_does, rc, lines in DEPARTURES:
        lines = told(ctx, lines)
        if under_wine(ctx):
            lines = [line.replace("client reset", "client closed") for line in lines]
        serve = Serve(ctx, script, ["--once"])
        left_open = client_does(ctx)
        serve.finish()
        if left_open is not None:
            left_open.close()
        expect(serve.rc == rc and without_seconds(serve.out[1:]) == lines,
               "serve against " + what, serve)
        # Told from when it left: a reset well before the wait of 30 s would
        # have ended, a close within the 2 s that expect-close allows.
        seconds = [float(m) for m in re.findall(r"(\d+\.\d\d) s after", "\n".join(serve.out))]
        expect(all(s < 20 for s in seconds), "noticed at once", seconds)


def half_closes(reads):
    """A client that sends CNX RQ, ends its sending side and reads until the
    connection ends; what it read goes to `reads`."""
    def client_does(ctx):
        client = Client()
        client.send(CNX)
        client.sock.shutdown(socket.SHUT_WR)
        got = b""
        while True:
            more = client.recv()
            if more == b"":
                break
            got += more
        reads.append(got)
        client.close()
    return client_does


# A half-close is not a close: (what, the script, serve's status, its lines
# after it connected, what the client read). The request is answered on its
# turn, after a wait or in pieces too; the station's next receive reads the
# end of the client's sending, and the line that expected more fails there.
HALF_CLOSES = [
    ("answered", "cnx\n", 0, [FIRST_REPLY, "#1 ended: every line held (1 request line)"],
     CNX_OK),
    ("answered after a wait", "wait 1\ncnx\n", 0, [
        "#1 2: cnx => CNX OK  param1=0 param2=6796 (after 1 s)",
        "#1 ended: every line held (1 request line)"], CNX_OK),
    ("answered in pieces", "pieces 3\ncnx\n", 0, [
        "#1 2: cnx => CNX OK  param1=0 param2=6796 (in 3 pieces)",
        "#1 ended: every line held (1 request line)"], CNX_OK),
    ("answered, then gone at the next receive", "wait 1\ncnx\ncall 5550001\n", 1, [
        "#1 2: cnx => CNX OK  param1=0 param2=6796 (after 1 s)",
        "#1 3: FAILED: the client closed the connection: expected call 5550001 "
        "(S4CALLS75550001I10I10)", "#1 ended: FAILED"], CNX_OK),
]


@scenario
def scenario_half_close(ctx):
    """A client that half-closes after its request and keeps reading gets
    the reply, as from the station."""
    for what, script, rc, lines, reply in HALF_CLOSES:
        serve = Serve(ctx, script, ["--once"])
        reads = []
        half_closes(reads)(ctx)
        serve.finish()
        expect(serve.rc == rc and serve.out[1:] == lines and reads == [reply],
               "serve against a half-close, " + what, (serve, reads))


def turned_away_then_served(ctx):
    expect_closed(Client(), "turned away")
    client = Client()
    expect(client.request(CNX) == CNX_OK, "served on the second connection")
    client.close()


# Scripts of several connections: (what, the script, the client (None: the
# handset itself, reconnecting), serve's lines by connection).
CONNECTIONS = [
    ("closed after the CALL: the handset connects again and sends it once more",
     "cnx\nclose\ncall 5550001\nconnection\ncall 5550001\n", None, {
         "#1": ["#1 connected", "#1 1: cnx => CNX OK  param1=0 param2=6796",
                "#1 3: call 5550001 => closed", "#1 ended: every line held (2 request lines)"],
         "#2": ["#2 connected", "#2 5: call 5550001 => ACCEPTED 5550001 param1=0 param2=0",
                "#2 ended: every line held (1 request line)"]}),
    ("turned away at the first connect", "close\nconnection\ncnx\n", turned_away_then_served, {
        "#1": ["#1 connected", "#1 1: connect => closed",
               "#1 ended: every line held (0 request lines)"],
        "#2": ["#2 connected", "#2 3: cnx => CNX OK  param1=0 param2=6796",
               "#2 ended: every line held (1 request line)"]}),
]


@scenario
def scenario_connections(ctx):
    """A section per connection: serve plays the Nth for the Nth connection,
    and --once ends after the connection that plays the last."""
    for what, script, client_does, lines in CONNECTIONS:
        serve = Serve(ctx, script, ["--once"])
        if client_does is None:
            client = ctx.run_handset(["script", "-"], stdin=b"cnx\ncall 5550001\n")
            expect(client.rc == 0, "the handset reconnecting", client)
        else:
            client_does(ctx)
        serve.finish()
        # The two sessions' lines may interleave.
        by_client = {key: [line for line in serve.out if line.startswith(key + " ")]
                     for key in lines}
        expect(serve.rc == 0 and by_client == lines and len(serve.out) == sum(
            len(v) for v in lines.values()), "serve " + what, serve)


@scenario
def scenario_later_connections(ctx):
    """Connections beyond the sections play the last one."""
    serve = Serve(ctx, "cnx => CNX OK 1 1\nconnection\ncnx\n")
    for expected in (b"S6CNX OKI11I11", CNX_OK, CNX_OK):
        client = Client()
        expect(client.request(CNX) == expected, "reply", expected)
        client.close()
    serve.wait_for_line("#3 ended: every line held (1 request line)")
    serve.proc.send_signal(signal.SIGINT)
    serve.finish()
    expect(serve.rc == 130 and "#3 1: cnx => CNX OK  param1=0 param2=6796" not in serve.out and
           "#3 3: cnx => CNX OK  param1=0 param2=6796" in serve.out, "third plays the last",
           serve)


@scenario
def scenario_pieces_and_comments(ctx):
    """--json states the pieces that went out (8 for pieces 100 of an
    8-byte reply); a recording's comment of any length is read."""
    serve = Serve(ctx, "# then, unasked: raw " + "x" * 1100 + "\npieces 100\ncnx => raw abcdefgh\n",
                  ["--once", "--json"])
    client = Client()
    client.send(CNX)
    got = b""
    while len(got) < 8:
        more = client.recv()
        expect(more != b"", "the whole reply", got)
        got += more
    client.close()
    serve.finish()
    turn = json.loads(serve.out[1])
    expect(serve.rc == 0 and got == b"abcdefgh" and turn["pieces"] == 8 and
           turn["line"] == 3, "pieces sent", serve)


@scenario
def scenario_report_path(ctx):
    """A JUnit report that cannot be written is refused before serving."""
    serve = Serve(ctx, "cnx\n", ["--junit", "/nonexistent/x.xml"], wait=False).finish()
    expect(serve.rc == 2 and serve.out == [] and serve.err == [
        "handset: cannot write /nonexistent/x.xml: No such file or directory"], "refused", serve)
    expect(not listening(PORT), "nothing listened")


RELAY_PORT = 1811  # the relay's, beside the station's fixed port

# What a handset sends through the relay to the real station: requests whose
# recording reads differently (parameters written out, raw bytes that are a
# call), replies expected loosely or not at all.
SESSION = [
    "cnx",
    "call 5550001 3 12 => ACCEPTED",
    "raw 'S4CALLS75550002I1/I10'",
    "raw 'S4CALLS75550003I200I10'",
    "send 'DECONN RQ' 0",
]


@scenario
def scenario_round_trip(ctx):
    """A session recorded by the relay between handset and the real station
    replays from either side: `handset serve FILE` against `handset script
    FILE` of the same file, status 0 both; with one request changed in the
    client's copy, serve fails at that line."""
    directory = tempfile.mkdtemp()
    with open(os.path.join(directory, "session.txt"), "w") as f:
        f.write("\n".join(SESSION) + "\n")
    with Station(ctx.station) as station:
        relay = subprocess.Popen(serve_argv(ctx) + ["relay", "--once", "--listen",
                                          "127.0.0.1:%d" % RELAY_PORT, "--record",
                                          "recorded.txt"], cwd=directory,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE)
        try:
            wait_listening("relay listening", RELAY_PORT, relay, RUN_LIMIT)
            client = ctx.run_handset(["--port", str(RELAY_PORT), "script", "--no-reconnect",
                          os.path.join(directory, "session.txt")])
            relay_err = relay.communicate(timeout=RUN_LIMIT)[1].decode("latin-1").splitlines()
        finally:
            if relay.poll() is None:
                relay.kill()
                relay.wait()
        station.kill()
    expect(client.rc == 0 and client.err == [] and client.out == [
        "1: cnx => CNX OK  param1=0 param2=6796",
        "2: call 5550001 3 12 => ACCEPTED 5550001 param1=3 param2=12",
        "3: raw 'S4CALLS75550002I1/I10' => S4BUSYS75550002I1/I10\tBUSY 5550002 param1=-1 param2=0",
        "4: raw 'S4CALLS75550003I200I10' => S4BUSYS75550003I10I10\tBUSY 5550003 param1=0 param2=0",
        "5: send 'DECONN RQ' 0 => (empty)  param1=0 param2=0",
    ], "the session through the relay", client)
    expect(relay.returncode == 0 and relay_err == [], "the relay", (relay.returncode, relay_err))
    with open(os.path.join(directory, "recorded.txt")) as f:
        recorded = f.read()
    # The station answers the closed connection: a comment, played by neither
    # side.
    expect(recorded == "".join(line + "\n" for line in [
        "# client 1 through handset relay to the station at 127.0.0.1:%d; replay: handset "
        "script FILE, or handset serve FILE for a handset" % PORT,
        "cnx 0 => CNX OK 0 6796",
        "call 5550001 3 12 => ACCEPTED 5550001 3 12",
        "call 5550002 -1 0 => BUSY 5550002 -1 0",
        "raw S4CALLS75550003I200I10 => BUSY 5550003 0 0",
        "send 'DECONN RQ' 0 0 => (empty) 0 0",
        "# after the client closed, the station sent: raw S0I10I10",
        "# after the client closed, the station sent: raw S0I10I10",
    ]), "the recording", recorded)
    lines = recorded.splitlines()

    serve = Serve(ctx, None, ["--once", "recorded.txt"], directory)
    client = ctx.run_handset(["script", "--no-reconnect", os.path.join(directory, "recorded.txt")])
    serve.finish()
    expect(client.rc == 0 and client.err == [] and client.out == [
        "2: cnx 0 => CNX OK  param1=0 param2=6796",
        "3: call 5550001 3 12 => ACCEPTED 5550001 param1=3 param2=12",
        "4: call 5550002 -1 0 => BUSY 5550002 param1=-1 param2=0",
        "5: raw S4CALLS75550003I200I10 => S4BUSYS75550003I10I10\tBUSY 5550003 param1=0 param2=0",
        "6: send 'DECONN RQ' 0 0 => (empty)  param1=0 param2=0",
    ], "the client against serve", client)
    expect(serve.rc == 0 and serve.out == [
        "#1 connected",
        "#1 2: cnx 0 => CNX OK  param1=0 param2=6796",
        "#1 3: call 5550001 3 12 => ACCEPTED 5550001 param1=3 param2=12",
        "#1 4: call 5550002 -1 0 => BUSY 5550002 param1=-1 param2=0",
        "#1 5: raw S4CALLS75550003I200I10 => BUSY 5550003 param1=0 param2=0",
        "#1 6: send 'DECONN RQ' 0 0 => (empty)  param1=0 param2=0",
        "#1 ended: every line held (5 request lines)",
    ] and serve.err == [
        "handset: serving recorded.txt on 0.0.0.0:%d" % PORT], "serve", serve)

    changed = [line.replace("call 5550001 3 12", "call 5550001 3 13") for line in lines]
    expect(changed != lines, "a request to change", lines)
    with open(os.path.join(directory, "changed.txt"), "w") as f:
        f.write("\n".join(changed) + "\n")
    serve = Serve(ctx, None, ["--once", "recorded.txt"], directory)
    client = ctx.run_handset(["script", "--no-reconnect", os.path.join(directory, "changed.txt")])
    serve.finish()
    expect(client.rc == 1 and client.out == ["2: cnx 0 => CNX OK  param1=0 param2=6796"],
           "the changed client", client)
    expect(serve.rc == 1 and serve.out[1:] == [
        "#1 2: cnx 0 => CNX OK  param1=0 param2=6796",
        "#1 3: FAILED: the request differs: expected call 5550001 3 12 (S4CALLS75550001I13I221), "
        "received S4CALLS75550001I13I231",
        "#1 ended: FAILED"], "serve against the changed client", serve)


@scenario
def scenario_terminated(ctx):
    """SIGTERM ends serve as Ctrl-C does: the client in play interrupted, the
    reports written, status 143. A SIGINT or SIGTERM that whoever started
    serve ignores stays ignored: serve plays on and ends by its script."""
    directory = tempfile.mkdtemp()
    serve = Serve(ctx, "cnx\ncnx\n", ["--junit", "r.xml"], directory)
    client = Client()
    expect(client.request(CNX) == CNX_OK, "first reply")
    serve.wait_for_line("#1 1: cnx => CNX OK  param1=0 param2=6796")
    serve.proc.send_signal(signal.SIGTERM)
    serve.finish()
    client.close()
    expect(serve.rc == 143 and serve.out == [
        "#1 connected", "#1 1: cnx => CNX OK  param1=0 param2=6796", "#1 2: interrupted",
        "#1 ended: FAILED"], "serve after SIGTERM", serve)
    counts, cases = junit_cases(os.path.join(directory, "r.xml"))
    expect(counts == (2, 0, 1) and [c[:3] for c in cases] == [
        ("#1 1: cnx", "passed", None), ("#1 2: cnx", "Error", "interrupted")],
        "the report after SIGTERM", (counts, cases))

    def ignore_both():
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)

    serve = Serve(ctx, "cnx\n", ["--once"], preexec_fn=ignore_both)
    # Sent before the client comes, so serve would meet them before its end.
    serve.proc.send_signal(signal.SIGINT)
    serve.proc.send_signal(signal.SIGTERM)
    client = script_run(ctx, ["cnx => CNX OK 0 6796"])
    serve.finish()
    expect(client.rc == 0, "the client of a serve that ignores both", client)
    expect(serve.rc == 0 and serve.out[-1] == "#1 ended: every line held (1 request line)",
           "serve with both signals ignored", serve)


@scenario
def scenario_closed_streams(ctx):
    """Closed standard streams are no trouble; output nobody reads is a
    write error at the end, not a crash or a hang."""
    def close_all():
        for fd in (0, 1, 2):
            os.close(fd)

    directory = tempfile.mkdtemp()
    with open(os.path.join(directory, "s.txt"), "w") as f:
        f.write("cnx\n")
    proc = subprocess.Popen(serve_argv(ctx) + ["serve", "--once", "s.txt"], cwd=directory,
                            preexec_fn=close_all)
    wait_listening("serve listening", PORT, proc, RUN_LIMIT)
    client = script_run(ctx, ["cnx => CNX OK 0 6796"])
    # Its lines went to a closed standard output: lost, so status 1, and no
    # crash or hang.
    expect(client.rc == 0 and proc.wait(RUN_LIMIT) == 1, "serve with its streams closed",
           client)

    reader, writer = os.pipe()
    os.close(reader)
    proc = subprocess.Popen(serve_argv(ctx) + ["serve", "--once", "s.txt"], cwd=directory,
                            stdout=writer, stderr=subprocess.PIPE)
    os.close(writer)
    wait_listening("serve listening", PORT, proc, RUN_LIMIT)
    client = script_run(ctx, ["cnx => CNX OK 0 6796"])
    err = proc.communicate(timeout=RUN_LIMIT)[1].decode("latin-1").splitlines()
    expect(client.rc == 0 and proc.returncode == 1 and err[-1] == "handset: write error: "
           "Broken pipe", "serve with nobody reading its output", (proc.returncode, err))


@scenario
def scenario_many_clients(ctx):
    """Clients play at once: one that never speaks and one that floods stall
    nobody; hundreds of connections over time (more than the socket layer's
    address records) are all served; Ctrl-C ends it with the reports."""
    directory = tempfile.mkdtemp()
    serve = Serve(ctx, "cnx => CNX OK 0 6796\ncall 5550001 1 2\n", ["--junit", "r.xml"], directory)
    idle = Client()
    serve.wait_for_line("#1 connected")
    flood = Client()
    serve.wait_for_line("#2 connected")
    stop = threading.Event()

    def flooding():
        try:
            while not stop.is_set():
                flood.sock.sendall(b"x" * 65536)
        except OSError:
            pass

    flooder = threading.Thread(target=flooding)
    flooder.start()
    client = script_run(ctx, ["cnx => CNX OK 0 6796",
                              "call 5550001 1 2 => ACCEPTED 5550001 1 2"])
    expect(client.rc == 0, "a client beside the idle and the flooding ones", client)
    serve.wait_for_line("#2 ended: FAILED")
    stop.set()
    flooder.join()
    flood.close()
    for _ in range(150):
        one = Client()
        expect(one.request(CNX) == CNX_OK, "served")
        one.close()
    serve.wait_for_line("#153 connected")
    serve.proc.send_signal(signal.SIGINT)
    serve.finish()
    idle.close()
    expect(serve.rc == 130, "status after Ctrl-C", serve)
    expect("#1 1: interrupted" in serve.out and "#3 ended: every line held (2 request lines)"
           in serve.out, "idle interrupted, third held", serve.out[:12])
    failed = [line for line in serve.out if line.startswith("#2 1: FAILED: the request differs")]
    expect(len(failed) == 1, "the flood fails its first line", serve.out[:12])
    counts, _ = junit_cases(os.path.join(directory, "r.xml"))
    expect(counts[0] >= 153, "every client in the report", counts)


def options(parser):
    parser.add_argument("--serve", help="command that starts the handset which serves")


if __name__ == "__main__":
    run_scenarios(options)
