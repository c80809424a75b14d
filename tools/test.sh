#!/usr/bin/env bash
# Installs what is missing, builds everything with its tests and runs them all under one X server and one
# Wine server, then the 32-bit stage (tools/test-ia32.sh; ORVEX_NO_IA32=1 leaves it out), the native checks
# and the archive reader's fuzzer for a bounded time. Exit code 0 only when all passed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

"$ORVEX_ROOT/tools/setup-deps.sh"
"$ORVEX_ROOT/tools/build.sh" --tests

orvex_start_test_servers
trap orvex_stop_test_servers EXIT

status=0
log="$ORVEX_ROOT/build/ctest-$ORVEX_ARCH.log"
# A safety net for Wine's rare stalls under load (a process that hangs, or ends at once without a word): a
# test that failed gets one more run; CTest's output shows both. A test that fails every time still fails.
ctest --test-dir "$ORVEX_ROOT/build/$ORVEX_ARCH" -j "$(nproc)" --output-on-failure \
  --timeout 300 --repeat until-pass:2 ${ORVEX_CTEST_ARGS:-} 2>&1 | tee "$log" || true
grep -q "100% tests passed" "$log" || status=1
# A test that needed its second run is a fault to mend (a missing wait, a race): name every one.
flaky="$(orvex_flaky_tests "$log")"

orvex_stop_test_servers
trap - EXIT

# The 32-bit stage: the product's own build in a 64-bit prefix (tools/test-ia32.sh).
ia32_status="left out (ORVEX_NO_IA32)"
if [ -z "${ORVEX_NO_IA32:-}" ]; then
  ia32_rc=0
  "$ORVEX_ROOT/tools/test-ia32.sh" || ia32_rc=$?
  case $ia32_rc in
    0) ia32_status=passed ;;
    77) ia32_status="SKIPPED: this machine cannot run it (see above)" ;;
    *) ia32_status=FAILED; status=1 ;;
  esac
fi

# The pure core under the sanitizers, natively.
if [ -x "$ORVEX_ROOT/tools/native_check.sh" ] && [ -z "${ORVEX_NO_NATIVE:-}" ]; then
  "$ORVEX_ROOT/tools/native_check.sh" || status=1
fi
if [ -x "$ORVEX_ROOT/tools/fuzz.sh" ] && [ -z "${ORVEX_NO_FUZZ:-}" ]; then
  "$ORVEX_ROOT/tools/fuzz.sh" || status=1
fi
# CTest's summary once more, last, so that it closes the run's output.
echo
[ -d "$ORVEX_ROOT/../shared/testdata/zip/libzip" ] ||
  echo "test.sh: the public test archives are not in ../shared/testdata/zip: their cases were skipped"
if [ -n "$flaky" ]; then
  echo "test.sh: passed only on their second run (faults to mend):"
  printf '  %s\n' $flaky
else
  echo "test.sh: no test needed a second run"
fi
grep -E "tests passed|tests failed out of" "$log" | tail -1 || echo "ctest printed no summary"
echo "test.sh: 32-bit stage $ia32_status (build/ctest-ia32.log)"
[ $status = 0 ] && echo "test.sh: all passed" || echo "test.sh: FAILED"
exit $status
