#!/usr/bin/env bash
# Sets up this machine, builds everything and runs the whole test suite under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh
build=${BUILD_DIR:-build}

stop_prefix() { WINEPREFIX="$PWD/$build/wineprefix" wineserver -k 2>/dev/null || true; }
trap stop_prefix EXIT
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 900
