#!/bin/sh
# Compiles and links the Win32 Authenticode adapter with the MinGW-w64 cross compiler, so that it
# keeps building although this system cannot run it. Usage: compile-with-mingw.sh SRC_DIR OUT.exe
# Skips (exit 77) when the compiler is missing, except under CI=true.
set -eu
src=$1
out=$2
here=$(dirname "$0")
compiler=x86_64-w64-mingw32-g++
if ! command -v "$compiler" >/dev/null 2>&1; then
    echo "$compiler is not installed" >&2
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi
"$compiler" -std=c++20 -Wall -Wextra -Werror -municode -I "$src" \
    "$src/platform/windows/authenticode.cpp" "$here/authenticode_check.cpp" -lwintrust -o "$out"
echo "built $out"
