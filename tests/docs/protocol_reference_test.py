#!/usr/bin/env python3
"""Keeps docs/protocol.md and the conformance cases in step.

The cases come from `handset conform --list`, so this does not depend on how
the suite's sources are laid out. Every case must appear in the reference;
every rule must name the cases that check it, or say why none can; the table
of cases and their rules must agree with the rules; every link into the
reference, from itself and from the README, must lead somewhere.

Usage: protocol_reference_test.py --handset PATH --reference docs/protocol.md
       --readme README.md
A self-check first proves that each kind of drift is caught.
"""
import argparse
import re
import subprocess
import sys

CASE_ID = re.compile(r"^[a-z]+\.[a-z0-9]+(?:-[a-z0-9]+)*$")
RULE_ID = re.compile(r"^[a-z]+(?:-[a-z0-9]+)+$")
RULE_HEAD = re.compile(r'^<a id="([^"]*)"></a>\n### ([^:\n]*): .+$', re.M)
INDEX_TITLE = "## Cases and their rules"


def listed_cases(handset):
    """The case ids `handset conform --list` prints, one a line, first."""
    proc = subprocess.run([handset, "conform", "--list"], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    if proc.returncode != 0:
        sys.exit("handset conform --list failed (status %d): %s"
                 % (proc.returncode, proc.stderr.decode("latin-1")))
    cases = []
    for line in proc.stdout.decode("latin-1").splitlines():
        words = line.split()
        if words and CASE_ID.match(words[0]):
            cases.append(words[0])
    if not cases:
        sys.exit("handset conform --list named no case")
    return cases


def slug(heading):
    """The anchor a Markdown renderer gives a heading, as GitHub makes it."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(text):
    """Every anchor of a document: explicit ids and headings' slugs."""
    found = set(re.findall(r'<a id="([^"]+)"></a>', text))
    for heading in re.findall(r"^#{1,6} (.+)$", text, re.M):
        found.add(slug(heading))
    return found


def rules(text, problems):
    """{rule id: (case ids it names, reason when it names none)}."""
    found = {}
    heads = list(RULE_HEAD.finditer(text))
    for number, head in enumerate(heads):
        anchor, shown = head.group(1), head.group(2)
        if anchor != shown:
            problems.append("rule anchor %r is titled %r" % (anchor, shown))
        if not RULE_ID.match(anchor):
            problems.append("rule id %r is not lower-case words joined by '-'" % anchor)
        if anchor in found:
            problems.append("rule %r appears twice" % anchor)
        end = heads[number + 1].start() if number + 1 < len(heads) else len(text)
        body = text[head.end():end]
        # The rule ends at the next heading of any level.
        next_heading = re.search(r"^#{1,6} ", body, re.M)
        if next_heading:
            body = body[:next_heading.start()]
        paragraphs = [p for p in re.split(r"\n\s*\n", body) if p.strip().startswith("Cases:")]
        if len(paragraphs) != 1:
            problems.append("rule %r has %d 'Cases:' paragraphs, not one"
                            % (anchor, len(paragraphs)))
            found[anchor] = ([], "")
            continue
        line = " ".join(paragraphs[0].split())[len("Cases:"):].strip()
        if line.startswith("none"):
            reason = line[len("none"):].lstrip(":").strip()
            if len(reason) < 10:
                problems.append("rule %r is checked by no case and says not why" % anchor)
            found[anchor] = ([], reason)
        else:
            ids = re.findall(r"`([^`]+)`", line)
            if not ids or re.sub(r"`[^`]+`|[,.\s]|and", "", line):
                problems.append("rule %r: 'Cases:' must list case ids in backquotes, or say "
                                "'none: WHY': %r" % (anchor, line))
            found[anchor] = (ids, "")
    if not heads:
        problems.append("no rules found (<a id=\"ID\"></a> then ### ID: title)")
    return found


def index(text, problems):
    """{case id: [rule ids]} from the table of cases and their rules."""
    at = text.find(INDEX_TITLE)
    if at < 0:
        problems.append("no section %r" % INDEX_TITLE)
        return {}
    rows = {}
    for line in text[at:].splitlines():
        row = re.match(r"^\| `([^`]+)` \|(.*)\|$", line)
        if not row:
            continue
        case = row.group(1)
        if case in rows:
            problems.append("case %r has two rows in the table" % case)
        linked = re.findall(r"\[([^\]]+)\]\(#([^)]+)\)", row.group(2))
        for shown, target in linked:
            if shown != target:
                problems.append("table row %r: link %r leads to #%s" % (case, shown, target))
        rows[case] = [target for _, target in linked]
    return rows


def check(reference, readme, cases):
    """Every way the reference and the cases can have drifted apart."""
    problems = []
    known = set(cases)
    ruled = rules(reference, problems)
    table = index(reference, problems)
    by_case = {}
    for rule, (ids, _) in ruled.items():
        for case in ids:
            if case not in known:
                problems.append("rule %r names %r, which is no case" % (rule, case))
            by_case.setdefault(case, []).append(rule)
    for case in cases:
        if case not in by_case:
            problems.append("case %r is in no rule of the reference" % case)
        if case not in table:
            problems.append("case %r has no row in the table of cases" % case)
        elif sorted(table[case]) != sorted(by_case.get(case, [])):
            problems.append("case %r: the table names %s, the rules that list it are %s"
                            % (case, sorted(table[case]), sorted(by_case.get(case, []))))
    for case in table:
        if case not in known:
            problems.append("the table has a row for %r, which is no case" % case)
    targets = anchors(reference)
    for target in re.findall(r"\]\(#([^)]+)\)", reference):
        if target not in targets:
            problems.append("the reference links to #%s, which is not in it" % target)
    if "docs/protocol.md" not in readme:
        problems.append("the README does not link to docs/protocol.md")
    for target in re.findall(r"docs/protocol\.md#([A-Za-z0-9_-]+)", readme):
        if target not in targets:
            problems.append("the README links to docs/protocol.md#%s, which is not there"
                            % target)
    return problems


# Each kind of drift, made on purpose: (what, change to (reference, readme,
# cases), a text the problem it causes must contain).
DRIFTS = [
    ("a new case the reference lacks",
     lambda ref, readme, cases: (ref, readme, cases + ["wire.brand-new"]),
     "'wire.brand-new' is in no rule"),
    ("a case renamed in the suite only",
     lambda ref, readme, cases: (ref, readme,
                                 [c if c != cases[0] else c + "-renamed" for c in cases]),
     "which is no case"),
    ("a rule without its cases",
     lambda ref, readme, cases: (re.sub(r"\nCases: `[^\n]*(\n[^\n]+)*\n", "\n", ref, count=1),
                                 readme, cases),
     "'Cases:' paragraphs, not one"),
    ("a rule with no case and no reason",
     lambda ref, readme, cases: (re.sub(r"Cases: none: [^\n]*(\n[^\n]+)*", "Cases: none.",
                                        ref, count=1), readme, cases),
     "says not why"),
    ("a rule given twice",
     lambda ref, readme, cases: (ref + '\n<a id="reply-empty"></a>\n### reply-empty: again\n\n'
                                 "Cases: none: written twice by mistake.\n", readme, cases),
     "appears twice"),
    ("a link to a rule that is not there",
     lambda ref, readme, cases: (ref.replace("(#reply-empty)", "(#reply-nothing)", 1),
                                 readme, cases),
     "#reply-nothing"),
    ("a table row that forgets a rule",
     lambda ref, readme, cases: (re.sub(r"(\| `wire\.cnx-rq` \|[^\n]*), \[[^\]]+\]\(#[^)]+\) \|",
                                        r"\1 |", ref, count=1), readme, cases),
     "'wire.cnx-rq': the table names"),
    ("a README link to a rule that is not there",
     lambda ref, readme, cases: (ref, readme + "\n(docs/protocol.md#no-such-rule)\n", cases),
     "docs/protocol.md#no-such-rule"),
]


def self_check(reference, readme, cases):
    """Each drift must be caught, or this test could pass by checking nothing."""
    missed = []
    for what, change, expected in DRIFTS:
        changed = change(reference, readme, cases)
        if changed == (reference, readme, cases):
            missed.append("%s: the change did not apply" % what)
            continue
        problems = check(*changed)
        if not any(expected in problem for problem in problems):
            missed.append("%s: not caught (problems: %r)" % (what, problems))
    return missed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--handset", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--readme", required=True)
    args = parser.parse_args()
    with open(args.reference, encoding="utf-8") as f:
        reference = f.read()
    with open(args.readme, encoding="utf-8") as f:
        readme = f.read()
    cases = listed_cases(args.handset)
    missed = self_check(reference, readme, cases)
    problems = check(reference, readme, cases)
    for line in missed:
        print("SELF-CHECK: " + line)
    for line in problems:
        print("DRIFT: " + line)
    if missed or problems:
        sys.exit(1)
    print("%d cases, %d rules, all in step" % (len(cases), len(rules(reference, []))))


if __name__ == "__main__":
    main()
