#!/usr/bin/env bash
# Every figure the README and docs/figures.md quote, from the current sources: builds the
# benchmarks and programs, runs each benchmark program under bench/ several
# times and prints the medians, then the live CPU of the workstation (three
# runs), `klbtool export` next to `cp` of its output and the export of every
# revolution of a scanner recording. Names the machine and its load first, as
# figures on a shared machine mean little without them.
#   bash bench/figures.sh
# KLB_BUILD_DIR=build-x builds and measures in another build folder (with
# -j1); KLB_REPS sets the repetitions of each benchmark (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${KLB_BUILD_DIR:-build}
REPS=${KLB_REPS:-3}
export KLB_BUILD_DIR=$BUILD

benches=(bench_serialport bench_netline bench_decode bench_graph bench_live_tick bench_record bench_app bench_upgrade)
programs=(klbws klbsim klbtool)

echo "== machine"
echo "cores: $(nproc), CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "load at the start: $(uptime | sed 's/.*load average: //') (1, 5, 15 min)"
echo "build folder: $BUILD, $(date -u '+%Y-%m-%d %H:%M UTC')"

echo "== building"
if [ "$BUILD" = build ]; then
  bash scripts/build.sh --target "${benches[@]}" "${programs[@]}" >/dev/null
else
  [ -f "$BUILD/build.ninja" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD" --target "${benches[@]}" "${programs[@]}" -j1 >/dev/null
fi

# Runs one benchmark program with repetitions and prints the median rows
# (a benchmark that repeats itself prints its own median).
run_bench() {
  local dir=$1 name=$2
  echo "== $dir/$name (median of $REPS)"
  QT_QPA_PLATFORM=offscreen "$BUILD/bench/$dir/$name" --benchmark_repetitions="$REPS" \
    --benchmark_display_aggregates_only=true 2>/dev/null |
    awk '/^Benchmark/ || /_median/ || (/^BM_/ && !/_(mean|stddev|cv)/)'
}
run_bench serial bench_serialport
run_bench platform bench_netline
run_bench decode bench_decode
run_bench graph bench_graph
run_bench graph bench_live_tick
# Instructions do not depend on the load: the live tick under callgrind.
if command -v valgrind >/dev/null; then
  for z in 0 7; do
    for road in 0 1; do
      cg=$(mktemp)
      QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*::LiveTick(*' \
        --callgrind-out-file="$cg" "$BUILD/bench/graph/bench_live_tick" \
        --benchmark_filter="BM_LiveTick30/zoom:$z/road:$road/" >/dev/null 2>&1
      echo "live tick, TimeZoom $z, $([ "$road" = 1 ] && echo road || echo wave) records: $(awk '/^summary:/ { printf "%.2f", $2 / 30 / 1e6 }' "$cg") million instructions per tick (callgrind, 30 ticks)"
      rm -f "$cg"
    done
  done
fi
run_bench record bench_record
run_bench app bench_app
run_bench upgrade bench_upgrade

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "== live CPU of klbws while klbsim streams at 921600 baud (three 20 s runs)"
live=$(mktemp)
trap 'rm -f "$live"' EXIT
for run in 1 2 3; do
  KLB_MEASURE_SECONDS=20 bash bench/app/live_cpu.sh 2>/dev/null | grep -E '^klbws CPU|^  thread' | sed "s/^/run $run: /" | tee -a "$live"
done
all=$(grep 'klbws CPU' "$live" | sed 's/.*baud: \([0-9.]*\) %.*/\1/' | sort -g | tr '\n' ' ')
echo "whole program: median $(grep 'klbws CPU' "$live" | sed 's/.*baud: \([0-9.]*\) %.*/\1/' | median) % of one core (runs: $all)"
for t in $(grep 'thread' "$live" | awk '{ print $4 }' | sort -u); do
  echo "  thread $t: median $(grep "thread $t " "$live" | awk '{ print $5 }' | median) %"
done

echo "== live CPU of klbws at 921600 baud through ser2net on 127.0.0.1, RFC 2217 (three 20 s runs)"
for run in 1 2 3; do
  KLB_VIA=rfc2217 KLB_MEASURE_SECONDS=20 bash bench/app/live_cpu.sh 2>/dev/null | grep -E '^klbws CPU' | sed "s/^/run $run: /" | tee -a "$live.net"
done
echo "whole program through ser2net: median $(sed 's/.*: \([0-9.]*\) % of one core.*/\1/' "$live.net" | median) % of one core"
rm -f "$live.net"

echo "== klbtool export next to cp of its output"
KLB_RUNS=5 bash bench/tools/export_vs_cp.sh

echo "== klbtool export of every revolution of a 32 MiB scanner recording (CSV, PCD) and info --revolutions"
KLB_RUNS=3 bash bench/tools/revolution_export.sh "$BUILD"

echo "== load at the end: $(uptime | sed 's/.*load average: //')"
