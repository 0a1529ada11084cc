#!/usr/bin/env bash
# Remakes the README's screenshot: the window with the sample loaded twice
# (so that the panel shows a payment received twice) and its first claim
# selected, drawn by a real X server (Xvfb), captured with ImageMagick's
# import. Nothing is clicked: --review-sample loads and selects, and the
# sample given as a file comes after it.
#
#   scripts/screenshot.sh [OUTPUT]        default: docs/screenshot.png
#   QUILLFEN_BUILD_DIR=DIR                build there instead of build/release
#
# Needs Xvfb, import and xwininfo (Debian: xvfb imagemagick x11-utils).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
output="${1:-$root/docs/screenshot.png}"

for tool in Xvfb import xwininfo; do
  if ! command -v "$tool" > /dev/null; then
    echo "screenshot.sh: $tool is missing (Debian: apt-get install xvfb imagemagick x11-utils)" >&2
    exit 1
  fi
done

cd "$root"
if [[ -n "${QUILLFEN_BUILD_DIR:-}" ]]; then
  build="$QUILLFEN_BUILD_DIR"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
  cmake --build "$build" --target quillfen
else
  build="$root/build/release"
  # A first configure leaves out what the window does not need.
  extra=()
  [[ -f "$build/CMakeCache.txt" ]] || extra=(-DQUILLFEN_TESTS=OFF -DQUILLFEN_BENCH=OFF)
  cmake --preset release "${extra[@]}" > /dev/null
  cmake --build --preset release --target quillfen
fi
program="$build/bin/quillfen"

# The first display number that no X server holds.
display=99
while [[ -e "/tmp/.X$display-lock" || -e "/tmp/.X11-unix/X$display" ]]; do display=$((display + 1)); done

# A scratch home keeps the user's own settings (style, fonts) out of the picture.
scratch="$(mktemp -d)"
xvfb=""
app=""
cleanup() {
  if [[ -n "$app" ]]; then kill "$app" 2> /dev/null || true; wait "$app" 2> /dev/null || true; fi
  if [[ -n "$xvfb" ]]; then kill "$xvfb" 2> /dev/null || true; wait "$xvfb" 2> /dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

Xvfb ":$display" -screen 0 1280x900x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do
  xwininfo -display ":$display" -root > /dev/null 2>&1 && break
  sleep 0.1
done

env -u WAYLAND_DISPLAY DISPLAY=":$display" QT_QPA_PLATFORM=xcb HOME="$scratch" \
  XDG_RUNTIME_DIR="$scratch" XDG_CONFIG_HOME="$scratch/config" "$program" --review-sample "$root/resources/synthetic-balanced.835" \
  > /dev/null 2>&1 &
app=$!

window=""
for _ in $(seq 100); do
  window="$(xwininfo -display ":$display" -name Quillfen 2> /dev/null | awk '/Window id:/ { print $4 }')" || true
  [[ -n "$window" ]] && break
  sleep 0.1
done
if [[ -z "$window" ]]; then
  echo "screenshot.sh: the window did not appear" >&2
  exit 1
fi
# The sample is small: reading it and drawing the result take well under this.
sleep 2

mkdir -p "$(dirname "$output")"
import -display ":$display" -window "$window" "$output"
echo "wrote $output"
