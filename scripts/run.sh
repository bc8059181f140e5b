#!/usr/bin/env bash
# Builds the workstation and the simulated sensor, starts the sensor on a
# pseudo-terminal reachable as COM7, and runs the workstation against it.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "klbws needs a graphical display and none is set (DISPLAY is empty)."
  echo "On a machine without one, run it under a virtual X server:"
  echo "  apt-get install -y xvfb && xvfb-run -a -s '-screen 0 1920x1080x24' bash scripts/run.sh"
  exit 1
fi
bash scripts/build.sh --target klbws klbsim
LINK=/tmp/klbsim/ttyKLB0
mkdir -p "$(dirname "$LINK")"
build/klbsim --ini build/klbws.ini --com 7 --link "$LINK" --baud 115200 &
SIM=$!
trap 'kill $SIM 2>/dev/null || true; wait $SIM 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
for _ in $(seq 1 50); do [ -e "$LINK" ] && break; sleep 0.1; done
echo "Simulated sensor on COM7 ($LINK). In the port dialog choose COM7 and confirm."
build/klbws
