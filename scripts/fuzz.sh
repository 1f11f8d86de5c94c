#!/usr/bin/env bash
# Builds the SFTP channel's fuzz target with clang and libFuzzer into build/fuzz and fuzzes it.
#
#   scripts/fuzz.sh [SECONDS] [--merge] [LIBFUZZER_FLAG...]
#
# SECONDS (default 600) is the fuzzing time. New inputs go to a working corpus in
# build/fuzz/corpus, which starts from tests/fuzz/corpus and is kept between runs; the repository's
# corpus only changes with --merge, which adds the working inputs that reach new code, minimised.
# Crashes, leaks and time-outs land in build/fuzz/artifacts/ and make the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
merge=0
flags=()
max_len=(-max_len=32768)  # long name lists and several replies in one input; 4096 is the default
for arg in "$@"; do
    case "$arg" in
        --merge) merge=1 ;;
        -max_len=*) max_len=("$arg") ;;
        -*) flags+=("$arg") ;;
        *[!0-9]* | '') echo "usage: $0 [SECONDS] [--merge] [LIBFUZZER_FLAG...]" >&2; exit 2 ;;
        *) seconds=$arg ;;
    esac
done

scripts/install-packages.sh clang-14 libclang-rt-14-dev cmake ninja-build qt6-base-dev qcoro-qt6-dev

build=build/fuzz
tests/fuzz/build-fuzzer.sh "$build"

fuzzer=$build/sftp_channel_fuzzer
mkdir -p "$build/corpus" "$build/artifacts"
# Reads both corpora, writes new inputs only into the first.
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/" "${max_len[@]}" "${flags[@]}" "$build/corpus" tests/fuzz/corpus

if [ "$merge" -eq 1 ]; then
    # Only inputs that reach new code, not new hit counts of known code: the corpus stays small.
    "$fuzzer" -merge=1 -use_counters=0 "${max_len[@]}" -artifact_prefix="$build/artifacts/" tests/fuzz/corpus \
        "$build/corpus"
    echo "The repository's corpus now holds $(ls tests/fuzz/corpus | wc -l) inputs."
fi
