"""The closing line of tools/run-tests.sh, "tests: N passed, N failed, N skipped", counted from
the JUnit files CTest writes (ctest --output-junit), one per test run.

usage: test_tally.py README [--run NAME JUNIT_FILE LISTED]...

LISTED is the number of tests `ctest -N` lists for the same selection: a file that holds another
number (a run that stopped early, an empty or foreign file) fails, so a count can never come out
smaller than the runs were. The status is 1 when a file does not match, on any failed test, on a
skip that the README does not list under "Expected skips", and on any disabled test (a test
switched off in CMake runs nowhere, so it is never expected); otherwise 0.
"""
import argparse
import re
import sys
import xml.etree.ElementTree as ElementTree

SKIPS_BEGIN = "<!-- expected skips -->"
SKIPS_END = "<!-- end of expected skips -->"


def expected_skips(readme):
    """The test names (in backticks) of the README's expected-skips list."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    begin, end = text.find(SKIPS_BEGIN), text.find(SKIPS_END)
    if begin < 0 or end < begin:
        raise ValueError("%s has no list between %s and %s" % (readme, SKIPS_BEGIN, SKIPS_END))
    return set(re.findall(r"`([^`]+)`", text[begin:end]))


def outcomes(junit_file):
    """(name, outcome, why) of every test in a CTest JUnit file; outcome is one of passed,
    failed, skipped, disabled."""
    for case in ElementTree.parse(junit_file).getroot().iter("testcase"):
        name, status = case.get("name"), case.get("status")
        skipped = case.find("skipped")
        why = skipped.get("message", "") if skipped is not None else ""
        if status == "run":
            yield name, "passed", ""
        elif status == "disabled":
            yield name, "disabled", ""
        elif status == "notrun" and why.startswith("SKIP_"):
            # SKIP_RETURN_CODE=<n> (a Python file with a skip) or SKIP_REGULAR_EXPRESSION_MATCHED
            # (a GTEST_SKIP)
            yield name, "skipped", why
        else:
            # "fail" (failed, timed out, crashed), or a test CTest could not start ("notrun"
            # with another reason, such as a missing program): CTest counts these as failed.
            yield name, "failed", why or status


def tally(readme, runs):
    """(closing line, problems) over the runs, each a (name, JUnit file, listed count text)."""
    problems = []
    counts = {"passed": 0, "failed": 0, "skipped": 0}
    try:
        allowed = expected_skips(readme)
    except (OSError, ValueError) as e:
        problems.append(str(e))
        allowed = set()
    for run, junit_file, listed in runs:
        try:
            results = list(outcomes(junit_file))
        except (OSError, ElementTree.ParseError) as e:
            problems.append("%s: no readable JUnit file from CTest (%s)" % (run, e))
            continue
        if not listed.isdigit():
            problems.append("%s: `ctest -N` gave no test count (%r)" % (run, listed))
        elif len(results) != int(listed):
            problems.append("%s: the JUnit file holds %d tests, but CTest lists %s"
                            % (run, len(results), listed))
        if not results:
            problems.append("%s: no test results in %s" % (run, junit_file))
        for name, outcome, why in results:
            if outcome == "disabled":
                problems.append("%s: %s is disabled, and a disabled test is never expected"
                                % (run, name))
                outcome = "skipped"
            elif outcome == "skipped" and name not in allowed:
                problems.append("%s: %s skipped (%s), and the README does not list it under "
                                "\"Expected skips\"" % (run, name, why))
            counts[outcome] += 1
    line = "tests: %(passed)d passed, %(failed)d failed, %(skipped)d skipped" % counts
    if counts["failed"]:
        problems.append("%d failed tests" % counts["failed"])
    return line, problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("readme")
    parser.add_argument("--run", nargs=3, action="append", default=[],
                        metavar=("NAME", "JUNIT_FILE", "LISTED"))
    args = parser.parse_args(argv)
    line, problems = tally(args.readme, args.run)
    if not args.run:
        problems.append("no test run to count")
    for problem in problems:
        print(problem, file=sys.stderr)
    print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
