#!/usr/bin/env bash
# Fuzzes the payload archive reader: builds it natively with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, runs its unit tests there, then runs the libFuzzer target for a bounded
# time (default 60 s) from a seed corpus of the test archives. Exits non-zero on a failure or a crash;
# a crashing input is kept as build/fuzz/crash-*.
#   tools/fuzz.sh [SECONDS]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZIPFUZZ_BUILD:-$here/build/fuzz}"
seconds="${1:-60}"
testdata="$here/../shared/testdata/zip"

cmake -S "$here/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build"

echo "fuzz.sh: reader tests under the sanitizers"
ORVEX_QUIET_ASSERT=1 "$build/zipreader_test_native" --gtest_brief=1

# Seeds: the public archives and the generated ones, small enough to mutate quickly.
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds" "$build/corpus"
shopt -s nullglob
for f in "$testdata"/*/*.zip "$build"/archives/*.zip; do
  [ "$(stat -c %s "$f")" -le 65536 ] || continue
  cp "$f" "$seeds/$(basename "$(dirname "$f")")-$(basename "$f")"
done

echo "fuzz.sh: fuzzing for ${seconds} s from $(ls "$seeds" | wc -l) seeds"
cd "$build"
set +e
./zip_fuzz -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -dict="$here/fuzz/zip.dict" -artifact_prefix="$build/crash-" -print_final_stats=1 \
  "$build/corpus" "$seeds" >"$build/fuzz.log" 2>&1
status=$?
set -e
if [ "$status" -ne 0 ]; then
  grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse)' "$build/fuzz.log" | tail -n 60
  echo "fuzz.sh: the fuzzer failed (exit $status); inputs: $(ls "$build"/crash-* 2>/dev/null | tr '\n' ' ')" >&2
  exit "$status"
fi
grep -E 'INITED|DONE|^Done|stat::' "$build/fuzz.log"
echo "fuzz.sh: no crash"
