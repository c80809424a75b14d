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

# A command action as another program would start it: WRITEHEXREG with the quiet flag writes a raw byte value
# below HKEY_LOCAL_MACHINE\Software\Orvex without a box and ends with exit code 1; DELETEREG removes it again.
wine_reg() { "$ORVEX_ROOT/tools/wine.sh" reg "$@" 2>/dev/null | tr -d '\r' | grep -v '^$' || true; }
echo "== setup.exe \"/WRITEHEXREG:OrvexDemo|Greeting|48656c6c6f00|1\"  (the bytes of 'Hello' and a zero, quiet)"
rc=0
(cd "$bin" && "$ORVEX_ROOT/tools/wine.sh" ./setup.exe '/WRITEHEXREG:OrvexDemo|Greeting|48656c6c6f00|1') || rc=$?
echo "== exit code $rc (1: written)"
echo "== reg query HKLM\\Software\\Orvex\\OrvexDemo"
wine_reg query 'HKLM\Software\Orvex\OrvexDemo' /v Greeting
echo "== setup.exe -DELETEREG \"OrvexDemo|Greeting\""
rc=0
(cd "$bin" && "$ORVEX_ROOT/tools/wine.sh" ./setup.exe -DELETEREG 'OrvexDemo|Greeting') || rc=$?
echo "== exit code $rc"
if "$ORVEX_ROOT/tools/wine.sh" reg query 'HKLM\Software\Orvex\OrvexDemo' /v Greeting >/dev/null 2>&1; then
  echo "== Greeting is still there"
else
  echo "== Greeting is gone"
fi
wine_reg delete 'HKLM\Software\Orvex\OrvexDemo' /f >/dev/null
