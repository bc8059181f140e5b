// The language rule: the setting's value and the desktop's locale to a
// language, and the language to the catalogue that is loaded.

#include "platform/Language.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using klb::UiLanguage;

TEST(LanguageTest, SettingAndLocaleChooseTheLanguage)
{
    struct Case {
        const char* setting;
        const char* locale;
        UiLanguage expected;
    };
    const Case cases[] = {
        // No setting, or one this program does not know: the texts as written.
        {"", "en_US", UiLanguage::Chinese},
        {"fr", "fr_FR", UiLanguage::Chinese},
        {"zh", "en_GB", UiLanguage::Chinese},
        {"en", "zh_CN", UiLanguage::English},
        // Hand-edited files: case and blanks around the value do not matter.
        {" EN ", "zh_CN", UiLanguage::English},
        {"Zh", "en_US", UiLanguage::Chinese},
        // The desktop decides: any Chinese locale, else English.
        {"auto", "zh_CN", UiLanguage::Chinese},
        {"auto", "zh_TW", UiLanguage::Chinese},
        {"AUTO", "zh", UiLanguage::Chinese},
        {"auto", "en_US", UiLanguage::English},
        {"auto", "de_DE", UiLanguage::English},
        {"auto", "C", UiLanguage::English},
        {"auto", "", UiLanguage::English},
    };
    for (const Case& c : cases)
        EXPECT_EQ(klb::ChooseLanguage(QString::fromUtf8(c.setting), QString::fromUtf8(c.locale)), c.expected)
            << "setting \"" << c.setting << "\", locale \"" << c.locale << "\"";
}

TEST(LanguageTest, TheCatalogueIsFoundBesideTheExecutableFirstThenWhereItIsInstalled)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString bin = root.filePath(QStringLiteral("bin"));
    const QString installed = root.filePath(QStringLiteral("share/klbws/translations"));
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(installed));
    const QStringList folders = klb::CatalogueFolders(bin);
    ASSERT_EQ(folders, QStringList({QDir(bin).absolutePath(), QDir(installed).absolutePath()}));

    const auto touch = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly);
    };
    // Chinese needs no catalogue, whatever lies around.
    EXPECT_TRUE(klb::CatalogueFileName(UiLanguage::Chinese).isEmpty());
    EXPECT_TRUE(klb::FindCatalogue(UiLanguage::English, folders).isEmpty());

    ASSERT_TRUE(touch(installed + QStringLiteral("/klbws_en.qm")));
    EXPECT_EQ(klb::FindCatalogue(UiLanguage::English, folders), QDir(installed).absoluteFilePath("klbws_en.qm"));
    EXPECT_TRUE(klb::FindCatalogue(UiLanguage::Chinese, folders).isEmpty());

    ASSERT_TRUE(touch(bin + QStringLiteral("/klbws_en.qm")));
    EXPECT_EQ(klb::FindCatalogue(UiLanguage::English, folders), QDir(bin).absoluteFilePath("klbws_en.qm"));

    // A folder of that name is not a catalogue.
    ASSERT_TRUE(QFile::remove(bin + QStringLiteral("/klbws_en.qm")));
    ASSERT_TRUE(QDir().mkpath(bin + QStringLiteral("/klbws_en.qm")));
    EXPECT_EQ(klb::FindCatalogue(UiLanguage::English, folders), QDir(installed).absoluteFilePath("klbws_en.qm"));
}

}  // namespace
