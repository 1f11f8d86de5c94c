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
run() {
    status=0
    wine "$program" "$@" -o "$(winepath -w "$log"),txt" </dev/null || status=$?
}
run "$@"
# A failure with an empty log never reached the first test: once in CI, Wine ended a program in
# 0.1 s without a word. One more start, with Wine's errors shown, tells that from a program that
# cannot start.
if [ "$status" -ne 0 ] && [ ! -s "$log" ]; then
    echo "$(basename "$program") ended with status $status before its first test; starting it again" >&2
    export WINEDEBUG=err+all
    run "$@"
fi
cat "$log"
exit "$status"
