#!/usr/bin/env python3
"""A small station for testing `handset conform`: faithful to the station's
rules by default, and with --mistake NAME it makes one plausible mistake, so
the suite can be shown to catch it on the case that names the rule.

Usage: conform_station.py [--mistake NAME] (--list-mistakes names them).
Listens on TCP port 1810 like the station; run it inside tests/e2e/netns.sh.
"""
import argparse
import errno
import os
import sys

# Run by the suite as a station command, with or without the tests'
# PYTHONPATH: the library is found beside this folder.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "lib"))
from standins import MISTAKES, Lost, TestStation, listen  # noqa: E402
from stationlib import END_OF_RUN, PORT  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mistake", choices=sorted(MISTAKES))
    parser.add_argument("--list-mistakes", action="store_true")
    args = parser.parse_args()
    if args.list_mistakes:
        for name, what in MISTAKES.items():
            print("%-18s %s" % (name, what))
        return 0
    try:
        listener = listen(PORT, "0.0.0.0")
    except OSError as error:
        if args.mistake == "platform-text":
            text = os.strerror(error.errno)
        elif error.errno == errno.EADDRINUSE:
            text = "The address is already in use"
        else:
            text = "Unknown error"
        sys.stderr.write("BaseStation:%s\n" % text)
        sys.stderr.flush()
        return 1
    station = TestStation(args.mistake)
    try:
        station.run(listener)
    except Lost:
        sys.stderr.write("".join(line + "\n" for line in END_OF_RUN.err))
        sys.stderr.flush()
        print("\n".join(END_OF_RUN.out))
        return 0 if args.mistake == "exit-zero" else END_OF_RUN.status


if __name__ == "__main__":
    sys.exit(main())
