#!/usr/bin/env python3
"""A small handset of its own, written from the protocol's rules, for
`handset conform --client-command`: it connects, sends CNX RQ and CALL
5550001, each whole in one send with Nagle off, waits for each whole reply
(up to --timeout, 45 s by default), and leaves; it ends by itself, status 1,
after a close, a reset, a malformed reply or silence.

--mistake NAME plants one mistake (--list-mistakes names them), each breaking
one rule a handset keeps. The station's address comes from HANDSET_HOST and
HANDSET_PORT unless --host and --port are given, the CALL's integers from
HANDSET_PARAM1 and HANDSET_PARAM2 (else 3 and 12) unless --param1 and
--param2 are. --pid-file FILE appends the process's id to FILE once it runs.
"""
import argparse
import os
import signal
import socket
import sys
import time

# PYTHONPATH: the library is found beside this folder.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "lib"))
from wire import encode, next_field  # noqa: E402

MISTAKES = {
    "malformed": "CNX RQ written with a field letter X: not a well-formed message",
    "split": "each request in two sends 0.5 s apart",
    "split-back-to-back": "each request in two sends one right after the other, Nagle off",
    "pipelined": "CNX RQ and CALL sent together in one send, before the first reply",
    "pieces-pipelined": "one receive taken for the whole reply, the next request sent at once",
    "over-100": "CNX RQ padded with blanks to 120 bytes in its send",
    "hang-after-close": "waits for ever once the station closes",
    "hang-after-reset": "waits for ever once the station resets",
    "hang-after-malformed": "waits for ever after a reply it cannot read",
    "hang-after-silence": "waits for ever once its reply timeout has passed",
    "signal-on-reset": "aborts (SIGABRT) once the station resets",
    "no-reassembly": "takes its first receive as the whole reply, and closes when it is not whole",
    "no-call": "sends CNX RQ, reads its reply and closes, never sending CALL",
    "connect-only": "connects and closes without sending anything",
    "msd-first": "writes its CALL's integers most significant digit first",
    "many-connections": "opens 400 connections at once, then 1000 one after another, "
                        "then its session (again while turned away)",
}

# many-connections: how many at once, then one after another, and how often
# its session tries again when it is turned away.
FLOOD_AT_ONCE = 400
FLOOD_ROUNDS = 1000
TURNED_AWAY_TRIES = 100

NAMES = {b"CNX OK": 0, b"ACCEPTED": 1, b"BUSY": 1, b"UNREACH": 1, b"END": 1, b"": 0}


class Malformed(Exception):
    pass


class TurnedAway(Exception):
    """The connection ended before the first reply came."""


def reply_size(data):
    """The size of the whole reply at the start of `data`, 0 while it is cut
    short; Malformed for bytes no reply of the protocol starts with. The
    fields are framed by the tests' library; which names a reply carries and
    what is malformed is this client's own reading of the rules."""
    at, fields, wanted = 0, [], None
    while wanted is None or len(fields) < wanted:
        field = next_field(data, at)
        if field is None:
            return 0
        kind, count, body = field
        if kind not in (b"S", b"I") or count < 0 or count > 29:
            raise Malformed("field %r" % data[at:at + 2])
        if body is None:
            return 0
        fields.append(body)
        at += 2 + count
        if wanted is None:
            if kind != b"S" or fields[0] not in NAMES:
                raise Malformed("name %r" % fields[0])
            wanted = 1 + NAMES[fields[0]] + 2
    return at


def hang():
    while True:
        time.sleep(3600)


def flood(host, port):
    """Connections by the hundred held at once, then by the thousand one
    after another, each closed without a word."""
    held = []
    for _ in range(FLOOD_AT_ONCE):
        try:
            held.append(socket.create_connection((host, port), timeout=10))
        except OSError:
            pass  # the listener's queue was full a while: the rest still count
    for sock in held:
        sock.close()
    for _ in range(FLOOD_ROUNDS):
        try:
            socket.create_connection((host, port), timeout=10).close()
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default=os.environ.get("HANDSET_HOST"))
    parser.add_argument("--port", type=int, default=os.environ.get("HANDSET_PORT"))
    parser.add_argument("--param1", type=int, default=int(os.environ.get("HANDSET_PARAM1", 3)))
    parser.add_argument("--param2", type=int, default=int(os.environ.get("HANDSET_PARAM2", 12)))
    parser.add_argument("--timeout", type=float, default=45)
    parser.add_argument("--mistake", choices=sorted(MISTAKES))
    parser.add_argument("--pid-file")
    parser.add_argument("--list-mistakes", action="store_true")
    args = parser.parse_args()
    if args.list_mistakes:
        for name, what in MISTAKES.items():
            print("%-22s %s" % (name, what))
        return 0
    if args.pid_file:
        with open(args.pid_file, "a") as f:
            f.write("%d\n" % os.getpid())
    mistake = args.mistake
    if args.host is None or args.port is None:
        sys.exit("conform_client: no station: give --host and --port, or HANDSET_HOST/HANDSET_PORT")
    cnx = encode(b"CNX RQ", b"", 1, 0)
    if mistake == "malformed":
        cnx = b"S6CNX RQX11"
    if mistake == "over-100":
        cnx = cnx + b" " * (120 - len(cnx))
    session = [cnx, encode(b"CALL", b"5550001", args.param1, args.param2,
                           msb_first=mistake == "msd-first")]

    if mistake == "many-connections":
        flood(args.host, args.port)
    tries = TURNED_AWAY_TRIES if mistake == "many-connections" else 1

    def connect():
        made = socket.create_connection((args.host, args.port), timeout=10)
        made.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return made

    sock = connect()

    def send(request):
        if mistake == "split":
            sock.sendall(request[:4])
            time.sleep(0.5)
            sock.sendall(request[4:])
        elif mistake == "split-back-to-back":
            sock.sendall(request[:4])
            sock.sendall(request[4:])
        else:
            sock.sendall(request)

    pending = [b""]  # bytes of the next reply that came with the last one

    def read_reply(whole=True, first=False):
        data, pending[0] = pending[0], b""
        deadline = time.monotonic() + args.timeout
        while True:
            if whole and data:
                try:
                    size = reply_size(data)
                except Malformed as error:
                    print("malformed reply: %s" % error, file=sys.stderr)
                    if mistake == "hang-after-malformed":
                        hang()
                    sys.exit(1)
                if size:
                    print(data[:size].decode("latin-1"))
                    pending[0] = data[size:]
                    return data[:size]
            left = deadline - time.monotonic()
            if left <= 0:
                print("no reply within %g s" % args.timeout, file=sys.stderr)
                if mistake == "hang-after-silence":
                    hang()
                sys.exit(1)
            sock.settimeout(left)
            try:
                chunk = sock.recv(256)
            except socket.timeout:
                continue
            except ConnectionResetError:
                if first and tries > 1:
                    raise TurnedAway()
                print("the station reset the connection", file=sys.stderr)
                if mistake == "hang-after-reset":
                    hang()
                if mistake == "signal-on-reset":
                    os.abort()
                sys.exit(1)
            if not chunk:
                if first and tries > 1 and not data:
                    raise TurnedAway()
                print("the station closed the connection", file=sys.stderr)
                if mistake == "hang-after-close":
                    hang()
                sys.exit(1)
            data += chunk
            if not whole:
                return data
            if mistake == "no-reassembly":
                try:
                    size = reply_size(data)
                except Malformed:
                    size = 0
                if not size:
                    print("reply cut short: %r" % data, file=sys.stderr)
                    sys.exit(1)

    if mistake == "connect-only":
        sock.close()
        return 0
    if mistake == "no-call":
        session = session[:1]
    try:
        if mistake == "pipelined":
            send(session[0] + session[1])
            read_reply()
            read_reply()
        else:
            for number, request in enumerate(session):
                while True:
                    send(request)
                    try:
                        read_reply(whole=mistake != "pieces-pipelined", first=number == 0)
                        break
                    except TurnedAway:
                        # A full station: try again a little later.
                        tries -= 1
                        sock.close()
                        time.sleep(0.2)
                        sock = connect()
    except OSError as error:
        print("connection failed: %s" % error, file=sys.stderr)
        return 1
    sock.close()
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    sys.exit(main())
