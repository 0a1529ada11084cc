#!/usr/bin/env bash
# Makes the Debian package of the build as `cpack -G DEB` does, in a scratch
# folder, and requires lintian to find neither an error nor a warning in it.
# Skipped (77) where lintian is not installed.
set -euo pipefail
build_dir="$1"
command -v lintian > /dev/null || { echo "lintian is not installed"; exit 77; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch" > "$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
package=("$scratch"/quillfen_*.deb)
[[ -f "${package[0]}" ]] || { echo "no package made"; cat "$scratch/cpack.log"; exit 1; }

# --fail-on makes a warning as fatal as an error; the tags are printed either way.
status=0
lintian --tag-display-limit 0 --fail-on error,warning "${package[0]}" > "$scratch/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$scratch/lintian.log" || true
[[ "$status" -eq 0 ]] || { echo "lintian found problems in the package"; exit 1; }
echo "lintian: no error and no warning"
