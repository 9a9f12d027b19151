#!/usr/bin/env python3
"""scripts/check.sh ends everything its legs started, whatever left its
process group (a station's restart loop under setsid, a Wine server, a
container's processes): when a leg fails and the others are ended, when the
run is interrupted, and when every leg passed. Each scenario runs check.sh
on legs of its own, in a copy of the scripts.

Usage: check_script_test.py --source DIR [SCENARIO...]
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from stationlib import commands_with, kill_all

# A leg whose check starts a loop in a session of its own, named by a mark
# the test finds it by (a pid the leg sees may be its namespace's own), says
# it has started, and once the test has seen the loop, stays (or ends, with
# "quick").
LOOPING_LEG = """#!/usr/bin/env bash
set -euo pipefail
. scripts/lib.sh
build() { :; }
check() {
  setsid sh -c 'while :; do sleep 1; done' "$1" </dev/null >/dev/null 2>&1 &
  touch "$1"
  until [ -e "$1.seen" ]; do sleep 0.05; done
  [ "$2" = quick ] || sleep 1000
}
run_phases() { case "$1" in build) build ;; check) check "%(mark)s" "%(mode)s" ;; esac; }
run_phases "$@"
"""
# A leg whose check fails once the test has seen the looping leg's loop.
FAILING_LEG = """#!/usr/bin/env bash
build() { :; }
check() {
  until [ -e "%(mark)s.seen" ]; do sleep 0.05; done
  echo "this leg fails"
  exit 1
}
case "$1" in build) build ;; check) check ;; esac
"""
BOUND = 60  # seconds: only a hang takes this long
GONE = 10  # seconds the kernel may take to end a namespace's processes


def make_tree(source, legs):
    """A copy of check.sh and what it reads, with `legs` as its check.d."""
    root = tempfile.mkdtemp(prefix="check-script-")
    os.makedirs(os.path.join(root, "scripts", "check.d"))
    os.makedirs(os.path.join(root, "protocol"))
    for path in ("scripts/check.sh", "scripts/lib.sh", "protocol/station_constants.h"):
        shutil.copy(os.path.join(source, path), os.path.join(root, path))
    for name, text in legs.items():
        with open(os.path.join(root, "scripts", "check.d", name + ".sh"), "w") as f:
            f.write(text)
    return root


def marked(mark):
    """The live processes whose command line holds `mark`."""
    return commands_with(lambda words: mark.encode() in words)


def wait_until(condition, what, bound=BOUND):
    deadline = time.monotonic() + bound
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(0.05)


def wait_for_loop(mark):
    """Waits until the loop marked `mark` runs, then lets the legs go on."""
    wait_until(lambda: os.path.exists(mark) and marked(mark), "the leg's loop to start")
    open(mark + ".seen", "w").close()



def run_check(source, legs, mark, interrupt=None):
    """Runs the tree's check.sh: (status, output), sending
    `interrupt` once the loop runs."""
    root = make_tree(source, legs)
    proc = subprocess.Popen(["bash", os.path.join(root, "scripts", "check.sh")],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL, start_new_session=True)
    try:
        wait_for_loop(mark)
        if interrupt is not None:
            proc.send_signal(interrupt)
        out, _ = proc.communicate(timeout=BOUND)
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
    return proc.returncode, out.decode(errors="replace")


def check_gone(mark, status, out):
    # The run's end may come a moment before the kernel has ended the
    # namespace's last process: wait for it, bounded.
    try:
        wait_until(lambda: not marked(mark), "the loop to end", GONE)
    except AssertionError:
        kill_all(marked(mark))
        raise AssertionError("the loop a leg started in a session of its own outlived the run "
                             "(status %d):\n%s" % (status, out))


def scenario_failed_leg(source, folder):
    mark = os.path.join(folder, "loop.mark")
    status, out = run_check(source, {"10-loop": LOOPING_LEG % {"mark": mark, "mode": "stay"},
                                          "20-fails": FAILING_LEG % {"mark": mark}}, mark)
    assert status == 1 and "20-fails: FAILED in its check" in out, (status, out)
    check_gone(mark, status, out)


def scenario_interrupted(source, folder):
    for sig, want in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
        mark = os.path.join(folder, "loop-%d.mark" % sig)
        status, out = run_check(source, {"10-loop": LOOPING_LEG % {"mark": mark,
                                                                          "mode": "stay"}},
                                     mark, interrupt=sig)
        assert status == want, (sig, status, out)
        check_gone(mark, status, out)


def scenario_passed(source, folder):
    mark = os.path.join(folder, "loop.mark")
    status, out = run_check(source, {"10-loop": LOOPING_LEG % {"mark": mark,
                                                                      "mode": "quick"}}, mark)
    assert status == 0 and "all checks passed" in out, (status, out)
    check_gone(mark, status, out)


SCENARIOS = {"failed_leg": scenario_failed_leg, "interrupted": scenario_interrupted,
             "passed": scenario_passed}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("scenarios", nargs="*")
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("check.sh contains its legs only as root (PID namespaces): nothing to check here")
        return
    failed = 0
    for name in args.scenarios or sorted(SCENARIOS):
        folder = tempfile.mkdtemp()
        try:
            SCENARIOS[name](args.source, folder)
            print("ok   " + name)
        except AssertionError as error:
            failed += 1
            print("FAIL %s: %s" % (name, error))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
