#!/bin/sh
# Builds the decoder's libFuzzer target with clang and runs it for a bounded
# time. Usage: run_fuzz.sh <source-root> <work-dir> <seed-writer> <seconds>
# Exit 77 (skipped) when no clang with libFuzzer is available.
set -eu
SRC=$1
WORK=$2
SEEDS=$3
SECONDS_MAX=$4

CXX=""
for c in clang++ clang++-14; do
    if command -v "$c" >/dev/null 2>&1; then CXX=$c; break; fi
done
if [ -z "$CXX" ]; then
    echo "SKIP: clang++ not found; the decoder fuzz run needs clang with libFuzzer (Debian: clang libclang-rt-14-dev)"
    exit 77
fi
mkdir -p "$WORK"
FLAGS="-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all"

printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$WORK/probe.cpp"
if ! "$CXX" $FLAGS "$WORK/probe.cpp" -o "$WORK/probe" >"$WORK/probe.log" 2>&1; then
    echo "SKIP: $CXX cannot link libFuzzer with the sanitizers (see $WORK/probe.log)"
    exit 77
fi

"$CXX" $FLAGS -I"$SRC" "$SRC/decode/Lasernode.cpp" "$SRC/tests/decode/DecodeFuzz.cpp" -o "$WORK/decode_fuzzer"

rm -rf "$WORK/seeds" "$WORK/corpus"
mkdir -p "$WORK/corpus"
"$SEEDS" "$WORK/seeds"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$WORK"
exec "$WORK/decode_fuzzer" -error_exitcode=1 -max_total_time="$SECONDS_MAX" -timeout=10 -rss_limit_mb=1024 \
    -max_len=4096 -print_final_stats=1 "$WORK/corpus" "$WORK/seeds"
