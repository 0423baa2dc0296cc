#!/usr/bin/env bash
# Formats the C++ sources, and only those: clang-format would mangle CMake and other files.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z -- '*.cpp' '*.h' '*.hpp' '*.cc' | xargs -0 -r clang-format -i
