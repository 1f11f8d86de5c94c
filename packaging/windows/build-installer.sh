#!/usr/bin/env bash
# Cross-builds the Windows release into BUILD_DIR, gathers the program with exactly the DLLs and Qt
# plugins it loads into BUILD_DIR/installer/stage, and makes BUILD_DIR/Quelm_File_Setup.exe with
# NSIS, signed when QUELM_SIGN_KEY and QUELM_SIGN_CERT are set (see sign.sh). Prints the
# installer's path last. Quick when nothing has changed but the staging and the installer.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=${1:?usage: build-installer.sh BUILD_DIR}
mkdir -p "$build"
build=$(cd "$build" && pwd)
target=x86_64-w64-mingw32

# Qt plugins the program loads: the Windows platform, its native style and TLS through Schannel.
# The logo and the fallback logo are PNG files, which Qt Gui reads itself: no imageformats plugin.
plugins=(platforms/qwindows.dll styles/qwindowsvistastyle.dll tls/qschannelbackend.dll)

# What the build needs, and the packages of the libraries it ships for their copyright files.
"$source_dir/scripts/install-packages.sh" \
    g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libgcrypt-mingw-w64-dev \
    cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools fonts-material-design-icons-iconfont \
    python3 nsis osslsigncode openssl \
    libssh-dev qtkeychain-qt6-dev qcoro-qt6-dev libgpg-error-mingw-w64-dev gcc-mingw-w64-base mingw-w64-common

"$here/sign.sh" --check
sdk=$("$source_dir/scripts/windows-sdk.sh" | tail -n 1)

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" \
        -DQUELM_WINDOWS_SDK="$sdk" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
nice -n 10 ninja -C "$build" -j "$(nproc)" quelm-file >&2
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "No project version in $build/CMakeCache.txt" >&2; exit 1; }

stage=$build/installer/stage
rm -rf "$build/installer"
mkdir -p "$stage/plugins"
"$target-strip" -o "$stage/quelm-file.exe" "$build/quelm-file.exe"
for plugin in "${plugins[@]}"; do
    mkdir -p "$stage/plugins/$(dirname "$plugin")"
    cp "$sdk/plugins/$plugin" "$stage/plugins/$plugin"
done
# Plugins come from the program's own folder, never from a Qt prefix that Qt would work out from
# where Qt6Core.dll lies (the folder above it).
printf '[Paths]\nPrefix = .\nPlugins = plugins\n' >"$stage/qt.conf"

# The DLLs of the SDK that the program and its plugins import, directly or through each other.
# Names are matched without regard to case, as Windows does; any other DLL is part of Windows.
declare -A sdk_dlls=() taken=()
for dll in "$sdk"/bin/*.dll; do
    name=$(basename "$dll")
    sdk_dlls[${name,,}]=$dll
done
pending=("$stage/quelm-file.exe")
for plugin in "${plugins[@]}"; do pending+=("$stage/plugins/$plugin"); done
from_windows=()
while [ ${#pending[@]} -gt 0 ]; do
    file=${pending[0]}
    pending=("${pending[@]:1}")
    while read -r name; do
        key=${name,,}
        [ -n "${taken[$key]:-}" ] && continue
        taken[$key]=1
        if [ -n "${sdk_dlls[$key]:-}" ]; then
            cp "${sdk_dlls[$key]}" "$stage/"
            pending+=("$stage/$(basename "${sdk_dlls[$key]}")")
        else
            from_windows+=("$name")
        fi
    done < <("$target-objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p' | tr -d '\r')
done
echo "DLLs taken from Windows: ${from_windows[*]}" >&2

# What the installer ships besides the program, with the copyright files of the Debian packages of
# the same sources and the licence texts they refer to, which a Windows machine does not have.
components=(
    "Qt 6 qtbase (Qt6Core, Qt6Gui, Qt6Widgets, Qt6Network, the plugins)|qt6-base-dev"
    "libssh (libssh.dll)|libssh-dev"
    "libgcrypt (libgcrypt-20.dll)|libgcrypt-mingw-w64-dev"
    "libgpg-error (libgpg-error-0.dll)|libgpg-error-mingw-w64-dev"
    "QtKeychain (libqt6keychain.dll)|qtkeychain-qt6-dev"
    "QCoro (compiled into quelm-file.exe)|qcoro-qt6-dev"
    "The GCC runtime (libstdc++-6.dll, libgcc_s_seh-1.dll)|gcc-mingw-w64-base"
    "MinGW-w64 winpthreads (libwinpthread-1.dll)|mingw-w64-common"
    "Material Icons font (compiled into quelm-file.exe)|fonts-material-design-icons-iconfont"
)
{
    printf 'Quelm File %s\nCopyright 2026 the Quelm File developers. All rights reserved.\n\n' "$version"
    printf 'It ships with these components, each under its own licence:\n'
    for component in "${components[@]}"; do printf '  - %s\n' "${component%|*}"; done
    for component in "${components[@]}"; do
        printf '\n\n==== %s ====\n\n' "${component%|*}"
        cat "/usr/share/doc/${component#*|}/copyright"
    done
    for licence in LGPL-2.1 LGPL-3 GPL-2 GPL-3 Apache-2.0; do
        printf '\n\n==== The licence text that /usr/share/common-licenses/%s names ====\n\n' "$licence"
        cat "/usr/share/common-licenses/$licence"
    done
} >"$stage/THIRD-PARTY-NOTICES.txt"
"$here/sign.sh" "$stage/quelm-file.exe"

# The staged files as NSIS macros: install each one, and remove exactly those again.
list=$build/installer/files.nsh
{
    echo '!macro QUELM_INSTALL_FILES'
    (cd "$stage" && find . -mindepth 1 -type d | sort | sed 's|^\./||') | while read -r dir; do
        echo "    CreateDirectory \"\$INSTDIR\\${dir//\//\\}\""
    done
    (cd "$stage" && find . -type f | sort | sed 's|^\./||') | while read -r file; do
        echo "    !insertmacro QuelmInstallFile \"${file//\//\\}\" \"$stage/$file\""
    done
    echo '!macroend'
    echo '!macro QUELM_REMOVE_FILES'
    (cd "$stage" && find . -type f | sort | sed 's|^\./||') | while read -r file; do
        echo "    !insertmacro QuelmRemoveFile \"${file//\//\\}\""
    done
    (cd "$stage" && find . -mindepth 1 -type d | sort -r | sed 's|^\./||') | while read -r dir; do
        echo "    RMDir \"\$INSTDIR\\${dir//\//\\}\""
    done
    echo '!macroend'
} >"$list"

sidebar=$build/installer/sidebar.bmp
python3 "$here/make_ico.py" --sidebar "$source_dir/assets/logo.png" "$sidebar"
installer=$build/Quelm_File_Setup.exe
rm -f "$installer"
makensis -V2 -NOCD -INPUTCHARSET UTF8 -DQUELM_VERSION="$version" -DQUELM_ICON="$build/quelm-file.ico" -DQUELM_SIDEBAR="$sidebar" \
    -DQUELM_FILES="$list" -DQUELM_OUTFILE="$installer" -DQUELM_SIGN="$here/sign.sh" "$here/installer.nsi" >&2
"$here/sign.sh" "$installer"
realpath "$installer"
