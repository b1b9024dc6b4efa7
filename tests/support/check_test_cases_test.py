#!/usr/bin/env python3
"""The case check (scripts/check-test-cases.py) on fake programs and CTest trees.

    check_test_cases_test.py <ctest>
"""

import importlib.util
import os
import stat
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "check-test-cases.py")
spec = importlib.util.spec_from_file_location("check_test_cases", SCRIPT)
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)
CTEST = "ctest"

# What a GoogleTest program prints for --gtest_list_tests, comments included.
LISTING = """\
Alpha.
  One
  Two
  DISABLED_Three
Beta.
  Only
Values/Gamma.
  Case/0  # GetParam() = 1
  Case/1  # GetParam() = 2
Typed/0.  # TypeParam = int
  Works
DISABLED_Delta.
  Any
"""
ALL = ["Alpha.One", "Alpha.Two", "Alpha.DISABLED_Three", "Beta.Only", "Values/Gamma.Case/0", "Values/Gamma.Case/1",
       "Typed/0.Works", "DISABLED_Delta.Any"]


def write_program(folder, name="fake_tests", listing=LISTING):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n[ \"$1\" = --gtest_list_tests ] || exit 3\ncat <<'EOF'\n" + listing + "EOF\n")
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
    return path


class FilterMatching(unittest.TestCase):
    def test_table(self):
        cases = [
            ("*", "A.b", True),
            ("A.*", "A.b", True),
            ("A.*", "AB.b", False),
            ("A.*-A.c", "A.c", False),
            ("A.*-A.c", "A.d", True),
            ("-A.c", "A.b", True),  # no positive part: everything
            ("-A.c", "A.c", False),
            ("A.?", "A.b", True),
            ("A.?", "A.bc", False),
            ("X.*:A.b", "A.b", True),
            ("A.b*-A.bx*:A.by", "A.bz", True),
            ("A.b*-A.bx*:A.by", "A.bx1", False),
            ("A.b*-A.bx*:A.by", "A.by", False),
            ("A.b+", "A.bb", False),  # not a regular expression
            ("A.b+", "A.b+", True),
            ("A.b", "A.bc", False),  # the whole name
        ]
        for text, name, expected in cases:
            with self.subTest(filter=text, name=name):
                self.assertEqual(check.Filter(text).matches(name), expected)


class Listing(unittest.TestCase):
    def test_names_comments_and_disabled(self):
        with tempfile.TemporaryDirectory() as folder:
            cases = check.list_cases(write_program(folder))
        self.assertEqual([name for name, _ in cases], ALL)
        disabled = {name for name, off in cases if off}
        self.assertEqual(disabled, {"Alpha.DISABLED_Three", "DISABLED_Delta.Any"})

    def test_a_program_that_fails_to_list_is_an_error(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "broken")
            with open(path, "w") as f:
                f.write("#!/bin/sh\necho boom >&2\nexit 1\n")
            os.chmod(path, 0o755)
            with self.assertRaises(RuntimeError):
                check.list_cases(path)


class Sharding(unittest.TestCase):
    CASES = [("S.a", False), ("S.b", False), ("S.DISABLED_c", True), ("S.d", False), ("T.e", False)]

    def test_runnable_cases_are_dealt_in_order(self):
        self.assertEqual(check.cases_run(self.CASES, "*", False, 2, 0), {"S.a", "S.d"})
        self.assertEqual(check.cases_run(self.CASES, "*", False, 2, 1), {"S.b", "T.e"})
        # The filter and the disabled cases change the numbering.
        self.assertEqual(check.cases_run(self.CASES, "-S.a", False, 2, 0), {"S.b", "T.e"})
        self.assertEqual(check.cases_run(self.CASES, "*", True, 2, 1), {"S.b", "S.d"})

    def test_disabled_only_when_asked(self):
        self.assertNotIn("S.DISABLED_c", check.cases_run(self.CASES, "S.*", False, 1, 0))
        self.assertIn("S.DISABLED_c", check.cases_run(self.CASES, "S.*", True, 1, 0))


class EntryCommands(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.program = write_program(self.folder.name)
        self.programs = {os.path.realpath(self.program)}

    def tearDown(self):
        self.folder.cleanup()

    def runs(self, command, **props):
        entry = {"command": command, "properties": [{"name": k, "value": v} for k, v in props.items()]}
        return [(text, disabled, total, index) for _, text, disabled, total, index in
                check.entry_runs(entry, self.programs)]

    def test_filters_flags_and_environment(self):
        cases = [
            ([self.program], {}, [("*", False, 1, 0)]),
            ([self.program, "--gtest_brief=1", "--gtest_filter=A.*"], {}, [("A.*", False, 1, 0)]),
            ([self.program], {"ENVIRONMENT": ["GTEST_FILTER=-B.*"]}, [("-B.*", False, 1, 0)]),
            # The flag wins over the environment, as in the program.
            ([self.program, "--gtest_filter=A.*"], {"ENVIRONMENT": ["GTEST_FILTER=B.*"]}, [("A.*", False, 1, 0)]),
            ([self.program, "--gtest_also_run_disabled_tests"], {}, [("*", True, 1, 0)]),
            ([self.program], {"ENVIRONMENT": ["GTEST_TOTAL_SHARDS=4", "GTEST_SHARD_INDEX=3"]}, [("*", False, 4, 3)]),
            ([self.program], {"DISABLED": True}, []),
            (["/bin/true", self.program], {}, []),
        ]
        for command, props, expected in cases:
            with self.subTest(command=command, props=props):
                self.assertEqual(self.runs(command, **props), expected)

    def test_a_script_runs_the_filters_it_names_for_the_program_it_is_given(self):
        script = os.path.join(self.folder.name, "run.sh")
        with open(script, "w") as f:
            f.write(textwrap.dedent("""\
                tests=$1
                X=1 "$tests" --gtest_brief=1 --gtest_filter='Alpha.*'
                if ! "$tests" --gtest_filter="Beta.Only"; then exit 1; fi
                "$tests" --gtest_filter=Typed/0.*;
            """))
        self.assertEqual(self.runs(["/bin/sh", script, self.program]),
                         [("Alpha.*", False, 1, 0), ("Beta.Only", False, 1, 0), ("Typed/0.*", False, 1, 0)])
        self.assertEqual(self.runs(["/bin/sh", script, "/bin/true"]), [])


class WholeCheck(unittest.TestCase):
    """The script against a CTest tree of its own."""

    def check(self, tests):
        with tempfile.TemporaryDirectory() as build:
            program = write_program(build)
            lines = []
            for name, args, env in tests:
                quoted = " ".join('"%s"' % a for a in [program] + args)
                lines.append(f"add_test({name} {quoted})")
                if env:
                    lines.append(f'set_tests_properties({name} PROPERTIES ENVIRONMENT "{";".join(env)}")')
            with open(os.path.join(build, "CTestTestfile.cmake"), "w") as f:
                f.write("\n".join(lines) + "\n")
            programs = os.path.join(build, "programs.txt")
            with open(programs, "w") as f:
                f.write(program + "\n")
            result = subprocess.run([sys.executable, SCRIPT, build, programs, CTEST], capture_output=True,
                                    text=True, timeout=60)
            self.assertFalse(os.path.exists(os.path.join(build, "Testing")), "ctest wrote into the build tree")
            return result

    def test_every_case_run_passes(self):
        shards = [(f"all.shard{i}", [], ["GTEST_TOTAL_SHARDS=3", f"GTEST_SHARD_INDEX={i}", "GTEST_FILTER=-Beta.*"])
                  for i in range(3)]
        result = self.check(shards + [("beta", ["--gtest_filter=Beta.*"], []),
                                      ("off", ["--gtest_also_run_disabled_tests", "--gtest_filter=*DISABLED_*"], [])])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("every one of 8 test cases", result.stdout)

    def test_unrun_cases_are_named(self):
        # A shard missing, a suite in no list, disabled cases never asked for.
        shards = [(f"all.shard{i}", [], ["GTEST_TOTAL_SHARDS=3", f"GTEST_SHARD_INDEX={i}", "GTEST_FILTER=-Beta.*"])
                  for i in range(2)]
        result = self.check(shards)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        unrun = sorted(line.split()[-1] for line in result.stdout.splitlines() if line.startswith("no CTest entry"))
        # Runnable without Beta: One, Two, Case/0, Case/1, Works; shard 2 held Case/0.
        self.assertEqual(unrun, sorted(["Beta.Only", "Values/Gamma.Case/0", "Alpha.DISABLED_Three",
                                        "DISABLED_Delta.Any"]))
        self.assertIn("4 of 8 test cases", result.stdout)

    def test_a_program_not_built_fails(self):
        with tempfile.TemporaryDirectory() as build:
            programs = os.path.join(build, "programs.txt")
            with open(programs, "w") as f:
                f.write(os.path.join(build, "missing_tests") + "\n")
            result = subprocess.run([sys.executable, SCRIPT, build, programs, CTEST], capture_output=True,
                                    text=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn("not built", result.stderr)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        CTEST = sys.argv.pop(1)
    unittest.main(verbosity=1)
