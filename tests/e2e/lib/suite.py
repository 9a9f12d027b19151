"""A run of `handset conform --json`, the conformance suite, read as a CI job
reads it: one JSON row per case as it is decided, then one summary row."""
import json
import subprocess
import threading
import time

from harness import expect, wait_peak_kib

# How long the output may stay open once the run ended: a process it left
# behind may hold it, which the test's own checks then name, not a hang here.
OUTPUT_GRACE = 30


class SuiteOutput:
    """What a finished run printed and how it ended: `rc`, `objects` (every
    JSON row in order), `rows` (the case rows), `summaries` (the summary
    rows' contents), `raw_out` and `err` as text, `seconds` it took,
    `first_row` (seconds until its first line, None without one) and
    `peak_kib`, its peak resident memory (see harness.wait_peak_kib)."""

    def __init__(self, rc, out, err, seconds, first_row, peak_kib):
        self.rc, self.seconds, self.first_row, self.peak_kib = rc, seconds, first_row, peak_kib
        self.raw_out = out.decode("latin-1")
        self.err = err.decode("latin-1")
        self.objects = []
        for line in out.decode("ascii").splitlines():
            try:
                self.objects.append(json.loads(line))
            except ValueError:
                raise AssertionError("not a JSON row: %r; rc=%d stderr=%r" % (line, rc, self.err))
        self.rows = [row for row in self.objects if "summary" not in row]
        self.summaries = [row["summary"] for row in self.objects if "summary" in row]

    def expect_summary(self):
        """The summary; a run without one fails the test."""
        expect(self.summaries, "no summary: rc=%d stderr=%r" % (self.rc, self.err))
        return self.summaries[0]

    @property
    def summary(self):
        return self.expect_summary()

    def by_id(self):
        """The case rows by case id."""
        return {row["id"]: row for row in self.rows}

    def __repr__(self):
        return "rc=%s rows=%r stderr=%r" % (self.rc, self.objects, self.err)


class SuiteRun:
    """`handset conform --json ARGS` started with the handset under test
    (ctx.handset), its standard output and error read as they come."""

    def __init__(self, ctx, args):
        self.started = time.monotonic()
        self.proc = subprocess.Popen(ctx.handset_argv() + ["conform", "--json"] + list(args),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self._lines = {"out": [], "err": []}
        self._first_row = None
        self._came = threading.Condition()
        self._readers = [threading.Thread(target=self._read, args=(stream, name), daemon=True)
                         for stream, name in ((self.proc.stdout, "out"), (self.proc.stderr, "err"))]
        for reader in self._readers:
            reader.start()

    def _read(self, stream, name):
        for line in iter(stream.readline, b""):
            with self._came:
                if name == "out" and self._first_row is None:
                    self._first_row = time.monotonic() - self.started
                self._lines[name].append(line)
                self._came.notify_all()
        with self._came:
            self._lines[name].append(None)  # the end of the stream
            self._came.notify_all()

    def _first_line(self, name, timeout):
        with self._came:
            if not self._came.wait_for(lambda: self._lines[name], timeout):
                raise AssertionError("no line on standard %s within %d s" % (name, timeout))
            return self._lines[name][0] or b""

    def first_row(self, timeout):
        """The first row, parsed, once it has come (the run goes on)."""
        line = self._first_line("out", timeout)
        expect(line, "the run ended without a row", self.proc.returncode)
        return json.loads(line)

    def first_error_line(self, timeout):
        """The first line on standard error, once it has come."""
        return self._first_line("err", timeout)

    def finish(self, limit):
        """Waits for the run to end, at most `limit` seconds from now (then it
        is killed and the test fails), and reads what it printed."""
        killed = []

        def kill():
            killed.append(True)
            self.proc.kill()
        timer = threading.Timer(limit, kill)
        timer.start()
        peak = wait_peak_kib(self.proc)
        timer.cancel()
        seconds = time.monotonic() - self.started
        for reader in self._readers:
            reader.join(OUTPUT_GRACE)
        with self._came:
            out, err = (b"".join(line for line in self._lines[name] if line)
                        for name in ("out", "err"))
        if killed:
            raise AssertionError("conform still running after %d s: killed; stderr %r"
                                 % (limit, err.decode("latin-1")))
        return SuiteOutput(self.proc.returncode, out, err, seconds, self._first_row, peak)

    def kill(self):
        """Ends a run a failed check left running."""
        if self.proc.poll() is None:
            self.proc.kill()


def run_suite(ctx, args, limit):
    """One run to its end: its SuiteOutput."""
    run = SuiteRun(ctx, args)
    try:
        return run.finish(limit)
    finally:
        run.kill()
