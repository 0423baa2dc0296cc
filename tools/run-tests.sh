#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the full build with every
# unit, end-to-end and sanitizer run, plus a clang build of the whole tree (build only, warnings
# as errors). Benchmarks are built but not run (tools/run-benchmarks.sh). KOVALA_SKIP_DEPS=1
# skips every install step that needs the network (Debian packages, the fixture's npm packages).
# Every test run goes on after a failure; the closing line counts passed, failed and skipped
# tests, and the script fails on any failure, on an empty selection (the presets make that an
# error) and on a skip the README does not list under "Expected skips".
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
results=$(mktemp)
trap 'rm -f "$results"' EXIT
failed_runs=0
run_ctest() {
  if ! ctest "$@" 2>&1 | tee -a "$results"; then failed_runs=1; fi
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
run_ctest --preset tsan -j "$jobs"
if ! bash tools/run-fuzzers.sh; then failed_runs=1; fi

# One closing line over the four test runs, from CTest's line per test ("Passed", "***Skipped",
# "***Failed", "***Timeout" ...); CTest's own summary counts a skip as a pass.
expected_skips=$(sed -n '/<!-- expected skips -->/,/<!-- end of expected skips -->/p' README.md |
                 grep -o '`[^`]*`' | tr -d '`' || true)
summary=$(awk -v expected="$expected_skips" '
  BEGIN { n = split(expected, names, "\n"); for (i = 1; i <= n; i++) allowed[names[i]] = 1 }
  /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
    name = $0; sub(/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /, "", name); sub(/ .*/, "", name)
    if (index($0, "***Skipped")) { skipped++; if (!(name in allowed)) unexpected[name] = 1 }
    else if ($0 ~ / Passed +[0-9.]+ sec/) passed++
    else failed++
  }
  END {
    printf "tests: %d passed, %d failed, %d skipped\n", passed, failed, skipped
    for (name in unexpected) print name
  }' "$results")
unexpected=$(tail -n +2 <<<"$summary")
status=$failed_runs
if [ -n "$unexpected" ]; then
  echo "skipped, and not listed under \"Expected skips\" in the README:" $unexpected >&2
  status=1
fi
head -n 1 <<<"$summary"
exit "$status"
