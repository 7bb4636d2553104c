#!/usr/bin/env python3
"""Checks each installed-to-be manual page against its program's --help.

Usage: man_pages_test.py --page PAGE.gz COMMAND [ARG]... [--page ...]

Every option that `COMMAND [ARG]... --help` lists, and every subcommand,
must appear in the page as man renders it (plain ASCII, so that an option
copies as typed), and man must render it without a warning.
"""

import os
import re
import subprocess
import sys

# An option line of a help: indented, starting with its names.
OPTION_LINE = re.compile(r"^\s+(-[^\s]*)")
SUBCOMMAND_LINE = re.compile(r"^\s+([a-z][\w-]*)\s")


def help_names(command):
    """The options and subcommands that `command --help` lists."""
    out = subprocess.run([*command, "--help"], capture_output=True, text=True,
                         timeout=60, check=True).stdout
    names = set()
    in_subcommands = False
    for line in out.splitlines():
        if not line.startswith(" "):
            in_subcommands = line.strip() == "Subcommands:"
            continue
        if in_subcommands and (match := SUBCOMMAND_LINE.match(line)):
            names.add(match.group(1))
        elif match := OPTION_LINE.match(line):
            names.update(name for name in match.group(1).split(",") if name)
    return names


def rendered(page):
    env = dict(os.environ, MANWIDTH="200", LC_ALL="C.UTF-8")
    done = subprocess.run(["man", "--warnings", "--nh", "--nj", "-l", page],
                          capture_output=True, text=True, timeout=60, env=env)
    if done.returncode != 0 or done.stderr.strip():
        raise SystemExit(f"{page}: man says: {done.stderr.strip()} (status {done.returncode})")
    return done.stdout


def check(page, command):
    """What is wrong with `page`, one string per fault."""
    text = rendered(page)
    words = set(re.findall(r"(?<![\w-])(-{0,2}[A-Za-z][\w.-]*)", text))
    names = help_names(command)
    faults = [f"{page}: no {name}, which {' '.join(command)} --help lists"
              for name in sorted(names) if name not in words]
    if not names:
        faults.append(f"{page}: {' '.join(command)} --help lists no option")
    return faults


def main(argv):
    pages = []
    for argument in argv[1:]:
        if argument == "--page":
            pages.append([])
        elif pages:
            pages[-1].append(argument)
    if not pages or any(len(p) < 2 for p in pages):
        print(__doc__, file=sys.stderr)
        return 64
    faults = [fault for page, *command in pages for fault in check(page, command)]
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
