"""Runs one unittest file of the working directory, as `python3 -m unittest -v FILE` would, and
ends so that CTest tells the outcomes apart: 0 only when every test ran and passed, SKIPPED when
any test was skipped (CTest's SKIP_RETURN_CODE, so a skip never shows as a pass), and 1 on a
failure or when the file holds no test at all."""
import os
import sys
import unittest

SKIPPED = 77


def main(script):
    sys.path.insert(0, os.getcwd())
    name = os.path.splitext(os.path.basename(script))[0]
    result = unittest.main(module=None, argv=[sys.argv[0], "-v", name], exit=False).result
    if not result.wasSuccessful():
        return 1
    if result.testsRun == 0:
        print("no test ran", file=sys.stderr)
        return 1
    if result.skipped:
        for test, why in result.skipped:
            print("skipped: %s: %s" % (test.id(), why), file=sys.stderr)
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
