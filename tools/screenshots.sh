#!/usr/bin/env bash
# The pictures of docs/: every page of the installation wizard and of the removal wizard, in English and
# German, photographed by a program of ours (tests/screenshots) while it drives setup.exe on the example
# product with nothing skipped, under a private Xvfb display. Each page is photographed at 96 DPI
# (docs/en-01-welcome.png ...) and at 144 DPI (docs/en-01-welcome@144.png ...), each size in a Wine prefix of its
# own below build/dpi/, so that the test prefixes keep their resolution and see no installation of ours. Before
# each picture the page's layout is checked (text cut off, controls overlapping or outside their window); every
# fault is printed and the script then exits non-zero.
# Usage: tools/screenshots.sh [--check] [--no-build] [LANG:prefix ...]   (default: ENGL:en GER:de)
#   --check     the check only, both sizes at once, no pictures written
#   --no-build  the programs are built already (the test suite runs the check this way)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

winpath() { printf 'Z:%s' "${1//\//\\}"; }

out="$ORVEX_ROOT/docs"
check=""
build=1
while [ $# -gt 0 ]; do
  case "$1" in
    --check) check=1 ;;
    --no-build) build="" ;;
    *) break ;;
  esac
  shift
done

arch="$(orvex_run_arch)"
export ORVEX_ARCH="$arch"
dir="$ORVEX_ROOT/build/$arch"
mkdir -p "$ORVEX_ROOT/build" "$out"
[ -z "$build" ] || (
  flock 9
  cmake -S "$ORVEX_ROOT" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ORVEX_ROOT/cmake/mingw-$arch.cmake" \
    -DBUILD_TESTING=ON >/dev/null
  cmake --build "$dir" -j "$(nproc)" --target screenshots holddesktop >/dev/null
) 9>"$ORVEX_ROOT/build/.$arch.lock"

# Wine 8 takes the resolution from HKCU\Control Panel\Desktop LogPixels, and from the hardware profile's
# Software\Fonts LogPixels when the user has none; both are set, so that either reading agrees.
make_dpi_prefix() {
  local prefix="$1" dpi="$2"
  [ -f "$prefix/.orvex-dpi-$dpi" ] && return 0
  WINEPREFIX="$prefix" "$ORVEX_ROOT/tools/wine.sh" cmd /c exit 0 >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" "$ORVEX_ROOT/tools/wine.sh" reg add 'HKCU\Control Panel\Desktop' /v LogPixels \
    /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  WINEPREFIX="$prefix" "$ORVEX_ROOT/tools/wine.sh" reg add \
    'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' /v LogPixels /t REG_DWORD \
    /d "$dpi" /f >/dev/null 2>&1
  WINEPREFIX="$prefix" /usr/lib/wine/wineserver -w
  touch "$prefix/.orvex-dpi-$dpi"
}

# One run of the pictures program at one resolution: its own display, its prefix's own Wine server.
shoot() {
  local dpi="$1" suffix="$2" prefix="$ORVEX_ROOT/build/dpi/$1-$arch"
  shift 2
  make_dpi_prefix "$prefix" "$dpi"
  echo "== $dpi DPI (prefix $prefix)"
  (
    export WINEPREFIX="$prefix" ORVEX_FORCE_XVFB=1
    orvex_start_test_servers
    trap orvex_stop_test_servers EXIT
    # The check ends itself, and what it started, before the test suite's bound of 300 seconds.
    timeout "$bound" "$ORVEX_ROOT/tools/wine.sh" "$dir/bin/screenshots.exe" "$(winpath "$out")" --dpi "$dpi" \
      --suffix "$suffix" ${check:+--no-pictures} "$@" | tr -d '\r' | iconv -f CP1252 -t UTF-8
    exit "${PIPESTATUS[0]}"
  )
}

mkdir -p "$ORVEX_ROOT/build/dpi"
bound=600
[ -z "$check" ] || bound=200
status=0
if [ -n "$check" ]; then
  logs="$(mktemp -d "${TMPDIR:-/tmp}/orvex-layout.XXXXXX")"
  shoot 96 "" "$@" >"$logs/96" 2>&1 &
  first=$!
  trap 'kill "$first" 2>/dev/null || true; wait "$first" 2>/dev/null || true; rm -rf "$logs"; exit 143' INT TERM
  # The second display number is looked for once the first server holds its own.
  sleep 3
  rc=0
  shoot 144 "@144" "$@" >"$logs/144" 2>&1 || rc=$?
  wait "$first" || status=$?
  cat "$logs/96" "$logs/144"
  [ "$rc" = 0 ] || status=$rc
  rm -rf "$logs"
else
  shoot 96 "" "$@" || status=$?
  shoot 144 "@144" "$@" || status=$?
  ls -l "$out"/*.png | awk '{ print "   " $5 "\t" $NF }'
fi
[ "$status" = 0 ] && echo "layout: both sizes passed" || echo "layout: FAILED (exit code $status)"
exit "$status"
