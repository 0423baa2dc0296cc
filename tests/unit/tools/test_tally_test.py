"""tools/test_tally.py over the JUnit files a real CTest writes for a small project with a test
of each outcome: the closing line's counts, and everything that must fail the run."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.environ["KOVALA_SOURCE_DIR"], "tools"))
import test_tally  # noqa: E402

PROJECT = r"""
cmake_minimum_required(VERSION 3.25)
project(outcomes NONE)
enable_testing()
add_test(NAME passes COMMAND true)
add_test(NAME fails COMMAND false)
add_test(NAME missing_program COMMAND /nonexistent/program)
add_test(NAME returns_77 COMMAND sh -c "exit 77")
set_tests_properties(returns_77 PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME gtest_skip COMMAND sh -c "echo '[  SKIPPED ] Suite.Case'")
set_tests_properties(gtest_skip PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME switched_off COMMAND true)
set_tests_properties(switched_off PROPERTIES DISABLED ON)
"""


def run_ctest(build, junit, *selection):
    subprocess.run(["ctest", "--output-junit", junit, *selection], cwd=build,
                   capture_output=True, timeout=120)
    return junit


class TallyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="kovala-tally-")
        root = cls.temp.name
        with open(os.path.join(root, "CMakeLists.txt"), "w") as f:
            f.write(PROJECT)
        build = os.path.join(root, "build")
        subprocess.run(["cmake", "-S", root, "-B", build], check=True, capture_output=True,
                       timeout=120)
        cls.every = run_ctest(build, os.path.join(root, "every.xml"))
        cls.kept = run_ctest(build, os.path.join(root, "kept.xml"), "-R", "passes|returns_77|gtest")
        cls.none = run_ctest(build, os.path.join(root, "none.xml"), "-R", "^nothing$")
        cls.gone = os.path.join(root, "gone.xml")

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def readme(self, *skips):
        path = os.path.join(self.temp.name, "README.md")
        with open(path, "w") as f:
            f.write("Expected skips:\n\n%s\n%s\n%s\n" % (
                test_tally.SKIPS_BEGIN, "\n".join("- `%s`: why" % name for name in skips),
                test_tally.SKIPS_END))
        return path

    def test_counts_and_what_fails_the_run(self):
        listed_skips = ("returns_77", "gtest_skip", "switched_off")
        every_outcome = "tests: 1 passed, 2 failed, 3 skipped"
        cases = [
            # (what, expected skips, runs, closing line, problems)
            ("one test of each outcome", (), [("every", self.every, "6")], every_outcome,
             ["every: returns_77 skipped (SKIP_RETURN_CODE=77), and the README does not list "
              "it under \"Expected skips\"",
              "every: gtest_skip skipped (SKIP_REGULAR_EXPRESSION_MATCHED), and the README does "
              "not list it under \"Expected skips\"",
              "every: switched_off is disabled, and a disabled test is never expected",
              "2 failed tests"]),
            ("a disabled test fails the run even when listed", listed_skips,
             [("every", self.every, "6")], every_outcome,
             ["every: switched_off is disabled, and a disabled test is never expected",
              "2 failed tests"]),
            ("passes and listed skips only", listed_skips, [("kept", self.kept, "3")],
             "tests: 1 passed, 0 failed, 2 skipped", []),
            ("a file that holds fewer tests than CTest lists", listed_skips,
             [("kept", self.kept, "4")], "tests: 1 passed, 0 failed, 2 skipped",
             ["kept: the JUnit file holds 3 tests, but CTest lists 4"]),
            ("no count from ctest -N", listed_skips, [("kept", self.kept, "none")],
             "tests: 1 passed, 0 failed, 2 skipped",
             ["kept: `ctest -N` gave no test count ('none')"]),
            ("a run that found nothing", listed_skips,
             [("kept", self.kept, "3"), ("none", self.none, "0")],
             "tests: 1 passed, 0 failed, 2 skipped", ["none: no test results in " + self.none]),
        ]
        for what, skips, runs, line, problems in cases:
            with self.subTest(what):
                self.assertEqual(test_tally.tally(self.readme(*skips), runs), (line, problems))

    def test_a_missing_file_or_list_fails_the_run(self):
        line, problems = test_tally.tally(self.readme(), [("gone", self.gone, "3")])
        self.assertEqual(line, "tests: 0 passed, 0 failed, 0 skipped")
        self.assertEqual(len(problems), 1)
        self.assertTrue(problems[0].startswith("gone: no readable JUnit file from CTest"),
                        problems)
        no_list = os.path.join(self.temp.name, "no-list.md")
        with open(no_list, "w") as f:
            f.write("# A README without the list\n")
        _, problems = test_tally.tally(no_list, [("kept", self.kept, "3")])
        self.assertIn("%s has no list between %s and %s" % (
            no_list, test_tally.SKIPS_BEGIN, test_tally.SKIPS_END), problems)

    def test_the_script_ends_with_the_line_and_its_status(self):
        script = os.path.join(os.environ["KOVALA_SOURCE_DIR"], "tools", "test_tally.py")
        for runs, status, line in (
                ([], 1, "tests: 0 passed, 0 failed, 0 skipped"),
                (["--run", "kept", self.kept, "3"], 0, "tests: 1 passed, 0 failed, 2 skipped")):
            with self.subTest(runs=runs):
                ended = subprocess.run(
                    [sys.executable, script, self.readme("returns_77", "gtest_skip"), *runs],
                    capture_output=True, text=True, timeout=60)
                self.assertEqual(ended.returncode, status, ended.stderr)
                self.assertEqual(ended.stdout.splitlines()[-1], line)


if __name__ == "__main__":
    unittest.main()
