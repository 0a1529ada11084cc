#!/usr/bin/env bash
# Installs what is missing, then configures, builds and runs the whole test
# suite with the same presets a developer uses: once in the debug build and
# once under AddressSanitizer + UndefinedBehaviorSanitizer. Exits non-zero on
# any failure.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
jobs="$(nproc 2>/dev/null || echo 2)"

for preset in debug asan; do
  echo "== $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
