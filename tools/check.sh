#!/usr/bin/env bash
# The developer's loop: builds only the named targets (or everything) with tests for the architecture that
# runs here, then runs the CTest entries whose names match a pattern, under the same servers as tools/test.sh.
# Usage: tools/check.sh <ctest pattern> [target ...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
[ $# -ge 1 ] || { echo "usage: tools/check.sh <ctest pattern> [target ...]" >&2; exit 2; }
pattern="$1"; shift
arch="$(orvex_run_arch)"
dir="$ORVEX_ROOT/build/$arch"
if [ ! -f "$dir/build.ninja" ] || [ $# -eq 0 ]; then
  "$ORVEX_ROOT/tools/build.sh" --tests --arch "$arch"
fi
if [ $# -gt 0 ]; then
  (
    flock 9
    cmake --build "$dir" -j "$(nproc)" --target holddesktop "$@"
  ) 9>"$ORVEX_ROOT/build/.$arch.lock"
fi
orvex_start_test_servers
trap orvex_stop_test_servers EXIT
ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure --timeout 300 -R "$pattern"
