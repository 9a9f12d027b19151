#!/usr/bin/env python3
"""The dissector on a real session: the station and a handset on loopback,
captured with dumpcap, then every message the dissector shows checked
against what the handset sent and printed, and each reply's time against
the station's turn.

Usage: session_e2e.py --station CMD --handset PATH --dissector LUA --capture FILE
session (or --list). Runs inside tests/e2e/netns.sh (keep FILE outside /tmp: the namespace has a
/tmp of its own).
"""
import os
import re
import socket
import subprocess
import time

import tshark_view
from harness import expect, run_scenarios, scenario
from stationlib import PASS_SECONDS, PORT, Station

REQUESTS = [("cnx",), ("call", "5550001"), ("call", "5550002")]


def start_capture(dumpcap, tshark, path):
    """dumpcap on lo; returns once the capture is seen to record.

    dumpcap prints "Capturing on" before it opens the interface: a session
    started on that line lost its opening segments whenever dumpcap was slow
    to get there (seconds, on a loaded machine). "File:" comes once the
    interface is open, its filter set and the file made; then a refused
    connect to the port must show in the file before the station starts."""
    if os.path.exists(path):
        os.remove(path)
    proc = subprocess.Popen([dumpcap, "-q", "-i", "lo", "-f", "tcp port %d" % PORT, "-w", path],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seen = b""
    deadline = time.monotonic() + 30
    while b"\nFile: " not in b"\n" + seen:
        line = proc.stderr.readline()
        if not line or time.monotonic() > deadline:
            proc.kill()
            raise AssertionError("dumpcap did not start: %r" % (seen + line))
        seen += line
    with socket.socket() as probe:  # nothing listens yet: a SYN and a reset, no data
        refused = probe.connect_ex(("127.0.0.1", PORT))
    try:
        expect(refused != 0, "something listened on port %d before the station" % PORT)
        wait_for_frames(tshark, path, "tcp.port == %d" % PORT, 1, "the probe")
    except AssertionError:
        proc.kill()
        proc.wait()
        raise
    return proc


def wait_for_frames(tshark, path, display_filter, count, what):
    """Waits until the capture file holds `count` frames that match
    `display_filter`. A packet reaches the file some time after it was sent:
    the kernel hands dumpcap its packets by the block, on a timer, and
    dumpcap flushes its file on its update interval."""
    deadline = time.monotonic() + 60
    while True:
        seen = subprocess.run([tshark, "-r", path, "-Y", display_filter],
                              capture_output=True, timeout=60).stdout.splitlines()
        if len(seen) >= count:
            return
        if time.monotonic() > deadline:
            raise AssertionError("capture holds %d of %d %s" % (len(seen), count, what))
        time.sleep(0.1)


def stop_capture(proc, tshark, path, segments):
    """Stops dumpcap once the file holds `segments` TCP segments with data:
    packets just sent may still wait in the kernel for dumpcap to read them."""
    try:
        wait_for_frames(tshark, path, "tcp.len > 0", segments, "data segments")
    finally:
        proc.terminate()  # dumpcap writes out what it holds and ends
        proc.communicate(timeout=30)


def handset(ctx, *args):
    """What the handset printed; it must succeed."""
    run = ctx.run_handset(args, stdin=None)
    expect(run.rc == 0, "handset %s" % " ".join(args), run)
    return run.out


def options(parser):
    parser.add_argument("--dissector")
    parser.add_argument("--capture")
    parser.add_argument("--tshark", default="tshark")
    parser.add_argument("--dumpcap", default="dumpcap")


@scenario
def scenario_session(ctx):
    # What the handset sends, written by its own encoder.
    sent = [handset(ctx, "encode", "CNX RQ", "0")[0],
            handset(ctx, "encode", "CALL", "5550001", "0", "0")[0],
            handset(ctx, "encode", "CALL", "5550002", "0", "0")[0]]

    capture = start_capture(ctx.dumpcap, ctx.tshark, ctx.capture)
    station = Station(ctx.station)
    printed = None
    try:
        words = [word for request in REQUESTS for word in request]
        printed = handset(ctx, "--raw", "--no-progress", *words)
    finally:
        station.kill()
        # Nothing to wait for when the session failed.
        stop_capture(capture, ctx.tshark, ctx.capture, 2 * len(REQUESTS) if printed else 0)

    expect(len(printed) == len(REQUESTS), "handset printed %r" % printed)
    replies = [line.split("\t") for line in printed]
    messages = tshark_view.messages(ctx.tshark, ctx.dissector, ctx.capture)
    expect(len(messages) == 2 * len(REQUESTS),
           "dissector showed %r" % [m.summary for m in messages])

    for index, (request, reply) in enumerate(zip(messages[0::2], messages[1::2])):
        wire, readable = replies[index]
        where = "exchange %d" % index
        expect(request.one("basestation.direction") == "request", where + ": request direction")
        expect(reply.one("basestation.direction") == "reply", where + ": reply direction")
        expect(request.wire == sent[index].encode(),
               "%s: request %r, handset sent %r" % (where, request.wire, sent[index]))
        expect(reply.wire == wire.encode(),
               "%s: reply %r, handset printed %r" % (where, reply.wire, wire))
        # The readable form: "NAME [ARGUMENT] param1=P1 param2=P2".
        name, argument, p1, p2 = re.match(r"^(.*?) (\S*) ?param1=(-?\d+) param2=(-?\d+)$",
                                          readable).groups()
        expect((reply.one("basestation.name"), reply.one("basestation.argument") or "",
                reply.one("basestation.param1"), reply.one("basestation.param2"))
               == (name.strip(), argument, p1, p2),
               "%s: reply fields %r, handset printed %r" % (where, reply.fields, readable))
        expect(request.experts == [] and reply.experts == [],
               "%s: expert info %r %r" % (where, request.experts, reply.experts))
        expect(reply.one("basestation.request_in") == str(request.frame), where + ": request_in")
        expect(request.one("basestation.response_in") == str(reply.frame), where + ": response_in")
        seconds = float(reply.one("basestation.time"))
        expect(abs(seconds - (reply.time - request.time)) < 2e-6,
               "%s: time %.9f s, the frames are %.9f s apart" %
               (where, seconds, reply.time - request.time))
        # A reply comes on the station's next turn: within a pass, give or
        # take a loaded machine's lateness.
        expect(0 < seconds <= 2 * PASS_SECONDS,
               "%s: reply %.3f s after its request" % (where, seconds))
    print("ok: %d exchanges" % len(REQUESTS))


if __name__ == "__main__":
    run_scenarios(options)
