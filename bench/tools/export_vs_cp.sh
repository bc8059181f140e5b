#!/usr/bin/env bash
# `klbtool export` of a 32 MiB raw segment (11.2 million 3-byte frames from
# klbsim) into a file, next to `cp` of that output file: each timed several
# times, medians printed (wall time, and the export's user and system time).
#   bash bench/tools/export_vs_cp.sh
# KLB_BUILD_DIR=build-x uses the programs of another build folder; KLB_RUNS
# sets the number of runs (default 5); KLB_WORK_DIR the folder the files are
# written to (default: the build folder, on the disk the build uses).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${KLB_BUILD_DIR:-build}
RUNS=${KLB_RUNS:-5}
if [ "$BUILD" = build ]; then
  bash scripts/build.sh --target klbtool klbsim >/dev/null
elif [ -f "$BUILD/build.ninja" ]; then
  cmake --build "$BUILD" --target klbtool klbsim -j1 >/dev/null
fi
work=$(mktemp -d "${KLB_WORK_DIR:-$BUILD}/export-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$BUILD/klbsim" --stdout --fast --count 11184810 >"$work/seg.000" 2>/dev/null
"$BUILD/klbtool" export "$work/seg.000" >"$work/out.csv"  # warms the caches

# Seconds (wall, user, system) of one command, its output to $2.
timed() {
  local out=$1; shift
  rm -f "$out"
  local TIMEFORMAT='%R %U %S'
  { time "$@" >"$out"; } 2>&1
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
: >"$work/export.t"
: >"$work/cp.t"
for _ in $(seq 1 "$RUNS"); do
  timed "$work/out.csv" "$BUILD/klbtool" export "$work/seg.000" >>"$work/export.t"
  rm -f "$work/copy.csv"
  { TIMEFORMAT='%R %U %S'; time cp "$work/out.csv" "$work/copy.csv"; } 2>>"$work/cp.t"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
records=$(($(wc -l <"$work/out.csv") - 1))
bytes=$(stat -c %s "$work/out.csv")
ew=$(awk '{ print $1 }' "$work/export.t" | median)
eu=$(awk '{ print $2 }' "$work/export.t" | median)
es=$(awk '{ print $3 }' "$work/export.t" | median)
cw=$(awk '{ print $1 }' "$work/cp.t" | median)
echo "klbtool export, 32 MiB segment ($records records, $bytes bytes of CSV), median of $RUNS: ${ew} s (user ${eu} s, sys ${es} s)"
echo "cp of its output, median of $RUNS: ${cw} s"
awk -v e="$ew" -v c="$cw" 'BEGIN { printf "export / cp: %.2f\n", e / c }'
echo "load average (1, 5, 15 min) before the runs: $load_before; after: $load_after; $(nproc) processors"
