#!/usr/bin/env python3
"""Fails when a GoogleTest case of a test program is run by no CTest entry.

    check-test-cases.py <build dir> <programs file> [ctest]

The programs file lists the test programs, one path a line (CMake writes
it). Each program lists its cases once (--gtest_list_tests); each CTest
entry's command line and environment (ctest --show-only=json-v1) say which
cases it runs: its --gtest_filter or GTEST_FILTER, disabled cases only with
--gtest_also_run_disabled_tests, and of a sharded run the cases of its shard
index. An entry that runs a script with a program as an argument runs the
filters the script names for it.
"""

import json
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

FILTER_IN_SCRIPT = re.compile(r"""--gtest_filter=(?:'([^']*)'|"([^"]*)"|([^\s;|&)]+))""")


def glob_regex(pattern):
    out = []
    for ch in pattern:
        if ch == "*":
            out.append(".*")
        elif ch == "?":
            out.append(".")
        else:
            out.append(re.escape(ch))
    return re.compile("".join(out) + r"\Z")


class Filter:
    """A --gtest_filter value: positive patterns, then '-' and negative ones."""

    def __init__(self, text):
        positive, _, negative = text.partition("-")
        self.positive = [glob_regex(p) for p in (positive or "*").split(":") if p] or [glob_regex("*")]
        self.negative = [glob_regex(p) for p in negative.split(":") if p]

    def matches(self, name):
        return any(p.match(name) for p in self.positive) and not any(p.match(name) for p in self.negative)


def list_cases(program):
    """The program's cases in registration order, as (name, disabled)."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("GTEST_")}
    # A listing allocates nothing worth a leak scan at its exit.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    result = subprocess.run([program, "--gtest_list_tests"], env=env, capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise RuntimeError(f"{program} --gtest_list_tests failed ({result.returncode}):\n{result.stderr}")
    cases, suite = [], None
    for line in result.stdout.splitlines():
        text = line.split("  #", 1)[0].rstrip()
        if not text.strip():
            continue
        if not line.startswith(" "):
            suite = text[:-1] if text.endswith(".") else text
        elif suite is not None:
            test = text.strip()
            disabled = any(part.startswith("DISABLED_") or "/DISABLED_" in part for part in (suite, test))
            cases.append((f"{suite}.{test}", disabled))
    return cases


def truthy(value):
    return value not in (None, "", "0", "false", "False")


def entry_runs(entry, programs):
    """(program, filter, also disabled, shard total, shard index) for each run an entry makes."""
    command = entry.get("command") or []
    props = {p["name"]: p["value"] for p in entry.get("properties", [])}
    if truthy(str(props.get("DISABLED", ""))):
        return []
    env = {}
    for item in props.get("ENVIRONMENT", []):
        key, _, value = item.partition("=")
        env[key] = value
    runs = []
    paths = [os.path.realpath(arg) if os.path.isabs(arg) else None for arg in command]
    if command and paths[0] in programs:
        text = env.get("GTEST_FILTER", "*")
        disabled = truthy(env.get("GTEST_ALSO_RUN_DISABLED_TESTS"))
        for arg in command[1:]:
            if arg.startswith("--gtest_filter="):
                text = arg.split("=", 1)[1]
            elif arg == "--gtest_also_run_disabled_tests" or arg.startswith("--gtest_also_run_disabled_tests="):
                disabled = arg.partition("=")[2] in ("", "1", "true", "yes")
        total = int(env.get("GTEST_TOTAL_SHARDS", "1") or 1)
        index = int(env.get("GTEST_SHARD_INDEX", "0") or 0)
        runs.append((paths[0], text, disabled, total, index))
        return runs
    # A script handed a program: the filters the script names for it.
    handed = [p for p in paths if p in programs]
    for arg, path in zip(command, paths):
        if not path or path in programs or not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            head = f.read(1 << 20)
        if head.startswith(b"\x7fELF") or b"\0" in head:
            continue
        for match in FILTER_IN_SCRIPT.finditer(head.decode("utf-8", "replace")):
            text = next(g for g in match.groups() if g is not None)
            for program in handed:
                runs.append((program, text, False, 1, 0))
    return runs


def cases_run(cases, text, disabled, total, index):
    """The cases a run of the program with this filter and shard executes."""
    pattern = Filter(text)
    ran, counter = set(), 0
    for name, is_disabled in cases:
        if not pattern.matches(name) or (is_disabled and not disabled):
            continue
        # The program's sharding: runnable cases numbered in order, dealt out.
        if counter % total == index:
            ran.add(name)
        counter += 1
    return ran


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build, programs_file = sys.argv[1], sys.argv[2]
    ctest = sys.argv[3] if len(sys.argv) == 4 else "ctest"
    with open(programs_file) as f:
        programs = sorted({os.path.realpath(line.strip()) for line in f if line.strip()})
    missing = [p for p in programs if not os.path.isfile(p)]
    if missing:
        print("test programs not built: " + " ".join(missing), file=sys.stderr)
        return 1
    # ctest writes its log under the folder it is given: a folder of its own
    # that includes the build's tests keeps the log of a run in progress.
    with tempfile.TemporaryDirectory() as scratch:
        with open(os.path.join(scratch, "CTestTestfile.cmake"), "w") as f:
            f.write('subdirs("%s")\n' % os.path.realpath(build).replace("\\", "/"))
        shown = subprocess.run([ctest, "--show-only=json-v1", "--test-dir", scratch], capture_output=True,
                               text=True, timeout=120)
    if shown.returncode != 0:
        print(f"ctest --show-only failed:\n{shown.stderr}", file=sys.stderr)
        return 1
    entries = json.loads(shown.stdout).get("tests", [])
    with ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 2)) as pool:
        listed = dict(zip(programs, pool.map(list_cases, programs)))
    ran = {program: set() for program in programs}
    for entry in entries:
        for program, text, disabled, total, index in entry_runs(entry, set(programs)):
            ran[program] |= cases_run(listed[program], text, disabled, total, index)
    unrun = [(program, name) for program in programs for name, _ in listed[program] if name not in ran[program]]
    for program, name in unrun:
        print(f"no CTest entry runs {os.path.basename(program)} {name}")
    count = sum(len(cases) for cases in listed.values())
    if unrun:
        print(f"{len(unrun)} of {count} test cases are run by no CTest entry; register them (a suite in a list of "
              "game/CMakeLists.txt, a runner_add_named_test, or a shard)")
        return 1
    print(f"every one of {count} test cases of {len(programs)} programs is run by a CTest entry")
    return 0


if __name__ == "__main__":
    sys.exit(main())
