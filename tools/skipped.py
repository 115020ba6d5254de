#!/usr/bin/env python3
"""What a CTest run skipped, and why: read from <build>/Testing/Temporary/LastTest.log.

    python3 tools/skipped.py <build dir>

Each test's output is searched for the three shapes a skip takes in this
suite: QtTest's "SKIP   : Class::function(row) reason", a script's "SKIP:
reason" for a part it leaves out, and "skipped: reason" for a whole test that
does not run (which CTest then lists as skipped). Rows of one test function
skipped for the same reason are listed once, with their count.
"""
import re
import sys
from collections import OrderedDict
from pathlib import Path

HEADER = re.compile(r"^\d+/\d+ Testing: (.+)$")
QTEST = re.compile(r"^SKIP   : (\S+?::\w+)(?:\((.*?)\))? (.*)$")
SCRIPT = re.compile(r"^(?:SKIP|skipped): (.*)$")


def skips(log):
    found = OrderedDict()  # (test, where, reason) -> rows
    test = None
    for line in log.splitlines():
        header = HEADER.match(line)
        if header:
            test = header.group(1)
            continue
        if test is None:
            continue
        qtest = QTEST.match(line)
        if qtest:
            function, row, reason = qtest.groups()
            found.setdefault((test, function, reason.strip()), []).append(row)
            continue
        script = SCRIPT.match(line)
        if script:
            found.setdefault((test, "", script.group(1).strip()), [])
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: skipped.py <build dir>")
    path = Path(sys.argv[1]) / "Testing" / "Temporary" / "LastTest.log"
    try:
        log = path.read_text(encoding="utf-8", errors="replace")
    except OSError as error:
        sys.exit(f"cannot read {path}: {error.strerror}")
    found = skips(log)
    if not found:
        print("==> nothing was skipped")
        return
    print(f"==> skipped in this run ({len(found)}), and why:")
    for (test, function, reason), rows in found.items():
        where = test
        if function:
            rows = [row for row in rows if row]
            where = function if not rows else (
                f"{function}({rows[0]})" if len(rows) == 1
                else f"{function} ({len(rows)} rows: " + ", ".join(f'"{row}"' for row in rows) + ")")
        print(f"    {where}: {reason}")


if __name__ == "__main__":
    main()
