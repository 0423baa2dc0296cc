#!/usr/bin/env bash
# Builds the optimised program and prints every benchmark beside its reference (not part of CI:
# the figures need a quiet machine).
set -euo pipefail
cd "$(dirname "$0")/.."
# KOVALA_SKIP_DEPS=1 skips every install step that needs the network.
if [ "${KOVALA_SKIP_DEPS:-0}" != 1 ]; then
  bash tools/install-deps.sh
  (cd tests/e2e/fixtures && npm ci --no-audit --no-fund --loglevel=error)
fi
cmake --preset release
cmake --build --preset release -j "$(nproc)"
ctest --preset bench
for bench in build/release/bin/*_bench; do
  [ -x "$bench" ] && "$bench"
done
