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
import select
import socket
import sys
import time

PORT = 1810
CAPACITY = 10
ACCEPTED = b"5550001"
WITH_ARGUMENT = (b"CALL", b"ACCEPTED", b"BUSY", b"UNREACH", b"END")

# Each mistake, and what it does wrong.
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
}


class Lost(Exception):
    pass


class Unanswered(Exception):
    pass


def signed(byte):
    return byte - 256 if byte >= 128 else byte


def wrap32(value):
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value >= 1 << 31 else value


class Codec:
    def __init__(self, mistake):
        self.mistake = mistake

    def get_string(self, buf, pos, capacity):
        """(text, next position): the count's bytes, up to a NUL, cut to the
        field's capacity; a count at or below zero reads empty, two bytes."""
        if self.mistake == "letters-checked" and buf[pos:pos + 1] != b"S":
            return b"", pos + 2
        count = signed(buf[pos + 1]) - 48
        if count <= 0:
            return b"", pos + 2
        text = buf[pos + 2:pos + 2 + count].split(b"\0")[0]
        return text[:capacity], pos + 2 + count

    def get_int(self, buf, pos):
        if self.mistake == "letters-checked" and buf[pos:pos + 1] != b"I":
            return 0, pos + 2
        count = signed(buf[pos + 1]) - 48
        if count <= 0:
            return 0, pos + 2
        if self.mistake == "mute-on-overflow" and count > 10 and \
                buf[pos + 2:pos + 2 + count].isdigit():
            raise Unanswered()
        digits = [signed(b) - 48 for b in buf[pos + 2:pos + 2 + count]]
        if self.mistake == "digits-validated":
            digits = [d if 0 <= d <= 9 else 0 for d in digits]
        value = 0
        for digit in reversed(digits):
            value = value * 10 + digit
        if self.mistake == "saturate":
            return max(-2 ** 31, min(2 ** 31 - 1, value)), pos + 2 + count
        return wrap32(value), pos + 2 + count

    def decode(self, buf):
        """(name, argument, param1, param2, bytes taken)."""
        name, pos = self.get_string(buf, 0, 29)
        argument = b""
        if self.is_name(name, WITH_ARGUMENT):
            argument, pos = self.get_string(buf, pos, 21)
        param1, pos = self.get_int(buf, pos)
        param2 = 0
        if not self.is_name(name, (b"CNX RQ",)):
            param2, pos = self.get_int(buf, pos)
        return name, argument, param1, param2, pos

    def is_name(self, name, names):
        if self.mistake == "case-blind":
            return name.upper() in names
        return name in names

    def put_int(self, value):
        digits = b""
        while True:
            digits += bytes([48 + int(abs(value) % 10 * (1 if value >= 0 else -1))])
            value = int(value / 10)
            if value == 0:
                break
        if self.mistake == "msb-first":
            digits = digits[::-1]
        return b"I" + bytes([48 + len(digits)]) + digits

    def encode(self, name, argument, param1, param2):
        wire = b"S" + bytes([48 + len(name)]) + name
        if name in WITH_ARGUMENT:
            wire += b"S" + bytes([48 + len(argument)]) + argument
        wire += self.put_int(param1)
        if name != b"CNX RQ":
            wire += self.put_int(param2)
        return wire


class Station:
    def __init__(self, mistake):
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
        self.service(self.clients[self.cursor])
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mistake", choices=sorted(MISTAKES))
    parser.add_argument("--list-mistakes", action="store_true")
    args = parser.parse_args()
    if args.list_mistakes:
        for name, what in MISTAKES.items():
            print("%-18s %s" % (name, what))
        return 0
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        listener.bind(("0.0.0.0", PORT))
        listener.listen(20)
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
    station = Station(args.mistake)
    try:
        station.run(listener)
    except Lost:
        sys.stderr.write("BaseStation:A connection was forcibly closed by a peer\n")
        sys.stderr.flush()
        print("connection lost")
        print("retcode=1")
        return 0 if args.mistake == "exit-zero" else 1


if __name__ == "__main__":
    sys.exit(main())
