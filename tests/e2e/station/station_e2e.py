#!/usr/bin/env python3
"""End-to-end scenarios of the station program over TCP port 1810.

Usage: station_e2e.py --station COMMAND [--pass-seconds S] SCENARIO (or
--list). Run inside tests/e2e/netns.sh. Each scenario ends the run the way a
run ends (a client resets) and checks the exact output lines and the exit
status. The quick station runs the same scenarios with --pass-seconds 0.4:
only its pace differs.
"""
import select
import socket
import subprocess
import time

from harness import expect, expect_equal, run_scenarios, scenario
from standins import listen
from stationlib import (END_OF_RUN, PORT, Client, Station, end_run_with_reset,
                        expect_end_of_run)
from worked_examples import EXCHANGES as EXAMPLE_EXCHANGES

# One request of each kind of answer (shared with the unit tests), then the
# longest number with negative integers and a listed name the station does
# not answer.
EXCHANGES = EXAMPLE_EXCHANGES + [
    (b"S4CALLSE123456789012345678901I2./I:(,*-(,),/.",
     b"S4BUSYSE123456789012345678901I2./I:(,*-(,),/."),
    (b"S8SHUTDOWNI10I10", b"S0I10I10"),
]


# How far a pass may stray from its length, measured as the median of
# several (the loop keeps its passes on a timeline of their own).
PASS_TOLERANCE = 0.05
PACE_REPLIES = 6


def expect_end(station, client):
    expect_end_of_run(end_run_with_reset(station, client))


def with_station(body):
    """A scenario that drives a station started for it, killed if it fails."""
    def run(ctx):
        with Station(ctx.station) as station:
            body(station)
    run.__name__ = body.__name__
    return run


@scenario
@with_station
def scenario_exchanges(station):
    client = Client()
    for request, reply in EXCHANGES:
        expect_equal(client.request(request), reply, "reply to %r" % request)
    expect_end(station, client)


@scenario
@with_station
def scenario_two_requests_one_receive(station):
    client = Client()
    expect_equal(client.request(b"S6CNX RQI11S4CALLS75550001I13I221"), b"S6CNX OKI10I46976",
                 "reply to two requests sent together")
    # The second request was dropped with the first receive: the next pass
    # (about 4 s) sends nothing more.
    ready, _, _ = select.select([client.sock], [], [], 6.0)
    expect_equal(ready, [], "a second reply")
    expect_equal(client.request(b"S6CNX RQI11"), b"S6CNX OKI10I46976", "next reply")
    expect_end(station, client)


@scenario
@with_station
def scenario_request_in_two_receives(station):
    client = Client()
    # Each piece is read on its own turn and decoded as a whole request.
    expect_equal(client.request(b"S4CALLS755"), b"S4BUSYS255I10I10", "first piece")
    expect_equal(client.request(b"50001I13I221"), b"S0I10I10", "second piece")
    expect_end(station, client)


@scenario
@with_station
def scenario_three_clients_in_turn(station):
    # All three wait before the first pass: one is accepted per pass, and the
    # cursor stays on the first while it is alone.
    clients = [Client() for _ in range(3)]
    for index, client in enumerate(clients):
        client.send(b"S4CALLS75550001I1%dI10" % index)
    served = []
    deadline = time.monotonic() + 60
    while len(served) < 7 and time.monotonic() < deadline:
        ready, _, _ = select.select([c.sock for c in clients], [], [], 10.0)
        for sock in ready:
            index = [c.sock for c in clients].index(sock)
            expect_equal(clients[index].recv(), b"S8ACCEPTEDS75550001I1%dI10" % index,
                         "reply to client %d" % index)
            served.append("ABC"[index])
            clients[index].send(b"S4CALLS75550001I1%dI10" % index)
    expect_equal("".join(served), "AABCABC", "turn order")
    expect_end(station, clients[0])


@scenario
@with_station
def scenario_orderly_close(station):
    client = Client()
    expect_equal(client.request(b"S6CNX RQI11"), b"S6CNX OKI10I46976", "reply")
    # A closed write side reads as zero bytes on each turn: answered as an
    # empty request until the connection breaks.
    client.sock.shutdown(socket.SHUT_WR)
    expect_equal(client.recv(), b"S0I10I10", "reply to a zero-byte receive")
    expect_equal(client.recv(), b"S0I10I10", "reply to the next zero-byte receive")
    client.close()
    expect_end_of_run(station.finish())


@scenario
@with_station
def scenario_reset_with_nothing_pending(station):
    """A reset that leaves no request behind breaks the connection too: the
    next receive fails and ends the run."""
    client = Client()
    client.prove_accepted()
    client.reset()
    expect_end_of_run(station.finish())


@scenario
def scenario_one_pass_apart(ctx):
    """A lone client that sends each request as the last reply came is
    answered one pass apart: two pauses, then the wait for a new client."""
    with Station(ctx.station) as station:
        client = Client()
        client.prove_accepted()
        times = [time.monotonic()]
        for _ in range(PACE_REPLIES):
            expect_equal(client.request(b"S6CNX RQI11"), b"S6CNX OKI10I46976", "reply")
            times.append(time.monotonic())
        gaps = sorted(b - a for a, b in zip(times, times[1:]))
        median = gaps[len(gaps) // 2]
        expect(abs(median - ctx.pass_seconds) <= PASS_TOLERANCE,
               "replies %.3f s apart (median), a pass being %.1f s" % (median, ctx.pass_seconds),
               ["%.3f" % gap for gap in gaps])
        expect_end(station, client)


@scenario
def scenario_port_taken(ctx):
    blocker = listen(PORT, "0.0.0.0", backlog=1, reuse=False)
    station = Station(ctx.station, wait_listening=False)
    expect_equal(station.finish(), (1, [], ["BaseStation:The address is already in use"]),
                 "start-up on a taken port")
    blocker.close()


def closed_standard_streams(ctx, closed):
    """Started without some of descriptors 0-2, the station must never hand
    their numbers to sockets: its console text would reach innocent clients.
    Clients A and B (which would take the lowest free numbers) must receive
    only their replies; client C ends the run."""
    with Station(ctx.station, closed=closed) as station:
        innocent = []
        for index in range(2):
            client = Client()
            expect_equal(client.request(b"S6CNX RQI11", timeout=60), b"S6CNX OKI10I46976",
                         "reply to client %d" % index)
            innocent.append(client)
        last = Client()
        last.prove_accepted(timeout=60)
        rc, out, err = end_run_with_reset(station, last)
    expect_equal(rc, END_OF_RUN.status, "exit status")
    expect_equal(out, [] if 1 in closed else END_OF_RUN.out, "standard output")
    expect_equal(err, [] if 2 in closed else END_OF_RUN.err, "standard error")
    for index, client in enumerate(innocent):
        expect_equal(client.recv(timeout=10), b"", "what client %d got after the run" % index)


@scenario
def scenario_output_reader_gone(ctx):
    """Final lines written to a pipe nobody reads any more must not kill the
    station by a signal: it still ends with status 1."""
    for stream in ("stdout", "stderr"):
        with Station(ctx.station) as station:
            getattr(station.proc, stream).close()
            client = Client()
            client.prove_accepted()
            client.send(b"S6CNX RQI11")
            client.reset()
            try:
                rc = station.proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                raise AssertionError("%s reader gone: station still running" % stream)
            expect_equal(rc, 1, "exit status with the %s reader gone" % stream)


for name, closed in (("closed_stdin_stdout", (0, 1)), ("closed_stderr", (2,)),
                     ("closed_all_three", (0, 1, 2))):
    scenario(lambda ctx, closed=closed: closed_standard_streams(ctx, closed), name=name)

if __name__ == "__main__":
    run_scenarios(lambda parser: parser.add_argument(
        "--pass-seconds", type=float, default=4.0, help="the station's pass (4 s; quick: 0.4 s)"))
