"""Drives a real station process over TCP port 1810 for end-to-end tests:
the station under test, a client of it, and how a run ends.

Meant to run inside tests/e2e/netns.sh, where port 1810 is free and private.
"""
import collections
import os
import shlex
import socket
import struct
import subprocess
import time

from harness import expect, lines

PORT = 1810
PASS_SECONDS = 4.0  # two 1 s pauses plus the 2 s poll of the listening socket
CNX_RQ = b"S6CNX RQI11"
CNX_OK = b"S6CNX OKI10I46976"


def listening(port, pid=None):
    """True when something listens on `port` (read from /proc, so no client
    connection is spent on finding out); with `pid`, in the network of that
    process (a station in a namespace of its own)."""
    where = "/proc/net" if pid is None else "/proc/%d/net" % pid
    for table in (where + "/tcp", where + "/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    local, state = fields[1], fields[3]
                    if state == "0A" and int(local.split(":")[1], 16) == port:
                        return True
        except FileNotFoundError:
            pass
    return False


def descendants(pid):
    """The processes started by `pid`, and theirs, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as f:
                # The parent follows the command name, which may hold blanks.
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            children.setdefault(parent, []).append(int(entry))
        except (OSError, ValueError, IndexError):
            pass
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def ancestors():
    """This process and the ones that started it, up to the first of its PID
    namespace (netns.sh's shell, whose command line names the test's)."""
    found, pid = set(), os.getpid()
    while pid > 0 and pid not in found:
        found.add(pid)
        try:
            with open("/proc/%d/stat" % pid) as f:
                pid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            break
    return found


def process_identity(pid):
    """(start time, network namespace) of a live process, or None for one
    gone or ended unreaped (a zombie is not alive)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        if fields[0] == "Z":
            return None
        return fields[19], os.readlink("/proc/%d/ns/net" % pid)
    except (OSError, IndexError):
        return None


def process_tree(pid):
    """What `pid` has started (and theirs), as {pid: (start time, network
    namespace)}: to tell later which of them still live, pids reused by
    other processes aside."""
    tree = {}
    for child in descendants(pid):
        identity = process_identity(child)
        if identity:
            tree[child] = identity
    return tree


def left_of(tree):
    """The processes of process_tree() still alive, and every process now
    in one of the network namespaces they were in but our own: what a run
    left behind. Empty when nothing is."""
    ours = os.readlink("/proc/self/ns/net")
    spaces = {space for _, space in tree.values()} - {ours}
    # Each process looked at once: it may end between two looks.
    left = set()
    for pid, identity in tree.items():
        now = process_identity(pid)
        if now and now[0] == identity[0]:
            left.add(pid)
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            identity = process_identity(int(entry))
            if identity and identity[1] in spaces:
                left.add(int(entry))
    return sorted(left)


def commands_with(match):
    """The live processes (a zombie is not one) whose command line's words
    `match(words)` accepts."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                words = f.read().split(b"\0")
        except OSError:
            continue
        if words and match(words) and process_identity(int(entry)):
            found.append(int(entry))
    return found


def kill_all(pids):
    """Ends what a failed run left behind, so the test leaves nothing either."""
    for pid in pids:
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass


def listening_under(port, pid):
    """True when something listens on `port` here, or in the network of a
    process `pid` started (a station in a namespace of its own)."""
    return listening(port) or any(listening(port, child) for child in descendants(pid))


def wait_listening(what, port=PORT, proc=None, timeout=60.0):
    """Waits until something listens on `port`. Fails with `what` after
    `timeout`, or at once when `proc`, the program that should listen, ended
    (its status shown)."""
    deadline = time.monotonic() + timeout
    while not listening(port):
        ended = proc is not None and proc.poll() is not None
        expect(time.monotonic() < deadline and not ended, what,
               None if proc is None else proc.returncode)
        time.sleep(0.02)


def unresolved_host_lines(host, program="handset"):
    """What `program` says of a name it cannot look up, in a namespace
    without a name server: the name unknown (only /etc/hosts asked), or no
    name server answered (resolv.conf names one out of reach)."""
    start = "%s: cannot resolve host '%s': " % (program, host)
    return [start + "the name has no IPv4 address (check its spelling, or give the address)",
            start + "Temporary failure in name resolution (no name server answered: check the "
            "network, try again, or give the address)"]


class Station:
    """The station program under test. The command comes from --station (a
    path, or a command line such as a Wine loader and an .exe)."""

    def __init__(self, command, start_timeout=60.0, wait_listening=True, closed=()):
        """`closed`: standard descriptors (0, 1, 2) the station starts without,
        as a careless operator's `<&- >&- 2>&-` would leave them."""
        self.argv = shlex.split(command)

        def close_descriptors():
            for fd in closed:
                os.close(fd)

        self.proc = subprocess.Popen(self.argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL,
                                     preexec_fn=close_descriptors if closed else None)
        if wait_listening:
            deadline = time.monotonic() + start_timeout
            while not listening(PORT):
                if self.proc.poll() is not None:
                    raise AssertionError("station ended before listening: rc=%s" % self.proc.returncode)
                if time.monotonic() > deadline:
                    raise AssertionError("station not listening after %.0f s" % start_timeout)
                time.sleep(0.05)

    def finish(self, timeout=60.0):
        """Waits for the end of the run: (exit status, stdout lines, stderr lines).
        Windows line ends are folded so both programs compare line for line."""
        deadline = time.monotonic() + timeout
        ended_at = None
        while True:
            try:
                out, err = self.proc.communicate(timeout=0.5)
                break
            except subprocess.TimeoutExpired as partial:
                # Under Wine the first program of a namespace starts Wine's
                # services, which keep its pipes open while another Wine
                # program (a relay) lives: once it has ended, what it wrote is
                # all there, and the end of the pipes is not waited for.
                if self.proc.poll() is not None:
                    ended_at = ended_at or time.monotonic()
                    if time.monotonic() - ended_at > 2:
                        out, err = partial.output, partial.stderr
                        break
                elif time.monotonic() > deadline:
                    self.proc.kill()
                    out, err = self._leftovers()
                    raise AssertionError("station still running after %.0f s; stdout=%r "
                                         "stderr=%r" % (timeout, out, err))
        return self.proc.returncode, lines(out), lines(err)

    def _leftovers(self):
        """What a killed station wrote, without waiting on pipes that Wine's
        services may hold (see finish)."""
        try:
            return self.proc.communicate(timeout=5)
        except subprocess.TimeoutExpired as partial:
            self.proc.wait()
            return partial.output, partial.stderr

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            try:
                self._leftovers()
            except ValueError:  # a test closed one of the pipes
                self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.kill()


def connect(port=PORT, timeout=30.0):
    """A client's socket, each send leaving at once (no Nagle wait)."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return sock


def reset(sock):
    """Closes with a TCP reset, as a crashed handset would."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def read_to_end(sock):
    """Every byte `sock` receives until its peer ends its sending side."""
    data = bytearray()
    while True:
        piece = sock.recv(1 << 16)
        if not piece:
            return bytes(data)
        data += piece


class Client:
    """One handset connection: raw bytes out, raw bytes in."""

    def __init__(self, timeout=30.0):
        self.sock = connect(timeout=timeout)

    def prove_accepted(self, timeout=60.0):
        """Proves that the station accepted this connection the way a client
        sees it on every platform: a request got its reply. (The kernel's
        connection table is no proof: under Wine the connection is accepted
        there before the program's own accept, and a reset in between fails
        that accept.)"""
        got = self.request(CNX_RQ, timeout)
        if got != CNX_OK:
            raise AssertionError("proof of acceptance: expected %r, got %r" % (CNX_OK, got))

    def send(self, data):
        self.sock.sendall(data)

    def recv(self, timeout=30.0):
        """One reply (the station sends each reply in one send); b"" when the
        station closed the connection."""
        self.sock.settimeout(timeout)
        return self.sock.recv(1000)

    def request(self, data, timeout=30.0):
        self.send(data)
        return self.recv(timeout)

    def reset(self):
        reset(self.sock)

    def close(self):
        self.sock.close()


def end_run_with_reset(station, client):
    """Ends a run the way the station ends: a client resets with a request
    pending. The client must have had a reply already (see prove_accepted).
    Returns what finish() returns."""
    client.send(CNX_RQ)
    client.reset()
    return station.finish()


# How the station ends its run when a client is gone: what finish() returns.
RunEnd = collections.namedtuple("RunEnd", "status out err")
END_OF_RUN = RunEnd(1, ["connection lost", "retcode=1"],
                    ["BaseStation:A connection was forcibly closed by a peer"])


def expect_end_of_run(result):
    """Checks what finish() returned against the end of a run, naming a
    signal death as such."""
    rc = result[0]
    if rc < 0:
        raise AssertionError("station killed by signal %d: %r" % (-rc, result))
    if result != END_OF_RUN:
        raise AssertionError("end of run: expected %r, got %r" % (END_OF_RUN, result))
