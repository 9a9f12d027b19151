#!/usr/bin/env python3
"""Every file the repository holds that opens with "#!" is committed with its
run bit, so a clone runs it as its first line says (a move or a copy through
a tool that drops modes loses the bit silently; nothing else notices until
someone runs the script by its path).

Usage: run_bits_test.py --source DIR (a git checkout: the modes checked are
the index's, which is what a clone gets).
"""
import argparse
import os
import subprocess
import sys


def scripts_without_run_bit(source):
    """The tracked files that open with #! but are not committed executable."""
    listed = subprocess.run(["git", "-C", source, "ls-files", "--stage", "-z"],
                            capture_output=True, check=True).stdout
    missing = []
    for entry in listed.split(b"\0"):
        if not entry:
            continue
        info, path = entry.split(b"\t", 1)
        mode = info.split()[0]
        if mode not in (b"100644", b"100755"):  # links and submodules are no scripts
            continue
        full = os.path.join(source, os.fsdecode(path))
        # Deleted in the work tree but not yet in the index: nothing to run.
        if not os.path.isfile(full):
            continue
        with open(full, "rb") as f:
            if f.read(2) == b"#!" and mode != b"100755":
                missing.append(os.fsdecode(path))
    return missing


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, help="the repository's checkout")
    missing = scripts_without_run_bit(parser.parse_args().source)
    if missing:
        print("scripts without their run bit (fix: git update-index --chmod=+x FILE...):")
        for path in missing:
            print("  " + path)
        sys.exit(1)


if __name__ == "__main__":
    main()
