// A whole upgrade: the real window with the real package-mode component,
// its timer running, against `klbsim --bootloader` on a pseudo-terminal.

#include "upgrade/IAPDlg.h"

#include "platform/IniFile.h"
#include "platform/PortMap.h"
#include "platform/ScriptedServices.h"
#include "tests/upgrade/BootSim.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace upgradetest;

constexpr int kCom = 43;

struct Case {
    const char* name;
    std::size_t size;
    std::vector<std::string> options;
    const char* verdictLine;
    const char* verdictCode;
};

class UpgradeEndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(UpgradeEndToEnd, AgainstTheSimulatedBootLoader)
{
    const Case& c = GetParam();
    TempDir dir;
    const std::string ini = dir.File("klbws.ini");
    const std::string image = dir.Write("firmware.bin", RandomBytes(c.size, static_cast<uint32_t>(c.size)));
    const std::string received = dir.File("received.bin");
    klb::IniFile(ini).WriteInteger("IAP", "COM", kCom);
    klb::IniFile(ini).WriteString("IAP", "filename", image);
    klb::SetPortSettingsPath(ini);

    std::vector<std::string> args{"--ini", ini, "--com", std::to_string(kCom), "--image-out", received,
                                  "--repeat-ms", "1000", "--flash-ms", "100", "--seconds", "120"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Simulator sim(args, dir.File("sim.out"));
    ASSERT_TRUE(sim.Started());
    ASSERT_TRUE(ServeUntil([&] { return sim.Output().find('\n') != std::string::npos; }, 30)) << "no device";

    klb::ScriptedDialogs dialogs;
    klb::ScopedServices scoped(klb::ServiceSet{&dialogs, nullptr, nullptr, nullptr});
    auto w = std::make_unique<TfrmIAP>(nullptr, QString::fromStdString(ini));
    w->btnComport->click();
    ASSERT_TRUE(w->ybcmdvc1->Active()) << dialogs.messages.join('\n').toStdString();
    const QString verdict = QString::fromUtf8(c.verdictLine);
    ASSERT_TRUE(ServeUntil([&] { return w->ListLines().contains(verdict); }, 90))
        << w->ListLines().join('\n').toStdString();
    const QString code = QStringLiteral("#BOOT") + QString::fromUtf8(c.verdictCode);
    ServeUntil([&] { return w->ListLines().contains(code); }, 10);

    const QStringList expected{
        QStringLiteral("收到升级请求"), QStringLiteral("应答文件信息请求"), QStringLiteral("#BOOTIN"),
        QStringLiteral("开始传输文件，请不要退出程序"), QStringLiteral("#BOOTST"), QStringLiteral("传输文件完成"),
        QStringLiteral("开始升级，请不要断电,并耐心等待..."), QStringLiteral("#BOOTGO"), verdict, code};
    EXPECT_EQ(w->ListLines(), expected);
    EXPECT_EQ(w->Engine.SentCount, static_cast<int32_t>(14 + c.size));
    EXPECT_EQ(sim.Wait(30), 0);
    EXPECT_NE(sim.Output().find(std::string("boot loader: ") + c.verdictCode), std::string::npos) << sim.Output();
    if (std::string(c.verdictCode) == "OK") {
        EXPECT_EQ(ReadAll(received), ReadAll(image)) << "the simulator saved the image byte for byte";
        EXPECT_FALSE(w->ybcmdvc1->Active()) << "the port closes itself at OK";
        EXPECT_EQ(w->btnComport->text(), QStringLiteral("打开串口"));
        EXPECT_EQ(w->PanelText(0), QStringLiteral("串口关闭"));
    }
    w.reset();
    klb::SetPortSettingsPath(std::string());
}

TEST(UpgradeWindowKeys, EscDuringATransferLeavesTheWindowAndTheUpgradeRunning)
{
    constexpr std::size_t kSize = 20000;
    TempDir dir;
    const std::string ini = dir.File("klbws.ini");
    const std::string image = dir.Write("firmware.bin", RandomBytes(kSize, 7));
    const std::string received = dir.File("received.bin");
    klb::IniFile(ini).WriteInteger("IAP", "COM", kCom);
    klb::IniFile(ini).WriteString("IAP", "filename", image);
    klb::SetPortSettingsPath(ini);
    Simulator sim({"--ini", ini, "--com", std::to_string(kCom), "--image-out", received, "--repeat-ms", "1000",
                   "--flash-ms", "100", "--seconds", "120"},
                  dir.File("sim.out"));
    ASSERT_TRUE(sim.Started());
    ASSERT_TRUE(ServeUntil([&] { return sim.Output().find('\n') != std::string::npos; }, 30)) << "no device";

    klb::ScriptedDialogs dialogs;
    klb::ScopedServices scoped(klb::ServiceSet{&dialogs, nullptr, nullptr, nullptr});
    auto w = std::make_unique<TfrmIAP>(nullptr, QString::fromStdString(ini));
    bool finished = false;
    QObject::connect(w.get(), &QDialog::finished, [&] { finished = true; });
    w->open();
    w->btnComport->click();
    ASSERT_TRUE(w->ybcmdvc1->Active()) << dialogs.messages.join('\n').toStdString();
    ASSERT_TRUE(ServeUntil([&] { return w->Engine.Sending && w->Engine.SentCount > 2000; }, 60))
        << w->ListLines().join('\n').toStdString();
    // Esc on the message list, then on the window itself.
    QTest::keyClick(w->ListBox1, Qt::Key_Escape);
    QTest::keyClick(w.get(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(finished);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->ybcmdvc1->Active());
    ASSERT_TRUE(ServeUntil([&] { return w->ListLines().contains(QStringLiteral("升级完成!")); }, 90))
        << w->ListLines().join('\n').toStdString();
    EXPECT_EQ(sim.Wait(30), 0);
    EXPECT_EQ(ReadAll(received), ReadAll(image)) << "the whole image arrived";
    // The close box still closes it.
    w->close();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(w->isVisible());
    w.reset();
    klb::SetPortSettingsPath(std::string());
}

INSTANTIATE_TEST_SUITE_P(
    Upgrades, UpgradeEndToEnd,
    ::testing::Values(Case{"full_64KiB_image", 65536, {}, "升级完成!", "OK"},
                      Case{"length_4k_plus_3", 4003, {}, "升级完成!", "OK"},
                      Case{"corrupted_block", 3001, {"--corrupt", "100"}, "校验错误，请重新断电测试", "ER"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
