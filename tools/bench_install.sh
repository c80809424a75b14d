#!/usr/bin/env bash
# Benchmark, not a test: an installation of a 5,000-file payload (about 4 KB a file, in folders; every other
# file deflated text, the others stored bytes) through setup.exe, over extracting the same archive with
# UNZIPPER alone (bench_unzipper, the copy engine's loop without the rest of setup). Every program is started
# the same way (tools/wine.sh, wall clock around the whole process, Wine's start included) into a fresh folder
# on the same file system. Runs of setup.exe:
#   /VERYSILENT  nothing shown;
#   /SILENT      the small progress window;
#   wizard       the interactive wizard with every skip key set, so that the pages pass by themselves; the demo
#                driver presses the finish button on the last page after a fixed wait of 0.5 s, which the
#                figure leaves out (the run's own time is printed too).
#   driven       /VERYSILENT started by the demo driver, as the wizard is: the driver's own Wine process and its
#                polling are in both, so the wizard's figure over it is what the wizard's pages cost.
# The uninstall entry and the installed files are removed between runs, outside the timing.
#   /VERYSILENT without journal  the same with NoJournal=1: what the copy's journal (a record written through to
#                the disk before each change, so that a run cut off from outside is undone by the next) costs.
# Prints each run and the best of BENCH_RUNS (default 3) of each and the ratios. Goals: setup.exe /VERYSILENT at
# most 1.1 times UNZIPPER alone; /SILENT and the wizard at most 1.2 times /VERYSILENT.
# BENCH_MANAGED=Y runs with Wine's windows managed, as before the prefix said Managed=N (tools/wine.sh): every
# window hidden then waits out the X11 driver's two-second timeout for a window manager that the display lacks.
#   tools/bench_install.sh        BENCH_RUNS=5 BENCH_FILES=5000 BENCH_MB=20 tools/bench_install.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

runs="${BENCH_RUNS:-3}"
files="${BENCH_FILES:-5000}"
mb="${BENCH_MB:-20}"
arch="$(orvex_run_arch)"
build="$ORVEX_ROOT/build/$arch"
work="$ORVEX_ROOT/build/bench/install"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\OrvexBenchInstall'

mkdir -p "$ORVEX_ROOT/build" "$work"
(
  flock 9
  cmake -S "$ORVEX_ROOT" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ORVEX_ROOT/cmake/mingw-$arch.cmake" \
    -DBUILD_TESTING=ON >/dev/null
  cmake --build "$build" -j "$(nproc)" --target setup setupenglish setupgerman bench_unzipper demodriver \
    holddesktop >/dev/null
) 9>"$ORVEX_ROOT/build/.$arch.lock"

winpath() { printf 'Z:%s' "${1//\//\\}"; }
now() { date +%s.%N; }

archive="$work/bench-$files-$mb.zip"
[ -f "$archive" ] || /usr/bin/python3 "$ORVEX_ROOT/tests/zip/make_archives.py" bench "$archive" "$files" "$mb"

# The benchmark's own setup folder: every page skipped, no program group, no final box. The group has a name, as
# in every product's setup.cfg: without one the group's folder is the user's programs folder itself, which exists,
# so the wizard's run opened it in a folder window at its end, work that no unattended run does.
setupdir="$work/setup"
target="$work/target"
rm -rf "$setupdir"; mkdir -p "$setupdir"
cp "$build/bin/setup.exe" "$build/bin/setupenglish.dll" "$build/bin/setupgerman.dll" "$setupdir/"
cp "$archive" "$setupdir/setup.fil"
wintarget="$(winpath "$target")"
cat >"$setupdir/setup.cfg" <<CFG
AppName=Orvex Bench Install
AppVersion=1.0
IniKey=OrvexBenchInstall
InstallPath=*${wintarget//\\/\\\\}
InstallSkipInstallType=1
InstallSkipLicense=1
InstallLicenseAgree=1
InstallSkipInstallDir=1
InstallSkipCopyComplete=1
InstallSkipStartMenu=1
InstallSkipAdvertise=1
StartmenuName=Orvex Bench Install
InstallProgramGroup=3
InstallDesktopIcon=0
NoFinalPopup=1
CFG

# The same setup folder without the copy's journal.
nojournaldir="$work/setup-nojournal"
rm -rf "$nojournaldir"; mkdir -p "$nojournaldir"
ln "$setupdir"/* "$nojournaldir/"
rm "$nojournaldir/setup.cfg"
{ cat "$setupdir/setup.cfg"; echo "NoJournal=1"; } >"$nojournaldir/setup.cfg"

export ORVEX_FORCE_XVFB=1
orvex_start_test_servers
x11key='HKCU\Software\Wine\X11 Driver'
managed="${BENCH_MANAGED:-N}"
"$ORVEX_ROOT/tools/wine.sh" reg add "$x11key" /v Managed /t REG_SZ /d "$managed" /f >/dev/null 2>&1
cleanup() {
  "$ORVEX_ROOT/tools/wine.sh" reg add "$x11key" /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
  orvex_stop_test_servers
}
trap cleanup EXIT

fresh() {
  "$ORVEX_ROOT/tools/wine.sh" reg delete "$key" /f >/dev/null 2>&1 || true
  rm -rf "$target"; sync
}
check_files() {
  local n; n=$(find "$target" -type f | wc -l)
  [ "$n" = "$files" ] || { echo "bench_install: $1 left $n of $files files" >&2; exit 1; }
}

# One timed run of a kind; prints seconds.
run_once() {
  local t0 t1 rc=0
  fresh
  case "$1" in
    unzipper)
      mkdir -p "$target"
      t0=$(now)
      inner=$("$ORVEX_ROOT/tools/wine.sh" "$build/bin/bench_unzipper.exe" "$(winpath "$archive")" "$wintarget")
      t1=$(now)
      inner="${inner//$'\r'/}"; inner="${inner#* }"; echo "$inner" >"$work/inner.txt" ;;
    verysilent|silent)
      t0=$(now)
      (cd "$setupdir" && "$ORVEX_ROOT/tools/wine.sh" ./setup.exe "/${1^^}") || rc=$?
      t1=$(now) ;;
    nojournal)
      t0=$(now)
      (cd "$nojournaldir" && "$ORVEX_ROOT/tools/wine.sh" ./setup.exe /VERYSILENT) || rc=$?
      t1=$(now) ;;
    wizard|driven)
      local more=()
      [ "$1" = wizard ] || more=(-- /VERYSILENT)
      t0=$(now)
      "$ORVEX_ROOT/tools/wine.sh" "$build/bin/demodriver.exe" "$(winpath "$setupdir")" "${more[@]}" >/dev/null || rc=$?
      t1=$(now) ;;
  esac
  [ "$rc" = 0 ] || { echo "bench_install: $1 ended with exit code $rc" >&2; exit 1; }
  check_files "$1"
  awk "BEGIN { printf \"%.3f\", $t1 - $t0 }"
}

echo "bench_install: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg); Wine build $arch;" \
  "$files files, $(du -m "$archive" | cut -f1) MB archive; Wine's windows managed: $managed"
declare -A best
best_inner=""
for i in $(seq 1 "$runs"); do
  line="run $i:"
  for kind in unzipper verysilent nojournal silent wizard driven; do
    t=$(run_once "$kind")
    line="$line $kind $t s"
    if [ "$kind" = unzipper ]; then
      inner_now=$(cat "$work/inner.txt")
      best_inner=$(awk "BEGIN { b = \"$best_inner\"; print (b == \"\" || $inner_now < b + 0) ? $inner_now : b }")
    fi
    best[$kind]=$(awk "BEGIN { b = \"${best[$kind]:-}\"; print (b == \"\" || $t < b + 0) ? $t : b }")
  done
  echo "$line"
done
fresh

# The demo driver's fixed wait before it presses the finish button is the driver's, not the wizard's.
driver_wait=0.5
u=${best[unzipper]} v=${best[verysilent]} s=${best[silent]} wraw=${best[wizard]} nj=${best[nojournal]} d=${best[driven]}
w=$(awk "BEGIN { print $wraw - $driver_wait }")
printf '%-38s %9s %18s %18s\n' run seconds "over UNZIPPER" "over /VERYSILENT"
printf '%-38s %9.3f %18s %18s\n' "bench_unzipper (UNZIPPER alone)" "$u" 1.00 -
awk "BEGIN { printf \"%-38s %9.3f %18.2f %18s\n\", \"setup.exe /VERYSILENT\", $v, $v / $u, \"1.00\" }"
awk "BEGIN { printf \"%-38s %9.3f %18.2f %18.2f\n\", \"setup.exe /VERYSILENT without journal\", $nj, $nj / $u, $nj / $v }"
awk "BEGIN { printf \"%-38s %9.3f %18.2f %18.2f\n\", \"setup.exe /SILENT (progress window)\", $s, $s / $u, $s / $v }"
awk "BEGIN { printf \"%-38s %9.3f %18.2f %18.2f\n\", \"setup.exe wizard (pages pass by)\", $w, $w / $u, $w / $v }"
awk "BEGIN { printf \"%-38s %9.3f %18.2f %18.2f\n\", \"setup.exe /VERYSILENT (demo driver)\", $d, $d / $u, $d / $v }"
echo "(the wizard's run took $wraw s with the demo driver's fixed wait of $driver_wait s, which is left out above)"
# The copy page stands still for 0.5 s with its full bar before it moves on, in every run a person watches: a
# pause the wizard makes on purpose, shown apart so that what is left is what the wizard costs.
copy_pause=0.5
awk "BEGIN { printf \"(of the wizard's time, %.1f s is the copy page's own pause with the full bar; without it %.3f s, %.2f times /VERYSILENT)\n\", $copy_pause, $w - $copy_pause, ($w - $copy_pause) / $v }"
awk "BEGIN { printf \"(without the pause, over /VERYSILENT started the same way, by the demo driver: %.2f; the driver's own start and polling cost %.3f s)\n\", ($w - $copy_pause) / $d, $d - $v }"
awk "BEGIN { printf \"(the journal costs %.1f%% of /VERYSILENT's time without it; goal at most 5%%)\n\", ($v - $nj) * 100 / $nj }"
echo "(UNZIPPER's own loop, timed inside bench_unzipper without Wine's start: best $best_inner s)"
