#!/usr/bin/env bash
# Makes the Debian package from what BUILD_DIR already holds (no build, no
# system install), or takes the package named by KLB_DEB, unpacks it into a
# temporary folder and checks it:
#   - the file list, and the icons' PNG sizes;
#   - the Depends field: the expected packages, and every library the
#     programs link is provided by one of them (dpkg -S);
#   - the unpacked klbtool, klbsim and klbrecd run against the system's
#     libraries, klbtool finding its renderer in usr/libexec/klbws;
#   - the recording service's unit passes systemd-analyze verify (where
#     that runs), pointed at the unpacked klbrecd.
# Prints the package's installed size. Exit 77 (skipped) without dpkg-deb.
set -uo pipefail
BUILD_DIR=$1
command -v dpkg-deb >/dev/null || { echo "dpkg-deb is missing: skipped"; exit 77; }

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

DEB=${KLB_DEB:-}
if [ -z "$DEB" ]; then
  for f in klbws klbsim klbtool klbrecd klbtool-render packaging/icons/256x256/apps/klbws.png packaging/man/klbtool.1.gz; do
    [ -e "$BUILD_DIR/$f" ] || { echo "FAIL: $BUILD_DIR/$f is not built (build everything first)"; exit 1; }
  done
  if ! cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$TMP/out" >"$TMP/cpack.log" 2>&1; then
    cat "$TMP/cpack.log"
    echo "FAIL: cpack could not make the package"
    exit 1
  fi
  DEB=$(ls "$TMP"/out/klbws_*.deb 2>/dev/null | head -n 1)
  [ -n "$DEB" ] || { cat "$TMP/cpack.log"; echo "FAIL: no klbws_*.deb made"; exit 1; }
fi
echo "package: $(basename "$DEB")"
ROOT=$TMP/root
dpkg-deb -x "$DEB" "$ROOT" || { echo "FAIL: dpkg-deb -x"; exit 1; }

# --- file list -------------------------------------------------------------
expected=(
  ./lib/systemd/system/klbrec@.service
  ./usr/bin/klbrecd
  ./usr/bin/klbsim
  ./usr/bin/klbtool
  ./usr/bin/klbws
  ./usr/share/doc/klbws/examples/klbrecd.ini
  ./usr/share/man/man8/klbrecd.8.gz
  ./usr/libexec/klbws/klbtool-render
  ./usr/share/applications/klbws.desktop
  ./usr/share/doc/klbws/README.md
  ./usr/share/klbws/translations/klbws_en.qm
)
for s in 16 22 24 32 48 64 128 256; do expected+=("./usr/share/icons/hicolor/${s}x${s}/apps/klbws.png"); done
# The README's chapters and their pictures, beside it.
for f in "$(dirname "$0")"/../../docs/*.md "$(dirname "$0")"/../../docs/*.png; do
  expected+=("./usr/share/doc/klbws/docs/$(basename "$f")")
done
for m in klbsim klbtool klbws; do expected+=("./usr/share/man/man1/$m.1.gz"); done
actual=$(cd "$ROOT" && find . -type f -o -type l | LC_ALL=C sort)
wanted=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
if [ "$actual" != "$wanted" ]; then
  fail "file list differs (< expected, > packaged):"
  diff <(echo "$wanted") <(echo "$actual") | grep '^[<>]'
fi
programs=(usr/bin/klbws usr/bin/klbsim usr/bin/klbtool usr/bin/klbrecd usr/libexec/klbws/klbtool-render)
for f in "${programs[@]}"; do
  [ -x "$ROOT/$f" ] || fail "$f is not executable"
done
for s in 16 22 24 32 48 64 128 256; do
  png=$ROOT/usr/share/icons/hicolor/${s}x${s}/apps/klbws.png
  head=$(od -An -tx1 -N8 "$png" 2>/dev/null | tr -d ' \n')
  dims=$(od -An -tu4 --endian=big -j16 -N8 "$png" 2>/dev/null | xargs)
  [ "$head" = "89504e470d0a1a0a" ] || fail "$png is not a PNG file"
  [ "$dims" = "$s $s" ] || fail "$png is ${dims:-unreadable}, not $s x $s"
done
desktop=$ROOT/usr/share/applications/klbws.desktop
for line in "Type=Application" "Exec=klbws" "Icon=klbws" "Terminal=false"; do
  grep -qx "$line" "$desktop" || fail "desktop entry lacks $line"
done
grep -q '^Name=.' "$desktop" && grep -q '^Comment=.' "$desktop" && grep -q '^Categories=.*;' "$desktop" ||
  fail "desktop entry lacks a name, comment or categories"
# Debian's validator (desktop-file-utils, installed by scripts/deps.sh).
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
else
  fail "desktop-file-validate is missing (package desktop-file-utils)"
fi
for m in klbsim.1 klbtool.1 klbws.1 klbrecd.8; do
  section=${m##*.}
  page=$ROOT/usr/share/man/man$section/$m.gz
  upper=$(echo "${m%.*}" | tr a-z A-Z)
  gzip -dc "$page" 2>/dev/null | grep -q "^\.TH $upper $section " || fail "$m.gz is not a section $section manual page"
  if command -v groff >/dev/null; then
    warnings=$(gzip -dc "$page" | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "$m: $warnings"
  fi
done

# --- dependencies ----------------------------------------------------------
depends=$(dpkg-deb -f "$DEB" Depends)
echo "Depends: $depends"
names=$(echo "$depends" | tr ',' '\n' | sed 's/(.*)//; s/|.*//; s/ //g' | grep . | LC_ALL=C sort)
want_names=$(printf '%s\n' libc6 libgcc-s1 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 \
  libqt6serialport6 libxcb1 libx11-6 libminizip1 libdeflate0 zlib1g libsystemd0 fonts-wqy-microhei | LC_ALL=C sort)
[ "$names" = "$want_names" ] || { fail "Depends names differ (< expected, > packaged):"; diff <(echo "$want_names") <(echo "$names") | grep '^[<>]'; }
# Every library a program links must come from a package it depends on.
# (One dpkg -S for all of them: it is slow to start. Debian 12 merges /lib
# into /usr/lib, and dpkg knows each file under one of the two names.)
if command -v readelf >/dev/null && command -v dpkg >/dev/null; then
  links=()  # "program library path"
  for f in "${programs[@]}"; do
    bin=$ROOT/$f
    resolved=$(ldd "$bin")
    for lib in $(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      path=$(echo "$resolved" | awk -v l="$lib" '$1 == l && $3 ~ /^\// { print $3 }')
      [ -n "$path" ] || continue  # the dynamic loader itself
      links+=("$f $lib $(readlink -f "$path")")
    done
  done
  queries=()
  for l in "${links[@]}"; do
    real=${l##* }
    queries+=("$real" "${real/#\/usr\/lib\//\/lib/}" "${real/#\/lib\//\/usr\/lib/}")
  done
  # klbtool starts without the graphics libraries (its renderer has them);
  # the recording service has no Qt at all.
  for l in "${links[@]}"; do
    case $l in "usr/bin/klbtool libQt"* | "usr/bin/klbrecd libQt"*) fail "${l%% *} links ${l#* }" ;; esac
  done
  owners=$(dpkg -S "${queries[@]}" 2>/dev/null)
  for l in "${links[@]}"; do
    read -r f lib real <<<"$l"
    owner=$(echo "$owners" | awk -F': ' -v a="$real" -v b="${real/#\/usr\/lib\//\/lib/}" -v c="${real/#\/lib\//\/usr\/lib/}" \
      '$2 == a || $2 == b || $2 == c { sub(/:.*/, "", $1); print $1; exit }')
    [ -n "$owner" ] || { fail "$f links $lib ($real), which no package owns"; continue; }
    grep -qx "$owner" <<<"$names" || fail "$f links $lib from $owner, which Depends lacks"
  done
fi

# --- the unpacked programs run ---------------------------------------------
out=$(env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen "$ROOT/usr/bin/klbtool" --help 2>&1)
code=$?
[ $code -eq 0 ] && echo "$out" | grep -q "klbtool export FILE" ||
  fail "unpacked klbtool --help: exit $code: $out"
out=$(env -u LD_LIBRARY_PATH "$ROOT/usr/bin/klbsim" --help 2>&1)
code=$?
[ $code -eq 0 ] && echo "$out" | grep -q "Usage: klbsim" || fail "unpacked klbsim --help: exit $code: $out"
out=$(env -u LD_LIBRARY_PATH "$ROOT/usr/bin/klbtool" render --help 2>&1)
code=$?
[ $code -eq 0 ] && echo "$out" | grep -q "usage: klbtool render FILE" ||
  fail "unpacked klbtool render --help (through usr/libexec/klbws/klbtool-render): exit $code: $out"
# The helper finds the installed catalogue from usr/libexec/klbws.
env -u LD_LIBRARY_PATH "$ROOT/usr/bin/klbsim" --stdout --fast --count 2000 >"$TMP/plain.000" 2>/dev/null
out=$(env -u LD_LIBRARY_PATH "$ROOT/usr/bin/klbtool" render "$TMP/plain.000" --mode 160 --language en -o "$TMP/plain.png" 2>&1 >/dev/null)
code=$?
[ $code -eq 0 ] && [ -z "$out" ] || fail "unpacked klbtool render --language en: exit $code: $out"
out=$(env -u LD_LIBRARY_PATH "$ROOT/usr/bin/klbrecd" --help 2>&1)
code=$?
[ $code -eq 0 ] && echo "$out" | grep -q "usage: klbrecd" || fail "unpacked klbrecd --help: exit $code: $out"
out=$(env -u LD_LIBRARY_PATH "$ROOT/usr/bin/klbrecd" --settings "$ROOT/usr/share/doc/klbws/examples/klbrecd.ini" --check 2>&1)
echo "$out" | grep -q "Folder=/var/lib/klbrec/COM7" ||
  [ -d /var/lib/klbrec/COM7 ] || fail "the example settings are not read as expected: $out"
# The unit, as systemd reads it, with ExecStart naming the unpacked program.
if command -v systemd-analyze >/dev/null; then
  mkdir -p "$TMP/units"
  sed "s|/usr/bin/klbrecd|$ROOT/usr/bin/klbrecd|" "$ROOT/lib/systemd/system/klbrec@.service" > "$TMP/units/klbrec@.service"
  verify=$(systemd-analyze verify --man=no "$TMP/units/klbrec@COM7.service" 2>&1)
  code=$?
  if [ $code -ne 0 ] || [ -n "$verify" ]; then
    if echo "$verify" | grep -qi "system has not been booted with systemd\|Failed to connect\|Failed to initialize manager"; then
      echo "systemd-analyze verify cannot run here: not checked"
    else
      fail "systemd-analyze verify klbrec@COM7.service: exit $code: $verify"
    fi
  fi
else
  echo "systemd-analyze is missing: the unit is not checked"
fi
if [ -z "${KLB_DEB:-}" ] && command -v file >/dev/null; then
  for f in usr/bin/klbws usr/bin/klbrecd usr/libexec/klbws/klbtool-render; do
    file "$ROOT/$f" | grep -q "not stripped" && fail "$f is not stripped"
  done
fi

echo "Installed-Size: $(dpkg-deb -f "$DEB" Installed-Size) KiB; package file: $(( $(stat -c %s "$DEB") / 1024 )) KiB"
[ $failures -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "package checks passed"
