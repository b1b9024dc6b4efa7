#!/usr/bin/env python3
"""Lists the functions of src/ that the shipped runner links but no whole game runs.

    list-unrun.py [--build DIR] [--jobs N] [--no-build] [--no-run] [--without SUITE] [--out FILE]

Builds (unless --no-build) a tree with gcov coverage (GCC, -O0, no
sanitizers; configured when DIR has no build.ninja yet), clears its counts,
then runs only what drives whole games through the runner:

  - the CTest entries of GAME_ENTRIES: Driftling through its harness
    (game_tests.*) and its binary (Driftling.*), the sample game's runs
    (SampleGame.*), and the test suites' entries that run the shipped runner
    on a data file of the databuild tool;
  - the suites of GAME_SUITES, which run inside a program's shards, each
    program run alone with a filter of those suites.

Then it reads the counts with gcov and prints two lists:

  1. every built-in of the registry's tables (rows {"name", routine, ...} of
     src/) whose routine none of these runs executed;
  2. every other function of src/ named by the reference texts (a free
     function whose distinctive name, or a member whose Class::Member, is a
     word of the texts in the --reference folder) that none of them executed.

Each line: name | file:line. The counts end the output. A routine shared by
several rows counts as run for all of them once any of them ran. Entries that
compare frames with goldens, and the sample's bytecode twins, fail in this
build (the cause is not looked into here); what they ran is counted all the
same, and the failed runs are named at the end.
"""

import argparse
import glob
import json
import os
import re
import subprocess
import sys
from collections import defaultdict

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

# CTest entries (whole names, or a prefix ending in ".") that run whole games.
GAME_ENTRIES = [
    "game_tests.", "Driftling.", "SampleGame.",
    # Games of the databuild tool run by the shipped runner.
    "BytecodeGame", "InterpreterLoopGame", "VariableAccessGame", "ExceptionsGame", "ArithmeticGame",
    "EveryBuiltinGame", "CoreRuntimeGame", "HostileFilesGame", "BuiltinVariableGame", "FileSandboxGame", "SequenceLayoutGame",
    "RuntimeImageGame", "DebuggerGame", "DebuggerRunner", "RunnerConstants", "RunnerProfileDump",
    "StopSignals", "HttpHostileGame", "WebSocketConnectGame", "ExtensionPackages",
    # Games stepped through the runner's own entry in the test program.
    "GamepadGame",
]

# Suites of games run by the runner that live in a program's shards.
GAME_SUITES = {
    "vm_tests": ["GpuGame", "VectorSpriteGame", "FileGame", "CoreBuiltinsGame", "LayerWorldGame", "BufferGame",
                 "WorldEventsGame", "AudioGame", "ContainerGame", "MiscGame", "ArgumentCountGame",
                 "BuiltinTableGame", "BuiltinTableGame2", "ShellAndInputGame", "NetAndAudioGame",
                 "MotionAndQueryGame", "RegionActivationGame", "ResourceEditGame",
                 "ScriptAndDataGame", "DrawingCallsGame", "CameraAndPeersGame", "SequenceTracksGame",
                 "ScriptInternalsGame", "SupportBuiltinsGame", "AssetLoadingGame", "SpriteDrawingGame",
                 "WorldOrderGame", "SkeletonEventsGame",
                 "BuiltinStatedCountsGame"],
    "net_tests": ["SocketServerTest.AGameServes*", "HttpRequestGame", "SocketOptionsGame", "HttpGame"],
    "assets_tests": ["LoadedGame"],
    "shell_tests": ["WholeGame"],
    "audio_tests": ["ThirteenSoundsGame"],
}

# Targets whose objects hold the code of src/.
AREAS = ["platform", "core", "script", "data", "assets", "world", "shell", "render", "skeleton", "layers",
         "particles", "physics", "net", "audio", "sequences", "vm", "debugger", "runner_composition", "runner"]

BUILD_TARGETS = ["runner", "databuild", "driftling", "sample_game", "gamebuild", "inputrec", "game_tests",
                 "vm_tests", "net_tests", "debugger_tests", "assets_tests", "shell_tests", "audio_tests"]

ROW = re.compile(r'\{\s*"([a-z_@][A-Za-z0-9_@]*)",\s*&?([A-Za-z_][A-Za-z0-9_:]*)\s*,\s*(?:-?\d+|k\w+)')
# Rows of the tables that replace a registered routine by name ({"name", routine}).
REPLACE_ROW = re.compile(r'\{\s*"([a-z_@][A-Za-z0-9_@]*)",\s*&?([A-Za-z_][A-Za-z0-9_:]*)\s*\}')
WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_~][A-Za-z0-9_]*)*")


def run(cmd, **kw):
    print("+", " ".join(cmd), flush=True)
    return subprocess.run(cmd, **kw)


def configure_and_build(build, jobs):
    if not os.path.exists(os.path.join(build, "build.ninja")):
        run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug",
             "-DCMAKE_C_FLAGS=--coverage", "-DCMAKE_CXX_FLAGS=--coverage", "-DCMAKE_EXE_LINKER_FLAGS=--coverage",
             "-DCMAKE_SHARED_LINKER_FLAGS=--coverage", "-DRUNNER_BENCH=OFF", "-DRUNNER_FUZZ_REPLAY=OFF"],
            check=True)
    targets = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"], capture_output=True, text=True,
                             check=True).stdout
    extra = sorted(set(re.findall(r"^((?:driftling_script_\w+|sample_\w+|driftling_data|external_call_fixture)):",
                                  targets, re.M)))
    run(["cmake", "--build", build, "-j", str(jobs), "--target"] + BUILD_TARGETS + extra, check=True)


def run_games(build, jobs):
    for gcda in glob.glob(os.path.join(build, "**", "*.gcda"), recursive=True):
        os.remove(gcda)
    names = subprocess.run(["ctest", "--test-dir", build, "-N"], capture_output=True, text=True,
                           check=True).stdout
    names = re.findall(r"Test +#\d+: (\S+)", names)
    chosen = [n for n in names if any(n == e or (e.endswith(".") and n.startswith(e)) for e in GAME_ENTRIES)]
    failed = []
    regex = "^(" + "|".join(re.escape(n) for n in chosen) + ")$"
    print(f"+ ctest -R <{len(chosen)} entries>", flush=True)
    r = subprocess.run(["ctest", "--test-dir", build, "-j", str(jobs), "-R", regex, "--timeout", "900"])
    if r.returncode:
        failed.append("ctest")
    for program, suites in GAME_SUITES.items():
        flt = ":".join(s if "." in s else s + ".*" for s in suites)
        r = run([os.path.join(build, program), "--gtest_brief=1", "--gtest_filter=" + flt])
        if r.returncode:
            failed.append(program)
    print(f"ran {len(chosen)} CTest entries and {len(GAME_SUITES)} programs' game suites", flush=True)
    return failed


def coverage(build):
    """(src-relative file, demangled name, line) -> times executed, for the functions of src/."""
    notes = []
    for area in AREAS:
        notes += glob.glob(os.path.join(build, "CMakeFiles", area + ".dir", "**", "*.gcno"), recursive=True)
    counts = defaultdict(int)
    decoder = json.JSONDecoder()
    for i in range(0, len(notes), 40):
        objs = [n[:-5] + ".o" for n in notes[i:i + 40]]
        out = subprocess.run(["gcov", "-j", "-t"] + objs, capture_output=True, text=True, cwd="/tmp").stdout
        at = 0
        while True:
            while at < len(out) and out[at].isspace():
                at += 1
            if at >= len(out):
                break
            doc, at = decoder.raw_decode(out, at)
            for f in doc["files"]:
                path = os.path.realpath(f["file"] if os.path.isabs(f["file"])
                                        else os.path.join(doc["current_working_directory"], f["file"]))
                rel = os.path.relpath(path, ROOT)
                if not rel.startswith("src/"):
                    continue
                for fn in f["functions"]:
                    counts[(rel, fn["demangled_name"], fn["start_line"])] += fn["execution_count"]
    return counts


def bare(demangled):
    """The qualified name without parameters, templates or namespaces of no class."""
    name = demangled.replace("(anonymous namespace)::", "")
    depth, cut = 0, len(name)
    for i, c in enumerate(name):
        if c in "<(":
            if c == "(" and depth == 0:
                cut = i
                break
            depth += c == "<"
        elif c == ">":
            depth -= 1
    name = name[:cut]
    name = re.sub(r"<[^<>]*(?:<[^<>]*>[^<>]*)*>", "", name)
    return name.split(" ")[-1]


def registry_rows():
    rows = []
    for path in sorted(glob.glob(os.path.join(ROOT, "src", "**", "*.cpp"), recursive=True)):
        with open(path, errors="replace") as f:
            text = f.read()
        for pattern in (ROW, REPLACE_ROW):
            for m in pattern.finditer(text):
                rows.append((m.group(1), m.group(2).split("::")[-1], os.path.relpath(path, ROOT),
                             text.count("\n", 0, m.start()) + 1))
    return rows


def reference_words(folder):
    words = set()
    for path in glob.glob(os.path.join(folder, "*.md")):
        with open(path, errors="replace") as f:
            words.update(WORD.findall(f.read()))
    return words


def read_reasons(path):
    reasons = {}
    if path and os.path.exists(path):
        with open(path) as f:
            for line in f:
                if line.startswith("#") or "|" not in line:
                    continue
                name, reason = line.split("|", 1)
                reasons[name.strip()] = reason.strip()
    return reasons


def distinctive(name):
    return len(name) >= 6 and ("_" in name.strip("_") or re.search(r"[a-z][A-Z]", name) is not None)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build-cov"))
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--no-build", action="store_true")
    ap.add_argument("--no-run", action="store_true")
    ap.add_argument("--reference", required=True, help="folder of the reference texts")
    ap.add_argument("--out")
    ap.add_argument("--reasons", default=os.path.join(ROOT, "scripts", "unrun-reasons.txt"),
                    help="why no game reaches a listed function: lines \"name | reason\"")
    ap.add_argument("--without", action="append", default=[],
                    help="a suite of GAME_SUITES left out (to measure what it adds)")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    if not args.no_build:
        configure_and_build(build, args.jobs)
    for program in GAME_SUITES:
        GAME_SUITES[program] = [x for x in GAME_SUITES[program] if x not in args.without]
    failed = [] if args.no_run else run_games(build, args.jobs)
    counts = coverage(build)

    # Executed by base name, and the place of each function.
    ran = defaultdict(int)
    where = {}
    ran_in_file = defaultdict(int)
    for (rel, demangled, line), n in counts.items():
        b = bare(demangled)
        ran_in_file[(rel, b.split("::")[-1])] += n
        ran[b] += n
        ran[b.split("::")[-1]] += n
        where.setdefault(b, f"{rel}:{line}")
        where.setdefault(b.split("::")[-1], f"{rel}:{line}")

    out = []
    routines = set()
    # A name is run when any routine registered for it ran: a later area may
    # replace the routine a lower one registered.
    by_name = {}
    for name, routine, path, line in registry_rows():
        routines.add(routine)
        if routine not in where:
            continue  # not a function compiled into the runner (a value table)
        # A routine of the row's own file first: file-local names repeat across files.
        here = (path, routine) in ran_in_file
        n = ran_in_file[(path, routine)] if here else ran[routine]
        first = by_name.setdefault(name, [0, f"{name} | {routine} | {path}:{line}"])
        first[0] += n
    unrun_builtins = [text for n, text in by_name.values() if n == 0]
    out.append("# Registered built-ins no whole game runs")
    out += unrun_builtins

    words = reference_words(args.reference)
    unrun_named = set()
    for (rel, demangled, line), n in counts.items():
        b = bare(demangled)
        last = b.split("::")[-1]
        if last in routines or ran[b] > 0:
            continue
        parts = b.split("::")
        member = "::".join(parts[-2:]) if len(parts) > 1 else None
        if (member and member in words) or (distinctive(last) and last in words and
                                            (member is None or not parts[-2][:1].isupper())):
            unrun_named.add(f"{b} | {rel}:{line}")
    out.append("# Functions the reference texts name that no whole game runs")
    out += sorted(unrun_named)
    out.append(f"# {len(unrun_builtins)} built-ins, {len(unrun_named)} named functions, "
               f"{len(unrun_builtins) + len(unrun_named)} in all")
    # Each listed function needs a check through a game or a reason none can
    # reach it; a reason whose function is no longer listed is stale.
    reasons = read_reasons(args.reasons)
    listed = {line.split(" | ")[0] for line in unrun_builtins + sorted(unrun_named)}
    without = sorted(n for n in listed if n not in reasons)
    stale = sorted(n for n in reasons if n not in listed)
    out.append(f"# {len(listed) - len(without)} with a reason in {os.path.relpath(args.reasons, ROOT)}, "
               f"{len(without)} without")
    out += ["# without a reason: " + n for n in without]
    out += ["# stale reason (no longer listed): " + n for n in stale]
    text = "\n".join(out) + "\n"
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)
    sys.stdout.write(text)
    if failed:
        print("runs that failed: " + ", ".join(failed), file=sys.stderr)


if __name__ == "__main__":
    main()
