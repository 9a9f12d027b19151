#!/usr/bin/env python3
"""What handset relay adds, as a user meets it: one connection, round trips
(send a call, read its 26-byte reply) against a stand-in station that answers
at once, direct, through socat (a plain TCP forwarder, Nagle off on both
sides: the peer to beat) and through the relay, the three interleaved one for
one in the same run, so load on the machine falls on all alike; what the relay
and socat add at p50 and p99, and the ratio of the two, on a quiet machine
and under load (a busy loop on every core). The client and the stand-in are
bench/relay_roundtrip (compiled, beside the handset), so their own cost is
small and the same in all three. Then bytes per second through the relay
under a flood each way, and the relay's peak resident size after a small and
after a large flood, which must not grow with the bytes.

Usage: bench/relay_bench.py HANDSET [--roundtrip PROGRAM] [--exchanges N]
       [--runs R] [--conditions quiet,loaded] [--load-processes P] [--flood-mib M]
Ports 21810 (the stand-in), 21811 (the relay), 21812 (the flood's station)
and 21813 (socat) on loopback must be free; socat must be on PATH.
The relay's live view goes to /dev/null: a reader of it in this process
would take turns with the measured ones.
"""
import argparse
import os
import shutil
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


def start_load(processes):
    """A busy loop on each of `processes` processes, at the priority of the
    measured ones: each forwarder and the client then wait for a core."""
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"])
            for _ in range(processes)]


def stop(processes):
    for process in processes:
        process.terminate()
    for process in processes:
        process.wait()


def round_trips(args, loaded):
    """One interleaved run: fresh forwarders (socat takes one connection), the
    client's p50 and p99 per arm in microseconds."""
    relay = start_relay(args.handset, STATION_PORT)
    socat = start_socat(STATION_PORT)
    load = start_load(args.load_processes) if loaded else []
    try:
        ports = {"direct": STATION_PORT, "socat": SOCAT_PORT, "relay": RELAY_PORT}
        out = subprocess.run([args.roundtrip, "client", str(args.exchanges),
                              str(min(1000, args.exchanges)), *map(str, ports.values())],
                             stdout=subprocess.PIPE, check=True, text=True).stdout
    finally:
        stop(load)
        for forwarder in (relay, socat):
            forwarder.terminate()
            forwarder.wait()
    by_port = {int(port): (int(p50) / 1000.0, int(p99) / 1000.0)
               for port, p50, p99 in (line.split() for line in out.splitlines())}
    return {name: by_port[port] for name, port in ports.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("handset")
    parser.add_argument("--roundtrip", help="bench/relay_roundtrip (default: beside HANDSET)")
    parser.add_argument("--exchanges", type=int, default=20000)
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--conditions", default="quiet,loaded")
    parser.add_argument("--load-processes", type=int, default=os.cpu_count())
    parser.add_argument("--flood-mib", type=int, default=512)
    args = parser.parse_args()
    if shutil.which("socat") is None:
        print("socat is not on PATH: the peer to compare with is missing")
        sys.exit(77)
    if args.roundtrip is None:
        args.roundtrip = os.path.join(os.path.dirname(os.path.abspath(args.handset)),
                                      "relay_roundtrip")

    stand_in = subprocess.Popen([args.roundtrip, "station", str(STATION_PORT)])
    try:
        deadline = time.monotonic() + 30
        while not listening(STATION_PORT):
            if time.monotonic() > deadline or stand_in.poll() is not None:
                raise SystemExit("the stand-in station is not listening on port %d"
                                 % STATION_PORT)
            time.sleep(0.05)
        conditions = [c for c in args.conditions.split(",") if c]
        for condition in conditions:
            if condition not in ("quiet", "loaded"):
                raise SystemExit("unknown condition %r: quiet or loaded" % condition)
            load = " (%d busy loops)" % args.load_processes if condition == "loaded" else ""
            print("%s%s, one connection per arm, %d round trips each, interleaved "
                  "(microseconds):" % (condition, load, args.exchanges))
            for run in range(1, args.runs + 1):
                got = round_trips(args, condition == "loaded")
                added = {name: [got[name][i] - got["direct"][i] for i in (0, 1)]
                         for name in ("relay", "socat")}
                print("  run %d: direct p50 %6.1f p99 %6.1f | socat adds p50 %6.1f p99 %6.1f"
                      " | relay adds p50 %6.1f p99 %6.1f | relay/socat p50 %s p99 %s"
                      % (run, got["direct"][0], got["direct"][1], added["socat"][0],
                         added["socat"][1], added["relay"][0], added["relay"][1],
                         ratio(added["relay"][0], added["socat"][0]),
                         ratio(added["relay"][1], added["socat"][1])))
                sys.stdout.flush()
    finally:
        stand_in.terminate()
        stand_in.wait()

    if args.flood_mib <= 0:
        return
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
