#!/usr/bin/env python3
"""The dissector on captures built here byte for byte with text2pcap: the
worked exchanges, reassembly, pairing, malformed input and the extreme
integers, each checked field by field.

Usage: dissector_test.py --dissector LUA --workdir DIR [--tshark PATH] [unittest args]
"""
import argparse
import os
import shutil
import subprocess
import sys
import unittest

import tshark_view

ARGS = None
STATION = 1810
REQ, REP = ">", "<"  # a segment to the station, and from it

INT_MIN_WIRE = b"I:(,*-(,),/."
INT_MAX_WIRE = b"I:7463847412"


def capture(name, conversations, station_port=STATION):
    """Writes a capture of one TCP conversation per (client port, segments)
    pair, segments being (direction, seconds, bytes); returns its path."""
    parts = []
    for client_port, segments in conversations:
        text = "".join("%s %.6f %s\n" % ("<" if direction == REQ else ">", 1000 + seconds,
                                          data.hex())
                       for direction, seconds, data in segments)
        dump = os.path.join(ARGS.workdir, "%s.%d.txt" % (name, client_port))
        with open(dump, "w") as f:
            f.write(text)
        part = dump[:-len("txt")] + "pcapng"
        # text2pcap: '<' lines go from the first port given to the second.
        subprocess.run([ARGS.text2pcap, "-q", "-D", "-t", "%s.%f",
                        "-T", "%d,%d" % (client_port, station_port),
                        "-r", r"^(?<dir>[<>])\s(?<time>\d+\.\d+)\s(?<data>[0-9a-fA-F]+)$",
                        dump, part], check=True, stdout=subprocess.DEVNULL)
        parts.append(part)
    path = os.path.join(ARGS.workdir, name + ".pcapng")
    subprocess.run([ARGS.mergecap, "-w", path] + parts, check=True, stdout=subprocess.DEVNULL)
    return path


def shown(path, *extra):
    return tshark_view.messages(ARGS.tshark, ARGS.dissector, path, *extra)


def fields_of(message):
    """(frame, direction, name, argument, param1, param2) as shown."""
    def number(name):
        value = message.one(name)
        return None if value is None else int(value)
    return (message.frame, message.one("basestation.direction"), message.one("basestation.name"),
            message.one("basestation.argument"), number("basestation.param1"),
            number("basestation.param2"))


class WellFormed(unittest.TestCase):
    """The worked exchanges of the protocol, both ways, paired."""

    EXCHANGES = [  # request, its reply, and how they read
        (b"S6CNX RQI17", ("CNX RQ", None, 7, None),
         b"S6CNX OKI10I46976", ("CNX OK", None, 0, 6796)),
        (b"S4CALLS75550001I13I221", ("CALL", "5550001", 3, 12),
         b"S8ACCEPTEDS75550001I13I221", ("ACCEPTED", "5550001", 3, 12)),
        (b"S4CALLS75550002I13I221", ("CALL", "5550002", 3, 12),
         b"S4BUSYS75550002I13I221", ("BUSY", "5550002", 3, 12)),
        (b"S9DECONN RQI10I10", ("DECONN RQ", None, 0, 0),
         b"S0I10I10", ("", None, 0, 0)),
    ]

    @classmethod
    def setUpClass(cls):
        # Each reply comes a different time after its request: 0.5, 1.5, ...
        segments = []
        for index, (request, _, reply, _) in enumerate(cls.EXCHANGES):
            segments.append((REQ, 10.0 * index, request))
            segments.append((REP, 10.0 * index + 0.5 + index, reply))
        cls.path = capture("well_formed", [(40001, segments)])
        cls.messages = shown(cls.path)

    def test_fields_wire_and_no_warnings(self):
        expected = []
        for index, (request, request_reads, reply, reply_reads) in enumerate(self.EXCHANGES):
            expected.append(((2 * index + 1, "request") + request_reads, request))
            expected.append(((2 * index + 2, "reply") + reply_reads, reply))
        self.assertEqual([(fields_of(m), m.wire) for m in self.messages], expected)
        self.assertEqual([m.experts for m in self.messages], [[]] * len(expected))

    def test_pairing_and_time(self):
        for index in range(len(self.EXCHANGES)):
            request, reply = self.messages[2 * index], self.messages[2 * index + 1]
            with self.subTest(exchange=index):
                self.assertEqual(request.one("basestation.response_in"), str(reply.frame))
                self.assertEqual(reply.one("basestation.request_in"), str(request.frame))
                self.assertAlmostEqual(float(reply.one("basestation.time")), 0.5 + index, places=6)
                self.assertIsNone(request.one("basestation.time"))

    def test_info_column(self):
        self.assertEqual(tshark_view.info_column(ARGS.tshark, ARGS.dissector, self.path),
                         ["CNX RQ 7", "CNX OK 0 6796",
                          "CALL 5550001 3 12", "ACCEPTED 5550001 3 12",
                          "CALL 5550002 3 12", "BUSY 5550002 3 12",
                          "DECONN RQ 0 0", "(empty) 0 0"])


class Segments(unittest.TestCase):
    """How messages map onto TCP segments, and what that does to pairing."""

    def test_request_split_over_two_segments(self):
        messages = shown(capture("split", [(40002, [
            (REQ, 0.0, b"S4CALLS755"), (REQ, 0.2, b"50001I13I221"),
            (REP, 3.0, b"S8ACCEPTEDS75550001I13I221")])]))
        self.assertEqual([fields_of(m) for m in messages],
                         [(2, "request", "CALL", "5550001", 3, 12),
                          (3, "reply", "ACCEPTED", "5550001", 3, 12)])
        self.assertEqual(messages[0].wire, b"S4CALLS75550001I13I221")
        self.assertEqual(messages[0].expert_ids(), ["pieces"])
        # The station can answer only once the last piece is in.
        self.assertEqual(messages[1].one("basestation.request_in"), "2")
        self.assertAlmostEqual(float(messages[1].one("basestation.time")), 2.8, places=6)

    def test_request_cut_over_three_segments(self):
        messages = shown(capture("three_pieces", [(40009, [
            (REQ, 0.0, b"S4CA"), (REQ, 0.1, b"LLS7555"), (REQ, 0.2, b"0001I13I221"),
            (REP, 3.0, b"S8ACCEPTEDS75550001I13I221")])]))
        self.assertEqual([fields_of(m) for m in messages],
                         [(3, "request", "CALL", "5550001", 3, 12),
                          (4, "reply", "ACCEPTED", "5550001", 3, 12)])
        self.assertEqual(messages[0].wire, b"S4CALLS75550001I13I221")
        self.assertEqual([m.expert_ids() for m in messages], [["pieces"], []])
        self.assertEqual(messages[1].one("basestation.request_in"), "3")
        self.assertAlmostEqual(float(messages[1].one("basestation.time")), 2.8, places=6)

    def test_a_reply_ends_the_request_it_answers(self):
        # The station read "S9CALL" alone and answered it; the bytes after
        # that reply are the next receive, never the rest of that request.
        # The trailing "S0" is read with the CALL and dropped, answered by
        # nothing; the reply after it ends it too.
        messages = shown(capture("reply_ends_request", [(40010, [
            (REQ, 0.0, b"S9CALL"), (REP, 2.0, b"S4BUSYS0I10I10"),
            (REQ, 2.5, b"S4CALLS75550001I13I221S0"), (REP, 6.0, b"S8ACCEPTEDS75550001I13I221"),
            (REQ, 6.5, b"S6CNX RQI11"), (REP, 10.0, b"S6CNX OKI10I46976")])]))
        self.assertEqual([(fields_of(m), m.wire) for m in messages], [
            ((1, "request", "CALL", "", 0, 0), b"S9CALL"),
            ((2, "reply", "BUSY", "", 0, 0), b"S4BUSYS0I10I10"),
            ((3, "request", "CALL", "5550001", 3, 12), b"S4CALLS75550001I13I221"),
            ((3, "request", "", None, 0, 0), b"S0"),
            ((4, "reply", "ACCEPTED", "5550001", 3, 12), b"S8ACCEPTEDS75550001I13I221"),
            ((5, "request", "CNX RQ", None, 1, None), b"S6CNX RQI11"),
            ((6, "reply", "CNX OK", None, 0, 6796), b"S6CNX OKI10I46976")])
        self.assertEqual(messages[0].expert_ids(), ["past_end"] * 4)
        self.assertEqual(messages[3].expert_ids(), ["after_first", "past_end", "past_end",
                                                    "unknown_name"])
        self.assertEqual([m.expert_ids() for m in messages[4:]], [[], [], []])
        self.assertEqual([m.one("basestation.response_in") for m in messages],
                         ["2", None, "4", None, None, "6", None])
        self.assertEqual([m.one("basestation.request_in") for m in messages],
                         [None, "1", None, None, "3", None, "5"])
        self.assertAlmostEqual(float(messages[1].one("basestation.time")), 2.0, places=6)
        self.assertAlmostEqual(float(messages[6].one("basestation.time")), 3.5, places=6)

    def test_field_split_inside_its_digits(self):
        messages = shown(capture("split_digits", [(40003, [
            (REQ, 0.0, b"S6CNX RQI:74638"), (REQ, 0.1, b"47412")])]))
        self.assertEqual([fields_of(m) for m in messages],
                         [(2, "request", "CNX RQ", None, 2147483647, None)])

    def test_two_requests_in_one_segment_pair_only_the_first(self):
        messages = shown(capture("two_in_one", [(40004, [
            (REQ, 0.0, b"S6CNX RQI11S4CALLS75550001I13I221"),
            (REP, 2.0, b"S6CNX OKI10I46976"),
            (REQ, 3.0, b"S9DECONN RQI10I10"),
            (REP, 7.0, b"S0I10I10")])]))
        self.assertEqual([fields_of(m) for m in messages],
                         [(1, "request", "CNX RQ", None, 1, None),
                          (1, "request", "CALL", "5550001", 3, 12),
                          (2, "reply", "CNX OK", None, 0, 6796),
                          (3, "request", "DECONN RQ", None, 0, 0),
                          (4, "reply", "", None, 0, 0)])
        self.assertEqual([m.expert_ids() for m in messages], [[], ["after_first"], [], [], []])
        self.assertIn("answers only the first", messages[1].experts[0][1])
        # The dropped request is never answered; the next reply goes with the next request.
        self.assertEqual([m.one("basestation.response_in") for m in messages],
                         ["2", None, None, "4", None])
        self.assertEqual([m.one("basestation.request_in") for m in messages],
                         [None, None, "1", None, "3"])

    def test_replies_in_one_segment_are_not_warned(self):
        messages = shown(capture("replies_together", [(40005, [
            (REQ, 0.0, b"S6CNX RQI11"), (REQ, 0.5, b"S6CNX RQI12"),
            (REP, 4.0, b"S6CNX OKI10I46976S6CNX OKI10I46976")])]))
        self.assertEqual([m.expert_ids() for m in messages], [[], [], [], []])
        self.assertEqual([m.one("basestation.request_in") for m in messages[2:]], ["1", "2"])

    def test_pairing_is_per_conversation(self):
        messages = shown(capture("interleaved", [
            (40006, [(REQ, 0.0, b"S6CNX RQI11"), (REP, 3.0, b"S6CNX OKI10I46976")]),
            (40007, [(REQ, 1.0, b"S6CNX RQI12"), (REP, 1.5, b"S6CNX OKI10I46976")])]))
        by_frame = {m.frame: m for m in messages}
        # Frames by time: 1 A request, 2 B request, 3 B reply, 4 A reply.
        self.assertEqual(by_frame[3].one("basestation.request_in"), "2")
        self.assertEqual(by_frame[4].one("basestation.request_in"), "1")
        self.assertAlmostEqual(float(by_frame[3].one("basestation.time")), 0.5, places=6)
        self.assertAlmostEqual(float(by_frame[4].one("basestation.time")), 3.0, places=6)

    def test_decode_as_on_another_port(self):
        path = capture("other_port", [(40008, [
            (REQ, 0.0, b"S6CNX RQI11"), (REP, 1.0, b"S6CNX OKI10I46976")])], station_port=4000)
        self.assertEqual(shown(path), [])
        messages = shown(path, "-d", "tcp.port==4000,basestation")
        self.assertEqual([fields_of(m) for m in messages],
                         [(1, "request", "CNX RQ", None, 1, None),
                          (2, "reply", "CNX OK", None, 0, 6796)])
        self.assertEqual(messages[1].one("basestation.request_in"), "1")


# One request each, alone in its conversation: the wire text, how it reads
# (name, argument, param1, param2) and the expert infos it raises.
MALFORMED = [
    ("negative count in a name", b"S/I17I10", ("", None, 7, 0),
     ["count_not_positive", "unknown_name"]),
    ("negative count in an integer", b"S3NYII/I10", ("NYI", None, 0, 0), ["count_not_positive"]),
    ("high byte as a length: count -175", b"S6CNX RQI\x81", ("CNX RQ", None, 0, None),
     ["count_not_positive"]),
    ("integer with count zero", b"S6CNX RQI0", ("CNX RQ", None, 0, None), ["count_not_positive"]),
    ("name of 30 characters", b"SN" + b"N" * 30 + b"I11I12", ("N" * 29, None, 1, 2),
     ["text_cut", "unknown_name"]),
    ("argument of 22 characters", b"S4CALLSF" + b"1234567890" * 2 + b"12I10I10",
     ("CALL", "123456789012345678901", 0, 0), ["text_cut"]),
    ("letters as digits", b"S6CNX RQI1A", ("CNX RQ", None, 17, None), ["digit"]),
    ("unknown name", b"S5HELLOI10I10", ("HELLO", None, 0, 0), ["unknown_name"]),
    ("NUL inside a name", b"S6CALL\x00XS75550001I10I10", ("CALL", "5550001", 0, 0), ["text_nul"]),
    ("wrong field letter", b"X6CNX RQS17", ("CNX RQ", None, 7, None), ["kind", "kind"]),
    # Negative digits as the encoder writes them are no fault; mixed with
    # positive ones they are.
    ("-12 and INT_MIN", b"S4CALLS75550002I2./" + INT_MIN_WIRE, ("CALL", "5550002", -12, -2147483648),
     []),
    ("digits of both signs", b"S6CNX RQI2/1", ("CNX RQ", None, 9, None), ["digit"]),
    ("INT_MAX", b"S6CNX RQ" + INT_MAX_WIRE, ("CNX RQ", None, 2147483647, None), []),
    ("digits that wrap past 2^32", b"S6CNX RQI:1037694924", ("CNX RQ", None, 5, None), []),
]

# Messages cut short where their conversation ends: shown as far as they came.
UNFINISHED = [
    ("text cut short", REQ, b"S4CALLS75550", ("CALL", "5550", 0, 0),
     ["past_end", "past_end", "past_end"]),
    ("integer cut short", REQ, b"S6CNX RQI5123", ("CNX RQ", None, 0, None), ["past_end"]),
    ("length character missing", REQ, b"S6CNX RQI", ("CNX RQ", None, 0, None), ["past_end"]),
    ("reply cut short", REP, b"S8ACCEPTEDS7555", ("ACCEPTED", "555", 0, 0),
     ["past_end", "past_end", "past_end"]),
]


class Malformed(unittest.TestCase):
    """Bytes the station reads otherwise than a well-formed message, one
    conversation each in one capture."""

    @classmethod
    def setUpClass(cls):
        cls.first_port = 41000
        conversations = [(cls.first_port + i, [(REQ, float(i), wire)])
                         for i, (_, wire, _, _) in enumerate(MALFORMED)]
        cls.unfinished_port = 42000
        # Later than the others, so the messages come in table order.
        conversations += [(cls.unfinished_port + i, [(REQ, 100.0 + 10 * i, b"S6CNX RQI11"),
                                                     (REP, 101.0 + 10 * i, b"S6CNX OKI10I46976"),
                                                     (direction, 102.0 + 10 * i, wire)])
                          for i, (_, direction, wire, _, _) in enumerate(UNFINISHED)]
        cls.messages = shown(capture("malformed", conversations))

    def test_malformed_requests(self):
        self.assertEqual(len(self.messages), len(MALFORMED) + 3 * len(UNFINISHED))
        for (label, wire, reads, experts), message in zip(MALFORMED, self.messages):
            with self.subTest(label):
                self.assertEqual(fields_of(message)[1:], ("request",) + reads)
                self.assertEqual(message.expert_ids(), sorted(experts))

    def test_expert_texts_say_what_the_station_does(self):
        by_label = dict(zip([case[0] for case in MALFORMED], self.messages))
        checks = [("name of 30 characters", "text_cut", "keeps 29 of the name, the rest is cut"),
                  ("argument of 22 characters", "text_cut", "keeps 21 of the argument"),
                  ("negative count in a name", "unknown_name", "answers it with the empty reply"),
                  ("negative count in an integer", "count_not_positive", "count -1"),
                  ("letters as digits", "digit", "0x41"),
                  ("wrong field letter", "kind", "does not check it")]
        for label, expert, text in checks:
            with self.subTest(label):
                texts = [m for e, m in by_label[label].experts if e == expert]
                self.assertTrue(any(text in t for t in texts), texts)

    def test_unfinished_at_the_end_of_a_conversation(self):
        unfinished = self.messages[len(MALFORMED):]
        for i, (label, direction, wire, reads, experts) in enumerate(UNFINISHED):
            message = unfinished[3 * i + 2]
            with self.subTest(label):
                kind = "request" if direction == REQ else "reply"
                self.assertEqual(fields_of(message)[1:], (kind,) + reads)
                self.assertEqual(message.expert_ids(), sorted(experts))
                self.assertEqual(message.wire, wire)
                self.assertTrue(any("past the end" in t or "ends before" in t
                                    for _, t in message.experts))


class InstalledPackage(unittest.TestCase):
    """With the package installed, Wireshark loads the dissector from its
    global plugin folder; a copy loaded again through -X steps aside, once,
    and the installed one decodes."""

    def setUp(self):
        if not tshark_view.can_hide_folders():
            self.skipTest("no mount namespace here to stand in for an installed package")
        self.plugins = os.path.join(ARGS.workdir, "installed-plugins")
        os.makedirs(self.plugins, exist_ok=True)
        shutil.copy(ARGS.dissector, os.path.join(self.plugins, "basestation.lua"))
        self.path = capture("installed", [(40100, [
            (REQ, 0.0, b"S6CNX RQI11"), (REP, 1.0, b"S6CNX OKI10I46976")])])

    def run_tshark(self, dissector):
        command = tshark_view.tshark_command(
            ARGS.tshark, dissector, ["-2", "-r", self.path, "-T", "fields", "-e", "basestation.name"],
            global_plugins=self.plugins)
        proc = subprocess.run(command, capture_output=True, timeout=120)
        err = [line for line in proc.stderr.decode("utf-8", "replace").splitlines()
               if "Running as user" not in line]
        return proc.returncode, proc.stdout.decode().splitlines(), err

    def test_installed_copy_decodes_without_an_option(self):
        self.assertEqual(self.run_tshark(None), (0, ["CNX RQ", "CNX OK"], []))

    def test_a_second_copy_steps_aside_once(self):
        rc, out, err = self.run_tshark(ARGS.dissector)
        self.assertEqual((rc, out), (0, ["CNX RQ", "CNX OK"]))
        self.assertEqual(len(err), 1, err)
        self.assertTrue(err[0].startswith(ARGS.dissector + ": not loaded: a Base Station "
                                          "dissector is already loaded"), err)


# Shared with the handset's decode tests: the malformed texts both tools must
# flag, and how the dissector names each case.
SHARED_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                            "testdata", "malformed_wire.tsv")


def unescape_wire(text):
    """The table's wire text to bytes: \\xHH, \\0 and \\\\ escapes."""
    out, i = bytearray(), 0
    while i < len(text):
        if text[i] != "\\":
            out += text[i].encode("latin-1")
            i += 1
        elif text[i + 1] == "x":
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            out += b"\0" if text[i + 1] == "0" else b"\\"
            i += 2
    return bytes(out)


class SharedMalformedTable(unittest.TestCase):
    """Each text of the shared table as a station's reply, alone in its
    conversation after a request: the dissector raises exactly the ids the
    table gives (decode notes the same ones)."""

    def test_flags_as_the_table_says(self):
        rows = []
        with open(SHARED_TABLE, encoding="latin-1") as f:
            for line in f:
                line = line.rstrip("\n")
                if line and not line.startswith("#"):
                    label, wire, ids = line.split("\t")
                    rows.append((label, unescape_wire(wire), sorted(ids.split(","))))
        self.assertGreaterEqual(len(rows), 10)
        conversations = [(43000 + i, [(REQ, 10.0 * i, b"S6CNX RQI11"), (REP, 10.0 * i + 1, wire)])
                         for i, (_, wire, _) in enumerate(rows)]
        replies = [m for m in shown(capture("shared_table", conversations))
                   if m.one("basestation.direction") == "reply"]
        self.assertEqual(len(replies), len(rows))
        for (label, wire, ids), reply in zip(rows, replies):
            with self.subTest(label):
                self.assertEqual(reply.wire, wire)
                self.assertEqual(reply.expert_ids(), ids)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--dissector", required=True)
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--tshark", default="tshark")
    parser.add_argument("--text2pcap", default="text2pcap")
    parser.add_argument("--mergecap", default="mergecap")
    ARGS, rest = parser.parse_known_args()
    os.makedirs(ARGS.workdir, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
