#!/usr/bin/python3
"""Checks that every C++ header opens with a contract of one to four comment lines.

The contract is the first run of '//' lines after '#pragma once', the includes, forward
declarations and namespace openings. Anything longer belongs beside the declaration it is
about, or in docs/architecture.md.

Usage: check_header_contracts.py [ROOT [FOLDER...]]
ROOT defaults to the project root; FOLDERs (relative to ROOT) default to every source folder.
Prints one line per header that breaks the rule (path:line: why) and exits with 1 if any does.
"""

import os
import re
import sys

MAX_LINES = 4
FOLDERS = ["base", "model", "optimize", "gl", "visual", "harness", "app", "bench", "tools", "tests"]
# Program texts that only carry a .h name; they are not C++.
SKIPPED = [os.path.join("tests", "fuzz", "corpus")]

# Lines that may stand before the contract.
PREAMBLE = re.compile(
    r"^(#.*"                                              # #pragma once, #include, #if
    r"|(class|struct|union|enum(\s+class)?)\s+\w+(\s*:\s*[\w:]+)?\s*;"  # forward declarations
    r"|namespace\s*[\w:]*\s*\{"                           # namespace openings
    r")$")


def contract_problem(lines):
    """Returns (line number, why) for a header whose contract breaks the rule, else None."""
    i = 0
    while i < len(lines) and (lines[i].strip() == "" or PREAMBLE.match(lines[i].strip())):
        i += 1
    count = 0
    while i + count < len(lines) and lines[i + count].lstrip().startswith("//"):
        count += 1
    if count == 0:
        if i < len(lines) and lines[i].lstrip().startswith("/*"):
            return i + 1, "the contract is a /* */ block; write it as 1 to 4 '//' lines"
        if i == len(lines):
            return max(len(lines), 1), "no contract: the header declares nothing and has no comment"
        return i + 1, "no contract: the first declaration has no comment line before it"
    if count > MAX_LINES:
        return i + 1, f"contract of {count} comment lines (at most {MAX_LINES})"
    return None


def headers(root, folders):
    skipped = [os.path.normpath(os.path.join(root, s)) for s in SKIPPED]
    for folder in folders:
        top = os.path.join(root, folder)
        if not os.path.isdir(top):
            continue
        for here, dirs, files in os.walk(top):
            dirs[:] = sorted(d for d in dirs if os.path.normpath(os.path.join(here, d)) not in skipped)
            for name in sorted(files):
                if name.endswith(".h"):
                    yield os.path.join(here, name)


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    folders = argv[2:] or FOLDERS
    failures = 0
    checked = 0
    for path in headers(root, folders):
        checked += 1
        try:
            with open(path, encoding="utf-8") as f:
                lines = f.read().splitlines()
        except (OSError, UnicodeDecodeError) as e:
            print(f"{os.path.relpath(path, root)}:1: cannot be read ({e})")
            failures += 1
            continue
        problem = contract_problem(lines)
        if problem is not None:
            print(f"{os.path.relpath(path, root)}:{problem[0]}: {problem[1]}")
            failures += 1
    if checked == 0:
        print(f"no header found under {root} in {', '.join(folders)}")
        return 1
    if failures:
        print(f"{failures} of {checked} headers break the contract rule (1 to {MAX_LINES} lines)")
        return 1
    print(f"{checked} headers open with a contract of 1 to {MAX_LINES} lines")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
