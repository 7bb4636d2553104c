#!/usr/bin/env python3
"""Makes a manual page from a program's own --help and hand-written sections.

Usage: make_man_page.py --page NAME --section N --version V --date YYYY-MM-DD
                        [--include FILE]... --output FILE -- COMMAND [ARG]...

Runs `COMMAND [ARG]... --help` and turns what it prints into the page's
SYNOPSIS, DESCRIPTION, OPTIONS and COMMANDS, so that the page lists exactly
the options the program takes. Each include file adds sections the help does
not hold, in roff: a line `[SECTION NAME]` starts a section, the lines up to
the next such line are its text. `[NAME]` is the page's one-line summary;
`[DESCRIPTION]` is added after the help's own description. The same section
in several include files is joined in the order they are given.

The help is read as two formats write it: a description, a `Usage:` line and
blocks under headings such as `Options:` and `Subcommands:`, or a `Usage:`
line, a description and indented options without a heading. An entry starts
on an indented line; its description follows on the same line after two
spaces (or at the block's description column) and goes on in lines indented
further.
"""

import argparse
import collections
import gzip
import os
import re
import subprocess
import sys

# Sections in the order pages conventionally have them.
ORDER = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "COMMANDS", "EXIT STATUS",
         "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"]
HEADINGS = {"options": "OPTIONS", "subcommands": "COMMANDS"}
HEADING = re.compile(r"^(\w[\w ]*):\s*$")
GAP = re.compile(r"\S( {2,})\S")


def text(value):
    """`value` as roff text: backslashes and hyphens escaped (so that options
    copy as typed), a leading control character neutralised."""
    value = value.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + value if value[:1] in (".", "'") else value


def sentence(value):
    """A description from --help as a sentence: capital first, full stop."""
    value = value.strip()
    if re.match(r"[a-z]+\b(?!-)", value):
        value = value[0].upper() + value[1:]
    return value if value.endswith((".", ":", "!", "?")) else value + "."


def term(value):
    """An entry's term in roff: its option names (or command) in bold, their
    arguments in roman."""
    words = []
    for word in value.split():
        if word.startswith("-"):
            names = word.split(",")
            words.append(",".join(f"\\fB{text(name)}\\fR" for name in names))
        else:
            words.append(text(word))
    return " ".join(words)


def run_help(command):
    env = dict(os.environ, NO_COLOR="1", LC_ALL="C.UTF-8")
    done = subprocess.run([*command, "--help"], capture_output=True, text=True,
                          timeout=60, env=env)
    if done.returncode != 0:
        sys.exit(f"make_man_page: {' '.join(command)} --help exited {done.returncode}:"
                 f" {done.stderr.strip()}")
    return done.stdout


def description_column(lines):
    """The column at which entries' descriptions start: the most common one
    among lines that carry a term and a description."""
    columns = collections.Counter()
    for line in lines:
        if line.startswith(" ") and (gap := GAP.search(line)):
            columns[gap.end(1)] += 1
    return columns.most_common(1)[0][0] if columns else 0


def split_entry(line, following, column):
    """(term, description) of an entry's first line. `following` is the next
    line, a continuation when indented to the description column."""
    stripped = line.strip()
    gap = GAP.search(stripped)
    if gap:
        return stripped[:gap.start(1)], stripped[gap.end(1):]
    continued = following.startswith(" " * column) and following.strip()
    if not continued and column and len(line) > column and line[column - 1] == " ":
        return line[:column].strip(), line[column:].strip()
    return stripped, ""


def parse_help(help_text):
    """The help as (synopsis, description paragraphs, {section: entries}),
    an entry being (term, description)."""
    lines = help_text.splitlines()
    column = description_column(lines)
    synopsis = ""
    paragraphs = [[]]
    sections = collections.OrderedDict()
    current = None  # the entries of the block being read
    indent = 0
    for i, line in enumerate(lines):
        following = lines[i + 1] if i + 1 < len(lines) else ""
        stripped = line.strip()
        if not stripped:
            current = None
            paragraphs.append([])
            continue
        if stripped.startswith("Usage:"):
            synopsis = stripped[len("Usage:"):].strip()
            paragraphs.append([])
            continue
        heading = HEADING.match(line)
        if heading and heading.group(1).lower() in HEADINGS:
            current = sections.setdefault(HEADINGS[heading.group(1).lower()], [])
            continue
        if line.startswith(" "):
            depth = len(line) - len(line.lstrip())
            if current is not None and current and depth > indent and not (
                    stripped.startswith("-") and depth < column):
                name, said = current[-1]
                current[-1] = (name, f"{said} {stripped}".strip())
                continue
            if current is None and stripped.startswith("-"):
                current = sections.setdefault("OPTIONS", [])
            if current is not None:
                indent = depth
                current.append(split_entry(line, following, column))
                continue
        current = None
        paragraphs[-1].append(stripped)
    return synopsis, [" ".join(p) for p in paragraphs if p], sections


def read_includes(paths):
    """{section: roff}. The parts of a section from several files are joined
    in order; those of DESCRIPTION as paragraphs of their own."""
    parts = collections.OrderedDict()
    for path in paths:
        name = None
        with open(path, encoding="utf-8") as include:
            for number, line in enumerate(include, 1):
                match = re.match(r"^\[([A-Z][A-Z ]*)\]\s*$", line)
                if match:
                    name = match.group(1)
                    parts.setdefault(name, []).append([])
                elif name:
                    parts[name][-1].append(line.rstrip("\n"))
                elif line.strip():
                    sys.exit(f"make_man_page: {path}:{number}: text before the first [SECTION]")
    joined = {}
    for name, bodies in parts.items():
        texts = ["\n".join(body).strip("\n") for body in bodies]
        joined[name] = ("\n.PP\n" if name == "DESCRIPTION" else "\n").join(t for t in texts if t)
    return joined


def synopsis_roff(synopsis):
    """The usage line with the command's own words in bold and the rest, its
    placeholders, in italics."""
    words = synopsis.split()
    command = []
    while words and re.fullmatch(r"[a-z][\w.-]*", words[0]):
        command.append(words.pop(0))
    rest = " ".join(words)
    rest = re.sub(r"[A-Z][A-Z_]+", lambda m: f"\\fI{m.group(0)}\\fR", text(rest))
    return f".B {text(' '.join(command))}\n{rest}" if rest else f".B {text(' '.join(command))}"


def render(args, synopsis, paragraphs, help_sections, includes):
    if "NAME" not in includes:
        sys.exit("make_man_page: no [NAME] in the include files")
    title = args.page.upper()
    out = [f'.TH {text(title)} {args.section} {args.date} "ovra-monitor {args.version}"'
           f' "ovra monitor"',
           ".nh"]  # option and page names stay whole
    body = {
        "NAME": f"{text(args.page)} \\- {text(includes['NAME'].strip())}",
        "SYNOPSIS": synopsis_roff(synopsis),
    }
    # A help that opens with "PROGRAM: summary" repeats what NAME says.
    program = synopsis.split()[0] if synopsis else args.page
    paragraphs = [p for p in paragraphs if not p.startswith(program + ":")]
    description = [text(sentence(p)) for p in paragraphs]
    if "DESCRIPTION" in includes:
        description.append(includes["DESCRIPTION"])
    body["DESCRIPTION"] = "\n.PP\n".join(description)
    for name, entries in help_sections.items():
        items = []
        for entry, said in entries:
            said = text(sentence(said)) if said else ""
            if name == "COMMANDS" and args.command_pages:
                said += f"\nSee \\fB{text(args.page)}\\-{text(entry)}\\fR({args.section})."
            items.append(f".TP\n{term(entry)}\n{said}".rstrip("\n"))
        body[name] = "\n".join(items)
    for name, section in includes.items():
        if name not in ("NAME", "DESCRIPTION"):
            body[name] = section
    names = [n for n in ORDER if n in body] + [n for n in body if n not in ORDER]
    if "SEE ALSO" in names:  # always last
        names.remove("SEE ALSO")
        names.append("SEE ALSO")
    for name in names:
        out.append(f'.SH "{name}"' if " " in name else f".SH {name}")
        out.append(body[name])
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--page", required=True)
    parser.add_argument("--section", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--date", required=True)
    parser.add_argument("--include", action="append", default=[])
    parser.add_argument("--output", required=True)
    parser.add_argument("--command-pages", action="store_true",
                        help="refer each command of COMMANDS to its page, PAGE-COMMAND")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    synopsis, paragraphs, sections = parse_help(run_help(args.command))
    if not synopsis or "OPTIONS" not in sections:
        sys.exit(f"make_man_page: {' '.join(args.command)} --help has no usage line or options")
    page = render(args, synopsis, paragraphs, sections, read_includes(args.include))
    data = page.encode("utf-8")
    if args.output.endswith(".gz"):
        # No name and no time stamp, as Debian wants (gzip -9n).
        with open(args.output, "wb") as raw:
            with gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9,
                               mtime=0) as out:
                out.write(data)
    else:
        with open(args.output, "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
