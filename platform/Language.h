#pragma once
// Which language the operator texts are shown in, and which catalogue holds
// them.
//
// The texts in the sources are Chinese, the workstation's own language: with
// no catalogue loaded they show exactly as written. Other languages come from
// Qt Linguist catalogues (translations/klbws_<lang>.ts, built into .qm files).
// The choice is `[Main] Language=` in the settings file: "zh" (the default,
// also for a value this program does not know), "en", or "auto" (the
// desktop's locale: Chinese for zh_*, English for any other).
//
// Qt Core only, so plain tests and any program can use it.

#include <QString>
#include <QStringList>

#include <string>

class QTranslator;

namespace klb {

enum class UiLanguage { Chinese, English };

// The language for a setting's value and the desktop's locale name
// (QLocale::system().name(), e.g. "zh_CN", "en_GB", "C").
UiLanguage ChooseLanguage(const QString& setting, const QString& localeName);

// The language the settings file at `settingsPath` asks for (`[Main]
// Language=`, the desktop's locale for "auto").
UiLanguage ConfiguredLanguage(const std::string& settingsPath);

// The catalogue's file name ("klbws_en.qm"); empty for Chinese, which needs
// none.
QString CatalogueFileName(UiLanguage language);

// The folders a catalogue is looked for in, first match wins: beside the
// executable (the build folder), then the installed place relative to it
// (<prefix>/bin/../share/klbws/translations).
QStringList CatalogueFolders(const QString& executableFolder);

// The first existing catalogue for `language` in `folders`; empty when the
// language needs none or none is there.
QString FindCatalogue(UiLanguage language, const QStringList& folders);

// Reads `[Main] Language=` from the settings file at `settingsPath`, and
// loads and installs the catalogue into the running application. `translator`
// must outlive the application's use of it. Also routes the texts made
// without Qt (klb::Translate) through the application's catalogues. Returns false when a catalogue
// was wanted but could not be loaded (the texts then stay Chinese).
bool InstallLanguage(const std::string& settingsPath, const QString& executableFolder, QTranslator& translator);

}  // namespace klb
