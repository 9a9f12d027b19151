"""Stand-in stations on the station's port, where a program's own behaviour
must show: scripted ones for a single connection (StandIn), one that answers
every receive at once (QuickStation), and the conformance suite's test
station (TestStation), faithful or with one planted mistake."""
import errno
import select
import selectors
import socket
import threading
import time

from harness import expect
from stationlib import PORT
from wire import ACCEPTED, Codec, Unanswered, decode_fields, encode

CAPACITY = 10


def listen(port=PORT, host="127.0.0.1", backlog=20, reuse=True):
    """A listening socket, as a stand-in station's (`reuse`: SO_REUSEADDR,
    so one may follow another at once)."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if reuse:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((host, port))
    sock.listen(backlog)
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
    """Runs each of `scripts(connection)` in turn for the connections a
    handset makes (none: it must not connect at all); a failed check inside
    is kept and raised by finish(), as is a connection beyond them."""

    def __init__(self, *scripts):
        super().__init__(daemon=True)
        self.sock = listen()
        self.scripts = scripts
        self.failure = None
        self.start()

    def run(self):
        try:
            self.sock.settimeout(30)
            for script in self.scripts:
                conn, _ = self.sock.accept()
                with conn:
                    script(conn)
        except Exception as e:  # noqa: BLE001 - reported by finish()
            self.failure = e

    def finish(self):
        self.join(30)
        expect(not self.is_alive(), "stand-in station still running")
        if self.failure is not None:
            raise self.failure
        extra = no_connection_came(self.sock)
        self.sock.close()
        expect(extra, "the handset " + ("connected", "opened a second connection",
                                        "opened a third connection")[len(self.scripts)])


def hang_up(requests):
    """A StandIn script: reads the request into `requests` and closes without
    replying, as a station ending its run does (closing over unread data
    would reset instead)."""
    def script(conn):
        conn.settimeout(30)
        requests.append(conn.recv(1000))
    return script


def wait_for_leaving(conn, timeout=10):
    """Reads until the handset leaves (a reset is leaving too)."""
    conn.settimeout(timeout)
    try:
        while conn.recv(1000):
            pass
    except ConnectionResetError:
        pass


def answer(reply):
    """A StandIn script: reads the request, sends `reply`, then waits for the
    handset to leave."""
    def script(conn):
        conn.recv(1000)
        conn.sendall(reply)
        wait_for_leaving(conn)
    return script


def replies_in_turn(replies):
    """A StandIn script: answers each request with the next of `replies`
    (bytes sent at once), then waits for the handset to leave."""
    def script(conn):
        for reply in replies:
            conn.recv(1000)
            conn.sendall(reply)
        conn.settimeout(10)
        while conn.recv(1000):
            pass
    return script


def stay_silent(conn):
    conn.settimeout(30)
    while conn.recv(1000):
        pass


def station_reply(request, planted=False):
    """The reply the station gives to a well-formed request, the empty reply
    to anything else; `planted`: 5550001 answered BUSY."""
    fields = decode_fields(request)
    if fields and fields[0] == b"CNX RQ" and len(fields) == 2:
        return encode(b"CNX OK", b"", 0, 6796)
    if fields and fields[0] == b"CALL" and len(fields) == 4:
        name = b"ACCEPTED" if fields[1] == ACCEPTED and not planted else b"BUSY"
        return encode(name, fields[1], fields[2], fields[3])
    return b"S0I10I10"


class QuickStation(threading.Thread):
    """A stand-in station on the station's port that answers each receive at
    once, any number of clients; `planted` plants one mistake."""

    def __init__(self, planted=False):
        super().__init__(daemon=True)
        self.planted = planted
        self.sock = listen(backlog=500)
        self.sock.setblocking(False)
        self.stopping = False
        self.accepted = 0
        self.start()

    def run(self):
        selector = selectors.DefaultSelector()
        selector.register(self.sock, selectors.EVENT_READ)
        while not self.stopping:
            for key, _ in selector.select(0.1):
                if key.fileobj is self.sock:
                    try:
                        conn, _ = self.sock.accept()
                    except BlockingIOError:
                        continue
                    self.accepted += 1
                    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                    selector.register(conn, selectors.EVENT_READ)
                    continue
                conn = key.fileobj
                try:
                    data = conn.recv(100)
                except ConnectionError:
                    data = b""
                if not data:
                    selector.unregister(conn)
                    conn.close()
                    continue
                conn.sendall(station_reply(data, self.planted))
        for key in list(selector.get_map().values()):
            key.fileobj.close()

    def stop(self):
        self.stopping = True
        self.join(10)


# Each mistake the test station can make, and what it does wrong.
MISTAKES = {
    "msb-first": "integers written most significant digit first",
    "prefix-accepted": "a CALL accepted when its number is a prefix of the accepted one",
    "terminator": "a NUL terminator sent after each reply",
    "two-turns": "two clients served each pass",
    "serve-next-pass": "a new client pushed after the pass's service, so the first "
                       "client waits a pass",
    "cut-ten": "the called number cut to its ten characters of storage",
    "every-message": "every message of a receive answered",
    "case-blind": "names compared without case",
    "two-accepts": "up to two waiting clients accepted each pass",
    "letters-checked": "a field whose type letter is wrong reads as empty",
    "half-close-ends": "a zero-byte receive ends the run",
    "exit-zero": "the run ends with exit status 0",
    "short-pass": "pauses of half a second",
    "unsolicited": "a client with nothing to say gets the empty reply on its turn",
    "platform-text": "a taken port reported in the platform's words",
    "digits-validated": "a byte that is no digit reads as 0",
    "saturate": "integers beyond 32 bits held at the extremes",
    "cursor-reset": "the cursor goes back to the first client after each accept",
    "advance-first": "the cursor moved on before each service, not after",
    "mute-on-overflow": "a request with an integer of more than ten decimal digits read and left "
                        "unanswered, so its client waits for ever",
    "drop-full": "a client whose request fills the 100-byte receive closed and dropped from the "
                 "list, its turns gone",
}


class Dropped(Exception):
    """The client served was closed and leaves the list (drop-full)."""


class Lost(Exception):
    """A client's connection failed: the station ends its run."""


class TestStation:
    """A small station for testing `handset conform`: faithful to the
    station's rules, or with `mistake` (a name of MISTAKES) one plausible
    mistake, so the suite can be shown to catch it. run() serves until a
    connection is lost (Lost)."""

    __test__ = False  # not a test case, whatever a test runner guesses

    def __init__(self, mistake=None):
        self.mistake = mistake
        self.codec = Codec(mistake)
        self.clients = []
        self.cursor = 0

    def reply_to(self, request):
        name, argument, param1, param2, taken = self.codec.decode(request)
        if self.codec.is_name(name, (b"CNX RQ",)):
            return self.codec.encode(b"CNX OK", b"", 0, 6796), taken
        if self.codec.is_name(name, (b"CALL",)):
            if self.mistake == "prefix-accepted":
                accepted = argument != b"" and ACCEPTED.startswith(argument)
            else:
                accepted = argument == ACCEPTED
            if self.mistake == "cut-ten":
                argument = argument[:10]
            return self.codec.encode(b"ACCEPTED" if accepted else b"BUSY", argument, param1,
                                     param2), taken
        return self.codec.encode(b"", b"", 0, 0), taken

    def send(self, client, data):
        try:
            client.send(data)
        except OSError as error:
            raise Lost(error)

    def service(self, client):
        ready, _, _ = select.select([client], [], [], 0)
        if not ready:
            if self.mistake == "unsolicited":
                self.send(client, b"S0I10I10")
            return
        try:
            data = client.recv(100)
        except OSError as error:
            raise Lost(error)
        if not data and self.mistake == "half-close-ends":
            raise Lost(OSError(errno.ECONNRESET, "closed"))
        if len(data) == 100 and self.mistake == "drop-full":
            client.close()
            raise Dropped()
        buf = data + b"\0" * 300
        while True:
            try:
                reply, taken = self.reply_to(buf)
            except Unanswered:
                return
            if self.mistake == "terminator":
                reply += b"\0"
            self.send(client, reply)
            if self.mistake != "every-message" or taken >= len(data):
                break
            buf = buf[taken:]
            data = data[taken:]

    def advance(self):
        self.cursor = 0 if self.cursor >= len(self.clients) - 1 else self.cursor + 1

    def accept(self, listener):
        client, _ = listener.accept()
        if len(self.clients) >= CAPACITY:
            client.close()
            return None
        return client

    def serve_one(self):
        if not self.clients:
            return
        if self.mistake == "advance-first":
            self.advance()
            self.service(self.clients[self.cursor])
            return
        try:
            self.service(self.clients[self.cursor])
        except Dropped:
            # The next client moves up to the cursor: its turn comes next.
            del self.clients[self.cursor]
            if self.cursor >= len(self.clients):
                self.cursor = 0
            return
        self.advance()

    def run(self, listener):
        pause = 0.5 if self.mistake == "short-pass" else 1.0
        while True:
            time.sleep(pause)
            time.sleep(pause)
            ready, _, _ = select.select([listener], [], [], 2.0)
            accepted = []
            if ready:
                accepted.append(self.accept(listener))
                if self.mistake == "two-accepts":
                    more, _, _ = select.select([listener], [], [], 0)
                    if more:
                        accepted.append(self.accept(listener))
            accepted = [c for c in accepted if c is not None]
            if self.mistake == "serve-next-pass":
                self.serve_one()
                self.clients.extend(accepted)
                continue
            self.clients.extend(accepted)
            if accepted and self.mistake == "cursor-reset":
                self.cursor = 0
            self.serve_one()
            if self.mistake == "two-turns":
                self.serve_one()
