#!/usr/bin/env python3
"""Runs the worked example that opens each guide and checks that it is true.

A worked example is the ```console block right after a line
`<!-- worked example -->`, `<!-- worked example: with a station -->` (a
station keeps running in a restart loop while the block runs) or
`<!-- worked example: in the LEG leg -->` (run by that leg of the checks,
once it has built what the example needs: `--leg LEG`). Its `$ ` lines are
commands, run one after another in one shell, in an empty folder that leads
to the checkout's `build/` and `tools/`, with `basestation` and `handset` on
PATH; every other line is what the commands print, standard output and
standard error together. `$ cat FILE` of a file that is not there
yet writes the lines shown into it first, so a guide shows its input files
as a reader would make them.

Measured times differ from run to run: numbers with a decimal point (and
the blanks that align them) are compared as such, every other byte exactly.

Usage: guide_examples_test.py [--leg LEG] --station CMD --handset PATH NAME
       (NAME: a guide's file name without .md, or README), or [--leg LEG] --list.
Runs inside tests/e2e/netns.sh, so port 1810 is private.
"""
import argparse
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import time

MARK = re.compile(r"^<!-- worked example(?:: (with a station|in the ([a-z]+) leg))? -->\n"
                  r"```console\n(.*?)^```$", re.M | re.S)
# A measure right-aligned in a column takes the blanks before it along.
DECIMAL = re.compile(r" *\d+\.\d+")
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)
BLOCK_SECONDS = 600  # the longest example (a conform run) takes well under this


def guides(docs, leg=None):
    """{name: path} of README.md and every docs/*.md whose worked example
    runs in `leg` (None: in the plain test run)."""
    found = {}
    readme = os.path.join(docs, os.pardir, "README.md")
    for path in [readme] + sorted(os.path.join(docs, f) for f in os.listdir(docs)):
        if not path.endswith(".md"):
            continue
        match = MARK.search(open(path, encoding="utf-8").read())
        if match is not None and match.group(2) == leg:
            found[os.path.splitext(os.path.basename(path))[0]] = path
    return found


def example(path):
    """(with_station, [(command, expected lines)]) of the guide's first worked
    example. A command continued with a trailing backslash takes the next
    line too."""
    match = MARK.search(open(path, encoding="utf-8").read())
    steps = []
    lines = match.group(3).splitlines()
    i = 0
    while i < len(lines):
        if not lines[i].startswith("$ "):
            raise AssertionError("%s: the example's first line is no command: %r"
                                 % (path, lines[i]))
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
    if masked(got) != masked(want):
        raise AssertionError("the worked example of %s is not what the programs print:\n"
                             "--- the guide\n%s--- the programs\n%s" % (path, want, got))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--docs", default=os.path.join(SOURCE, "docs"))
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"),
                        help="the checkout's build folder, which the guides name build/")
    parser.add_argument("--leg", help="run the examples of this leg of the checks")
    parser.add_argument("--station")
    parser.add_argument("--handset")
    parser.add_argument("guide", nargs="?")
    args = parser.parse_args()
    found = guides(args.docs, args.leg)
    if args.list:
        print("\n".join(found))
        return
    if args.guide not in found or not args.station or not args.handset:
        parser.error("--station, --handset and one of %s are needed" % ", ".join(found))
    started = time.monotonic()
    try:
        run_guide(found[args.guide], args.station, args.handset, args.build)
    except (AssertionError, subprocess.TimeoutExpired) as failure:
        print("FAIL %s: %s" % (args.guide, failure))
        sys.exit(1)
    print("PASS %s in %.1f s" % (args.guide, time.monotonic() - started))


if __name__ == "__main__":
    main()
