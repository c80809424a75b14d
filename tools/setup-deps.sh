#!/usr/bin/env bash
# Installs every Debian package the project needs; safe to run again (does nothing when all is there).
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

PKGS=(
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libz-mingw-w64-dev
  wine wine64 xvfb xauth
  googletest cmake ninja-build python3
  clang libclang-rt-14-dev zlib1g-dev
  unzip zip
  python3-aiosmtpd python3-yaml
  osslsigncode
  file
)
# The 32-bit Wine is of use only where the kernel runs 32-bit code.
need_i386=0
if orvex_can_run_ia32; then
  need_i386=1
  PKGS+=(wine32:i386)
fi

SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup-deps: installing ${missing[*]}"
  if [ $need_i386 = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The runner of the 32-bit stage, into build/ (nothing system-wide); kept once made.
[ -n "${ORVEX_NO_IA32:-}" ] || "$ORVEX_ROOT/tools/setup-ia32.sh"
