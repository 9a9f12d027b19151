"""Measures a running station program from outside: one client on port 1810
asks one request per pass; the probe times the replies and reads the
station's CPU time and peak resident size, then ends the run with a client
reset, which is how the station's runs end.

Run through bench/station.sh, which puts it in a network namespace of its own.
Exit status: 0 when every figure is within its target, 2 when a figure is
missed, 1 when the run itself went wrong (wrong reply, station ended early).
"""
import argparse
import os
import shlex
import socket
import statistics
import subprocess
import sys
import time

from stationlib import PASS_SECONDS, PORT, connect, listening, reset
from worked_examples import EXCHANGES  # one request of each kind of answer, asked in turn


# Targets for the figures.
PASS_TOLERANCE_MS = 0.3
CPU_PER_PASS_MS = 1.0
PEAK_RSS_KIB = 4096


def proc_figures(pid):
    """(CPU nanoseconds from /proc/<pid>/schedstat, VmHWM in KiB). schedstat
    counts nanoseconds where /proc/<pid>/stat counts 10 ms ticks, too coarse
    for a pass."""
    with open("/proc/%d/schedstat" % pid) as f:
        cpu_ns = int(f.read().split()[0])
    hwm_kib = None
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                hwm_kib = int(line.split()[1])
    return cpu_ns, hwm_kib


def fail(message, proc):
    if proc.poll() is None:
        proc.kill()
    out, err = proc.communicate()
    sys.stderr.write("station probe: %s\nstation stdout: %r\nstation stderr: %r\n"
                     % (message, out, err))
    sys.exit(1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--station", required=True,
                        help="the station program, or a command line such as a Wine loader "
                             "and the .exe")
    parser.add_argument("--replies", type=int, default=9,
                        help="replies to wait for (at least 9: 8 pass intervals)")
    args = parser.parse_args()
    if args.replies < 9:
        parser.error("--replies must be at least 9, for 8 pass intervals")

    proc = subprocess.Popen(shlex.split(args.station), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 30.0
    while not listening(PORT):
        if proc.poll() is not None:
            fail("station ended before listening (status %s)" % proc.returncode, proc)
        if time.monotonic() > deadline:
            fail("station not listening after 30 s", proc)
        time.sleep(0.01)
    cpu_started, _ = proc_figures(proc.pid)

    client = connect(PORT, timeout=30.0)
    connected_at = time.monotonic()
    reply_times = []
    cpu_first = None
    for n in range(args.replies):
        request, expected = EXCHANGES[n % len(EXCHANGES)]
        client.sendall(request)
        try:
            reply = client.recv(1000)
        except socket.timeout:
            fail("no reply to request %d within 30 s" % (n + 1), proc)
        except OSError as error:
            fail("request %d: %s" % (n + 1, error), proc)
        reply_times.append(time.monotonic())
        if reply != expected:
            fail("request %r got %r, expected %r" % (request, reply, expected), proc)
        if n == 0:
            cpu_first, _ = proc_figures(proc.pid)
    cpu_last, hwm_kib = proc_figures(proc.pid)

    # A reset client ends the run: the station's next turn fails its receive.
    reset(client)
    # The reset is seen on the next pass, 4 s on; wait4 gives the rusage too.
    deadline = time.monotonic() + 3 * PASS_SECONDS
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid != 0:
            break
        if time.monotonic() > deadline:
            fail("station still running %.0f s after the reset" % (3 * PASS_SECONDS), proc)
        time.sleep(0.01)
    proc.returncode = os.waitstatus_to_exitcode(status)
    out = proc.stdout.read().decode("latin-1").splitlines()
    err = proc.stderr.read().decode("latin-1").splitlines()
    if proc.returncode != 1 or out[-2:] != ["connection lost", "retcode=1"]:
        sys.stderr.write("station ended unexpectedly: status %s, stdout %r, stderr %r\n"
                         % (proc.returncode, out, err))
        sys.exit(1)

    intervals = [b - a for a, b in zip(reply_times, reply_times[1:])]
    median_pass = statistics.median(intervals)
    first_delay = reply_times[0] - connected_at
    # The first reply comes in pass 1; the pass after the last reply ends the run.
    passes = args.replies + 1
    cpu_run_ms = (usage.ru_utime + usage.ru_stime) * 1000.0
    cpu_steady_ms = (cpu_last - cpu_first) / 1e6 / (args.replies - 1)

    checks = [
        ("median time between replies", "%.4f s (%+.1f ms against 4.000 s; min %.4f, max %.4f)"
         % (median_pass, (median_pass - PASS_SECONDS) * 1000.0, min(intervals), max(intervals)),
         abs(median_pass - PASS_SECONDS) * 1000.0 <= PASS_TOLERANCE_MS,
         "within %.1f ms" % PASS_TOLERANCE_MS),
        ("first reply after connect", "%.4f s" % first_delay, None, ""),
        ("CPU per pass, whole run", "%.3f ms (%.2f ms user+system over %d passes)"
         % (cpu_run_ms / passes, cpu_run_ms, passes),
         cpu_run_ms / passes < CPU_PER_PASS_MS, "< %.0f ms" % CPU_PER_PASS_MS),
        ("  of which start-up", "%.2f ms (spawn to listening)" % (cpu_started / 1e6), None, ""),
        ("CPU per pass, serving", "%.3f ms (between first and last reply)" % cpu_steady_ms,
         cpu_steady_ms < CPU_PER_PASS_MS, "< %.0f ms" % CPU_PER_PASS_MS),
        # VmHWM, not ru_maxrss: the latter also holds the probe's own size,
        # which the child had between fork and exec.
        ("peak resident size", "%d KiB (VmHWM after the last reply)" % hwm_kib,
         hwm_kib < PEAK_RSS_KIB, "< %d KiB" % PEAK_RSS_KIB),
    ]
    print("station: %s" % args.station)
    print("replies: %d, passes: %d, exit status %d" % (len(reply_times), passes, proc.returncode))
    missed = False
    for name, value, ok, target in checks:
        verdict = "" if ok is None else ("  ok (%s)" % target if ok else "  MISSED (%s)" % target)
        missed = missed or ok is False
        print("%-28s %s%s" % (name + ":", value, verdict))
    return 2 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
