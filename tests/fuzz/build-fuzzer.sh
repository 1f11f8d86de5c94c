#!/bin/sh
# Builds the SFTP channel's libFuzzer target with clang-14 into BUILD_DIR; with --replay, then
# runs every file of the corpus through it once, without fuzzing, so that a source missing from
# tests/fuzz/CMakeLists.txt or a fault in the corpus fails the test suite.
#
#   build-fuzzer.sh BUILD_DIR [--replay]
#
# Skips (exit 77) when clang-14 is missing, except under CI=true.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$1
replay=${2:-}

if ! command -v clang++-14 >/dev/null 2>&1; then
    echo "clang++-14 is not installed" >&2
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14
fi
ninja -C "$build"

if [ "$replay" = --replay ]; then
    # Each file as it is stored (a corpus folder would be cut at -max_len).
    "$build/sftp_channel_fuzzer" -timeout=10 -rss_limit_mb=2048 "$here"/corpus/*
fi
