#!/usr/bin/env bash
# The main job: builds setup.exe and its language libraries and runs them on the bundled example.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

"$ORVEX_ROOT/tools/setup-deps.sh"
"$ORVEX_ROOT/tools/build.sh"

orvex_wine_env
orvex_start_xvfb
trap 'orvex_stop_xvfb' EXIT

bin="$ORVEX_ROOT/build/$ORVEX_ARCH/bin"
echo "== setup.exe ($(file -b "$ORVEX_ROOT/build/i686/bin/setup.exe" | cut -d, -f1) shipped; running the $ORVEX_ARCH build here)"
echo "== setup.exe /LOGIT:STDERR /LANG:GER"
rc=0
(cd "$bin" && "$ORVEX_ROOT/tools/wine.sh" ./setup.exe /LOGIT:STDERR /LANG:GER) || rc=$?
echo "== exit code $rc"
