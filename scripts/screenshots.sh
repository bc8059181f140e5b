#!/usr/bin/env bash
# The README's pictures of the windows, in Chinese and in English:
#   docs/main-window-zh.png, docs/main-window-en.png   the real program on a
#       virtual X server, live against klbsim, its graph menu open;
#   docs/set-page-zh.png, docs/set-page-en.png         the Set page after
#       "读取设置" against klbsim (the Set page end-to-end test grabs it);
#   docs/upgrade-zh.png, docs/upgrade-en.png           the upgrade window as it
#       opens, its first lines in the message list (the upgrade window's language test grabs it).
# Each language is chosen as an operator chooses it: [Main] Language= in the
# settings file.
#   bash scripts/screenshots.sh [OUT_DIR]      (default docs)
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=$(realpath -m "${1:-docs}")
mkdir -p "$OUT"
bash scripts/build.sh --target klbws klbsim klbws_lrelease test_mainwindow test_upgrade_window >/dev/null
for p in xvfb xdotool imagemagick; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$p" >/dev/null
done

# A text as the catalogue of `lang` shows it (the source text for zh).
shown() {  # shown LANG CONTEXT SOURCE
  [ "$1" = zh ] && { printf '%s' "$3"; return; }
  python3 - "translations/klbws_$1.ts" "$2" "$3" <<'PY'
import sys
import xml.etree.ElementTree as ET
path, context, source = sys.argv[1:]
for c in ET.parse(path).getroot().iter("context"):
    if c.findtext("name") == context:
        for m in c.iter("message"):
            if m.findtext("source") == source:
                print(m.findtext("translation"), end="")
                sys.exit(0)
sys.exit(f"{path}: no {context} text {source!r}")
PY
}

work=$(mktemp -d)
cleanup() {
  kill "${WS:-}" "${SIM:-}" "${XV:-}" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

main_window() {  # main_window LANG
  local lang=$1 dlg win display
  mkdir -p "$work/$lang"
  cp build/klbws build/klbws_*.qm "$work/$lang/"
  printf '[Main]\r\nLanguage=%s\r\nBandRate=921600\r\n' "$lang" > "$work/$lang/klbws.ini"
  display=:$((70 + RANDOM % 20))
  Xvfb "$display" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
  XV=$!
  export DISPLAY=$display
  sleep 1
  build/klbsim --ini "$work/$lang/klbws.ini" --com 7 --link "$work/$lang/ttyKLB" --baud 921600 >/dev/null &
  SIM=$!
  for _ in $(seq 1 50); do [ -e "$work/$lang/ttyKLB" ] && break; sleep 0.1; done
  "$work/$lang/klbws" >/dev/null 2>&1 &
  WS=$!
  dlg=$(xdotool search --sync --name "^$(shown "$lang" TSetPortForm 串口设置窗口)\$" | head -n1)
  xdotool windowactivate --sync "$dlg" 2>/dev/null || xdotool windowfocus --sync "$dlg"
  sleep 0.5
  xdotool key shift+Tab
  sleep 0.3
  xdotool key ctrl+a
  xdotool type --delay 50 COM7
  xdotool key Return
  sleep 4
  for _ in 1 2 3; do xdotool mousemove 353 24 click 1; sleep 0.2; done  # time zoomed out
  for _ in 1 2 3 4 5 6; do xdotool mousemove 443 24 click 1; sleep 0.2; done  # distance zoomed out
  sleep 3
  # The graph menu: a right-click in the graph's top left corner.
  xdotool mousemove 25 150 click 3
  sleep 1
  import -display "$display" -window root "$OUT/main-window-$lang.png"
  echo "screenshot: $OUT/main-window-$lang.png"
  kill "$WS" "$SIM" "$XV" 2>/dev/null || true
  wait "$WS" "$SIM" "$XV" 2>/dev/null || true
}

for lang in zh en; do
  main_window "$lang"
  (cd build && KLB_BUILD_DIR=$PWD QT_QPA_PLATFORM=offscreen KLB_SHOT_LANGUAGE=$lang \
    KLB_SETPAGE_SHOT="$OUT/set-page-$lang.png" ./tests/app/test_mainwindow \
    --gtest_filter='*SetPageReadsChangesAndReadsBackTheSimulatedSensor' >/dev/null)
  echo "screenshot: $OUT/set-page-$lang.png"
done
(cd build && KLB_BUILD_DIR=$PWD QT_QPA_PLATFORM=offscreen KLB_UPGRADE_SHOTS="$OUT" ./tests/upgrade/test_upgrade_window \
  --gtest_filter='*TheChosenLanguageNamesTheWindowAndItsPortTexts' >/dev/null)
echo "screenshots: $OUT/upgrade-zh.png $OUT/upgrade-en.png"
