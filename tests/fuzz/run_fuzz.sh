#!/bin/sh
# Builds one of the libFuzzer targets (the file readers, the telnet codec)
# with clang and runs it for a bounded time.
# Usage: run_fuzz.sh <source-root> <work-dir> <zip|ini|telnet> <seconds> <seed-dir-or-writer>
# The seeds are a folder kept in the repository, or a program that writes them.
# Exit 77 (skipped) when no clang with libFuzzer is available.
set -eu
SRC=$1
WORK=$2
TARGET=$3
SECONDS_MAX=$4
SEEDS=$5

NAME=$TARGET
. "$SRC/tests/fuzz/fuzz_env.sh"

case "$TARGET" in
zip)
    "$CXX" $FLAGS -I"$SRC" "$SRC/record/ZipArchive.cpp" "$SRC/record/FilePaths.cpp" \
        "$SRC/platform/RegularFile.cpp" "$SRC/platform/Translate.cpp" \
        "$SRC/tests/fuzz/ZipFuzz.cpp" -o "$WORK/fuzzer" -lminizip -ldeflate -lz
    MAXLEN=8192 ;;
ini)
    "$CXX" $FLAGS -I"$SRC" "$SRC/platform/IniFile.cpp" "$SRC/platform/AtomicFile.cpp" "$SRC/platform/RegularFile.cpp" "$SRC/platform/Translate.cpp" \
        "$SRC/platform/Gbk.cpp" "$SRC/tests/fuzz/IniFuzz.cpp" -o "$WORK/fuzzer"
    MAXLEN=4096 ;;
telnet)
    "$CXX" $FLAGS -I"$SRC" "$SRC/platform/Telnet.cpp" "$SRC/tests/fuzz/TelnetFuzz.cpp" -o "$WORK/fuzzer"
    MAXLEN=4096 ;;
*)
    echo "unknown fuzz target $TARGET" >&2
    exit 2 ;;
esac

rm -rf "$WORK/seeds" "$WORK/corpus"
mkdir -p "$WORK/corpus"
if [ -d "$SEEDS" ]; then
    cp -r "$SEEDS" "$WORK/seeds"
else
    "$SEEDS" "$WORK/seeds"
fi

cd "$WORK"
# The code under test bounds its own memory (checked per input in the
# target); the process limit is a backstop. A finding ends with 1: libFuzzer's
# own 77 would read as "skipped".
exec "$WORK/fuzzer" -error_exitcode=1 -max_total_time="$SECONDS_MAX" -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=256 \
    -max_len="$MAXLEN" -print_final_stats=1 "$WORK/corpus" "$WORK/seeds"
