/*
 * Turns the settings file's language choice into the texts shown. The raw value is normalised,
 * resolved to a language (with the desktop's locale for "auto"), and that language to a catalogue
 * file looked for in a fixed list of folders. InstallLanguage runs the whole path, and also sets
 * the translation hook and the locale for system messages. A catalogue that cannot be loaded
 * leaves everything Chinese and is remembered in a global until the next InstallLanguage.
 */
#include "platform/Language.h"

#include "platform/IniFile.h"
#include "platform/Translate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTranslator>

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace klb {

QString LanguageSetting(const QString& setting)
{
    // Blanks and case go first, so " EN " gives "en". An empty or unknown value gives "zh", and a
    // value already normalised comes back unchanged.
    const QString value = setting.trimmed().toLower();
    return value == QLatin1String("en") || value == QLatin1String("auto") ? value : QStringLiteral("zh");
}

QString ConfiguredLanguageSetting(const std::string& settingsPath)
{
    // The file is read afresh on each call; a missing or refused file has no key and so gives
    // "zh".
    return LanguageSetting(QString::fromStdString(IniFile(settingsPath).ReadString("Main", "Language", "zh")));
}

UiLanguage ChooseLanguage(const QString& setting, const QString& localeName)
{
    const QString value = LanguageSetting(setting);
    if (value == QLatin1String("en")) return UiLanguage::English;
    // Only the start of the locale name counts: "zh_TW" gives Chinese, "C" gives English.
    if (value == QLatin1String("auto"))
        return localeName.startsWith(QLatin1String("zh"), Qt::CaseInsensitive) ? UiLanguage::Chinese
                                                                               : UiLanguage::English;
    return UiLanguage::Chinese;
}

UiLanguage ConfiguredLanguage(const std::string& settingsPath)
{
    return ChooseLanguage(ConfiguredLanguageSetting(settingsPath), QLocale::system().name());
}

QString CatalogueFileName(UiLanguage language)
{
    switch (language) {
    case UiLanguage::English: return QStringLiteral("klbws_en.qm");
    case UiLanguage::Chinese: break;
    }
    return QString();
}

QStringList CatalogueFolders(const QString& executableFolder)
{
    const QDir exe(executableFolder);
    // From /usr/bin the second entry is /usr/share/klbws/translations; from /usr/libexec/klbws the
    // third one is. cleanPath folds the ".." as text, without asking the disk.
    return {exe.absolutePath(), QDir::cleanPath(exe.absoluteFilePath(QStringLiteral("../share/klbws/translations"))),
            QDir::cleanPath(exe.absoluteFilePath(QStringLiteral("../../share/klbws/translations")))};
}

QString FindCatalogue(UiLanguage language, const QStringList& folders)
{
    const QString name = CatalogueFileName(language);
    if (name.isEmpty()) return QString();
    for (const QString& folder : folders) {
        const QFileInfo file(QDir(folder), name);
        if (file.isFile()) return file.absoluteFilePath();
    }
    return QString();
}

namespace {
// Texts made without Qt ask the application's catalogues as Qt texts do.
std::string TranslateWithQt(const char* context, const char* source, const char* disambiguation, int n)
{
    return QCoreApplication::translate(context, source, disambiguation, n).toStdString();
}

QString gMissingCatalogue;

// The system's messages (strerror) in `language`. English is the "C"
// locale's, which also makes the C library pass over $LANGUAGE. Chinese
// needs a locale other than "C" for $LANGUAGE to count: the desktop's, else
// zh_CN.UTF-8 where it is installed, else C.UTF-8.
void SetMessagesLocale(UiLanguage language)
{
    if (language == UiLanguage::English) {
        std::setlocale(LC_MESSAGES, "C");
        return;
    }
    const char* now = std::setlocale(LC_MESSAGES, nullptr);
    // A desktop locale such as en_GB.UTF-8 is kept, since $LANGUAGE alone then selects Chinese. A
    // setlocale that fails changes nothing, so the next name can be tried.
    if (!now || std::strcmp(now, "C") == 0 || std::strcmp(now, "POSIX") == 0) {
        if (!std::setlocale(LC_MESSAGES, "zh_CN.UTF-8")) std::setlocale(LC_MESSAGES, "C.UTF-8");
    }
    ::setenv("LANGUAGE", "zh_CN:zh", 1);
}
}  // namespace

bool InstallLanguage(UiLanguage language, const QString& executableFolder, QTranslator& translator)
{
    SetTranslateHook(&TranslateWithQt);
    // Cleared before any outcome, so an earlier failure is not reported after a later success.
    gMissingCatalogue.clear();
    if (language == UiLanguage::Chinese) {
        SetMessagesLocale(language);
        return true;
    }
    const QString path = FindCatalogue(language, CatalogueFolders(executableFolder));
    // The order matters: load runs only with a path found, and installing only after a successful
    // load.
    if (path.isEmpty() || !translator.load(path) || !QCoreApplication::installTranslator(&translator)) {
        gMissingCatalogue = CatalogueFileName(language);
        // The texts stay Chinese, so the system's messages must be Chinese too, or one sentence
        // would mix both languages.
        SetMessagesLocale(UiLanguage::Chinese);
        return false;
    }
    SetMessagesLocale(language);
    return true;
}

bool InstallLanguage(const std::string& settingsPath, const QString& executableFolder, QTranslator& translator)
{
    return InstallLanguage(ConfiguredLanguage(settingsPath), executableFolder, translator);
}

QString MissingCatalogue() { return gMissingCatalogue; }

QString MissingCatalogueText(const QString& fileName)
{
    return QStringLiteral(
               "找不到所选语言的翻译文件 %1，界面仍显示中文。\n"
               "The catalogue of the chosen language (%1) was not found; the texts stay Chinese.")
        .arg(fileName);
}

}  // namespace klb
