#!/usr/bin/env python3
"""What handset relay adds: latency per exchange through the relay, through
socat (a plain TCP forwarder, the peer to beat) and direct, in the same run
(the three interleaved, so load on the machine hits all alike), against a
test station that answers at once, and the ratio of what the relay adds to
what socat adds; bytes per second
through the relay under a flood each way; and the relay's peak resident size
after a small and after a large flood, which must not grow with the bytes.

Usage: bench/relay_bench.py HANDSET [--exchanges N] [--flood-mib M]
Ports 21810 (the test station), 21811 (the relay), 21812 (the flood's
station) and 21813 (socat) on loopback must be free; socat must be on PATH.
The relay's live view goes to /dev/null: a reader of it in this process
would take turns with the measuring thread.
"""
import argparse
import os
import socket
import subprocess
import sys
import threading
import time

# The end-to-end tests' library: the same listeners and clients.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests",
                                "e2e", "lib"))
from standins import listen  # noqa: E402
from stationlib import connect, listening  # noqa: E402

STATION_PORT = 21810
RELAY_PORT = 21811
SOCAT_PORT = 21813
REQUEST = b"S4CALLS75550001I13I221"
REPLY = b"S8ACCEPTEDS75550001I13I221"


def answering_station(server):
    """Answers every receive at once with the same reply, per connection."""
    def serve(conn):
        with conn:
            while True:
                data = conn.recv(1 << 16)
                if not data:
                    return
                if data == REQUEST:
                    conn.sendall(REPLY)
    while True:
        try:
            conn, _ = server.accept()
        except OSError:
            return
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


def percentile(sorted_values, fraction):
    position = fraction * (len(sorted_values) - 1)
    low = int(position)
    high = min(low + 1, len(sorted_values) - 1)
    return sorted_values[low] + (sorted_values[high] - sorted_values[low]) * (position - low)


def exchange(sock):
    started = time.perf_counter_ns()
    sock.sendall(REQUEST)
    got = sock.recv(100)
    elapsed = time.perf_counter_ns() - started
    if got != REPLY:
        raise SystemExit("wrong reply %r" % got)
    return elapsed / 1000.0


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def flood(port, mib):
    """Sends `mib` MiB to a station that discards it, while the station
    sends as much back; returns bytes per second each way together."""
    size = mib << 20
    chunk = b"x" * (1 << 16)
    sink = listen(STATION_PORT + 2, backlog=1)
    done = {}

    def pump(sock):
        """Sends `size` bytes and closes its side while it reads until the
        other side closes: the bytes that came."""
        sender = threading.Thread(target=lambda: [sock.sendall(chunk) for _ in range(size >> 16)]
                                  + [sock.shutdown(socket.SHUT_WR)])
        sender.start()
        got = 0
        while True:
            data = sock.recv(1 << 16)
            if not data:
                break
            got += len(data)
        sender.join()
        return got

    def station_side():
        conn, _ = sink.accept()
        done["station"] = pump(conn)
        conn.close()

    station = threading.Thread(target=station_side)
    station.start()
    sock = connect(port, timeout=None)
    started = time.perf_counter()
    got = pump(sock)
    station.join()
    seconds = time.perf_counter() - started
    sock.close()
    sink.close()
    if got != size or done.get("station") != size:
        raise SystemExit("flood lost bytes: %d and %d of %d" % (got, done.get("station", -1), size))
    return 2 * size / seconds


def start_forwarder(command, port, name):
    forwarder = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Read from the kernel's table, so no connection is spent on finding out.
    deadline = time.monotonic() + 30
    while not listening(port):
        if time.monotonic() > deadline or forwarder.poll() is not None:
            forwarder.kill()
            raise SystemExit("%s not listening on port %d" % (name, port))
        time.sleep(0.05)
    return forwarder


def start_relay(handset, station_port):
    return start_forwarder([handset, "relay", "--listen", "127.0.0.1:%d" % RELAY_PORT,
                            "--port", str(station_port)], RELAY_PORT, "relay")


def start_socat(station_port):
    # One connection, no fork: the relay's work on one client against the
    # same work by socat, each with its Nagle off as the relay's is.
    return start_forwarder(["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,nodelay" % SOCAT_PORT,
                            "TCP:127.0.0.1:%d,nodelay" % station_port], SOCAT_PORT, "socat")


def ratio(added, by_peer):
    return "%.2f" % (added / by_peer) if by_peer > 0 else "n/a (socat added nothing)"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("handset")
    parser.add_argument("--exchanges", type=int, default=20000)
    parser.add_argument("--flood-mib", type=int, default=512)
    args = parser.parse_args()

    server = listen(STATION_PORT)
    threading.Thread(target=answering_station, args=(server,), daemon=True).start()

    relay = start_relay(args.handset, STATION_PORT)
    socat = start_socat(STATION_PORT)
    try:
        paths = {"direct": connect(STATION_PORT, timeout=None),
                 "relay": connect(RELAY_PORT, timeout=None),
                 "socat": connect(SOCAT_PORT, timeout=None)}
        for _ in range(1000):  # warm-up
            for sock in paths.values():
                exchange(sock)
        times = {name: [] for name in paths}
        for _ in range(args.exchanges):
            for name, sock in paths.items():
                times[name].append(exchange(sock))
        for sock in paths.values():
            sock.close()
        print("latency per exchange, %d each, interleaved (microseconds):" % args.exchanges)
        summary = {}
        for name in paths:
            values = sorted(times[name])
            summary[name] = [percentile(values, p) for p in (0.5, 0.99)]
            print("  %-13s p50 %7.1f  p99 %7.1f" % (name, summary[name][0], summary[name][1]))
        added = {name: [summary[name][i] - summary["direct"][i] for i in (0, 1)]
                 for name in ("relay", "socat")}
        for name in ("relay", "socat"):
            print("  %-13s p50 %7.1f  p99 %7.1f" % (name + " adds", added[name][0], added[name][1]))
        print("  relay/socat   p50 %7s  p99 %7s  (added latency; below 1: the relay adds less)"
              % (ratio(added["relay"][0], added["socat"][0]),
                 ratio(added["relay"][1], added["socat"][1])))
    finally:
        for forwarder in (relay, socat):
            forwarder.terminate()
            forwarder.wait()

    # The flood: a relay of its own in front of the discarding station.
    relay = start_relay(args.handset, STATION_PORT + 2)
    try:
        small = max(1, args.flood_mib // 16)
        rate = flood(RELAY_PORT, small)
        after_small = peak_kib(relay.pid)
        rate = flood(RELAY_PORT, args.flood_mib)
        after_large = peak_kib(relay.pid)
        print("flood, both ways at once: %.0f MiB/s through the relay (%d MiB each way)"
              % (rate / (1 << 20), args.flood_mib))
        print("relay peak RSS: %d KiB after %d MiB each way, %d KiB after %d MiB more"
              % (after_small, small, after_large, args.flood_mib))
    finally:
        relay.terminate()
        relay.wait()


if __name__ == "__main__":
    main()
