#!/usr/bin/env bash
# `klbtool export --revolution all` (every revolution into a folder, as CSV
# and as PCD) and `klbtool info --revolutions` on a 32 MiB recording of
# `klbsim --scanner` (4-byte frames, 5760 points per revolution): each run
# KLB_RUNS times (default 3), the median wall time printed with the
# revolutions and the megabytes (10^6 bytes) of input it comes to per
# second, and the files the export wrote. The recording is in the page
# cache (just written); each export writes into a folder emptied before it.
# Usage: bash bench/tools/revolution_export.sh [BUILD_DIR]
# KLB_WORK_DIR sets the folder the files are written to (default /tmp).
set -euo pipefail
build=${1:-${KLB_BUILD_DIR:-build}}
runs=${KLB_RUNS:-3}
for p in klbsim klbtool; do
  [ -x "$build/$p" ] || { echo "no $build/$p: build it first (bash scripts/build.sh --target klbsim klbtool)" >&2; exit 1; }
done
work=$(mktemp -d "${KLB_WORK_DIR:-/tmp}/klb-revolution-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

"$build/klbsim" --scanner --step 1 --stdout --fast --count 8388608 2>/dev/null >"$work/scan.000"
bytes=$(stat -c %s "$work/scan.000")
"$build/klbtool" info "$work/scan.000" --revolutions >"$work/revolutions.csv"
revs=$(($(wc -l <"$work/revolutions.csv") - 1))

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Wall, user and system seconds of one command, its output to /dev/null.
timed() {
  local TIMEFORMAT='%R %U %S'
  { time "$@" >/dev/null; } 2>&1
}
# Runs a command $runs times (the output folder emptied before each) and
# prints its medians and rates under the label $1.
measure() {
  local label=$1; shift
  local times="$work/times"
  : >"$times"
  for _ in $(seq 1 "$runs"); do
    rm -rf "$work/out"
    timed "$@" >>"$times"
  done
  local wall user sys
  wall=$(awk '{ print $1 }' "$times" | median)
  user=$(awk '{ print $2 }' "$times" | median)
  sys=$(awk '{ print $3 }' "$times" | median)
  awk -v l="$label" -v w="$wall" -v u="$user" -v s="$sys" -v r="$revs" -v b="$bytes" -v n="$runs" \
    'BEGIN { printf "%s, median of %d: %.3f s (user %.3f s, sys %.3f s) = %.0f revolutions/s, %.1f MB/s of input\n", l, n, w, u, s, r / w, b / 1e6 / w }'
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "recording: $bytes bytes ($((bytes / 4)) frames of 4 bytes), $revs complete revolutions of 5760 points"
measure "export --revolution all --format csv" "$build/klbtool" export "$work/scan.000" --revolution all --format csv -o "$work/out"
echo "  files written: $(find "$work/out" -type f | wc -l), $(du -sb "$work/out" | cut -f1) bytes"
measure "export --revolution all --format pcd" "$build/klbtool" export "$work/scan.000" --revolution all --format pcd -o "$work/out"
echo "  files written: $(find "$work/out" -type f | wc -l), $(du -sb "$work/out" | cut -f1) bytes"
measure "info --revolutions" "$build/klbtool" info "$work/scan.000" --revolutions
echo "load average (1, 5, 15 min) before the runs: $load_before; after: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors"
