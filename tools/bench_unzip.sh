#!/usr/bin/env bash
# Benchmark, not a test: extracting a payload archive through UNZIPPER under Wine (FirstEntry, Extract,
# NextEntry, as the copy engine does; timed inside the program, so Wine's start is not counted) against
# Debian's "unzip -qq" extracting the same archive natively, and against two floors, bench_floor.exe under the
# same Wine, both writing the files with plain CreateFileA / WriteFile under their final names, no checks:
#   write floor    the bytes extracted beforehand, written as they are (no inflating);
#   fair floor     the entries inflated from the archive with zlib (stored ones copied), as any extraction must.
# The difference between the two is what inflating costs; UNZIPPER over the fair floor is what our checks,
# overwrite rules and safe replacing cost. Archives of 500, 5,000 and 50,000 entries of about 200 MB each
# (every other file deflated text, the others stored random bytes) are generated once into build/bench/zip.
# Prints the best of BENCH_RUNS (default 3) runs of each and the ratios (the goal: UNZIPPER at most 1.15
# times the fair floor).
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
cmake --build "$build" --target bench_unzipper bench_floor >/dev/null
orvex_wine_env
"$ORVEX_ROOT/tools/wine.sh" cmd /c exit 0 >/dev/null 2>&1 || true  # make the prefix and start its server

winpath() { printf 'Z:%s' "${1//\//\\}"; }
now() { date +%s.%N; }

mkdir -p "$work"
echo "bench_unzip: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg); Wine build $arch"
printf '%8s %6s %9s %12s %11s %11s %13s %7s %8s %8s\n' entries MB "unzip s" "write floor s" "fair floor s" \
  "UNZIPPER s" "per entry ms" "/unzip" "/write" "/fair"
for n in "${sizes[@]}"; do
  archive="$work/bench-$n-$mb.zip"
  [ -f "$archive" ] || python3 "$ORVEX_ROOT/tests/zip/make_archives.py" bench "$archive" "$n" "$mb"
  # The floors' input: names and sizes in the archive's order with their bytes in one file (write floor);
  # method, data offset and sizes per entry (fair floor).
  floor="$work/floor-$n-$mb"
  if [ ! -f "$floor/ready" ]; then
    mkdir -p "$floor"
    /usr/bin/python3 - "$archive" "$floor" <<'PY'
import sys, zipfile
import struct
with zipfile.ZipFile(sys.argv[1]) as z, open(sys.argv[2] + "/manifest", "w", encoding="cp1252", newline="\n") as m, \
        open(sys.argv[2] + "/inflate", "w", encoding="cp1252", newline="\n") as f, \
        open(sys.argv[2] + "/data", "wb") as d, open(sys.argv[1], "rb") as raw:
    for info in z.infolist():
        m.write("%d %s\n" % (info.file_size, info.filename))
        d.write(z.read(info))
        # The data follow the local header, whose name and extra field may differ from the directory's.
        raw.seek(info.header_offset)
        local = raw.read(30)
        offset = info.header_offset + 30 + struct.unpack("<H", local[26:28])[0] + struct.unpack("<H", local[28:30])[0]
        f.write("%d %d %d %d %s\n" % (info.compress_type, offset, info.compress_size, info.file_size, info.filename))
PY
    touch "$floor/ready"
  fi
  out="$work/out"
  best_native="" best_ours="" best_floor="" best_fair=""
  for _ in $(seq 1 "$runs"); do
    rm -rf "$out"; mkdir -p "$out"; sync
    t0=$(now); unzip -qq "$archive" -d "$out"; t1=$(now)
    native=$(awk "BEGIN { print $t1 - $t0 }")
    rm -rf "$out"; mkdir -p "$out"; sync
    result=$("$ORVEX_ROOT/tools/wine.sh" "$build/bin/bench_unzipper.exe" "$(winpath "$archive")" "$(winpath "$out")")
    read -r count ours <<<"${result//$'\r'/}"
    [ "$count" = "$n" ] || { echo "bench_unzip: $count of $n entries extracted" >&2; exit 1; }
    rm -rf "$out"; mkdir -p "$out"; sync
    result=$("$ORVEX_ROOT/tools/wine.sh" "$build/bin/bench_floor.exe" "$(winpath "$floor/manifest")" \
      "$(winpath "$floor/data")" "$(winpath "$out")")
    read -r fcount floort <<<"${result//$'\r'/}"
    [ "$fcount" = "$n" ] || { echo "bench_unzip: the floor wrote $fcount of $n files" >&2; exit 1; }
    rm -rf "$out"; mkdir -p "$out"; sync
    result=$("$ORVEX_ROOT/tools/wine.sh" "$build/bin/bench_floor.exe" /inflate "$(winpath "$floor/inflate")" \
      "$(winpath "$archive")" "$(winpath "$out")")
    read -r fcount fairt <<<"${result//$'\r'/}"
    [ "$fcount" = "$n" ] || { echo "bench_unzip: the fair floor wrote $fcount of $n files" >&2; exit 1; }
    best_fair=$(awk "BEGIN { b = \"$best_fair\"; print (b == \"\" || $fairt < b + 0) ? $fairt : b }")
    best_floor=$(awk "BEGIN { b = \"$best_floor\"; print (b == \"\" || $floort < b + 0) ? $floort : b }")
    best_native=$(awk "BEGIN { b = \"$best_native\"; print (b == \"\" || $native < b + 0) ? $native : b }")
    best_ours=$(awk "BEGIN { b = \"$best_ours\"; print (b == \"\" || $ours < b + 0) ? $ours : b }")
  done
  rm -rf "$out"
  awk "BEGIN { printf \"%8d %6d %9.3f %12.3f %11.3f %11.3f %13.4f %7.2f %8.2f %8.2f\\n\", $n, $mb, $best_native, \
    $best_floor, $best_fair, $best_ours, 1000 * $best_ours / $n, $best_ours / $best_native, $best_ours / $best_floor, \
    $best_ours / $best_fair }"
done
