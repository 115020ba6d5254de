#!/usr/bin/env python3
"""Checks that every test case that docs/reliability.md names exists.

    reliability_doc.py DOC PROGRAM...

In each table of DOC whose last column is "Test case", that column names a
case: "function: row", or "function" for a test function without rows,
optionally after the name of the test program ("tst_statusresolve
failedLookup: ..."); without one the program is tst_statuscheck. The cases
that exist are those that the PROGRAMs list with -datatags.
"""

import os
import re
import subprocess
import sys

CASE = re.compile(r"^(?:(tst_\w+) )?([A-Za-z_]\w*)(?:: (.+))?$")
DEFAULT_PROGRAM = "tst_statuscheck"


def listed_cases(program):
    """(function, row) pairs that a QtTest program lists; row is None for a
    function without rows."""
    out = subprocess.run([program, "-datatags"], capture_output=True, text=True, check=True).stdout
    cases = set()
    for line in out.splitlines():
        words = line.split(" ", 2)  # class, function, row
        if len(words) >= 2:
            cases.add((words[1], words[2] if len(words) == 3 else None))
    return cases


def cells(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def named_cases(doc):
    """(line number, last cell) of every row of the tables with a Test case column."""
    rows, in_table = [], False
    with open(doc, encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            if not line.startswith("|"):
                in_table = False
                continue
            last = cells(line)[-1]
            if last == "Test case":
                in_table = True
            elif in_table and not re.fullmatch(r":?-+:?", last):
                rows.append((number, last))
    return rows


def main():
    doc, programs = sys.argv[1], sys.argv[2:]
    existing = {os.path.basename(path): listed_cases(path) for path in programs}
    rows = named_cases(doc)
    if not rows:
        print("%s: no table with a Test case column" % doc)
        return 1
    failures = 0
    for number, cell in rows:
        match = CASE.match(cell)
        program = (match and match.group(1)) or DEFAULT_PROGRAM
        if not match or program not in existing:
            print("%s:%d: cannot read the test case %r" % (doc, number, cell))
            failures += 1
        elif (match.group(2), match.group(3)) not in existing[program]:
            print("%s:%d: %s has no case %r" % (doc, number, program, cell))
            failures += 1
    print("%d test cases named, %d missing" % (len(rows), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
