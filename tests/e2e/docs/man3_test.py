#!/usr/bin/env python3
"""Holds the library's manual pages (section 3) to its public headers.

Every function the headers declare (BASESTATION_API) has its page,
libbasestation/man/<function>.3, and no page is there for a function they
lack; libbasestation.3 is the overview and names every function. A page's
SYNOPSIS, as mandoc renders it, shows the header's prototype exactly and
includes the header that declares it; its RETURN VALUES name every status
code the header's comment on the function names. Every basestation_ name and
BASESTATION_ constant a page names is one of the headers'. The pages lint
clean (mandoc -T lint -W warning) and use only roff escapes that print what
they mean.

Usage: man3_test.py --source DIR
A self-check first proves that each kind of drift is caught.
"""
import argparse
import glob
import os
import re
import subprocess
import sys

# A declaration: BASESTATION_API, the return type, the name, the parameters.
DECLARATION = re.compile(r"^BASESTATION_API ([\w *]+?)\s*\b(basestation_\w+)\s*\(([^)]*)\)\s*;", re.M)
# The comment right above a declaration.
COMMENT_BEFORE = re.compile(r"/\*((?:[^*]|\*(?!/))*)\*/\s*$")
STATUS_MEMBER = re.compile(r"^\s*(BASESTATION_[A-Z_]+)\s*=", re.M)
CONSTANT = re.compile(r"\bBASESTATION_[A-Z0-9_]+")
LOWER_NAME = re.compile(r"\bbasestation_[a-z0-9_]+")
# Type names the headers give: typedef'd structs, typedefs, the enum.
TYPE_NAME = re.compile(r"typedef\s+(?:struct\s+\w+\s+)?[\w ]*?\b(basestation_\w+)\s*;|"
                       r"(?:struct|enum)\s+(basestation_\w+)")
SECTION = re.compile(r"^([A-Z][A-Z ]+)$", re.M)
ROFF_ESCAPE = re.compile(r"\\(?:[-e&\" ~|^]|f[BIRP]|\([a-zA-Z]{2}|\[[a-zA-Z]+\])")
OVERVIEW = "libbasestation"


def squeeze(text):
    """One space between words, none inside parentheses' edges nor after a
    pointer's star."""
    text = " ".join(text.split())
    return text.replace("( ", "(").replace(" )", ")").replace(" ,", ",").replace("* ", "*")


def header_facts(include_dir):
    """{function: (header, prototype, codes its comment names)}, status codes,
    every constant and every type name the headers have."""
    functions, constants, types, statuses = {}, set(), set(), set()
    for path in sorted(glob.glob(os.path.join(include_dir, "*.h"))):
        header = "basestation/" + os.path.basename(path)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        constants |= set(CONSTANT.findall(text))
        statuses |= set(STATUS_MEMBER.findall(text))
        for match in TYPE_NAME.finditer(text):
            types.add(match.group(1) or match.group(2))
        for match in DECLARATION.finditer(text):
            returns, name, parameters = match.groups()
            prototype = squeeze("%s %s(%s)" % (returns, name, parameters))
            comment = COMMENT_BEFORE.search(text[:match.start()])
            functions[name] = (header, prototype, set(CONSTANT.findall(comment.group(1) if comment else "")))
    constants.discard("BASESTATION_API")
    if len(functions) < 20 or len(statuses) < 15:
        sys.exit("only %d functions and %d status codes found in the headers: has the way they "
                 "are written changed? Update this test." % (len(functions), len(statuses)))
    # Only status codes count as a function's return values; a comment's
    # "a BASESTATION_E_MALFORMED_ code" names the family by its prefix.
    for name, (header, prototype, named) in functions.items():
        codes = {c for c in named if c in statuses or (c.endswith("_") and any(
            s.startswith(c) for s in statuses))}
        functions[name] = (header, prototype, codes)
    return functions, statuses, constants, types


def rendered(path):
    done = subprocess.run(["mandoc", "-T", "ascii", "-O", "width=300", path],
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("mandoc could not render %s: %s" % (path, done.stderr))
    # The title line and the footer name the page in capitals: left out.
    lines = re.sub(r".\x08", "", done.stdout).splitlines()
    return "\n".join(lines[1:-1])


def sections(text):
    """{section title: its text} of a rendered page."""
    found = {}
    marks = list(SECTION.finditer(text))
    for i, mark in enumerate(marks):
        end = marks[i + 1].start() if i + 1 < len(marks) else len(text)
        found[mark.group(1).strip()] = text[mark.end():end]
    return found


def check(facts, pages):
    """Problems. pages: {page name: (source text, rendered text)}."""
    functions, statuses, constants, types = facts
    problems = []
    expected = set(functions) | {OVERVIEW}
    for name in sorted(set(functions) - set(pages)):
        problems.append("%s has no page (libbasestation/man/%s.3)" % (name, name))
    for name in sorted(set(pages) - expected):
        problems.append("the page %s.3 is of a function the headers lack" % name)
    for page, (source, text) in sorted(pages.items()):
        parts = sections(text)
        for word in sorted(set(LOWER_NAME.findall(text)) - set(functions) - types):
            problems.append("%s.3 names %s, which the headers lack" % (page, word))
        for word in sorted(set(CONSTANT.findall(text)) - constants):
            if not (word.endswith("_") and any(c.startswith(word) for c in constants)):
                problems.append("%s.3 names %s, which the headers lack" % (page, word))
        for number, line in enumerate(source.splitlines(), 1):
            if not line.startswith('.\\"') and "\\" in ROFF_ESCAPE.sub("", line):
                problems.append("%s.3 line %d: an escape roff does not print as written: %s"
                                % (page, number, line))
        if page == OVERVIEW:
            for name in sorted(set(functions) - set(LOWER_NAME.findall(text))):
                problems.append("the overview %s.3 does not name %s" % (OVERVIEW, name))
            continue
        if page not in functions:
            continue
        header, prototype, codes = functions[page]
        if not squeeze(parts.get("NAME", "")).startswith(page + " - "):
            problems.append("%s.3: its NAME is not \"%s - ...\"" % (page, page))
        synopsis = squeeze(parts.get("SYNOPSIS", ""))
        shown = [squeeze(p) for p in synopsis.split(";") if "(" in p]
        shown = [re.sub(r"^#include <[^>]*> ", "", p) for p in shown]
        if shown != [prototype]:
            problems.append("%s.3: its synopsis shows %s, the header declares %s" % (page, shown, prototype))
        if not synopsis.startswith("#include <%s>" % header):
            problems.append("%s.3: its synopsis does not include <%s>" % (page, header))
        returns = parts.get("RETURN VALUES")
        if not prototype.startswith("void ") and returns is None:
            problems.append("%s.3 has no RETURN VALUES" % page)
        for code in sorted(codes - set(CONSTANT.findall(returns or ""))):
            problems.append("%s.3: its RETURN VALUES lack %s, which the header gives" % (page, code))
    return problems


def lint(path):
    done = subprocess.run(["mandoc", "-T", "lint", "-W", "warning", path], capture_output=True, text=True)
    return (done.stdout + done.stderr).strip()


def self_check(facts, pages):
    """Each kind of drift, planted, must be caught."""
    functions, statuses, constants, types = facts
    some = "basestation_encode"
    header, prototype, codes = functions[some]

    def with_function(name, value):
        return (dict(functions, **{name: value}), statuses, constants, types)

    def with_text(page, extra):
        source, text = pages[page]
        return dict(pages, **{page: (source, text + extra)})
    drifts = [
        ("a function without a page", with_function("basestation_brand_new", (header, "int x(void)", set())),
         pages, "basestation_brand_new has no page"),
        ("a page of no function", facts, dict(pages, basestation_gone=pages[some]),
         "basestation_gone.3 is of a function the headers lack"),
        ("a page naming a missing function", facts, with_text(OVERVIEW, "\nbasestation_gone(3)\n"),
         "names basestation_gone"),
        ("a page naming a missing constant", facts, with_text(some, "\nBASESTATION_E_GONE\n"),
         "names BASESTATION_E_GONE"),
        ("a changed prototype", with_function(some, (header, prototype.replace("size_t size", "int size"),
                                                     codes)),
         pages, "its synopsis shows"),
        ("another header", with_function(some, ("basestation/station.h", prototype, codes)), pages,
         "does not include <basestation/station.h>"),
        ("a return code not told", with_function(some, (header, prototype, codes | {"BASESTATION_E_STATE"})),
         pages, "lack BASESTATION_E_STATE"),
        ("a function the overview omits", with_function("basestation_brand_new",
                                                        (header, "int x(void)", set())),
         pages, "does not name basestation_brand_new"),
        ("a roff escape eaten", facts, dict(pages, **{some: (pages[some][0] + "\nprintf '\\n'\n",
                                                             pages[some][1])}),
         "an escape roff does not print"),
    ]
    for what, planted_facts, planted_pages, expected in drifts:
        found = check(planted_facts, planted_pages)
        if not any(expected in problem for problem in found):
            sys.exit("self-check: %s went unnoticed (%s)" % (what, found))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    facts = header_facts(os.path.join(args.source, "libbasestation/include/basestation"))
    pages = {}
    problems = []
    for path in sorted(glob.glob(os.path.join(args.source, "libbasestation/man/*.3"))):
        with open(path, encoding="utf-8") as f:
            pages[os.path.basename(path)[:-2]] = (f.read(), rendered(path))
        lint_output = lint(path)
        if lint_output:
            problems.append("mandoc -T lint: " + lint_output)
    if "basestation_encode" not in pages or OVERVIEW not in pages:
        sys.exit("no basestation_encode.3 or %s.3 in libbasestation/man" % OVERVIEW)
    self_check(facts, pages)
    problems += check(facts, pages)
    if problems:
        print("\n".join(problems))
        sys.exit(1)
    print("%d pages, one for each of the headers' %d functions and the overview, hold to them"
          % (len(pages), len(facts[0])))


if __name__ == "__main__":
    main()
