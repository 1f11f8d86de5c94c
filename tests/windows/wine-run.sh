#!/bin/sh
# Runs one Windows test program under Wine in the tests' prefix (wine-prefix.sh), with the
# libraries of the Windows SDK (Qt finds its plugins next to them). QTest writes nothing to a redirected stdout under
# Wine, so its log goes to a file, which is printed afterwards.
# Usage: wine-run.sh PREFIX SDK PROGRAM.exe [ARGUMENTS...]
set -eu
export WINEPREFIX=$1 WINEDEBUG=-all
sdk=$2
program=$3
shift 3
export WINEPATH="$(winepath -w "$sdk/bin")"
export DISPLAY=":$(cat "$WINEPREFIX.display")"
log=$(mktemp "${TMPDIR:-/tmp}/quelm-wine-test.XXXXXX")
trap 'rm -f "$log"' EXIT
status=0
wine "$program" "$@" -o "$(winepath -w "$log"),txt" </dev/null || status=$?
cat "$log"
exit "$status"
