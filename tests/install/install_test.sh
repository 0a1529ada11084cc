#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs both programs from there.
set -euo pipefail
build_dir="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" > /dev/null

for f in bin/quillfen bin/quillfen-report libexec/quillfen/quillfen-report-workbook \
         libexec/quillfen/quillfen-report-pdf share/quillfen/synthetic-balanced.835 \
         share/applications/org.quillfen.Quillfen.desktop \
         share/metainfo/org.quillfen.Quillfen.metainfo.xml \
         share/mime/packages/org.quillfen.Quillfen.xml \
         share/icons/hicolor/scalable/apps/org.quillfen.Quillfen.svg \
         share/icons/hicolor/256x256/apps/org.quillfen.Quillfen.png \
         share/man/man1/quillfen-report.1.gz share/man/man1/quillfen.1.gz \
         share/doc/quillfen/copyright share/doc/quillfen/changelog.gz; do
  [[ -f "$prefix/$f" ]] || { echo "not installed: $f"; exit 1; }
done

summary="$("$prefix/bin/quillfen-report" --summary "$prefix/share/quillfen/synthetic-balanced.835" 2> "$prefix/err")"
[[ "$summary" == *"· Balanced"*"all balanced"* ]] || { echo "summary: $summary"; exit 1; }
[[ "$(cat "$prefix/err")" == "1 file(s) loaded" ]] || { echo "status: $(cat "$prefix/err")"; exit 1; }

# The installed program finds the programs that write a workbook and a PDF
# beside it, wherever the prefix is, and not through PATH.
for document in xlsx pdf; do
  (cd / && PATH=/usr/bin:/bin "$prefix/bin/quillfen-report" --$document --output "$prefix/r.$document" \
    "$prefix/share/quillfen/synthetic-balanced.835" 2> "$prefix/err") || { echo "--$document: $(cat "$prefix/err")"; exit 1; }
done
[[ "$(head -c 4 "$prefix/r.xlsx")" == $'PK\x03\x04' ]] || { echo "the workbook is no zip"; exit 1; }
[[ "$(head -c 5 "$prefix/r.pdf")" == "%PDF-" ]] || { echo "the PDF is no PDF"; exit 1; }
rm "$prefix/r.xlsx" "$prefix/r.pdf"

version="$("$prefix/bin/quillfen-report" --version)"
[[ "$("$prefix/bin/quillfen" --version)" == "${version/quillfen-report/quillfen}" ]] || { echo "versions differ"; exit 1; }

# Every window below runs offscreen in a runtime folder of its own, so none
# hands its files to a window of the session that runs the test.
runtime="$prefix/runtime"
mkdir -m 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=offscreen

# The installed window finds its sample: it opens the installed copy for
# reading and keeps running until stopped.
set +e
timeout 5 strace -f -qq -e trace=openat -o "$prefix/trace" \
  "$prefix/bin/quillfen" --review-sample > /dev/null 2>&1
rc=$?
set -e
[[ $rc -eq 124 ]] || { echo "quillfen --review-sample ended with $rc"; exit 1; }
grep -q "share/quillfen/synthetic-balanced.835\", O_RDONLY" "$prefix/trace" ||
  { echo "the installed sample was not read"; grep synthetic "$prefix/trace"; exit 1; }

# `quillfen a.835` then `quillfen b.835`: one window with both files.
cp "$prefix/share/quillfen/synthetic-balanced.835" "$prefix/a.835"
cp "$prefix/share/quillfen/synthetic-balanced.835" "$prefix/b.835"
QUILLFEN_PRINT_STATUS=1 "$prefix/bin/quillfen" "$prefix/a.835" > "$prefix/window" 2> /dev/null &
window=$!
trap 'kill "$window" 2> /dev/null || true; rm -rf "$prefix"' EXIT
for _ in $(seq 100); do
  [[ -S "$runtime/quillfen.socket" ]] && grep -q "1 file(s) loaded" "$prefix/window" && break
  sleep 0.1
done
(cd "$prefix" && timeout 10 "$prefix/bin/quillfen" b.835) || { echo "the second start did not hand over"; exit 1; }
for _ in $(seq 100); do
  grep -q "2 file(s) loaded" "$prefix/window" && break
  sleep 0.1
done
[[ "$(cat "$prefix/window")" == $'1 file(s) loaded\n2 file(s) loaded' ]] || { echo "window: $(cat "$prefix/window")"; exit 1; }
kill "$window"
wait "$window" 2> /dev/null || true

if command -v appstreamcli > /dev/null; then
  appstreamcli validate --no-net "$prefix/share/metainfo/org.quillfen.Quillfen.metainfo.xml" > /dev/null
fi
if command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "$prefix/share/applications/org.quillfen.Quillfen.desktop"
fi
if command -v man > /dev/null; then
  for page in quillfen-report quillfen; do
    MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1.gz" 2>&1 | grep -q "$page" || { echo "man page $page"; exit 1; }
  done
fi
# The Debian package holds the same files and depends on Debian's Qt 6 runtime.
if command -v cpack > /dev/null && command -v dpkg-deb > /dev/null; then
  (cd "$build_dir" && cpack -G DEB -B "$prefix/deb" > /dev/null)
  deb="$(ls "$prefix"/deb/quillfen_*.deb)"
  depends="$(dpkg-deb -f "$deb" Depends)"
  for p in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 qt6-qpa-plugins; do
    [[ "$depends" == *"$p"* ]] || { echo "package does not depend on $p: $depends"; exit 1; }
  done
  contents="$(dpkg-deb -c "$deb")"
  for f in ./usr/bin/quillfen ./usr/bin/quillfen-report ./usr/libexec/quillfen/quillfen-report-workbook \
           ./usr/libexec/quillfen/quillfen-report-pdf ./usr/share/quillfen/synthetic-balanced.835 \
           ./usr/share/applications/org.quillfen.Quillfen.desktop; do
    [[ "$contents" == *" $f"* ]] || { echo "not packaged: $f"; exit 1; }
  done
fi
echo "installed and ran from $prefix"
