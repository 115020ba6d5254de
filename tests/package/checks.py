"""Imported by the package checks written in Python, as checks.sh is sourced
by those in bash: check() records a failure instead of stopping, so one run
reports every fault; finish() ends the run with the summary and the exit
status."""

import sys

failures = 0


def check(what, condition, detail=""):
    global failures
    if condition:
        print(f"ok: {what}")
    else:
        failures += 1
        print(f"FAIL: {what}{': ' + detail if detail else ''}", file=sys.stderr)


def finish(what):
    if failures:
        print(f"{failures} check(s) of {what} failed", file=sys.stderr)
        sys.exit(1)
