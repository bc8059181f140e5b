// A whole upgrade: the real window with the real package-mode component,
// its timer running, against `klbsim --bootloader` on a pseudo-terminal.

#include "upgrade/IAPDlg.h"

#include "platform/IniFile.h"
#include "platform/PortMap.h"
#include "platform/ScriptedServices.h"
#include "tests/support/Ser2net.h"
#include "tests/support/SimProcess.h"
#include "tests/upgrade/ServeUntil.h"
#include "tests/upgrade/UpgradeTestSupport.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

using namespace upgradetest;

constexpr int kCom = 43;

using Lines = std::vector<std::string>;

// What the operator reads in the message list, one step of the exchange at
// a time: the window's own lines, then the boot loader's message as text.
const Lines kAsked{"收到升级请求", "应答文件信息请求", "#BOOTIN"};
const Lines kStarted{"开始传输文件，请不要退出程序", "#BOOTST"};
const Lines kSent{"传输文件完成"};
const Lines kGo{"开始升级，请不要断电,并耐心等待...", "#BOOTGO"};
const Lines kOk{"升级完成!", "#BOOTOK"};
const Lines kEr{"校验错误，请重新断电测试", "#BOOTER"};
const Lines kVanished{"串口设备已断开"};

Lines Join(std::initializer_list<Lines> steps)
{
    Lines all;
    for (const Lines& s : steps) all.insert(all.end(), s.begin(), s.end());
    return all;
}

// A step under `klbsim --garbage`: the noise alone ("\0\xFE" "AT+RST" CR LF
// "#BOOT\xFF~") shows as two lines first; the same noise in front of the
// message shares its package, so the message is still handled and its text
// line carries the noise.
Lines Noisy(const Lines& step)
{
    Lines all{"  AT+RST", "#BOOT ~"};
    all.insert(all.end(), step.begin(), step.end() - 1);
    all.insert(all.end(), {"  AT+RST", "#BOOT ~" + step.back()});
    return all;
}

QStringList Q(const Lines& lines)
{
    QStringList out;
    for (const std::string& l : lines) out << QString::fromStdString(l);
    return out;
}

// The upgrade window with the real package-mode component, its timer
// running, against `klbsim --bootloader` on a pseudo-terminal.
class Rig {
public:
    Rig(std::size_t size, const std::vector<std::string>& options)
    {
        klb::IniFile(ini).WriteInteger("IAP", "COM", kCom);
        klb::IniFile(ini).WriteString("IAP", "filename", image);
        klb::SetPortSettingsPath(ini);
        imageBytes = RandomBytes(size, static_cast<uint32_t>(size));
        dir.Write("firmware.bin", imageBytes);
        std::vector<std::string> args{"--bootloader", "--ini",     ini,           "--com", std::to_string(kCom),
                                      "--image-out",  received,    "--repeat-ms", "1000",  "--flash-ms",
                                      "100",          "--seconds", "120"};
        args.insert(args.end(), options.begin(), options.end());
        sim = std::make_unique<klbtest::SimProcess>(args, dir.File("sim.out"));
    }
    ~Rig()
    {
        w.reset();
        klb::SetPortSettingsPath(std::string());
    }
    // Starts the boot loader and opens the port once it asks.
    void Open()
    {
        ASSERT_NO_FATAL_FAILURE(WaitForDevice());
        ASSERT_NO_FATAL_FAILURE(OpenWindow());
    }
    void WaitForDevice()
    {
        ASSERT_TRUE(sim->Started());
        ASSERT_TRUE(ServeUntil([&] { return sim->Output().find('\n') != std::string::npos; }, 30)) << "no device";
    }
    // The boot loader's line served by a network serial server (RFC 2217),
    // and the upgrade window's COM number pointing at it.
    void ThroughSer2net()
    {
        const std::string device = klb::IniFile(ini).ReadString("Ports", "COM" + std::to_string(kCom), "");
        ASSERT_FALSE(device.empty());
        server = std::make_unique<klbtest::Ser2net>(device, dir.File("."));
        ASSERT_TRUE(server->Running());
        klb::IniFile(ini).WriteString("Ports", "COM" + std::to_string(kCom), server->TelnetAddress());
    }
    void OpenWindow()
    {
        w = std::make_unique<TfrmIAP>(nullptr, QString::fromStdString(ini));
        w->btnComport->click();
        ASSERT_TRUE(w->ybcmdvc1->Active()) << dialogs.messages.join('\n').toStdString();
    }
    // Serves the window until the boot loader has gone, the port is closed
    // (by "OK", or because the device went with the boot loader) and the
    // engine has taken everything that came.
    void RunToTheEnd()
    {
        ASSERT_TRUE(ServeUntil(
            [&] {
                return sim->Ended() && !w->ybcmdvc1->Active() && !w->Engine.Sending &&
                       w->ybcmdvc1->PackagesWaiting() == 0;
            },
            90))
            << w->ListLines().join('\n').toStdString() << "\n"
            << sim->Output();
    }
    std::string Received() const { return klbtest::ReadAll(received); }
    std::string Image(std::size_t n) const { return std::string(imageBytes.begin(), imageBytes.begin() + n); }

    TempDir dir;
    const std::string ini = dir.File("klbws.ini");
    const std::string image = dir.File("firmware.bin");
    const std::string received = dir.File("received.bin");
    Bytes imageBytes;
    std::unique_ptr<klbtest::SimProcess> sim;
    std::unique_ptr<klbtest::Ser2net> server;
    klb::ScriptedDialogs dialogs;
    klb::ScopedServices scoped{klb::ServiceSet{&dialogs, nullptr, nullptr, nullptr}};
    std::unique_ptr<TfrmIAP> w;
};

struct Case {
    const char* name;
    std::size_t size;
    std::vector<std::string> options;
    Lines lines;  // the whole message list at the end
    int32_t sent;  // bytes the window handed to the line
    std::vector<std::string> loader;  // in the boot loader's report
    std::optional<std::size_t> kept;  // the loader kept this much of the image, unchanged
};

class UpgradeEndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(UpgradeEndToEnd, AgainstTheSimulatedBootLoader)
{
    const Case& c = GetParam();
    Rig rig(c.size, c.options);
    ASSERT_NO_FATAL_FAILURE(rig.Open());
    ASSERT_NO_FATAL_FAILURE(rig.RunToTheEnd());
    TfrmIAP& w = *rig.w;

    EXPECT_EQ(w.ListLines(), Q(c.lines)) << w.ListLines().join('\n').toStdString();
    EXPECT_EQ(w.Engine.SentCount, c.sent);
    EXPECT_FALSE(w.Engine.Sending);
    EXPECT_EQ(rig.sim->ExitStatus(), 0);
    for (const std::string& said : c.loader)
        EXPECT_NE(rig.sim->Output().find("boot loader: " + said), std::string::npos) << said << "\n"
                                                                                     << rig.sim->Output();
    if (c.kept) {
        EXPECT_EQ(rig.Received(), rig.Image(*c.kept)) << "the image as the loader took it";
    }
    EXPECT_EQ(w.btnComport->text(), QStringLiteral("打开串口"));
    // "OK" closes the port itself; otherwise the device went with the loader.
    const bool closedAtOk = std::find(c.lines.begin(), c.lines.end(), kOk.front()) != c.lines.end();
    EXPECT_EQ(w.PanelText(0),
              closedAtOk ? QStringLiteral("串口关闭") : QStringLiteral("串口关闭:%1, 115200").arg(kCom));
}

TEST(UpgradeEndToEndLine, A64KiBImageGoesThroughANetworkSerialServerByteForByte)
{
    // The upgrade window's port is an RFC 2217 address of a real ser2net
    // that serves the boot loader's line; the image is full of 0xFF bytes
    // the telnet line must escape.
    if (klbtest::Ser2netProgram().empty()) GTEST_SKIP() << "ser2net is not installed";
    Rig rig(65536, {});
    ASSERT_NO_FATAL_FAILURE(rig.WaitForDevice());
    ASSERT_NO_FATAL_FAILURE(rig.ThroughSer2net());
    ASSERT_NO_FATAL_FAILURE(rig.OpenWindow());
    ASSERT_NO_FATAL_FAILURE(rig.RunToTheEnd());
    // The loader asks again when the line is purged at open; over the
    // network the purge may cross a request already on its way, which then
    // shows twice (the window answers once, as for any repeated request).
    QStringList lines = rig.w->ListLines();
    for (int i = 1; i < lines.size(); ++i)
        if (lines[i] == QStringLiteral("#BOOTIN") && lines[i - 1] == lines[i]) lines.removeAt(i--);
    EXPECT_EQ(lines, Q(Join({kAsked, kStarted, kSent, kGo, kOk}))) << rig.w->ListLines().join('\n').toStdString();
    EXPECT_EQ(rig.w->Engine.SentCount, 14 + 65536);
    EXPECT_EQ(rig.sim->ExitStatus(), 0);
    EXPECT_EQ(rig.Received(), rig.Image(65536)) << "the image as the loader took it";
}

TEST(UpgradeEndToEndLine, ARequestSplitOverTwoPackagesIsNeverAnswered)
{
    // Every "#BOOTIN" comes as "#BOO" and, 100 ms later, "TIN" CR LF, also
    // after the port is open: the pieces show as text and nothing is sent.
    Rig rig(3000, {"--split-in", "--repeat-ms", "400", "--seconds", "3"});
    ASSERT_NO_FATAL_FAILURE(rig.Open());
    ASSERT_NO_FATAL_FAILURE(rig.RunToTheEnd());
    const QStringList lines = rig.w->ListLines();
    ASSERT_GE(lines.size(), 5) << "two requests at least, then the vanished line";
    ASSERT_EQ(lines.size() % 2, 1) << lines.join('\n').toStdString();
    for (int i = 0; i + 1 < lines.size(); i += 2) {
        EXPECT_EQ(lines[i], QStringLiteral("#BOO"));
        EXPECT_EQ(lines[i + 1], QStringLiteral("TIN"));
    }
    EXPECT_EQ(lines.back(), Q(kVanished).back());
    EXPECT_EQ(rig.w->Engine.SentCount, 0);
    EXPECT_EQ(rig.w->Engine.RecvCount, 9 * (lines.size() - 1) / 2);
    EXPECT_EQ(rig.w->PanelText(1), QStringLiteral("0")) << "shown only from a transfer's start";
    EXPECT_EQ(rig.sim->ExitStatus(), 1);
    EXPECT_NE(rig.sim->Output().find("boot loader: no upgrade"), std::string::npos) << rig.sim->Output();
}

TEST(UpgradeEndToEndLine, ADeviceThatVanishesDuringTheTransferEndsIt)
{
    constexpr std::size_t kSize = 3000;
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::size_t arrived;  // image bytes the loader took before it hung up
        std::size_t kept;  // of them, the ones it kept
        Lines last;  // after the interrupted transfer
    };
    const Case cases[] = {
        {"at block 10", {"--hangup-at", "10"}, 500, 500, {}},
        // What came while the image streamed is still handled after it.
        {"at block 20, after ER at block 5", {"--er-at", "5", "--hangup-at", "20"}, 1000, 250, kEr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(kSize, c.options);
        ASSERT_NO_FATAL_FAILURE(rig.Open());
        ASSERT_NO_FATAL_FAILURE(rig.RunToTheEnd());
        TfrmIAP& w = *rig.w;
        QStringList lines = w.ListLines();
        const Lines before = Join({kAsked, kStarted, kVanished});
        ASSERT_EQ(lines.size(), static_cast<int>(before.size() + 1 + c.last.size())) << lines.join('\n').toStdString();
        EXPECT_EQ(lines.mid(0, static_cast<int>(before.size())), Q(before)) << lines.join('\n').toStdString();
        EXPECT_EQ(lines.mid(static_cast<int>(before.size()) + 1), Q(c.last)) << lines.join('\n').toStdString();
        // The blocks the loader took, and any still in the line, reached it.
        const QString interrupted = lines[static_cast<int>(before.size())];
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^传输中断：串口已关闭，还有 (\\d+) 字节未发出$")).match(interrupted);
        ASSERT_TRUE(m.hasMatch()) << interrupted.toStdString();
        EXPECT_GT(m.captured(1).toInt(), 0);
        EXPECT_LE(m.captured(1).toInt(), static_cast<int>(kSize - c.arrived));
        EXPECT_EQ(w.pbMain->value(), 0);
        EXPECT_EQ(w.btnComport->text(), QStringLiteral("打开串口"));
        EXPECT_EQ(w.PanelText(0), QStringLiteral("串口关闭:%1, 115200").arg(kCom));
        EXPECT_EQ(rig.sim->ExitStatus(), 0);
        const std::string hungUp = "boot loader: hung up at block " + c.options.back() + ", after " +
                                   std::to_string(c.arrived) + " of 3000 bytes";
        EXPECT_NE(rig.sim->Output().find(hungUp), std::string::npos) << rig.sim->Output();
        EXPECT_EQ(rig.Received(), rig.Image(c.kept));
    }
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
    klbtest::SimProcess sim({"--bootloader", "--ini", ini, "--com", std::to_string(kCom), "--image-out", received,
                             "--repeat-ms", "1000", "--flash-ms", "100", "--seconds", "120"},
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
    EXPECT_EQ(klbtest::ReadAll(received), klbtest::ReadAll(image)) << "the whole image arrived";
    // The close box still closes it.
    w->close();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(w->isVisible());
    w.reset();
    klb::SetPortSettingsPath(std::string());
}

INSTANTIATE_TEST_SUITE_P(
    Upgrades, UpgradeEndToEnd,
    ::testing::Values(
        Case{"full_64KiB_image",
             65536,
             {},
             Join({kAsked, kStarted, kSent, kGo, kOk}),
             14 + 65536,
             {"OK 65536 bytes"},
             65536},
        Case{"length_4k_plus_3",
             4003,
             {},
             Join({kAsked, kStarted, kSent, kGo, kOk}),
             14 + 4003,
             {"OK 4003 bytes"},
             4003},
        // The loader's check fails; the line goes with the loader afterwards.
        Case{"corrupted_block",
             3001,
             {"--corrupt", "100"},
             Join({kAsked, kStarted, kSent, kGo, kEr, kVanished}),
             14 + 3001,
             {"ER 3001 bytes"},
             std::nullopt},
        // No time-outs on the host: every message a second late changes nothing.
        Case{"late_answers",
             3000,
             {"--late-ms", "1000"},
             Join({kAsked, kStarted, kSent, kGo, kOk}),
             14 + 3000,
             {"OK 3000 bytes"},
             3000},
        // Each request as a package of its own after the first was acted on:
        // IN is answered again, ST waits for the transfer and sends it again.
        Case{"each_request_twice",
             3000,
             {"--twice"},
             Join({kAsked, kAsked, kStarted, kSent, kStarted, kSent, kGo, kOk}),
             28 + 2 * 3000,
             {"the image again: the same", "OK 3000 bytes", "3000 more bytes after that"},
             3000},
        Case{"noise_between_messages",
             3000,
             {"--garbage"},
             Join({Noisy(kAsked), Noisy(kStarted), kSent, Noisy(kGo), Noisy(kOk)}),
             14 + 3000,
             {"OK 3000 bytes"},
             3000},
        // ER while the image streams waits for the end of the transfer; the
        // whole image still goes out.
        Case{"check_error_at_block_5",
             3000,
             {"--er-at", "5"},
             Join({kAsked, kStarted, kSent, kEr, kVanished}),
             14 + 3000,
             {"ER at block 5, 250 of 3000 bytes taken", "2750 more bytes after that"},
             250},
        // Only the first message of a package counts: the verdict is shown, not handled.
        Case{"go_and_verdict_in_one_package",
             3000,
             {"--two-in-one"},
             Join({kAsked, kStarted, kSent, {"开始升级，请不要断电,并耐心等待...", "#BOOTGO", "#BOOTOK"}, kVanished}),
             14 + 3000,
             {"OK 3000 bytes"},
             3000},
        // No ST after the first answer: the host waits; the loader asks again.
        Case{"st_dropped_once",
             3000,
             {"--drop-st", "--idle-ms", "1000"},
             Join({kAsked, kAsked, kStarted, kSent, kGo, kOk}),
             28 + 3000,
             {"OK 3000 bytes"},
             3000}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
