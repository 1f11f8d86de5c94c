#!/usr/bin/env bash
# Builds the Debian package into BUILD_DIR (build-package.sh), unpacks it into a scratch root and
# checks what a desktop gets from it: a program whose libraries resolve and that opens its window
# under Xvfb with the window class the menu entry names, the icon in every size, a valid menu entry
# and AppStream metadata under one id, and Depends that hold the runtime packages the program needs
# and no development or sanitizer package.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: check-package.sh BUILD_DIR}

deb=$("$here/build-package.sh" "$build" | tail -n 1)
echo "Package: $deb"

scratch=$(mktemp -d)
xvfb_pid='' app_pid=''
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

root=$scratch/root
dpkg -x "$deb" "$root"

# The menu entry names the id that the icon and the metadata share.
shopt -s nullglob
entries=("$root"/usr/share/applications/*.desktop)
[ ${#entries[@]} -eq 1 ] || { echo "FAIL: expected one menu entry, found ${#entries[@]}" >&2; exit 1; }
entry=${entries[0]}
id=$(basename "$entry" .desktop)
key() { sed -n "s/^$1=//p" "$entry" | head -n 1; }
desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
[ "$(key Name)" = "Quelm File" ] || fail "Name is '$(key Name)'"
[ "$(key Icon)" = "$id" ] || fail "Icon is '$(key Icon)', not the entry's id $id"
[ "$(key Terminal)" = "false" ] || fail "Terminal is '$(key Terminal)'"
exec_line=$(key Exec)
program=$root/usr/bin/${exec_line%% *}
if [ -z "$exec_line" ] || [ ! -x "$program" ]; then fail "Exec '$exec_line' is not a program of the package"; fi

for side in 16 22 24 32 48 64 128 256; do
    icon=$root/usr/share/icons/hicolor/${side}x${side}/apps/$id.png
    file -b "$icon" 2>/dev/null | grep -q "^PNG image data, $side x $side," || fail "no ${side}x${side} PNG icon at $icon"
done

metainfo=$root/usr/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $metainfo"
grep -q "<id>$id</id>" "$metainfo" || fail "the metadata's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metadata does not launch $id.desktop"
for doc in doc/quelm-file/copyright doc/quelm-file/changelog.gz man/man1/quelm-file.1.gz; do
    [ -s "$root/usr/share/$doc" ] || fail "no /usr/share/$doc"
done

# The program: an ELF whose libraries all resolve, built without sanitizers.
file -b "$program" | grep -q '^ELF ' || fail "$program is not an ELF file"
ldd "$program" | grep 'not found' && fail "unresolved libraries"
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
grep -E '^lib(a|ub|l|t|hwa)san\.' <<<"$needed" && fail "linked against a sanitizer runtime"

# Depends: every package of a library the program links, the explicitly needed ones, nothing for
# development or sanitizers.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
depends_names=$(tr ',|' '\n' <<<"$depends" | sed 's/(.*//; s/^ *//; s/ *$//' | sed '/^$/d')
owner() {  # the installed package that holds a library, whichever of /lib and /usr/lib it names
    local path
    path=$(realpath "$1")
    for candidate in "$1" "$path" "/usr${path#/usr}" "${path#/usr}"; do
        dpkg-query -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1 && return
    done
    echo "the package of $1"
}
required=(libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libssh-4 libqt6keychain1 libsecret-1-0 osslsigncode)
while read -r soname; do
    path=$(ldd "$program" | awk -v so="$soname" '$1 == so { print $3 }')
    [ -n "$path" ] && required+=("$(owner "$path")")
done <<<"$needed"
for package in "${required[@]}"; do
    grep -qx -- "$package" <<<"$depends_names" || fail "Depends lacks $package"
done
while read -r package; do
    case $package in
    *-dev | *-dbg | lib*san[0-9]*) fail "Depends holds $package" ;;
    esac
done <<<"$depends_names"

# The window, started as the menu entry starts it, has the class the entry names.
display_file=$scratch/display
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
display=:$(head -n 1 "$display_file")
mkdir -p "$scratch/home" "$scratch/runtime" && chmod 700 "$scratch/runtime"
env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY DISPLAY="$display" QT_QPA_PLATFORM=xcb \
    HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share" \
    XDG_CACHE_HOME="$scratch/home/.cache" XDG_RUNTIME_DIR="$scratch/runtime" \
    "$root/usr/bin/$exec_line" >"$scratch/app.log" 2>&1 &
app_pid=$!
window=
for _ in $(seq 300); do
    window=$(DISPLAY=$display xwininfo -root -tree 2>/dev/null | awk '/"Quelm File": \("/ { print $1; exit }')
    [ -n "$window" ] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$window" ]; then
    fail "the program showed no window; its output:"
    cat "$scratch/app.log" >&2
else
    wm_class=$(DISPLAY=$display xprop -id "$window" WM_CLASS)
    echo "$wm_class"
    wm_class_name=$(sed -n 's/.*= "[^"]*", "\(.*\)"$/\1/p' <<<"$wm_class")
    [ "$wm_class_name" = "$(key StartupWMClass)" ] ||
        fail "the window's class is '$wm_class_name', the menu entry's StartupWMClass '$(key StartupWMClass)'"
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended after showing its window"
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "The package passed its checks."
