#pragma once
// Shared fixture for the main window tests: a temporary folder with the
// settings file, scripted platform seams, and a window whose serial engine
// can be replaced by a scripted byte source.

#include "StreamBytes.h"
#include "app/KLBDlg.h"
#include "app/StatusPanels.h"
#include "graph/GraphImage.h"
#include "platform/IniFile.h"
#include "platform/PortMap.h"
#include "platform/ScriptedServices.h"
#include "serial/SetPortDlg.h"
#include "tests/support/TestPty.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A window whose engine calls come from a scripted byte queue.
class ScriptedKLB : public TfrmKLB {
public:
    using TfrmKLB::TfrmKLB;

    bool scriptedPort = false;  // acts as if a port were open
    std::vector<uint8_t> pending;  // bytes "in the ring"
    int32_t received = 0;  // BytesReceived
    int64_t dropped = 0;  // BytesDropped
    std::vector<int> reads;  // size of every read the cycle made
    std::vector<int> recorded;  // size of every block handed to the recorder
    std::vector<uint8_t> recordedBytes;
    // The driver's line error counters; none (as on a pseudo-terminal)
    // while lineErrorsCounted is false.
    bool lineErrorsCounted = false;
    klb::LineErrorCounts lineErrors;
    // Runs before every read of the scripted ring (to keep it filling).
    std::function<void()> beforeRead;

    void Feed(const std::vector<uint8_t>& bytes)
    {
        pending.insert(pending.end(), bytes.begin(), bytes.end());
        received += static_cast<int32_t>(bytes.size());
    }

protected:
    bool HasPort() const override { return scriptedPort || TfrmKLB::HasPort(); }
    int PortReadBytes(uint8_t* dst, int count) override
    {
        if (!scriptedPort) return TfrmKLB::PortReadBytes(dst, count);
        if (beforeRead) beforeRead();
        const int n = std::min<int>(count, static_cast<int>(pending.size()));
        std::copy(pending.begin(), pending.begin() + n, dst);
        pending.erase(pending.begin(), pending.begin() + n);
        reads.push_back(n);
        return n;
    }
    int32_t PortBytesReceived() const override { return scriptedPort ? received : TfrmKLB::PortBytesReceived(); }
    int64_t PortBytesDropped() const override { return scriptedPort ? dropped : TfrmKLB::PortBytesDropped(); }
    bool PortLineErrors(klb::LineErrorCounts& out) override
    {
        if (!scriptedPort) return TfrmKLB::PortLineErrors(out);
        if (lineErrorsCounted) out = lineErrors;
        return lineErrorsCounted;
    }
    void RecordBlock(const uint8_t* data, int count) override
    {
        recorded.push_back(count);
        recordedBytes.insert(recordedBytes.end(), data, data + count);
        TfrmKLB::RecordBlock(data, count);
    }
};

class MainWindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    klb::ScriptedDialogs dialogs;
    klb::FakeClock clock;
    klb::RecordingShell shell;
    std::unique_ptr<klb::ScopedServices> services;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        services = std::make_unique<klb::ScopedServices>(klb::ServiceSet{&dialogs, &clock, &shell, nullptr});
        klb::SetPortSettingsPath(IniPath().toStdString());
    }
    void TearDown() override { services.reset(); }

    QString IniPath() const { return dir.filePath(QStringLiteral("klbws.ini")); }

    // A window after start-up with the port dialog cancelled.
    std::unique_ptr<ScriptedKLB> MakeWindow()
    {
        auto w = std::make_unique<ScriptedKLB>(IniPath());
        w->resize(1600, 900);
        w->FormCreate();
        w->show();
        QCoreApplication::processEvents();
        AwaitConnection(*w);
        return w;
    }

    // A network port is connected off the GUI thread and the window's own
    // timer finishes the connection: waited for as the operator would.
    static void AwaitConnection(ScriptedKLB& w)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (w.Connecting() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Answers the next port dialog with the given port and rate (OK).
    void AnswerPortDialog(uint8_t port, int32_t baud)
    {
        dialogs.onModal = [port, baud](QDialog* d) {
            auto* dlg = qobject_cast<TSetPortForm*>(d);
            if (!dlg) return 2;
            dlg->PortNumber = port;
            dlg->BaudRate = baud;
            return 1;
        };
    }

    static void Pump(int rounds = 5)
    {
        for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents();
    }
};

// A window after start-up that behaves as connected, its engine being the
// scripted byte queue.
class CycleTest : public MainWindowTest {
protected:
    std::unique_ptr<ScriptedKLB> w;
    void SetUp() override
    {
        MainWindowTest::SetUp();
        w = MakeWindow();
        w->scriptedPort = true;
        w->LiveDisplay = true;
        w->UpdatePauseButton();
    }
};
