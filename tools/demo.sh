#!/usr/bin/env bash
# The main job: builds setup.exe and its language libraries and runs them on the bundled example.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# A Linux path as the Windows programs see it (drive Z: is the Linux root).
winpath() { printf 'Z:%s' "${1//\//\\}"; }

"$ORVEX_ROOT/tools/setup-deps.sh"
# The release build: setup.exe and the language libraries without debug information (each one's beside it as
# <file>.debug), and the example's bundle with its package manifest.
"$ORVEX_ROOT/tools/build.sh" --release

orvex_wine_env
orvex_start_xvfb
trap orvex_stop_xvfb EXIT

release="$ORVEX_ROOT/build/release-$ORVEX_ARCH"
bin="$release/bin"
shipped="$ORVEX_ROOT/build/release-i686/bin/setup.exe"
echo "== setup.exe ($(file -b "$shipped" | cut -d, -f1) shipped, $(stat -c %s "$shipped") bytes, debug information in" \
  "setup.exe.debug; running the $ORVEX_ARCH build here)"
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
# as a maker ships it: its setup folder as one file (mkbundle, at build time), signed (sign.sh; here with a
# throw-away certificate made for the demo, unless ORVEX_SIGN_CERT and ORVEX_SIGN_KEY name the maker's own),
# and installed for real from that file. Its setup.cfg skips every page it can and presets the answers; the
# demo driver only presses the finish button of the last page and closes the program group's folder window.
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\OrvexDemo'
demo="$ORVEX_ROOT/build/demo"
mkdir -p "$demo"
cp "$release/bundle/OrvexDemoSetup.exe" "$release/bundle/OrvexDemoSetup.yaml" "$demo/"
cert="${ORVEX_SIGN_CERT:-$demo/throwaway-cert.pem}"
signkey="${ORVEX_SIGN_KEY:-$demo/throwaway-key.pem}"
if [ -z "${ORVEX_SIGN_CERT:-}" ] && [ ! -f "$cert" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$signkey" -out "$cert" -days 30 \
    -subj "/CN=Orvex demo (throw-away)" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
fi
echo
echo "== the example's setup folder as one signed file: build/demo/OrvexDemoSetup.exe" \
  "($(stat -c %s "$demo/OrvexDemoSetup.exe") bytes before signing)"
"$ORVEX_ROOT/tools/sign.sh" "$demo/OrvexDemoSetup.exe" "$cert" "$signkey"
"$ORVEX_ROOT/tools/sign.sh" --verify "$demo/OrvexDemoSetup.exe" "$cert"
echo "== its package manifest build/demo/OrvexDemoSetup.yaml:"
grep -E "^(PackageIdentifier|PackageVersion|Publisher)|InstallerSha256|ProductCode|Silent" "$demo/OrvexDemoSetup.yaml" \
  | sed 's/^/   /'
echo "== installing the example from build/demo/OrvexDemoSetup.exe (log in build/demo/setup.log)"
rc=0
"$ORVEX_ROOT/tools/wine.sh" "$bin/demodriver.exe" "$(winpath "$demo")" /program:OrvexDemoSetup.exe \
  "/closefolder:Orvex Demo" -- "/LOGIT:$(winpath "$demo/setup.log")" || rc=$?
echo "== exit code $rc"
reg_value() { wine_reg query "$key" /v "$1" | sed -n "s/^ *$1 *REG_SZ *//p"; }
installdir="$(reg_value UninstallPath)"
if [ -z "$installdir" ]; then
  echo "== the example was not installed (no uninstall entry); see $demo/setup.log"
  exit 1
fi
echo "== installed into $installdir"
unixdir="$("$ORVEX_ROOT/tools/wine.sh" winepath -u "$installdir" 2>/dev/null | tr -d '\r')"
(cd "$unixdir" && find . -mindepth 1 | sort | sed 's/^\.\//   /')
# The whole key as reg export writes it: Wine's reg query misreads string values stored without a terminating
# zero (as the class library stores them) and fails on an empty one.
echo "== reg export $key"
exported="$(mktemp)"
"$ORVEX_ROOT/tools/wine.sh" reg export "$key" "$(winpath "$exported")" /y >/dev/null 2>&1 || true
iconv -f UTF-16LE -t UTF-8 "$exported" | tr -d '\r' | sed -e '1s/^\xEF\xBB\xBF//' -e '/^$/d' -e '/^Windows Registry/d'
rm -f "$exported"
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

# The removal, as the system starts it (the command registered under the uninstall key): the demo driver says
# Yes to the question, leaves the feedback text empty, chooses to remove the program and all data (Yes to the
# warning, so that the installation folder goes too) and presses the finish button. The program first copies
# itself into a private folder below TEMP and removes from there; that copy is deleted at the next restart.
echo
echo "== removing the example: $(reg_value UninstallString)"
rc=0
"$ORVEX_ROOT/tools/wine.sh" "$bin/demodriver.exe" /remove OrvexDemo | tr -d '\r' || rc=$?
echo "== exit code $rc"
# The final pass ends after the driver saw its last page; give the folder a moment to be gone.
for _ in $(seq 1 50); do [ -e "$unixdir" ] || break; sleep 0.2; done
if [ -e "$unixdir" ]; then
  echo "== the installation folder is still there:"; (cd "$unixdir" && find . -mindepth 1 | sort | sed 's/^\.\//   /')
else
  echo "== the installation folder $installdir is gone"
fi
if "$ORVEX_ROOT/tools/wine.sh" reg query "$key" >/dev/null 2>&1; then echo "== the uninstall key is still there"
else echo "== the uninstall key is gone"; fi
for k in 'HKCR\.orvexdemo' 'HKCR\OrvexDemo.Document'; do
  if "$ORVEX_ROOT/tools/wine.sh" reg query "$k" >/dev/null 2>&1; then echo "== $k is still there"
  else echo "== $k is gone"; fi
done
if [ -n "$group" ] && [ -e "$("$ORVEX_ROOT/tools/wine.sh" winepath -u "$group" 2>/dev/null | tr -d '\r')" ]; then
  echo "== the program group is still there:"; "$ORVEX_ROOT/tools/wine.sh" "$bin/demodriver.exe" /links "$group" | tr -d '\r'
else
  echo "== the program group $group is gone"
fi
left="$("$ORVEX_ROOT/tools/wine.sh" "$bin/demodriver.exe" /links "$desktop" | tr -d '\r')"
found=0
for name in "${list[@]}"; do grep -iF "   $name." <<<"$left" && found=1; done
[ "$found" = 0 ] && echo "== the desktop shortcuts ($names) are gone"
wintemp="$("$ORVEX_ROOT/tools/wine.sh" cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r')"
tempdir="$("$ORVEX_ROOT/tools/wine.sh" winepath -u "$wintemp" 2>/dev/null | tr -d '\r')"
echo "== temporary copies in TEMP (deleted at the next restart of the system):"
ls -d "$tempdir"/OrvexRemove-* 2>/dev/null | sed 's/^/   /' || echo "   none left"
echo "== folders of bundles in TEMP (each run deletes its own):"
ls -d "$tempdir"/OrvexBundle-* 2>/dev/null | sed 's/^/   /' || echo "   none left"
