#!/usr/bin/env python3
"""Writes tests/shell/fixtures/builtin_order.txt: the built-in names of the
reference's registration tables, one table per block (blank line between
blocks), each block in its table's order. A table is a run of markdown
rows whose first cell holds one or more backticked names, or a sentence
that registers a list "in this order: `a`, `b`, ...". Names that are not
built-in shaped (no lower-case start, or with spaces) are skipped.

It also writes tests/shell/fixtures/builtin_registration_order.txt: each
family whose registration order the reference states, as a line
"= family" (its section's title, with the list's first word when the
section states more than one) and then its names in that order. A stated
order is a line saying "registration order" or "registers ... in this
order", followed by its names on the same line, or by the next table,
numbered list or paragraph: a table row gives the names of its first cell
that holds any, a list item or paragraph all its names.

Usage: gen_builtin_order.py <folder of the reference's pieces> [--check]
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "shell", "fixtures", "builtin_order.txt")
FAMILIES_OUT = os.path.join(ROOT, "tests", "shell", "fixtures", "builtin_registration_order.txt")
NAME = re.compile(r"^@?@?[a-z][A-Za-z0-9_]*@?@?$")
TICKED = re.compile(r"`([^`]+)`")
ROW = re.compile(r"^\|\s*(`[^|]*`)\s*(?:\([^|]*\))?\s*\|")
LIST = re.compile(r"(?:in this order|in registration order)[^:]*:\s*(.*)$")


def names_of(cell):
    return [n for n in TICKED.findall(cell) if NAME.match(n)]


def blocks(path):
    runs, run = [], []
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = ROW.match(line)
            if m:
                run += names_of(m.group(1))
                continue
            if run:
                runs.append(run)
                run = []
            m = LIST.search(line)
            if m and "`" in m.group(1):
                listed = names_of(m.group(1))
                if len(listed) > 2:
                    runs.append(listed)
    if run:
        runs.append(run)
    return [r for r in runs if len(r) > 1]


ORDER_MARK = re.compile(r"registration order|registers\b.*\bin this order", re.I)
# Orders of other things: the variable table, the groups at start-up.
NOT_BUILTINS = re.compile(r"variable|groups", re.I)
SECTION = re.compile(r"^# Part [0-9.]+: (.*)$")
REGISTERED = re.compile(r"`([^`]+)`|\"([^\"]+)\"")
NUMBERED = re.compile(r"^\d+\. ")


def registered_names(text):
    """The backticked or quoted names of a text, built-in shaped or with a
    leading $ or @@, in their order."""
    out = []
    for ticked, quoted in REGISTERED.findall(text):
        name = ticked or quoted
        if re.match(r"^(?:\$|@@)?[A-Za-z][A-Za-z0-9_]*(?:@@)?$", name):
            out.append(name)
    return out


def row_names(line):
    for cell in line.strip().strip("|").split("|"):
        names = registered_names(cell)
        if names:
            return names
    return []


def stated_block(lines, start):
    """The names of the table, list or paragraph that follows lines[start]."""
    i = start + 1
    while i < len(lines) and not lines[i].strip():
        i += 1
    names = []
    if i < len(lines) and lines[i].startswith("|"):
        while i < len(lines) and lines[i].startswith("|"):
            if not re.match(r"^\|[-| ]+\|\s*$", lines[i]):
                names += row_names(lines[i])
            i += 1
        # The header row names no built-in.
        return names
    if i < len(lines) and NUMBERED.match(lines[i]):
        while i < len(lines) and NUMBERED.match(lines[i]):
            names += registered_names(lines[i].split(":", 1)[-1])
            i += 1
        return names
    if i < len(lines) and not lines[i].startswith(("#", "**")):
        return registered_names(lines[i])
    return []


def slug(text):
    return re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")


def families(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    out, title, found = [], None, []

    def close():
        for word, names in found:
            name = slug(title) + ("/" + slug(word) if len(found) > 1 else "")
            out.append((name, names))

    for i, line in enumerate(lines):
        m = SECTION.match(line)
        if m:
            if title:
                close()
            title, found = m.group(1), []
            continue
        mark = ORDER_MARK.search(line) if title and not line.startswith("|") else None
        if not mark or NOT_BUILTINS.search(title) or NOT_BUILTINS.search(line[: mark.end()]):
            continue
        # Names on the marked line itself only when its colon ends the
        # marking sentence.
        rest = line[mark.end():]
        names = []
        if ":" in rest and "." not in rest.split(":", 1)[0]:
            names = registered_names(rest.split(":", 1)[1])
        if len(names) < 3:
            names = stated_block(lines, i)
        if len(names) > 2:
            found.append((line.split()[0], names))
    if title:
        close()
    return out


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    pieces = sorted(p for p in os.listdir(folder) if re.match(r"piece-\d+\.md$", p))
    out = []
    for piece in pieces:
        for run in blocks(os.path.join(folder, piece)):
            out.append("\n".join(run) + "\n")
    text = "# Generated by tools/gen_builtin_order.py; do not edit.\n" + "\n".join(out)
    family_text = "# Generated by tools/gen_builtin_order.py; do not edit.\n"
    for piece in pieces:
        for name, names in families(os.path.join(folder, piece)):
            family_text += "= " + name + "\n" + "\n".join(names) + "\n"
    stale = []
    for path, new in ((OUT, text), (FAMILIES_OUT, family_text)):
        old = open(path, encoding="utf-8").read() if os.path.exists(path) else None
        if "--check" in sys.argv:
            if old != new:
                stale.append(path)
            continue
        with open(path, "w", encoding="utf-8") as f:
            f.write(new)
    if stale:
        sys.exit("out of date: " + ", ".join(stale))


if __name__ == "__main__":
    main()
