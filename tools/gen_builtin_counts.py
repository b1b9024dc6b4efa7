#!/usr/bin/env python3
"""Writes tests/vm/data/builtin-stated-counts.tsv: for every built-in the
reference texts name with a count, the lowest and the highest number of
arguments a call may pass as the texts state them (columns name, min, max;
max -1 for any number). The bytecode check at load must accept each: a
call the texts allow that the runner refuses stops the whole game.

    gen_builtin_counts.py <folder of the reference texts> [--check]
    gen_builtin_counts.py <folder> --why NAME...  each statement read for the names
    gen_builtin_counts.py <folder> --review       sentences about counts, with the table's counts

A name is a built-in when a table of built-ins (a name column of
backticked, quoted or bare names), a registration list, a registration
sentence or a reading names it. Its counts come from:
  - the table rows: a count column ("count", "args", "registered
    arguments": a number, "N or M", "N .. M" paired with "name1 .. name4",
    -1 for any number), an arguments column ("[N] names", "N: names; M:
    names", "none", "-", or the names themselves), or the arguments in
    brackets after the name ("`a`, `b` (x, y) or ([x, y])");
  - registration lists ("`name` 2, `other` -1", "`name` (2, ...)") where
    their paragraph speaks of registered counts;
  - calls written out ("`name`(x, y)", "`name` ()", "`name` (x):");
  - what a sentence or row tells of a call: a wrong count the built-in
    reports itself ("count other than 2", "wrong number of arguments"):
    any count; "with no arguments": none; "the second argument is not
    read": one; "with any arguments": any. Numbered steps under a caption
    that names built-ins are about those built-ins.
Arguments are counted at the top level of their list: one in square
brackets, optional, or ignored (not read, not used) at the end of the list
may be left out; "1 to 4 values" counts one to four; "more values", "then
pairs" and an ellipsis any number. Sections on the game's own code tell its
calls in words and are not read for counts.
Sentences the rules cannot read are READINGS below, each with the words it
rests on: a reading whose words the texts no longer hold stops the script,
so the table never keeps what the texts dropped. A name stated in several
places takes every count any of them allows, as a call any of them allows
must load.

Run by hand when the reference texts change; not part of the build, and
the tests never read the texts. The table is checked in and read by
tests/vm/BuiltinStatedCountsGameTest.cpp.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "vm", "data", "builtin-stated-counts.tsv")
ANY = -1


class Reading:
    """Words of the texts that state counts no row carries, and what they
    state: counts (max ANY for any number), or, for an alias, the name whose
    counts it shares. The names are given, or are those of the table next to
    the words (table: a pattern they match), or those on the line holding
    the words (on_line). In place of the row's own reading (instead) it
    drops what was read from the lines holding its words; for a table whose
    count column is no count a call passes (arguments_only) it drops that
    column's counts of the names."""

    def __init__(self, words, names=None, low=None, high=None, instead=False, table=None, on_line=None,
                 same_as=None, arguments_only=False):
        self.words, self.names, self.low, self.high = words, names, low, high
        self.instead, self.table, self.on_line, self.same_as = instead, table, on_line, same_as
        self.arguments_only = arguments_only


NO_MORE = None  # a reading that only lowers the least count: (low, NO_MORE) keeps the highest

READINGS = [
    Reading("the persistent flag is read when at least two arguments are given", ["part_system_create_layer"], 1, 2),
    Reading("are registered with one argument and ignore it",
            ["steam_current_game_language", "steam_available_languages"], 0, 1),
    # One argument, of three kinds.
    Reading("| index, id or method |", ["script_get_name"], 1, 1, instead=True),
    Reading("| function, script index or undefined |", ["exception_unhandled_handler"], 1, 1, instead=True),
    Reading("| two strings and, with three arguments, an int32 |",
            ["achievement_map_leaderboard", "Nimb_OF_AddLeaderboard"], 2, 3, instead=True),
    Reading("| a string first (the second argument is not read) |", ["ads_setup"], 1, 2, instead=True),
    # The colour, given as 0xBBGGRR.
    Reading("`draw_set_colour`: (colour, 0xBBGGRR in the low 24 bits)", ["draw_set_colour"], 1, 1, instead=True),
    Reading("The registered argument count is 0 for each plain getter and 1 for each \"_ext\" getter", low=0, high=0,
            table=r"gpu_get_(?!\w*_ext$)\w+$"),
    Reading("The registered argument count is 0 for each plain getter and 1 for each \"_ext\" getter", low=1, high=1,
            table=r"gpu_get_\w+_ext$"),
    Reading("`gamepad_set_colour` as a second name of `gamepad_set_color`", ["gamepad_set_colour"],
            same_as="gamepad_set_color"),
    # The opener's forms check their count themselves, and report none.
    Reading("so only a call with no argument at all fails their count check",
            ["url_open_ext", "Nimb_OpenURL_ext", "url_open_full", "Nimb_OpenURL_full"], 0, ANY),
    Reading("`layer_tile_exists`: with one argument, an element id", ["layer_tile_exists"], 1, 2),
    Reading("`cloud_string_save`(text, description): the same count and type checks", ["cloud_string_save"], 0, ANY),
    Reading("with more than 4 arguments the offsets are read, with 6 or more the quantisation", ["gif_add_surface"],
            3, ANY),
    # The layer built-ins test their counts themselves, and report a wrong one.
    Reading("Each built-in tests the count that it receives itself", low=0, high=ANY,
            table=r"(layer_|tilemap_|tile_|draw_tile|sequence_instance_exists)"),
    # The camera built-ins that report a wrong count, named by their messages.
    Reading("Each of the following built-ins checks its argument count and raises a runtime error naming itself",
            low=0, high=ANY, on_line=r"\"(\w+)\(\) - |\b(camera_create), given any argument"),
    # The stubs and the Windows 8 names share one function each, which reads
    # nothing: the outcome of any call is stated.
    Reading("Every name of the stub list, called with any arguments, returns the real -1", low=0, high=ANY,
            on_line="Stub list, in registration order"),
    Reading("`win8_share_url` with any arguments returns 0", low=0, high=ANY,
            on_line="Windows 8 names, all bound to `Win8_NotSupported`"),
    Reading("no argument is read unless stated", low=0, high=NO_MORE, on_line="UWP names, all bound to `UWP_NotSupported`"),
    Reading("no argument is read unless stated", low=0, high=NO_MORE, table=r"(winphone_tile_(count|background|wide)|push_)"),
    Reading("One-argument tile setters and their \"incorrect arguments\" lines", low=0, high=ANY, table=r"winphone_"),
    # The support built-ins' registered counts are informational; their
    # arguments are what calls pass.
    Reading("the callbacks read as many arguments as they are given, so a count of 0 does not mean that none are passed",
            table=r"[@$]|ERROR|testFailed|exception_unhandled_handler", arguments_only=True),
    Reading("| \"@@NewObject@@\" | 0 | name, value, name, value... |", ["@@NewObject@@"], 0, ANY, instead=True),
]

# A numbered section's heading, "# Word 1.23: Title".
SECTION = re.compile(r"^# [A-Z][a-z]+ ([0-9.]+): (.*)$")
NAME = re.compile(r"^(?:@@[A-Za-z][A-Za-z0-9_]*@@|\$?[A-Za-z][A-Za-z0-9_]*)$")
SEPARATOR = re.compile(r"^\|(\s*:?-+:?\s*\|)+\s*$")
NUMBER_WORDS = {"no": 0, "none": 0, "zero": 0, "one": 1, "a": 1, "an": 1, "two": 2, "three": 3, "four": 4,
                "five": 5, "six": 6, "seven": 7, "eight": 8, "nine": 9, "ten": 10}

# Header cells of the column that names built-ins, of a count column and of
# an arguments column.
NAME_HEADER = re.compile(r"^(built-?ins?|name|names|operation|function)\b", re.I)
COUNT_HEADER = re.compile(r"^(count|args|registered arguments|registered count)$", re.I)
ARGS_HEADER = re.compile(r"^(arguments?|arguments read|arguments by position)$", re.I)

OPTIONAL = re.compile(r"\boptional\b|\bignored\b|\bnot read\b|\bnot used\b|\bunused\b", re.I)
ANY_MORE = re.compile(r"\bmore values\b|\bmore arguments\b|\bthen pairs\b|\bany number\b|\.\.\.|\u2026", re.I)


class Section:
    def __init__(self, number, title, file, first):
        self.number, self.title, self.file, self.first = number, title, file, first
        self.lines = []

    def describes_the_game(self):
        """The sections on the game's own code tell its calls in words
        ("draw_circle(centre, 40, 0)"): they state no counts."""
        return any(line.startswith("Subsystem: Game:") for line in self.lines[:4])

    def text(self):
        return "\n".join(self.lines)


def sections(folder):
    out = []
    for file in sorted(p for p in os.listdir(folder) if p.endswith(".md")):
        current = None
        with open(os.path.join(folder, file), encoding="utf-8") as f:
            for n, line in enumerate(f.read().split("\n"), 1):
                m = SECTION.match(line)
                if m:
                    current = Section(m.group(1), m.group(2), file, n)
                    out.append(current)
                elif line.startswith("# "):
                    current = None
                elif current:
                    current.lines.append(line)
    return out


def split_top(text, seps=","):
    """Splits at the separators outside brackets, backticks and quotes."""
    parts, cur, depth, tick, quote = [], "", 0, False, False
    for ch in text:
        if ch == "`" and not quote:
            tick = not tick
        elif ch == '"' and not tick:
            quote = not quote
        elif not (tick or quote) and ch in "([{":
            depth += 1
        elif not (tick or quote) and ch in ")]}" and depth:
            depth -= 1
        if ch in seps and depth == 0 and not tick and not quote:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    parts.append(cur)
    return [p.strip() for p in parts]


def cells(line):
    """A table row's cells; a bar inside backticks or escaped is no border."""
    s = line.strip()
    s = s[1:] if s.startswith("|") else s
    s = s[:-1] if s.endswith("|") and not s.endswith("\\|") else s
    out, cur, tick, i = [], "", False, 0
    while i < len(s):
        ch = s[i]
        if ch == "\\" and i + 1 < len(s) and s[i + 1] == "|":
            cur += "|"
            i += 2
            continue
        if ch == "`":
            tick = not tick
        if ch == "|" and not tick:
            out.append(cur.strip())
            cur = ""
        else:
            cur += ch
        i += 1
    out.append(cur.strip())
    return out


def number(word):
    word = word.strip().lower().replace("\u2212", "-")
    if re.fullmatch(r"-?\d+", word):
        return int(word)
    return NUMBER_WORDS.get(word)


def join(a, b):
    """Both counts in one range: the lower minimum, the higher maximum."""
    return (min(a[0], b[0]), ANY if ANY in (a[1], b[1]) else max(a[1], b[1]))


def read_count(text):
    """A count cell or a registered count: (min, max), or None."""
    t = text.strip().strip("*").strip().lower().replace("\u2212", "-")
    t = re.sub(r"\s*\((?!\d).*\)$", "", t).strip()
    if t in ("any", "any number", "-1"):
        return (0, ANY)
    n = number(t)
    if n is not None:
        return (0, ANY) if n < 0 else (n, n)
    m = re.fullmatch(r"(\d+)\s*(?:or|,|/|to|\.\.|-|\u2013)\s*(\d+)", t)
    if m:
        a, b = sorted((int(m.group(1)), int(m.group(2))))
        return (a, b)
    m = re.fullmatch(r"(?:at least )?(\d+)\s*(?:\+|or more)?", t)
    if m and ("at least" in t or "+" in t or "more" in t):
        return (int(m.group(1)), ANY)
    return None


def item_counts(item):
    """One top-level item of an argument list: (min, max) of the arguments
    it stands for."""
    low = item.lower()
    m = re.search(r"\b(\d+|one|two|three|four) to (\d+|two|three|four|five|six|eight)\b(?= [a-z]*values?\b)", low)
    if m:
        return (number(m.group(1)), number(m.group(2)))
    m = re.match(r"^(one|two|three|four|five|six|seven|eight)\s+(?:[a-z0-9]+\s+)?(strings?|int32|reals?|values?|"
                 r"numbers?|flags?|booleans?)\b", low)
    if m:
        n = number(m.group(1))
        return (n, n)
    return (1, 1)


def read_arguments(text):
    """An argument list: (min, max), or None when the text is no list."""
    t = text.strip()
    low = t.lower().strip(" .")
    if low in ("", "\u2026", "...") or re.match(r"^see\b", low):
        return None
    if low in ("-", "\u2014", "none", "(none)", "no arguments", "0", "()", "nothing"):
        return (0, 0)
    # A bare count, "3 arguments", "one, ignored", "none read".
    m = re.fullmatch(r"(\d+|one|two|three|four|five|six|seven|eight)(?: arguments?)?", low)
    if m:
        return (number(m.group(1)),) * 2
    m = re.fullmatch(r"(none|\d+|one|two|three|four|five|six|seven|eight),? (?:arguments? )?"
                     r"(?:ignored|not read|read|unused)", low)
    if m:
        n = number(m.group(1))
        return (0, n) if "read" not in low or "not read" in low else (n, n)
    # "[N] names": N, less its optional names.
    m = re.match(r"^\[(-?\d+)\]\s*(.*)$", t)
    if m:
        n = int(m.group(1))
        if n < 0:
            return (0, ANY)
        rest = m.group(2).strip()
        if rest.startswith("(") and rest.endswith(")"):
            rest = rest[1:-1]
        listed = read_arguments(rest) if rest else None
        return join((n, n), listed) if listed else (n, n)
    # "N: names; M: names" and "N (names)".
    m = re.match(r"^(\d+)\s*(?::|\()", t)
    if m:
        counts = [int(c) for c in re.findall(r"(?:^|;\s*)(\d+)\s*(?::|\()", t)]
        return (min(counts), max(counts))
    if ANY_MORE.search(low):
        listed = [i for i in split_top(t) if i and not ANY_MORE.search(i)]
        return (len(listed), ANY)
    return read_list(t)


def read_call(args):
    """The arguments of a call written out: values or their names."""
    t = args.strip()
    if not t or re.match(r"^no arguments\b", t.lower()):
        return (0, 0)
    if re.fullmatch(r"\.\.\.|\u2026", t):
        return None
    if ANY_MORE.search(t.lower()):
        return (len([i for i in split_top(t) if i and not ANY_MORE.search(i)]), ANY)
    return read_list(t)


def read_list(t):
    """Names separated by commas; bracketed ones and trailing optional or
    ignored ones may be left out."""
    low, high = 0, 0
    trailing_optional = 0
    for item in split_top(t):
        # "all as integers" says how the others are read.
        if not item or re.match(r"^(?:all|each|both)\b", item.lower()):
            continue
        # "y [, obj [, more]]": the name, then bracketed optional ones (a
        # bracket right after a name, "a[2]", is an index).
        head, bracket = item, ""
        m = re.search(r"(?:^|\s)\[", item)
        if m and item.rstrip().endswith("]"):
            b = m.end() - 1
            head, bracket = item[:b].strip(), item[b + 1:item.rstrip().rfind("]")]
        if head:
            lo, hi = item_counts(head)
            if OPTIONAL.search(head):
                trailing_optional += hi
                high += hi
            else:
                low += trailing_optional + lo
                trailing_optional = 0
                high += hi
        if bracket:
            inner = read_list(bracket.lstrip(" ,"))
            high = ANY if inner[1] == ANY or high == ANY else high + inner[1]
    return (low, high)


def read_parenthesised(text):
    """The arguments written in brackets after a name, alternatives joined by
    "or": "(src, dest) or ([src, dest])"."""
    groups = re.findall(r"\(((?:[^()]|\([^()]*\))*)\)", text)
    found = None
    for g in groups:
        r = read_arguments(g) if g.strip() else (0, 0)
        if r:
            found = r if found is None else join(found, r)
    return found


def expand_range(first, last):
    """"vertex_float1 .. vertex_float4": the names from the first to the last."""
    a = re.match(r"^(.*?)(\d+)$", first)
    b = re.match(r"^(.*?)(\d+)$", last)
    if not a or not b or a.group(1) != b.group(1):
        return [first, last]
    return [a.group(1) + str(i) for i in range(int(a.group(2)), int(b.group(2)) + 1)]


def name_cell(cell, bare):
    """The built-in names of a table cell, each with the text after it up to
    the next name (its own bracketed arguments or count). Bare names count
    only where the column names built-ins."""
    out = []
    for m in re.finditer(r"`([^`]+)`|\"([^\"]+)\"", cell):
        name = m.group(1) or m.group(2)
        if NAME.match(name):
            out.append([name, m.start(), m.end()])
    if not out and bare:
        # "a_b, a_c", or "name_1 .. name_4" and the text after it.
        listed = [n.strip() for n in cell.split(",")]
        if len(listed) > 1 and all(re.fullmatch(r"[a-z][a-z0-9_]*_[a-z0-9_]+", n) for n in listed):
            return [(n, "", 0, 1) for n in listed]
        m = re.match(r"^([a-z][A-Za-z0-9_]*)(?:\s*(?:\.\.|\u2026)\s*([a-z][A-Za-z0-9_]*))?(.*)$", cell.strip())
        if m and ("_" in m.group(1) or m.group(2)):
            names = expand_range(m.group(1), m.group(2)) if m.group(2) else [m.group(1)]
            return [(n, m.group(3), i, len(names)) for i, n in enumerate(names)]
        return []
    result = []
    for i, (name, start, end) in enumerate(out):
        after = cell[end:out[i + 1][1]] if i + 1 < len(out) else cell[end:]
        result.append((name, after, 0, 1))
    # Names written before a shared bracket ("`a`, `b` (x, y)") share it.
    shared = None
    for i in range(len(result) - 1, -1, -1):
        name, after, k, n = result[i]
        if re.search(r"\(", after):
            shared = after
        elif shared and re.fullmatch(r"[\s,]*(?:and|or)?[\s,]*", after):
            result[i] = (name, shared, k, n)
    return result


class Statement:
    def __init__(self, name, counts, section, line, how, lists=True):
        self.name, self.counts, self.section, self.line, self.how = name, counts, section, line, how
        # A call written out only widens the counts of a name listed
        # elsewhere (a table row, a registration list, a reading).
        self.lists = lists

    def text(self):
        return self.section.lines[self.line - self.section.first - 1]


def paired_count(text, k, n):
    """A count cell against a range of n names: "2 .. 5" gives the k-th."""
    m = re.fullmatch(r"\s*(\d+)\s*(?:\.\.|\u2026|to)\s*(\d+)\s*", text)
    if n > 1 and m and int(m.group(2)) - int(m.group(1)) == n - 1:
        c = int(m.group(1)) + k
        return (c, c)
    return read_count(text)


def table_statements(sec):
    out = []
    lines = sec.lines
    i = 0
    while i < len(lines):
        if not (lines[i].startswith("|") and i + 1 < len(lines) and SEPARATOR.match(lines[i + 1].strip())):
            i += 1
            continue
        header = [c.lower() for c in cells(lines[i])]
        j = i + 2
        name_col = next((k for k, h in enumerate(header) if NAME_HEADER.match(h)), None)
        count_col = next((k for k, h in enumerate(header) if COUNT_HEADER.match(h)), None)
        args_col = next((k for k, h in enumerate(header) if ARGS_HEADER.match(h)), None)
        counted_header = "registered argument count" in (header[name_col] if name_col is not None else "")
        while j < len(lines) and lines[j].startswith("|"):
            row = cells(lines[j])
            line = sec.first + j + 1
            j += 1
            if name_col is None or name_col >= len(row):
                continue
            bare = count_col is not None or args_col is not None
            for name, after, k, n in name_cell(row[name_col], bare):
                found = []
                if count_col is not None and count_col < len(row):
                    c = paired_count(row[count_col], k, n)
                    if c:
                        found.append((c, "count " + row[count_col]))
                stripped = after.strip().strip(",").strip()
                # "(Word 1.23)" points elsewhere; it lists no arguments.
                if re.fullmatch(r"\([A-Z][a-z]+ \d+\.\d+[^()]*\)", stripped):
                    stripped = ""
                if not re.match(r"^[a-z@$]", name) and count_col is None and not re.search(r"`[a-z]", row[name_col]):
                    continue
                if stripped:
                    c = read_count(stripped.strip("()")) if re.fullmatch(r"\(\s*-?\d+\s*(?:,[^()]*)?\)",
                                                                         stripped) else None
                    if c is None and counted_header:
                        c = read_count(stripped.strip("()"))
                    if c is None and stripped.startswith("("):
                        c = read_parenthesised(stripped)
                        if c:
                            found.append((c, "arguments " + stripped))
                    elif c:
                        found.append((c, "registered " + stripped))
                if args_col is not None and args_col < len(row):
                    c = read_arguments(row[args_col])
                    # An empty cell lists no arguments, unless the row only
                    # points to where the built-ins are told.
                    if not row[args_col].strip() and not any(CROSS_REFERENCE.fullmatch(x) for x in row):
                        c = (0, 0)
                    if c:
                        found.append((c, "arguments " + row[args_col]))
                # Tables of operations hold the engine's functions too: a
                # name there must be a built-in elsewhere to count.
                lists = not re.match(r"^(operation|function)", header[name_col])
                for counts, how in found:
                    out.append(Statement(name, counts, sec, line, how, lists))
        i = j
    return out


# "`name` 2," and "`name` (2, 11.124)" in a registration list.
LISTED = re.compile(r"`([^`]+)`\s+(?:\((-?\d+)(?:,[^()]*)?\)|(-?\d+)(?=[,.;]|$| and\b))")
# A registration sentence, or a caption that introduces built-ins ("State
# built-ins (layer mode): ..."), names built-ins.
CROSS_REFERENCE = re.compile(r"[A-Z][a-z]+ \d+\.\d+")
# Brackets after a name that say what it is rather than list arguments, or
# give the common form of every built-in.
REMARK = re.compile(r"\bvariables?\b|\bbuilt-in\b|\b[A-Z][a-z]+ \d+\.\d+|^\s*(?:and|or|as|see|called)\b|"
                    r"^\s*result, self, other\b")
KNOWN = re.compile(r"built-ins?\b.*\b(?:registers?|registered by|registration order|in this order)\b|"
                   r"\b(?:registers?|registration order)\b.*\bbuilt-ins?\b|^[A-Z][\w\- ]*\bbuilt-ins\b[^.:]*:")
REGISTRATION = re.compile(r"argument count|regist\w*\b.*\bargument|\bargument.*\bregist", re.I)
# "`name`(x, y)": a call written out; with a space only as "`name` ()" or
# as a definition, "`name` (x, y):".
ARGUMENTS = r"\(((?:[^()`]|`[^`]*`|\((?:[^()]|\([^()]*\))*\))*)\)"
CALLED = re.compile(r"`([^`]+)`(?:" + ARGUMENTS + r"| \(()\)| " + ARGUMENTS + r"(?=:)|: " + ARGUMENTS + r"(?=;))")


def list_introduction(lines, n):
    """The paragraph that introduces the list holding line n: back over the
    list's items and blank lines to the text before them."""
    k = n
    while k > 0 and re.match(r"^\s*(?:\d+\.|[-*])\s", lines[k]):
        k -= 1
    while k > 0 and not lines[k].strip():
        k -= 1
    return lines[k] if k != n else (lines[n - 2] if n >= 2 and not lines[n - 1].strip() else "")


# A built-in that checks the count it gets itself and answers a wrong one
# with its own message: every count has a stated outcome, so any count must
# load (the message reaches the game, which can catch it).
OWN_CHECK = re.compile(
    r"count other than|other than \w+ arguments|wrong number of (?:arguments|parameters)|incorrect number of "
    r"(?:arguments|parameters)|\bcount must be\b|\bcount (?:\w+ or )?\w+, else\b|invalid number of "
    r"arguments|illegal argument count|another number of arguments|should be passed (?:a single|one|two|three|four) "
    r"parameters?|\btakes? (?:a single|one|two|three|four|\d+) arguments?\b\"|must have at least|needs at least|"
    r"doesn't take any arguments|shouldn't take any (?:arguments|parameters)|too many arguments|exactly (?:one|two|"
    r"three|four|\d+)(?: string)? arguments?, else|should take (?:a |the )?\w+ index|expects a parameter|"
    r"\bcount is not (?:one|two|three|four|\d+)\b", re.I)
# A sentence telling what a call with no arguments does.
NO_ARGUMENTS = re.compile(r"\bwith no arguments?\b|\bwithout (?:any |an )?arguments?\b|\bno arguments?\b|"
                          r"\bwith no values\b", re.I)
# A sentence giving the outcome of a call whatever its arguments.
ANY_ARGUMENTS = re.compile(r"\bwith any arguments\b|\bany number of arguments\b", re.I)


def subjects(sentence):
    """The built-ins a sentence is about: the names it opens with ("- `name`
    ...", "`a` and `b` read ..."), or the name a call is told of ("`name`
    with ...", "`name` without ...")."""
    m = re.match(r"^\s*(?:-\s*|\d+\.\s*)?((?:`[^`]+`(?:,\s*|\s+and\s+|\s+or\s+)?)+)", sentence)
    if m:
        names = [n for n in re.findall(r"`([^`]+)`", m.group(1)) if NAME.match(n) and re.match(r"^[a-z@$]", n)]
        if names:
            return names
    m = re.search(r"`([a-z@$][^`]*)`,? (?:called )?with(?:out)?\b", sentence)
    if m and NAME.match(m.group(1)):
        return [m.group(1)]
    return []


ORDINAL = {"first": 1, "second": 2, "third": 3, "fourth": 4, "fifth": 5, "sixth": 6, "seventh": 7, "eighth": 8}
# "the second argument is not read": a call may stop before it.
UNREAD = re.compile(r"\b(?:the|a) (?:(first|second|third|fourth|fifth|sixth|seventh|eighth) )?argument (?:that )?"
                    r"is (?:not read|not used|ignored)\b|\bignores its argument\b|\bthe argument is not (?:read|used)\b",
                    re.I)


def unread(text):
    """The counts a call may pass when an argument is not read: from its
    position less one."""
    m = UNREAD.search(text)
    if not m:
        return None
    position = ORDINAL.get((m.group(1) or "first").lower(), 1)
    return (position - 1, position)


def stated_outcomes(sec):
    """Counts the texts give an outcome for: a wrong count a built-in
    reports itself (any count), and a call with no arguments."""
    out = []
    captioned = []
    for n, line in enumerate(sec.lines):
        where = sec.first + n + 1
        if not line.strip():
            continue
        if line.startswith("|"):
            captioned = []
            row = cells(line)
            names = [name for name, *_ in name_cell(row[0], False)] if row else []
            rest = " | ".join(row[1:])
            for name in names:
                out += sentence_statements(name, rest, sec, where)
            continue
        # The numbered steps under a caption that names built-ins
        # ("`url_open`(text):", "Posting built-ins (`a`, `b`):") are about them.
        if re.match(r"^\s*\d+\.\s", line) and captioned:
            for name in captioned:
                out += sentence_statements(name, line, sec, where)
            continue
        captioned = []
        if line.rstrip().endswith(":"):
            captioned = [n for n in re.findall(r"`([^`]+)`", line) if NAME.match(n) and re.match(r"^[a-z@$]", n)]
        # A wrong count that a list item reports is its opening names' own.
        opening = subjects(line) if re.match(r"^\s*-\s*`", line) else []
        for name in opening if OWN_CHECK.search(line) else ():
            out.append(Statement(name, (0, ANY), sec, where, "checks its own count", False))
        for sentence in re.split(r"(?<=[.;])\s+(?=[A-Z`\"-])", line):
            for name in subjects(sentence):
                out += sentence_statements(name, sentence, sec, where)
    return out


def sentence_statements(name, text, sec, where):
    """What a sentence or a row about the built-in says of its counts."""
    out = []
    if OWN_CHECK.search(text):
        out.append(Statement(name, (0, ANY), sec, where, "checks its own count", False))
    if unread(text):
        out.append(Statement(name, unread(text), sec, where, "an argument not read", False))
    if NO_ARGUMENTS.search(text):
        out.append(Statement(name, (0, 0), sec, where, "a call with no arguments", False))
    if ANY_ARGUMENTS.search(text):
        out.append(Statement(name, (0, ANY), sec, where, "a call with any arguments", False))
    return out


def text_statements(sec):
    out = []
    for n, line in enumerate(sec.lines):
        if line.startswith("|"):
            # Calls written out in a table's other cells are calls too.
            for name, *forms in CALLED.findall(line) if not sec.describes_the_game() else ():
                args = next((f for f in forms if f), "")
                if NAME.match(name) and not REMARK.search(args):
                    c = read_call(args)
                    if c:
                        out.append(Statement(name, c, sec, sec.first + n + 1, f"call {name}({args})", False))
            continue
        # A list of names with numbers is a registration list only where
        # its paragraph speaks of registration or counts (others give
        # constants' values).
        context = line + " " + list_introduction(sec.lines, n)
        registration = REGISTRATION.search(context)
        for m in LISTED.finditer(line) if registration else ():
            if NAME.match(m.group(1)):
                c = read_count(m.group(2) or m.group(3))
                if c:
                    out.append(Statement(m.group(1), c, sec, sec.first + n + 1, "listed " + m.group(0)))
        # A sentence about built-ins or their registration names built-ins.
        if KNOWN.search(line):
            for name in re.findall(r"`([^`]+)`", line):
                if NAME.match(name) and re.match(r"^[a-z@$]", name):
                    out.append(Statement(name, None, sec, sec.first + n + 1, "named as a built-in"))
        for name, *forms in CALLED.findall(line) if not sec.describes_the_game() else ():
            args = next((f for f in forms if f), "")
            if NAME.match(name) and not REMARK.search(args):
                c = read_call(args)
                if c:
                    out.append(Statement(name, c, sec, sec.first + n + 1, f"call {name}({args})", False))
    return out


def table_near(sec, words):
    """The rows of the table next to the line holding the words: the table
    the line follows, else the one after it."""
    lines = sec.lines
    at = next(k for k, line in enumerate(lines) if words in line)
    # A caption (ending in a colon) comes before its table.
    for step in ((1,) if lines[at].rstrip().endswith(":") else (-1, 1)):
        rows = []
        k = at + step
        while 0 <= k < len(lines) and not lines[k].strip():
            k += step
        if step == 1:
            while 0 <= k < len(lines) and not lines[k].startswith("|") and not lines[k].startswith("#"):
                k += 1
        while 0 <= k < len(lines) and lines[k].startswith("|"):
            rows.append(lines[k])
            k += step
        if rows:
            return rows
    return []


def reading_names(r, sec):
    if r.names is not None:
        return r.names
    if r.table is not None:
        names = []
        for row in table_near(sec, r.words):
            first = cells(row)[0]
            names += [n for n in re.findall(r"[`\"]([^`\"]+)[`\"]", first) if re.match(r.table, n)]
        return names
    # The names on the line holding the words (or the caption of a list,
    # and the line after it).
    caption = r.on_line if not r.on_line.startswith("\\") and "(" not in r.on_line else r.words
    lines = sec.lines
    at = next(k for k, line in enumerate(lines) if caption in line or re.search(caption, line))
    text = lines[at]
    if len(re.findall(r"`", text)) < 4 and at + 2 < len(lines):
        text += " " + (lines[at + 1] if lines[at + 1].strip() else lines[at + 2])
    if caption is r.words:
        return [a or b for a, b in re.findall(r.on_line, text)]
    return [n for n in re.findall(r"`([^`]+)`", text) if NAME.match(n) and re.match(r"^[a-z]", n)]


def apply_readings(secs, statements):
    for r in READINGS:
        holding = [s for s in secs if r.words in re.sub(r"\s+", " ", s.text())]
        if not holding:
            sys.exit(f"a reading's words are no longer in the texts: {r.words!r}")
        sec = holding[0]
        names = reading_names(r, sec)
        if not names:
            sys.exit(f"a reading names no built-in: {r.words!r}")
        for name in names:
            if not any(re.search(r"[`\"(]" + re.escape(name) + r"[`\"(]", h.text()) for h in holding):
                sys.exit(f"{name} is not named where the reading's words are: {r.words!r}")
            if r.instead:
                kept = [s for s in statements if not (s.name == name and r.words in s.text())]
                if len(kept) == len(statements):
                    sys.exit(f"no row of {name} holds the words read in its place: {r.words!r}")
                statements[:] = kept
            if r.arguments_only:
                statements[:] = [s for s in statements
                                 if not (s.name == name and s.section is sec and s.how.startswith("count "))]
            elif r.same_as:
                for s in [s for s in statements if s.name == r.same_as and s.counts]:
                    statements.append(Statement(name, s.counts, s.section, s.line, "as " + r.same_as + ": " + s.how))
            else:
                high = r.low if r.high is NO_MORE else r.high
                statements.append(Statement(name, (r.low, high), sec, sec.first, "reading: " + r.words))


COUNT_WORDS = re.compile(
    r"at least \w+ arguments?|optional|\bignor|not read|not used|any number|registered with|registered count|"
    r"argument count|\bby count\b|with (?:no|one|two|three|four|\d+) arguments?|without (?:an |the |any )?arguments?|"
    r"(?:one|two|three|four|\d+) or (?:one|two|three|four|more|\d+) arguments?|fewer|extra argument|"
    r"more arguments|number of arguments|\bup to \w+\b|\b(?:second|third|fourth|fifth|sixth|seventh|last|further|"
    r"missing|other) arguments?\b|arguments? (?:is|are) given|left out|omitted|\bno arguments?\b|"
    r"count other than|\bwhen given\b", re.I)


def review(secs, table):
    """Sentences and rows that name a built-in and speak of counts, with the
    counts the table holds for the names: what a reader checks by hand."""
    for sec in secs:
        for n, line in enumerate(sec.lines):
            parts = cells(line) if line.startswith("|") else re.split(r"(?<=[.;])\s+(?=[A-Z`])", line)
            names = [m for m in re.findall(r"[`\"]([^`\"]+)[`\"]", line) if m in table]
            for part in parts:
                if not COUNT_WORDS.search(part):
                    continue
                here = sorted(set([m for m in re.findall(r"`([^`]+)`", part) if m in table] or names))
                if here:
                    counts = " ".join(f"{m}={table[m][0]},{table[m][1]}" for m in here)
                    print(f"{sec.file}:{sec.first + n + 1}\t{counts}\t{part.strip()}")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    secs = sections(folder)
    statements = []
    for sec in secs:
        statements += table_statements(sec)
        statements += text_statements(sec)
        if not sec.describes_the_game():
            statements += stated_outcomes(sec)
    apply_readings(secs, statements)
    listed = {s.name for s in statements if s.lists}
    table = {}
    for s in statements:
        if s.name in listed and s.counts:
            table[s.name] = join(table[s.name], s.counts) if s.name in table else s.counts
    if "--why" in sys.argv:
        for name in sys.argv[sys.argv.index("--why") + 1:]:
            for s in statements:
                if s.name == name and s.counts:
                    print(f"{name}\t{s.counts[0]}\t{s.counts[1]}\t{s.section.file}:{s.line}\t{s.how}")
        return
    if "--review" in sys.argv:
        review(secs, table)
        return
    text = "# Generated by tools/gen_builtin_counts.py; do not edit. name, min, max (-1: any number)\n"
    text += "".join(f"{name}\t{table[name][0]}\t{table[name][1]}\n" for name in sorted(table))
    if "--check" in sys.argv:
        old = open(OUT, encoding="utf-8").read() if os.path.exists(OUT) else None
        if old != text:
            sys.exit("out of date: " + OUT)
        return
    if "--stdout" in sys.argv:
        sys.stdout.write(text)
        return
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
