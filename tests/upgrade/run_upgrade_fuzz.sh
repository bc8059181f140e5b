#!/bin/sh
# Builds the upgrade engine's and the package framer's libFuzzer targets with
# clang and runs each for a bounded time.
# Usage: run_upgrade_fuzz.sh <source-root> <work-dir> <seconds-each>
# Exit 77 (skipped) when no clang with libFuzzer is available.
set -eu
SRC=$1
WORK=$2
SECONDS_EACH=$3

CXX=""
for c in clang++ clang++-14; do
    if command -v "$c" >/dev/null 2>&1; then CXX=$c; break; fi
done
if [ -z "$CXX" ]; then
    echo "SKIP: clang++ not found (Debian: clang libclang-rt-14-dev)"
    exit 77
fi
mkdir -p "$WORK"
FLAGS="-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I$SRC"
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$WORK/probe.cpp"
if ! "$CXX" $FLAGS "$WORK/probe.cpp" -o "$WORK/probe" >"$WORK/probe.log" 2>&1; then
    echo "SKIP: $CXX cannot link libFuzzer with the sanitizers (see $WORK/probe.log)"
    exit 77
fi

"$CXX" $FLAGS "$SRC/upgrade/UpgradeEngine.cpp" "$SRC/platform/Translate.cpp" "$SRC/tests/upgrade/UpgradeFuzz.cpp" -o "$WORK/engine_fuzzer"
"$CXX" $FLAGS -DKLB_FUZZ_FRAMER "$SRC/platform/PackageFramer.cpp" "$SRC/tests/upgrade/UpgradeFuzz.cpp" \
    -o "$WORK/framer_fuzzer"

# Seeds: the boot loader's messages, alone, joined and split.
rm -rf "$WORK/engine_seeds" "$WORK/framer_seeds" "$WORK/engine_corpus" "$WORK/framer_corpus"
mkdir -p "$WORK/engine_seeds" "$WORK/framer_seeds" "$WORK/engine_corpus" "$WORK/framer_corpus"
printf '\011#BOOTIN\r\n\011#BOOTST\r\n\011#BOOTGO\r\n\011#BOOTOK\r\n' >"$WORK/engine_seeds/normal"
printf '\022#BOOTIN\r\n#BOOTST\r\n\014xy#BOOTER\r\nAB' >"$WORK/engine_seeds/joined"
printf '\004#BOO\005TIN\r\n\010#BOOTIN\r\011#BOOTXX\r\n' >"$WORK/engine_seeds/split"
printf '\020\000\011#BOOTIN\r\n\024\011#BOOTST\r\n\001\000' >"$WORK/framer_seeds/two"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$WORK"
"$WORK/engine_fuzzer" -error_exitcode=1 -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=1024 -max_len=8192 \
    -print_final_stats=1 "$WORK/engine_corpus" "$WORK/engine_seeds"
exec "$WORK/framer_fuzzer" -error_exitcode=1 -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=1024 -max_len=8192 \
    -print_final_stats=1 "$WORK/framer_corpus" "$WORK/framer_seeds"
