#!/usr/bin/env bash
# Pictures per second of `klbtool render --every 1` (one polar picture per
# revolution, 1600 x 1000) on a 32 MiB recording of `klbsim --scanner` with
# 5760 points per revolution, and the time of one picture of its last
# revolution. Usage: bash bench/graph/render_rate.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
work=$(mktemp -d /tmp/klb-render-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$build/klbsim" --scanner --step 1 --stdout --fast --count 8388608 2>/dev/null > "$work/scan.000"
revs=$(( $(stat -c %s "$work/scan.000") / 4 / 5785 ))
start=$(date +%s.%N)
n=$("$build/klbtool" render "$work/scan.000" --mode 161 --every 1 -o "$work/p.png" | wc -l)
end=$(date +%s.%N)
echo "recording: 32 MiB, about $revs revolutions of 5760 points"
awk -v n="$n" -v s="$start" -v e="$end" 'BEGIN { printf "--every 1: %d pictures in %.1f s = %.1f pictures/s\n", n, e - s, n / (e - s) }'
start=$(date +%s.%N)
"$build/klbtool" render "$work/scan.000" --mode 161 -o "$work/last.png" > /dev/null
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" 'BEGIN { printf "one picture of the last revolution: %.1f s\n", e - s }'
