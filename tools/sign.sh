#!/usr/bin/env bash
# Signs a program, a language library or a bundle with an Authenticode signature (SHA-256) through Debian's
# osslsigncode, and checks signatures.
#   tools/sign.sh [--timestamp <url>] <file> <certificate.pem> <key.pem>
#   tools/sign.sh --verify <file> [<CA certificate.pem>]
# The file is signed in place (written to a new name first, renamed only when signing succeeded). A bundle's
# package manifest beside it (<name>.yaml, as mkbundle writes it) gets the signed file's SHA-256.
# Signing again replaces an earlier signature. --verify checks the signature against the file's content and
# the certificate chain (the given CA certificate, else the system's); exit code 0 only when both hold.
set -euo pipefail

usage() {
  echo "usage: tools/sign.sh [--timestamp <url>] <file> <certificate.pem> <key.pem>" >&2
  echo "       tools/sign.sh --verify <file> [<CA certificate.pem>]" >&2
  exit 2
}
command -v osslsigncode >/dev/null || { echo "sign.sh: osslsigncode is missing (tools/setup-deps.sh)" >&2; exit 2; }

if [ "${1:-}" = --verify ]; then
  [ $# -ge 2 ] && [ $# -le 3 ] || usage
  file="$2"
  ca=()
  [ $# = 3 ] && ca=(-CAfile "$3")
  out="$(osslsigncode verify "${ca[@]}" -in "$file" 2>&1)" && status=0 || status=$?
  if [ $status = 0 ] && grep -q "^Signature verification: ok" <<<"$out"; then
    echo "sign.sh: $file: signature verified"
    exit 0
  fi
  grep -E "^(Message digest|Calculated|Signature verification|Error|Failed)|failed" <<<"$out" >&2 || true
  echo "sign.sh: $file: signature NOT verified" >&2
  exit 1
fi

timestamp=()
if [ "${1:-}" = --timestamp ]; then
  [ $# -ge 2 ] || usage
  timestamp=(-ts "$2")
  shift 2
fi
[ $# = 3 ] || usage
file="$1" cert="$2" key="$3"
[ -f "$file" ] || { echo "sign.sh: no file $file" >&2; exit 2; }

tmp="$file.signing"
rm -f "$tmp"
trap 'rm -f "$tmp"' EXIT
unsigned="$file"
if osslsigncode extract-signature -in "$file" -out /dev/null >/dev/null 2>&1; then
  # An earlier signature goes first: a second one would be nested, not replaced.
  osslsigncode remove-signature -in "$file" -out "$tmp.bare" >/dev/null
  unsigned="$tmp.bare"
  trap 'rm -f "$tmp" "$tmp.bare"' EXIT
fi
osslsigncode sign -certs "$cert" -key "$key" -h sha256 "${timestamp[@]}" -in "$unsigned" -out "$tmp" >/dev/null
mv -f "$tmp" "$file"
echo "sign.sh: $file signed"

manifest="${file%.[eE][xX][eE]}.yaml"
if [ "$manifest" != "$file" ] && [ -f "$manifest" ] && grep -q "^  InstallerSha256: " "$manifest"; then
  sha="$(sha256sum "$file" | cut -d' ' -f1)"
  sed -i "s/^  InstallerSha256: .*/  InstallerSha256: $sha/" "$manifest"
  echo "sign.sh: $manifest: InstallerSha256 $sha"
fi
