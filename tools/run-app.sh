#!/usr/bin/env bash
# Installs what is missing, builds the app (and only the app) and starts it. Only the package
# step gains root (through sudo when not root already); the build and the app run as the user
# who started the script.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${KOVALA_SKIP_DEPS:-0}" != 1 ]; then bash tools/install-deps.sh; fi
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target kovala_desktop
exec ./build/release/bin/kovala_desktop "$@"
