#!/usr/bin/env bash
# Benchmark, not a test: extracting a payload archive through UNZIPPER under Wine (FirstEntry, Extract,
# NextEntry, as the copy engine does; timed inside the program, so Wine's start is not counted) against
# Debian's "unzip -qq" extracting the same archive natively. Archives of 500, 5,000 and 50,000 entries of
# about 200 MB each (every other file deflated text, the others stored random bytes) are generated once
# into build/bench/zip. Prints the best of BENCH_RUNS (default 3) runs of each and their ratio.
#   tools/bench_unzip.sh            BENCH_MB=50 tools/bench_unzip.sh      BENCH_SIZES="500 5000" ...
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

mb="${BENCH_MB:-200}"
runs="${BENCH_RUNS:-3}"
read -r -a sizes <<<"${BENCH_SIZES:-500 5000 50000}"
arch="$(orvex_run_arch)"
build="${BENCH_BUILD:-$ORVEX_ROOT/build/$arch}"
work="$ORVEX_ROOT/build/bench/zip"

command -v unzip >/dev/null || "$ORVEX_ROOT/tools/setup-deps.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$ORVEX_ROOT" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ORVEX_ROOT/cmake/mingw-$arch.cmake" \
    -DBUILD_TESTING=ON >/dev/null
fi
cmake --build "$build" --target bench_unzipper >/dev/null
orvex_wine_env
"$ORVEX_ROOT/tools/wine.sh" cmd /c exit 0 >/dev/null 2>&1 || true  # make the prefix and start its server

winpath() { printf 'Z:%s' "${1//\//\\}"; }
now() { date +%s.%N; }

mkdir -p "$work"
echo "bench_unzip: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg); Wine build $arch"
printf '%8s %8s %12s %12s %12s %7s\n' entries MB "unzip s" "UNZIPPER s" "per entry ms" ratio
for n in "${sizes[@]}"; do
  archive="$work/bench-$n-$mb.zip"
  [ -f "$archive" ] || python3 "$ORVEX_ROOT/tests/zip/make_archives.py" bench "$archive" "$n" "$mb"
  out="$work/out"
  best_native="" best_ours=""
  for _ in $(seq 1 "$runs"); do
    rm -rf "$out"; mkdir -p "$out"; sync
    t0=$(now); unzip -qq "$archive" -d "$out"; t1=$(now)
    native=$(awk "BEGIN { print $t1 - $t0 }")
    rm -rf "$out"; mkdir -p "$out"; sync
    result=$("$ORVEX_ROOT/tools/wine.sh" "$build/bin/bench_unzipper.exe" "$(winpath "$archive")" "$(winpath "$out")")
    read -r count ours <<<"${result//$'\r'/}"
    [ "$count" = "$n" ] || { echo "bench_unzip: $count of $n entries extracted" >&2; exit 1; }
    best_native=$(awk "BEGIN { b = \"$best_native\"; print (b == \"\" || $native < b + 0) ? $native : b }")
    best_ours=$(awk "BEGIN { b = \"$best_ours\"; print (b == \"\" || $ours < b + 0) ? $ours : b }")
  done
  rm -rf "$out"
  awk "BEGIN { printf \"%8d %8d %12.3f %12.3f %12.4f %7.2f\\n\", $n, $mb, $best_native, $best_ours, \
    1000 * $best_ours / $n, $best_ours / $best_native }"
done
