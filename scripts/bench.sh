#!/usr/bin/env bash
# Builds Release and measures speed and memory beside baselines taken in the
# same run, then prints each figure with its reference ("today", from
# bench/reference.txt), the new value, its ratio and its target.
#
#   scripts/bench.sh [--shapes | --all] [--no-window] [--strict] [--save FILE]
#     (default)    the speed and memory table: parse (one thread and a pool of
#                  one per core) and ERAReport::csv in process beside a memchr
#                  scan of the same text; quillfen-report on all cores and
#                  pinned to one, each beside a plain read-and-count of the file
#                  pinned the same way; 200 files in one call against the same
#                  call pinned to one core; the start-up of quillfen-report;
#                  the workbook beside the CSV, on the realistic file and on
#                  200 files of 1 MiB; the window's peak memory; time per MB
#                  from 1 to 32 MiB
#     --shapes     the hostile shapes table instead: quillfen-report and the
#                  window on every shape of generate-835 --shape at 32 MiB
#     --all        both tables
#     --no-window  skip window_bench (it needs a build with Qt)
#     --strict     exit 1 when a target is missed or a figure was not measured
#     --save FILE  also write the figures as "key value" lines, the format of
#                  bench/reference.txt
#   QUILLFEN_BENCH_DIR   build directory (default: build/bench)
#   QUILLFEN_BENCH_JOBS  build jobs (default: 6)
#   QUILLFEN_BENCH_RUNS  runs of each timed command, and repetitions of each
#                        in-process benchmark (default: 5); medians are quoted
#   QUILLFEN_BENCH_REFERENCE  the reference figures (default: bench/reference.txt)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLFEN_BENCH_DIR:-$root/build/bench}"
runs="${QUILLFEN_BENCH_RUNS:-5}"
reference="${QUILLFEN_BENCH_REFERENCE:-$root/bench/reference.txt}"
speed=1
shapes=0
window=1
strict=0
save=""
usage() { echo "usage: scripts/bench.sh [--shapes | --all] [--no-window] [--strict] [--save FILE]" >&2; exit 2; }
while [[ $# -gt 0 ]]; do
  case "$1" in
    --shapes) speed=0; shapes=1 ;;
    --all) speed=1; shapes=1 ;;
    --no-window) window=0 ;;
    --strict) strict=1 ;;
    --save) [[ $# -ge 2 ]] || usage; save="$2"; shift ;;
    *) usage ;;
  esac
  shift
done

echo "== build ($build)"
gui=ON
[[ $window -eq 0 ]] && gui=OFF
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUILLFEN_GUI=$gui -DQUILLFEN_TESTS=OFF -DQUILLFEN_BENCH=ON > /dev/null
targets=(generate-835 measure-run read-count intake-bench parse_bench report_bench quillfen-report)
[[ $window -eq 1 ]] && targets+=(window_bench paper_bench)
cmake --build "$build" -j "${QUILLFEN_BENCH_JOBS:-6}" --target "${targets[@]}"
bin="$build/bin"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
declare -A fig=()

# ---------------------------------------------------------------------------
# Helpers

median() {  # numbers on standard input, one a line
  sort -g | awk '{ a[NR] = $1 } END { if (NR == 0) exit; print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}
calc() { awk "BEGIN { printf \"%.${2:-3}f\", $1 }"; }

# A field of the median of one benchmark in Google Benchmark's JSON output:
# real_time (ms) or bytes_per_second.
bm() {
  /usr/bin/python3 -c '
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_name") == sys.argv[2] and b.get("aggregate_name") == "median":
        print(b[sys.argv[3]])' "$1" "$2" "$3"
}

# Runs a command with its output to /dev/null; sets wall (s) and rss (KiB).
# Standard error stays in $tmp/run.txt.
timed() {
  "$bin/measure-run" "$@" > /dev/null 2> "$tmp/run.txt" || true
  wall="$(sed -n 's/.*wall_seconds=\([0-9.]*\).*/\1/p' "$tmp/run.txt")"
  rss="$(sed -n 's/.*max_rss_kb=\([0-9]*\).*/\1/p' "$tmp/run.txt")"
}

loaded() {
  grep -q "^1 file(s) loaded" "$tmp/run.txt" || { echo "quillfen-report did not load $1:" >&2; cat "$tmp/run.txt" >&2; exit 1; }
}

# window_bench on one scenario; keeps its FIGURES line, and the MEMORY line
# of the process that only opened the file, in $tmp/window-NAME.
window_figures() {
  local key="${1//\//_}"
  if [[ $window -eq 0 || -s "$tmp/window-$key" ]]; then return; fi
  echo "-- window_bench --only $1"
  "$bin/window_bench" --only "$1" > "$tmp/window.txt" 2>&1 || true
  grep -E 'longest interface stall while reading|peak resident|resident size|largest claim|Hide identifiers" on: updated|TIMED OUT|CRASHED|window_bench:' \
    "$tmp/window.txt" || true
  grep -E '^(FIGURES|MEMORY) ' "$tmp/window.txt" > "$tmp/window-$key" || true
}
window_value() {  # scenario key
  local key="${1//\//_}"
  [[ -s "$tmp/window-$key" ]] || return 0
  tr ' ' '\n' < "$tmp/window-$key" | sed -n "s/^$2=//p"
}

# ---------------------------------------------------------------------------
# Reference figures and the table

declare -A ref=()
if [[ -f "$reference" ]]; then
  while read -r key value _; do
    [[ -z "$key" || "$key" == \#* ]] && continue
    ref[$key]="$value"
  done < "$reference"
fi

missed=0
header() {  # the name of the ratio column
  printf '\n%-46s %12s %8s %12s %8s  %-22s %s\n' "figure" "today" "$1" "new" "$1" "target" "outcome"
}
# row LABEL KEY UNIT RATIO_KEY TARGET_TEXT CHECK: CHECK is an awk condition on
# v (the new value) and r (its ratio); empty when there is no target.
row() {
  local label="$1" key="$2" unit="$3" ratio_key="$4" target="$5" check="$6"
  local today="${ref[$key]:-}" value="${fig[$key]:-}" outcome=""
  local today_ratio="${ref[$ratio_key]:-}" ratio="${fig[$ratio_key]:-}"
  if [[ -n "$check" && -z "$value" ]]; then
    # A benchmark that crashed or timed out left no figure: not a pass.
    outcome=UNMEASURED
    missed=1
  elif [[ -n "$check" ]]; then
    if awk -v v="$value" -v r="${ratio:-0}" "BEGIN { exit !($check) }"; then outcome=met; else outcome=MISSED; missed=1; fi
  fi
  printf '%-46s %12s %8s %12s %8s  %-22s %s\n' "$label" "${today:-—}${today:+ $unit}" "${today_ratio:-—}" \
    "${value:-—}${value:+ $unit}" "${ratio:-—}" "$target" "$outcome"
}

# A figure of the window: without window_bench (--no-window) it has no target.
wrow() {
  if [[ $window -eq 1 ]]; then row "$@"; else row "$1" "$2" "$3" "$4" "$5" ""; fi
}

# ---------------------------------------------------------------------------
# Speed and memory

if [[ $speed -eq 1 ]]; then
  file="$tmp/realistic.835"
  echo "== generate"
  "$bin/generate-835" max 100 "$file" --check
  size="$(stat -c %s "$file")"

  echo "== in process: scan, parse and csv ($runs repetitions, interleaved)"
  bench_flags=(--benchmark_repetitions="$runs" --benchmark_enable_random_interleaving=true
    --benchmark_report_aggregates_only=true --benchmark_out_format=json)
  "$bin/parse_bench" \
    --benchmark_filter='^((scan|parse)/(32MiB/100_transaction_sets|linear/.*)|parse_large_pages/32MiB/100_transaction_sets|parse_threads/32MiB/100_transaction_sets/real_time)$' \
    "${bench_flags[@]}" --benchmark_out="$tmp/parse.json" > /dev/null
  "$bin/report_bench" --benchmark_filter='^(scan|csv_full|csv_redacted|adjustments)/32MiB/100_transaction_sets$' \
    "${bench_flags[@]}" --benchmark_out="$tmp/report.json" > /dev/null
  input=32MiB/100_transaction_sets
  scan="$(bm "$tmp/parse.json" "scan/$input" real_time)"
  fig[parse_mbps]="$(calc "$(bm "$tmp/parse.json" "parse/$input" bytes_per_second) / 1e6" 0)"
  fig[parse_scan_ratio]="$(calc "$(bm "$tmp/parse.json" "parse/$input" real_time) / $scan" 2)"
  fig[scan_mbps]="$(calc "$(bm "$tmp/parse.json" "scan/$input" bytes_per_second) / 1e6" 0)"
  # The intake reads a file of 2 MiB or more into a model in large pages.
  fig[parse_pages_mbps]="$(calc "$(bm "$tmp/parse.json" "parse_large_pages/$input" bytes_per_second) / 1e6" 0)"
  fig[parse_pages_scan_ratio]="$(calc "$(bm "$tmp/parse.json" "parse_large_pages/$input" real_time) / $scan" 2)"
  # The pool's run is timed by the clock on the wall, not the caller's CPU.
  fig[parse_threads_mbps]="$(calc "$(bm "$tmp/parse.json" "parse_threads/$input/real_time" bytes_per_second) / 1e6" 0)"
  fig[parse_threads_scan_ratio]="$(calc "$(bm "$tmp/parse.json" "parse_threads/$input/real_time" real_time) / $scan" 2)"
  # Parses of the pool whose cut was thrown away and the text read again
  # whole: 0 unless a guess about the text before a piece went wrong.
  fig[parse_threads_read_again]="$(bm "$tmp/parse.json" "parse_threads/$input/real_time" read_again)"
  # The adjustments by reason, made once per load, against the parse of the same file.
  fig[adjustments_ms]="$(bm "$tmp/report.json" "adjustments/$input" real_time)"
  fig[adjustments_parse_ratio]="$(calc "${fig[adjustments_ms]} / $(bm "$tmp/parse.json" "parse/$input" real_time)" 3)"
  scan="$(bm "$tmp/report.json" "scan/$input" real_time)"
  for kind in full redacted; do
    fig[csv_${kind}_mbps]="$(calc "$(bm "$tmp/report.json" "csv_$kind/$input" bytes_per_second) / 1e6" 0)"
    fig[csv_${kind}_scan_ratio]="$(calc "$(bm "$tmp/report.json" "csv_$kind/$input" real_time) / $scan" 2)"
  done
  # Time per MB of the parse from 1 to 32 MiB, and the largest deviation
  # from the median of those.
  : > "$tmp/linear.txt"
  for mib in 1 2 4 8 16 32; do
    echo "$mib $(calc "1e9 / $(bm "$tmp/parse.json" "parse/linear/${mib}MiB" bytes_per_second)" 3)" >> "$tmp/linear.txt"
  done
  centre="$(awk '{ print $2 }' "$tmp/linear.txt" | median)"
  fig[linear_dev_pct]="$(awk -v c="$centre" '{ d = ($2 / c - 1) * 100; if (d < 0) d = -d; if (d > m) m = d } END { printf "%.0f", m }' "$tmp/linear.txt")"
  echo "parse, ms per MB: $(awk '{ printf "%s MiB %s; ", $1, $2 }' "$tmp/linear.txt")"

  # One core of those this run may use, for the pinned runs.
  core="$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')"
  pinned=(taskset -c "$core")

  echo "== quillfen-report FILE > /dev/null beside read-count FILE, all cores and pinned to core $core ($runs runs each, interleaved)"
  : > "$tmp/report-wall"; : > "$tmp/report-rss"; : > "$tmp/read-wall"; : > "$tmp/read-rss"
  : > "$tmp/report1-wall"; : > "$tmp/read1-wall"
  for ((i = 0; i < runs; i++)); do
    timed "$bin/read-count" "$file"
    echo "$wall" >> "$tmp/read-wall"; echo "$rss" >> "$tmp/read-rss"
    timed "$bin/quillfen-report" "$file"
    loaded "$file"
    echo "$wall" >> "$tmp/report-wall"; echo "$rss" >> "$tmp/report-rss"
    echo "run $((i + 1)): quillfen-report $wall s, $rss KiB; read-count $(tail -1 "$tmp/read-wall") s, $(tail -1 "$tmp/read-rss") KiB"
    timed "${pinned[@]}" "$bin/read-count" "$file"
    echo "$wall" >> "$tmp/read1-wall"
    timed "${pinned[@]}" "$bin/quillfen-report" "$file"
    loaded "$file"
    echo "$wall" >> "$tmp/report1-wall"
    echo "       pinned: quillfen-report $wall s; read-count $(tail -1 "$tmp/read1-wall") s"
  done
  fig[report1_wall_s]="$(median < "$tmp/report1-wall")"
  fig[report1_read_ratio]="$(calc "${fig[report1_wall_s]} / $(median < "$tmp/read1-wall")" 2)"
  read_wall="$(median < "$tmp/read-wall")"
  fig[report_wall_s]="$(median < "$tmp/report-wall")"
  fig[report_read_ratio]="$(calc "${fig[report_wall_s]} / $read_wall" 2)"
  fig[read_wall_s]="$read_wall"
  report_rss="$(median < "$tmp/report-rss")"
  fig[report_rss_x]="$(calc "$report_rss * 1024 / $size" 2)"
  fig[report_rss_read_ratio]="$(calc "$report_rss / $(median < "$tmp/read-rss")" 2)"

  echo "== 200 files of 160 KB in one quillfen-report call, all cores and pinned to core $core ($runs runs, interleaved)"
  mkdir -p "$tmp/batch"
  for ((i = 1; i <= 200; i++)); do
    "$bin/generate-835" 160K 1 "$tmp/batch/$(printf 'remit%03d' "$i").835" --seed "$i" 2> /dev/null
  done
  : > "$tmp/batch-wall"; : > "$tmp/batch1-wall"; : > "$tmp/batch-read"; : > "$tmp/batch-rss"
  for ((i = 0; i < runs; i++)); do
    for how in all one; do
      prefix=()
      [[ $how == one ]] && prefix=("${pinned[@]}")
      "${prefix[@]}" "$bin/measure-run" "$bin/quillfen-report" "$tmp/batch/"*.835 > /dev/null 2> "$tmp/run.txt" || true
      grep -q "^200 file(s) loaded" "$tmp/run.txt" || { cat "$tmp/run.txt" >&2; exit 1; }
      sed -n 's/.*wall_seconds=\([0-9.]*\).*/\1/p' "$tmp/run.txt" >> "$tmp/batch$([[ $how == one ]] && echo 1)-wall"
      [[ $how == all ]] && sed -n 's/.*max_rss_kb=\([0-9]*\).*/\1/p' "$tmp/run.txt" >> "$tmp/batch-rss"
    done
    # The plain scan of the same bytes: every file read and counted in one call.
    timed "$bin/read-count" "$tmp/batch/"*.835
    echo "$wall" >> "$tmp/batch-read"
  done
  fig[batch_wall_s]="$(median < "$tmp/batch-wall")"
  fig[batch1_wall_s]="$(median < "$tmp/batch1-wall")"
  fig[batch_cores_speedup]="$(calc "${fig[batch1_wall_s]} / ${fig[batch_wall_s]}" 2)"
  fig[batch_read_s]="$(median < "$tmp/batch-read")"
  fig[batch_read_ratio]="$(calc "${fig[batch_wall_s]} / ${fig[batch_read_s]}" 2)"
  fig[batch1_read_ratio]="$(calc "${fig[batch1_wall_s]} / ${fig[batch_read_s]}" 2)"
  batch_bytes="$(cat "$tmp/batch/"*.835 | wc -c)"
  fig[batch_rss_mib]="$(calc "$(median < "$tmp/batch-rss") / 1024" 0)"
  fig[batch_rss_x]="$(calc "$(median < "$tmp/batch-rss") * 1024 / $batch_bytes" 2)"
  "$bin/intake-bench" --runs "$runs" "$tmp/batch/"*.835 | tee "$tmp/intake.txt"
  fig[batch_speedup]="$(sed -n 's/.*speedup \([0-9.]*\).*/\1/p' "$tmp/intake.txt")"

  # Start-up: a CSV run loads no writer library and no Qt, so the program
  # starts about as fast as a bare one; many runs, as each is a few ms.
  starts=$((runs * 20 < 100 ? 100 : runs * 20))
  sample="$root/resources/synthetic-balanced.835"
  echo "== quillfen-report --version beside read-count of the sample ($starts runs each, interleaved)"
  : > "$tmp/start-version"; : > "$tmp/start-read"; : > "$tmp/start-one"; : > "$tmp/start-xlsx"
  for ((i = 0; i < starts; i++)); do
    timed "$bin/read-count" "$sample"; echo "$wall" >> "$tmp/start-read"
    timed "$bin/quillfen-report" --version; echo "$wall" >> "$tmp/start-version"
    timed "$bin/quillfen-report" "$sample"; echo "$wall" >> "$tmp/start-one"
    timed "$bin/quillfen-report" --xlsx --output "$tmp/start.xlsx" "$sample"; echo "$wall" >> "$tmp/start-xlsx"
  done
  fig[startup_ms]="$(calc "$(median < "$tmp/start-version") * 1000" 2)"
  fig[startup_read_ratio]="$(calc "$(median < "$tmp/start-version") / $(median < "$tmp/start-read")" 2)"
  echo "   medians: --version $(calc "$(median < "$tmp/start-version") * 1000" 2) ms;" \
    "the sample as CSV $(calc "$(median < "$tmp/start-one") * 1000" 2) ms;" \
    "as a workbook $(calc "$(median < "$tmp/start-xlsx") * 1000" 2) ms;" \
    "read-count of it $(calc "$(median < "$tmp/start-read") * 1000" 2) ms"

  echo "== quillfen-report --xlsx beside the CSV, both to a file: the realistic file and 200 files of 1 MiB ($runs runs, interleaved)"
  mkdir -p "$tmp/batch1m"
  for ((i = 1; i <= 200; i++)); do
    "$bin/generate-835" 1M 5 "$tmp/batch1m/$(printf 'remit%03d' "$i").835" --seed "$i" 2> /dev/null
  done
  batch1m_bytes="$(cat "$tmp/batch1m/"*.835 | wc -c)"
  for what in file batch; do
    for format in csv xlsx; do : > "$tmp/$what-$format-wall"; : > "$tmp/$what-$format-rss"; done
  done
  for ((i = 0; i < runs; i++)); do
    for what in file batch; do
      inputs=("$file")
      [[ $what == batch ]] && inputs=("$tmp/batch1m/"*.835)
      for format in csv xlsx; do
        flags=()
        [[ $format == xlsx ]] && flags=(--xlsx)
        timed "$bin/quillfen-report" "${flags[@]}" --output "$tmp/report.$format" "${inputs[@]}"
        grep -q "file(s) loaded" "$tmp/run.txt" && [[ -s "$tmp/report.$format" ]] ||
          { echo "quillfen-report ${flags[*]} wrote no report:" >&2; cat "$tmp/run.txt" >&2; exit 1; }
        rm -f "$tmp/report.$format"
        echo "$wall" >> "$tmp/$what-$format-wall"; echo "$rss" >> "$tmp/$what-$format-rss"
      done
    done
  done
  for what in file batch; do
    bytes="$size"
    [[ $what == batch ]] && bytes="$batch1m_bytes"
    fig[workbook_${what}_wall_s]="$(median < "$tmp/$what-xlsx-wall")"
    fig[workbook_${what}_csv_ratio]="$(calc "${fig[workbook_${what}_wall_s]} / $(median < "$tmp/$what-csv-wall")" 2)"
    fig[workbook_${what}_rss_mib]="$(calc "$(median < "$tmp/$what-xlsx-rss") / 1024" 0)"
    fig[workbook_${what}_rss_x]="$(calc "$(median < "$tmp/$what-xlsx-rss") * 1024 / $bytes" 2)"
    echo "$what: workbook $(median < "$tmp/$what-xlsx-wall") s, $(median < "$tmp/$what-xlsx-rss") KiB;" \
      "CSV $(median < "$tmp/$what-csv-wall") s, $(median < "$tmp/$what-csv-rss") KiB"
  done

  if [[ $window -eq 1 ]]; then
    echo "== window"
    window_figures 32MiB/100_transaction_sets
    window_figures hostile/300000_transaction_sets
    value="$(window_value 32MiB/100_transaction_sets peak_intake_kib)"
    [[ -n "$value" ]] && fig[window_32mib_mib]="$(calc "$value / 1024" 0)"
    value="$(window_value hostile/300000_transaction_sets peak_intake_kib)"
    [[ -n "$value" ]] && fig[window_300k_mib]="$(calc "$value / 1024" 0)"
  fi

  if [[ $window -eq 1 ]]; then
    echo "== the PDF beside the workbook ($runs repetitions, interleaved)"
    "$bin/paper_bench" "${bench_flags[@]}" --benchmark_out="$tmp/paper.json" > /dev/null || true
    value="$(bm "$tmp/paper.json" "pdf/$input" real_time || true)"
    if [[ -n "$value" ]]; then
      fig[pdf_ms]="$(calc "$value" 0)"
      fig[pdf_workbook_ratio]="$(calc "$value / $(bm "$tmp/paper.json" "workbook/$input" real_time)" 2)"
      fig[claim_pdf_ms]="$(calc "$(bm "$tmp/paper.json" "claim_pdf/$input" real_time)" 0)"
      fig[pdf_drawing_mib]="$(calc "$(bm "$tmp/paper.json" "pdf/$input" drawing_MiB)" 1)"
    fi
  fi

  echo
  echo "== speed and memory ($size-byte file, 100 transaction sets; medians of $runs; ratio to the baseline of the same run)"
  echo "   baselines: memchr scan ${fig[scan_mbps]} MB/s; read-count ${fig[read_wall_s]} s; 200 files read and counted ${fig[batch_read_s]} s"
  echo "   cores: $(nproc) for this run; pinned runs on core $core"
  header "ratio"
  row "parse in process, one thread (/ scan)" parse_mbps MB/s parse_scan_ratio ">= 250 MB/s" "v >= 250"
  row "same, model in large pages as intake (/ scan)" parse_pages_mbps MB/s parse_pages_scan_ratio ">= 250 MB/s" \
    "v >= 250"
  row "parse in process, all cores (/ scan)" parse_threads_mbps MB/s parse_threads_scan_ratio ">= 1000 MB/s" \
    "v >= 1000"
  row "parses of the pool read again whole" parse_threads_read_again "" none "0" "v == 0"
  row "adjustments by reason (/ the parse)" adjustments_ms ms adjustments_parse_ratio "<= 0.1 of the parse" \
    "r <= 0.1"
  row "ERAReport::csv full, output (/ scan)" csv_full_mbps MB/s csv_full_scan_ratio ">= 1000 MB/s" "v >= 1000"
  row "ERAReport::csv redacted, output (/ scan)" csv_redacted_mbps MB/s csv_redacted_scan_ratio ">= 1000 MB/s" \
    "v >= 1000"
  row "quillfen-report wall, all cores (/ read-count)" report_wall_s s report_read_ratio "<= 2x" "r <= 2"
  row "quillfen-report wall, one core (/ read-count)" report1_wall_s s report1_read_ratio "" ""
  row "same run, peak RSS / file (/ read-count)" report_rss_x x report_rss_read_ratio "<= 3x the file" "v <= 3"
  row "200 files of 160 KB, all cores (/ read all)" batch_wall_s s batch_read_ratio "" ""
  row "200 files of 160 KB, one core (/ read all)" batch1_wall_s s batch1_read_ratio "" ""
  row "200 files, one core / all cores (speedup)" batch_cores_speedup x none ">= 8x" "v >= 8"
  row "200 files, all cores, peak RSS (x their bytes)" batch_rss_mib MiB batch_rss_x "" ""
  row "200 files, readFiles alone (speedup)" batch_wall_s s batch_speedup ">= 5x one worker" "r >= 5"
  row "quillfen-report --version start-up (/ read-count)" startup_ms ms startup_read_ratio "" ""

  row "workbook of the file, wall (/ its CSV)" workbook_file_wall_s s workbook_file_csv_ratio "<= 3x the CSV" "r <= 3"
  row "same, peak RSS (x the file)" workbook_file_rss_mib MiB workbook_file_rss_x "<= 3x the file" "r <= 3"
  row "workbook of 200 files of 1 MiB (/ their CSV)" workbook_batch_wall_s s workbook_batch_csv_ratio "<= 3x the CSV" \
    "r <= 3"
  row "same, peak RSS (x their bytes)" workbook_batch_rss_mib MiB workbook_batch_rss_x "<= 3x their bytes" "r <= 3"
  for key in window_32mib window_300k; do
    [[ -n "${fig[${key}_mib]:-}" ]] && fig[${key}_x]="$(calc "${fig[${key}_mib]} * 1048576 / $size" 2)"
  done
  wrow "window, 32 MiB file, peak RSS (x file)" window_32mib_mib MiB window_32mib_x "<= 130 MiB" "v <= 130"
  wrow "window, 300,000 payments, peak RSS (x file)" window_300k_mib MiB window_300k_x "<= 350 MiB" "v <= 350"
  row "parse time per MB, 1..32 MiB, deviation" linear_dev_pct % none "within 20 %" "v <= 20"
  wrow "PDF of every payment (/ the workbook)" pdf_ms ms pdf_workbook_ratio "<= 2x the workbook" "r <= 2"
  wrow "PDF, resident beyond the parsed review" pdf_drawing_mib MiB none "" ""
  wrow "PDF of one claim" claim_pdf_ms ms none "<= 200 ms" "v <= 200"
fi

# ---------------------------------------------------------------------------
# Hostile shapes

if [[ $shapes -eq 1 ]]; then
  # Every shape generate-835 knows: the first ones found, then the table of
  # every segment at every level and the least set at every envelope level.
  mapfile -t names < <("$bin/generate-835" --list-shapes)
  echo "== generate the shapes (${#names[@]})"
  for name in "${names[@]}"; do
    if [[ "$name" == realistic ]]; then
      "$bin/generate-835" max 100 "$tmp/$name.835" --check
    else
      "$bin/generate-835" max 1 "$tmp/$name.835" --shape "$name" --single-line --check
    fi
  done

  echo "== quillfen-report SHAPE > /dev/null ($runs runs of each, interleaved)"
  for name in "${names[@]}"; do : > "$tmp/$name-wall"; : > "$tmp/$name-rss"; : > "$tmp/$name-scan"; done
  for ((i = 0; i < runs; i++)); do
    line="run $((i + 1)):"
    for name in "${names[@]}"; do
      # A plain read-and-count of the same bytes, just before: the baseline of its ratio.
      timed "$bin/read-count" "$tmp/$name.835"
      echo "$wall" >> "$tmp/$name-scan"
      timed "$bin/quillfen-report" "$tmp/$name.835"
      loaded "$name"
      echo "$wall" >> "$tmp/$name-wall"; echo "$rss" >> "$tmp/$name-rss"
      line+=" $name $wall s $((rss / 1024)) MiB;"
    done
    echo "$line"
  done
  realistic_wall="$(median < "$tmp/realistic-wall")"
  for name in "${names[@]}"; do
    size="$(stat -c %s "$tmp/$name.835")"
    fig[shape_${name}_wall_s]="$(median < "$tmp/$name-wall")"
    fig[shape_${name}_wall_x]="$(calc "${fig[shape_${name}_wall_s]} / $realistic_wall" 2)"
    fig[shape_${name}_scan_x]="$(calc "${fig[shape_${name}_wall_s]} / $(median < "$tmp/$name-scan")" 1)"
    fig[shape_${name}_rss_x]="$(calc "$(median < "$tmp/$name-rss") * 1024 / $size" 2)"
  done

  declare -A no_claim=()
  if [[ $window -eq 1 ]]; then
    echo "== window_bench on every shape"
    for name in "${names[@]}"; do
      scenario="hostile/$name"
      [[ "$name" == realistic ]] && scenario=32MiB/100_transaction_sets
      window_figures "$scenario"
      size="$(stat -c %s "$tmp/$name.835")"
      value="$(window_value "$scenario" peak_intake_kib)"
      [[ -n "$value" ]] && fig[shape_${name}_win_peak_x]="$(calc "$value * 1024 / $size" 2)"
      value="$(window_value "$scenario" resident_after_intake_kib)"
      [[ -n "$value" ]] && fig[shape_${name}_win_after_x]="$(calc "$value * 1024 / $size" 2)"
      value="$(window_value "$scenario" intake_stall_ms)"
      [[ -n "$value" ]] && fig[shape_${name}_win_stall_ms]="$value"
      value="$(window_value "$scenario" select_largest_ms)"
      [[ -n "$value" ]] && fig[shape_${name}_win_select_ms]="$value"
      # A file without claims has no row to select: a run that measured
      # the rest leaves that figure out, and it is not missing.
      if [[ -z "$value" && -n "$(window_value "$scenario" mask_ms)" ]]; then
        no_claim[$name]=1
      fi
      value="$(window_value "$scenario" mask_ms)"
      [[ -n "$value" ]] && fig[shape_${name}_win_mask_ms]="$value"
    done
  fi

  echo
  echo "== hostile shapes at 32 MiB (medians of $runs; wall beside a plain read-and-count of the same file and as a multiple of the realistic file's, both in the same run)"
  printf '%-16s %10s %8s %8s %8s %11s %11s %10s %10s %9s\n' shape "wall s" "x scan" "x real" "RSS x" "win peak x" \
    "win after x" "stall ms" "select ms" "mask ms"
  printf '%-16s %10s %8s %8s %8s %11s %11s %10s %10s %9s\n' target "" "" "<= 2" "<= 8" "<= 10" "<= 10" "< 16" "" ""
  for name in "${names[@]}"; do
    printf '%-16s %10s %8s %8s %8s %11s %11s %10s %10s %9s\n' "$name" "${fig[shape_${name}_wall_s]}" \
      "${fig[shape_${name}_scan_x]}" "${fig[shape_${name}_wall_x]}" "${fig[shape_${name}_rss_x]}" "${fig[shape_${name}_win_peak_x]:-—}" \
      "${fig[shape_${name}_win_after_x]:-—}" "${fig[shape_${name}_win_stall_ms]:-—}" \
      "${fig[shape_${name}_win_select_ms]:-—}" "${fig[shape_${name}_win_mask_ms]:-—}"
  done

  # The worst shape of each figure, today's and the new; the ratio is new / today.
  # The targets hold for every shape of the table; the single-segment shapes
  # (one-cas, one-plb) are shown above beside them.
  worst() {  # KIND (new or ref), SUFFIX...: the largest value over the shapes
    local kind="$1"; shift
    for name in "${names[@]}"; do
      [[ "$name" == one-* ]] && continue
      for suffix in "$@"; do
        local key="shape_${name}_$suffix"
        if [[ "$kind" == new ]]; then echo "${fig[$key]:-}"; else echo "${ref[$key]:-}"; fi
      done
    done | awk 'NF && ($1 > m || m == "") { m = $1 } END { print m }'
  }
  # A shape without a figure would leave its worst to the others.
  for name in "${names[@]}"; do
    [[ "$name" == one-* ]] && continue
    for suffix in wall_x rss_x win_peak_x win_after_x win_stall_ms win_select_ms win_mask_ms; do
      [[ "$suffix" == win_* && $window -eq 0 ]] && continue
      [[ "$suffix" == win_select_ms && -n "${no_claim[$name]:-}" ]] && continue
      if [[ -z "${fig[shape_${name}_$suffix]:-}" ]]; then
        echo "UNMEASURED: shape $name, $suffix"
        missed=1
      fi
    done
  done
  worst_name() {  # SUFFIX...: the shape with the largest value
    for name in "${names[@]}"; do
      [[ "$name" == one-* ]] && continue
      for suffix in "$@"; do echo "${fig[shape_${name}_$suffix]:-} $name"; done
    done | awk 'NF == 2 && ($1 > m || m == "") { m = $1; n = $2 } END { print n }'
  }
  echo
  echo "worst shapes: wall $(worst_name wall_x), RSS $(worst_name rss_x), window $(worst_name win_peak_x win_after_x)," \
    "stall $(worst_name win_stall_ms)"
  for pair in "wall wall_x" "rss rss_x" "win win_peak_x win_after_x" "stall win_stall_ms" "select win_select_ms win_mask_ms"; do
    set -- $pair
    key="shapes_worst_$1"; shift
    fig[$key]="$(worst new "$@")"
    [[ -z "${ref[$key]:-}" ]] && ref[$key]="$(worst ref "$@")"
  done
  header "x today"
  for key in wall rss win stall select; do
    key="shapes_worst_$key"
    if [[ -n "${ref[$key]:-}" && -n "${fig[$key]:-}" ]]; then fig[${key}_vs]="$(calc "${fig[$key]} / ${ref[$key]}" 2)"; fi
  done
  row "quillfen-report wall, worst, x realistic" shapes_worst_wall x shapes_worst_wall_vs "<= 2x" "v <= 2"
  row "quillfen-report peak RSS, worst, x file" shapes_worst_rss x shapes_worst_rss_vs "<= 8x" "v <= 8"
  wrow "window peak RSS during/after, worst, x file" shapes_worst_win x shapes_worst_win_vs "<= 10x" "v <= 10"
  wrow "window longest stall in intake, worst" shapes_worst_stall ms shapes_worst_stall_vs "< 16 ms" "v < 16"
  wrow "window select largest claim / mask, worst" shapes_worst_select ms shapes_worst_select_vs "< 50 ms" "v < 50"
fi

if [[ -f "$reference" ]]; then
  echo
  echo "today: the figures in ${reference#"$root/"}:"
  sed -n 's/^# \{0,1\}/  /p' "$reference"
fi

if [[ -n "$save" ]]; then
  {
    echo "# scripts/bench.sh figures, $(date -u +%F), $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
    for key in "${!fig[@]}"; do [[ -n "${fig[$key]}" && "$key" != *_vs ]] && echo "$key ${fig[$key]}"; done | sort
  } > "$save"
  echo "figures saved to $save"
fi
if [[ $strict -eq 1 && $missed -eq 1 ]]; then exit 1; fi
exit 0
