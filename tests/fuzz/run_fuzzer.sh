#!/usr/bin/env bash
# Builds libFuzzer targets in the clang build folder and runs each for a
# bounded time from its seeds (tests/fuzz/Fuzzers.cmake registers the tests).
# Usage: run_fuzzer.sh SOURCE_ROOT FUZZ_BUILD_DIR SECONDS -- NAME SEEDS FLAG... [-- NAME SEEDS FLAG...]
# SEEDS is a folder of inputs or a program that writes them into the folder
# it is given; the FLAGs go to libFuzzer (-max_len=N and the target's own).
# Exit 77 (skipped) when no clang with libFuzzer is available.
set -euo pipefail
SRC=$1
TREE=$2
SECONDS_EACH=$3
shift 3

names=()
seeds=()
flags=()
while [ $# -gt 0 ]; do
    if [ "$1" != "--" ] || [ $# -lt 3 ]; then
        echo "run_fuzzer.sh: expected -- NAME SEEDS FLAG... at '$*'" >&2
        exit 2
    fi
    names+=("$2")
    seeds+=("$3")
    shift 3
    f=""
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        f+="${f:+ }$1"
        shift
    done
    flags+=("$f")
done

CXX=""
for c in clang++ clang++-14; do
    if command -v "$c" >/dev/null 2>&1; then CXX=$c; break; fi
done
if [ -z "$CXX" ]; then
    echo "SKIP: clang++ not found; the fuzz runs need clang with libFuzzer (Debian: clang libclang-rt-14-dev)"
    exit 77
fi
CC=${CXX/clang++/clang}
mkdir -p "$TREE"
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$TREE/probe.cpp"
if ! "$CXX" -fsanitize=fuzzer,address,undefined "$TREE/probe.cpp" -o "$TREE/probe" >"$TREE/probe.log" 2>&1; then
    echo "SKIP: $CXX cannot link libFuzzer with the sanitizers (see $TREE/probe.log)"
    exit 77
fi

# Several fuzz tests run side by side: one of them configures and builds at
# a time, the others then find their targets made or build only theirs.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$SRC}" CCACHE_NOHASHDIR=1
exec 9>"$TREE/.build-lock"
flock 9
if [ ! -f "$TREE/build.ninja" ]; then
    cmake -S "$SRC" -B "$TREE" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
        -DKLB_SANITIZE=fuzzer-no-link,address,undefined -DKLB_FUZZ_BUILD=ON -DKLB_BUILD_BENCH=OFF >"$TREE/configure.log" 2>&1 ||
        { cat "$TREE/configure.log"; rm -f "$TREE/build.ninja"; exit 1; }
fi
cmake --build "$TREE" -j 2 --target "${names[@]}"
flock -u 9

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for i in "${!names[@]}"; do
    name=${names[$i]}
    work=$TREE/runs/$name
    rm -rf "$work"
    mkdir -p "$work/corpus"
    if [ -d "${seeds[$i]}" ]; then
        cp -r "${seeds[$i]}" "$work/seeds"
    else
        "${seeds[$i]}" "$work/seeds"
    fi
    # The code under test bounds its own memory where it must (checked per
    # input in the target); the process limit is a backstop. A finding ends
    # with 1: libFuzzer's own 77 would read as "skipped".
    # shellcheck disable=SC2086
    (cd "$work" && "$TREE/fuzzers/$name" -error_exitcode=1 -max_total_time="$SECONDS_EACH" -timeout=10 \
        -rss_limit_mb=1024 ${flags[$i]} -print_final_stats=1 "$work/corpus" "$work/seeds")
done
