#!/usr/bin/env bash
# Prepares the runner of the 32-bit stage in build/ia32/ (kept between runs; safe to run again):
#   root/   Debian's 32-bit Wine and its libraries, unpacked, never installed system-wide
#   qemu/   Debian's static qemu-i386 (from bookworm-backports: bookworm's own takes minutes per Wine process)
# Where the kernel runs 32-bit code itself, qemu is not needed and not fetched.
# Nothing here needs root: apt runs with a private state (lists, cache, an empty status file).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

IA32="$ORVEX_ROOT/build/ia32"
ROOT="$IA32/root"
QEMU_DIR="$IA32/qemu"
# Bump when what goes into the runner changes, so that an old one is prepared anew.
RUNNER_VERSION=1

# Wine loads these at run time without depending on them.
X_LIBS=(libxrender1 libxrandr2 libxi6 libxcursor1 libxinerama1 libxcomposite1 libxfixes3 libxxf86vm1
  libxkbcommon0)

need_qemu=1
orvex_can_run_ia32 && need_qemu=0
stamp="$IA32/.ready-$RUNNER_VERSION-$need_qemu"
[ -f "$stamp" ] && exit 0

mkdir -p "$IA32"
exec 9>"$IA32/.lock"
flock 9
[ -f "$stamp" ] && exit 0
echo "setup-ia32: preparing the 32-bit runner in $IA32"

# The machine's own Debian mirror, else Debian's.
mirror="$(sed -n 's/^URIs: *\(http[^ ]*debian\)\/* *$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1)"
[ -n "$mirror" ] || mirror="$(awk '$1 == "deb" && $2 ~ /debian\/?$/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null)"
[ -n "$mirror" ] || mirror="http://deb.debian.org/debian"
mirror="${mirror%/}"
suite=bookworm

# apt_private <arch> <apt arguments...>: apt with a state of its own per architecture.
apt_private() {
  local arch="$1"; shift
  local st="$IA32/apt-$arch"
  mkdir -p "$st/lists/partial" "$st/cache/archives/partial" "$st/etc/preferences.d" "$st/etc/apt.conf.d"
  [ -f "$st/status" ] || : >"$st/status"
  printf '%s\n' \
    "deb $mirror $suite main" \
    "deb $mirror $suite-updates main" \
    "deb $mirror $suite-backports main" >"$st/etc/sources.list"
  apt-get -q \
    -o APT::Architecture="$arch" -o APT::Architectures="$arch" \
    -o Dir::State="$st" -o Dir::State::Lists="$st/lists" -o Dir::State::status="$st/status" \
    -o Dir::Cache="$st/cache" -o Dir::Etc::SourceList="$st/etc/sources.list" \
    -o Dir::Etc::SourceParts="$st/etc/sources.list.d" -o Dir::Etc::Preferences="$st/etc/preferences" \
    -o Dir::Etc::PreferencesParts="$st/etc/preferences.d" -o Dir::Etc::Parts="$st/etc/apt.conf.d" \
    -o Debug::NoLocking=1 -o APT::Sandbox::User=root "$@"
}

# 32-bit Wine's closure, unpacked into a root of its own.
apt_private i386 update >/dev/null
apt_private i386 install -y --download-only --no-install-recommends wine32 "${X_LIBS[@]}" >/dev/null
rm -rf "$ROOT.new"
mkdir -p "$ROOT.new"
for deb in "$IA32"/apt-i386/cache/archives/*.deb; do
  dpkg -x "$deb" "$ROOT.new"
done
# The guest's loader must read a cache of the root's own libraries, not the host's (whose /lib32 libc would
# be taken otherwise).
mkdir -p "$ROOT.new/etc"
printf '%s\n' /lib/i386-linux-gnu /usr/lib/i386-linux-gnu /usr/lib/i386-linux-gnu/wine >"$ROOT.new/etc/ld.so.conf"
ldconfig -r "$ROOT.new" 2>/dev/null || ldconfig -r "$ROOT.new"
rm -rf "$ROOT"
mv "$ROOT.new" "$ROOT"

if [ $need_qemu = 1 ]; then
  apt_private amd64 update >/dev/null
  rm -rf "$IA32/qemu-deb" "$QEMU_DIR"
  mkdir -p "$IA32/qemu-deb"
  (cd "$IA32/qemu-deb" && apt_private amd64 download "qemu-user/$suite-backports" >/dev/null)
  dpkg -x "$IA32"/qemu-deb/qemu-user_*.deb "$IA32/qemu-deb/x"
  mkdir -p "$QEMU_DIR"
  cp "$IA32/qemu-deb/x/usr/bin/qemu-i386" "$QEMU_DIR/qemu-i386"
  rm -rf "$IA32/qemu-deb"
  # The handler is registered with flag F (the file is opened once, at registration) inside the namespace,
  # so the program must not need a loader of its own.
  if ! file -b "$QEMU_DIR/qemu-i386" 2>/dev/null | grep -q "static"; then
    echo "setup-ia32: $QEMU_DIR/qemu-i386 is not a static program" >&2
    exit 1
  fi
fi
rm -f "$IA32"/.ready-*
touch "$stamp"
echo "setup-ia32: ready"
