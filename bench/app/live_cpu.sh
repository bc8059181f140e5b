#!/usr/bin/env bash
# CPU used by the real workstation while the simulated sensor streams at the
# rate of 921600 baud, measured from /proc over a fixed window, on a virtual
# X server. Optional first argument: a path for a screenshot of the live
# window taken at the end.
#   bash bench/app/live_cpu.sh [shot.png]
# KLB_BUILD_DIR=build-x measures the programs of another build folder (built
# there with -j1); KLB_MEASURE_SECONDS sets the window (default 30 s).
# KLB_VIA=rfc2217 or KLB_VIA=tcp puts a ser2net on 127.0.0.1 between the
# simulator's line and the workstation (COM7 then names its address).
# KLB_SIM_ARGS adds options to the simulator (KLB_SIM_ARGS="--scanner --step 1"
# for a scanner of 5760 points a revolution). KLB_MODE_WINDOW=M has the
# display-mode window open in mode M (161 polar, 130 vehicles, ...) at
# 1600 x 1000 beside the main window. KLB_RECORD=1 starts a recording (the
# tool bar's record button, a file in the work folder) before measuring.
# KLB_BAUD sets the simulator's rate (default 921600).
set -euo pipefail
cd "$(dirname "$0")/../.."
SHOT=${1:-}
SECONDS_MEASURED=${KLB_MEASURE_SECONDS:-30}
BUILD=${KLB_BUILD_DIR:-build}
if [ "$BUILD" = build ]; then
  bash scripts/build.sh --target klbws klbsim >/dev/null
elif [ -f "$BUILD/build.ninja" ]; then
  cmake --build "$BUILD" --target klbws klbsim -j1 >/dev/null
fi  # otherwise a folder holding the two programs, used as it is
for p in xvfb xdotool imagemagick; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$p" >/dev/null
done

work=$(mktemp -d)
cleanup() {
  kill "${WS:-}" "${SIM:-}" "${S2N:-}" "${XV:-}" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A private copy of the executable keeps its settings file private too.
cp "$BUILD/klbws" "$work/klbws"
printf '[Main]\r\nBandRate=921600\r\n' > "$work/klbws.ini"
if [ -n "${KLB_MODE_WINDOW:-}" ]; then
  printf '[DisplayMode]\r\nOpen=1\r\nMode=%s\r\nPanels=2\r\nLeft=0\r\nTop=0\r\nWidth=1600\r\nHeight=1000\r\n' \
    "$KLB_MODE_WINDOW" >> "$work/klbws.ini"
fi
display=:$((70 + RANDOM % 20))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
XV=$!
export DISPLAY=$display
sleep 1
# shellcheck disable=SC2086 # the options are words
"$BUILD/klbsim" --ini "$work/klbws.ini" --com 7 --link "$work/ttyKLB" --baud "${KLB_BAUD:-921600}" ${KLB_SIM_ARGS:-} >/dev/null &
SIM=$!
for _ in $(seq 1 50); do [ -e "$work/ttyKLB" ] && break; sleep 0.1; done
if [ -n "${KLB_VIA:-}" ]; then
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  accepter="tcp,127.0.0.1,$port"
  [ "$KLB_VIA" = rfc2217 ] && accepter="telnet(rfc2217),$accepter"
  printf 'connection: &c\n  accepter: %s\n  connector: serialdev,%s,921600n81,local\n' \
    "$accepter" "$(readlink -f "$work/ttyKLB")" > "$work/ser2net.yaml"
  ser2net -n -c "$work/ser2net.yaml" -P "$work/ser2net.pid" >/dev/null 2>&1 &
  S2N=$!
  sleep 1
  sed -i "s|^COM7=.*|COM7=$KLB_VIA://127.0.0.1:$port\r|" "$work/klbws.ini"
fi

${KLB_TASKSET:-} "$work/klbws" >/dev/null 2>&1 &
WS=$!
dlg=$(xdotool search --sync --name '串口设置窗口' | head -n1)
xdotool windowactivate --sync "$dlg" 2>/dev/null || xdotool windowfocus --sync "$dlg"
sleep 0.5
xdotool key shift+Tab        # into the port box (it refills itself)
sleep 0.3
xdotool key ctrl+a
xdotool type --delay 50 COM7
xdotool key Return
sleep 5                      # connected, display warmed up
if [ -n "${KLB_RECORD:-}" ]; then
  xdotool mousemove 64 24 click 1   # the record button, second on the tool bar
  sleep 1.5
  xdotool type --delay 20 "$work/run.Zip"
  xdotool key Return
  sleep 2
  ls "$work"/run.* >/dev/null 2>&1 || echo "live_cpu.sh: the recording did not start" >&2
fi

ticks() { awk '{print $14 + $15}' "/proc/$WS/stat"; }
threads() { for t in /proc/$WS/task/*; do printf '%s %s %s\n' "${t##*/}" "$(tr ' ' '_' <"$t/comm")" "$(awk '{print $14 + $15}' "$t/stat")"; done; }
hz=$(getconf CLK_TCK)
t0=$(ticks); s0=$(date +%s.%N); threads > "$work/threads0"
if [ -n "${KLB_STRACE_OUT:-}" ]; then
  timeout "$SECONDS_MEASURED" strace ${KLB_STRACE_OPTS:--c} -f -o "$KLB_STRACE_OUT" -p "$WS" >/dev/null 2>&1 || true
elif [ -n "${KLB_PERF_OUT:-}" ]; then
  perf record -g -o "$KLB_PERF_OUT" -p "$WS" -- sleep "$SECONDS_MEASURED" >/dev/null 2>&1
else
  sleep "$SECONDS_MEASURED"
fi
t1=$(ticks); s1=$(date +%s.%N); threads > "$work/threads1"
awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s0="$s0" -v s1="$s1" \
  -v via="${KLB_VIA:+ through ser2net ($KLB_VIA)}" \
  -v what="${KLB_SIM_ARGS:+ (klbsim $KLB_SIM_ARGS)}${KLB_MODE_WINDOW:+, display-mode window open in mode $KLB_MODE_WINDOW}" \
  -v baud="${KLB_BAUD:-921600}" -v rec="${KLB_RECORD:+, recording}" \
  'BEGIN { printf "klbws CPU at %s baud%s%s%s: %.2f %% of one core over %.1f s\n", baud, via, what, rec, 100 * (b - a) / hz / (s1 - s0), s1 - s0 }'
# Per thread, matched by thread id (the GUI thread carries the program's
# name); a thread started during the window counts from zero, one that ended
# is missing here but counted in the total above.
awk -v hz="$hz" -v s0="$s0" -v s1="$s1" 'NR == FNR { before[$1] = $3; next }
  { d = $3 - before[$1]; if (d > 0) printf "  thread %-16s %.2f %%\n", $2, 100 * d / hz / (s1 - s0) }' \
  "$work/threads0" "$work/threads1"
if [ -n "$SHOT" ]; then
  # KLB_ZOOM_OUT_CLICKS=N clicks the "zoom time out" button N times first,
  # so that passing vehicles (seconds of data) fit the picture.
  for _ in $(seq 1 "${KLB_ZOOM_OUT_CLICKS:-0}"); do xdotool mousemove 353 24 click 1; sleep 0.2; done
  sleep 1
  import -display "$display" -window root "$SHOT"
  echo "screenshot: $SHOT"
fi
