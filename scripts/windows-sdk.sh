#!/usr/bin/env bash
# Provides the libraries that Quelm File for Windows links against (Qt, libssh, QCoro, QtKeychain)
# in a prefix, and prints the prefix as its last line. Needed only for the Windows build.
# A prebuilt prefix (a tarball with the same versions and switches) is unpacked; otherwise they are
# built with Debian's MinGW-w64 (about 40 minutes on 2 cores). A component already built with the
# same versions and switches is kept.
#   windows-sdk.sh               unpack or build, print the prefix
#   windows-sdk.sh --pack FILE   unpack or build, then write the prefix as a tarball FILE (.tar.xz)
#                                that this script can unpack elsewhere, and its SHA256SUMS beside it
#   QUELM_WINDOWS_SDK           the prefix (default: a folder in the user's cache)
#   QUELM_WINDOWS_SDK_PREBUILT  folder with a prebuilt tarball and its SHA256SUMS
#                               (default: ../shared/windows-sdk beside the checkout)
#   QUELM_WINDOWS_SDK_SOURCES   folder with the QCoro and QtKeychain tarballs and their SHA256SUMS
#                               (default: third_party/, else ../shared/windows-sdk-sources)
#   QUELM_WINDOWS_SDK_JOBS      parallel compile jobs (default 2; the build runs at nice 19)
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
root=$PWD

# ---- What is built ----------------------------------------------------------------------------
target=x86_64-w64-mingw32
qt_version=6.4.2          # Debian's qt6-base source; equal to the host Qt whose tools it uses
libssh_version=0.10.6     # Debian's libssh source
qcoro_version=0.8.0       # tarball
qtkeychain_version=0.13.2 # tarball

qt_switches=(
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=ON
    -DQT_BUILD_EXAMPLES=OFF
    -DQT_BUILD_TESTS=OFF
    # Modules: Core, Gui, Widgets, Network, Test. The others are not used.
    -DFEATURE_concurrent=OFF
    -DFEATURE_xml=OFF
    -DFEATURE_sql=OFF
    -DFEATURE_printsupport=OFF
    -DFEATURE_dbus=OFF
    -DFEATURE_opengl=OFF
    -DFEATURE_vulkan=OFF
    # With OpenGL off, qwindowswindow.cpp still names QOpenGLStaticContext while dynamicgl is on.
    -DFEATURE_dynamicgl=OFF
    # Without Direct2D, qwindows.dll does not link while directwrite3 is on.
    -DFEATURE_direct2d=OFF
    -DFEATURE_directwrite3=OFF
    # Debian's tarball lacks 3rdparty/wintab, which tablet events need.
    -DFEATURE_tabletevent=OFF
    # TLS through Windows' own Schannel: no OpenSSL to build or ship.
    -DFEATURE_schannel=ON
    -DFEATURE_openssl=OFF
    # Platform plugins: windows, plus offscreen and minimal for tests without a display.
    -DFEATURE_freetype=ON
    -DFEATURE_system_freetype=OFF
    # Bundled copies, never a library of the build machine.
    -DFEATURE_system_zlib=OFF
    -DFEATURE_system_pcre2=OFF
    -DFEATURE_system_png=OFF
    -DFEATURE_system_jpeg=OFF
    -DFEATURE_system_harfbuzz=OFF
    -DFEATURE_system_doubleconversion=OFF
    -DFEATURE_system_md4c=OFF
)
libssh_switches=(
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=ON
    # Debian packages libgcrypt for MinGW-w64 (libgcrypt-mingw-w64-dev); OpenSSL it does not.
    -DWITH_GCRYPT=ON
    -DWITH_MBEDTLS=OFF
    # No zlib for MinGW in the SDK; the program asks for no compression.
    -DWITH_ZLIB=OFF
    -DWITH_GSSAPI=OFF
    # The client's keep-alive (ssh_send_keepalive) is declared and built with the server part.
    -DWITH_SERVER=ON
    -DWITH_PCAP=OFF
    -DWITH_EXAMPLES=OFF
    -DUNIT_TESTING=OFF
    -DCLIENT_TESTING=OFF
)
# Applied to Debian's libssh source: larger socket reads and WSAPoll, fewer calls per megabyte.
libssh_patches=("$root/third_party/libssh-0.10.6-socket-batches.patch")
qcoro_switches=(
    -DCMAKE_BUILD_TYPE=Release
    -DUSE_QT_VERSION=6
    -DBUILD_TESTING=OFF
    -DQCORO_BUILD_EXAMPLES=OFF
    # Only the Core and Network modules are used (the Qt above has no D-Bus, QML or Quick).
    -DQCORO_WITH_QTDBUS=OFF
    -DQCORO_WITH_QTWEBSOCKETS=OFF
    -DQCORO_WITH_QTQUICK=OFF
    -DQCORO_WITH_QML=OFF
)
qtkeychain_switches=(
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_WITH_QT6=ON
    -DBUILD_SHARED_LIBS=ON
    # Translations need Qt's lrelease, which Debian's host tools do not include.
    -DBUILD_TRANSLATIONS=OFF
    -DBUILD_TEST_APPLICATION=OFF
)
# The MinGW runtime DLLs copied into bin/ (stripped of their debugging symbols), so that everything
# there runs under Wine as it is.
runtime_dlls=(libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll libgcrypt-20.dll libgpg-error-0.dll)
# -------------------------------------------------------------------------------------------------

pack=''
if [ "${1:-}" = --pack ]; then
    pack=${2:?usage: windows-sdk.sh [--pack FILE.tar.xz]}
    case $pack in /*) ;; *) pack=$caller/$pack ;; esac
elif [ $# -gt 0 ]; then
    echo "usage: windows-sdk.sh [--pack FILE.tar.xz]" >&2
    exit 2
fi

sdk_tag=qt$qt_version
prefix=${QUELM_WINDOWS_SDK:-${XDG_CACHE_HOME:-$HOME/.cache}/quelm-file/windows-sdk-$sdk_tag}
prebuilt=${QUELM_WINDOWS_SDK_PREBUILT:-$root/../shared/windows-sdk}
tarball_name=windows-sdk-$sdk_tag.tar.xz
if [ -n "${QUELM_WINDOWS_SDK_SOURCES:-}" ]; then
    sources=$QUELM_WINDOWS_SDK_SOURCES
elif [ -f "$root/third_party/SHA256SUMS" ]; then
    sources=$root/third_party
else
    sources=$root/../shared/windows-sdk-sources
fi
jobs=${QUELM_WINDOWS_SDK_JOBS:-2}
toolchain=$root/cmake/mingw-w64-x86_64.cmake

say() { echo "windows-sdk: $*" >&2; }

mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
state=$prefix/.sdk
mkdir -p "$state"
# One run at a time per prefix (./test and ./package-windows may both ask for it).
exec 9>"$state/lock"
flock 9

# Each component's stamp holds its version and switches, and the stamps of what it builds on.
qt_stamp=$(printf '%s\n' "qtbase $qt_version" "${qt_switches[@]}")
libssh_stamp=$(printf '%s\n' "libssh $libssh_version" "${libssh_switches[@]}"
    for patch in "${libssh_patches[@]}"; do sha256sum "$patch" | sed "s|  .*/|  |"; done)
runtime_stamp=$(printf '%s\n' "runtime, stripped" "${runtime_dlls[@]}")
qcoro_stamp=$(printf '%s\n' "qcoro $qcoro_version" "${qcoro_switches[@]}" "$qt_stamp")
qtkeychain_stamp=$(printf '%s\n' "qtkeychain $qtkeychain_version" "${qtkeychain_switches[@]}" "$qt_stamp")

# While a prebuilt prefix is being unpacked, nothing in it counts as built.
is_built() {
    [ ! -e "$state/unpacking" ] && [ -f "$state/$1.stamp" ] && [ "$(cat "$state/$1.stamp")" = "$2" ]
}

components=(qtbase:"$qt_stamp" libssh:"$libssh_stamp" runtime:"$runtime_stamp"
    qcoro:"$qcoro_stamp" qtkeychain:"$qtkeychain_stamp")
all_built() {
    local component
    for component in "${components[@]}"; do
        is_built "${component%%:*}" "${component#*:}" || return 1
    done
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quelm-windows-sdk.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Pkg-config files and Qt's toolchain file name the prefix and the checkout where they were built;
# without those names the prefix works wherever it is moved or unpacked.
make_relocatable() {
    local pc literal
    literal=$(printf '%s' "$prefix" | sed 's/[][\\.*^$|]/\\&/g')
    for pc in "$prefix"/lib/pkgconfig/*.pc; do
        # shellcheck disable=SC2016 # pkg-config's own variables
        if [ -f "$pc" ]; then
            sed -i -e 's|^prefix=.*|prefix=${pcfiledir}/../..|' -e "s|$literal|\${prefix}|g" "$pc"
        fi
    done
    local toolchain_file=$prefix/lib/cmake/Qt6/qt.toolchain.cmake
    if [ -f "$toolchain_file" ]; then
        sed -i 's|^set(__qt_initially_configured_toolchain_file ".*")$|set(__qt_initially_configured_toolchain_file "")|' \
            "$toolchain_file"
    fi
}

# Everything but the lock and the unpacking marker goes.
empty_prefix() {
    find "$prefix" -mindepth 1 -maxdepth 1 ! -name .sdk -exec rm -rf {} +
    find "$state" -mindepth 1 ! -name lock ! -name unpacking -exec rm -rf {} +
}

# Unpacks the prebuilt tarball into the prefix when its checksum holds and its stamps equal ours;
# otherwise says why not and fails.
unpack_prebuilt() {
    local tarball=$prebuilt/$tarball_name
    if [ ! -f "$tarball" ]; then
        say "no prebuilt $tarball_name in $prebuilt"
        return 1
    fi
    if ! (cd "$prebuilt" && grep -E "[[:space:]]\*?$tarball_name\$" SHA256SUMS 2>/dev/null |
        sha256sum --check --strict --quiet - >/dev/null 2>&1); then
        say "$tarball does not match its SHA256SUMS"
        return 1
    fi
    local unpacked=$scratch/unpacked component name
    mkdir -p "$unpacked"
    if ! tar -xJf "$tarball" -C "$unpacked" --strip-components=1 --no-same-owner; then
        say "$tarball could not be unpacked"
        return 1
    fi
    for component in "${components[@]}"; do
        name=${component%%:*}
        if [ "$(cat "$unpacked/.sdk/$name.stamp" 2>/dev/null)" != "${component#*:}" ]; then
            say "$tarball_name holds $name with other versions, switches or patches than this script's"
            if [ "$name" = qtbase ]; then
                rm -rf "$unpacked"
                return 1
            fi
            # Built on its own below, over the unpacked one.
            rm -f "$unpacked/.sdk/$name.stamp"
        fi
    done
    # The marker stays until the last stamp is in place, so an interrupted unpack is redone.
    : >"$state/unpacking"
    empty_prefix
    find "$unpacked" -mindepth 1 -maxdepth 1 ! -name .sdk -exec mv -t "$prefix" {} +
    mv "$unpacked"/.sdk/*.stamp "$state/"
    rm -f "$state/unpacking"
    rm -rf "$unpacked"
    say "unpacked $tarball"
}

# pack_prefix FILE: the complete prefix as one folder in a tarball, stamps first, without the logs,
# the lock and the install manifests (they name this machine's folders); its checksum goes into the
# SHA256SUMS beside it.
pack_prefix() {
    local out=$1 folder name
    folder=$(dirname "$out")
    name=$(basename "$out")
    mkdir -p "$folder"
    make_relocatable
    local naming
    naming=$(grep -rlIF --exclude-dir=.sdk -- "$prefix" "$prefix" | head -n 20 || true)
    if [ -n "$naming" ]; then
        say "these files name $prefix, so the tarball works only there:"
        printf '  %s\n' "$naming" >&2
    fi
    say "packing $prefix into $out"
    tar -C "$prefix" --sort=name --owner=0 --group=0 --numeric-owner \
        --mtime="@$(stat -c %Y "$state/qtbase.stamp")" \
        --exclude=./.sdk/lock --exclude=./.sdk/unpacking --exclude='./.sdk/*.log' --exclude='./.sdk/*.files' \
        --transform="s|^\.|windows-sdk-$sdk_tag|" -cf - . | xz -T0 -6 >"$out.part"
    mv "$out.part" "$out"
    (
        cd "$folder"
        { grep -vE "[[:space:]]\*?$name\$" SHA256SUMS 2>/dev/null || true; sha256sum "$name"; } >SHA256SUMS.part
        mv SHA256SUMS.part SHA256SUMS
    )
    say "packed $(du -h "$out" | cut -f1); checksum in $folder/SHA256SUMS"
}

finish() {
    [ -z "$pack" ] || pack_prefix "$pack"
    echo "$prefix"
    exit 0
}

if all_built; then
    say "complete"
    finish
fi

# Without Qt built as above (the 40 minutes; also after an unpack that was cut short), the prefix is
# replaced by the prebuilt tarball when its Qt is the same; a component that differs there (a
# libssh patch, say) is then built on its own, in minutes.
if ! is_built qtbase "$qt_stamp"; then
    if unpack_prebuilt; then
        if all_built; then
            finish
        fi
    else
        if [ -e "$state/unpacking" ]; then
            empty_prefix
            rm -f "$state/unpacking"
        fi
        say "building from source instead (about 40 minutes on 2 cores)"
    fi
fi

scripts/install-packages.sh \
    cmake ninja-build pkg-config perl xz-utils dpkg-dev patch \
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libgcrypt-mingw-w64-dev \
    qt6-base-dev qt6-base-dev-tools

# shellcheck source=scripts/debian-source.sh
. "$root/scripts/debian-source.sh"

# Qt and libssh come as Debian source packages.
if ! is_built qtbase "$qt_stamp" || ! is_built libssh "$libssh_stamp"; then
    offer_debian_sources "qt6-base $qt_version+" "libssh $libssh_version-"
fi

run_niced() { nice -n 19 "$@"; }

# Removes what an earlier build of the component installed, so that a changed or half-built
# component leaves nothing stale behind.
forget() {
    local name=$1
    rm -f "$state/$name.stamp"
    if [ -f "$state/$name.files" ]; then
        # CMake's install manifest has no newline after its last line.
        while IFS= read -r file || [ -n "$file" ]; do
            rm -f -- "$file"
        done <"$state/$name.files"
        rm -f "$state/$name.files"
    fi
}

# cmake_component NAME STAMP SOURCE_DIR SWITCHES...: configure, build, install, record.
cmake_component() {
    local name=$1 stamp=$2 source=$3
    shift 3
    local build=$scratch/$name-build log=$state/$name.log started=$SECONDS
    say "building $name (log: $log)"
    if ! {
        run_niced cmake -S "$source" -B "$build" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUELM_WINDOWS_SDK="$prefix" \
            -DCMAKE_INSTALL_PREFIX="$prefix" "$@" &&
            run_niced cmake --build "$build" -j "$jobs" &&
            cmake --install "$build" --strip
    } >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        say "building $name failed; the whole log is $log"
        exit 1
    fi
    cp "$build/install_manifest.txt" "$state/$name.files"
    printf '%s\n' "$stamp" >"$state/$name.stamp"
    rm -rf "$build" "$source"
    local took=$((SECONDS - started))
    say "built $name in $((took / 60)) min $((took % 60)) s"
}

# tarball_source NAME VERSION: checks the tarball against SHA256SUMS, unpacks; prints the folder.
tarball_source() {
    local name=$1 version=$2
    local tarball=$name-$version.tar.xz
    [ -f "$sources/$tarball" ] || {
        say "$sources/$tarball is missing (set QUELM_WINDOWS_SDK_SOURCES)"
        exit 1
    }
    (cd "$sources" && grep -E "[[:space:]]\*?$tarball\$" SHA256SUMS | sha256sum --check --strict --quiet -) >&2 || {
        say "$sources/$tarball does not match its SHA256SUMS"
        exit 1
    }
    tar -xf "$sources/$tarball" -C "$scratch"
    echo "$scratch/$name-$version"
}

if ! is_built qtbase "$qt_stamp"; then
    forget qtbase
    # QCoro and QtKeychain are built against this Qt: they follow it.
    forget qcoro
    forget qtkeychain
    source=$(debian_source qt6-base "$qt_version")
    cmake_component qtbase "$qt_stamp" "$source" "${qt_switches[@]}"
fi

if ! is_built libssh "$libssh_stamp"; then
    forget libssh
    source=$(debian_source libssh "$libssh_version")
    for patch in "${libssh_patches[@]}"; do
        patch -d "$source" -p1 -s --forward <"$patch" || { say "$patch does not apply"; exit 1; }
    done
    cmake_component libssh "$libssh_stamp" "$source" "${libssh_switches[@]}"
fi

if ! is_built runtime "$runtime_stamp"; then
    forget runtime
    mkdir -p "$prefix/bin"
    : >"$state/runtime.files"
    for dll in "${runtime_dlls[@]}"; do
        found=$("$target-g++-posix" -print-file-name="$dll")
        [ -f "$found" ] || found=/usr/$target/bin/$dll
        "$target-strip" --strip-unneeded -o "$prefix/bin/$dll" "$found"
        echo "$prefix/bin/$dll" >>"$state/runtime.files"
    done
    printf '%s\n' "$runtime_stamp" >"$state/runtime.stamp"
    say "copied the MinGW runtime DLLs"
fi

if ! is_built qcoro "$qcoro_stamp"; then
    forget qcoro
    source=$(tarball_source qcoro "$qcoro_version")
    cmake_component qcoro "$qcoro_stamp" "$source" "${qcoro_switches[@]}"
fi

if ! is_built qtkeychain "$qtkeychain_stamp"; then
    forget qtkeychain
    source=$(tarball_source qtkeychain "$qtkeychain_version")
    cmake_component qtkeychain "$qtkeychain_stamp" "$source" "${qtkeychain_switches[@]}"
fi

make_relocatable
say "complete ($(du -sh "$prefix" | cut -f1))"
finish
