"""The protocol's fields on the wire, for the stand-ins: each field a kind
letter (S text, I integer), a length character (48 + count) and its bytes,
integers least significant digit first. next_field() frames a stream one
field at a time; decode_fields() reads only well-formed messages; Codec
reads as the station does, malformed bytes included, and can make a planted
mistake."""

ACCEPTED = b"5550001"
WITH_ARGUMENT = (b"CALL", b"ACCEPTED", b"BUSY", b"UNREACH", b"END")


class Unanswered(Exception):
    """A request the station (with its mistake) reads and leaves unanswered."""


def signed(byte):
    return byte - 256 if byte >= 128 else byte


def wrap32(value):
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value >= 1 << 31 else value


def encode_int(value, msb_first=False):
    digits = b""
    while True:
        quotient = int(value / 10)  # truncating, as the encoder divides
        digits += bytes([48 + value - quotient * 10])
        value = quotient
        if value == 0:
            break
    if msb_first:
        digits = digits[::-1]
    return b"I" + bytes([48 + len(digits)]) + digits


def encode_str(text):
    return b"S" + bytes([48 + len(text)]) + text


def encode(name, argument, param1, param2, msb_first=False):
    """A message as the station writes it: the argument only for the names
    that carry one, no param2 for CNX RQ."""
    wire = encode_str(name)
    if name in WITH_ARGUMENT:
        wire += encode_str(argument)
    wire += encode_int(param1, msb_first)
    if name != b"CNX RQ":
        wire += encode_int(param2, msb_first)
    return wire


def next_field(data, at):
    """The field that starts at `at` in a stream: (kind letter, count, its
    bytes, None until they have all come); None until its kind letter and
    length character have come. Judging a kind or count is the reader's."""
    if len(data) < at + 2:
        return None
    kind, count = data[at:at + 1], data[at + 1] - 48
    body = data[at + 2:at + 2 + max(count, 0)]
    return kind, count, body if len(body) == max(count, 0) else None


def decode_fields(data):
    """The fields of a well-formed message (bytes and ints), or None."""
    fields, at = [], 0
    while at + 2 <= len(data):
        kind, count, body = next_field(data, at)
        if count < 0 or body is None:
            return None
        if kind == b"S":
            fields.append(body)
        elif kind == b"I":
            value = 0
            for digit in reversed(body):
                value = value * 10 + digit - 48
            fields.append(value)
        else:
            return None
        at += 2 + count
    return fields if at == len(data) else None


class Codec:
    """Reads requests as the station does (`buf` padded with NULs beyond what
    was received), with `mistake` (a name of standins.MISTAKES, or None)."""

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

    def encode(self, name, argument, param1, param2):
        return encode(name, argument, param1, param2, msb_first=self.mistake == "msb-first")
