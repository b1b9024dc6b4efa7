#!/usr/bin/env python3
"""Lists every function of src/ and game/ that no shipped program keeps.

    check-unlinked.py <build dir> [--allow FILE] [--out FILE]

The build dir is configured with -DRUNNER_LINK_MAPS=ON (the code of src/ and
game/ with inlining off, -ffunction-sections and line tables) and has the shipped
programs linked: each wrote a map of the sections it kept. In the sanitizer
tree asserts are on: a function only an assert calls counts as linked. A function is kept when its
section is in any program's map; the others are listed, demangled, with the
file and line that define them. A virtual function that only virtual tables
name (no code refers to it) is kept by the table alone: it counts as linked
only when code of src/ or game/ calls a member of its name (`->Name(` or
`.Name(`), a call that may dispatch to it; otherwise it is listed too. Exits 1 when a listed function is not on the
allow-list, or when the allow-list names a function that is now kept or gone
(so that it never outlives its reason).

Allow-list (a file, or a folder of .txt files) lines: `<demangled name> | <reason>`;
a name with `*` is a pattern (`<Class>::*` for every member of a class only
tests use); `#` starts a comment.
"""

import argparse
import concurrent.futures
import fnmatch
import json
import os
import re
import shlex
import subprocess
import sys

PROGRAMS = ["runner", "game/driftling", "tools/databuild"]
# The folders whose functions are checked.
OWN_DIRS = ("/src/", "/game/")
# Made by the compiler, never by a file's author.
GENERATED = re.compile(r"^(_GLOBAL__sub_[ID]_|_sub_[ID]_\d|__static_initialization_and_destruction|__cxx_global_var_init)")
# One section per function: .text.<symbol>, or .text.startup.<symbol> etc.
TEXT_PREFIX = r"\.text\.(?:(?:startup|exit|unlikely|hot)\.)?"
MAP_SECTION = re.compile(r"\s(\S+):\(" + TEXT_PREFIX + r"([^)\s]+)\)\s*$")


def objects_of(build):
    """The object files compiled from sources of src/ and game/."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    root = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    objs = []
    for e in entries:
        args = shlex.split(e["command"])
        out = args[args.index("-o") + 1] if "-o" in args else None
        if out is None:
            continue
        src = e["file"]
        # Unity units are listed by their generated file: their own files
        # are named by the line tables instead.
        if "/Unity/" in src:
            m = re.search(r"CMakeFiles/([^/]+)\.dir/", out)
            target = m.group(1) if m else ""
            if target in ("databuilder", "databuild_manifest", "vmasm", "gameassets", "gamebuild_lib"):
                continue
            if "tests" in target or "bench" in target or "fuzz" in target:
                continue
        else:
            rel = os.path.relpath(os.path.realpath(src), root)
            if not (rel.startswith("src/") or rel.startswith("game/")):
                continue
        objs.append(os.path.join(e["directory"], out))
    return root, objs


def symbols_of(obj):
    """(binding, symbol, section, file:line) of each function an object defines.

    A symbol may sit in another's section (the complete and base-object
    constructors share one), so the section, not the name, says whether a
    program kept it."""
    sections = {}
    out = subprocess.run(["objdump", "-t", obj], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        m = re.match(r"^[0-9a-f]+ (.{7}) (\S+)\s+[0-9a-f]+\s+(?:\.hidden )?(\S+)$", line)
        if m and "F" in m.group(1) and m.group(2).startswith(".text"):
            sec = re.sub("^" + TEXT_PREFIX, "", m.group(2))
            sections[m.group(3)] = ("l" if m.group(1)[0] == "l" else "g", sec)
    out = subprocess.run(["nm", "--defined-only", "-l", obj], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) < 3 or parts[1] not in "TtWw":
            continue
        sym, _, place = parts[2].partition("\t")
        if sym in sections:
            binding, sec = sections[sym]
            yield binding, sym, sec, place


# A virtual table's section, of the object that emits it.
VTABLE_SECTION = re.compile(r"^\.data\.rel\.ro(?:\.local)?\._ZTV")
RELOC_BLOCK = re.compile(r"^RELOCATION RECORDS FOR \[(.+)\]:$")
RELOC_LINE = re.compile(r"^[0-9a-f]+\s+\S+\s+([^\s+-]+)")
# Calls that may dispatch: a member called on an object or a pointer, by its
# bare name inside another member (after an operator, a bracket, a separator,
# `return` or `else`; a declaration's name follows its type instead), or
# through a pointer to it.
MEMBER_CALLS = [re.compile(r"(?:->|\.)\s*([A-Za-z_]\w*)\s*\("),
                re.compile(r"(?:^|[(){};,=!|?+\-/%\[])\s*([A-Za-z_]\w*)\s*\(", re.M),
                re.compile(r"\b(?:return|else)\s+([A-Za-z_]\w*)\s*\("),
                # A member function's address, called through the pointer.
                re.compile(r"&\s*(?:\w+::)+([A-Za-z_]\w*)\b")]


def references_of(obj):
    """(symbols a virtual table names, symbols anything else refers to)."""
    tables, others = set(), set()
    out = subprocess.run(["objdump", "-r", obj], capture_output=True, text=True, check=True).stdout
    into = others
    for line in out.splitlines():
        m = RELOC_BLOCK.match(line)
        if m:
            into = tables if VTABLE_SECTION.match(m.group(1)) else others
            continue
        m = RELOC_LINE.match(line)
        if m:
            into.add(m.group(1))
    return tables, others


def member_calls(root):
    """The names of the members that code of src/ and game/ calls."""
    names = set()
    for own in ("src", "game"):
        for folder, _, files in os.walk(os.path.join(root, own)):
            for name in files:
                if name.endswith((".cpp", ".h", ".inc")):
                    with open(os.path.join(folder, name), errors="replace") as f:
                        text = f.read()
                    for pattern in MEMBER_CALLS:
                        names.update(pattern.findall(text))
    return names


def member_name(demangled):
    """Foo<A>::Bar(int) const -> Bar; none for destructors, operators and thunks."""
    if demangled.startswith(("non-virtual thunk", "virtual thunk")):
        return None
    demangled = demangled.replace("(anonymous namespace)", "anonymous")
    depth, cut = 0, len(demangled)
    for i, c in enumerate(demangled):
        if c in "<(":
            if c == "(" and depth == 0:
                cut = i
                break
            depth += 1
        elif c in ">)":
            depth -= 1
    name = demangled[:cut]
    name = name[name.rfind("::") + 2:] if "::" in name else name
    if name.startswith(("~", "operator")):
        return None
    return name


def own_file(root, path):
    """The file of src/ or game/ a line table names, relative to the checkout.

    An object from a shared compiler cache names the folder it was first
    compiled in (another checkout of the same tree): the path is taken from
    its src/ or game/ on, where this checkout has that file."""
    path = os.path.normpath(path)
    for own in OWN_DIRS:
        at = path.find(own)
        while at >= 0:
            rel = path[at + 1:]
            if os.path.isfile(os.path.join(root, rel)):
                return rel
            at = path.find(own, at + 1)
    return None


def kept_sections(build):
    """Symbols whose section a program kept, and (member, symbol) pairs for locals."""
    kept = set()
    for program in PROGRAMS:
        path = os.path.join(build, program + ".map")
        if not os.path.exists(path):
            sys.exit(f"check-unlinked: no map {path}: configure with -DRUNNER_LINK_MAPS=ON and build {program}")
        with open(path, errors="replace") as f:
            for line in f:
                m = MAP_SECTION.search(line)
                if m:
                    member = m.group(1)
                    member = member[member.rfind("(") + 1:].rstrip(")") if member.endswith(")") else os.path.basename(member)
                    kept.add(m.group(2))
                    kept.add((member, m.group(2)))
    return kept


def demangle(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True, check=True).stdout
    return dict(zip(names, out.splitlines()))


def read_allow(path):
    """The allow-list: a file, or a folder of them (one per area)."""
    allow = {}
    if not path:
        return allow
    files = [path] if os.path.isfile(path) else sorted(
        os.path.join(path, f) for f in os.listdir(path) if f.endswith(".txt"))
    for file in files:
        with open(file) as f:
            for n, line in enumerate(f, 1):
                line = line.strip()
                if not line or line.startswith("#"):
                    continue
                name, sep, reason = line.partition(" | ")
                if not sep or not reason.strip():
                    sys.exit(f"{file}:{n}: an entry is `<function> | <reason>`")
                allow[name.strip()] = reason.strip()
    return allow


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--allow", help="allow-list of functions only tests use")
    ap.add_argument("--out", help="write the whole list here as well")
    a = ap.parse_args()

    root, objs = objects_of(a.build)
    kept = kept_sections(a.build)
    unlinked = {}  # symbol, or (object, symbol) of a local -> (file:line, symbol)
    # nm reads each object's line tables: the objects are read side by side.
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        tables = list(pool.map(lambda obj: list(symbols_of(obj)), objs))
        references = list(pool.map(references_of, objs))
    named_by_tables = set().union(*(t for t, _ in references)) if references else set()
    named_elsewhere = set().union(*(o for _, o in references)) if references else set()
    table_only = sorted(named_by_tables - named_elsewhere)
    called = member_calls(root)
    table_names = demangle(table_only)
    # Kept only by a virtual table, and no call names its member.
    uncalled = {sym for sym in table_only
                if (lambda n: n is not None and n not in called)(member_name(table_names[sym]))}
    for obj, table in zip(objs, tables):
        member = os.path.basename(obj)
        for binding, sym, sec, place in table:
            if GENERATED.match(sym):
                continue
            file = own_file(root, place.rsplit(":", 1)[0] if place else "")
            if file is None:
                continue
            place = file + ":" + place.rsplit(":", 1)[1]
            # Locals by their object; a global or weak section kept from any
            # object keeps the function.
            if (sec if binding == "g" else (member, sec)) in kept and sym not in uncalled:
                continue
            key = sym if binding == "g" else (member, sym)
            unlinked[key] = (place, sym)
    names = demangle(sorted({sym for _, sym in unlinked.values()}))
    rows = sorted(set((place, names[sym]) for place, sym in unlinked.values()))

    allow = read_allow(a.allow)
    listed = {name for _, name in rows}
    if a.out:
        with open(a.out, "w") as f:
            for place, name in rows:
                f.write(f"{place}\t{name}\n")
    # An entry with `*` is a pattern: `Class::*` allows every member of a
    # class only tests use (a recording back end), `Bucket<*>::Pools() const`
    # each instance of a template. It is stale once it matches nothing.
    patterns = [n for n in allow if "*" in n]

    def matches(pattern, name):
        return fnmatch.fnmatchcase(name, pattern.replace("[", "[[]"))

    def allowed(name):
        return name in allow or any(matches(p, name) for p in patterns)

    bad = [(p, n) for p, n in rows if not allowed(n)]
    stale = sorted(n for n in allow if (not any(matches(n, m) for m in listed) if "*" in n else n not in listed))
    for place, name in bad:
        print(f"{place}: {name}: no shipped program links it")
    for name in stale:
        print(f"{a.allow}: {name}: on the allow-list but linked or gone")
    print(f"check-unlinked: {len(rows)} functions of src/ and game/ unlinked, "
          f"{len(rows) - len(bad)} of them allowed seams; {len(bad)} not allowed, {len(stale)} stale entries")
    return 1 if bad or stale else 0


if __name__ == "__main__":
    sys.exit(main())
