// The language rule: the setting's value and the desktop's locale to a
// language, and the language to the catalogue that is loaded.

#include "platform/IniFile.h"
#include "platform/Language.h"
#include "platform/Translate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTranslator>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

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
    // A helper program in <prefix>/libexec/klbws finds the same installed folder.
    const QString helper = root.filePath(QStringLiteral("libexec/klbws"));
    ASSERT_EQ(folders.mid(0, 2), QStringList({QDir(bin).absolutePath(), QDir(installed).absolutePath()}));
    EXPECT_TRUE(klb::CatalogueFolders(helper).contains(QDir(installed).absolutePath()));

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

// A translation may put the values in another order; a value that itself
// holds "%2" must not be replaced again.
TEST(LanguageTest, FormatArgsReplacesEachPlaceOnce)
{
    struct Case {
        const char* format;
        std::initializer_list<std::string_view> args;
        const char* expected;
    };
    const Case cases[] = {
        {"共耗时 %1.%2 秒", {"3", "7"}, "共耗时 3.7 秒"},
        {"%2 of %1", {"a", "b"}, "b of a"},
        {"%1 and %1", {"x"}, "x and x"},
        {"file %1: %2", {"50%2", "gone"}, "file 50%2: gone"},
        // Not a place: a lone %, %0, a place with no value, the last byte.
        {"100% %0 %3 %", {"a", "b"}, "100% %0 %3 %"},
        {"", {"a"}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(klb::FormatArgs(c.format, c.args), c.expected) << c.format;
}

// Texts made without Qt (here the settings file's refusals) follow the
// chosen catalogue once the language is installed, and stay as written in
// Chinese; so do the system's error reasons and how a reason is joined to
// its text, whatever language the desktop's messages are in (here German).
TEST(LanguageTest, TextsMadeWithoutQtFollowTheCatalogue)
{
    const char* buildDir = std::getenv("KLB_BUILD_DIR");
    ASSERT_NE(buildDir, nullptr);
    const QByteArray language = qgetenv("LANGUAGE"), lang = qgetenv("LANG"), all = qgetenv("LC_ALL");
    qputenv("LANGUAGE", "de");
    qputenv("LANG", "C.UTF-8");
    qunsetenv("LC_ALL");
    int argc = 1;
    char name[] = "test_platform";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string ini = dir.filePath(QStringLiteral("klb.ini")).toStdString();
    const std::string folder = dir.filePath(QStringLiteral("folder.ini")).toStdString();
    const std::string large = dir.filePath(QStringLiteral("large.ini")).toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    std::ofstream(large) << std::string(5u << 20, ';');
    struct Case {
        const char* language;
        const char* notRegular;
        const char* tooLarge;
        const char* reason;  // for ENOENT
        const char* oneUnsent;  // a text with a count, for 1 and for 2
        const char* twoUnsent;
    };
    // The C library's Chinese messages, where they are installed.
    const bool chineseReasons = QFile::exists(QStringLiteral("/usr/share/locale/zh_CN/LC_MESSAGES/libc.mo"));
    const Case cases[] = {
        {"zh", "不是普通文件，设置只能存放在普通文件中", "文件大于 4 MB，不是设置文件",
         chineseReasons ? "/x：没有那个文件或目录" : nullptr, "传输中断：串口已关闭，还有 1 字节未发出",
         "传输中断：串口已关闭，还有 2 字节未发出"},
        {"en", "Not a regular file; settings can only be kept in a regular file",
         "The file is larger than 4 MB; it is not a settings file", "/x: No such file or directory",
         "Transfer interrupted: the port was closed with 1 byte not sent",
         "Transfer interrupted: the port was closed with 2 bytes not sent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        std::ofstream(ini) << "[Main]\nLanguage=" << c.language << "\n";
        QTranslator translator;
        ASSERT_TRUE(klb::InstallLanguage(ini, QString::fromUtf8(buildDir), translator));
        EXPECT_EQ(klb::IniFile(folder).RefusalText(), c.notRegular);
        EXPECT_EQ(klb::IniFile(large).RefusalText(), c.tooLarge);
        for (const auto& [n, expected] : {std::pair{1, c.oneUnsent}, std::pair{2, c.twoUnsent}}) {
            const std::string format =
                klb::Translate("TUpgradeEngine", "传输中断：串口已关闭，还有 %1 字节未发出", nullptr, n);
            EXPECT_EQ(klb::FormatArgs(format, {std::to_string(n)}), expected);
        }
        if (c.reason) {
            EXPECT_EQ(klb::WithReason("/x", ENOENT), c.reason);
        }
    }
    klb::SetTranslateHook(nullptr);
    const auto restore = [](const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("LANGUAGE", language);
    restore("LANG", lang);
    restore("LC_ALL", all);
}

}  // namespace
