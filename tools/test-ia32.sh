#!/usr/bin/env bash
# The 32-bit stage: the product's own build (i686) runs the tests whose outcome can depend on the architecture,
# in a 64-bit Wine prefix as on 64-bit Windows (tools/ia32.sh). Run by tools/test.sh after the 64-bit tests;
# runs alone too (it prepares the runner and builds what it needs). Exit code 0 only when all passed; where
# this machine cannot make the namespace it says so and skips with exit code 77 (1 with ORVEX_IA32_REQUIRED=1).
# ORVEX_IA32_CTEST_ARGS: more arguments for CTest (for example "-R Wow64").
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The set: installation, unattended runs (with the registry and folder views of a 32-bit program on 64-bit
# Windows), the copy's journal and its repair (a 32-bit run's entry and file type keys), removal, one-file
# bundles (their digest and unpacking), the archive reader (its CRC's instructions), the product hooks, the
# wizard, the hook interface, the registration, the core whose layout follows the pointer size, and the imports
# of what ships. The registry wrapper's own cases (test_registry) stay out: they take a fifth of the stage and
# see no view but the one the end-to-end cases check.
TESTS=(test_install_e2e test_unattended_e2e test_journal_e2e test_uninstall_e2e test_bundle_e2e test_zipreader
  test_hooks test_hooks_e2e test_hookpages test_wizard test_setuphook test_setup_e2e test_uninstreg test_binary
  test_dynarray test_hash test_stringpool)
FIXTURES=(setup setupenglish setupgerman holddesktop)
labels="^(shipped_imports$(printf '|%s' "${TESTS[@]}"))\$"
started=$(date +%s)
if ! why="$("$ORVEX_ROOT/tools/ia32.sh" --check)"; then
  echo
  echo "################################################################################################"
  echo "test-ia32: THE 32-BIT STAGE IS SKIPPED: $why"
  echo "################################################################################################"
  [ "${ORVEX_IA32_REQUIRED:-0}" = 1 ] && exit 1
  exit 77
fi
"$ORVEX_ROOT/tools/setup-ia32.sh"

targets=()
for t in "${TESTS[@]}" "${FIXTURES[@]}"; do targets+=(--target "$t"); done
ORVEX_ARCH=i686 "$ORVEX_ROOT/tools/build.sh" --tests --arch i686 "${targets[@]}"
built=$(date +%s)

log="$ORVEX_ROOT/build/ctest-ia32.log"
# Inside the namespace: its own X server, Wine server and test servers; all of them end with it.
"$ORVEX_ROOT/tools/ia32.sh" bash -c '
  set -euo pipefail
  source "$1/tools/lib.sh"
  orvex_start_test_servers
  trap orvex_stop_test_servers EXIT
  # The same safety net for rare stalls as the 64-bit stage, and the same report of what needed it.
  ctest --test-dir "$1/build/i686" -j "$(nproc)" --output-on-failure --timeout 600 -L "$2" --repeat until-pass:2 \
    ${ORVEX_IA32_CTEST_ARGS:-} 2>&1 | tee "$3" || true
' ia32-stage "$ORVEX_ROOT" "$labels" "$log" || true
ended=$(date +%s)
echo "test-ia32: prepared and built in $((built - started)) s, tests ran in $((ended - built)) s"
flaky="$(orvex_flaky_tests "$log")"
if [ -n "$flaky" ]; then
  echo "test-ia32: passed only on their second run (faults to mend):"
  printf '  %s\n' $flaky
fi
grep -q "100% tests passed" "$log" && { echo "test-ia32: all passed"; exit 0; }
grep -E "tests passed|tests failed out of" "$log" | tail -1 || echo "test-ia32: CTest printed no summary"
echo "test-ia32: FAILED"
exit 1
