#!/usr/bin/env bash
# The recording service under injected faults: klbrecd records four
# simulated sensors on pseudo-terminals while each sensor unplugs its line,
# sends bursts of noise and falls silent every few seconds, for MINUTES
# minutes (default 30). At the end it compares, per port, every byte the
# simulator wrote to its line (its --copy) with what the archives hold:
# bytes may be missing only at an unplug (those the line held when it
# vanished), and only where the service reported the line lost. Prints per
# port: bytes sent, bytes recorded, bytes lost at unplugs, bytes lost
# elsewhere (must be 0), gaps reported against unplugs injected, and the
# time from an unplug to the service's word of it and from a replug to
# recording again; then the service's memory at the start and the end and
# its CPU per port.
#   bash bench/soak.sh [MINUTES]
# KLB_BUILD_DIR=build-x uses another build folder; KLB_SOAK_BAUD sets the
# sensors' rate (default 921600); KLB_SOAK_KEEP=1 keeps the work folder.
set -euo pipefail
cd "$(dirname "$0")/.."
MINUTES=${1:-30}
BUILD=${KLB_BUILD_DIR:-build}
BAUD=${KLB_SOAK_BAUD:-921600}
if [ "$BUILD" = build ]; then
  bash scripts/build.sh --target klbrecd klbsim >/dev/null
else
  cmake --build "$BUILD" --target klbrecd klbsim >/dev/null
fi

work=$(mktemp -d /tmp/klb-soak-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${KLB_SOAK_KEEP:-}" ] && echo "work folder kept: $work" || rm -rf "$work"
}
trap cleanup EXIT

ports=(21 22 23 24)
{
  echo "[Ports]"
  for c in "${ports[@]}"; do echo "COM$c=$work/tty$c"; done
  for c in "${ports[@]}"; do
    mkdir -p "$work/rec$c"
    printf '[Record.COM%s]\nBaud=%s\nFolder=%s\nName=soak%s\nMinFreeMB=0\n' "$c" "$BAUD" "$work/rec$c" "$c"
  done
} > "$work/klbrecd.ini"

# The service's words, each with the host time it came (ms since 1970).
"$BUILD/klbrecd" --settings "$work/klbrecd.ini" 2> >(while IFS= read -r line; do
  printf '%s %s\n' "$(date +%s%3N)" "$line"; done > "$work/service.log") &
svc=$!
pids+=("$svc")
sleep 1

seconds=$((MINUTES * 60))
k=0
for c in "${ports[@]}"; do
  # Every few seconds, each port on its own rhythm.
  "$BUILD/klbsim" --link "$work/tty$c" --baud "$BAUD" --seed "$c" --seconds "$seconds" \
    --unplug-every $((13 + 2 * k)) --unplug-for 1.5 --noise-every $((5 + k)) --noise-bytes 64 \
    --stall-every $((7 + k)) --stall-for 1 \
    --fault-log "$work/faults$c.log" --copy "$work/copy$c.bin" > "$work/sim$c.out" 2>&1 &
  pids+=("$!")
  k=$((k + 1))
done

rss() { awk '/^VmRSS/ { print $2 }' "/proc/$svc/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$svc/stat"; }
sleep 10
rss_start=$(rss)
# The service's resident memory once a minute, to tell growth that levels
# off from growth that goes on.
( m=0; while kill -0 "$svc" 2>/dev/null; do
    printf '%d %s %s\n' "$m" "$(rss)" "$(awk '/^VmHWM/ { print $2 }' "/proc/$svc/status")" >> "$work/rss.log"
    m=$((m + 1)); sleep 60
  done ) &
pids+=("$!")
ticks_start=$(cpu_ticks)
t_start=$(date +%s.%N)
echo "soak: 4 ports at $BAUD baud for $MINUTES min (work folder $work)"
sleep $((seconds > 10 ? seconds - 10 : 0))
for p in "${pids[@]:1:${#ports[@]}}"; do wait "$p" || true; done  # the sensors end by themselves, their lines drained
sleep 2
rss_end=$(rss)
ticks_end=$(cpu_ticks)
t_end=$(date +%s.%N)
threads=$(for t in /proc/$svc/task/*; do printf '%s %s\n' "$(tr ' ' '_' < "$t/comm")" "$(awk '{ print $14 + $15 }' "$t/stat")"; done)
kill -TERM "$svc"
wait "$svc" || true

hz=$(getconf CLK_TCK)
python3 - "$work" "$hz" "$rss_start" "$rss_end" "$ticks_start" "$ticks_end" "$t_start" "$t_end" "$threads" "${ports[@]}" <<'EOF'
import re, sys, zipfile, glob, os, statistics
work, hz = sys.argv[1], int(sys.argv[2])
rss0, rss1, tk0, tk1 = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
t0, t1 = float(sys.argv[7]), float(sys.argv[8])
threads = sys.argv[9]
ports = sys.argv[10:]
log = open(os.path.join(work, "service.log"), encoding="utf-8", errors="replace").read().splitlines()

def recorded(c):
    data = b""
    zips = sorted(glob.glob(os.path.join(work, "rec" + c, "*.Zip")),
                  key=lambda p: (0 if re.search(r"-\d{6}\.Zip$", p) else int(re.search(r"\.(\d{3})\.Zip$", p).group(1))))
    for z in zips:
        with zipfile.ZipFile(z) as f:
            for n in f.namelist():
                if re.search(r"\.\d{3}$", n):
                    data += f.read(n)
    for loose in sorted(glob.glob(os.path.join(work, "rec" + c, "*.[0-9][0-9][0-9]"))):
        data += open(loose, "rb").read()
    return data

rows = []
delays_lost, delays_back = [], []
total_outside = 0
for c in ports:
    sent = open(os.path.join(work, "copy%s.bin" % c), "rb").read()
    events = [l.split(" ", 4) for l in open(os.path.join(work, "faults%s.log" % c)).read().splitlines()]
    unplugs = [(int(e[0]), int(e[3])) for e in events if e[2] == "unplug"]
    replugs = [int(e[0]) for e in events if e[2] == "replug"]
    stop_ms = max([int(e[0]) for e in events if e[2] == "stop"] or [1 << 62])
    rec = recorded(c)
    # The stream cut at each unplug: of each piece the recording may hold
    # a prefix (what was read before the line vanished), of the last all.
    cuts = [0] + [o for _, o in unplugs] + [len(sent)]
    r = 0
    lost_at_unplugs = 0
    outside = 0
    for k in range(len(cuts) - 1):
        piece = sent[cuts[k]:cuts[k + 1]]
        # Longest prefix of the piece that the recording holds at r.
        lo, hi = 0, min(len(piece), len(rec) - r)
        while lo < hi:
            mid = (lo + hi + 1) // 2
            if rec[r:r + mid] == piece[:mid]:
                lo = mid
            else:
                hi = mid - 1
        n = lo
        # Where the next piece begins in the recording: a few bytes of it may
        # look like the lost tail of this one, so step back until it fits.
        if k < len(cuts) - 2:
            nxt = sent[cuts[k + 1]:cuts[k + 2]][:256]
            for d in range(0, min(n, 4096) + 1):
                if rec[r + n - d:r + n - d + len(nxt)] == nxt:
                    n -= d
                    break
        r += n
        if k < len(cuts) - 2:
            lost_at_unplugs += len(piece) - n
        else:
            outside += len(piece) - n
    outside += len(rec) - r  # recorded bytes that were never sent
    total_outside += outside
    # The line's end when the sensor stops is no injected unplug.
    lost_lines = [l for l in log if (": COM%s: line lost" % c) in l and int(l.split(" ", 1)[0]) < stop_ms]
    back_lines = [l for l in log if (": COM%s: line back" % c) in l]
    for ms, _ in unplugs:
        later = [int(l.split(" ", 1)[0]) for l in lost_lines if int(l.split(" ", 1)[0]) >= ms]
        if later and later[0] - ms < 10000:
            delays_lost.append(later[0] - ms)
    for ms in replugs:
        later = [int(l.split(" ", 1)[0]) for l in back_lines if int(l.split(" ", 1)[0]) >= ms]
        if later and later[0] - ms < 10000:
            delays_back.append(later[0] - ms)
    rows.append((c, len(sent), len(rec), lost_at_unplugs, outside, len(lost_lines), len(unplugs)))

print("| port | bytes sent | bytes recorded | lost at unplugs | lost elsewhere | gaps reported / unplugs injected |")
print("|---|---|---|---|---|---|")
for c, s, rcd, lu, o, g, u in rows:
    print("| COM%s | %d | %d | %d | %d | %d / %d |" % (c, s, rcd, lu, o, g, u))
secs = t1 - t0
cpu = (tk1 - tk0) / hz / secs * 100
print("service memory (RSS): %d KiB after 10 s, %d KiB at the end (%.0f KiB a port)" % (rss0, rss1, rss1 / len(ports)))
samples = [l.split() for l in open(os.path.join(work, "rss.log")).read().splitlines() if len(l.split()) == 3]
if samples:
    print("service memory once a minute (minute: RSS KiB, peak KiB): " + ", ".join("%s: %s/%s" % (m, r, h) for m, r, h in samples))
    half = [int(r) for m, r, h in samples[len(samples) // 2:]]
    print("second half of the run: RSS from %d to %d KiB (max %d)" % (half[0], half[-1], max(half)))
print("service CPU: %.2f %% of one core for %d ports, %.2f %% a port (over %.0f s)" % (cpu, len(ports), cpu / len(ports), secs))
print("threads (CPU seconds over the whole run): " + ", ".join(
    "%s %.1f" % (n, int(t) / hz) for n, t in (l.split(" ") for l in threads.splitlines())))
if delays_lost:
    print("unplug to the service's word of it: median %d ms (max %d, %d unplugs)" % (statistics.median(delays_lost), max(delays_lost), len(delays_lost)))
if delays_back:
    print("replug to recording again: median %d ms (max %d)" % (statistics.median(delays_back), max(delays_back)))
print("RESULT: " + ("PASS, 0 bytes lost outside reported gaps" if total_outside == 0 and all(g == u for _, _, _, _, _, g, u in rows)
                    else "FAIL: %d bytes lost outside reported gaps" % total_outside))
EOF
