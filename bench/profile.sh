#!/usr/bin/env bash
# Profiles quillfen-report on the realistic 32 MiB file and on every hostile
# shape: perf stat (page faults, instructions, cycles where the machine has
# the counters), the top symbols by CPU time and by page faults (perf record
# -g), what the parse allocates and the model holds (model-bytes), and the
# allocation sites of the whole run (heaptrack, when installed).
#
#   bench/profile.sh [OUTPUT_DIR] [SHAPE...]
#   QUILLFEN_PROFILE_DIR  build directory (default: build/profile)
#   QUILLFEN_PROFILE_HEAP=0  skip heaptrack
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLFEN_PROFILE_DIR:-$root/build/profile}"
out="${1:-$root/build/profile-results}"
shift || true
shapes=("$@")
[[ ${#shapes[@]} -eq 0 ]] && shapes=(realistic minimal-claims service-lines cas-segments plb-segments ref-separators)

# Release code with frame pointers, so perf -g walks our own frames.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_CXX_FLAGS=-g -fno-omit-frame-pointer" \
  -DQUILLFEN_GUI=OFF -DQUILLFEN_TESTS=OFF -DQUILLFEN_BENCH=ON > /dev/null
cmake --build "$build" -j 6 --target generate-835 quillfen-report model-bytes > /dev/null
bin="$build/bin"
mkdir -p "$out"

for shape in "${shapes[@]}"; do
  file="$out/$shape.835"
  if [[ "$shape" == realistic ]]; then
    "$bin/generate-835" max 100 "$file" --check 2> "$out/$shape.generated.txt"
  else
    "$bin/generate-835" max 1 "$file" --shape "$shape" --single-line --check 2> "$out/$shape.generated.txt"
  fi
  echo "== $shape: $(cat "$out/$shape.generated.txt")"

  perf stat -r 3 -e page-faults,minor-faults,major-faults,task-clock,instructions,cycles \
    -o "$out/$shape.stat.txt" "$bin/quillfen-report" "$file" > /dev/null 2> /dev/null
  grep -E 'page-faults|task-clock|instructions|cycles|elapsed' "$out/$shape.stat.txt" || true

  perf record -q -g -F 2000 -e cpu-clock -o "$out/$shape.cpu.data" \
    "$bin/quillfen-report" "$file" > /dev/null 2> /dev/null
  perf report -q -i "$out/$shape.cpu.data" --no-children --sort symbol --percent-limit 1.5 \
    -g none 2> /dev/null | sed 's/[[:space:]]*$//' | grep -v '^$' > "$out/$shape.cpu.txt" || true
  echo "-- CPU time by symbol (self)"
  head -15 "$out/$shape.cpu.txt"

  perf record -q -g -e page-faults -c 1 -o "$out/$shape.faults.data" \
    "$bin/quillfen-report" "$file" > /dev/null 2> /dev/null
  perf report -q -i "$out/$shape.faults.data" --no-children --sort symbol --percent-limit 2 \
    -g none 2> /dev/null | sed 's/[[:space:]]*$//' | grep -v '^$' > "$out/$shape.faults.txt" || true
  perf report -q -i "$out/$shape.faults.data" --children --sort symbol --percent-limit 5 \
    -g none 2> /dev/null | sed 's/[[:space:]]*$//' | grep -v '^$' > "$out/$shape.faults-children.txt" || true
  echo "-- page faults by symbol (self)"
  head -10 "$out/$shape.faults.txt"

  "$bin/model-bytes" "$file" | tee "$out/$shape.model.txt" | sed 1,3d
  if [[ "${QUILLFEN_PROFILE_HEAP:-1}" != 0 ]] && command -v heaptrack > /dev/null; then
    heaptrack -o "$out/$shape.heap" "$bin/quillfen-report" "$file" > /dev/null 2>&1 || true
    heaptrack_print -f "$out/$shape.heap.zst" -p 1 -a 1 -t 0 -l 0 -n 6 -s 0 > "$out/$shape.heap.txt" 2> /dev/null || true
    echo "-- heaptrack: $(grep -E '^(calls to allocation|peak heap)' "$out/$shape.heap.txt" | paste -sd ';')"
  fi
  echo
done
