#!/bin/sh
# Builds the Set page reply fuzzer with clang and runs it for a bounded time
# on a few seed lines. Usage: run_setreply_fuzz.sh <source-root> <work-dir> <seconds>
# Exit 77 (skipped) when no clang with libFuzzer is available.
set -eu
SRC=$1
WORK=$2
SECONDS_MAX=$3

NAME="Set page reply"
. "$SRC/tests/fuzz/fuzz_env.sh"

"$CXX" $FLAGS -I"$SRC" "$SRC/app/SetReply.cpp" "$SRC/tests/app/SetReplyFuzz.cpp" -o "$WORK/setreply_fuzzer"

rm -rf "$WORK/seeds" "$WORK/corpus"
mkdir -p "$WORK/seeds" "$WORK/corpus"
# Byte 0: block-size seed, byte 1: short-line display; then the stream.
printf '\007\000#RSBA,115200\r\n#RSAV,2\r\n#RSOT,3\r\n#RSDT,100\r\n' >"$WORK/seeds/a"
printf '\011\001#RSDIS, 3 0,1 500\r\n#RSDO1,100,300\n#RSDO2,1,4\r#RSOT,261\r\n' >"$WORK/seeds/b"
printf '\003\000#RS\001AV,5\r\n\260\214\201#RSAV,12345678901234567890\r\nab\r\nabc\n' >"$WORK/seeds/c"
head -c 150 /dev/zero | tr '\000' 'x' >"$WORK/seeds/d"

cd "$WORK"
exec "$WORK/setreply_fuzzer" -error_exitcode=1 -max_total_time="$SECONDS_MAX" -timeout=10 -rss_limit_mb=1024 \
    -max_len=4096 -print_final_stats=1 "$WORK/corpus" "$WORK/seeds"
