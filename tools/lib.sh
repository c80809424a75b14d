# Shared by the project's scripts (sourced, not run).
# shellcheck shell=bash
ORVEX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The product is a 32-bit program. Some kernels run no 32-bit code at all (IA-32 emulation switched off);
# there the same sources are built for x86_64 as well and that build is the one run and tested.
orvex_can_run_ia32() {
  local probe="${TMPDIR:-/tmp}/orvex-ia32-probe.$$"
  # A 100-byte ELF32 program that exits with 42 through int 0x80.
  printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00\xb8\x01\x00\x00\x00\xbb\x2a\x00\x00\x00\xcd\x80' > "$probe"
  chmod +x "$probe"
  local rc=0
  "$probe" 2>/dev/null || rc=$?
  rm -f "$probe"
  [ "$rc" = 42 ]
}

# Architecture whose programs are run here: ORVEX_ARCH wins, else i686 when possible.
orvex_run_arch() {
  if [ -n "${ORVEX_ARCH:-}" ]; then echo "$ORVEX_ARCH"; return; fi
  if orvex_can_run_ia32; then echo i686; else echo x86_64; fi
}

# Starts a private X server unless one is given; sets DISPLAY and ORVEX_XVFB_PID.
orvex_start_xvfb() {
  ORVEX_XVFB_PID=""
  if [ -n "${DISPLAY:-}" ] && [ -z "${ORVEX_FORCE_XVFB:-}" ]; then return; fi
  local n=90 tries i
  # A number may be taken without a lock file here (a server of another mount namespace): the server then
  # ends at once, and the next number is tried.
  for tries in 1 2 3 4 5 6 7 8; do
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp ${ORVEX_XVFB_ARGS:-} >/dev/null 2>&1 &
    ORVEX_XVFB_PID=$!
    export DISPLAY=":$n"
    for i in $(seq 1 100); do
      [ -e "/tmp/.X11-unix/X$n" ] && return
      kill -0 "$ORVEX_XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill "$ORVEX_XVFB_PID" 2>/dev/null || true
    wait "$ORVEX_XVFB_PID" 2>/dev/null || true
    n=$((n + 1))
  done
  ORVEX_XVFB_PID=""
  echo "Xvfb did not start (last tried :$((n - 1)))" >&2
  return 1
}

# The prefix's Wine programs end before the display they show on does: killed with it, each of them reports
# "X connection to :N broken" on the way out.
orvex_stop_xvfb() {
  [ -n "${ORVEX_XVFB_PID:-}" ] || return 0
  if [ -n "${WINEPREFIX:-}" ]; then
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    timeout 30 /usr/lib/wine/wineserver -w 2>/dev/null || true
  fi
  kill "$ORVEX_XVFB_PID" 2>/dev/null || true
  wait "$ORVEX_XVFB_PID" 2>/dev/null || true
}

# Environment of the project's Wine prefix for the architecture that runs here.
orvex_wine_env() {
  local arch; arch="$(orvex_run_arch)"
  export ORVEX_ARCH="$arch"
  export WINEPREFIX="${WINEPREFIX:-$ORVEX_ROOT/build/wine-$arch}"
  export WINEDEBUG="${WINEDEBUG:--all}"
}

# One X server, one Wine server kept alive, and Wine's desktop and service programs started and held before any
# test: started by a test, they would inherit its output and CTest would wait for it until the test timed out.
# Sets ORVEX_OWN_WINESERVER and ORVEX_HOLDER_PID for orvex_stop_test_servers.
orvex_start_test_servers() {
  orvex_wine_env
  orvex_start_xvfb
  # A Wine server that was already running for this prefix belongs to someone else: leave it be.
  ORVEX_OWN_WINESERVER=1
  pgrep -f "wineserver.*" >/dev/null 2>&1 && ORVEX_OWN_WINESERVER=0
  ORVEX_HOLDER_PID=""
  # Make the prefix before the first test, then keep its server alive for the whole run.
  "$ORVEX_ROOT/tools/wine.sh" cmd /c exit 0 >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -p || true
  "$ORVEX_ROOT/tools/wine.sh" "$ORVEX_ROOT/build/$ORVEX_ARCH/bin/holddesktop.exe" </dev/null >/dev/null 2>&1 &
  ORVEX_HOLDER_PID=$!
  orvex_start_smtp_sink || true
  sleep 2
}

# The real SMTP server of the mail tests (Debian's aiosmtpd, run by Debian's python3) on a free port of
# 127.0.0.1. Exports ORVEX_SMTP_PORT and ORVEX_SMTP_DIR (the folder of the stored messages, in the Z: form
# that Windows programs under Wine see); without the package the mail tests skip and say why.
orvex_start_smtp_sink() {
  ORVEX_SMTP_PID=""
  unset ORVEX_SMTP_PORT ORVEX_SMTP_DIR
  if ! /usr/bin/python3 -c "import aiosmtpd" >/dev/null 2>&1; then
    echo "test servers: python3-aiosmtpd is missing: the mail tests against a real server will skip" >&2
    return 1
  fi
  ORVEX_SMTP_WORK="$(mktemp -d "${TMPDIR:-/tmp}/orvex-smtp.XXXXXX")"
  /usr/bin/python3 "$ORVEX_ROOT/tests/comm/smtpsink.py" "$ORVEX_SMTP_WORK/mail" "$ORVEX_SMTP_WORK/port" \
    </dev/null >"$ORVEX_SMTP_WORK/sink.log" 2>&1 &
  ORVEX_SMTP_PID=$!
  local i
  for i in $(seq 1 100); do
    if [ -s "$ORVEX_SMTP_WORK/port" ]; then
      export ORVEX_SMTP_PORT="$(cat "$ORVEX_SMTP_WORK/port")"
      export ORVEX_SMTP_DIR="Z:$(printf '%s' "$ORVEX_SMTP_WORK/mail" | tr / '\\')"
      return 0
    fi
    kill -0 "$ORVEX_SMTP_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "test servers: the SMTP sink did not start (see $ORVEX_SMTP_WORK/sink.log)" >&2
  orvex_stop_smtp_sink
  return 1
}

orvex_stop_smtp_sink() {
  if [ -n "${ORVEX_SMTP_PID:-}" ]; then
    kill "$ORVEX_SMTP_PID" 2>/dev/null || true
    wait "$ORVEX_SMTP_PID" 2>/dev/null || true
  fi
  ORVEX_SMTP_PID=""
  [ -n "${ORVEX_SMTP_WORK:-}" ] && rm -rf "$ORVEX_SMTP_WORK"
  ORVEX_SMTP_WORK=""
  unset ORVEX_SMTP_PORT ORVEX_SMTP_DIR
}

orvex_stop_test_servers() {
  orvex_stop_smtp_sink
  [ -n "${ORVEX_HOLDER_PID:-}" ] && kill "$ORVEX_HOLDER_PID" 2>/dev/null || true
  [ "${ORVEX_OWN_WINESERVER:-0}" = 1 ] && /usr/lib/wine/wineserver -k 2>/dev/null || true
  orvex_stop_xvfb
}

# The tests of a CTest log (run with --repeat until-pass:2) that failed first and passed on their second run.
orvex_flaky_tests() {
  awk '
  /Test +#[0-9]+: / {
    for (i = 1; i <= NF; i++) if ($i ~ /^#[0-9]+:$/) { name = $(i + 1); break }
    if ($0 ~ /Passed/) passed[name] = 1; else if ($0 ~ /\*\*\*|Failed|Timeout|Exception/) failed[name] = 1
  }
  END { for (n in failed) if (n in passed) print n }' "$1" | sort
}
