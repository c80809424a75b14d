#!/usr/bin/env bash
# Figures for STRING growth and the buffer pool: heap allocations for n = 1e3..1e6 appends and for
# short-lived short strings. Built natively (optimised) by default; --wine builds for Windows and
# runs under the project's Wine prefix. Usage: tools/bench_strings.sh [--wine] [max n]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

wine=0
if [ "${1:-}" = "--wine" ]; then wine=1; shift; fi
maxn="${1:-1000000}"
out="$ORVEX_ROOT/build/bench"
mkdir -p "$out"
src=("$ORVEX_ROOT/tests/bench/bench_strings.cpp" "$ORVEX_ROOT/core/strings.cpp" "$ORVEX_ROOT/core/dynarray.cpp"
     "$ORVEX_ROOT/core/stringarray.cpp" "$ORVEX_ROOT/tests/native/orvex_native.cpp")

if [ $wine = 0 ]; then
  g++ -std=c++17 -O2 -I"$ORVEX_ROOT" "${src[@]}" -lpthread -o "$out/bench_strings"
  "$out/bench_strings" "$maxn"
else
  arch="$(orvex_run_arch)"
  "$arch-w64-mingw32-g++-posix" -std=c++17 -O2 -static -I"$ORVEX_ROOT" "${src[@]}" -o "$out/bench_strings.exe"
  orvex_wine_env
  "$ORVEX_ROOT/tools/wine.sh" "$out/bench_strings.exe" "$maxn"
fi
