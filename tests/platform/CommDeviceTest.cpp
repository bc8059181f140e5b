// The package-mode serial component: the framing rule with a scripted clock,
// then the component itself over real pseudo-terminals (the master plays the
// sensor; the slave is mapped to a COM number through a [Ports] section).

#include "platform/CommDevice.h"
#include "platform/IniFile.h"
#include "platform/Language.h"
#include "platform/PackageFramer.h"
#include "platform/PortMap.h"
#include "platform/ScriptedServices.h"
#include "tests/support/Language.h"
#include "tests/support/TestPty.h"
#include "tests/upgrade/UpgradeTestSupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QTranslator>

#include <gtest/gtest.h>

#include <sys/file.h>
#include <cstdlib>

// Checks how bytes from a serial line are cut into packages, queued and handed out, and how the
// port opens, closes and fails. The framer is tested alone with times given by the test. The
// component tests write an ini file that maps a COM number to a pseudo-terminal's slave, open the
// port, and play the device on the master side. Bytes are received on another thread, so these
// tests wait for the component's counters to change before they read. Notices of a lost device
// reach the test while the wait loop processes Qt events, and the settings dialog is operated by a
// scripted callback.
int LineSpeedOf(const char* path);

namespace {

using namespace upgradetest;
using klb::TYbCommDevice;

// One millisecond in the framer's time unit, which makes that unit the nanosecond; a time of 2 *
// kMs - 1 is one nanosecond short of the interval.
constexpr int64_t kMs = 1000000;
constexpr int kWaitMs = 30000;  // generous: the machine may be loaded

// Tests the condition before the deadline, so one that already holds succeeds at once. Processing
// events in between lets queued signals reach this thread; without it a wait for DeviceLost could
// run into the time limit.
bool WaitUntil(const std::function<bool()>& done, int ms = kWaitMs)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// ---------------------------------------------------------------- framing

struct Framed {
    // Declared before the framer, so it exists before the framer can call back and outlives it.
    // The callback copies the bytes and holds `this`, so a copied Framed would still report to the
    // original object.
    std::vector<Bytes> packages;
    klb::PackageFramer framer;
    explicit Framed(std::size_t size = 4096, int64_t idle = 2 * kMs)
        : framer(size, idle, [this](const uint8_t* b, std::size_t n) { packages.emplace_back(b, b + n); })
    {
    }
    void Feed(const std::string& s, int64_t t) { framer.Feed(reinterpret_cast<const uint8_t*>(s.data()), s.size(), t); }
};

TEST(PackageFramer, IdleTimeCutsPackages)
{
    // All times are absolute. In the first case the last bytes come at 2 ms and idleAt is 4 ms, a
    // gap of exactly 2 ms, which completes "abcdef". In the last case the line is looked at one
    // nanosecond too early and no package may come out.
    struct Case {
        const char* name;
        std::vector<std::pair<int64_t, std::string>> arrivals;  // time, bytes
        int64_t idleAt;  // then the line is quiet until
        std::vector<std::string> packages;
    };
    const Case cases[] = {
        {"1 ms gaps make one package", {{0, "ab"}, {1 * kMs, "cd"}, {2 * kMs, "ef"}}, 4 * kMs, {"abcdef"}},
        {"a gap of exactly 2 ms cuts", {{0, "ab"}, {2 * kMs, "cd"}}, 4 * kMs, {"ab", "cd"}},
        {"a gap just short of 2 ms does not", {{0, "ab"}, {2 * kMs - 1, "cd"}}, 5 * kMs, {"abcd"}},
        {"bursts 10 ms apart",
         {{0, "#BOOTIN\r\n"}, {10 * kMs, "#BOOTST\r\n"}},
         20 * kMs,
         {"#BOOTIN\r\n", "#BOOTST\r\n"}},
        {"not finished before the line was idle long enough", {{0, "ab"}}, 2 * kMs - 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Framed f;
        // Idle is not called between arrivals, so a cut between two bursts has to be made by Feed
        // itself from the time of the later one.
        for (const auto& [t, bytes] : c.arrivals) f.Feed(bytes, t);
        f.framer.Idle(c.idleAt);
        std::vector<std::string> got;
        for (const Bytes& p : f.packages) got.emplace_back(p.begin(), p.end());
        EXPECT_EQ(got, c.packages);
    }
}

TEST(PackageFramer, ALongRunKeepsItsFirst4096Bytes)
{
    Framed f;
    const Bytes a = RandomBytes(3000, 1), b = RandomBytes(3000, 2);
    f.framer.Feed(a.data(), a.size(), 0);
    f.framer.Feed(b.data(), b.size(), 1 * kMs);
    // The last bytes came at 1 ms, so at 3 ms the line has been quiet for just the 2 ms interval
    // and the package is complete.
    f.framer.Idle(3 * kMs);
    ASSERT_EQ(f.packages.size(), 1u);
    Bytes expected = a;
    // The first run gives 3000 bytes and the second 1096 to reach 4096. The other 1904 of its 3000
    // bytes are discarded and counted.
    expected.insert(expected.end(), b.begin(), b.begin() + 1096);
    EXPECT_EQ(f.packages[0], expected);
    EXPECT_EQ(f.framer.TruncatedBytes(), 1904u);
    // The next run starts a fresh package.
    f.Feed("xy", 10 * kMs);
    // Ends the package at once, with no need for a later time to prove the line idle.
    f.framer.Flush();
    ASSERT_EQ(f.packages.size(), 2u);
    EXPECT_EQ(f.packages[1], B("xy"));
}

// ---------------------------------------------------------------- over a pty

class CommDeviceTest : public ::testing::Test {
protected:
    static constexpr int kCom = 42;
    TempDir dir;
    TestPty pty;
    // Declared last and so destroyed first, while the pseudo-terminal and the folder with the ini
    // file still exist.
    TYbCommDevice dev;

    void SetUp() override
    {
        ASSERT_TRUE(pty.Ok());
        const std::string ini = dir.File("klbws.ini");
        klb::IniFile(ini).WriteString("Ports", "COM" + std::to_string(kCom), pty.SlavePath());
        klb::SetPortSettingsPath(ini);
        dev.SetPortNo(kCom);
        dev.SetPackageInterval(2);
    }
    // The settings path outlives the fixture, so it is cleared here; otherwise later code would go
    // on using a path in this test's folder.
    void TearDown() override { klb::SetPortSettingsPath(std::string()); }

    Bytes Read()
    {
        uint8_t buf[8192];
        // Asks for at most 4096 bytes, although the buffer has room for twice that. A result of 0
        // means no package is waiting and becomes an empty Bytes.
        const int n = dev.ReadPackage(buf, 4096);
        return Bytes(buf, buf + n);
    }
    // Sends one burst and waits until the component has queued it: the next
    // burst then cannot join it, however the threads are scheduled.
    void SendPackage(const Bytes& b)
    {
        // Waiting and dropped are added because a package that meets a full queue raises only the
        // second. With 16 waiting and none dropped, the sum goes from 16 to 17 either way. This
        // holds as long as nobody reads during the wait.
        const uint64_t before = dev.PackagesDropped() + static_cast<uint64_t>(dev.PackagesWaiting());
        ASSERT_TRUE(pty.Write(b));
        ASSERT_TRUE(
            WaitUntil([&] { return dev.PackagesDropped() + static_cast<uint64_t>(dev.PackagesWaiting()) > before; }));
    }
};

TEST_F(CommDeviceTest, BurstsApartAreSeparatePackages)
{
    ASSERT_TRUE(dev.SetActive(true)) << dev.ErrorText();
    SendPackage(B("#BOOTIN\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    SendPackage(B("#BOOTST\r\n"));
    EXPECT_EQ(Read(), B("#BOOTIN\r\n"));
    EXPECT_EQ(Read(), B("#BOOTST\r\n"));
    EXPECT_EQ(Read(), Bytes());
}

TEST_F(CommDeviceTest, BytesWithShortGapsAreOnePackage)
{
    // The exact 2 ms boundary is the framing test's; here the gaps are 1 ms
    // against the component's stored 20 ms, so a loaded machine cannot
    // stretch a gap past the interval.
    dev.SetPackageInterval(20);
    ASSERT_TRUE(dev.SetActive(true)) << dev.ErrorText();
    const Bytes all = RandomBytes(40, 3);
    // Ten pieces of 4 bytes. The length of 40 is a multiple of 4, so i + 4 does not pass the end.
    for (std::size_t i = 0; i < all.size(); i += 4) {
        ASSERT_TRUE(pty.Write(Bytes(all.begin() + static_cast<long>(i), all.begin() + static_cast<long>(i + 4))));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The package shows up only after the line has been quiet for the whole interval, so there is
    // nothing to read straight after the last write.
    ASSERT_TRUE(WaitUntil([&] { return dev.PackagesWaiting() > 0; }));
    EXPECT_EQ(Read(), all);
}

TEST_F(CommDeviceTest, ALongRunGivesItsFirst4096Bytes)
{
    // 5000 bytes may reach the component in several reads; the longer interval keeps a pause
    // between them from splitting the run.
    dev.SetPackageInterval(50);
    ASSERT_TRUE(dev.SetActive(true)) << dev.ErrorText();
    const Bytes run = RandomBytes(5000, 4);
    SendPackage(run);
    EXPECT_EQ(Read(), Bytes(run.begin(), run.begin() + 4096));
    dev.SetActive(false);
    // 5000 bytes sent less the 4096 kept.
    EXPECT_EQ(dev.BytesTruncated(), 904u);
}

TEST_F(CommDeviceTest, TheSeventeenthWaitingPackageIsLost)
{
    ASSERT_TRUE(dev.SetActive(true)) << dev.ErrorText();
    for (int i = 0; i < 17; ++i) SendPackage(B("package " + std::to_string(i)));
    EXPECT_EQ(dev.PackagesWaiting(), 16);
    EXPECT_EQ(dev.PackagesDropped(), 1u);
    // The newest package is the one lost: numbers 0 to 15 come out in the order sent, and number
    // 16 is gone.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Read(), B("package " + std::to_string(i)));
    EXPECT_EQ(Read(), Bytes());
}

TEST_F(CommDeviceTest, AClosedPortReadsAndWritesNothing)
{
    uint8_t buf[16];
    EXPECT_EQ(dev.ReadPackage(buf, sizeof buf), 0);
    EXPECT_EQ(dev.WritePackage(buf, sizeof buf), 0);
    ASSERT_TRUE(dev.SetActive(true));
    SendPackage(B("left behind"));
    // Closing discards the waiting package: the read below finds nothing, and neither does the one
    // after reopening.
    ASSERT_TRUE(dev.SetActive(false));
    EXPECT_EQ(dev.ReadPackage(buf, sizeof buf), 0);
    ASSERT_TRUE(dev.SetActive(true));
    EXPECT_EQ(dev.ReadPackage(buf, sizeof buf), 0) << "a package of the last opening is gone";
}

TEST_F(CommDeviceTest, WritesQueueSixteenPackagesAndGoOutInOrder)
{
    ASSERT_TRUE(dev.SetActive(true));
    // The master reads nothing, so the line backs up and the queue fills.
    Bytes accepted;
    int refusedWith = -1;
    // Stops at the first refused package. The bound of 1000 packages, about 4 MB, ends the loop if
    // none is refused, and refusedWith then stays -1 and fails the check.
    for (int i = 0; i < 1000 && refusedWith < 0; ++i) {
        const Bytes p = RandomBytes(4096, static_cast<uint32_t>(100 + i));
        if (dev.WritePackage(p.data(), static_cast<int>(p.size())) == 4096)
            accepted.insert(accepted.end(), p.begin(), p.end());
        else
            refusedWith = dev.WritesWaiting();
    }
    EXPECT_EQ(refusedWith, 16);
    // A package larger than the package size is cut to it (when there is room).
    EXPECT_EQ(pty.ReadBytes(accepted.size(), kWaitMs), accepted);
    const Bytes big = RandomBytes(5000, 7);
    // The next write needs room in the queue, so the test waits until everything accepted earlier
    // has left it.
    ASSERT_TRUE(WaitUntil([&] { return dev.WritesWaiting() == 0; }));
    EXPECT_EQ(dev.WritePackage(big.data(), 5000), 4096);
    EXPECT_EQ(pty.ReadBytes(4096, kWaitMs), Bytes(big.begin(), big.begin() + 4096));
    // The count covers this opening's accepted packages plus the 4096 bytes kept of the large one,
    // not its full 5000. It is waited for because the master may see the bytes before the counter
    // moves.
    EXPECT_TRUE(WaitUntil([&] { return dev.BytesToLine() == accepted.size() + 4096; }));
}

TEST_F(CommDeviceTest, AVanishedDeviceClosesThePortAndTellsTheOwner)
{
    int lost = 0;
    QObject::connect(&dev, &TYbCommDevice::DeviceLost, [&] {
        ++lost;
        EXPECT_FALSE(dev.Active()) << "the port is closed before the owner hears of it";
    });
    ASSERT_TRUE(dev.SetActive(true));
    const uint64_t session = dev.Session();
    // Closing the master hangs up the slave, which is how a pulled device looks to the component.
    pty.CloseMaster();
    ASSERT_TRUE(WaitUntil([&] { return lost > 0; }));
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(dev.Active());
    // Losing the device does not start a new session; the number stays that of the opening that
    // was lost.
    EXPECT_EQ(session, dev.Session());
}

TEST_F(CommDeviceTest, WhatCameBeforeTheDeviceVanishedIsStillReadUntilTheNextOpening)
{
    // The engine reads nothing while it sends an image, so the boot loader's
    // last words may still wait when the device goes.
    int lost = 0;
    QObject::connect(&dev, &TYbCommDevice::DeviceLost, [&] { ++lost; });
    ASSERT_TRUE(dev.SetActive(true)) << dev.ErrorText();
    SendPackage(B("#BOOTER\r\n"));
    SendPackage(B("bye\r\n"));
    pty.CloseMaster();
    ASSERT_TRUE(WaitUntil([&] { return lost > 0; }));
    EXPECT_FALSE(dev.Active());
    EXPECT_EQ(Read(), B("#BOOTER\r\n"));
    // One package is left unread on purpose, so that the opening below has something to discard.
    EXPECT_EQ(dev.PackagesWaiting(), 1);

    // An opening starts empty; a port the program closes keeps nothing.
    TestPty next;
    ASSERT_TRUE(next.Ok());
    // The same COM number now leads to another slave. The component is not told; the next opening
    // has to look the number up again.
    klb::IniFile(dir.File("klbws.ini")).WriteString("Ports", "COM" + std::to_string(kCom), next.SlavePath());
    ASSERT_TRUE(dev.SetActive(true)) << dev.ErrorText();
    EXPECT_EQ(Read(), Bytes()) << "left from the vanished device";
    ASSERT_TRUE(next.Write(B("#BOOTIN\r\n")));
    ASSERT_TRUE(WaitUntil([&] { return dev.PackagesWaiting() > 0; }));
    // Unlike the loss of the device above, a close asked for by the program throws away what is
    // waiting.
    ASSERT_TRUE(dev.SetActive(false));
    EXPECT_EQ(Read(), Bytes());
    EXPECT_EQ(dev.PackagesWaiting(), 0);
}

TEST_F(CommDeviceTest, ANoticeForAClosedOrDestroyedComponentIsDropped)
{
    int lost = 0;
    {
        TYbCommDevice shortLived;
        shortLived.SetPortNo(kCom);
        QObject::connect(&shortLived, &TYbCommDevice::DeviceLost, [&] { ++lost; });
        ASSERT_TRUE(shortLived.SetActive(true));
        pty.CloseMaster();
        // Give the receive thread a moment to post its notice before the
        // component is destroyed undelivered (should it not have posted yet,
        // the test shows less, never a false failure).
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A notice that outlived its component would be delivered in one of these rounds and raise
    // `lost`, which is declared outside the block so that it is still there to count.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(lost, 0);
}

TEST_F(CommDeviceTest, OpenFailuresExplainThemselves)
{
    dev.SetPortNo(77);  // mapped to nothing
    EXPECT_FALSE(dev.SetActive(true));
    EXPECT_FALSE(dev.Active());
    // Only the port name is looked for, as the words around it depend on the language.
    EXPECT_NE(dev.ErrorMessage().indexOf(QStringLiteral("COM77")), -1);

    // Held by another program.
    const int other = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    // flock locks belong to the open file, not to the process, so this second descriptor conflicts
    // with the component's own just as another program's would. Closing it below frees the port.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    dev.SetPortNo(kCom);
    EXPECT_FALSE(dev.SetActive(true));
    EXPECT_FALSE(dev.ErrorMessage().isEmpty());
    ::close(other);
    // Opening with success must also clear the message left by the failed attempt.
    EXPECT_TRUE(dev.SetActive(true));
    EXPECT_TRUE(dev.ErrorMessage().isEmpty());
}

TEST_F(CommDeviceTest, TheRateIndexSetsTheLine)
{
    // Every index, the non-standard rates (14400, 56000, 128000, 256000) too.
    for (int index = 0; index < static_cast<int>(klb::BaudRateTable.size()); ++index) {
        // The index is set while the port is closed, so each opening has to apply it; the loop
        // closes the port again for the next one.
        dev.SetBaud(index);
        ASSERT_TRUE(dev.SetActive(true));
        EXPECT_EQ(LineSpeedOf(pty.SlavePath().c_str()), klb::BaudRateTable[static_cast<std::size_t>(index)]);
        dev.SetActive(false);
    }
    dev.SetBaud(15);  // out of range: ignored
    // The loop ended on index 14, the last of the table, and the refused 15 leaves it in place.
    EXPECT_EQ(dev.Baud(), 14);
}

TEST_F(CommDeviceTest, SettingsDialogAppliesOnOkAndOpensWithTheFlag)
{
    klb::ScriptedDialogs dialogs;
    // Puts the scripted dialogs in place until the end of the test, so a dialog is handed to
    // onModal instead of waiting for a user.
    klb::ScopedServices scoped(klb::ServiceSet{&dialogs, nullptr, nullptr, nullptr});
    dev.SetPortNo(1);
    // Plays the user: changes the fields, then returns the dialog's result. 1 accepts the changes;
    // the 2 used further down cancels them.
    dialogs.onModal = [](QDialog* d) {
        auto* port = d->findChild<QComboBox*>(QStringLiteral("cbbPort"));
        // Finds the entry by the port number stored with it, so neither its position nor its shown
        // text matters.
        port->setCurrentIndex(port->findData(kCom));
        d->findChild<QComboBox*>(QStringLiteral("cbbBaud"))->setCurrentIndex(6);
        d->findChild<QSpinBox*>(QStringLiteral("spnInQueue"))->setValue(4);
        return 1;
    };
    // The second argument asks for the port to be opened once the settings are accepted.
    EXPECT_TRUE(dev.SettingsDialog(nullptr, true));
    EXPECT_TRUE(dev.Active());
    EXPECT_EQ(dev.PortNo(), kCom);
    EXPECT_EQ(dev.Baud(), 6);
    EXPECT_EQ(dev.InQueueSlots(), 4);

    // Cancel leaves settings and open state alone.
    dialogs.onModal = [](QDialog* d) {
        d->findChild<QComboBox*>(QStringLiteral("cbbBaud"))->setCurrentIndex(0);
        return 2;
    };
    const uint64_t session = dev.Session();
    EXPECT_FALSE(dev.SettingsDialog(nullptr, true));
    EXPECT_TRUE(dev.Active());
    EXPECT_EQ(dev.Baud(), 6);
    // An unchanged session shows that Cancel did not close the port and open it again, which
    // Active() alone could not tell.
    EXPECT_EQ(dev.Session(), session);
}

// The chosen language names the settings dialog, its fields and the
// parities, and explains a failed opening; the parity chosen is the same
// letter whatever its name.
TEST_F(CommDeviceTest, TheChosenLanguageNamesTheSettingsAndExplainsFailures)
{
    klb::ScriptedDialogs dialogs;
    klb::ScopedServices scoped(klb::ServiceSet{&dialogs, nullptr, nullptr, nullptr});
    struct Case {
        const char* language;
        const char* title;
        const char* rateLabel;
        const char* odd;
        const char* missing;
        const char* inQueueLabel;
    };
    const Case cases[] = {
        {"zh", "串口设置", "波特率", "奇 (Odd)", "串口 COM77 不存在", "接收缓冲 (包)"},
        {"en", "Port settings", "Baud rate", "Odd", "Serial port COM77 does not exist", "Receive buffer (packets)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        const std::string ini = dir.File("klbws.ini");
        klb::IniFile(ini).WriteString("Main", "Language", c.language);
        QTranslator translator;
        // The language is read from the ini file, so it has to be written there first. The
        // translator must be installed before the dialog is built, since the dialog's texts are
        // compared below.
        ASSERT_TRUE(klbtest::InstallBuiltLanguage(ini, translator));

        QString title, rateLabel, inQueueLabel;
        dialogs.onModal = [&](QDialog* d) {
            title = d->windowTitle();
            // Reaches a label through the form row of its field, so the test needs no names for
            // labels. A row without a QLabel gives an empty text, which then fails the comparison.
            const auto labelOf = [d](QWidget* field) {
                auto* label = qobject_cast<QLabel*>(d->findChild<QFormLayout*>()->labelForField(field));
                return label ? label->text() : QString();
            };
            rateLabel = labelOf(d->findChild<QComboBox*>(QStringLiteral("cbbBaud")));
            inQueueLabel = labelOf(d->findChild<QSpinBox*>(QStringLiteral("spnInQueue")));
            auto* parity = d->findChild<QComboBox*>(QStringLiteral("cbbParity"));
            // Chooses the parity by its translated name. If that name is missing, findText gives
            // -1, which clears the selection instead of choosing odd.
            parity->setCurrentIndex(parity->findText(QString::fromUtf8(c.odd)));
            return 1;
        };
        // Starts each round from 'N', so the 'O' expected below cannot be left over from the round
        // before.
        dev.SetParity('N');
        EXPECT_TRUE(dev.SettingsDialog(nullptr, false));
        EXPECT_EQ(title, QString::fromUtf8(c.title));
        EXPECT_EQ(rateLabel, QString::fromUtf8(c.rateLabel));
        EXPECT_EQ(inQueueLabel, QString::fromUtf8(c.inQueueLabel));
        EXPECT_EQ(dev.Parity(), 'O');

        dev.SetPortNo(77);  // mapped to nothing
        EXPECT_FALSE(dev.SetActive(true));
        EXPECT_EQ(dev.ErrorMessage(), QString::fromUtf8(c.missing));
        dev.SetPortNo(kCom);
        // The translator leaves the application with this case.
    }
}

}  // namespace
