#!/usr/bin/env bash
# The main job: builds setup.exe and its language libraries and runs them on the bundled example.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# A Linux path as the Windows programs see it (drive Z: is the Linux root).
winpath() { printf 'Z:%s' "${1//\//\\}"; }

"$ORVEX_ROOT/tools/setup-deps.sh"
"$ORVEX_ROOT/tools/build.sh"

orvex_wine_env
orvex_start_xvfb
trap 'orvex_stop_xvfb' EXIT

bin="$ORVEX_ROOT/build/$ORVEX_ARCH/bin"
echo "== setup.exe ($(file -b "$ORVEX_ROOT/build/i686/bin/setup.exe" | cut -d, -f1) shipped; running the $ORVEX_ARCH build here)"
echo "== setup.exe /LOGIT:STDERR /LANG:GER  (in the bin folder, which holds no setup.cfg)"
rc=0
# Through the demo driver, which confirms the box that says so, as nobody is at the keyboard.
"$ORVEX_ROOT/tools/wine.sh" "$bin/demodriver.exe" "$(winpath "$bin")" -- /LOGIT:STDERR /LANG:GER || rc=$?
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

# The main job: the bundled example product (examples/orvexdemo, written to build/<arch>/example at build time)
# installed for real. Its setup.cfg skips every page it can and presets the answers; the demo driver only
# presses the finish button of the last page and closes the program group's folder window that setup opens.
example="$ORVEX_ROOT/build/$ORVEX_ARCH/example"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\OrvexDemo'
echo
echo "== installing the example: build/$ORVEX_ARCH/example/setup.exe (setup.cfg, setup.fil, log in setup.log)"
rc=0
"$ORVEX_ROOT/tools/wine.sh" "$bin/demodriver.exe" "$(winpath "$example")" "/closefolder:Orvex Demo" \
  -- "/LOGIT:$(winpath "$example/setup.log")" || rc=$?
echo "== exit code $rc"
reg_value() { wine_reg query "$key" /v "$1" | sed -n "s/^ *$1 *REG_SZ *//p"; }
installdir="$(reg_value UninstallPath)"
if [ -z "$installdir" ]; then
  echo "== the example was not installed (no uninstall entry); see $example/setup.log"
  exit 1
fi
echo "== installed into $installdir"
unixdir="$("$ORVEX_ROOT/tools/wine.sh" winepath -u "$installdir" 2>/dev/null | tr -d '\r')"
(cd "$unixdir" && find . -mindepth 1 | sort | sed 's/^\.\//   /')
echo "== reg query $key"
wine_reg query "$key"
echo "== the file type: reg query HKCR\\.orvexdemo and HKCR\\OrvexDemo.Document /s"
wine_reg query 'HKCR\.orvexdemo' /ve
wine_reg query 'HKCR\OrvexDemo.Document' /s
group="$(reg_value UninstallStartmenu)"
echo "== program group $group"
[ -n "$group" ] && "$ORVEX_ROOT/tools/wine.sh" "$bin/demodriver.exe" /links "$group" | tr -d '\r'
desktop="$("$ORVEX_ROOT/tools/wine.sh" "$bin/demodriver.exe" /desktop | tr -d '\r')"
names="$(reg_value UninstallDesktopFiles)"
echo "== desktop shortcuts ($names) in $desktop"
links="$("$ORVEX_ROOT/tools/wine.sh" "$bin/demodriver.exe" /links "$desktop" | tr -d '\r')"
IFS='|' read -ra list <<<"$names"
for name in "${list[@]}"; do grep -iF "   $name." <<<"$links" || true; done
