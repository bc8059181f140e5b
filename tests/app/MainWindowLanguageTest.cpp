// The main window in the operator's language: the settings file's
// `[Main] Language=` picks the catalogue at start, and the graph menu's
// language item writes that choice for the next start.
#include "MainWindowFixture.h"

#include "platform/Language.h"
#include "tests/support/Language.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTranslator>

#include <cstdlib>

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The texts of a panel and a button are shown whole.
bool PanelShowsWhole(const TStatusPanels* bar, int i)
{
    // The panel's frame and text margins take 7 of its pixels.
    return bar->fontMetrics().horizontalAdvance(bar->PanelText(i)) <= bar->PanelRect(i).width() - 7;
}

bool ButtonShowsWhole(const QPushButton* b) { return b->fontMetrics().horizontalAdvance(b->text()) < b->width(); }

}  // namespace

// The language is read from the settings file and its catalogue installed
// as at start-up (the catalogue the build puts beside the executables);
// "zh" loads none and must show exactly the texts the window always had.
TEST_F(MainWindowTest, TheChosenLanguageNamesTheWindowItsControlsAndItsMessages)
{
    struct Case {
        const char* language;
        const char* title;
        const char* portHint;
        const char* previous;
        const char* exportItem;
        const char* upgradeItem;
        const char* portPanelName;
        const char* waitingPanel;
        const char* readout;
        const char* ratePanel;
        const char* openFailed;  // the box at start when the port has no device
        const char* closeFirst;
        const char* noData;
        const char* maxPrompt;  // caption | prompt | preset
        const char* maxItem;  // the graph menu's item that asks for it
        const char* about;  // the about box up to its build date
    };
    const Case cases[] = {
        {"zh", "澄岳激光雷达点云数据采集分析系统V7.08.00", "打开串口", "上一个", "导出文本距离文件", "机器升级", "串口",
         "COM99 等待重连", " 距离：   0cm 速率 :0.00K/S              ", "0,0.00k/s ",
         "Open Serial Port Failed!\nCOM99 没有对应的设备：设备不存在或已拔出", "请先关闭串口！", "无数据",
         "提示：|输入最大距离值：|30000", "设置参数",
         "\n软件：KLB Workstation V7.08.00 Build 19\n问题反馈：见 README.md\nReport problems: see README.md\nDate"},
        {"en", "澄岳 lidar point cloud data acquisition and analysis system V7.08.00", "Open port", "Previous",
         "Export distances as text", "Firmware upgrade", "Port", "COM99 waiting to reconnect",
         " Distance:    0 cm  Rate: 0.00 k records/s              ", "0, 0.00 kB/s",
         "Open Serial Port Failed!\nCOM99 has no device: the device does not exist or was unplugged",
         "Close the serial port first!", "No data", "Note:|Enter the maximum distance (cm):|30000",
         "Set maximum distance", "\nProgram: KLB Workstation V7.08.00 Build 19\nReport problems: see README.md\nDate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        klb::IniFile(IniPath().toStdString()).WriteString("Main", "Language", c.language);
        QTranslator translator;
        ASSERT_TRUE(klbtest::InstallBuiltLanguage(IniPath().toStdString(), translator));
        dialogs.messages.clear();
        dialogs.promptsSeen.clear();
        AnswerPortDialog(99, 115200);  // no device has COM99 by rule
        auto w = MakeWindow();
        EXPECT_EQ(dialogs.messages, QStringList{U(c.openFailed)});

        EXPECT_EQ(w->windowTitle(), U(c.title));
        EXPECT_EQ(w->btnComConnect->toolTip(), U(c.portHint));
        EXPECT_EQ(w->btnLogPrev->text(), U(c.previous));
        EXPECT_EQ(w->mniN3->text(), U(c.exportItem));
        EXPECT_EQ(w->mniUpdate->text(), U(c.upgradeItem));
        EXPECT_EQ(w->mniSetPara->text(), U(c.maxItem));
        const QString about = w->AboutText();
        EXPECT_EQ(about.left(about.indexOf(QStringLiteral("      : "))), U(c.about));
        EXPECT_EQ(w->statMain->PanelName(0), U(c.portPanelName));
        // The language item reads the same in every language.
        EXPECT_EQ(w->mniLanguage->text(), QStringLiteral("语言 / Language"));
        EXPECT_EQ(w->mniLangZh->text(), QStringLiteral("中文"));
        EXPECT_EQ(w->mniLangEn->text(), QStringLiteral("English"));

        w->Records.NodeCount = 1;
        w->RefreshReadout();
        EXPECT_EQ(w->LabelGraphData->text(), U(c.readout));
        w->UpdateRatePanels();
        EXPECT_EQ(w->statMain->PanelText(5), U(c.ratePanel));
        EXPECT_TRUE(PanelShowsWhole(w->statMain, 5));

        // Waiting for the lost device: the port panel, and no second connection.
        w->PortNo = 99;
        w->ReconnectWaiting = true;
        w->UpdateComPanel();
        EXPECT_EQ(w->statMain->PanelText(0), U(c.waitingPanel));
        EXPECT_TRUE(PanelShowsWhole(w->statMain, 0));
        dialogs.messages.clear();
        w->ConnectActionExecute();
        w->ReconnectWaiting = false;
        w->UpdateComPanel();

        w->Records.NodeCount = 0;
        w->mniN3Click();
        EXPECT_EQ(dialogs.messages, (QStringList{U(c.closeFirst), U(c.noData)}));
        w->mniSetParaClick();  // answered with cancel
        EXPECT_EQ(dialogs.promptsSeen, QStringList{U(c.maxPrompt)});

        for (const QPushButton* b : {w->btnLogPrev, w->btnLogNext})
            EXPECT_TRUE(ButtonShowsWhole(b)) << b->objectName().toStdString();
        if (QLatin1String(c.language) == QLatin1String("zh")) {
            // The Chinese layout keeps its pixels.
            for (int i = 0; i < w->statMain->PanelCount() - 1; ++i)
                EXPECT_EQ(w->statMain->PanelWidth(i), (QVector<int>{100, 60, 150, 150, 350, 190, 60, 18, 80}[i]));
            EXPECT_EQ(w->btnLogPrev->width(), 75);
            EXPECT_EQ(w->btnLogNext->width(), 75);
        }
        w.reset();
        // The translator leaves the application with this case.
    }
}

// Choosing a language writes it for the next start and says so in both
// languages; the window's texts stay as they are until then. The check
// marks show what the settings file chooses, read each time the menu opens.
TEST_F(MainWindowTest, TheLanguageItemWritesTheChoiceAndItsMarksFollowTheFile)
{
    klb::IniFile(IniPath().toStdString()).WriteString("Other", "Key", "kept");
    auto w = MakeWindow();
    ASSERT_TRUE(w->pm1->actions().contains(w->mniLanguage));
    const QList<QAction*> items{w->mniLangZh, w->mniLangEn, w->mniLangAuto};
    EXPECT_EQ(w->mnuLanguage->actions(), items);
    EXPECT_EQ(w->mniLangAuto->text(), QStringLiteral("自动 / Automatic"));
    const auto onlyChecked = [&items](const QAction* item) {
        for (const QAction* a : items) EXPECT_EQ(a->isChecked(), a == item) << a->objectName().toStdString();
    };
    onlyChecked(w->mniLangZh);  // no choice in the file: Chinese

    const QString told = QStringLiteral("界面语言将在下次启动时更改。\nThe language changes at the next start.");
    const QString title = w->windowTitle();
    const struct {
        QAction* item;
        const char* written;
    } choices[] = {{w->mniLangEn, "en"}, {w->mniLangZh, "zh"}, {w->mniLangAuto, "auto"}, {w->mniLangEn, "en"}};
    for (const auto& c : choices) {
        SCOPED_TRACE(c.written);
        dialogs.messages.clear();
        c.item->trigger();
        const klb::IniFile ini(IniPath().toStdString());
        EXPECT_EQ(ini.ReadString("Main", "Language", ""), c.written);
        EXPECT_EQ(ini.ReadString("Other", "Key", ""), "kept");
        EXPECT_EQ(dialogs.messages, QStringList{told});
        onlyChecked(c.item);
        EXPECT_EQ(w->windowTitle(), title) << "the texts change at the next start";
    }

    // The mark shows the file's choice as the start-up reads it.
    const struct {
        const char* value;
        QAction* item;
    } inFile[] = {{"zh", w->mniLangZh}, {"en", w->mniLangEn},     {"EN ", w->mniLangEn},
                  {"fr", w->mniLangZh}, {"auto", w->mniLangAuto}, {" Auto", w->mniLangAuto}};
    for (const auto& f : inFile) {
        SCOPED_TRACE(f.value);
        klb::IniFile(IniPath().toStdString()).WriteString("Main", "Language", f.value);
        w->pm1->popup(QPoint(0, 0));
        w->pm1->hide();
        onlyChecked(f.item);
    }
}

// A chosen language whose catalogue is not found leaves the texts Chinese,
// and the window says so at start, in both languages, before anything else.
TEST_F(MainWindowTest, AMissingCatalogueIsSaidInTheWindowInBothLanguages)
{
    const char* buildDir = std::getenv("KLB_BUILD_DIR");
    ASSERT_NE(buildDir, nullptr);
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const QString missing = QStringLiteral(
        "找不到所选语言的翻译文件 klbws_en.qm，界面仍显示中文。\n"
        "The catalogue of the chosen language (klbws_en.qm) was not found; the texts stay Chinese.");
    const struct {
        const char* language;
        QString folder;
        bool told;
    } cases[] = {{"en", empty.path(), true}, {"en", U(buildDir), false}, {"zh", empty.path(), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.folder.toStdString());
        klb::IniFile(IniPath().toStdString()).WriteString("Main", "Language", c.language);
        QTranslator translator;
        EXPECT_EQ(klb::InstallLanguage(IniPath().toStdString(), c.folder, translator), !c.told);
        dialogs.messages.clear();
        AnswerPortDialog(99, 115200);  // no device has COM99: one more box after it
        auto w = MakeWindow();
        ASSERT_FALSE(dialogs.messages.isEmpty());
        EXPECT_EQ(dialogs.messages.first() == missing, c.told) << dialogs.messages.first().toStdString();
        EXPECT_EQ(dialogs.messages.size(), c.told ? 2 : 1);
        EXPECT_EQ(w->mniLangZh->text(), QStringLiteral("中文"));
        if (c.told) {
            EXPECT_EQ(w->btnLogPrev->text(), QStringLiteral("上一个"));
        }
        w.reset();
    }
    QTranslator none;
    klb::IniFile(IniPath().toStdString()).WriteString("Main", "Language", "zh");
    ASSERT_TRUE(klb::InstallLanguage(IniPath().toStdString(), U(buildDir), none));
}
