#!/usr/bin/env bash
# Installs what is missing, builds the desktop program and opens its window.
# Arguments are passed on, e.g. ./run.sh --review-sample
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

cmake --preset release -DQUILLFEN_TESTS=OFF -DQUILLFEN_BENCH=OFF > /dev/null
cmake --build --preset release -j "$(nproc 2>/dev/null || echo 2)" --target quillfen
exec build/release/bin/quillfen "$@"
