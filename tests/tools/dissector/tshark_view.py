"""What the dissector shows for a capture, read from tshark's PDML output.

Every run fails if tshark reports a Lua error, on standard error (the script
did not load) or in the tree (the dissector failed on a packet).
"""
import subprocess
import xml.etree.ElementTree as ET
from dataclasses import dataclass, field


@dataclass
class Shown:
    """One message as the dissector shows it."""
    frame: int
    summary: str                     # the protocol line: "Request: CALL 5550001 3 12"
    fields: dict                     # basestation.* field name -> list of shown values
    experts: list = field(default_factory=list)  # (expert id, message) in tree order
    wire: bytes = b""                # the message rebuilt from its wire-field subtree

    def one(self, name):
        values = self.fields.get(name, [])
        if len(values) > 1:
            raise AssertionError("%s shown %d times in frame %d" % (name, len(values), self.frame))
        return values[0] if values else None

    def expert_ids(self):
        return sorted(e for e, _ in self.experts)


def _rebuilt_field(node):
    """A wire field's bytes from its kind, length character and raw bytes."""
    data = b""
    for part in ("basestation.field.kind", "basestation.field.length_char",
                 "basestation.field.raw"):
        sub = node.find("field[@name='%s']" % part)
        if sub is not None:
            data += bytes.fromhex(sub.get("value"))
    return data


def _message(frame, proto):
    fields, experts, wire = {}, [], b""
    for node in proto.iter("field"):
        name = node.get("name")
        if name == "_ws.expert":
            ids = [f.get("name") for f in node if f.get("name", "").startswith("basestation.")]
            message = node.find("field[@name='_ws.expert.message']")
            experts.append((ids[0].split(".", 1)[1] if ids else "?",
                            message.get("show") if message is not None else ""))
        elif name == "basestation.field" and node.find("field[@name='basestation.field.kind']") is not None:
            wire += _rebuilt_field(node)
        elif name and name.startswith("basestation."):
            fields.setdefault(name, []).append(node.get("show"))
    return Shown(frame, proto.get("showname"), fields, experts, wire)


def run_tshark(tshark, dissector, capture, *extra):
    """Runs tshark (two passes) with the dissector; returns its stdout."""
    proc = subprocess.run([tshark, "-2", "-X", "lua_script:" + dissector, "-r", capture] +
                          list(extra), capture_output=True, timeout=120)
    err = proc.stderr.decode("utf-8", "replace")
    problems = [line for line in err.splitlines() if "Running as user" not in line and line.strip()]
    if proc.returncode != 0 or problems:
        raise AssertionError("tshark rc=%d, stderr:\n%s" % (proc.returncode, err))
    return proc.stdout


def messages(tshark, dissector, capture, *extra):
    """Every message shown in `capture`, in frame order."""
    root = ET.fromstring(run_tshark(tshark, dissector, capture, "-T", "pdml", *extra))
    shown = []
    for packet in root.findall("packet"):
        frame = int(packet.find("proto[@name='geninfo']/field[@name='num']").get("show"))
        # A failing Lua dissector leaves an error item, wherever it was.
        for node in packet.iter("field"):
            if node.get("name") == "_ws.lua.error":
                raise AssertionError("Lua error in frame %d: %s" % (frame, node.get("showname")))
        for proto in packet.iter("proto"):
            if proto.get("name") == "basestation":
                shown.append(_message(frame, proto))
    return shown


def info_column(tshark, dissector, capture):
    """The Info column of every frame."""
    out = run_tshark(tshark, dissector, capture, "-T", "fields", "-e", "_ws.col.Info")
    return out.decode("utf-8", "replace").splitlines()
