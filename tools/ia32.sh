#!/usr/bin/env bash
# Runs a command where the 32-bit build runs: a private namespace in which 32-bit Windows programs run as
# they do on 64-bit Windows, through Wine's WoW64 in a 64-bit prefix (build/wine-wow64). Debian's 32-bit
# Wine comes from the runner that tools/setup-ia32.sh prepared in build/ia32; where the kernel runs no
# 32-bit code, every 32-bit Linux program in the namespace runs through qemu-i386 (a binfmt_misc handler
# registered in the namespace only). Nothing outside the namespace changes, and all that was started in it
# ends with it.
#   tools/ia32.sh --check    exit 0 when this machine can enter such a namespace, else say why and exit 1
#   tools/ia32.sh CMD...     run CMD inside (ORVEX_ARCH=i686; tools/wine.sh and tools/lib.sh take the prefix)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

IA32="$ORVEX_ROOT/build/ia32"
ROOT="$IA32/root"
QEMU="$IA32/qemu/qemu-i386"
UNSHARE=(unshare --user --map-root-user --mount --pid --fork --kill-child --mount-proc)

need_qemu=1
orvex_can_run_ia32 && need_qemu=0

if [ "${1:-}" = --check ]; then
  if ! "${UNSHARE[@]}" true 2>/dev/null; then
    echo "ia32: no private user, mount and process namespace can be made here (unshare --user failed)"
    exit 1
  fi
  if [ $need_qemu = 1 ] &&
    ! "${UNSHARE[@]}" sh -c 'mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc' 2>/dev/null; then
    echo "ia32: binfmt_misc cannot be mounted in a user namespace here (needs Linux 6.7 or later)"
    exit 1
  fi
  exit 0
fi

if [ -z "${ORVEX_IA32_INSIDE:-}" ]; then
  if [ ! -x "$ROOT/usr/lib/wine/wine" ] || { [ $need_qemu = 1 ] && [ ! -x "$QEMU" ]; }; then
    echo "ia32: the 32-bit runner is not prepared: run tools/setup-ia32.sh" >&2
    exit 2
  fi
  exec "${UNSHARE[@]}" env ORVEX_IA32_INSIDE=1 bash "${BASH_SOURCE[0]}" "$@"
fi

# ---- inside the namespace ----------------------------------------------------------------------------------
if [ $need_qemu = 1 ]; then
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  # i386 ELF programs; F: qemu is opened now, so it need not be reachable from the guest's view of files.
  printf '%s' ':orvex-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$QEMU"':F' \
    >/proc/sys/fs/binfmt_misc/register
  export QEMU_LD_PREFIX="$ROOT"
fi

# Wine's loaders find each other beside themselves: the 64-bit one looks for "wine" in /usr/lib/wine to start
# a 32-bit program, and the 32-bit one for "wine64" beside it. Both folders get the other's loader, for this
# namespace only. "wine" is a link, not a copy: the 32-bit loader finds its libraries from the path it was
# started by, and qemu hands the link's target through unchanged.
overlay="$(mktemp -d "${TMPDIR:-/tmp}/orvex-ia32.XXXXXX")"
trap 'umount /usr/lib/wine "$ROOT/usr/lib/wine" 2>/dev/null; rm -rf "$overlay"' EXIT
mkdir -p "$overlay/host" "$overlay/root"
cp -p /usr/lib/wine/wine64 /usr/lib/wine/wineserver /usr/lib/wine/wineserver64 /usr/lib/wine/wineapploader \
  "$overlay/host/"
ln -s "$ROOT/usr/lib/wine/wine" "$overlay/host/wine"
cp -p "$ROOT/usr/lib/wine/wine" "$overlay/root/wine"
ln -s /usr/lib/wine/wine64 "$overlay/root/wine64"
ln -s /usr/lib/wine/wineserver "$overlay/root/wineserver"
mount --bind "$overlay/root" "$ROOT/usr/lib/wine"
mount --bind "$overlay/host" /usr/lib/wine
# An X server of the namespace's own, apart from those of the machine.
mount -t tmpfs tmpfs /tmp/.X11-unix 2>/dev/null || { mkdir -p /tmp/.X11-unix && mount -t tmpfs tmpfs /tmp/.X11-unix; }

export ORVEX_ARCH=i686 ORVEX_WINE_WOW64=1
export WINEPREFIX="${ORVEX_IA32_PREFIX:-$ORVEX_ROOT/build/wine-wow64}"
# The 32-bit half of Wine's own libraries (else syswow64 stays empty and wineboot fails).
export WINEDLLPATH="$ROOT/usr/lib/i386-linux-gnu/wine"
export ORVEX_XVFB_ARGS="-nolock"
unset DISPLAY
status=0
"$@" || status=$?
exit $status
