#!/usr/bin/env bash
# Figures for HASH: the time of HASH::Load divided by the time of BINARY::Load of the same file, for
# files of 1,000, 10,000 and 100,000 keys (shuffled and sorted), and the cost of a lookup. The ratio
# stays roughly flat as the files grow. Built natively (optimised) by default; --wine builds for
# Windows and runs under the project's Wine prefix. Usage: tools/bench_hash.sh [--wine] [max keys]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

wine=0
if [ "${1:-}" = "--wine" ]; then wine=1; shift; fi
maxn="${1:-100000}"
out="$ORVEX_ROOT/build/bench"
mkdir -p "$out"
src=("$ORVEX_ROOT/tests/bench/bench_hash.cpp" "$ORVEX_ROOT/core/strings.cpp" "$ORVEX_ROOT/core/dynarray.cpp"
     "$ORVEX_ROOT/core/stringarray.cpp" "$ORVEX_ROOT/tests/native/orvex_native.cpp")

cd "$out"
if [ $wine = 0 ]; then
  g++ -std=c++17 -O2 -I"$ORVEX_ROOT" "${src[@]}" -lpthread -o "$out/bench_hash"
  "$out/bench_hash" "$maxn"
else
  arch="$(orvex_run_arch)"
  "$arch-w64-mingw32-g++-posix" -std=c++17 -O2 -static -I"$ORVEX_ROOT" "${src[@]}" -o "$out/bench_hash.exe"
  orvex_wine_env
  "$ORVEX_ROOT/tools/wine.sh" "$out/bench_hash.exe" "$maxn"
fi
