#!/usr/bin/env bash
# Figures for the start-up of setup.exe: the time from starting it to its first wizard page being visible,
# over the time a minimal dialog program of ours takes to show its window, both started the same way under the
# same Wine (best and median of several runs, 7 unless given). Usage: tools/bench_startup.sh [runs]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
arch="$(orvex_run_arch)"
"$ORVEX_ROOT/tools/build.sh" --tests --arch "$arch" >/dev/null
# setup.exe and its libraries as they ship (release build): a bundle carries the release setup.exe, and reading a
# test build's debug information would be timed too.
"$ORVEX_ROOT/tools/build.sh" --release --arch "$arch" >/dev/null
orvex_start_test_servers
trap orvex_stop_test_servers EXIT
"$ORVEX_ROOT/tools/wine.sh" "$ORVEX_ROOT/build/$arch/bin/bench_startup.exe" "${1:-7}" \
  "Z:$(printf '%s' "$ORVEX_ROOT/build/release-$arch/bin" | tr / '\\')"
