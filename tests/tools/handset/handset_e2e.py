"""The handset program end to end: against the real station, and against
small stand-in stations where the handset's own behaviour must show (one
connection, waiting for each reply, silence, hang-ups, nobody listening).

Usage: handset_e2e.py --station CMD --handset PATH SCENARIO, or --list. Runs inside
tests/e2e/netns.sh, so port 1810 is private.
"""
import socket
import subprocess
import threading
import time

from stationlib import PORT, Station, run_scenarios

HANDSET = None
RUN_LIMIT = 120  # seconds any one handset run may take before the test fails


class Run:
    def __init__(self, args, timeout=RUN_LIMIT):
        started = time.monotonic()
        proc = subprocess.run([HANDSET] + list(args), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=timeout)
        self.seconds = time.monotonic() - started
        self.rc = proc.returncode
        self.out = proc.stdout.decode("latin-1").splitlines()
        self.err = proc.stderr.decode("latin-1").splitlines()

    def __repr__(self):
        return "rc=%s out=%r err=%r" % (self.rc, self.out, self.err)


def expect(condition, what, run=None):
    if not condition:
        raise AssertionError(what + ("" if run is None else ": %r" % (run,)))


def listener():
    """A stand-in station's listening socket on the station's port."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", PORT))
    sock.listen(20)
    return sock


def no_connection_came(sock):
    sock.setblocking(False)
    try:
        sock.accept()
        return False
    except BlockingIOError:
        return True
    finally:
        sock.setblocking(True)


class StandIn(threading.Thread):
    """Runs `script(connection)` for the first handset that connects; a
    failed check inside is kept and raised by finish()."""

    def __init__(self, script):
        super().__init__(daemon=True)
        self.sock = listener()
        self.script = script
        self.failure = None
        self.start()

    def run(self):
        try:
            self.sock.settimeout(30)
            conn, _ = self.sock.accept()
            with conn:
                self.script(conn)
        except Exception as e:  # noqa: BLE001 - reported by finish()
            self.failure = e

    def finish(self):
        self.join(30)
        expect(not self.is_alive(), "stand-in station still running")
        if self.failure is not None:
            raise self.failure
        extra = no_connection_came(self.sock)
        self.sock.close()
        expect(extra, "the handset opened a second connection")


def with_station(station_cmd, body):
    station = Station(station_cmd)
    try:
        body()
    finally:
        station.kill()


def scenario_cnx(station_cmd):
    def body():
        run = Run(["cnx", "7"])
        expect(run.rc == 0 and run.out == ["CNX OK  param1=0 param2=6796"] and run.err == [],
               "cnx", run)
    with_station(station_cmd, body)


def scenario_calls(station_cmd):
    """Both call outcomes, a raw request with a NUL in the number, and a
    connection request, one after another over one connection."""
    def body():
        run = Run(["cnx", "call", "5550001", "3", "12", "call", "5550002", "-5", "7",
                   "raw", r"S4CALLS85550001\0I19I281"])
        expect(run.rc == 0 and run.err == [], "chain failed", run)
        expect(run.out == ["CNX OK  param1=0 param2=6796",
                           "ACCEPTED 5550001 param1=3 param2=12",
                           "BUSY 5550002 param1=-5 param2=7",
                           "S8ACCEPTEDS75550001I19I281\tACCEPTED 5550001 param1=9 param2=18"],
               "replies", run)
        print("calls: 4 replies in %.1f s" % run.seconds)
    with_station(station_cmd, body)


def scenario_one_connection(_station_cmd):
    """Every request goes over one connection, and none is sent before the
    reply to the one before has arrived (the station would read two requests
    in one receive and answer only the first)."""
    requests = [b"S6CNX RQI10", b"S4CALLS75550001I10I10", b"S4CALLS75550002I12I10"]
    replies = [b"S6CNX OKI10I46976", b"S8ACCEPTEDS75550001I10I10", b"S4BUSYS75550002I12I10"]

    def script(conn):
        conn.settimeout(10)
        for request, reply in zip(requests, replies):
            got = conn.recv(1000)
            expect(got == request, "request %r, expected %r" % (got, request))
            conn.settimeout(1.0)  # a patient station's turn: nothing more may come
            try:
                early = conn.recv(1000)
                raise AssertionError("sent before the reply: %r" % early)
            except socket.timeout:
                pass
            conn.settimeout(10)
            # The reply in two pieces, as TCP may deliver it.
            conn.sendall(reply[:5])
            time.sleep(0.2)
            conn.sendall(reply[5:])
        expect(conn.recv(1000) == b"", "the handset did not hang up at the end")

    stand_in = StandIn(script)
    run = Run(["cnx", "call", "5550001", "call", "5550002", "2"])
    stand_in.finish()
    expect(run.rc == 0 and run.out == ["CNX OK  param1=0 param2=6796",
                                       "ACCEPTED 5550001 param1=0 param2=0",
                                       "BUSY 5550002 param1=2 param2=0"], "replies", run)


def scenario_load(station_cmd):
    def body():
        run = Run(["load", "--clients", "3", "--calls", "2"])
        expect(run.rc == 0 and run.err == [], "load failed", run)
        expect(run.out[0].startswith("3 handsets x 2 calls to 5550001: 6 of 6 replies in "),
               "summary line", run)
        expect(run.out[1:3] == ["reply                   count",
                                "ACCEPTED                    6"], "table", run)
        latency = run.out[3].split()
        expect(len(run.out) == 4 and latency[:3] == ["latency", "(s)", "min"], "latency", run)
        low, median, high = float(latency[3]), float(latency[5]), float(latency[7])
        # Each handset waits at least its turn, and none waits beyond the run.
        expect(0 <= low <= median <= high <= run.seconds, "latency order", run)
        print("load: %.1f s" % run.seconds)
    with_station(station_cmd, body)


USAGE_MISTAKES = [
    [],
    ["dial", "5550001"],
    ["call"],
    ["cnx", "12x"],
    ["cnx", "2147483648"],
    ["call", "5550001", "1", "-2147483649"],
    ["cnx", "1", "2"],
    ["send", "N" * 30, "1"],
    ["call", "5" * 22],
    ["raw", r"S0\q"],
    ["--port", "0", "cnx"],
    ["--timeout", "never", "cnx"],
    ["--bogus", "cnx"],
    ["load", "--clients", "0"],
    # A good request before a bad one: still nothing is sent.
    ["cnx", "call", "5550001", "x", "1"],
]


def scenario_errors(_station_cmd):
    # Nobody listening: one clear line, status 1.
    run = Run(["cnx"])
    expect(run.rc == 1 and run.out == [] and run.err == [
        "handset: cannot connect to 127.0.0.1:1810: The attempt to connect was forcefully "
        "rejected"], "nothing listening", run)

    # Bad usage: refused with a reason and the usage line before anything is sent.
    sock = listener()
    for args in USAGE_MISTAKES:
        run = Run(args)
        expect(run.rc == 2 and run.out == [] and len(run.err) == 2 and
               run.err[0].startswith("handset: ") and run.err[1].startswith("usage: handset "),
               "usage %r" % (args,), run)
    expect(no_connection_came(sock), "a refused command line connected")
    sock.close()

    # A station that answers once and then stays silent: the first reply is
    # printed, the wait for the second ends at the timeout.
    def answer_once(conn):
        conn.recv(1000)
        conn.sendall(b"S6CNX OKI10I46976")
        conn.settimeout(10)
        while conn.recv(1000):
            pass
    stand_in = StandIn(answer_once)
    run = Run(["--timeout", "1.5", "cnx", "call", "5550001"])
    stand_in.finish()
    expect(run.rc == 1 and run.out == ["CNX OK  param1=0 param2=6796"] and
           run.err == ["handset: no reply to CALL 5550001 within 1.5 s"], "silence", run)
    expect(1.5 <= run.seconds < 10, "timeout took %.1f s" % run.seconds)

    # A station that hangs up without replying, as one that is full does. It
    # reads the request first: closing over unread data would reset instead.
    stand_in = StandIn(lambda conn: conn.recv(1000))
    run = Run(["cnx"])
    stand_in.finish()
    expect(run.rc == 1 and run.out == [] and len(run.err) == 1 and
           "closed the connection before replying to CNX RQ" in run.err[0], "hang-up", run)


def scenario_offline(_station_cmd):
    examples = [("S6CNX RQI17", ["CNX RQ", "7"], "CNX RQ  param1=7 param2=0"),
                ("S6CNX OKI10I46976", ["CNX OK", "0", "6796"], "CNX OK  param1=0 param2=6796"),
                ("S4CALLS75550001I13I221", ["CALL", "5550001", "3", "12"],
                 "CALL 5550001 param1=3 param2=12"),
                ("S0I10I10", ["", "0", "0"], "(empty)  param1=0 param2=0")]
    for wire, fields, readable in examples:
        run = Run(["encode"] + fields)
        expect(run.rc == 0 and run.out == [wire], "encode %r" % (fields,), run)
        run = Run(["decode", wire])
        expect(run.rc == 0 and run.out == [readable], "decode %r" % wire, run)
    run = Run(["--help"])
    expect(run.rc == 0 and any(line.startswith("usage: handset") for line in run.out), "help", run)
    run = Run(["--version"])
    expect(run.rc == 0 and len(run.out) == 1 and run.out[0].startswith("handset "), "version", run)


def with_handset(scenario):
    def run(args):
        global HANDSET
        HANDSET = args.handset
        scenario(args.station)
    return run


SCENARIOS = {name[len("scenario_"):]: with_handset(function)
             for name, function in list(globals().items()) if name.startswith("scenario_")}

if __name__ == "__main__":
    run_scenarios(SCENARIOS)
