#!/usr/bin/env bash
# Checks the Windows installer under Wine, in a fresh Windows 10 prefix and on a private Xvfb display:
#   check-installer.sh INSTALLER [CA.pem]   check a built installer; with a CA, the installer, the
#                                           installed program and its uninstaller must verify with it
#   check-installer.sh --build BUILD_DIR    build one signed by a throwaway test CA
#                                           (build-installer.sh) and check it with that CA
# What it checks: a silent install into /D= puts exactly the program, its DLLs, its plugins and qt.conf
# there; the uninstaller is registered in HKCU with the project's version and the Start menu has
# the program; the installed program opens its window; an update started while the old program is
# ending waits for it and lands in the same folder; an install over a copy that keeps running
# succeeds too; a silent uninstall leaves none of the program's files; the user's settings and
# known hosts survive all of it. About a minute (a fresh prefix alone takes 20 s).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
"$source_dir/scripts/install-packages.sh" wine wine64 xvfb xdotool osslsigncode openssl

scratch=$(mktemp -d)
xvfb_pid=''
export WINEPREFIX=$scratch/wine WINEDEBUG=-all
cleanup() {
    [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

if [ "${1:-}" = --build ]; then
    build=${2:?usage: check-installer.sh --build BUILD_DIR}
    # A CA and a code-signing certificate it issued, as a publisher would hold them.
    ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
    openssl req -x509 "${ec[@]}" -keyout "$scratch/ca.key" -out "$scratch/ca.pem" -days 2 \
        -subj "/CN=Quelm File installer check CA" -addext basicConstraints=critical,CA:TRUE \
        -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
    openssl req "${ec[@]}" -keyout "$scratch/signer.key" -out "$scratch/signer.csr" \
        -subj "/CN=Quelm File installer check publisher" 2>/dev/null
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
        >"$scratch/signer.ext"
    openssl x509 -req -in "$scratch/signer.csr" -CA "$scratch/ca.pem" -CAkey "$scratch/ca.key" \
        -CAcreateserial -out "$scratch/signer.pem" -days 2 -extfile "$scratch/signer.ext" 2>/dev/null
    installer=$(QUELM_SIGN_KEY=$scratch/signer.key QUELM_SIGN_CERT=$scratch/signer.pem \
        "$here/build-installer.sh" "$build" | tail -n 1)
    ca=$scratch/ca.pem
else
    installer=$(realpath "${1:?usage: check-installer.sh INSTALLER [CA.pem] | --build BUILD_DIR}")
    ca=${2:-}
fi
echo "Installer: $installer"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
started=$SECONDS
step() { echo "[$((SECONDS - started)) s] $*"; }

version=$(sed -n 's/^project(QuelmFile VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
installed=(quelm-file.exe Uninstall.exe qt.conf THIRD-PARTY-NOTICES.txt Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6Network.dll
    libssh.dll libgcrypt-20.dll libgpg-error-0.dll libqt6keychain.dll
    libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll
    plugins/platforms/qwindows.dll plugins/styles/qwindowsvistastyle.dll plugins/tls/qschannelbackend.dll)

# No menu entries or icons on this machine, and no Mono or Gecko downloads asked for.
export WINEDLLOVERRIDES='winemenubuilder.exe=d;mscoree,mshtml='
export HOME=$scratch/home XDG_DATA_HOME=$scratch/home/.local/share XDG_CONFIG_HOME=$scratch/home/.config
mkdir -p "$HOME"
display_file=$scratch/display
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n 1 "$display_file")

step "A fresh Windows 10 prefix"
wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null
drive_c=$WINEPREFIX/drive_c
profile=$drive_c/users/$(whoami)
# What the user already has: settings in the registry and known hosts under the local app data.
wine reg add 'HKCU\Software\Quelm\Quelm File' /v quelm_file_autoconnect_v1 /d true /f >/dev/null
mkdir -p "$profile/AppData/Local/quelm-file"
echo "example.org ssh-ed25519 AAAA" >"$profile/AppData/Local/quelm-file/known_hosts"

# A folder with blanks: Wine, like the update, passes "/D=…" quoted as one argument.
dir_windows='C:\Quelm Check\Quelm File'
dir="$drive_c/Quelm Check/Quelm File"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\QuelmFile'
program_windows="$dir_windows\\quelm-file.exe"

windows() { { xdotool search --onlyvisible --name "^Quelm File\$" 2>/dev/null || true; } | wc -l; }
# Waits up to 60 s until COUNT windows of the program are open.
wait_for_windows() {
    for _ in $(seq 600); do
        [ "$(windows)" -ge "$1" ] && return 0
        sleep 0.1
    done
    return 1
}
start_program() {
    local before
    before=$(windows)
    (wine "$program_windows" >>"$scratch/program.log" 2>&1 &)
    wait_for_windows $((before + 1)) || fail "the installed program showed no window"
}
stop_programs() {
    wine taskkill /F /IM quelm-file.exe >/dev/null 2>&1 || true
    for _ in $(seq 100); do [ "$(windows)" -eq 0 ] && break; sleep 0.1; done
}
files_there() {
    (cd "$dir" && find . -type f | sed 's|^\./||' | sort)
}
check_files() {
    local expected
    expected=$(printf '%s\n' "${installed[@]}" | sort)
    [ "$(files_there)" = "$expected" ] || fail "$1: the folder holds other files than expected:
$(diff <(echo "$expected") <(files_there) || true)"
}
registered() {
    wine reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
run_installer() {
    local rc=0
    wine "$installer" "$@" >>"$scratch/installer.log" 2>&1 || rc=$?
    [ "$rc" -eq 0 ] || fail "the installer $* exited with $rc"
}

step "Silent install into $dir_windows"
run_installer /S "/D=$dir_windows"
check_files "after the install"
[ "$(registered DisplayName)" = "Quelm File" ] || fail "DisplayName is '$(registered DisplayName)'"
[ "$(registered DisplayVersion)" = "$version" ] || fail "DisplayVersion is '$(registered DisplayVersion)', not $version"
[ -n "$(registered Publisher)" ] || fail "no Publisher"
[ "$(registered InstallLocation)" = "$dir_windows" ] || fail "InstallLocation is '$(registered InstallLocation)'"
[ "$(registered UninstallString)" = "\"$dir_windows\\Uninstall.exe\"" ] ||
    fail "UninstallString is '$(registered UninstallString)'"
[ "$(registered DisplayIcon)" = "$program_windows,0" ] || fail "DisplayIcon is '$(registered DisplayIcon)'"
shortcut="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Quelm File.lnk"
[ -s "$shortcut" ] || fail "no Start menu entry at $shortcut"
if [ -n "$ca" ]; then
    for file in "$installer" "$dir/quelm-file.exe" "$dir/Uninstall.exe"; do
        osslsigncode verify -CAfile "$ca" -in "$file" >"$scratch/verify.log" 2>&1 ||
            fail "$(basename "$file") does not verify with $ca: $(tail -n 3 "$scratch/verify.log")"
    done
fi

step "The installed program opens its window"
start_program

step "An update started as the program ends waits for it"
wine "$installer" /S >>"$scratch/installer.log" 2>&1 &
update_pid=$!
sleep 2
stop_programs
update_rc=0
wait "$update_pid" || update_rc=$?
[ "$update_rc" -eq 0 ] || fail "the update's installer exited with $update_rc"
check_files "after the update (it waited for the program, so nothing was moved aside)"
[ ! -e "$profile/AppData/Local/Programs/Quelm File" ] || fail "the update went to the default folder, not to $dir_windows"

step "An install over a copy that keeps running, starting the new one (/LAUNCH)"
start_program
run_installer /S /LAUNCH
wait_for_windows 2 || fail "/LAUNCH started no second window"
ls "$dir"/*.old >/dev/null 2>&1 || fail "the running copy's files were not moved aside"
stop_programs

step "Silent uninstall"
wine "$dir_windows\\Uninstall.exe" /S >>"$scratch/installer.log" 2>&1 || fail "the uninstaller exited with $?"
# The uninstaller runs on from a copy of itself in the temporary folder.
for _ in $(seq 300); do [ -e "$dir" ] || break; sleep 0.1; done
[ ! -e "$dir" ] || fail "the uninstall left: $(cd "$dir" && find . | sed 1d | tr '\n' ' ')"
[ -z "$(registered DisplayName)" ] || fail "the uninstaller is still registered"
[ ! -e "$shortcut" ] || fail "the Start menu entry is still there"
wine reg query 'HKCU\Software\Quelm\Quelm File' /v quelm_file_autoconnect_v1 >/dev/null 2>&1 ||
    fail "the user's settings are gone"
[ -s "$profile/AppData/Local/quelm-file/known_hosts" ] || fail "the user's known hosts are gone"

step "Done"
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "The installer passed its checks."
