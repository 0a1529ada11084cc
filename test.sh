#!/usr/bin/env bash
# Installs what is missing, then configures, builds and runs the whole test
# suite with the same presets a developer uses: in the debug build, under
# AddressSanitizer + UndefinedBehaviorSanitizer, and in the core build with Qt
# hidden (parser, report, intake and the command line must not need it).
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
jobs="$(nproc 2>/dev/null || echo 2)"

for preset in debug asan core; do
  echo "== $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

# A short fuzzing run of each target on top of the committed corpus, where
# clang is available. New inputs go to a scratch folder, not the corpus.
if command -v clang++ > /dev/null; then
  echo "== fuzz (60 s per target)"
  cmake --preset fuzz
  cmake --build --preset fuzz -j "$jobs"
  for target in parse values split; do
    scratch="$(mktemp -d)"
    if ! build/fuzz/bin/"${target}_fuzz" -max_total_time=60 -dict=fuzz/x12.dict \
         -artifact_prefix="$scratch/" "$scratch" "fuzz/corpus/$target" > "$scratch/log" 2>&1; then
      tail -n 60 "$scratch/log"
      echo "fuzzing $target found a failure; the input is in $scratch"
      exit 1
    fi
    grep -E "^#[0-9]+.*DONE" "$scratch/log" | tail -n 1
    rm -rf "$scratch"
  done
fi
