#!/usr/bin/env python3
"""Fails when a source file includes an area above its own.

The areas and what each may use are read from the top CMakeLists.txt
(`runner_add_area(name DEPS ...)`), so the order lives in one place. Files
that stay out of the area libraries (the entry points, main.cpp) are the
composition root and may include any area.
  check-layering.py [repository root]
"""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
root = os.path.abspath(root)

with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
    cmake = f.read()

allowed = {}
for m in re.finditer(r"^\s*runner_add_area\(\s*(\w+)([^)]*)\)", cmake, re.M):
    name, rest = m.group(1), m.group(2).split()
    deps = rest[rest.index("DEPS") + 1:] if "DEPS" in rest else []
    allowed[name] = {name, *deps}
if not allowed:
    sys.exit("check-layering: no runner_add_area() found in CMakeLists.txt")

include = re.compile(r'^\s*#\s*include\s*"([A-Za-z0-9_]+)/')
faults = []
for area in sorted(allowed):
    base = os.path.join(root, "src", area)
    for folder, _, files in os.walk(base):
        for name in sorted(files):
            if not name.endswith((".cpp", ".c", ".h", ".inc")) or name == "main.cpp":
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = include.match(line)
                    if m and m.group(1) in allowed and m.group(1) not in allowed[area]:
                        rel = os.path.relpath(path, root)
                        faults.append(f"{rel}:{number}: area '{area}' includes '{m.group(1)}', "
                                      f"which it may not use ({line.strip()})")

for fault in faults:
    print(fault)
if faults:
    print(f"check-layering: {len(faults)} include(s) against the area order of CMakeLists.txt")
    sys.exit(1)
print(f"check-layering: {len(allowed)} areas, no include runs up")
