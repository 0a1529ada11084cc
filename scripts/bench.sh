#!/usr/bin/env bash
# Builds Release, generates a file just under the 32 MiB limit and measures
# parse and CSV throughput (Google Benchmark) and one quillfen-report run
# (wall time, peak resident size), each against its target.
#
#   scripts/bench.sh [--all] [--strict]
#     --all     also run the hostile shapes (1 or 300,000 transaction sets,
#               a 30 MB patient name, 100,000 CAS triples in one claim)
#     --strict  exit 1 when a target is missed
#   QUILLFEN_BENCH_DIR  build directory (default: build/bench)
#   QUILLFEN_BENCH_RUNS quillfen-report runs to time (default: 5)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLFEN_BENCH_DIR:-$root/build/bench}"
runs="${QUILLFEN_BENCH_RUNS:-5}"
all=0
strict=0
for arg in "$@"; do
  case "$arg" in
    --all) all=1 ;;
    --strict) strict=1 ;;
    *) echo "usage: scripts/bench.sh [--all] [--strict]" >&2; exit 2 ;;
  esac
done

echo "== build ($build)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUILLFEN_GUI=OFF -DQUILLFEN_TESTS=OFF -DQUILLFEN_BENCH=ON > /dev/null
cmake --build "$build" -j 2 --target generate-835 measure-run parse_bench report_bench quillfen-report
bin="$build/bin"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
file="$tmp/bench.835"
echo "== generate"
"$bin/generate-835" max 100 "$file" --check
size="$(stat -c %s "$file")"

filter='32MiB/100_transaction_sets$'
[[ $all -eq 1 ]] && filter='.'
echo "== benchmarks"
"$bin/parse_bench" --benchmark_filter="$filter" \
  --benchmark_out="$tmp/parse.csv" --benchmark_out_format=csv
"$bin/report_bench" --benchmark_filter="$filter" \
  --benchmark_out="$tmp/report.csv" --benchmark_out_format=csv

# bytes_per_second (column 6 of the CSV) of one benchmark, in MB/s (10^6).
rate() {
  awk -F, -v name="\"$2\"" '$1 == name { printf "%.0f", $6 / 1e6 }' "$1"
}

echo "== quillfen-report $file > /dev/null ($runs runs)"
best=""
peak=0
for ((i = 0; i < runs; i++)); do
  start="$(date +%s%N)"
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -v "$bin/quillfen-report" "$file" > /dev/null 2> "$tmp/run.txt"
    rss="$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$tmp/run.txt")"
  else
    "$bin/measure-run" "$bin/quillfen-report" "$file" > /dev/null 2> "$tmp/run.txt"
    rss="$(sed -n 's/.*max_rss_kb=\([0-9]*\).*/\1/p' "$tmp/run.txt")"
  fi
  end="$(date +%s%N)"
  grep -q "^1 file(s) loaded" "$tmp/run.txt" || { cat "$tmp/run.txt" >&2; exit 1; }
  wall="$(awk -v ns="$((end - start))" 'BEGIN { printf "%.3f", ns / 1e9 }')"
  echo "run $((i + 1)): ${wall} s, peak RSS ${rss} KB"
  if [[ -z "$best" ]] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then best="$wall"; fi
  if (( rss > peak )); then peak="$rss"; fi
done

parse="$(rate "$tmp/parse.csv" "parse/32MiB/100_transaction_sets")"
full="$(rate "$tmp/report.csv" "csv_full/32MiB/100_transaction_sets")"
redacted="$(rate "$tmp/report.csv" "csv_redacted/32MiB/100_transaction_sets")"
ratio="$(awk -v r="$peak" -v s="$size" 'BEGIN { printf "%.2f", r * 1024 / s }')"

missed=0
line() {  # line LABEL VALUE UNIT OP LIMIT
  local outcome=met
  if ! awk -v v="$2" -v l="$5" -v op="$4" 'BEGIN { exit !((op == ">=") ? v >= l : v < l) }'; then
    outcome=MISSED
    missed=1
  fi
  printf '%-30s %10s %-5s target %s %-4s %s\n' "$1" "$2" "$3" "$4" "$5" "$outcome"
}

echo
echo "== summary (file: $size bytes, 100 transaction sets)"
line "parse" "$parse" "MB/s" ">=" 300
line "csv full (output bytes)" "$full" "MB/s" ">=" 300
line "csv redacted (output bytes)" "$redacted" "MB/s" ">=" 300
line "quillfen-report wall, best" "$best" "s" "<" 0.5
line "quillfen-report peak RSS" "$ratio" "x" "<" 8
if [[ $strict -eq 1 && $missed -eq 1 ]]; then exit 1; fi
exit 0
