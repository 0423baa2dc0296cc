#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the full build with every
# unit, end-to-end and sanitizer run, plus a clang build of the whole tree (build only, warnings
# as errors). Benchmarks are built but not run (tools/run-benchmarks.sh). KOVALA_SKIP_DEPS=1
# skips every install step that needs the network (Debian packages, the fixture's npm packages).
# Every test run goes on after a failure; the closing line counts passed, failed and skipped
# tests from CTest's JUnit files (tools/test_tally.py), and the script fails on any failure, on
# an empty selection (the presets make that an error), on a run whose file does not hold every
# test CTest lists, on a skip the README does not list under "Expected skips" and on any
# disabled test.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${KOVALA_SKIP_DEPS:-0}" != 1 ]; then
  bash tools/install-deps.sh
  (cd tests/e2e/fixtures && npm ci --no-audit --no-fund --loglevel=error)
elif [ ! -d tests/e2e/fixtures/node_modules ]; then
  echo "KOVALA_SKIP_DEPS=1, but the room fixture's npm packages are missing: run" \
       "(cd tests/e2e/fixtures && npm ci --no-audit --no-fund --loglevel=error) once" >&2
  exit 1
fi
jobs=${KOVALA_JOBS:-$(nproc)}  # as in tools/run-fuzzers.sh
junit_dir=$(mktemp -d)
trap 'rm -rf "$junit_dir"' EXIT
failed_runs=0
runs=()
# One test preset; its JUnit file and the number of tests CTest lists for it go to the tally.
run_ctest() {
  local preset=$1 listed
  if ! ctest --preset "$preset" -j "$jobs" --output-junit "$junit_dir/$preset.xml"; then
    failed_runs=1
  fi
  listed=$(ctest --preset "$preset" -N | sed -n 's/^Total Tests: \([0-9][0-9]*\)$/\1/p') || true
  runs+=(--run "$preset" "$junit_dir/$preset.xml" "${listed:-none}")
}
cmake --preset ci
cmake --build --preset ci -j "$jobs"
run_ctest ci
# The second compiler catches what gcc lets through (hidden overloads, for one).
cmake --preset clang
cmake --build --preset clang -j "$jobs"
# The platform seam: the whole app and its unit tests build and pass with no platform backend.
cmake --preset stub
cmake --build --preset stub -j "$jobs"
run_ctest stub
cmake --preset asan
cmake --build --preset asan -j "$jobs"
run_ctest asan
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
run_ctest tsan
if ! bash tools/run-fuzzers.sh; then failed_runs=1; fi

# One closing line over the four test runs; CTest's own summary counts a skip as a pass.
status=$failed_runs
if ! /usr/bin/python3 tools/test_tally.py README.md "${runs[@]}"; then status=1; fi
exit "$status"
