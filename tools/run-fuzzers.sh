#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`) and runs each for a bounded time, about
# KOVALA_FUZZ_SECONDS (default 60) in total. Fails on the first crash, leak or sanitizer report;
# the input that caused it is kept in build/fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
total=${KOVALA_FUZZ_SECONDS:-60}
targets=(fuzz_decode_input_event fuzz_dispatch_command)
per_target=$(( total / ${#targets[@]} ))
(( per_target > 0 )) || per_target=1

cmake --preset fuzz
cmake --build --preset fuzz -j "${KOVALA_JOBS:-$(nproc)}"

mkdir -p build/fuzz/artifacts
for target in "${targets[@]}"; do
  seeds="tests/fuzz/corpus/${target#fuzz_}"
  corpus="build/fuzz/corpus/${target#fuzz_}"
  mkdir -p "$corpus"
  log="build/fuzz/$target.log"
  echo "== $target for ${per_target}s"
  if ! "build/fuzz/bin/$target" -max_total_time="$per_target" -print_final_stats=1 \
      -dict=tests/fuzz/input_event.dict -artifact_prefix="build/fuzz/artifacts/$target-" \
      "$corpus" "$seeds" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "$target failed; see $log and build/fuzz/artifacts" >&2
    exit 1
  fi
  grep -E '^(Done|stat::(number_of_executed_units|peak_rss_mb))' "$log" || true
done
