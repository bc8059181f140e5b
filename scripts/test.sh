#!/usr/bin/env bash
# Builds everything and runs every test, then runs the tests again in two
# sanitizer builds:
#   build/       the normal build: every test, the fuzz runs included;
#   build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer: every test
#                but the fuzz runs (those carry both sanitizers already) and
#                the catalogue check (no code runs);
#   build-tsan/  ThreadSanitizer: the tests that run threads (serial engine,
#                acquisition end to end, recorder, the upgrade window's
#                package-mode serial link).
# The first sanitizer report fails the run. KLB_TEST_STAGES (default
# "plain asan tsan") picks stages; each stage prints how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
# Build folders and clones of the same sources share compiled objects.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
STAGES=${KLB_TEST_STAGES:-plain asan tsan}
export QT_QPA_PLATFORM=offscreen
ROOT=$PWD
# Reports go to stderr and end the test at once; leaks count as failures.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$ROOT/scripts/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/scripts/sanitizers/tsan.supp"

stage() {  # stage NAME COMMAND...
  local name=$1 t0
  shift
  t0=$(date +%s)
  echo "=== stage $name"
  "$@"
  echo "=== stage $name took $(($(date +%s) - t0)) s"
}

sanitized_build() {  # sanitized_build DIR SANITIZERS TARGETS...
  local dir=$1 san=$2
  shift 2
  if [ ! -f "$dir/build.ninja" ]; then
    # -O1 with line tables only: half the compile time of -O2 -g, and the
    # sanitizers' reports still name file and line.
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKLB_BUILD_BENCH=OFF \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
      -DKLB_SANITIZE="$san" >/dev/null
  fi
  cmake --build "$dir" --target "$@"
}

plain() {
  bash scripts/build.sh
  (cd build && ctest --output-on-failure -j2)
}

asan() {
  sanitized_build build-asan address,undefined all
  (cd build-asan && ctest --output-on-failure -j2 -LE 'fuzz|source')
}

# The tests whose code runs more than one thread.
TSAN_TESTS=(test_serialport test_netserial test_mainwindow test_record_logfile test_record_stop test_upgrade_commdevice test_upgrade_e2e test_klbtool_info test_klbtool_export test_klbrecd)
tsan() {
  local targets=() regex=""
  for t in "${TSAN_TESTS[@]}"; do
    targets+=("$t")
    regex+="${regex:+|}^$t\$"
  done
  sanitized_build build-tsan thread klbsim klbrecd "${targets[@]}"
  (cd build-tsan && ctest --output-on-failure -j2 -R "$regex")
}

bash scripts/deps.sh
for s in $STAGES; do stage "$s" "$s"; done
