#!/usr/bin/env python3
"""Checks the relative links of the project's documentation.

Usage: check_links.py ROOT

Every relative link in ROOT/README.md and ROOT/docs/*.md must name a file or
folder that exists, and a `#fragment` must name a heading of the Markdown file
it points into (anchors as the common renderers make them). Links to other
sites (`scheme:`) are not followed. Prints one line per broken link and exits
1 when there is one, 0 otherwise.
"""

import pathlib
import re
import sys

FENCE = re.compile(r"^\s*(```|~~~)")
INLINE_CODE = re.compile(r"`+[^`]*`+")
# [text](target) and ![alt](target); the target ends at a space or ')'.
INLINE_LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE_LINK = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s|$)")
HEADING = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def prose_lines(text):
    """Yields the lines of `text` outside fenced code blocks."""
    fenced = False
    for line in text.splitlines():
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            yield line


def slug(heading):
    """The anchor a renderer gives a heading: lower case, punctuation dropped,
    spaces as hyphens."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link's text
    text = text.replace("`", "").strip().lower()
    text = "".join(c for c in text if c.isalnum() or c in " -_")
    return text.replace(" ", "-")


def anchors(path, cache={}):
    """Every anchor of the Markdown file `path`; a repeated heading gets -1,
    -2, ... as renderers number them."""
    if path not in cache:
        seen = {}
        found = set()
        for line in prose_lines(path.read_text(encoding="utf-8")):
            match = HEADING.match(line)
            if not match:
                continue
            base = slug(match.group(2))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else f"{base}-{count}")
        cache[path] = found
    return cache[path]


def links(path):
    """(line number, target) of every link in the prose of `path`."""
    number = 0
    fenced = False
    for line in path.read_text(encoding="utf-8").splitlines():
        number += 1
        if FENCE.match(line):
            fenced = not fenced
            continue
        if fenced:
            continue
        prose = INLINE_CODE.sub("", line)
        for match in INLINE_LINK.finditer(prose):
            yield number, match.group(1)
        match = REFERENCE_LINK.match(prose)
        if match:
            yield number, match.group(1)


def broken(path, target):
    """Why `target`, linked from `path`, does not resolve, or None."""
    if SCHEME.match(target):
        return None
    file_part, _, fragment = target.partition("#")
    dest = (path.parent / file_part).resolve() if file_part else path
    if not dest.exists():
        return "no such file"
    if fragment and dest.suffix == ".md" and dest.is_file():
        if fragment.lower() not in anchors(dest):
            return f"no heading for #{fragment} in {dest.name}"
    return None


def main(argv):
    if len(argv) != 2:
        print("usage: check_links.py ROOT", file=sys.stderr)
        return 64
    root = pathlib.Path(argv[1]).resolve()
    files = [root / "README.md", *sorted((root / "docs").glob("*.md"))]
    failures = 0
    for path in files:
        for number, target in links(path):
            reason = broken(path, target)
            if reason:
                failures += 1
                print(f"{path.relative_to(root)}:{number}: {target}: {reason}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
