#!/usr/bin/env bash
# Cross-builds PuTTY's psftp.exe from Debian's putty source package with MinGW-w64 and PuTTY's own
# toolchain file, once: the Windows peer that run-bench.sh measures under Wine beside our build.
# Prints the path of psftp.exe. Needs a deb-src entry (scripts/windows-sdk.sh adds one).
#   bench/build-psftp.sh [OUT_DIR]     # default: build/psftp
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/psftp}
version=0.78
exe=$out/build/psftp.exe
if [ -x "$exe" ] && [ "$(cat "$out/version" 2>/dev/null)" = "$version" ]; then
    echo "$exe"
    exit 0
fi

"$root/scripts/install-packages.sh" cmake ninja-build gcc-mingw-w64-x86-64 binutils-mingw-w64-x86-64 curl >&2
rm -rf "$out"
mkdir -p "$out/src"
cd "$out/src"

# apt-get source stops when a mirror lacks the upstream signature, so the files are fetched
# one by one and checked against the checksums that apt holds for them.
uris=$(apt-get source --print-uris "putty" 2>/dev/null | grep "^'" | grep "_$version" || true)
if [ -z "$uris" ]; then
    echo "build-psftp.sh: apt offers no putty $version source (is there a deb-src entry?)" >&2
    exit 1
fi
while read -r uri name _size sum; do
    uri=${uri//\'/}
    case $name in *.asc) continue ;; esac
    curl -sSfL -o "$name" "$uri"
    echo "${sum#SHA256:}  $name" | sha256sum --check --quiet -
done <<<"$uris"

tar -xzf "putty_$version.orig.tar.gz"
mkdir debian
tar -xJf putty_"$version"-*.debian.tar.xz -C debian
cd "putty-$version"
if [ -f ../debian/debian/patches/series ]; then
    while read -r patch; do
        [ -n "$patch" ] && [ "${patch#\#}" = "$patch" ] && patch -p1 -s <"../debian/debian/patches/$patch"
    done <../debian/debian/patches/series
fi
cmake -S . -B "$out/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw.cmake \
    -DCMAKE_BUILD_TYPE=Release >"$out/configure.log"
ninja -C "$out/build" psftp >"$out/build.log"
echo "$version" >"$out/version"
echo "$exe"
