"""The frame of every end-to-end script: scenarios registered with @scenario
and run by run_scenarios(), the one expect(), and running a program to read
its exit status and its streams."""
import argparse
import os
import shlex
import subprocess
import sys
import time

_SCENARIOS = {}  # name -> (function, listed)


def scenario(function=None, *, name=None, listed=True):
    """Registers `function(ctx)` as a scenario, named by the function without
    its `scenario_` prefix, or by `name`. `listed=False` keeps it out of
    --list, so out of the test suite; it still runs by name. Used bare
    (@scenario), with options (@scenario(listed=False)), or as a call for a
    scenario made by a factory (scenario(make(...), name=...))."""
    def register(function):
        key = name or function.__name__
        if key.startswith("scenario_"):
            key = key[len("scenario_"):]
        if key in _SCENARIOS:
            raise ValueError("two scenarios named %s" % key)
        _SCENARIOS[key] = (function, listed)
        return function
    return register if function is None else register(function)


class Context(argparse.Namespace):
    """What a scenario gets: --station (the command line that starts the
    station), --handset (the handset's command line: a path, or a Wine loader
    and an .exe) and the script's own options."""

    def handset_argv(self):
        return shlex.split(self.handset)

    def run_handset(self, args, **how):
        """One run of the handset with `args`: see run()."""
        return run(self.handset_argv() + list(args), **how)

    def windows_handset(self):
        """Whether the handset under test is the Windows program (under Wine)."""
        return self.handset_argv()[-1].endswith(".exe")


def windows_path(path):
    """A path of this machine as a Windows program under Wine names it (its
    Z: drive is the root), quoted for cmd as a path with blanks would be."""
    return '"Z:%s"' % os.path.abspath(path).replace("/", "\\")


def run_scenarios(options=None):
    """The entry point of every end-to-end script. `SCRIPT --list` prints the
    listed scenarios (CMake registers one test for each); `SCRIPT --station
    CMD [--handset CMD] NAME` runs that scenario with a Context, which also
    holds whatever `options(parser)` added. A failed check fails the run."""
    parser = argparse.ArgumentParser()
    if options is not None:
        options(parser)
    parser.add_argument("--list", action="store_true", help="print the scenario names")
    parser.add_argument("--station", help="command line that starts the station")
    parser.add_argument("--handset", help="command line that starts the handset")
    parser.add_argument("scenario", nargs="?", choices=sorted(_SCENARIOS))
    ctx = parser.parse_args(namespace=Context())
    if ctx.list:
        print("\n".join(name for name, (_, listed) in _SCENARIOS.items() if listed))
        return
    if ctx.station is None or ctx.scenario is None:
        parser.error("--station and a scenario are needed")
    started = time.monotonic()
    try:
        _SCENARIOS[ctx.scenario][0](ctx)
    except AssertionError as failure:
        print("FAIL %s: %s" % (ctx.scenario, failure))
        sys.exit(1)
    print("PASS %s in %.1f s" % (ctx.scenario, time.monotonic() - started))


def expect(condition, what, detail=None):
    """Fails the scenario with `what` (and `detail`, shown as its repr) unless
    `condition` holds."""
    if not condition:
        raise AssertionError(what + ("" if detail is None else ": %r" % (detail,)))


def expect_equal(actual, expected, what):
    if actual != expected:
        raise AssertionError("%s: expected %r, got %r" % (what, expected, actual))


def lines(data):
    """A program's output as lines, Windows line ends folded, bytes read as
    Latin-1 so that none is lost."""
    return (data or b"").decode("latin-1").replace("\r\n", "\n").splitlines()


class Result:
    """A finished run: `rc`, `out` and `err` as lines, `raw_out` and `raw_err`
    as text (Latin-1, line ends as written), `seconds` it took."""

    def __init__(self, rc, out, err, seconds):
        self.rc, self.seconds = rc, seconds
        self.raw_out = (out or b"").decode("latin-1")
        self.raw_err = (err or b"").decode("latin-1")
        self.out, self.err = lines(out), lines(err)

    def __iter__(self):  # unpacks as (rc, out, err)
        return iter((self.rc, self.out, self.err))

    def __repr__(self):
        return "rc=%s out=%r err=%r" % (self.rc, self.out, self.err)


RUN_LIMIT = 120  # seconds any one program run may take before the test fails


def run(argv, stdin=b"", timeout=RUN_LIMIT, stdout=None, **popen):
    """Runs `argv` to its end: a Result. `stdin` is bytes to feed it through
    a pipe (None: /dev/null); `stdout` a path to write its output to instead
    of reading it.
    A run longer than `timeout` fails the test."""
    started = time.monotonic()
    sink = open(stdout, "wb") if stdout else subprocess.PIPE
    feed = {"stdin": subprocess.DEVNULL} if stdin is None else {"input": stdin}
    try:
        proc = subprocess.run(argv, stdout=sink, stderr=subprocess.PIPE, timeout=timeout,
                              **feed, **popen)
    finally:
        if stdout:
            sink.close()
    return Result(proc.returncode, proc.stdout, proc.stderr, time.monotonic() - started)


def wait_peak_kib(proc):
    """Waits for `proc` to end and reaps it (its returncode set): its peak
    resident memory in KiB. The kernel starts a child's count at its
    parent's peak, so a test keeps its own memory small until then."""
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_maxrss


def running_peak_kib(pid):
    """The peak resident memory in KiB of a process still running, its own
    since it started (the kernel's VmHWM)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM for process %d" % pid)


def wait_until(condition, what, timeout=60.0, poll=0.05, detail=None):
    """Waits for `condition()` to hold, checking every `poll` seconds; fails
    with `what` after `timeout`."""
    deadline = time.monotonic() + timeout
    while not condition():
        # `detail` is for the failure only: what it reads may change meanwhile.
        if time.monotonic() >= deadline:
            expect(False, what, detail() if detail else None)
        time.sleep(poll)


def junitparser():
    """The junitparser module; a Python of its own finds Debian's
    python3-junitparser beside it."""
    try:
        import junitparser as module
    except ImportError:
        sys.path.append("/usr/lib/python3/dist-packages")
        import junitparser as module
    return module


def junit_suites(path):
    return list(junitparser().JUnitXml.fromfile(path))


def _case_rows(suite):
    """Each case of a testsuite: (name, kind, message, time), kind "passed"
    or the class of its first result ("Failure", "Error", "Skipped")."""
    cases = []
    for case in suite:
        results = case.result
        kind = type(results[0]).__name__ if results else "passed"
        message = results[0].message if results else None
        cases.append((case.name, kind, message, case.time))
    return cases


def junit_cases(path):
    """A JUnit report of one testsuite read back as a CI server would: the
    suite's (tests, failures, errors) and each case's (name, kind, message,
    time)."""
    suites = junit_suites(path)
    expect(len(suites) == 1, "one testsuite in %s" % path)
    suite = suites[0]
    return (suite.tests, suite.failures, suite.errors), _case_rows(suite)


def junit_all_cases(path):
    """Every case of a JUnit report of any number of testsuites (conform
    writes one a group), as junit_cases gives them."""
    return [case for suite in junit_suites(path) for case in _case_rows(suite)]
