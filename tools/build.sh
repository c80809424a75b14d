#!/usr/bin/env bash
# Builds into build/<arch>. Usage: tools/build.sh [--tests] [--release] [--arch i686|x86_64] [--target NAME]...
# Without --arch: the architecture that runs here, and the 32-bit product too when that is another one.
# Without --target: everything.
# --release builds into build/release-<arch>: setup.exe and the language libraries without debug information,
# each one's debug information beside it as <file>.debug (no tests there).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

tests=OFF
release=OFF
arches=()
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tests) tests=ON ;;
    --release) release=ON ;;
    --arch) arches+=("$2"); shift ;;
    --target) targets+=(--target "$2"); shift ;;
    *) echo "build.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
run_arch="$(orvex_run_arch)"
if [ ${#arches[@]} -eq 0 ]; then
  arches=("$run_arch")
  [ "$run_arch" = i686 ] || arches+=(i686)
fi

for arch in "${arches[@]}"; do
  dir="$ORVEX_ROOT/build/$arch"
  # Tests are built only where they can run.
  t=OFF; [ "$arch" = "$run_arch" ] && t="$tests"
  if [ "$release" = ON ]; then dir="$ORVEX_ROOT/build/release-$arch"; t=OFF; fi
  mkdir -p "$ORVEX_ROOT/build"
  (
    # One build of a folder at a time: two ninjas in one folder corrupt its log.
    flock 9
    cmake -S "$ORVEX_ROOT" -B "$dir" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$ORVEX_ROOT/cmake/mingw-$arch.cmake" \
      -DBUILD_TESTING="$t" -DORVEX_RELEASE="$release" >/dev/null
    cmake --build "$dir" -j "$(nproc)" ${targets[@]+"${targets[@]}"}
  ) 9>"$ORVEX_ROOT/build/.$(basename "$dir").lock"
done
