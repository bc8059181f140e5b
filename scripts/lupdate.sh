#!/usr/bin/env bash
# Refreshes the translation catalogues (translations/*.ts) from the sources:
# new texts are added unfinished, texts no longer in the sources are dropped.
# The sources' texts are Chinese; translate the rest with Qt Linguist
# (linguist-qt6) or by hand, following docs/glossary.md.
set -euo pipefail
cd "$(dirname "$0")/.."
LUPDATE=${LUPDATE:-/usr/lib/qt6/bin/lupdate}
for ts in translations/klbws_*.ts; do
  lang=${ts#translations/klbws_}
  lang=${lang%.ts}
  "$LUPDATE" -silent -locations none -no-obsolete -extensions cpp,h -tr-function-alias translate+=Translate,QT_TRANSLATE_NOOP+=KLB_TRANSLATE_NOOP \
    -source-language zh_CN -target-language "$lang" \
    app serial decode graph record upgrade platform -ts "$ts"
done
