# Sourced by the fuzz run scripts: finds a clang++ that links libFuzzer with
# the sanitizers, or exits 77 (skipped). Sets CXX and FLAGS; needs WORK and
# a NAME for the messages.
CXX=""
for c in clang++ clang++-14; do
    if command -v "$c" >/dev/null 2>&1; then CXX=$c; break; fi
done
if [ -z "$CXX" ]; then
    echo "SKIP: clang++ not found; the $NAME fuzz run needs clang with libFuzzer (Debian: clang libclang-rt-14-dev)"
    exit 77
fi
mkdir -p "$WORK"
FLAGS="-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all"
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$WORK/probe.cpp"
if ! "$CXX" $FLAGS "$WORK/probe.cpp" -o "$WORK/probe" >"$WORK/probe.log" 2>&1; then
    echo "SKIP: $CXX cannot link libFuzzer with the sanitizers (see $WORK/probe.log)"
    exit 77
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
