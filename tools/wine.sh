#!/usr/bin/env bash
# Runs a Windows program under the project's own Wine prefix (made on first use).
# CMake uses it as the cross-compiling emulator, so CTest runs every test program through it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

arch="$(orvex_run_arch)"
case "$arch" in
  i686)   loader=/usr/lib/wine/wine;   winearch=win32 ;;
  x86_64) loader=/usr/lib/wine/wine64; winearch=win64 ;;
  *) echo "wine.sh: unknown architecture $arch" >&2; exit 2 ;;
esac
prefix="$ORVEX_ROOT/build/wine-$arch"
# In tools/ia32.sh's namespace: 32-bit programs in a 64-bit prefix, as on 64-bit Windows.
if [ "$arch" = i686 ] && [ -n "${ORVEX_WINE_WOW64:-}" ]; then
  winearch=win64
  loader=/usr/lib/wine/wine64
  prefix="$ORVEX_ROOT/build/wine-wow64"
fi
export WINEPREFIX="${WINEPREFIX:-$prefix}"
export WINEARCH="$winearch"
export WINELOADER="$loader"
export WINEDEBUG="${WINEDEBUG:--all}"
# No add-on installers, no menu entries in the host's desktop, no host browser opened by a test.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=;winemenubuilder.exe=d;winebrowser.exe=d}"
# Debian's Wine maps each process's shared user data at a fixed address below 2 GB, after the C library has
# begun its heap. Newer kernels start that heap anywhere in the gigabyte above the loader, so about one process
# start in 7,000 finds the address taken and dies before its program runs ("failed to map the shared user
# data: c0000018"; the parent's CreateProcess fails with error 1359). Without address randomization the heap
# stays right above the loader. The processes Wine starts inherit the setting.
# Where the kernel refuses the setting, Wine starts as it is.
norandom=(setarch "$(uname -m)" -R)
"${norandom[@]}" true 2>/dev/null || norandom=()
run=("${norandom[@]}" "$loader")

if [ ! -f "$WINEPREFIX/.orvex-ready" ]; then
  mkdir -p "$WINEPREFIX"
  (
    # Only one process makes the prefix; the others wait for it.
    flock 9
    if [ ! -f "$WINEPREFIX/.orvex-ready" ]; then
      # Debian's 32-bit Wine libraries import zlib1.dll, which its 32-bit Wine keeps nowhere Wine looks.
      if [ "$arch" = i686 ]; then
        sysdir="$WINEPREFIX/drive_c/windows/system32"
        [ "$winearch" = win64 ] && sysdir="$WINEPREFIX/drive_c/windows/syswow64"
        mkdir -p "$sysdir"
        cp /usr/i686-w64-mingw32/lib/zlib1.dll "$sysdir/"
      fi
      "${run[@]}" wineboot -i >/dev/null 2>&1 || true
      # A crash must end the process, not wait for someone to close the debugger's dialog.
      "${run[@]}" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
      "${run[@]}" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d 1 /f >/dev/null 2>&1 || true
      /usr/lib/wine/wineserver -w || true
      touch "$WINEPREFIX/.orvex-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# Wine links the user's Desktop, Documents and the like to the host's home: crash dumps and default logs
# of the programs run here would land there. The prefix gets folders of its own instead.
if [ ! -f "$WINEPREFIX/.orvex-own-folders" ]; then
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.orvex-own-folders" ]; then
      for link in "$WINEPREFIX"/drive_c/users/*/*; do
        if [ -L "$link" ] && [ -d "$link" ]; then
          rm -f "$link" && mkdir -p "$link"
        fi
      done
      touch "$WINEPREFIX/.orvex-own-folders"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# The virtual display runs no window manager. Wine's X11 driver, before it withdraws a window that it let the
# window manager manage (hiding or destroying it), waits until the window's WM_STATE property says that a
# window manager has taken it: without one that never happens and every hidden window costs the full timeout,
# two seconds, in the program and in whoever waits for it. Unmanaged windows are mapped and unmapped directly.
if [ ! -f "$WINEPREFIX/.orvex-unmanaged" ]; then
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.orvex-unmanaged" ]; then
      "${run[@]}" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 &&
        touch "$WINEPREFIX/.orvex-unmanaged"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# Set for the tests (cmake/mingw-common.cmake). CTest reads a test's output until every copy of the pipe is
# closed, and every program the test starts (setup.exe, a folder window it opens, a removal's sweep) gets one:
# one that outlives the test kept CTest waiting until its timeout, although the test had passed. The output goes
# to a file instead, which a tail shows on the pipe as it grows and until the test program (this process, once
# exec'd) has ended; CTest still times and kills the test program itself.
if [ -n "${ORVEX_WINE_CAPTURE:-}" ]; then
  out="$(mktemp "${TMPDIR:-/tmp}/orvex-test.XXXXXX")"
  { tail -s 0.05 --pid=$$ -n +1 -f "$out"; rm -f "$out"; } &
  exec "${run[@]}" "$@" >"$out" 2>&1
fi
exec "${run[@]}" "$@"
