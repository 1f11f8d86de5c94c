#!/usr/bin/env bash
# Provides the libssh that the Linux build links against: Debian's libssh source with our patches,
# built once into a prefix in the user's cache (seconds), and prints the prefix as its last line.
# A prefix built with the same version, switches and patches is kept.
#   QUELM_LINUX_LIBSSH   the prefix (default: a folder in the user's cache)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

libssh_version=0.10.6
switches=(
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_LIBDIR=lib
    -DBUILD_SHARED_LIBS=ON
    -DWITH_GCRYPT=OFF
    -DWITH_MBEDTLS=OFF
    -DWITH_GSSAPI=OFF
    # The client's keep-alive (ssh_send_keepalive) is declared and built with the server part.
    -DWITH_SERVER=ON
    -DWITH_PCAP=OFF
    -DWITH_EXAMPLES=OFF
    -DUNIT_TESTING=OFF
    -DCLIENT_TESTING=OFF
)
# The MAC keyed once per key instead of once per packet: on OpenSSL 3 that setup cost more than
# the rest of a small packet's work.
patches=("$root/third_party/libssh-0.10.6-keyed-mac.patch")

say() { echo "linux-libssh: $*" >&2; }

prefix=${QUELM_LINUX_LIBSSH:-${XDG_CACHE_HOME:-$HOME/.cache}/quelm-file/libssh-linux}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
state=$prefix/.state
mkdir -p "$state"
exec 9>"$state/lock"
flock 9

stamp=$(printf '%s\n' "libssh $libssh_version" "${switches[@]}"
    for patch in "${patches[@]}"; do sha256sum "$patch" | sed "s|  .*/|  |"; done)
if [ -f "$state/stamp" ] && [ "$(cat "$state/stamp")" = "$stamp" ] && [ -f "$prefix/lib/pkgconfig/libssh.pc" ]; then
    echo "$prefix"
    exit 0
fi

scripts/install-packages.sh cmake ninja-build pkg-config dpkg-dev patch libssl-dev zlib1g-dev >&2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quelm-linux-libssh.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=scripts/debian-source.sh
. "$root/scripts/debian-source.sh"
offer_debian_sources "libssh $libssh_version-"
source=$(debian_source libssh "$libssh_version")
for patch in "${patches[@]}"; do
    patch -d "$source" -p1 -s --forward <"$patch" || { say "$patch does not apply"; exit 1; }
done

rm -f "$state/stamp"
find "$prefix" -mindepth 1 -maxdepth 1 ! -name .state -exec rm -rf {} +
cmake -S "$source" -B "$scratch/build" -G Ninja -DCMAKE_INSTALL_PREFIX="$prefix" "${switches[@]}" \
    >"$state/build.log" 2>&1 &&
    ninja -C "$scratch/build" -j "$(nproc)" install >>"$state/build.log" 2>&1 || {
    tail -n 30 "$state/build.log" >&2
    say "building libssh failed"
    exit 1
}
printf '%s\n' "$stamp" >"$state/stamp"
say "built libssh $libssh_version with our patches in $prefix"
echo "$prefix"
