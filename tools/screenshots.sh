#!/usr/bin/env bash
# The pictures of docs/: every page of the installation wizard and of the removal wizard, in English and
# German, photographed by a program of ours (tests/screenshots) while it drives setup.exe on the example
# product with nothing skipped, under a private Xvfb display and the project's Wine prefix.
# Usage: tools/screenshots.sh [LANG:prefix ...]   (default: ENGL:en GER:de)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

winpath() { printf 'Z:%s' "${1//\//\\}"; }

arch="$(orvex_run_arch)"
dir="$ORVEX_ROOT/build/$arch"
mkdir -p "$ORVEX_ROOT/build" "$ORVEX_ROOT/docs"
(
  flock 9
  cmake -S "$ORVEX_ROOT" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ORVEX_ROOT/cmake/mingw-$arch.cmake" \
    -DBUILD_TESTING=ON >/dev/null
  cmake --build "$dir" -j "$(nproc)" --target screenshots holddesktop >/dev/null
) 9>"$ORVEX_ROOT/build/.$arch.lock"

# Always a display of our own: the same screen depth and no other windows in the pictures.
export ORVEX_FORCE_XVFB=1
orvex_start_test_servers
trap orvex_stop_test_servers EXIT
"$ORVEX_ROOT/tools/wine.sh" "$dir/bin/screenshots.exe" "$(winpath "$ORVEX_ROOT/docs")" "$@" | tr -d '\r' | iconv -f CP1252 -t UTF-8
ls -l "$ORVEX_ROOT"/docs/*.png | awk '{ print "   " $5 "\t" $NF }'
