#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the full build with every
# unit, end-to-end and sanitizer run, plus a clang build of the whole tree (build only, warnings
# as errors). Benchmarks are built but not run (tools/run-benchmarks.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${KOVALA_SKIP_DEPS:-0}" != 1 ]; then bash tools/install-deps.sh; fi
if [ -f tests/e2e/fixtures/package.json ]; then
  (cd tests/e2e/fixtures && npm ci --no-audit --no-fund --loglevel=error)
fi
jobs=$(nproc)
results=$(mktemp)
trap 'rm -f "$results"' EXIT
run_ctest() {
  ctest "$@" 2>&1 | tee -a "$results"
}
cmake --preset ci
cmake --build --preset ci -j "$jobs"
run_ctest --preset ci -j "$jobs"
# The second compiler catches what gcc lets through (hidden overloads, for one).
cmake --preset clang
cmake --build --preset clang -j "$jobs"
# The platform seam: the whole app and its unit tests build and pass with no platform backend.
cmake --preset stub
cmake --build --preset stub -j "$jobs"
run_ctest --preset stub -j "$jobs"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
run_ctest --preset asan -j "$jobs"
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
run_ctest --preset tsan -j "$jobs" --no-tests=ignore
if [ -x tools/run-fuzzers.sh ]; then bash tools/run-fuzzers.sh; fi
# One closing line over the three test runs (each stopped the script above if anything failed).
awk '/tests passed, [0-9]+ tests? failed out of/ { failed += $4; total += $NF }
     END { printf "tests: %d passed, %d failed\n", total - failed, failed }' "$results"
