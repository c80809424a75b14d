#!/usr/bin/env bash
# Builds mkpayload, the payload builder, and mkbundle, the bundle builder, natively into build/native (needs cmake, ninja, a C++ compiler and
# zlib1g-dev, which tools/setup-deps.sh installs) and prints the program's path.
#   tools/build_mkpayload.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

build="$ORVEX_ROOT/build/native"
cmake -S "$ORVEX_ROOT/tools/mkpayload" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target mkpayload mkbundle >&2
echo "$build/mkpayload"
