#!/usr/bin/env bash
# Refreshes the translation catalogues (translations/*.ts) from the sources:
# new texts are added unfinished, texts no longer in the sources are dropped.
# The sources' texts are Chinese; translate the rest with Qt Linguist
# (linguist-qt6) or by hand, following docs/glossary.md.
#
# scripts/lupdate.sh --check leaves the catalogues alone: it refreshes copies
# of them, keeping vanished texts, and fails when any text is unfinished or
# vanished, when an English (or other non-Chinese) translation holds Chinese
# characters or full-width punctuation, or when scripts/untranslated.py finds
# a text outside the translation calls.
set -euo pipefail
cd "$(dirname "$0")/.."
LUPDATE=${LUPDATE:-/usr/lib/qt6/bin/lupdate}
SOURCES=(app serial decode graph record upgrade platform)

refresh() {  # refresh CATALOGUE LANG [lupdate options...]
  local ts=$1 lang=$2
  shift 2
  # Translate() and KLB_TRANSLATE_NOOP are the translation calls of the code
  # without Qt (platform/Translate.h).
  "$LUPDATE" -silent -locations none -extensions cpp,h \
    -tr-function-alias translate+=Translate,QT_TRANSLATE_NOOP+=KLB_TRANSLATE_NOOP \
    -source-language zh_CN -target-language "$lang" "$@" "${SOURCES[@]}" -ts "$ts" 2>&1 |
    grep -v -e 'Ignoring definition of undeclared qualified class' -e 'Qualifying with unknown namespace/class' >&2 || true
}

if [[ ${1:-} != --check ]]; then
  for ts in translations/klbws_*.ts; do
    lang=${ts#translations/klbws_}
    lang=${lang%.ts}
    refresh "$ts" "$lang" -no-obsolete
  done
  exit 0
fi

status=0
python3 scripts/untranslated.py || status=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for ts in translations/klbws_*.ts; do
  lang=${ts#translations/klbws_}
  lang=${lang%.ts}
  cp "$ts" "$work/"
  refresh "$work/${ts##*/}" "$lang"
  python3 - "$work/${ts##*/}" "$ts" "$lang" <<'PY' || status=1
import re
import sys
import xml.etree.ElementTree as ET
path, name, lang = sys.argv[1], sys.argv[2], sys.argv[3]
# A translation into a language not written in Chinese characters holds
# none, nor full-width punctuation ("：", "，", "（"), which would show as
# Chinese in it; only the proper names (docs/glossary.md) stay as they are.
chinese = re.compile(r"[\u3000-\u303f\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\uff00-\uffef]")
proper_names = ("澄岳光电有限公司", "澄岳")
bad = []
for context in ET.parse(path).getroot().iter("context"):
    for message in context.iter("message"):
        translation = message.find("translation")
        kind = translation.get("type")
        where = f"{context.findtext('name')}: {message.findtext('source')!r}"
        if kind in ("unfinished", "vanished", "obsolete"):
            bad.append(f"{name}: {kind}: {where}")
            continue
        if lang.startswith("zh"):
            continue
        for text in [translation.text or ""] + [form.text or "" for form in translation.iter("numerusform")]:
            plain = text
            for proper in proper_names:
                plain = plain.replace(proper, "")
            if chinese.search(plain):
                bad.append(f"{name}: Chinese characters or full-width punctuation: {where} -> {text!r}")
print("\n".join(bad) if bad else f"{name}: every text translated, none vanished")
sys.exit(1 if bad else 0)
PY
done
exit $status
