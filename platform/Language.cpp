#include "platform/Language.h"

#include "platform/IniFile.h"
#include "platform/Translate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTranslator>

namespace klb {

UiLanguage ChooseLanguage(const QString& setting, const QString& localeName)
{
    const QString value = setting.trimmed().toLower();
    if (value == QLatin1String("en")) return UiLanguage::English;
    if (value == QLatin1String("auto"))
        return localeName.startsWith(QLatin1String("zh"), Qt::CaseInsensitive) ? UiLanguage::Chinese
                                                                               : UiLanguage::English;
    return UiLanguage::Chinese;
}

UiLanguage ConfiguredLanguage(const std::string& settingsPath)
{
    const std::string value = IniFile(settingsPath).ReadString("Main", "Language", "zh");
    return ChooseLanguage(QString::fromStdString(value), QLocale::system().name());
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
    return {exe.absolutePath(), QDir::cleanPath(exe.absoluteFilePath(QStringLiteral("../share/klbws/translations")))};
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
std::string TranslateWithQt(const char* context, const char* source)
{
    return QCoreApplication::translate(context, source).toStdString();
}
}  // namespace

bool InstallLanguage(const std::string& settingsPath, const QString& executableFolder, QTranslator& translator)
{
    SetTranslateHook(&TranslateWithQt);
    const UiLanguage language = ConfiguredLanguage(settingsPath);
    if (language == UiLanguage::Chinese) return true;
    const QString path = FindCatalogue(language, CatalogueFolders(executableFolder));
    if (path.isEmpty() || !translator.load(path)) return false;
    return QCoreApplication::installTranslator(&translator);
}

}  // namespace klb
