// Reconnecting after the device drops off (AutoReconnect=1): a pseudo-
// terminal behind a link that is removed and made again stands for a USB
// adapter that is unplugged and plugged back in.
#include "MainWindowFixture.h"
#include "tests/support/Loopback.h"
#include "tests/support/Ser2net.h"

#include "app/ImageList.h"
#include "platform/Gbk.h"
#include "record/GapLine.h"
#include "record/Logfile.h"
#include "record/TimeIndex.h"
#include "record/ZipArchive.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <functional>
#include <thread>

namespace {

template <class Pred>
bool WaitUntil(Pred pred)
{
    for (int i = 0; i < 1000; ++i) {
        QCoreApplication::processEvents();
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

struct ZipContent {
    std::vector<std::string> names;
    std::vector<std::vector<uint8_t>> data;
};

// The data entries (the segments' time indexes are the recorder tests' concern).
ZipContent ReadZip(const QString& path)
{
    ZipContent out;
    klb::TZipReader zip;
    if (!zip.Open(path.toStdString())) return out;
    for (const int32_t i : klb::DataEntries(zip)) {
        out.names.push_back(zip.Entries()[static_cast<size_t>(i)].Name);
        out.data.emplace_back();
        zip.ReadEntry(i, out.data.back());
    }
    return out;
}

}  // namespace

class ReconnectTest : public MainWindowTest {
protected:
    std::unique_ptr<TestPty> pty;
    QString link;

    void SetUp() override
    {
        MainWindowTest::SetUp();
        link = dir.filePath(QStringLiteral("ttyKLB0"));
        Plug();
        WriteSettings("[Main]\r\nAutoReconnect=1\r\n");
    }
    void WriteSettings(const QByteArray& main)
    {
        QFile f(IniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(main + "[Ports]\r\nCOM7=" + link.toUtf8() + "\r\n");
    }
    // A new device appears behind the link.
    void Plug()
    {
        pty = std::make_unique<TestPty>();
        ASSERT_GE(pty->Master(), 0);
        ASSERT_EQ(::symlink(pty->SlavePath().c_str(), link.toUtf8().constData()), 0);
    }
    // The device goes: its link disappears and the line hangs up.
    void Unplug()
    {
        ::unlink(link.toUtf8().constData());
        pty->ReleaseSlave();
        pty->CloseMaster();
    }
    std::unique_ptr<ScriptedKLB> ConnectedWindow()
    {
        AnswerPortDialog(7, 115200);
        auto w = MakeWindow();
        EXPECT_NE(w->Port, nullptr) << dialogs.messages.join(QStringLiteral(" | ")).toStdString();
        return w;
    }
    void StartRecording(ScriptedKLB& w, const QString& name)
    {
        dialogs.savePaths.push_back(dir.filePath(name));
        w.btnOpenSaveLogFileClick();
        ASSERT_NE(w.History.Recorder, nullptr);
    }
    // Sends frames and runs cycles until the window holds `count` records;
    // the scripted clock runs meanwhile, as time would (a reopened line on
    // trial proves itself by lasting).
    bool Stream(ScriptedKLB& w, const std::vector<int>& distances, int count)
    {
        if (!pty->Write(Frames3(distances))) return false;
        return WaitUntil([&] {
            clock.now += 10;
            w.tmrComportTimer();
            return w.Records.NodeCount == count;
        });
    }
};

TEST_F(ReconnectTest, TheRecordingCarriesOnAcrossAnUnplugAndTheGapIsNoted)
{
    auto w = ConnectedWindow();
    ASSERT_NE(w->Port, nullptr);
    StartRecording(*w, QStringLiteral("run.Zip"));
    ASSERT_TRUE(Stream(*w, {100, 200}, 2));

    clock.now = 10000;
    Unplug();
    ASSERT_TRUE(WaitUntil([&] { return w->ReconnectWaiting; }));
    EXPECT_EQ(w->Port, nullptr);
    EXPECT_EQ(w->statMain->PanelText(0), QStringLiteral("COM7 等待重连"));
    // Held for the operator: the connection still looks open and live.
    EXPECT_EQ(w->ImageIndexOf(w->btnComConnect), klb::imgPortOpen);
    EXPECT_TRUE(w->LiveDisplay);
    EXPECT_TRUE(w->btnPauseDisplay->isEnabled());
    EXPECT_TRUE(w->tmrReconnect->isActive());
    EXPECT_LE(w->tmrReconnect->interval(), 1000) << "the device is noticed within a second of its return";
    EXPECT_TRUE(dialogs.messages.isEmpty()) << "told by the status panel, not by a box waiting for a click";

    // Polls while the device is away try nothing and say nothing.
    for (int i = 0; i < 3; ++i) w->tmrReconnectTimer();
    EXPECT_TRUE(w->ReconnectWaiting);
    EXPECT_TRUE(dialogs.messages.isEmpty());

    clock.now = 12500;
    Plug();
    w->tmrReconnectTimer();
    ASSERT_NE(w->Port, nullptr);
    EXPECT_FALSE(w->ReconnectWaiting);
    EXPECT_FALSE(w->tmrReconnect->isActive());
    EXPECT_EQ(w->statMain->PanelText(0), QStringLiteral("COM7,115200"));
    EXPECT_EQ(w->Port->DevicePath(), link.toStdString()) << "the same path is reopened";
    ASSERT_TRUE(Stream(*w, {300, 400}, 4));
    EXPECT_EQ(w->Records.Nodes[3].Distance, 400);
    w->tmrComportTimer();
    EXPECT_EQ(w->statMain->PanelText(5).section(QLatin1Char(','), 0, 0), QStringLiteral("12"))
        << "the byte count goes on from where it stood";

    w->btnOpenSaveLogFileClick();  // stop: pack the recording
    EXPECT_TRUE(dialogs.messages.isEmpty());
    const ZipContent zip = ReadZip(dir.filePath(QStringLiteral("run.Zip")));
    ASSERT_EQ(zip.names, (std::vector<std::string>{"run.000", "run.txt"}));
    EXPECT_EQ(zip.data[0], Frames3({100, 200, 300, 400})) << "one recording, both sides of the gap";
    const std::string side(zip.data[1].begin(), zip.data[1].end());
    const QString line = QString::fromStdString(klb::GbkToUtf8(side));
    static const QRegularExpression shape(
        QStringLiteral("^COM7 断开：开始 \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}，结束 \\d{4}-\\d\\d-\\d\\d "
                       "\\d\\d:\\d\\d:\\d\\d\\.\\d{3}，时长 2\\.500 秒\r\n$"));
    EXPECT_TRUE(shape.match(line).hasMatch()) << line.toStdString();
}

TEST_F(ReconnectTest, RecordingStoppedOrPortClosedWhileWaiting)
{
    auto w = ConnectedWindow();
    ASSERT_NE(w->Port, nullptr);
    StartRecording(*w, QStringLiteral("cut.Zip"));
    ASSERT_TRUE(Stream(*w, {100}, 1));
    clock.now = 0;
    Unplug();
    ASSERT_TRUE(WaitUntil([&] { return w->ReconnectWaiting; }));

    // The recording ends inside the gap: the gap is noted as not ended by a return.
    clock.now = 750;
    w->btnOpenSaveLogFileClick();
    const ZipContent zip = ReadZip(dir.filePath(QStringLiteral("cut.Zip")));
    ASSERT_EQ(zip.names.size(), 2u);
    const QString line = QString::fromStdString(klb::GbkToUtf8(std::string(zip.data[1].begin(), zip.data[1].end())));
    EXPECT_TRUE(line.contains(QStringLiteral("时长 0.750 秒（设备未恢复）"))) << line.toStdString();
    EXPECT_TRUE(w->ReconnectWaiting) << "the wait outlives the recording";

    // Connecting is refused while the window holds the connection...
    w->ConnectActionExecute();
    EXPECT_EQ(dialogs.messages.last(), QStringLiteral("请先关闭串口！"));
    // ...and the connect button ends the wait.
    w->btnComConnectClick();
    EXPECT_FALSE(w->ReconnectWaiting);
    EXPECT_FALSE(w->tmrReconnect->isActive());
    EXPECT_EQ(w->statMain->PanelText(0), QStringLiteral("COM Closed"));
    EXPECT_EQ(w->ImageIndexOf(w->btnComConnect), klb::imgPortClosed);
    EXPECT_FALSE(w->LiveDisplay);
    Plug();
    w->tmrReconnectTimer();
    EXPECT_EQ(w->Port, nullptr) << "nothing reopens once the operator closed the port";
}

TEST_F(ReconnectTest, WithoutTheSettingALostPortStaysClosed)
{
    WriteSettings("[Main]\r\nAutoReconnect=0\r\n");
    auto w = ConnectedWindow();
    ASSERT_NE(w->Port, nullptr);
    EXPECT_FALSE(w->AutoReconnect);
    Unplug();
    ASSERT_TRUE(WaitUntil([&] { return w->Port == nullptr; }));
    EXPECT_FALSE(w->ReconnectWaiting);
    EXPECT_FALSE(w->tmrReconnect->isActive());
    EXPECT_EQ(w->statMain->PanelText(0), QStringLiteral("COM Closed"));
    Plug();
    w->tmrReconnectTimer();
    EXPECT_EQ(w->Port, nullptr);
}

TEST_F(ReconnectTest, AFlappingDeviceNeverWaitsForAClickAndEveryGapIsNoted)
{
    auto w = ConnectedWindow();
    ASSERT_NE(w->Port, nullptr);
    StartRecording(*w, QStringLiteral("flap.Zip"));
    constexpr int kEpisodes = 4;
    for (int i = 0; i < kEpisodes; ++i) {
        ASSERT_TRUE(Stream(*w, {100 + i}, i + 1));
        Unplug();
        ASSERT_TRUE(WaitUntil([&] { return w->ReconnectWaiting; }));
        Plug();
        clock.now += klb::ReconnectPace::kFirstPauseMs;  // the pause after a loss
        w->tmrReconnectTimer();
        ASSERT_NE(w->Port, nullptr);
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(QStringLiteral(" | ")).toStdString();
    w->btnOpenSaveLogFileClick();
    EXPECT_EQ(w->History.Recorder, nullptr) << "stopping works between the losses";
    const ZipContent zip = ReadZip(dir.filePath(QStringLiteral("flap.Zip")));
    ASSERT_EQ(zip.names, (std::vector<std::string>{"flap.000", "flap.txt"}));
    EXPECT_EQ(zip.data[0], Frames3({100, 101, 102, 103}));
    const std::string side(zip.data[1].begin(), zip.data[1].end());
    EXPECT_EQ(QString::fromStdString(klb::GbkToUtf8(side)).count(QStringLiteral("COM7 断开")), kEpisodes);
}

// Bytes the engine had taken from the line but the cycle had not yet taken
// from the engine's ring, when the port closes: by the device going away
// (with and without reconnecting), by the operator's button, or by closing
// the window. They are recorded and shown, not dropped with the ring.
TEST_F(ReconnectTest, BytesReceivedBeforeThePortClosesAreRecordedAndShown)
{
    struct Case {
        const char* name;
        bool autoReconnect;
        std::function<void(ScriptedKLB&)> close;
    };
    const auto unplug = [this](ScriptedKLB& w) {
        Unplug();
        ASSERT_TRUE(WaitUntil([&] { return w.Port == nullptr; }));
    };
    const Case cases[] = {
        {"unplugged, waiting to reconnect", true, unplug},
        {"unplugged, port stays closed", false, unplug},
        {"closed by the operator", false, [](ScriptedKLB& w) { w.btnComConnectClick(); }},
        {"window closed", false, [](ScriptedKLB& w) { w.close(); }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (round++ > 0) {
            pty.reset();
            ::unlink(link.toUtf8().constData());
            Plug();
        }
        WriteSettings(c.autoReconnect ? "[Main]\r\nAutoReconnect=1\r\n" : "[Main]\r\nAutoReconnect=0\r\n");
        auto w = ConnectedWindow();
        ASSERT_NE(w->Port, nullptr);
        const QString name = QStringLiteral("drain%1.Zip").arg(round);
        StartRecording(*w, name);
        // No tick runs: all the stream waits in the engine's ring, more than
        // one block of it.
        w->tmrComport->stop();
        std::vector<int> distances;
        for (int i = 0; i < 7000; ++i) distances.push_back(100 + i % 900);
        const std::vector<uint8_t> stream = Frames3(distances);
        ASSERT_TRUE(pty->Write(stream));
        ASSERT_TRUE(WaitUntil([&] { return w->Port->BytesReceived() == static_cast<int32_t>(stream.size()); }));

        c.close(*w);
        EXPECT_EQ(w->Port, nullptr);
        if (w->Records.Nodes) {
            ASSERT_EQ(w->Records.NodeCount, static_cast<int32_t>(distances.size()));
            EXPECT_EQ(w->Records.Nodes[w->Records.NodeCount - 1].Distance, distances.back());
        }
        if (w->History.Recorder) w->btnOpenSaveLogFileClick();
        const ZipContent zip = ReadZip(dir.filePath(name));
        ASSERT_FALSE(zip.data.empty());
        EXPECT_EQ(zip.data[0], stream);
        if (c.autoReconnect) {
            EXPECT_TRUE(w->ReconnectWaiting);
        }
        w.reset();
    }
}

TEST_F(ReconnectTest, ANetworkPortThatDropsIsWaitedForAndTheRecordingGoesOn)
{
    // The sensor behind a network serial server (ser2net on 127.0.0.1,
    // RFC 2217). The server is killed, as when a cabinet loses power, and
    // comes back on the same port.
    if (klbtest::Ser2netProgram().empty()) GTEST_SKIP() << "ser2net is not installed";
    klbtest::Ser2net server(pty->SlavePath(), dir.path().toStdString());
    ASSERT_TRUE(server.Running());
    {
        QFile f(IniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Main]\r\nAutoReconnect=1\r\n[Ports]\r\nCOM7=" + QByteArray::fromStdString(server.TelnetAddress()) +
                "\r\n");
    }
    auto w = ConnectedWindow();
    ASSERT_NE(w->Port, nullptr);
    StartRecording(*w, QStringLiteral("net.Zip"));
    ASSERT_TRUE(Stream(*w, {100, 200}, 2));

    server.Stop();
    ASSERT_TRUE(WaitUntil([&] { return w->ReconnectWaiting; }));
    EXPECT_EQ(w->statMain->PanelText(0), QStringLiteral("COM7 等待重连"));
    for (int i = 0; i < 4; ++i) w->tmrReconnectTimer();  // nobody answers: nothing opens, nothing said
    EXPECT_TRUE(w->ReconnectWaiting);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(QStringLiteral(" | ")).toStdString();

    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(WaitUntil([&] {
        clock.now += w->ReconnectPollMs;  // the reconnect timer's pace
        w->tmrReconnectTimer();
        return w->Port != nullptr;
    }));
    ASSERT_TRUE(Stream(*w, {300, 400}, 4));
    w->btnOpenSaveLogFileClick();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(QStringLiteral(" | ")).toStdString();
    const ZipContent zip = ReadZip(dir.filePath(QStringLiteral("net.Zip")));
    ASSERT_EQ(zip.names, (std::vector<std::string>{"net.000", "net.txt"}));
    EXPECT_EQ(zip.data[0], Frames3({100, 200, 300, 400})) << "byte-exact on both sides of the gap";
    const std::string side(zip.data[1].begin(), zip.data[1].end());
    EXPECT_EQ(QString::fromStdString(klb::GbkToUtf8(side)).count(QStringLiteral("COM7 断开")), 1);
}

// ser2net serving a device that has gone accepts every connection, says
// "Device open failure" and closes it. The window tries again at a slowing
// pace and writes one gap line for the whole outage, not one per attempt.
TEST_F(ReconnectTest, AServerWhoseDeviceIsGoneIsOneGapAtASlowingPace)
{
    if (klbtest::Ser2netProgram().empty()) GTEST_SKIP() << "ser2net is not installed";
    // The server opens the device through the link, as a cabinet opens its
    // port: unplugged, the link is gone and every client is turned away.
    klbtest::Ser2net server(link.toStdString(), dir.path().toStdString());
    ASSERT_TRUE(server.Running());
    {
        QFile f(IniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Main]\r\nAutoReconnect=1\r\n[Ports]\r\nCOM7=" + QByteArray::fromStdString(server.RawAddress()) +
                "\r\n");
    }
    auto w = ConnectedWindow();
    ASSERT_NE(w->Port, nullptr);
    StartRecording(*w, QStringLiteral("storm.Zip"));
    ASSERT_TRUE(Stream(*w, {100, 200}, 2));

    clock.now = 1000;
    Unplug();
    ASSERT_TRUE(WaitUntil([&] { return w->ReconnectWaiting; }));
    // Ten seconds of the reconnect timer's ticks against the turned-away
    // connections: each attempt that opens ends again at once.
    int opened = 0;
    for (int tick = 0; tick < 40; ++tick) {
        clock.now += klb::ReconnectPace::kFirstPauseMs / 2;
        // The opening's answer comes on a later tick; one tick waits for it.
        ASSERT_TRUE(WaitUntil([&] {
            w->tmrReconnectTimer();
            return w->Port != nullptr || !w->Opening.Active();
        }));
        if (!w->Port) continue;
        ++opened;
        ASSERT_TRUE(WaitUntil([&] { return w->Port == nullptr; })) << "the server closes it";
        EXPECT_TRUE(w->ReconnectWaiting);
    }
    EXPECT_GE(opened, 2) << "the server was asked again";
    EXPECT_LE(opened, 6) << "at a slowing pace, not on every tick";

    Plug();
    clock.now += klb::ReconnectPace::kLongestPauseMs;
    ASSERT_TRUE(WaitUntil([&] {
        w->tmrReconnectTimer();
        return w->Port != nullptr;
    }));
    ASSERT_TRUE(Stream(*w, {300, 400}, 4));
    clock.now += klb::ReconnectPace::kProofMs;
    w->tmrComportTimer();  // the line has lasted: the gap is over
    w->btnOpenSaveLogFileClick();
    const ZipContent zip = ReadZip(dir.filePath(QStringLiteral("storm.Zip")));
    ASSERT_EQ(zip.names.size(), 2u);
    const QString side = QString::fromStdString(klb::GbkToUtf8(std::string(zip.data[1].begin(), zip.data[1].end())));
    EXPECT_EQ(side.count(QStringLiteral("COM7 断开")), 1) << side.toStdString();
    EXPECT_FALSE(side.contains(QStringLiteral("设备未恢复"))) << side.toStdString();
    EXPECT_EQ(zip.data[0], Frames3({100, 200, 300, 400})) << "the sensor's frames only";
}

// A server that accepts, complains in the line's own bytes and closes
// before the line has lasted: its words are no sensor data. They are not
// recorded and the gap line counts them; the sensor's frames on both sides
// of the gap are kept byte for byte.
TEST_F(ReconnectTest, WhatALineEndingOnTrialBroughtIsCountedNotRecorded)
{
    int port = 0;
    const int listener = klbtest::ListenOnLoopback(8, port);
    ASSERT_GE(listener, 0);
    auto accept = [&] {
        int fd = -1;
        WaitUntil([&] { return (fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0; });
        return fd;
    };
    auto send = [](int fd, const std::vector<uint8_t>& bytes) {
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    };
    {
        QFile f(IniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Main]\r\nAutoReconnect=1\r\n[Ports]\r\nCOM7=tcp://127.0.0.1:" + QByteArray::number(port) + "\r\n");
    }
    auto w = ConnectedWindow();
    ASSERT_NE(w->Port, nullptr);
    StartRecording(*w, QStringLiteral("trial.Zip"));
    auto receive = [&](int count) {
        return WaitUntil([&] {
            clock.now += 10;
            w->tmrComportTimer();
            return w->Records.NodeCount == count;
        });
    };
    const int first = accept();
    ASSERT_GE(first, 0);
    ASSERT_TRUE(send(first, Frames3({100, 200})));
    ASSERT_TRUE(receive(2));
    ::close(first);
    ASSERT_TRUE(WaitUntil([&] { return w->ReconnectWaiting; }));

    auto reopen = [&] {
        clock.now += klb::ReconnectPace::kLongestPauseMs;
        return WaitUntil([&] {
            w->tmrReconnectTimer();
            return w->Port != nullptr;
        });
    };
    ASSERT_TRUE(reopen());
    const int complaining = accept();
    ASSERT_GE(complaining, 0);
    const std::string complaint = "\r\nDevice open failure: No such file or directory\r\n";
    ASSERT_TRUE(send(complaining, std::vector<uint8_t>(complaint.begin(), complaint.end())));
    ASSERT_TRUE(WaitUntil([&] {
        w->tmrComportTimer();
        return w->Port && w->Port->BytesReceived() >= static_cast<int32_t>(complaint.size());
    }));
    ::close(complaining);
    ASSERT_TRUE(WaitUntil([&] { return w->Port == nullptr && w->ReconnectWaiting; }));

    ASSERT_TRUE(reopen());
    const int last = accept();
    ASSERT_GE(last, 0);
    ASSERT_TRUE(send(last, Frames3({300, 400})));
    ASSERT_TRUE(receive(4));
    w->btnOpenSaveLogFileClick();
    const ZipContent zip = ReadZip(dir.filePath(QStringLiteral("trial.Zip")));
    ASSERT_EQ(zip.names.size(), 2u);
    EXPECT_EQ(zip.data[0], Frames3({100, 200, 300, 400}));
    const QString side = QString::fromStdString(klb::GbkToUtf8(std::string(zip.data[1].begin(), zip.data[1].end())));
    EXPECT_EQ(side.count(QStringLiteral("COM7 断开")), 1) << side.toStdString();
    EXPECT_TRUE(side.contains(QStringLiteral("其间随即断开的连接送来 %1 字节，未记录").arg(complaint.size())))
        << side.toStdString();
    ::close(last);
    ::close(listener);
}

TEST(ReconnectGapLine, FormatsStartEndAndLengthInGbk)
{
    const QDateTime start(QDate(2024, 3, 9), QTime(23, 59, 58, 7));
    const QDateTime end(QDate(2024, 3, 10), QTime(0, 0, 1, 62));
    EXPECT_EQ(TfrmKLB::GapLine(12, start, end, 3055, true),
              klb::Utf8ToGbk("COM12 断开：开始 2024-03-09 23:59:58.007，结束 2024-03-10 00:00:01.062，时长 3.055 秒"));
    EXPECT_EQ(klb::GbkToUtf8(TfrmKLB::GapLine(3, start, start, 5, false)),
              "COM3 断开：开始 2024-03-09 23:59:58.007，结束 2024-03-09 23:59:58.007，时长 0.005 秒（设备未恢复）");
    EXPECT_EQ(klb::GbkToUtf8(klb::GapLine(3, start.toMSecsSinceEpoch(), start.toMSecsSinceEpoch(), 5, false, 42)),
              "COM3 断开：开始 2024-03-09 23:59:58.007，结束 2024-03-09 23:59:58.007，时长 0.005 秒，"
              "其间随即断开的连接送来 42 字节，未记录（设备未恢复）");
}

TEST(ReconnectWatch, TheByIdNameIsWatchedWhereTheDeviceHasOne)
{
    QTemporaryDir byId;
    ASSERT_TRUE(byId.isValid());
    TestPty pty;
    ASSERT_GE(pty.Master(), 0);
    const std::string dirPath = byId.path().toStdString();
    const std::string name = dirPath + "/usb-Test_Adapter_0001-if00-port0";
    ASSERT_EQ(::symlink(pty.SlavePath().c_str(), name.c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", (dirPath + "/usb-Other-if00").c_str()), 0);
    EXPECT_EQ(klb::StableDeviceName(pty.SlavePath(), dirPath), name);
    EXPECT_EQ(klb::StableDeviceName(name, dirPath), name) << "a by-id name stays itself";
    TestPty other;
    EXPECT_EQ(klb::StableDeviceName(other.SlavePath(), dirPath), other.SlavePath()) << "no by-id name: the path";
    EXPECT_EQ(klb::StableDeviceName("/nonexistent/tty", dirPath), "/nonexistent/tty");
}
