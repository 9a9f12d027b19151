#!/usr/bin/env python3
"""The handset's platform parts, run as the program under test: natively, or
handset.exe under Wine in the Windows leg. `conform --station-command` starts
its stations (through sh, or cmd in a job object), passes, and leaves none
behind, also when interrupted or killed; a script read from a pipe runs
after its check, and an endless one is refused.

Usage: platform_e2e.py --station CMD --handset CMD SCENARIO, or --list. Runs
inside tests/e2e/netns.sh, so port 1810 is private.
"""
import os
import shlex
import signal
import subprocess
import threading
import time

from harness import expect, lines, run_scenarios, scenario, wait_until, windows_path
from stationlib import (PORT, Station, ancestors, expect_end_of_run, kill_all, left_of, listening,
                        listening_under, process_tree)
from suite import SuiteRun

# How long the processes a run started may take to be gone once it ended, and
# a stopped or killed run to end: bounds on a loaded machine, not sleeps.
GONE_LIMIT = 30
END_LIMIT = 60
# What a killed run may leave for how long: nothing, within 5 s.
KILLED_LIMIT = 5


def station_program(ctx):
    return shlex.split(ctx.station)[-1]


def station_command(ctx, twice=False):
    """The --station-command the handset under test gets. The Windows handset
    runs it through cmd, so the station is named by its Windows path (Wine's
    Z: drive is the root), quoted as a user would quote a path with blanks.
    `twice`: a second station once the first has ended, which listens with
    no client for as long as it is let live: left to itself, what a stopped
    run leaves behind."""
    if not ctx.windows_handset():
        return "%s; %s" % (ctx.station, ctx.station) if twice else ctx.station
    program = station_program(ctx)
    if not program.endswith(".exe"):
        raise AssertionError("the Windows handset needs the station's .exe: %r" % ctx.station)
    station = windows_path(program)
    return "%s & %s" % (station, station) if twice else station


def stations_left(ctx):
    """The processes of this network namespace whose command line names the
    station program: stations, and the shells that start them (not this test
    and what runs it)."""
    ours = os.readlink("/proc/self/ns/net")
    name = os.path.basename(station_program(ctx)).encode()
    found = []
    mine = ancestors()
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) in mine:
            continue
        try:
            if os.readlink("/proc/%s/ns/net" % pid) != ours:
                continue
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                words = f.read().split(b"\0")
        except (OSError, ValueError):
            continue
        if any(name in word for word in words):
            found.append((int(pid), b" ".join(words).decode("latin-1")))
    return found


def expect_nothing_left(ctx):
    """Waits for every station process to be gone and the port to be free;
    kills and names what is left after GONE_LIMIT, so the test leaves nothing
    either."""
    deadline = time.monotonic() + GONE_LIMIT
    while stations_left(ctx) or listening(PORT):
        if time.monotonic() > deadline:
            left = stations_left(ctx)
            for pid, _ in left:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            raise AssertionError("left behind %d s after the run: processes %r, port %d "
                                 "listening: %s" % (GONE_LIMIT, left, PORT, listening(PORT)))
        time.sleep(0.05)


class Conform(SuiteRun):
    """A conform run of the handset under test on stations it starts itself."""

    def __init__(self, ctx, extra, twice=False, command=None):
        super().__init__(ctx, ["--station-command", command or station_command(ctx, twice)]
                         + extra)

    def wait_listening(self):
        """Waits for its first station to listen, here or in a network of its
        own (stations side by side): the run is under way."""
        deadline = time.monotonic() + END_LIMIT
        while not listening_under(PORT, self.proc.pid):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("no station listened: %r" % self.proc.returncode)
            time.sleep(0.02)


@scenario
def scenario_conform_cases(ctx):
    """Cases on a station the suite starts itself, each one fresh: all OK,
    status 0, and no station left once the run ended."""
    cases = ["wire.cnx-rq", "schedule.three-clients"]
    run = Conform(ctx, ["--cases", ",".join(cases)])
    try:
        done = run.finish(600)
    finally:
        run.kill()
    rc, rows, summary, err = done.rc, done.by_id(), done.summaries, done.err
    results = {case: rows.get(case, {}).get("result") for case in cases}
    if rc != 0 or results != dict.fromkeys(cases, "OK") or len(summary) != 1:
        raise AssertionError("rc=%d results %r rows %r stderr %r" % (rc, results, rows, err))
    expect_nothing_left(ctx)


@scenario
def scenario_conform_dead_command(ctx):
    """A command that ends before it listens (the same words for sh and cmd)
    is reported at once with its status and what it wrote: every case
    BLOCKED, status 1."""
    run = Conform(ctx, ["--cases", "wire.cnx-rq,schedule.three-clients"],
                  command="echo no station here>&2&& exit 5")
    try:
        done = run.finish(END_LIMIT)
    finally:
        run.kill()
    rc, rows, summary, err = done.rc, done.by_id(), done.summaries, done.err
    words = "the station command ended before it listened: status 5"
    said = [row["message"] for row in rows.values()]
    if rc != 1 or len(rows) != 2 or len(summary) != 1 or summary[0]["blocked"] != 2 or \
            not all(words in message and "no station here" in message for message in said):
        raise AssertionError("rc=%d rows %r stderr %r" % (rc, rows, err))


@scenario
def scenario_conform_interrupted(ctx):
    """Ctrl-C (SIGINT; Wine delivers it to the Windows program as a console
    Ctrl-C) while a station runs: the station is stopped, the cases not
    decided are BLOCKED, none FAILED, status 130, nothing left."""
    run = Conform(ctx, ["--cases", "wire"], twice=True)
    try:
        run.wait_listening()
        run.proc.send_signal(signal.SIGINT)
        sent = time.monotonic()
        done = run.finish(END_LIMIT)
        took = time.monotonic() - sent
    finally:
        run.kill()
    expect_nothing_left(ctx)  # first: a leftover also holds the output open
    rc, rows, summary, err = done.rc, done.by_id(), done.summaries, done.err
    failed = [row["id"] for row in rows.values() if row["result"] == "FAILED"]
    if rc != 130 or len(summary) != 1 or summary[0]["blocked"] == 0 or failed:
        raise AssertionError("rc=%d %.1f s after Ctrl-C, summary %r, FAILED %r, stderr %r"
                             % (rc, took, summary, failed, err))
    if "interrupted" not in err:
        raise AssertionError("no word of the interruption: %r" % err)


def conform_killed(extra):
    """The handset killed outright, mid-run (on Windows: ended from the task
    manager, or its console closed): every process it started, stations
    and their shells, and every network namespace it made, are gone within
    KILLED_LIMIT: on Windows with the job it made, on Linux with each
    station's keeper (and its PID namespace, side by side); `extra` runs
    the stations one after another on the one port instead."""
    def run_killed(ctx):
        run = Conform(ctx, ["--cases", "wire"] + extra, twice=True)
        try:
            run.wait_listening()
            started = process_tree(run.proc.pid)
            run.proc.kill()
            killed = time.monotonic()
            run.finish(END_LIMIT)
        finally:
            run.kill()
        if not ctx.windows_handset():
            # Wine's own server outlives the handset by design: natively, all.
            expect(started, "the run had started no process", started)
            try:
                wait_until(lambda: not left_of(started), "processes and namespaces left %d s "
                           "after the run was killed" % KILLED_LIMIT, KILLED_LIMIT,
                           detail=lambda: left_of(started))
            finally:
                kill_all(left_of(started))
            print("all gone %.2f s after the kill" % (time.monotonic() - killed))
        expect_nothing_left(ctx)
    return run_killed


scenario(conform_killed([]), name="conform_killed")
scenario(conform_killed(["--one-at-a-time"]), name="conform_killed_in_row")


SCRIPT = b"cnx => CNX OK 0 6796\r\ncall 5550001 3 12 => ACCEPTED 5550001 3 12\n# done\n"
SCRIPT_OUT = ["1: cnx => CNX OK  param1=0 param2=6796",
              "2: call 5550001 3 12 => ACCEPTED 5550001 param1=3 param2=12"]


@scenario
def scenario_piped_script(ctx):
    """A script from a pipe (as `type session.txt | handset script -`) is
    checked whole, then run from what was kept: every request, in order."""
    with Station(ctx.station) as station:
        proc = subprocess.Popen(ctx.handset_argv() + ["script", "-"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = proc.communicate(SCRIPT, timeout=END_LIMIT)
        printed = lines(out)
        if proc.returncode != 0 or printed != SCRIPT_OUT or err:
            raise AssertionError("rc=%d out %r err %r" % (proc.returncode, printed, err))
        expect_end_of_run(station.finish())


@scenario
def scenario_piped_endless(ctx):
    """Endless well-formed lines from a pipe are refused once more than the
    kept maximum came, with what to do; nothing is sent (no station runs)."""
    proc = subprocess.Popen(ctx.handset_argv() + ["script", "-"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def feed():
        try:
            while True:
                proc.stdin.write(b"call 5550001 => ACCEPTED\n" * 1000)
        except (BrokenPipeError, OSError):
            pass
    feeder = threading.Thread(target=feed)
    feeder.start()
    try:
        out, err = proc.stdout.read(), proc.stderr.read()
        proc.wait(END_LIMIT)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        feeder.join()
    message = err.decode("latin-1").replace("\r\n", "\n")
    if proc.returncode != 2 or out or message.count("\n") != 1 or not message.startswith(
            "handset: (stdin):") or "at most 4 MiB" not in message or \
            "write it to a file" not in message:
        raise AssertionError("rc=%r out %r err %r" % (proc.returncode, out, message))


if __name__ == "__main__":
    run_scenarios()
