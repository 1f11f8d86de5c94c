#!/usr/bin/env bash
# Signs a Windows program in place (Authenticode, SHA-256, with osslsigncode) when these are set:
#   QUELM_SIGN_KEY, QUELM_SIGN_CERT   the private key and its code-signing certificate (PEM or DER)
#   QUELM_SIGN_CHAIN                  optional: the certificates between it and the root CA
#   QUELM_SIGN_PASSWORD_FILE          optional: a file holding the key's password
#   QUELM_SIGN_TIMESTAMP_URL          optional: an RFC 3161 time-stamping server
# Without the key and certificate it leaves the file unsigned and says so. `sign.sh --check` only
# checks the settings.
set -euo pipefail
key=${QUELM_SIGN_KEY:-} cert=${QUELM_SIGN_CERT:-}

if [ -n "$key$cert" ] && { [ -z "$key" ] || [ -z "$cert" ]; }; then
    echo "Signing needs both QUELM_SIGN_KEY and QUELM_SIGN_CERT" >&2
    exit 1
fi
for file in "$key" "$cert" "${QUELM_SIGN_CHAIN:-}" "${QUELM_SIGN_PASSWORD_FILE:-}"; do
    if [ -n "$file" ] && [ ! -r "$file" ]; then
        echo "Signing: cannot read $file" >&2
        exit 1
    fi
done
[ "${1:-}" = --check ] && exit 0

program=${1:?usage: sign.sh FILE [NAME] | --check}
# NAME: what to call the file in messages (makensis hands over the uninstaller as a temporary file).
name=${2:-$program}
if [ -z "$key" ]; then
    echo "Not signed (QUELM_SIGN_KEY and QUELM_SIGN_CERT are not set): $name" >&2
    exit 0
fi
options=(-h sha256 -n "Quelm File" -certs "$cert" -key "$key")
[ -n "${QUELM_SIGN_CHAIN:-}" ] && options+=(-ac "$QUELM_SIGN_CHAIN")
[ -n "${QUELM_SIGN_PASSWORD_FILE:-}" ] && options+=(-readpass "$QUELM_SIGN_PASSWORD_FILE")
[ -n "${QUELM_SIGN_TIMESTAMP_URL:-}" ] && options+=(-ts "$QUELM_SIGN_TIMESTAMP_URL")
rm -f "$program.signed"
osslsigncode sign "${options[@]}" -in "$program" -out "$program.signed" >/dev/null
mv "$program.signed" "$program"
echo "Signed with $(openssl x509 -in "$cert" -noout -subject 2>/dev/null || echo "$cert"): $name" >&2
