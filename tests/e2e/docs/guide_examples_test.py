#!/usr/bin/env python3
"""Runs the worked example that opens each guide and checks that it is true.

A worked example is the ```console block right after a line
`<!-- worked example -->`, `<!-- worked example: with a station -->` (a
station keeps running in a restart loop while the block runs) or
`<!-- worked example: in the LEG leg -->` (run by name by that leg of the
checks, once it has built what the example needs, and left out of --list). Its `$ ` lines are
commands, run one after another in one shell, in an empty folder that leads
to the checkout's `build/` and `tools/`, with `basestation` and `handset` on
PATH; every other line is what the commands print, standard output and
standard error together. `$ cat FILE` of a file that is not there
yet writes the lines shown into it first, so a guide shows its input files
as a reader would make them.

Measured times differ from run to run: numbers with a decimal point (and
the blanks that align them) are compared as such, every other byte exactly.

Usage: guide_examples_test.py --station CMD --handset CMD [--build DIR] NAME
       (NAME: a guide's file name without .md, or README), or --list.
Runs inside tests/e2e/netns.sh, so port 1810 is private.
"""
import os
import re
import shlex
import signal
import subprocess
import tempfile

from harness import expect, run_scenarios, scenario

MARK = re.compile(r"^<!-- worked example(?:: (with a station|in the ([a-z]+) leg))? -->\n"
                  r"```console\n(.*?)^```$", re.M | re.S)
# A measure right-aligned in a column takes the blanks before it along.
DECIMAL = re.compile(r" *\d+\.\d+")
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                      os.pardir)
BLOCK_SECONDS = 600  # the longest example (a conform run) takes well under this


def guides():
    """{name: (path, the leg that runs it or None)} of README.md and every
    docs/*.md with a worked example."""
    found = {}
    docs = os.path.join(SOURCE, "docs")
    for path in [os.path.join(SOURCE, "README.md")] + sorted(
            os.path.join(docs, f) for f in os.listdir(docs)):
        if not path.endswith(".md"):
            continue
        with open(path, encoding="utf-8") as f:
            match = MARK.search(f.read())
        if match is not None:
            found[os.path.splitext(os.path.basename(path))[0]] = (path, match.group(2))
    return found


def example(path):
    """(with_station, [(command, expected lines)]) of the guide's first worked
    example. A command continued with a trailing backslash takes the next
    line too."""
    with open(path, encoding="utf-8") as f:
        match = MARK.search(f.read())
    steps = []
    lines = match.group(3).splitlines()
    i = 0
    while i < len(lines):
        expect(lines[i].startswith("$ "), "%s: the example's first line is no command" % path,
               lines[i])
        command = lines[i][2:]
        while command.endswith("\\"):
            i += 1
            command += "\n" + lines[i]
        i += 1
        expected = []
        while i < len(lines) and not lines[i].startswith("$ "):
            expected.append(lines[i])
            i += 1
        steps.append((command, expected))
    return match.group(1) == "with a station", steps


def shell_script(steps, folder):
    """The bash script that prints each command as the guide shows it, then
    runs it. `$ cat FILE` of a missing file writes it from the guide first."""
    # $? after a printed command line is still the status of the command
    # before it, as on a terminal.
    parts = ["exec 2>&1", "status=0"]
    for command, expected in steps:
        words = shlex.split(command) if "\n" not in command else []
        if len(words) == 2 and words[0] == "cat" and \
                not os.path.exists(os.path.join(folder, words[1])):
            with open(os.path.join(folder, words[1]), "w", encoding="utf-8") as f:
                f.write("".join(line + "\n" for line in expected))
        parts.append("printf '%%s\\n' %s" % shlex.quote("$ " + command))
        parts.append("(exit $status); " + command + "\nstatus=$?")
    return "\n".join(parts) + "\n"


# What tshark and dumpcap say to root alone (CI runs as root; a reader does not).
ROOT_WARNING = 'Running as user "root" and group "root". This could be dangerous.\n'


def masked(text):
    text = text.replace(ROOT_WARNING, "")
    return DECIMAL.sub(" <decimal>", text)


def run_guide(path, station, handset, build):
    with_station, steps = example(path)
    folder = tempfile.mkdtemp()
    bin_dir = os.path.join(folder, ".bin")
    os.makedirs(bin_dir)
    for name, command in (("basestation", station), ("handset", handset)):
        with open(os.path.join(bin_dir, name), "w") as f:
            f.write("#!/bin/sh\nexec %s \"$@\"\n" % command)
        os.chmod(os.path.join(bin_dir, name), 0o755)
    # The guides run programs from the build tree, the dissector from the
    # source tree.
    os.symlink(os.path.abspath(build), os.path.join(folder, "build"))
    os.symlink(os.path.join(SOURCE, "tools"), os.path.join(folder, "tools"))
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])
    loop = None
    if with_station:
        # As the guides keep a station running: restarted after each run.
        loop = subprocess.Popen(["sh", "-c", "while :; do basestation; done"], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
    try:
        script = shell_script(steps, folder)
        proc = subprocess.run(["bash", "-c", script], cwd=folder, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=BLOCK_SECONDS, start_new_session=True)
    finally:
        if loop is not None:
            os.killpg(loop.pid, signal.SIGKILL)
            loop.wait()
    got = proc.stdout.decode("latin-1").replace("\r\n", "\n")
    want = "".join("$ %s\n%s" % (command, "".join(line + "\n" for line in expected))
                   for command, expected in steps)
    expect(masked(got) == masked(want),
           "the worked example of %s is not what the programs print:\n"
           "--- the guide\n%s--- the programs\n%s" % (path, want, got))


def guide_scenario(path):
    def run(ctx):
        try:
            run_guide(path, ctx.station, ctx.handset, ctx.build)
        except subprocess.TimeoutExpired as timeout:
            raise AssertionError("the worked example of %s ran past %d s: %r"
                                 % (path, BLOCK_SECONDS, timeout.output))
    return run


for _name, (_path, _leg) in guides().items():
    scenario(guide_scenario(_path), name=_name, listed=_leg is None)


def options(parser):
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"),
                        help="the checkout's build folder, which the guides name build/")


if __name__ == "__main__":
    run_scenarios(options)
