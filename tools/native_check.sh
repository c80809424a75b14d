#!/usr/bin/env bash
# Builds the pure core classes (STRING, BINARY, DYNARRAY, STRINGARRAY, HASH, the ring buffer, the mail's text,
# the printer's text flow) and mkpayload, the payload builder,
# natively with AddressSanitizer and UndefinedBehaviorSanitizer against /usr/src/googletest and runs their unit tests;
# tests that need Windows are compiled out. Exits non-zero when a test fails or a sanitizer reports.
#   tools/native_check.sh [--gcc]      (clang++ by default when present, else g++)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

cxx=clang++
command -v clang++ >/dev/null 2>&1 || cxx=g++
if [ "${1:-}" = "--gcc" ]; then cxx=g++; fi
build="$ORVEX_ROOT/build/native-$cxx"

cmake -S "$ORVEX_ROOT/tests/native/core" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$build"

# The tests write scratch files into the current folder.
work="$build/work"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export ORVEX_QUIET_ASSERT=1
status=0
for t in test_strings test_dynarray test_stringarray test_stringpool test_hash test_binary test_ringbuffer \
  test_mailtext test_textflow; do
  echo "native_check.sh: $t ($cxx, address and undefined-behaviour sanitizers)"
  "$build/$t" --gtest_brief=1 || { echo "native_check.sh: $t FAILED" >&2; status=1; }
done
# mkpayload, with the installer's archive reader inside it; its test runs the program too.
mkbuild="$ORVEX_ROOT/build/native-mkpayload-$cxx"
cmake -S "$ORVEX_ROOT/tools/mkpayload" -B "$mkbuild" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER="$cxx" -DMKPAYLOAD_SANITIZE=ON >/dev/null
cmake --build "$mkbuild"
echo "native_check.sh: test_mkpayload ($cxx, address and undefined-behaviour sanitizers)"
"$mkbuild/test_mkpayload" --gtest_brief=1 || { echo "native_check.sh: test_mkpayload FAILED" >&2; status=1; }
[ $status = 0 ] && echo "native_check.sh: all native core tests passed"
exit $status
