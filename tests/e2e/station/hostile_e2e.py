#!/usr/bin/env python3
"""Hostile handsets against the real station: malformed and oversized requests,
resets and one client too many. After each hostile request the same connection
must still get the exact answer to a valid one, and every run must end the
station's way: exit status 1 with its exact lines, never a signal.

Usage: hostile_e2e.py --station CMD SCENARIO, or --list (run inside
tests/e2e/netns.sh).
"""
import socket
import time

from harness import expect_equal, run_scenarios, scenario
from stationlib import (CNX_OK, CNX_RQ, END_OF_RUN, PASS_SECONDS, PORT, Client, Station,
                        end_run_with_reset, expect_end_of_run)

VALID = CNX_RQ
VALID_REPLY = CNX_OK
EMPTY_REPLY = b"S0I10I10"

# A turn comes every pass (about 4 s) for a lone client; allow for a slow
# station (valgrind) and for waiting behind the other clients.
REPLY_TIMEOUT = 60.0


def expect_reply(client, expected, what):
    """Reads one reply (gathered until it is as long as expected) and
    compares it byte for byte."""
    got = b""
    deadline = time.monotonic() + REPLY_TIMEOUT
    while len(got) < len(expected):
        left = deadline - time.monotonic()
        if left <= 0:
            break
        try:
            chunk = client.recv(timeout=left)
        except socket.timeout:
            break
        if not chunk:
            break
        got += chunk
    expect_equal(got, expected, what)


def exchange(client, request, expected, what):
    client.send(request)
    expect_reply(client, expected, what)


def exchange_then_valid(client, cases):
    """Each (what, request, reply): the hostile request gets its reply, then a
    valid request on the same connection gets its exact answer."""
    for what, request, reply in cases:
        exchange(client, request, reply, what)
        exchange(client, VALID, VALID_REPLY, "valid request after " + what)


def one_client_run(ctx, cases):
    station = Station(ctx.station)
    try:
        client = Client()
        exchange_then_valid(client, cases)
        expect_end_of_run(end_run_with_reset(station, client))
    finally:
        station.kill()


# Replies follow the decode rule for malformed fields: a count <= 0 reads as
# empty or 0 and the field then takes two bytes; only bytes received and
# fitting the record are copied; an integer whose digits run past the end
# reads 0; reading never goes past the bytes received.
FIELD_CASES = [
    ("ten NUL bytes", b"\0" * 10, EMPTY_REPLY),
    ("name length below '0'", b"S/CNX RQI11", EMPTY_REPLY),
    ("argument length below '0'", b"S4CALLS/I13I221", b"S4BUSYS0I13I221"),
    # The argument reads empty after two bytes, so the integers are read from
    # inside the number: "5550001" is a field of five digits "50001", most
    # significant last, i.e. 10005; then "I13" gives 3.
    ("argument length 0x80", b"S4CALLS\x805550001I13I221", b"S4BUSYS0I550001I13"),
]

COUNT_CASES = [
    # A negative integer count reads 0 and leaves two bytes behind; "3I221" is
    # then a field of 25 digits that are not there.
    ("integer length 0xff", b"S4CALLS75550001I\xff3I221", b"S8ACCEPTEDS75550001I10I10"),
    ("param2 digits past the end", b"S4CALLS75550001I13I9", b"S8ACCEPTEDS75550001I13I10"),
    ("param1 digits past the end", b"S4CALLS75550001I:3", b"S8ACCEPTEDS75550001I10I10"),
    # Only the seven characters received are copied: the number called is
    # the accepted one.
    ("argument past the end", b"S4CALLS95550001", b"S8ACCEPTEDS75550001I10I10"),
]

# 100 bytes: a 79-character name field that holds "CALL" and NULs, so the name
# reads "CALL" and the fields after it still count.
CALL_HIDDEN_IN_LONG_NAME = (b"S\x7fCALL" + b"\0" * 75 + b"S75550001I13I221").ljust(100, b"#")
# 150 bytes: one receive takes the first 100, the next turn the other 50.
CALL_PAIR_150 = (b"S4CALLS75550001I17I18".ljust(100, b"x")
                 + b"S4CALLS75550002I19I11".ljust(50, b"y"))
SIXTY_DIGITS = b"5550001" + b"0123456789" * 5 + b"123"


@scenario
def scenario_fields(ctx):
    one_client_run(ctx, FIELD_CASES)


@scenario
def scenario_counts(ctx):
    one_client_run(ctx, COUNT_CASES)


@scenario
def scenario_sizes(ctx):
    assert len(CALL_HIDDEN_IN_LONG_NAME) == 100 and len(CALL_PAIR_150) == 150
    assert len(SIXTY_DIGITS) == 60
    station = Station(ctx.station)
    try:
        client = Client()
        exchange_then_valid(client, [
            # 48 + 98 is 0x92, a negative count: the name reads empty.
            ("name length 98 in 100 bytes", (b"S\x92" + b"N" * 98), EMPTY_REPLY),
            ("100-byte request", CALL_HIDDEN_IN_LONG_NAME, b"S8ACCEPTEDS75550001I13I221"),
            # The record keeps 21 characters of the number; the reply echoes
            # them, and a number that only begins with the accepted one is busy.
            ("60-character argument", b"S4CALLS" + bytes([48 + 60]) + SIXTY_DIGITS + b"I13I221",
             b"S4BUSYS" + bytes([48 + 21]) + SIXTY_DIGITS[:21] + b"I13I221"),
        ])
        client.send(CALL_PAIR_150)
        expect_reply(client, b"S8ACCEPTEDS75550001I17I18", "first 100 of 150 bytes")
        expect_reply(client, b"S4BUSYS75550002I19I11", "last 50 of 150 bytes")
        exchange(client, VALID, VALID_REPLY, "valid request after 150 bytes")
        expect_end_of_run(end_run_with_reset(station, client))
    finally:
        station.kill()


@scenario
def scenario_reset_pending(ctx):
    """A second client resets with more than one receive's worth pending; the
    run ends on its turn, and the first client sees the station go."""
    station = Station(ctx.station)
    try:
        first = Client()
        exchange(first, VALID, VALID_REPLY, "first client")
        second = Client()
        second.prove_accepted()
        second.send(CALL_PAIR_150)
        second.reset()
        expect_end_of_run(station.finish())
        if first.recv(timeout=REPLY_TIMEOUT) != b"":
            raise AssertionError("first client: expected end of stream after the run")
    finally:
        station.kill()


@scenario
def scenario_eleven_clients(ctx):
    """Ten clients fill the list and are all served; the eleventh is accepted
    and closed at once, and the station goes on serving."""
    station = Station(ctx.station)
    try:
        clients = [Client() for _ in range(11)]
        # Client i calls 555000i with param1 i, so each reply shows whose
        # request it answers; only client 1 calls the accepted number.
        for i, client in enumerate(clients[:10]):
            client.send(b"S4CALLS7555000%dI1%dI10" % (i, i))
        for i, client in enumerate(clients[:10]):
            answer = b"S8ACCEPTED" if i == 1 else b"S4BUSY"
            expect_reply(client, answer + b"S7555000%dI1%dI10" % (i, i), "client %d" % i)
        try:
            extra = clients[10].recv(timeout=REPLY_TIMEOUT)
        except socket.timeout:
            raise AssertionError("eleventh client: not closed by the station")
        if extra != b"":
            raise AssertionError("eleventh client: expected end of stream, got %r" % extra)
        # The cursor is back at the first client: it is served on the next pass.
        exchange(clients[0], VALID, VALID_REPLY, "first client after the eleventh")
        expect_end_of_run(end_run_with_reset(station, clients[1]))
    finally:
        station.kill()


# The longest request, answered with the longest reply (53 bytes).
LONGEST_CALL = b"S4CALLSE123456789012345678901I:(,*-(,),/.I:(,*-(,),/."


@scenario(listed=False)
def scenario_stuck_reader(ctx):
    """A handset that sends a request on every turn and never reads fills its
    connection until a reply finds no room. That send must give up after its
    bound and end the run, instead of blocking every client for ever. Small
    buffers (this namespace's own) make it come sooner; it still takes many
    passes, so this scenario stays out of the test suite."""
    with open("/proc/sys/net/ipv4/tcp_wmem", "w") as f:
        f.write("4096 4096 4096")
    started = time.monotonic()
    with Station(ctx.station) as station:
        stuck = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        stuck.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1)
        stuck.connect(("127.0.0.1", PORT))
        while station.proc.poll() is None:
            if time.monotonic() - started > 1800:
                raise AssertionError("no end of run after 30 minutes")
            try:
                stuck.setblocking(False)
                stuck.send(LONGEST_CALL)
            except BlockingIOError:
                pass
            # A little over a pass, so each turn receives exactly one whole
            # request and answers it with the longest reply.
            time.sleep(PASS_SECONDS + 0.2)
        result = station.finish()
    expected = END_OF_RUN._replace(err=["BaseStation:A timeout occurred"])
    expect_equal(result, expected, "end of run")
    print("the station gave up on the stuck handset after %.0f s" % (time.monotonic() - started))


if __name__ == "__main__":
    run_scenarios()
