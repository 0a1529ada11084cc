#!/usr/bin/env bash
# Installs what is missing, then configures, builds and runs the whole test
# suite with the same presets a developer uses: in the debug build, under
# AddressSanitizer + UndefinedBehaviorSanitizer, the tests that start threads
# under ThreadSanitizer, and in the core build with Qt hidden (parser, report,
# intake and the command line must not need it); then fuzzes every target.
# Exits non-zero on any failure.
#
# QUILLFEN_FUZZ_SECONDS: seconds per fuzz target (default 60; 0 runs only
# the committed corpora). QUILLFEN_JOBS: parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
jobs="${QUILLFEN_JOBS:-$(nproc 2>/dev/null || echo 2)}"
fuzz_seconds="${QUILLFEN_FUZZ_SECONDS:-60}"

for preset in debug asan tsan core; do
  echo "== $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

# Every target the fuzz preset builds runs for the same time on top of its
# committed corpus (fuzz/corpus/TARGET), with its dictionary (fuzz/TARGET.dict,
# else the shared fuzz/x12.dict), all at once, one core each. New inputs go
# to a scratch folder, not the corpus.
if command -v clang++ > /dev/null; then
  echo "== fuzz (${fuzz_seconds} s per target)"
  cmake --preset fuzz
  cmake --build --preset fuzz -j "$jobs"
  scratch="$(mktemp -d)"
  pids=()
  targets=()
  for binary in build/fuzz/bin/*_fuzz; do
    target="$(basename "$binary" _fuzz)"
    dict="fuzz/$target.dict"
    [[ -f "$dict" ]] || dict=fuzz/x12.dict
    mkdir -p "$scratch/$target"
    if [[ "$fuzz_seconds" -gt 0 ]]; then
      limit=(-max_total_time="$fuzz_seconds")
    else
      limit=(-runs=0)
    fi
    "$binary" "${limit[@]}" -dict="$dict" -artifact_prefix="$scratch/$target/" \
      "$scratch/$target" "fuzz/corpus/$target" > "$scratch/$target.log" 2>&1 &
    pids+=($!)
    targets+=("$target")
  done
  failed=0
  for k in "${!pids[@]}"; do
    target="${targets[$k]}"
    if wait "${pids[$k]}"; then
      echo "$target: $(grep -E "^#[0-9]+.*(DONE|INITED)" "$scratch/$target.log" | tail -n 1)"
    else
      tail -n 60 "$scratch/$target.log"
      echo "fuzzing $target found a failure; the input is in $scratch/$target"
      failed=1
    fi
  done
  [[ "$failed" -eq 0 ]] || exit 1
  rm -rf "$scratch"
fi
