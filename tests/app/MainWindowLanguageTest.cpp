// The main window in the operator's language: the settings file's
// `[Main] Language=` picks the catalogue at start, and the graph menu's
// language item writes that choice for the next start.
#include "MainWindowFixture.h"

#include "platform/Language.h"

#include <QAction>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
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
    const char* buildDir = std::getenv("KLB_BUILD_DIR");
    ASSERT_NE(buildDir, nullptr);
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
        const char* openFailed;  // the box at start when the port has no device
        const char* closeFirst;
        const char* noData;
        const char* maxPrompt;  // caption | prompt | preset
    };
    const Case cases[] = {
        {"zh", "澄岳激光雷达点云数据采集分析系统V7.08.00", "打开串口", "上一个", "导出文本距离文件", "机器升级", "串口",
         "COM99 等待重连", " 距离：   0cm 速率 :0.00K/S              ",
         "Open Serial Port Failed!\nCOM99 没有对应的设备：设备不存在或已拔出", "请先关闭串口！", "无数据",
         "提示：|输入最大距离值：|30000"},
        {"en", "澄岳 lidar point cloud data acquisition and analysis system V7.08.00", "Open port", "Previous",
         "Export distances as text", "Firmware upgrade", "Port", "COM99 waiting to reconnect",
         " Distance:    0 cm  Rate: 0.00 K/s              ",
         "Open Serial Port Failed!\nCOM99 has no device: the device does not exist or was unplugged",
         "Close the serial port first!", "No data", "Note:|Enter the maximum distance:|30000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        klb::IniFile(IniPath().toStdString()).WriteString("Main", "Language", c.language);
        QTranslator translator;
        ASSERT_TRUE(klb::InstallLanguage(IniPath().toStdString(), U(buildDir), translator));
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
        EXPECT_EQ(w->statMain->PanelName(0), U(c.portPanelName));
        // The language item reads the same in every language.
        EXPECT_EQ(w->mniLanguage->text(), QStringLiteral("语言 / Language"));
        EXPECT_EQ(w->mniLangZh->text(), QStringLiteral("中文"));
        EXPECT_EQ(w->mniLangEn->text(), QStringLiteral("English"));

        w->Records.NodeCount = 1;
        w->RefreshReadout();
        EXPECT_EQ(w->LabelGraphData->text(), U(c.readout));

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
    EXPECT_EQ(w->mnuLanguage->actions(), (QList<QAction*>{w->mniLangZh, w->mniLangEn}));
    EXPECT_TRUE(w->mniLangZh->isChecked()) << "no choice in the file: Chinese";
    EXPECT_FALSE(w->mniLangEn->isChecked());

    const QString told = QStringLiteral("界面语言将在下次启动时更改。\nThe language changes at the next start.");
    const QString title = w->windowTitle();
    const struct {
        QAction* item;
        const char* written;
    } choices[] = {{w->mniLangEn, "en"}, {w->mniLangZh, "zh"}, {w->mniLangEn, "en"}};
    for (const auto& c : choices) {
        SCOPED_TRACE(c.written);
        dialogs.messages.clear();
        c.item->trigger();
        const klb::IniFile ini(IniPath().toStdString());
        EXPECT_EQ(ini.ReadString("Main", "Language", ""), c.written);
        EXPECT_EQ(ini.ReadString("Other", "Key", ""), "kept");
        EXPECT_EQ(dialogs.messages, QStringList{told});
        EXPECT_TRUE(c.item->isChecked());
        EXPECT_NE(w->mniLangZh->isChecked(), w->mniLangEn->isChecked());
        EXPECT_EQ(w->windowTitle(), title) << "the texts change at the next start";
    }

    // "auto" shows the language the desktop's locale gives, not neither.
    const bool localeIsEnglish =
        klb::ChooseLanguage(QStringLiteral("auto"), QLocale::system().name()) == klb::UiLanguage::English;
    const struct {
        const char* value;
        bool english;
    } inFile[] = {{"zh", false}, {"en", true}, {"EN ", true}, {"fr", false}, {"auto", localeIsEnglish}};
    for (const auto& f : inFile) {
        SCOPED_TRACE(f.value);
        klb::IniFile(IniPath().toStdString()).WriteString("Main", "Language", f.value);
        w->pm1->popup(QPoint(0, 0));
        w->pm1->hide();
        EXPECT_EQ(w->mniLangEn->isChecked(), f.english);
        EXPECT_EQ(w->mniLangZh->isChecked(), !f.english);
    }
}
