#!/usr/bin/env python3
"""Keeps docs/protocol.md and the conformance cases in step.

The cases come from `handset conform --list` (and, for the handset suite,
`handset conform --client-command CMD --list`), so this does not depend on
how the suites' sources are laid out. Every case must appear in the reference;
every rule must name the cases that check it, or say why none can; the table
of cases and their rules must agree with the rules; every link into the
reference, from itself and from the README, must lead somewhere.

`handset conform --list --verbose` points every case to a rule
(protocol.md#ID on the case's line): it must be the first rule of that case's
row in the table.

Usage: protocol_reference_test.py --handset PATH --reference docs/protocol.md
       --readme README.md
A self-check first proves that each kind of drift is caught.
"""
import argparse
import re
import sys

from harness import run

CASE_ID = re.compile(r"^[a-z]+\.[a-z0-9]+(?:-[a-z0-9]+)*$")
RULE_ID = re.compile(r"^[a-z]+(?:-[a-z0-9]+)+$")
RULE_HEAD = re.compile(r'^<a id="([^"]*)"></a>\n### ([^:\n]*): .+$', re.M)
INDEX_TITLE = "## Cases and their rules"


def handset_output(handset, *args):
    done = run([handset] + list(args), stdin=None, timeout=60)
    if done.rc != 0:
        sys.exit("handset %s failed (status %d): %s" % (" ".join(args), done.rc, done.raw_err))
    return done.raw_out


def listed_cases(listing):
    """The case ids of a `handset conform --list`, the first word of a line."""
    cases = []
    for line in listing.splitlines():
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


def check(reference, readme, cases, listing=""):
    """Every way the reference and the cases can have drifted apart.
    `listing` is `handset conform --list --verbose`: it points every case to
    a rule (protocol.md#ID on the case's line), the rule the case is named
    after."""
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
    for line in listing.splitlines():
        words = line.split()
        case = words[0] if words and CASE_ID.match(words[0]) else None
        targets_on_line = re.findall(r"protocol\.md#([A-Za-z0-9_-]+)", line)
        if case is not None and len(targets_on_line) != 1:
            problems.append("conform --list --verbose points %r to %d rules, not one"
                            % (case, len(targets_on_line)))
        for target in targets_on_line:
            if target not in ruled:
                problems.append("conform --list points to protocol.md#%s, which is no rule"
                                % target)
            elif case is not None and table.get(case, [None])[0] != target:
                problems.append("conform --list points %r to %s, the table to %s"
                                % (case, target, table.get(case, [None])[0]))
    if "docs/protocol.md" not in readme:
        problems.append("the README does not link to docs/protocol.md")
    for target in re.findall(r"docs/protocol\.md#([A-Za-z0-9_-]+)", readme):
        if target not in targets:
            problems.append("the README links to docs/protocol.md#%s, which is not there"
                            % target)
    return problems


def drifted(inputs, **changes):
    """A copy of `inputs` with some of its texts changed."""
    return dict(inputs, **changes)


def first_case_line(listing, suffix):
    """`listing` with its first case's pointer replaced by `suffix`."""
    lines = listing.splitlines()
    first = re.sub(r" \(docs/protocol\.md#[^)]*\)$", "", lines[0])
    return "\n".join([first + suffix] + lines[1:])


# Each kind of drift, made on purpose: (what, the inputs of check() changed,
# a text the problem it causes must contain).
DRIFTS = [
    ("a new case the reference lacks",
     lambda i: drifted(i, cases=i["cases"] + ["wire.brand-new"]),
     "'wire.brand-new' is in no rule"),
    ("a case renamed in the suite only",
     lambda i: drifted(i, cases=[i["cases"][0] + "-renamed"] + i["cases"][1:]),
     "which is no case"),
    ("a rule without its cases",
     lambda i: drifted(i, reference=re.sub(r"\nCases: `[^\n]*(\n[^\n]+)*\n", "\n",
                                          i["reference"], count=1)),
     "'Cases:' paragraphs, not one"),
    ("a rule with no case and no reason",
     lambda i: drifted(i, reference=re.sub(r"Cases: none: [^\n]*(\n[^\n]+)*", "Cases: none.",
                                          i["reference"], count=1)),
     "says not why"),
    ("a rule given twice",
     lambda i: drifted(i, reference=i["reference"] + '\n<a id="reply-empty"></a>\n'
                       "### reply-empty: again\n\nCases: none: written twice by mistake.\n"),
     "appears twice"),
    ("a link to a rule that is not there",
     lambda i: drifted(i, reference=i["reference"].replace("(#reply-empty)", "(#reply-nothing)",
                                                           1)),
     "#reply-nothing"),
    ("a table row that forgets a rule",
     lambda i: drifted(i, reference=re.sub(
         r"(\| `wire\.cnx-rq` \|[^\n]*), \[[^\]]+\]\(#[^)]+\) \|", r"\1 |",
         i["reference"], count=1)),
     "'wire.cnx-rq': the table names"),
    ("a README link to a rule that is not there",
     lambda i: drifted(i, readme=i["readme"] + "\n(docs/protocol.md#no-such-rule)\n"),
     "docs/protocol.md#no-such-rule"),
    ("a case pointed to a rule that is not there",
     lambda i: drifted(i, listing=first_case_line(i["listing"], " protocol.md#no-such-rule")),
     "points to protocol.md#no-such-rule"),
    ("a case pointed to no rule",
     lambda i: drifted(i, listing=first_case_line(i["listing"], "")),
     "points 'wire.cnx-rq' to 0 rules"),
    ("a case pointed to another case's rule",
     lambda i: drifted(i, listing=first_case_line(i["listing"], " protocol.md#schedule-pass")),
     "the table to"),
]


def self_check(inputs):
    """Each drift must be caught, or this test could pass by checking nothing."""
    missed = []
    for what, change, expected in DRIFTS:
        changed = change(inputs)
        if changed == inputs:
            missed.append("%s: the change did not apply" % what)
            continue
        problems = check(**changed)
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
    listing = handset_output(args.handset, "conform", "--list", "--verbose") + handset_output(
        args.handset, "conform", "--client-command", "any", "--list", "--verbose")
    inputs = {"reference": reference, "readme": readme, "cases": listed_cases(listing),
              "listing": listing}
    missed = self_check(inputs)
    problems = check(**inputs)
    for line in missed:
        print("SELF-CHECK: " + line)
    for line in problems:
        print("DRIFT: " + line)
    if missed or problems:
        sys.exit(1)
    print("%d cases, %d rules, all in step" % (len(inputs["cases"]), len(rules(reference, []))))


if __name__ == "__main__":
    main()
