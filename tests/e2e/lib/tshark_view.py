"""What the dissector shows for a capture, read from tshark's PDML output.

Every run fails if tshark reports a Lua error, on standard error (the script
did not load) or in the tree (the dissector failed on a packet).
"""
import os
import shlex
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
    time: float = 0.0                # the frame's capture time, seconds since the epoch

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


def _message(frame, time, proto):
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
    return Shown(frame, proto.get("showname"), fields, experts, wire, time)


def lua_plugin_folders(tshark):
    """Wireshark's Lua plugin folders: {"Global": path, "Personal": path}."""
    out = subprocess.run([tshark, "-G", "folders"], capture_output=True, timeout=60).stdout
    folders = {}
    for line in out.decode("utf-8", "replace").splitlines():
        label, _, path = line.partition(":")
        if label in ("Global Lua Plugins", "Personal Lua Plugins"):
            folders[label.split()[0]] = path.strip()
    return folders


def _installed_copies(tshark):
    return [os.path.join(folder, "basestation.lua") for folder in lua_plugin_folders(tshark).values()
            if os.path.isfile(os.path.join(folder, "basestation.lua"))]


def can_hide_folders():
    """Whether a mount namespace can be made here (needs root)."""
    return subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode == 0


def tshark_command(tshark, dissector, args, global_plugins=None):
    """tshark with `dissector` loaded (None: no -X option), run so that the copy under test is the
    one in effect: a copy in Wireshark's plugin folders (an installed package)
    would load first and this one would step aside. Such folders are hidden
    in a mount namespace of the run's own; with `global_plugins`, that folder
    stands in the global Lua plugin folder instead, as a package would put it."""
    command = [tshark] + (["-X", "lua_script:" + dissector] if dissector else []) + list(args)
    hidden = sorted({os.path.dirname(path) for path in _installed_copies(tshark)})
    mounts = [("tmpfs", folder) for folder in hidden]
    if global_plugins is not None:
        folder = lua_plugin_folders(tshark)["Global"]
        mounts = [m for m in mounts if m[1] != folder] + [(global_plugins, folder)]
    if not mounts:
        return command
    if not can_hide_folders():
        raise AssertionError("a basestation.lua in %s would be tested instead of %s, and no "
                             "mount namespace can hide it here: run as root, or remove the "
                             "package" % (" and ".join(hidden), dissector))
    script = " && ".join(("mount -t tmpfs tmpfs %s" % shlex.quote(folder)) if source == "tmpfs"
                         else "mount --bind %s %s" % (shlex.quote(source), shlex.quote(folder))
                         for source, folder in mounts)
    return ["unshare", "-m", "sh", "-c", script + ' && exec "$@"', "tshark"] + command


def run_tshark(tshark, dissector, capture, *extra):
    """Runs tshark (two passes) with the dissector; returns its stdout."""
    proc = subprocess.run(tshark_command(tshark, dissector, ["-2", "-r", capture] + list(extra)),
                          capture_output=True, timeout=120)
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
        time = float(packet.find("proto[@name='geninfo']/field[@name='timestamp']").get("value"))
        # A failing Lua dissector leaves an error item, wherever it was.
        for node in packet.iter("field"):
            if node.get("name") == "_ws.lua.error":
                raise AssertionError("Lua error in frame %d: %s" % (frame, node.get("showname")))
        for proto in packet.iter("proto"):
            if proto.get("name") == "basestation":
                shown.append(_message(frame, time, proto))
    return shown


def info_column(tshark, dissector, capture):
    """The Info column of every frame."""
    out = run_tshark(tshark, dissector, capture, "-T", "fields", "-e", "_ws.col.Info")
    return out.decode("utf-8", "replace").splitlines()
