#!/usr/bin/env python3
"""A hostile station for testing `handset conform`: each --behaviour is one
way a station can defeat a naive checker.

  silent  accepts every client and never answers
  close   accepts every client and closes it at once
  greet   the faithful test station, but sends a reply unasked as each client
          connects
  flood   sends bytes endlessly to every client it accepts
  faithful     the faithful test station
  ignore-term  the faithful test station, deaf to SIGTERM
  chatty       the faithful test station, writing 1.3 MB before it listens and
               4 KB a request

Usage: hostile_station.py --behaviour NAME [--tag WORD]. --tag is only
carried on the command line, so a test can find the process. Listens on TCP
port 1810; run it inside tests/e2e/netns.sh.
"""
import argparse
import os
import signal
import sys
import threading

# Run by the suite as a station command, with or without the tests'
# PYTHONPATH: the library is found beside this folder.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "lib"))
from standins import TestStation, listen  # noqa: E402
from stationlib import PORT  # noqa: E402

BEHAVIOURS = ("silent", "close", "greet", "flood", "faithful", "ignore-term", "chatty")


def flood(client):
    chunk = b"x" * 65536
    try:
        while True:
            client.sendall(chunk)
    except OSError:
        client.close()


class Chatty(TestStation):
    def service(self, client):
        sys.stderr.write("serving a client " + "." * 4096 + "\n")
        sys.stderr.flush()
        super().service(client)


class Greeter(TestStation):
    def accept(self, listener):
        client = super().accept(listener)
        if client is not None:
            client.send(b"S0I10I10")
        return client


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--behaviour", choices=BEHAVIOURS, required=True)
    parser.add_argument("--tag")
    args = parser.parse_args()
    if args.behaviour == "ignore-term":
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    if args.behaviour == "chatty":
        for _ in range(1300):
            sys.stdout.write("starting up " + "." * 1000 + "\n")
        sys.stdout.flush()
        listener = listen(PORT, "0.0.0.0")
        Chatty(None).run(listener)
        return 0
    listener = listen(PORT, "0.0.0.0")
    if args.behaviour in ("faithful", "ignore-term"):
        TestStation(None).run(listener)
        return 0
    if args.behaviour == "greet":
        Greeter(None).run(listener)
        return 0
    held = []
    while True:
        client, _ = listener.accept()
        if args.behaviour == "close":
            client.close()
        elif args.behaviour == "flood":
            threading.Thread(target=flood, args=(client,), daemon=True).start()
        else:
            held.append(client)


if __name__ == "__main__":
    sys.exit(main())
