#!/usr/bin/env bash
# Builds the release into BUILD_DIR (without sanitizers or tests) and the Debian package from it;
# prints the package's path last. Quick when nothing has changed.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: build-package.sh BUILD_DIR}

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DQUELM_SANITIZE=OFF -DQUELM_BUILD_TESTS=OFF >/dev/null
fi
ninja -C "$build" -j "$(nproc)" >&2
# Each package is made afresh, so none of an older run's files can stay in it.
rm -rf "$build/_CPack_Packages" "$build"/*.deb
(cd "$build" && cpack -G DEB >&2)
realpath "$build"/*.deb
