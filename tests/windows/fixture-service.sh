#!/bin/sh
# Starts or stops the Linux side's fixture service (fixture_service.cpp) for the Windows tests.
# Usage: fixture-service.sh start PROGRAM STATE_DIR | stop STATE_DIR
# The service writes its port to STATE_DIR/port; its log is STATE_DIR/service.log.
set -eu
case $1 in
start)
    program=$2
    state=$3
    mkdir -p "$state"
    rm -f "$state/port"
    if [ ! -x "$program" ]; then
        echo "no fixture service at $program: the Windows tests that need the test sshd, the HTTPS server or the test installers will skip" >&2
        exit 0
    fi
    # Runs on past this script; the stop step ends it.
    setsid "$program" "$state/port" >"$state/service.log" 2>&1 </dev/null &
    echo $! >"$state/pid"
    for _ in $(seq 100); do
        [ -s "$state/port" ] && { echo "fixture service on port $(cat "$state/port")"; exit 0; }
        sleep 0.1
    done
    echo "the fixture service did not start:" >&2
    cat "$state/service.log" >&2
    exit 1
    ;;
stop)
    state=$2
    if [ -f "$state/pid" ]; then
        kill "$(cat "$state/pid")" 2>/dev/null || true
        rm -f "$state/pid" "$state/port"
    fi
    ;;
*)
    echo "usage: $0 start PROGRAM STATE_DIR | stop STATE_DIR" >&2
    exit 2
    ;;
esac
