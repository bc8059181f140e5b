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

// A setting's value as the program reads it: "en", "auto", or "zh" (also for
// a value this program does not know); case and blanks do not matter.
QString LanguageSetting(const QString& setting);

// The setting in the settings file at `settingsPath` (`[Main] Language=`),
// as LanguageSetting reads it.
QString ConfiguredLanguageSetting(const std::string& settingsPath);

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
// (<prefix>/bin/../share/klbws/translations, and for a helper program in
// <prefix>/libexec/klbws/../../share/klbws/translations).
QStringList CatalogueFolders(const QString& executableFolder);

// The first existing catalogue for `language` in `folders`; empty when the
// language needs none or none is there.
QString FindCatalogue(UiLanguage language, const QStringList& folders);

// Shows the texts in `language`: loads and installs its catalogue into the
// running application (`translator` must outlive the application's use of
// it), routes the texts made without Qt (klb::Translate) through the
// application's catalogues, and sets the messages' locale (LC_MESSAGES) to
// the language, so the system's error reasons (strerror) read in it too.
// Returns false when a catalogue was wanted but could not be loaded (the
// texts then stay Chinese; MissingCatalogue() names it).
bool InstallLanguage(UiLanguage language, const QString& executableFolder, QTranslator& translator);

// The same for the language the settings file at `settingsPath` asks for
// (`[Main] Language=`).
bool InstallLanguage(const std::string& settingsPath, const QString& executableFolder, QTranslator& translator);

// The file name of the catalogue the last InstallLanguage wanted and could
// not load; empty when it needed none or loaded it.
QString MissingCatalogue();

// Says, in Chinese and in English (the operator may read only the language
// whose catalogue is missing), that the catalogue `fileName` was not found
// and the texts stay Chinese.
QString MissingCatalogueText(const QString& fileName);

}  // namespace klb
