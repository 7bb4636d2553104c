#!/usr/bin/env python3
"""Runs check_links.py on a fixture with good and broken links of every kind
and compares the broken ones it names with those the fixture holds."""

import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
EXPECTED = [
    "README.md:13: docs/missing.md: no such file",
    "README.md:13: docs/guide.md#no-such-section: no heading for #no-such-section in guide.md",
    "README.md:14: #repeated-2: no heading for #repeated-2 in README.md",
    "README.md:20: docs/gone.md: no such file",
    "docs/guide.md:5: ../nowhere/: no such file",
]

run = subprocess.run(
    [sys.executable, str(HERE.parent / "check_links.py"), str(HERE / "fixture")],
    capture_output=True, text=True, timeout=60)
found = run.stdout.splitlines()
if run.returncode != 1 or found != EXPECTED:
    print(f"exit status {run.returncode}, expected 1", file=sys.stderr)
    print("found:\n  " + "\n  ".join(found), file=sys.stderr)
    print("expected:\n  " + "\n  ".join(EXPECTED), file=sys.stderr)
    print(run.stderr, file=sys.stderr)
    sys.exit(1)
