#!/usr/bin/env python3
"""Holds docs/reference.md and the man page to the program.

What the program has comes from the program and its sources: the commands
and the options from `handset --help` (built from the command and option
rows), the exit statuses from
cli/exit_status.h, the JSON keys from every JsonObject member the sources
write, decode's notes from the names of its wire flags, and the relay's
notes from its client checks.
Each must be named in the reference (in backquotes, an exit status as a row
of its table) and in the man page as mandoc renders it. Each suite's run time
has its home in `handset conform --help`; its guide (docs/conform.md,
docs/conform-clients.md) must give the same. The man pages'
sources may use only the roff escapes that print what they mean: an escape
such as \\n in an example is eaten by roff.

Usage: reference_test.py --handset PATH --source DIR
A self-check first proves that each kind of drift is caught.
"""
import argparse
import glob
import os
import re
import sys

from harness import run as run_program

JSON_MEMBER = re.compile(r'\.(?:text|integer|number|boolean|null|raw)\("([a-z0-9_]+)"')
EXIT_STATUS = re.compile(r"constexpr int kExit\w+ = (\d+);")
DECODE_NOTE = re.compile(r'case WireFlag::\w+:\s*return "([a-z_]+)";')
RELAY_NOTE = re.compile(r'case ClientNoteKind::\w+:\s*return "([a-z_]+)";')
HELP_OPTION = re.compile(r"^  (--[a-z][a-z-]*)", re.M)
# A usage line of --help: "usage: handset [OPTIONS] script FILE", or the
# same indented; its first word that is neither bracketed nor a placeholder
# names the command.
HELP_USAGE = re.compile(r"^(?:usage: |       )handset ((?:\[[^\]]*\] )*)([a-z]+)\b", re.M)
# How long each suite takes side by side, as `handset conform --help` says
# it (the home of the figure) and as the suite's guide repeats it: the
# station suite ("a full run takes about 70 s", "the whole suite takes about
# 70 s"), the handset suite ("side by side (about 46 s)", "the whole suite
# against `handset` takes about 46 s").
SUITE_TIMES = (
    ("docs/conform.md", re.compile(r"(?:a full run|the whole suite) takes about (\d+) s\b")),
    ("docs/conform-clients.md",
     re.compile(r"(?:side by side \(|the whole suite against `handset` takes )about (\d+) s\b", re.I)),
)
# Escapes that print what they mean in roff and mandoc: a hyphen, a
# backslash, a zero-width space, a font change, a named character, a comment
# and the blanks.
ROFF_ESCAPE = re.compile(r"\\(?:[-e&\" ~|^]|f[BIRP]|\([a-zA-Z]{2}|\[[a-zA-Z]+\])")


def run(args):
    done = run_program(args, stdin=None, timeout=60)
    return done.rc, done.raw_out


def program_facts(handset, source):
    """{kind: set of names} the program has."""
    _, help_text = run([handset, "--help"])
    options = set(HELP_OPTION.findall(help_text))
    commands = {name for _, name in HELP_USAGE.findall(help_text)}
    with open(os.path.join(source, "tools/handset/cli/exit_status.h")) as f:
        statuses = set(EXIT_STATUS.findall(f.read()))
    keys = set()
    decode_notes = set()
    relay_notes = set()
    for path in glob.glob(os.path.join(source, "tools/handset/**/*.cc"), recursive=True):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        keys |= set(JSON_MEMBER.findall(text))
        decode_notes |= set(DECODE_NOTE.findall(text))
        relay_notes |= set(RELAY_NOTE.findall(text))
    facts = {"command": commands, "option": options, "exit status": statuses,
             "JSON key": keys, "note": decode_notes | relay_notes}
    # A pattern that stopped matching must not pass as nothing to check.
    for kind, names, least in (("command", commands, 7), ("option", options, 20), ("exit status", statuses, 5),
                               ("JSON key", keys, 40), ("note", decode_notes, 8),
                               ("note", relay_notes, 3)):
        if len(names) < least:
            sys.exit("only %d %ss found in the program (%s): has the way they are written "
                     "changed? Update this test." % (len(names), kind, sorted(names)))
    return facts


def suite_times(pattern, text):
    """The run times `pattern` finds in `text`, its lines joined."""
    return pattern.findall(" ".join(text.split()))


def check_suite_time(help_text, name, pattern, guide):
    """Problems when the guide `name` gives its suite's run time otherwise
    than the help."""
    told = suite_times(pattern, help_text)
    if len(told) != 1:
        sys.exit("handset conform --help gives %d run times (%s) for %s: has its wording "
                 "changed? Update this test." % (len(told), told, name))
    given = suite_times(pattern, guide)
    if given != told:
        return ["%s gives the whole suite's run time as %s s, handset conform --help as %s s"
                % (name, ", ".join(given) or "no", told[0])]
    return []


def rendered_man(path):
    """The man page as a reader sees it, without the overstrike of bold."""
    status, text = run(["mandoc", "-T", "ascii", "-O", "width=300", path])
    if status != 0:
        sys.exit("mandoc could not render %s" % path)
    return re.sub(r".\x08", "", text)


def check(facts, reference, man_source, man):
    problems = []
    man_words = set(re.findall(r"[A-Za-z0-9_-]+", man))
    status_rows = set(re.findall(r"^\| (\d+) \|", reference, re.M))
    for kind, names in sorted(facts.items()):
        for name in sorted(names):
            if kind == "exit status":
                in_reference = name in status_rows
            else:
                in_reference = ("`%s`" % name) in reference or ("`%s " % name) in reference
            if not in_reference:
                problems.append("docs/reference.md lacks the %s %s" % (kind, name))
            if name.lstrip("-") not in man_words and name not in man_words:
                problems.append("the man page lacks the %s %s" % (kind, name))
    for number, line in enumerate(man_source.splitlines(), 1):
        if line.startswith('.\\"'):
            continue
        leftover = ROFF_ESCAPE.sub("", line)
        if "\\" in leftover:
            problems.append("man page line %d: an escape roff does not print as written "
                            "(write a backslash as \\e): %s" % (number, line))
    return problems


def self_check(facts, reference, man_source, man):
    """Each kind of drift, planted, must be caught."""
    drifts = [("a new command", dict(facts, command=facts["command"] | {"brandnew"}),
               reference, man_source, "command brandnew"),
              ("a new option", dict(facts, option=facts["option"] | {"--brand-new"}),
               reference, man_source, "option --brand-new"),
              ("a new exit status", dict(facts, **{"exit status": facts["exit status"] | {"7"}}),
               reference, man_source, "exit status 7"),
              ("a new JSON key", dict(facts, **{"JSON key": facts["JSON key"] | {"brand_new"}}),
               reference, man_source, "JSON key brand_new"),
              ("a new note", dict(facts, note=facts["note"] | {"brand_new_note"}),
               reference, man_source, "note brand_new_note"),
              ("a roff escape eaten", facts, reference,
               man_source + "\n$ printf 'cnx\\n' > s.txt\n", "an escape roff does not print")]
    for what, planted, ref, src, expected in drifts:
        found = check(planted, ref, src, man)
        if not any(expected in problem for problem in found):
            sys.exit("self-check: %s went unnoticed (%s)" % (what, found))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--handset", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    facts = program_facts(args.handset, args.source)
    with open(os.path.join(args.source, "docs/reference.md"), encoding="utf-8") as f:
        reference = f.read()
    man_path = os.path.join(args.source, "packaging/handset.1")
    with open(man_path, encoding="utf-8") as f:
        man_source = f.read()
    man = rendered_man(man_path)
    self_check(facts, reference, man_source, man)
    problems = check(facts, reference, man_source, man)
    _, help_text = run([args.handset, "conform", "--help"])
    for name, pattern in SUITE_TIMES:
        with open(os.path.join(args.source, name), encoding="utf-8") as f:
            guide = f.read()
        planted = pattern.sub(lambda m: m.group(0).replace(m.group(1), m.group(1) + "0"), guide)
        if not check_suite_time(help_text, name, pattern, planted):
            sys.exit("self-check: a changed suite run time in %s went unnoticed" % name)
        problems += check_suite_time(help_text, name, pattern, guide)
    station_man = os.path.join(args.source, "packaging/basestation.1")
    with open(station_man, encoding="utf-8") as f:
        problems += [p.replace("man page", "station's man page")
                     for p in check({}, reference, f.read(), "")]
    if problems:
        print("\n".join(problems))
        sys.exit(1)
    print("the reference and the man page name all %d facts"
          % sum(len(names) for names in facts.values()))


if __name__ == "__main__":
    main()
