#!/bin/sh
# Prepares the Wine prefix that the Windows tests run in, with a private X display for their
# windows, or ends both. Usage: wine-prefix.sh setup|cleanup PREFIX
set -eu
action=$1
export WINEPREFIX=$2 WINEDEBUG=-all
display_file=$WINEPREFIX.display
case $action in
setup)
    mkdir -p "$WINEPREFIX"
    # The windows draw on a display of their own: Qt's offscreen platform has no fonts on Windows,
    # so text would have no real size there.
    if [ ! -s "$display_file" ] || ! kill -0 "$(cat "$WINEPREFIX.xvfb-pid" 2>/dev/null || echo 0)" 2>/dev/null; then
        rm -f "$display_file"
        setsid Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 </dev/null &
        echo $! >"$WINEPREFIX.xvfb-pid"
        for _ in $(seq 100); do
            [ -s "$display_file" ] && break
            sleep 0.1
        done
        [ -s "$display_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
    fi
    export DISPLAY=":$(cat "$display_file")"
    # One server for all the tests: a cold start costs seconds for each program. It is there
    # already when an earlier run left it.
    wineserver -p 2>/dev/null || true
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot -i >/dev/null 2>&1
    fi
    # Windows' dialog font. Wine draws its own dialogs with Tahoma from fonts-wine but does not give
    # it to programs that enumerate fonts, so Qt's default font would fall back to whatever the
    # machine has first (a serif on Debian) and text would take another width on every machine.
    fonts=$WINEPREFIX/drive_c/windows/Fonts
    mkdir -p "$fonts"
    for font in /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf; do
        [ -f "$font" ] || { echo "$font is missing (apt-get install fonts-wine)" >&2; exit 1; }
        cp -f "$font" "$fonts/"
    done
    # Qt 6 refuses to run on the Windows version a new prefix claims.
    wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
    # Wine keeps QT_* variables of the Linux side from Windows programs: the tests' own settings
    # live in the prefix.
    wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d windows /f >/dev/null 2>&1
    echo "Wine prefix ready: $WINEPREFIX, display $DISPLAY"
    ;;
cleanup)
    wineserver -k 2>/dev/null || true
    if [ -f "$WINEPREFIX.xvfb-pid" ]; then
        kill "$(cat "$WINEPREFIX.xvfb-pid")" 2>/dev/null || true
        rm -f "$WINEPREFIX.xvfb-pid" "$display_file"
    fi
    ;;
*)
    echo "usage: $0 setup|cleanup PREFIX" >&2
    exit 2
    ;;
esac
