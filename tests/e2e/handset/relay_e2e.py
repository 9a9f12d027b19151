#!/usr/bin/env python3
"""handset relay end to end: the real station behind the relay, driven by
handset and by small clients written here (one that pipelines, one that
splits a request, one that sends malformed bytes), and stand-in stations that
answer at once where the relay's own behaviour must show (faults, floods,
hundreds of clients, a planted mistake).

Usage: relay_e2e.py --station CMD --handset PATH SCENARIO, or --list. Runs
inside tests/e2e/netns.sh, so port 1810 (and the relay's) is private.
"""
import fcntl
import json
import os
import queue
import re
import resource
import shlex
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time

from harness import expect, run_scenarios, running_peak_kib, scenario
from standins import QuickStation, listen, station_reply
from stationlib import (END_OF_RUN, PORT, Station, connect, listening, read_to_end, reset,
                        unresolved_host_lines, wait_listening)

RELAY_PORT = 1811
LIMIT = 120  # seconds any one wait may take before the test fails
TIME = re.compile(r"^\d+\.\d{6} ")
DELAY = re.compile(r"\d+\.\d{6} s after its request")
F_SETPIPE_SZ = 1031  # fcntl: sets a pipe's capacity, and returns what it became (Linux)
PAGE = 4096  # the least a pipe holds


def client_reset(ctx):
    """How the relay tells a client's reset: Wine's recv reports a reset peer
    as an orderly close, so the Windows program under Wine sees (and passes
    on) a close."""
    if any(os.path.basename(word).startswith("wine") for word in ctx.handset_argv()):
        return "closed"
    return "reset"


class Relay:
    """A handset relay run; its stdout lines are read as they come. The
    caller kills it on every way out (kill() after a finished run is a
    no-op)."""

    def __init__(self, ctx, args, address="127.0.0.1:%d" % RELAY_PORT, stdout=subprocess.PIPE,
                 wait=True, preexec_fn=None):
        self.proc = subprocess.Popen(ctx.handset_argv() + ["relay", "--listen", address] +
                                     list(args),
                                     stdin=subprocess.DEVNULL, stdout=stdout,
                                     stderr=subprocess.PIPE, preexec_fn=preexec_fn)
        self.lines = queue.Queue()
        self.out = []
        self.err = b""
        self.readers = []
        if self.proc.stdout is not None:
            self.readers.append(threading.Thread(target=self._read_out, daemon=True))
        self.readers.append(threading.Thread(target=self._read_err, daemon=True))
        for reader in self.readers:
            reader.start()
        if wait:
            try:
                self.wait_for(r"listening")
            except AssertionError:
                self.kill()
                raise

    def _read_out(self):
        for line in self.proc.stdout:
            self.lines.put(line.decode("latin-1").rstrip("\r\n"))
        self.lines.put(None)

    def _read_err(self):
        # As it comes, not at its end: under Wine the Wine server the relay
        # started holds the pipe open after the relay ended, and a relay that
        # ended at once must still show why.
        fd = self.proc.stderr.fileno()
        while True:
            chunk = os.read(fd, 4096)
            if not chunk:
                break
            self.err += chunk

    def wait_for(self, pattern, timeout=LIMIT):
        """The first line from now on that matches `pattern` (times cut off)."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError("relay printed no %r within %d s; so far %r"
                                     % (pattern, timeout, self.out))
            if line is None:
                try:
                    status = self.proc.wait(5)
                except subprocess.TimeoutExpired:
                    status = "none yet"
                raise AssertionError("relay ended before printing %r (status %s): %r %r"
                                     % (pattern, status, self.out, self.err))
            expect(line.startswith("{") or TIME.match(line) is not None,
                   "a live line without its time", line)
            self.out.append(line)
            if re.search(pattern, TIME.sub("", line)):
                return TIME.sub("", line)

    def finish(self, timeout=LIMIT):
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise AssertionError("relay still running after %d s: %r" % (timeout, self.out))
        for reader in self.readers:
            reader.join(10)
        while True:
            try:
                line = self.lines.get_nowait()
            except queue.Empty:
                break
            if line is not None:
                self.out.append(line)
        return self.proc.returncode

    def stop(self):
        """Ctrl-C, as a person at the terminal ends it."""
        self.proc.send_signal(signal.SIGINT)
        return self.finish()

    def view(self):
        """The live lines without their times, reply delays as T."""
        return [DELAY.sub("T s after its request", TIME.sub("", line)) for line in self.out]

    def err_lines(self):
        return self.err.decode("latin-1").splitlines()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def client():
    return connect(RELAY_PORT, timeout=LIMIT)


def data_segments_in(sock):
    """Data segments the kernel received on `sock` (Linux TCP_INFO
    tcpi_data_segs_in): how the peer's sends arrived, however late this
    process reads them."""
    info = sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 192)
    return struct.unpack_from("I", info, 152)[0]


def read_exactly(sock, size):
    data = b""
    while len(data) < size:
        piece = sock.recv(size - len(data))
        expect(piece, "connection ended after %d of %d bytes" % (len(data), size))
        data += piece
    return data


HEADER = "listening on 127.0.0.1:%d, station 127.0.0.1:%d" % (RELAY_PORT, PORT)


def expect_recording(path, body):
    """The relay's recording at `path`: its header line, then `body`."""
    with open(path) as f:
        text = f.read()
    expect(text == "# client 1 through handset relay to the station at 127.0.0.1:%d; replay: "
           "handset script FILE, or handset serve FILE for a handset\n" % PORT + body,
           "recording", text)


# --- scenarios -----------------------------------------------------------

@scenario
def scenario_handset_recorded(ctx):
    """handset runs a script through the relay to the real station: every
    request and reply shows, the client's close reaches the station, which
    answers the closed connection until the relay's send fails and the reset
    reaches it; the recording replays to status 0 against a fresh station."""
    with tempfile.TemporaryDirectory() as directory:
        session = os.path.join(directory, "session.txt")
        recorded = os.path.join(directory, "recorded.txt")
        with open(session, "w") as f:
            f.write("cnx\ncall 5550001 3 12 => ACCEPTED\nraw 'S4CALLS75550002I1/I10'\n")
        with Station(ctx.station) as station:
            relay = Relay(ctx, ["--once", "--record", recorded])
            try:
                rc, out, err = ctx.run_handset(["--port", str(RELAY_PORT), "script", session],
                                               stdin=None)
                expect(rc == 0 and err == [], "handset through the relay", (rc, out, err))
                expect(relay.finish() == 0, "relay status", (relay.out, relay.err))
            finally:
                relay.kill()
            status, out, err = station.finish()
            expect((status, out, err) == END_OF_RUN,
                   "the station ends on the client's mirrored end", (status, out, err))
        expect(relay.view() == [
            HEADER,
            "client 1: connect",
            "client 1: request 'S6CNX RQI10' CNX RQ  param1=0",
            "client 1: reply 'S6CNX OKI10I46976' CNX OK  param1=0 param2=6796, "
            "T s after its request",
            "client 1: request 'S4CALLS75550001I13I221' CALL 5550001 param1=3 param2=12",
            "client 1: reply 'S8ACCEPTEDS75550001I13I221' ACCEPTED 5550001 param1=3 "
            "param2=12, T s after its request",
            "client 1: request 'S4CALLS75550002I1/I10' CALL 5550002 param1=-1 param2=0",
            "client 1: reply 'S4BUSYS75550002I1/I10' BUSY 5550002 param1=-1 param2=0, "
            "T s after its request",
            "client 1: closed by the client",
            "client 1: reply 'S0I10I10' (empty)  param1=0 param2=0, T s after its request",
            "client 1: reply 'S0I10I10' (empty)  param1=0 param2=0, T s after its request",
            "client 1: reset by the client",
            "client 1: recorded in '%s'" % recorded,
            "client 1: summary 3 requests, 5 replies, ended: client closed; no notes",
        ], "live view", relay.view())
        expect(relay.err_lines() == [], "no notes", relay.err_lines())
        expect_recording(recorded,
                         "cnx 0 => CNX OK 0 6796\n"
                         "call 5550001 3 12 => ACCEPTED 5550001 3 12\n"
                         "call 5550002 -1 0 => BUSY 5550002 -1 0\n"
                         "# after the client closed, the station sent: raw S0I10I10\n"
                         "# after the client closed, the station sent: raw S0I10I10\n")
        with Station(ctx.station):
            rc, out, err = ctx.run_handset(["script", recorded], stdin=None)
        expect(rc == 0 and err == [] and out == [
            "2: cnx 0 => CNX OK  param1=0 param2=6796",
            "3: call 5550001 3 12 => ACCEPTED 5550001 param1=3 param2=12",
            "4: call 5550002 -1 0 => BUSY 5550002 param1=-1 param2=0"],
            "replay of the recording", (rc, out, err))


@scenario
def scenario_planted_mistake(ctx):
    """A session recorded through the relay (bytes the words cannot express
    included) replays to 0 against the same station, and fails at the right
    line against one with a planted mistake."""
    with tempfile.TemporaryDirectory() as directory:
        recorded = os.path.join(directory, "recorded.txt")
        good = QuickStation()
        relay = Relay(ctx, ["--once", "--record", recorded])
        try:
            sock = client()
            for request in (b"S6CNX RQI11", b"S4CALLS75550001I13I221", b"S4CALLS6555'01I10I10",
                            b"S4CALLS0I10I10", b"S9DECONN RQI10I10", b"X4CALLS75550001I10I10"):
                sock.sendall(request)
                expect(sock.recv(100) == station_reply(request), "reply to %r" % request)
            sock.close()
            rc = relay.finish()
        finally:
            relay.kill()
            good.stop()
        expect(rc == 1, "relay status with a note (the field letter)", (rc, relay.err))
        expect_recording(recorded,
                         "cnx 1 => CNX OK 0 6796\n"
                         "call 5550001 3 12 => ACCEPTED 5550001 3 12\n"
                         "raw S4CALLS6555\\x2701I10I10 => BUSY 555'01 0 0\n"
                         "raw S4CALLS0I10I10 => raw S4BUSYS0I10I10\n"
                         "send 'DECONN RQ' 0 0 => (empty) 0 0\n"
                         "raw X4CALLS75550001I10I10 => (empty) 0 0\n")
        for planted, status, err in ((False, 0, []),
                                     (True, 1, ["handset: %s:3: expected ACCEPTED 5550001 3 12, "
                                                "got BUSY 5550001 param1=3 param2=12" % recorded])):
            station = QuickStation(planted)
            try:
                rc, out, got = ctx.run_handset(["script", recorded], stdin=None)
            finally:
                station.stop()
            expect(rc == status and got == err, "replay, planted=%s" % planted, (rc, out, got))
            expect(len(out) == 6, "every line replayed", out)


def client_session(ctx, steps, args=()):
    """Runs `steps(sock, relay)` as the only client of a relay in front of the
    real station, with --once; returns the relay."""
    with Station(ctx.station) as station:
        relay = Relay(ctx, ["--once"] + list(args))
        try:
            sock = client()
            steps(sock, relay)
            reset(sock)
            relay.finish()
        finally:
            relay.kill()
        station.finish()
    return relay


@scenario
def scenario_pipelining_client(ctx):
    """A request sent before the reply to the previous one: noted on stderr
    and in the JSON, status 1. (The real station answers on its turn; should
    that turn fall between the two sends, there is nothing to note, and the
    relay must say nothing.)"""
    def steps(sock, relay):
        sock.sendall(b"S6CNX RQI11")
        relay.wait_for(r'"event":"request"')
        sock.sendall(b"S4CALLS75550001I13I221")
        relay.wait_for(r'"wire":"S4CALLS75550001I13I221"')
        sock.settimeout(LIMIT)
        expect(sock.recv(100) != b"", "a reply")
    relay = client_session(ctx, steps, ["--json"])
    events = [json.loads(line) for line in relay.out]
    for event in events:
        expect(isinstance(event.pop("t"), float), "every event has its time", event)
    expect(events[:3] == [
        {"event": "listening", "host": "127.0.0.1", "port": RELAY_PORT,
         "station": "127.0.0.1:%d" % PORT},
        {"client": 1, "event": "connect"},
        {"client": 1, "event": "request", "wire": "S6CNX RQI11", "bytes": 11, "name": "CNX RQ",
         "argument": "", "param1": 1, "param2": 0},
    ], "events", events)
    answered_between = events[3]["event"] == "reply"
    second = events[4] if answered_between else events[3]
    expect(second == {"client": 1, "event": "request", "wire": "S4CALLS75550001I13I221",
                      "bytes": 22, "name": "CALL", "argument": "5550001", "param1": 3,
                      "param2": 12}, "second request", events)
    text = ("a request sent before the whole reply to the previous one arrived: the station may "
            "read both in one receive and answer only the first, whenever the timing falls so")
    notes = [event for event in events if event["event"] == "note"]
    summary = events[-1]
    expect(summary["event"] == "summary" and summary["requests"] == 2 and
           summary["end"] == "client " + client_reset(ctx), "summary", summary)
    if answered_between:
        print("pipelining: the station's turn fell between the two sends")
        expect(notes == [] and summary["notes"] == {} and relay.proc.returncode == 0,
               "nothing to note", events)
        return
    expect(notes == [{"client": 1, "event": "note", "note": "pipelined", "text": text}] and
           events[4] == notes[0], "the note right after the request", events)
    expect(summary["notes"] == {"pipelined": 1} and relay.proc.returncode == 1,
           "status with a note", (summary, relay.proc.returncode))
    expect(relay.err_lines() == ["handset relay: client 1: pipelined: " + text],
           "note on stderr", relay.err_lines())


def splitting_session(ctx, apart):
    """A client that sends a CALL in two sends, the second once the relay
    has read the first when `apart`: the relay's view and its notes."""
    def steps(sock, relay):
        sock.sendall(b"S4CALLS7555")
        if apart:
            relay.wait_for(r"request 'S4CALLS7555'")
        sock.sendall(b"0001I13I221")
        relay.wait_for(r"note split")
    relay = client_session(ctx, steps)
    expect(relay.proc.returncode == 1, "status with notes", relay.proc.returncode)
    view = relay.view()
    return view, [line for line in view if line.startswith("client 1: note")]


@scenario
def scenario_splitting_client(ctx):
    """One message in two sends: the first piece is malformed as decode
    says, the second is noted as the rest of a split message."""
    view, notes = splitting_session(ctx, True)
    # The second piece leaves well before the station's first turn, 2 s
    # after the accept; on a loaded machine the turn may still come first,
    # and the relay, seeing its reply between the pieces, says what happened.
    kinds = [line.split()[2] for line in view
             if line.startswith(("client 1: request ", "client 1: reply "))]
    replied_between = kinds[:3] == ["request", "reply", "request"]
    expect(notes == [
        "client 1: note past_end: malformed request: incomplete: a field runs past the end",
        "client 1: note split: one message split over several receives: " +
        ("the station read the first piece alone as a request of its own and answered it"
         if replied_between else "the station may read each piece as a request of its own and "
         "answer each, whenever the timing falls so"),
    ], "notes", view)
    summary = view[-1]
    expect(summary.startswith("client 1: summary 2 requests, ") and
           summary.endswith(" replies, ended: client %s; notes: past_end 1, split 1"
                            % client_reset(ctx)),
           "summary", view)


@scenario
def scenario_back_to_back_split(ctx):
    """One message in two sends back to back: noted split whether the relay
    read it in one receive (its two segments tell) or in two."""
    if ctx.windows_handset():
        print("skipped: Windows counts no segments; a split shows only across receives")
        return
    view, notes = splitting_session(ctx, False)
    requests = [line for line in view if line.startswith("client 1: request ")]
    if len(requests) == 1:
        expect(notes == ["client 1: note split: one message sent in pieces, their segments read "
                         "in one receive: the station may read each piece as a request of its "
                         "own and answer each, whenever the timing falls so"], "notes", view)
    else:
        print("back to back: the relay read the pieces apart")
        expect([line.split()[3] for line in notes] == ["past_end:", "split:"], "notes", view)


@scenario
def scenario_malformed_client(ctx):
    """Bytes that are no well-formed message: the notes decode gives, with
    control bytes escaped in the live view and on stderr."""
    def steps(sock, relay):
        sock.sendall(b"X4DI\x1bLI10I10")
        relay.wait_for(r"note unknown_name")
        sock.settimeout(LIMIT)
        expect(sock.recv(100) == b"S0I10I10", "the station's empty reply")
    relay = client_session(ctx, steps)
    view = relay.view()
    expect(view[2] == "client 1: request 'X4DI\\x1BLI10I10' DI\\x1BL  param1=0 param2=0",
           "the request escaped", view)
    expect(relay.err_lines() == [
        "handset relay: client 1: kind: malformed request: field letter 0x58 where S belongs",
        "handset relay: client 1: unknown_name: malformed request: not a name of the protocol"],
        "notes", relay.err_lines())
    expect(b"\x1b" not in relay.err and all("\x1b" not in line for line in relay.out),
           "no control byte reaches the terminal")


@scenario
def scenario_station_end_reaches_clients(ctx):
    """When the station ends its run, its close reaches every client as it
    would directly, and the relay goes on: a restarted station serves the
    next client through it."""
    station = Station(ctx.station)
    relay = Relay(ctx, [])
    try:
        leaver, stayer = client(), client()
        for sock in (leaver, stayer):
            sock.sendall(b"S6CNX RQI11")
            expect(sock.recv(100) == b"S6CNX OKI10I46976", "accepted")
        reset(leaver)
        status, _, _ = station.finish()
        expect(status == 1, "the station ended its run", status)
        stayer.settimeout(LIMIT)
        expect(stayer.recv(100) == b"", "the station's close reached the other client")
        relay.wait_for(r"client 2: closed by the station")
        stayer.close()
        station = Station(ctx.station)
        third = client()
        third.sendall(b"S6CNX RQI11")
        expect(third.recv(100) == b"S6CNX OKI10I46976", "served after the restart")
        reset(third)
        relay.wait_for(r"client 3: %s by the client" % ("reset" if client_reset(ctx) == "reset"
                                                         else "closed"))
        expect(relay.stop() == 0, "no notes", relay.err)
    finally:
        relay.kill()
        station.kill()
    view = relay.view()
    ended = "reset" if client_reset(ctx) == "reset" else "closed"
    expect("client 1: %s by the client" % ended in view and
           "client 2: summary 1 requests, 1 replies, ended: station closed; no notes" in view and
           any(line.startswith("client 3: summary 1 requests, ") and
               line.endswith(" replies, ended: client %s; no notes" % client_reset(ctx))
               for line in view), "ends", view)


@scenario
def scenario_station_unreachable(ctx):
    """No station: the client is closed, the relay says why and goes on."""
    relay = Relay(ctx, [])
    try:
        sock = client()
        sock.settimeout(LIMIT)
        expect(sock.recv(100) == b"", "the client is closed")
        relay.wait_for(r"client 1: unreachable")
        with Station(ctx.station):
            sock = client()
            sock.sendall(b"S6CNX RQI11")
            expect(sock.recv(100) == b"S6CNX OKI10I46976", "served once the station runs")
            reset(sock)
            relay.wait_for(r"client 2: reset by the client")
        expect(relay.stop() == 1, "status 1 after an unreachable station", relay.err)
    finally:
        relay.kill()
    expect(relay.err_lines() == [
        "handset relay: client 1: cannot reach the station at 127.0.0.1:%d: The attempt to "
        "connect was forcefully rejected; closed the client (is the station running?)" % PORT],
        "why", relay.err_lines())
    expect("client 1: summary 0 requests, 0 replies, ended: station unreachable; no notes"
           in relay.view(), "summary", relay.view())


@scenario
def scenario_port_taken(ctx):
    taken = listen(RELAY_PORT, backlog=1, reuse=False)
    relay = Relay(ctx, [], wait=False)
    try:
        rc = relay.finish()
    finally:
        relay.kill()
        taken.close()
    expect(rc == 1 and relay.err_lines() == [
        "handset relay: cannot listen on 127.0.0.1:%d: The address is already in use (another "
        "program listens there: choose another port)" % RELAY_PORT], "port taken",
        (rc, relay.err_lines()))

    # A name that cannot be looked up is told as such, as the client tells it.
    relay = Relay(ctx, [], address="nonexistent.invalid:%d" % RELAY_PORT, wait=False)
    try:
        rc = relay.finish()
    finally:
        relay.kill()
    told = relay.err_lines()
    expect(rc == 1 and len(told) == 1 and
           told[0] in unresolved_host_lines("nonexistent.invalid", "handset relay"),
           "unknown host", (rc, told))


@scenario
def scenario_usage(ctx):
    for args, message in (
            (["relay"], "handset: relay: --listen [HOST:]PORT is missing (where the client under "
                        "test connects)"),
            (["relay", "--listen", "99999"], "handset: --listen PORT must be from 0 to 65535, "
                                            "not 99999"),
            (["relay", "--listen", "1811", "cnx"], "handset: relay: unexpected 'cnx' (relay takes "
                                                   "only options)"),
            (["relay", "--listen", "1811", "--delay-replies", "0"],
             "handset: --delay-replies must be from 1 to 2147483647, not 0"),
            # A recording that cannot be made is told before any client comes.
            (["relay", "--listen", "1811", "--record", "/nonexistent/dir/x.txt"],
             "handset relay: cannot write /nonexistent/dir/x.txt: No such file "
             "or directory")):
        rc, out, err = ctx.run_handset(args, stdin=None)
        expect(rc == 2 and out == [] and err[:1] == [message], "usage %r" % args, (rc, err))


def delayed_reply(sock, relay):
    """Not before the delay, and in one piece; the delay shown is what the
    client waited, the relay's hold included."""
    segments = data_segments_in(sock)
    started = time.monotonic()
    sock.sendall(b"S6CNX RQI11")
    expect(read_exactly(sock, 17) == b"S6CNX OKI10I46976", "delayed reply")
    waited = time.monotonic() - started
    expect(waited >= 0.3, "delayed by 300 ms")
    expect(data_segments_in(sock) - segments == 1, "a reply in one piece")
    line = relay.wait_for(r"client 1: reply ")
    shown = re.search(r", (\d+\.\d{6}) s after its request \(0\.300 s of it held by the relay\)$",
                      line)
    expect(shown is not None and 0.3 <= float(shown.group(1)) <= waited + 0.05,
           "the delay the client waited (%.3f s), the hold in it" % waited, line)
    sock.close()


def split_reply(sock, _):
    """Two segments arrive (counted by the kernel, so a late read of both at
    once does not hide them)."""
    segments = data_segments_in(sock)
    sock.sendall(b"S6CNX RQI11")
    expect(read_exactly(sock, 17) == b"S6CNX OKI10I46976", "the reply whole")
    expect(data_segments_in(sock) - segments == 2, "two pieces",
           data_segments_in(sock) - segments)
    sock.close()


def reset_after_second(sock, relay):
    for _ in range(2):
        sock.sendall(b"S6CNX RQI11")
        expect(sock.recv(100) == b"S6CNX OKI10I46976", "replies before the reset")
    try:
        got = sock.recv(100)
        expect(False, "a reset, not %r" % got)
    except ConnectionResetError:
        pass
    relay.wait_for(r"client 1: fault reset the client's connection after its 2nd reply")


def second_dropped(sock, relay):
    """No reply to the 2nd request: the connection closes instead."""
    sock.sendall(b"S6CNX RQI11")
    expect(sock.recv(100) == b"S6CNX OKI10I46976", "first reply")
    sock.sendall(b"S6CNX RQI11")
    expect(sock.recv(100) == b"", "closed without a reply")
    relay.wait_for(r"client 1: fault closed the client's connection without forwarding its "
                   r"2nd request")


# Each fault option, and what a client of the relay meets with it.
FAULTS = [
    ("delay", ["--delay-replies", "300"], delayed_reply),
    ("split", ["--split-replies"], split_reply),
    ("reset", ["--reset-after", "2"], reset_after_second),
    ("drop", ["--drop-request", "2"], second_dropped),
]


@scenario
def scenario_faults(ctx):
    """Each fault option does to a client what its help says."""
    station = QuickStation()
    try:
        for what, options, meets in FAULTS:
            relay = Relay(ctx, options)
            try:
                meets(client(), relay)
                expect(relay.stop() == 0, "status", relay.err)
            except AssertionError as failure:
                raise AssertionError("%s: %s" % (what, failure))
            finally:
                relay.kill()
    finally:
        station.stop()


def serve_recording(ctx, recorded, client_args):
    """Replays `recorded` through handset serve on the station's port to a
    handset run with `client_args`: serve's status, the client's run."""
    serve = subprocess.Popen(ctx.handset_argv() + ["serve", "--once", "--listen",
                                                   "127.0.0.1:%d" % PORT, recorded],
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    try:
        wait_listening("serve listening", PORT, serve, LIMIT)
        run = ctx.run_handset(client_args, stdin=None)
        out, err = serve.communicate(timeout=LIMIT)
    finally:
        if serve.poll() is None:
            serve.kill()
            serve.wait()
    return serve.returncode, out.decode("latin-1") + err.decode("latin-1"), run


@scenario
def scenario_reply_replaced_at_the_station(ctx):
    """--replace-reply in front of the real station: handset's CALL gets
    UNREACH, the station's ACCEPTED is kept from it (the station still
    answered, and the session goes on in step), the live view says the
    relay wrote it, and the recording replays through handset serve to the
    same client with status 0."""
    rule = "call 5550001 => UNREACH 5550001"
    client_args = ["--port", str(RELAY_PORT), "cnx", "call", "5550001", "cnx"]
    client_out = ["CNX OK  param1=0 param2=6796", "UNREACH 5550001 param1=0 param2=0",
                  "CNX OK  param1=0 param2=6796"]
    with tempfile.TemporaryDirectory() as directory:
        recorded = os.path.join(directory, "recorded.txt")
        with Station(ctx.station) as station:
            relay = Relay(ctx, ["--once", "--record", recorded, "--replace-reply", rule])
            try:
                rc, out, err = ctx.run_handset(client_args, stdin=None)
                expect(rc == 0 and err == [] and out == client_out,
                       "handset through the relay", (rc, out, err))
                expect(relay.finish() == 0, "relay status", (relay.out, relay.err))
            finally:
                relay.kill()
            station.finish()
        view = relay.view()
        expect(view[4:8] == [
            "client 1: request 'S4CALLS75550001I10I10' CALL 5550001 param1=0 param2=0",
            "client 1: fault answered for the station (--replace-reply '%s'); kept the "
            "station's reply 'S8ACCEPTEDS75550001I10I10' ACCEPTED 5550001 param1=0 param2=0 "
            "from the client" % rule,
            "client 1: reply 'S7UNREACHS75550001I10I10' UNREACH 5550001 param1=0 param2=0, "
            "T s after its request, written by the relay",
            "client 1: request 'S6CNX RQI10' CNX RQ  param1=0",
        ], "live view", view)
        expect(view[-1].startswith("client 1: summary 3 requests, 5 replies (1 written by the "
                                   "relay), ended: client closed; no notes"), "summary", view)
        expect(relay.err_lines() == [], "no notes", relay.err_lines())
        expect_recording(recorded,
                         "cnx 0 => CNX OK 0 6796\n"
                         "# the relay wrote the reply on the next line (--replace-reply '%s'); "
                         "the station sent ACCEPTED 5550001 0 0 (replay: handset serve FILE)\n"
                         "call 5550001 0 0 => UNREACH 5550001 0 0\n"
                         "cnx 0 => CNX OK 0 6796\n"
                         "# after the client closed, the station sent: raw S0I10I10\n"
                         "# after the client closed, the station sent: raw S0I10I10\n" % rule)
        status, told, run = serve_recording(ctx, recorded, client_args[2:])
        expect(status == 0 and tuple(run) == (0, client_out, []), "the recording served",
               (status, told, run))


def replaced_session(sock, relay, request, rule_reply):
    """One request the rule leaves to the station, then `request`, which it
    answers: what the client got for it (b"" for a close, None for a reset);
    then, after a whole reply, a CNX RQ shows the station still in step."""
    sock.settimeout(LIMIT)
    sock.sendall(b"S4CALLS75550002I10I10")
    expect(read_exactly(sock, 21) == b"S4BUSYS75550002I10I10", "a request it leaves alone")
    sock.sendall(request)
    try:
        got = read_exactly(sock, len(rule_reply)) if rule_reply else sock.recv(100)
    except ConnectionResetError:
        return None
    # After a cut reply a client that sends again is one that did not wait
    # for the whole reply: noted, and not what this checks.
    if got and got != b"S8ACCEPTEDS7555":
        sock.sendall(b"S6CNX RQI11")
        expect(read_exactly(sock, 17) == b"S6CNX OKI10I46976", "the next reply the station's")
    sock.close()
    return got


# Each reply --replace-reply gives: the rule, the request it answers, what
# the client gets (b"": a close; None: a reset).
REPLACED = [
    ("call 5550001 => END 5550001", b"S4CALLS75550001I13I221", b"S3ENDS75550001I10I10"),
    ("call 5550001 3 => (empty)", b"S4CALLS75550001I13I221", b"S0I10I10"),
    ("cnx 7 => raw S6CNX\\x20OKI17I17", b"S6CNX RQI17", b"S6CNX OKI17I17"),
    ("call 5550001 => raw S8ACCEPTEDS7555", b"S4CALLS75550001I10I10", b"S8ACCEPTEDS7555"),
    ("any => close", b"S4CALLS75550001I10I10", b""),
    ("any => reset", b"S4CALLS75550001I10I10", None),
]


@scenario
def scenario_replies_replaced(ctx):
    """Each kind of reply --replace-reply gives reaches the client in place
    of the station's, the requests it does not match answered by the
    station; the JSON says which replies the relay wrote."""
    station = QuickStation()
    try:
        for rule, request, wanted in REPLACED:
            # The first request of each session is a CALL to 5550002: rules
            # that match any request come after a first one for it.
            rules = (["--replace-reply", "call 5550002 => BUSY 5550002"]
                     if rule.startswith("any") else [])
            relay = Relay(ctx, ["--json", "--once"] + rules + ["--replace-reply", rule])
            try:
                got = replaced_session(client(), relay, request, wanted or b"")
                expect(got == wanted, "%s: the client got %r" % (rule, got))
                expect(relay.finish() == 0, "%s: status" % rule, relay.err)
            except (AssertionError, OSError) as failure:
                raise AssertionError("%s: %r; relay: %r" % (rule, failure, relay.out))
            finally:
                relay.kill()
            events = [json.loads(line) for line in relay.out]
            replies = [event for event in events if event["event"] == "reply"]
            faults = [event["text"] for event in events if event["event"] == "fault"]
            written = [event["wire"] for event in replies if event.get("by_relay")]
            ends = rule.endswith(("close", "reset"))
            expect(written == (["S4BUSYS75550002I10I10"] if rules else []) +
                   ([] if ends else [wanted.decode("latin-1")]) and
                   all("by_relay" not in event or event["by_relay"] is True for event in replies),
                   "%s: the reply the relay wrote" % rule, replies)
            verb = "answered for the station" if not ends else \
                "%s the client's connection instead of passing on" % rule.split()[-1].replace(
                    "close", "closed")
            expect(len(faults) == 1 + bool(rules) and verb in faults[-1] and
                   "(--replace-reply '%s')" % rule in faults[-1], "%s: the fault told" % rule,
                   faults)
            summary = events[-1]
            expect(summary["by_relay"] == len(written), "%s: summary" % rule, summary)
    finally:
        station.stop()


@scenario
def scenario_flood(ctx):
    """A client and a station that flood each other, the client reading
    nothing until it has sent all: every byte arrives in order both ways, and
    the relay's memory stays bounded."""
    size = 32 * 1024 * 1024
    pattern = bytes(range(251)) * (size // 251 + 1)
    up, down = pattern[:size], pattern[1:size + 1]
    server = listen(backlog=1)
    relay = Relay(ctx, [])
    received = {}

    def station_side():
        conn, _ = server.accept()
        sender = threading.Thread(target=lambda: (conn.sendall(down), conn.shutdown(socket.SHUT_WR)))
        sender.start()
        data = read_to_end(conn)
        sender.join()
        received["station"] = data
        conn.close()

    try:
        station = threading.Thread(target=station_side, daemon=True)
        station.start()
        sock = client()
        # The client reads nothing until it has sent everything: meanwhile
        # the station's flood must wait in bounded buffers.
        sock.sendall(up)
        sock.shutdown(socket.SHUT_WR)
        data = read_to_end(sock)
        station.join(LIMIT)
        peak = running_peak_kib(relay.proc.pid)
        sock.close()
        relay.wait_for(r"client 1: summary|client 1: closed by the station")
        relay.stop()
    finally:
        relay.kill()
        server.close()
    expect(received.get("station") == up, "every byte reached the station in order",
           len(received.get("station", b"")))
    expect(bytes(data) == down, "every byte reached the client in order", len(data))
    # Two buffers of 64 KiB and the program itself; 64 MiB went through.
    if ctx.rss_limit_kb:
        expect(peak < ctx.rss_limit_kb, "peak RSS %d KiB" % peak)
    print("flood: 2 x %d MiB relayed, peak RSS %d KiB" % (size >> 20, peak))


@scenario
def scenario_hundreds_of_clients(ctx):
    """300 clients at once, each its own station connection, each reply to
    its own client."""
    station = QuickStation()
    relay = Relay(ctx, [])
    count = 300
    try:
        socks = [client() for _ in range(count)]
        for index, sock in enumerate(socks):
            sock.sendall(b"S4CALLS7%07dI1%dI10" % (index, index % 10))
        for index, sock in enumerate(socks):
            sock.settimeout(LIMIT)
            want = b"S4BUSYS7%07dI1%dI10" % (index, index % 10)
            got = read_exactly(sock, len(want))
            expect(got == want, "client %d's reply" % index, got)
        for sock in socks:
            sock.close()
        relay.wait_for(r"client %d: closed by the station" % count)
        expect(relay.stop() == 0, "no notes", relay.err)
    finally:
        relay.kill()
        station.stop()
    expect(station.accepted == count, "one station connection per client", station.accepted)


@scenario
def scenario_descriptor_limit(ctx):
    """More clients at once than the relay has descriptors for: it says why
    once, keeps serving those it holds, and takes the others from the
    backlog as descriptors come free; every client gets its reply."""
    def few_descriptors():
        # Standard streams and the listener, then room for six clients with
        # their station connections.
        resource.setrlimit(resource.RLIMIT_NOFILE, (16, 16))
    station = QuickStation()
    relay = Relay(ctx, [], preexec_fn=few_descriptors)
    try:
        socks = [client() for _ in range(12)]
        for sock in socks:
            sock.sendall(b"S6CNX RQI11")
        relay.wait_for(r"client \d+: reply")
        # The first clients served leave, one at a time, freeing descriptors.
        for sock in socks:
            sock.settimeout(LIMIT)
            expect(read_exactly(sock, 17) == b"S6CNX OKI10I46976", "every client served")
            sock.close()
        relay.wait_for(r"client 12: closed by the station")
        expect(relay.stop() == 1, "status 1 after a failed accept", relay.err)
    finally:
        relay.kill()
        station.stop()
    expect(relay.err_lines() == [
        "handset relay: cannot accept a client: The per-process descriptor table is full (the "
        "relay tries again; for more clients at once, raise the limit of open files)"],
        "told once", relay.err_lines())


@scenario
def scenario_closed_streams(ctx):
    """Started with every standard stream closed, the relay still relays;
    with its output a pipe nobody reads any more, it neither dies of SIGPIPE
    nor stops relaying."""
    station = QuickStation()
    try:
        proc = subprocess.Popen(
            "exec %s relay --listen 127.0.0.1:%d <&- >&- 2>&-" % (shlex.join(ctx.handset_argv()),
                                                                 RELAY_PORT),
            shell=True)
        try:
            wait_listening("relay listening", RELAY_PORT, proc, LIMIT)
            sock = client()
            sock.sendall(b"S6CNX RQI11")
            expect(sock.recv(100) == b"S6CNX OKI10I46976", "relayed without streams")
            sock.close()
        finally:
            proc.send_signal(signal.SIGINT)
            proc.wait(LIMIT)

        proc = subprocess.Popen(ctx.handset_argv() + ["relay", "--listen",
                                                      "127.0.0.1:%d" % RELAY_PORT],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        proc.stdout.close()  # the reader went away
        try:
            wait_listening("relay listening", RELAY_PORT, proc, LIMIT)
            for _ in range(3):
                sock = client()
                sock.sendall(b"S6CNX RQI11")
                expect(sock.recv(100) == b"S6CNX OKI10I46976", "relayed after SIGPIPE")
                sock.close()
            proc.send_signal(signal.SIGINT)
            _, err = proc.communicate(timeout=LIMIT)
        finally:
            if proc.poll() is None:
                proc.kill()
        expect(proc.returncode == 1 and b"handset: write error: " in err, "lost output told",
               (proc.returncode, err))
    finally:
        station.stop()

def recv_within(sock, seconds):
    """What arrives within `seconds`, b"" when nothing does."""
    sock.settimeout(seconds)
    try:
        return sock.recv(100)
    except socket.timeout:
        return b""
    finally:
        sock.settimeout(LIMIT)


class Missed(Exception):
    """The station's turn fell where the session needed none (a loaded
    machine's delay): the session is tried again on a fresh station."""


def split_call(sock, relay):
    """Both pieces sent well before the station's turn (its first pass
    pauses 2 s): one request to the station."""
    sock.sendall(b"S4C")
    relay.wait_for(r"request 'S4C'")
    sock.sendall(b"ALLS75550001I13I221")
    reply = read_exactly(sock, 8)
    if reply != b"S8ACCEPT":
        raise Missed("the station read the first piece alone: %r" % reply)
    expect(reply + read_exactly(sock, 18) == b"S8ACCEPTEDS75550001I13I221", "the call answered")
    sock.sendall(b"S4CALLS75550002I13I221")
    expect(read_exactly(sock, 22) == b"S4BUSYS75550002I13I221", "the next call answered")
    sock.close()


def pipelined_call_dropped(sock, relay):
    """A CALL behind a CNX RQ: the station reads both and answers the first;
    the client gives up on the CALL's reply and leaves."""
    sock.sendall(b"S6CNX RQI11")
    relay.wait_for(r"request 'S6CNX RQI11'")
    sock.sendall(b"S4CALLS75550001I13I221")
    reply = read_exactly(sock, 17)
    expect(reply == b"S6CNX OKI10I46976", "CNX OK", reply)
    # Read with the CNX RQ, the CALL is dropped; read alone, it is answered
    # on the next turn, a pass (4 s) later.
    later = recv_within(sock, 5)
    if later:
        raise Missed("the station read the CALL on a turn of its own: %r" % later)
    sock.close()


def malformed_request(sock, _):
    sock.sendall(b"hello")
    expect(sock.recv(100) != b"", "a reply to hello")
    sock.sendall(b"S6CNX RQI11")
    expect(read_exactly(sock, 17) == b"S6CNX OKI10I46976", "CNX OK")
    sock.close()


def half_close(sock, _):
    """Answered, then half-closed: the station answers each later turn."""
    sock.sendall(b"S6CNX RQI11")
    expect(read_exactly(sock, 17) == b"S6CNX OKI10I46976", "CNX OK")
    sock.shutdown(socket.SHUT_WR)
    expect(read_exactly(sock, 8) == b"S0I10I10", "the zero-byte receive answered")
    sock.close()


# Sessions whose recordings must replay against a fresh station.
RECORDED = [
    ("split", split_call),
    ("pipelined", pipelined_call_dropped),
    ("malformed", malformed_request),
    ("half-close", half_close),
]


@scenario
def scenario_recordings_replay(ctx):
    """Each session recorded through the relay in front of the real station
    replays with status 0 against a fresh one: replies paired with what the
    station read, replies after the client left kept as comments, and no
    line but a comment longer than a script line may be."""
    with tempfile.TemporaryDirectory() as directory:
        for what, steps in RECORDED:
            recorded = os.path.join(directory, what + ".txt")
            for attempt in range(1, 4):
                try:
                    with Station(ctx.station) as station:
                        relay = Relay(ctx, ["--once", "--record", recorded])
                        try:
                            steps(client(), relay)
                            relay.finish()
                        finally:
                            relay.kill()
                        station.finish()
                    break
                except Missed as missed:
                    expect(attempt < 3, "%s: three times %s" % (what, missed))
                    print("%s: %s; once more" % (what, missed))
            with open(recorded) as f:
                lines = f.read().splitlines()
            expect(all(line.startswith("#") or len(line) <= 1024 for line in lines),
                   "%s: lines a script reads" % what, lines)
            with Station(ctx.station):
                rc, out, err = ctx.run_handset(["script", recorded], stdin=None)
            expect(rc == 0 and err == [], "%s: replay of %r" % (what, lines), (rc, out, err))
            if what == "split":
                expect(lines[1:3] == ["call 5550001 3 12 => ACCEPTED 5550001 3 12",
                                      "call 5550002 3 12 => BUSY 5550002 3 12"],
                       "the split call one request, the next its own", lines)
            if what == "pipelined":
                expect(lines[1] == "raw S6CNX\\x20RQI11S4CALLS75550001I13I221 => CNX OK 0 6796"
                       and all(line.startswith("#") for line in lines[2:]),
                       "the dropped call read with the CNX RQ; later replies comments", lines)


@scenario
def scenario_output_not_read(ctx):
    """The relay's stdout a pipe nobody reads (`| sleep`): traffic goes on,
    the lines beyond the bound dropped, not waited for."""
    station = QuickStation()
    proc = subprocess.Popen(ctx.handset_argv() + ["relay", "--listen", "127.0.0.1:%d" % RELAY_PORT],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    try:
        wait_listening("relay listening", RELAY_PORT, proc, LIMIT)
        sock = client()
        # Far more live lines than a pipe holds (64 KiB on Linux).
        for index in range(3000):
            request = b"S4CALLS7%07dI10I10" % index
            sock.sendall(request)
            expect(read_exactly(sock, len(request)) == station_reply(request),
                   "round trip %d" % index)
        sock.close()
    finally:
        proc.kill()
        proc.wait()
        station.stop()


def round_trips(sock, count):
    """`count` CALLs, each sent once the previous reply came whole."""
    for index in range(count):
        request = b"S4CALLS7%07dI10I10" % index
        sock.sendall(request)
        expect(read_exactly(sock, len(request)) == station_reply(request), "round trip %d" % index)


def read_all(fd):
    data = b""
    while True:
        piece = os.read(fd, 65536)
        if not piece:
            return data
        data += piece


def wait_not_listening(port, proc):
    """Waits until nothing listens on `port`: a relay with --once closes its
    listener once the session is over, its end events queued."""
    deadline = time.monotonic() + LIMIT
    while listening(port):
        expect(time.monotonic() < deadline and proc.poll() is None,
               "the relay ends its run", proc.returncode)
        time.sleep(0.02)


# Round trips whose live lines (request and reply, some 200 bytes in words,
# more in JSON) are more than the relay's queue (1 MiB) and a pipe of one
# page hold: with the pipe unread, lines must be dropped.
SLOW_ROUND_TRIPS = 8000


@scenario
def scenario_output_read_late(ctx):
    """The relay's stdout a pipe of one page that is read only once the
    session is over (--once): lines past the bound are dropped, and their
    count told in the stream's own format (with --json, a `dropped` event:
    every line parses); the end events all come; status 1, and stderr says
    how many lines were lost."""
    def parsed(line):
        try:
            return json.loads(line)
        except ValueError:
            raise AssertionError("a line of --json output that is not JSON: %r" % line)
    counted = {
        "--json": lambda line: parsed(line)["lines"] if parsed(line)["event"] == "dropped" else None,
        "text": lambda line: (lambda m: int(m.group(1)) if m else None)(
            re.match(r"^\d+\.\d{6} dropped (\d+) lines: the reader was not reading$", line)),
    }
    station = QuickStation()
    try:
        for mode in ("--json", "text"):
            with tempfile.TemporaryDirectory() as directory:
                recording = os.path.join(directory, "session.txt")
                read_end, write_end = os.pipe()
                fcntl.fcntl(write_end, F_SETPIPE_SZ, PAGE)
                proc = subprocess.Popen(
                    ctx.handset_argv() + ["relay", "--listen", "127.0.0.1:%d" % RELAY_PORT,
                                          "--once", "--record", recording] +
                    (["--json"] if mode == "--json" else []),
                    stdin=subprocess.DEVNULL, stdout=write_end, stderr=subprocess.PIPE)
                os.close(write_end)
                try:
                    wait_listening("relay listening", RELAY_PORT, proc, LIMIT)
                    sock = client()
                    round_trips(sock, SLOW_ROUND_TRIPS)
                    sock.close()
                    wait_not_listening(RELAY_PORT, proc)
                    out = read_all(read_end).decode("latin-1").splitlines()
                    err = proc.stderr.read().decode("latin-1").splitlines()
                    rc = proc.wait(LIMIT)
                finally:
                    os.close(read_end)
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
            counts = [n for n in map(counted[mode], out) if n is not None]
            dropped = sum(counts)
            if mode == "--json":
                events = [parsed(line) for line in out]
                kinds = [event["event"] for event in events]
                ends = events[-2:]
                expect([e["event"] for e in ends] == ["recorded", "summary"] and
                       ends[0]["file"] == recording and ends[0]["dropped_bytes"] == 0 and
                       ends[1]["requests"] == SLOW_ROUND_TRIPS and
                       ends[1]["replies"] == SLOW_ROUND_TRIPS, "the end events, last", ends)
            else:
                expect(all(TIME.match(line) for line in out), "every line timed",
                       [line for line in out if not TIME.match(line)][:3])
                kinds = [re.sub(r"^client \d+: ", "", TIME.sub("", line)).split(" ")[0]
                         for line in out]
                ends = [TIME.sub("", line) for line in out[-2:]]
                expect(ends == ["client 1: recorded in '%s'" % recording,
                                "client 1: summary %d requests, %d replies, ended: client closed; "
                                "no notes" % (SLOW_ROUND_TRIPS, SLOW_ROUND_TRIPS)],
                       "the end lines, last", ends)
            # Each line the relay wrote came or was counted: the dropped ones
            # are requests, replies and the closes that follow them.
            shown = sum(1 for kind in kinds if kind in ("request", "reply", "closed"))
            expect(counts and 2 * SLOW_ROUND_TRIPS + 1 <= shown + dropped <= 2 * SLOW_ROUND_TRIPS + 2,
                   "%s: the dropped lines counted" % mode, (counts, shown))
            expect(rc == 1 and err == ["handset relay: %d lines of the live view dropped: the reader "
                                       "was not reading" % dropped],
                   "%s: status 1, told on stderr" % mode, (rc, err))
            print("%s: %d of %d lines dropped, told in %d lines"
                  % (mode, dropped, len(out) - len(counts) + dropped, len(counts)))
    finally:
        station.stop()


@scenario
def scenario_record_onto_fifo(ctx):
    """--record onto a FIFO nobody reads: the traffic goes on, the relay says
    why the recording was not written, and SIGTERM ends it."""
    station = QuickStation()
    with tempfile.TemporaryDirectory() as directory:
        fifo = os.path.join(directory, "fifo")
        os.mkfifo(fifo)
        relay = Relay(ctx, ["--record", fifo])
        try:
            sock = client()
            sock.sendall(b"S6CNX RQI11")
            expect(sock.recv(100) == b"S6CNX OKI10I46976", "relayed")
            sock.close()
            relay.wait_for(r"client 1: closed by the")
            relay.proc.send_signal(signal.SIGTERM)
            rc = relay.finish()
        finally:
            relay.kill()
            station.stop()
    expect(rc == 1 and relay.err_lines() == [
        "handset relay: client 1: cannot write the recording '%s': no process reads that FIFO"
        % fifo], "told why", (rc, relay.err_lines()))


@scenario
def scenario_record_onto_fifo_not_read(ctx):
    """--record onto a FIFO of one page whose reader opened it and reads
    nothing: the traffic goes on, the bytes it could not take are dropped,
    and the recording is not told as whole: its `recorded` event counts
    them, stderr says so, status 1 as for a FIFO with no reader. What the
    FIFO took and what was dropped make the whole recording."""
    station = QuickStation()
    with tempfile.TemporaryDirectory() as directory:
        fifo = os.path.join(directory, "fifo")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        try:
            capacity = fcntl.fcntl(reader, F_SETPIPE_SZ, PAGE)
            count = capacity // 30 + 100  # lines of some 40 bytes: more than the FIFO holds
            relay = Relay(ctx, ["--once", "--json", "--record", fifo])
            try:
                sock = client()
                round_trips(sock, count)
                sock.close()
                rc = relay.finish()
            finally:
                relay.kill()
                station.stop()
            kept = read_all(reader)
        finally:
            os.close(reader)
    events = [json.loads(line) for line in relay.out]
    recorded = [event for event in events if event["event"] == "recorded"]
    whole = ("# client 1 through handset relay to the station at 127.0.0.1:%d; replay: handset "
             "script FILE, or handset serve FILE for a handset\n" % PORT +
             "".join("call %07d 0 0 => BUSY %07d 0 0\n" % (index, index) for index in range(count)))
    expect(len(recorded) == 1 and recorded[0]["file"] == fifo and 0 < len(kept) <= capacity and
           recorded[0]["dropped_bytes"] == len(whole) - len(kept) and whole.startswith(kept.decode()),
           "the recording's dropped bytes counted", (recorded, len(kept), len(whole)))
    expect(rc == 1 and relay.err_lines() == [
        "handset relay: client 1: %d bytes of the recording '%s' dropped: the reader was not "
        "reading" % (recorded[0]["dropped_bytes"], fifo)], "status 1, told on stderr",
        (rc, relay.err_lines()))


def descriptors_run_out(ctx, limit):
    def few_descriptors():
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
    station = QuickStation()
    relay = Relay(ctx, [], preexec_fn=few_descriptors)
    outcomes = [None] * 400
    go = threading.Event()

    def one(index):
        request = b"S4CALLS7%07dI10I10" % index
        want = station_reply(request)
        got = b""
        try:
            sock = client()
            go.wait(LIMIT)
            sock.sendall(request)
            while len(got) < len(want):
                piece = sock.recv(100)
                if not piece:
                    break
                got += piece
            sock.close()
        except ConnectionError:
            pass
        outcomes[index] = ("served" if got == want else "turned away" if got == b"" else got)

    def relay_descriptors():
        try:
            return len(os.listdir("/proc/%d/fd" % relay.proc.pid))
        except FileNotFoundError:  # the relay ended: told below
            return -1

    try:
        threads = [threading.Thread(target=one, args=(index,)) for index in range(len(outcomes))]
        for thread in threads:
            thread.start()
        # Every client held before any request: the relay out of descriptors.
        deadline = time.monotonic() + LIMIT
        while relay_descriptors() < limit - 1:
            expect(time.monotonic() < deadline and relay.proc.poll() is None,
                   "the relay fills its descriptors", relay_descriptors())
            time.sleep(0.01)
        go.set()
        for thread in threads:
            thread.join(LIMIT)
        expect(relay.proc.poll() is None, "the relay still runs", relay.err_lines())
        rc = relay.stop()
    finally:
        go.set()
        relay.kill()
        station.stop()
    wrong = [(index, what) for index, what in enumerate(outcomes)
             if what not in ("served", "turned away")]
    expect(wrong == [], "every client served or turned away", wrong[:10])
    turned = sum(1 for line in relay.view() if ": turned-away " in line)
    expect(outcomes.count("turned away") == turned, "each turned away told",
           (outcomes.count("turned away"), turned))
    expect(rc in (0, 1) and not any("is the station running" in line or "cannot wait" in line
                                    for line in relay.err_lines()),
           "no station blamed, no end", relay.err_lines())
    print("descriptors, limit %d: %d served, %d turned away"
          % (limit, outcomes.count("served"), turned))


@scenario
def scenario_descriptors_run_out(ctx):
    """400 clients held at once by a relay out of descriptors, then a request
    on each: each gets its reply or is turned away with a line saying so; the
    relay goes on, and never blames the station. An odd limit leaves the
    last descriptor to an accepted client whose station connection cannot be
    made; an even one makes the accept fail."""
    for limit in (255, 256):
        descriptors_run_out(ctx, limit)


@scenario
def scenario_wait_station(ctx):
    """--wait-station: a client that comes while the station is down is held
    and served once it runs."""
    relay = Relay(ctx, ["--wait-station", "60"])
    try:
        sock = client()
        sock.sendall(b"S6CNX RQI11")
        relay.wait_for(r"client 1: waiting for the station: ")
        with Station(ctx.station):
            sock.settimeout(LIMIT)
            expect(read_exactly(sock, 17) == b"S6CNX OKI10I46976", "served once it runs")
            reset(sock)
            relay.wait_for(r"client 1: (reset|closed) by the client")
        expect(relay.stop() == 0, "no notes", relay.err_lines())
    finally:
        relay.kill()


@scenario
def scenario_wait_station_client_leaves(ctx):
    """--wait-station: a held client that closes or resets while the station
    is down is closed at once; nothing it sent reaches the station once it
    runs, its recording says so, and the summary says it left while held
    (status 1: the station was never reached for it)."""
    for leave, word in ((lambda sock: sock.close(), "closed"), (reset, client_reset(ctx))):
        with tempfile.TemporaryDirectory() as directory:
            recording = os.path.join(directory, "session.txt")
            relay = Relay(ctx, ["--wait-station", "600", "--record", recording])
            try:
                sock = client()
                sock.sendall(b"S6CNX RQI11")
                relay.wait_for(r"client 1: waiting for the station: ")
                # Watched while held: what it sent is read (and kept), so
                # its leaving is seen behind it.
                relay.wait_for(r"client 1: request 'S6CNX RQI11'")
                leave(sock)
                relay.wait_for(r"client 1: %s by the client" % word)
                relay.wait_for(r"client 1: left-held before the station came")
                relay.wait_for(r"client 1: recorded in ")
                # The station now runs: the next client is its first, and
                # served (a stale request forwarded and its client gone
                # would have ended the station's run).
                with Station(ctx.station) as station:
                    second = client()
                    second.sendall(b"S6CNX RQI12")
                    second.settimeout(LIMIT)
                    expect(read_exactly(second, 17) == b"S6CNX OKI10I46976", "the next served")
                    reset(second)
                    relay.wait_for(r"client 2: (reset|closed) by the client")
                    rc = relay.stop()
                    station.finish()
            finally:
                relay.kill()
            expect_recording(recording, "# never forwarded, the client left while held for the "
                             "station: cnx 1\n")
        view = relay.view()
        expect("client 1: summary 1 requests, 0 replies, ended: left while held; no notes" in view
               and not any(line.startswith("client 1: reply") for line in view),
               "%s: the summary says it left while held" % word, view)
        expect(rc == 1 and relay.err_lines() == [
            "handset relay: client 1: left while held for the station at 127.0.0.1:%d; nothing it "
            "sent was forwarded (is the station running?)" % PORT],
            "%s: status 1, told on stderr" % word, (rc, relay.err_lines()))


@scenario
def scenario_flood_recorded(ctx):
    """A station flooding 160 MiB at a client, with --record: the recording
    keeps a bounded part, so the relay's memory stays bounded."""
    size = 160 * 1024 * 1024
    server = listen(backlog=1)
    with tempfile.TemporaryDirectory() as directory:
        recorded = os.path.join(directory, "flood.txt")
        relay = Relay(ctx, ["--record", recorded])

        def station_side():
            conn, _ = server.accept()
            conn.recv(100)
            block = b"S0I10I10" * 8192
            for _ in range(size // len(block)):
                conn.sendall(block)
            conn.close()

        try:
            station = threading.Thread(target=station_side, daemon=True)
            station.start()
            sock = client()
            sock.sendall(b"S6CNX RQI11")
            got = len(read_to_end(sock))
            station.join(LIMIT)
            peak = running_peak_kib(relay.proc.pid)
            sock.close()
            relay.wait_for(r"client 1: (reset|closed) by the client")
            relay.stop()
        finally:
            relay.kill()
            server.close()
        size_written = os.path.getsize(recorded)
    expect(got == size, "every byte reached the client", got)
    expect(size_written < 64 * 1024, "the recording bounded", size_written)
    if ctx.rss_limit_kb:
        expect(peak < 30 * 1024, "peak RSS %d KiB" % peak)
    print("flood with --record: %d MiB relayed, peak RSS %d KiB" % (size >> 20, peak))


def options(parser):
    # Peak RSS bound of the flood in KiB, 0 for none (a sanitizer build).
    parser.add_argument("--rss-limit-kb", type=int, default=24 * 1024)


if __name__ == "__main__":
    run_scenarios(options)
