// From the simulated sensor's bytes through a real pseudo-terminal, the
// serial engine and the acquisition cycle into the record array: every
// frame the stream holds must arrive as the record it encodes.
#include "MainWindowFixture.h"

#include "serial/SetPortDlg.h"
#include "tests/support/Ser2net.h"
#include "tests/support/SimProcess.h"

#include <QFile>
#include <QTimer>

#include <chrono>
#include <thread>

namespace {

// The simulator's stream, written to its standard output at full speed.
std::vector<uint8_t> RunSimulator(const std::vector<std::string>& args)
{
    std::vector<std::string> all{"--stdout", "--fast"};
    all.insert(all.end(), args.begin(), args.end());
    const std::string out = klbtest::RunToEnd(all).out;
    return std::vector<uint8_t>(out.begin(), out.end());
}

}  // namespace

TEST_F(MainWindowTest, SimulatedStreamArrivesWholeThroughThePort)
{
    // Over the pseudo-terminal itself, and through a real network serial
    // server (ser2net on 127.0.0.1) as a raw and as an RFC 2217 port.
    const std::vector<uint8_t> stream = RunSimulator({"--format", "mix", "--seed", "7", "--count", "60000"});
    ASSERT_GT(stream.size(), 180000u);

    // What the stream holds, decoded in one piece.
    std::vector<LaserNode> expected(stream.size() / 3 + 1);
    TLaserDecode decoder(3);
    expected.resize(
        static_cast<size_t>(decoder.DecodeStream(expected.data(), static_cast<int32_t>(expected.size()), stream.data(),
                                                 static_cast<int32_t>(stream.size()), 30000)));
    ASSERT_GT(expected.size(), 50000u);

    enum class Way { Device, Raw, Rfc2217 };
    for (const Way way : {Way::Device, Way::Raw, Way::Rfc2217}) {
        SCOPED_TRACE(way == Way::Device ? "device" : way == Way::Raw ? "tcp://" : "rfc2217://");
        if (way != Way::Device && klbtest::Ser2netProgram().empty()) GTEST_SKIP() << "ser2net is not installed";
        dialogs.messages.clear();
        TestPty pty;
        ASSERT_GE(pty.Master(), 0);
        std::unique_ptr<klbtest::Ser2net> server;
        std::string entry = pty.SlavePath();
        if (way != Way::Device) {
            server = std::make_unique<klbtest::Ser2net>(pty.SlavePath(), dir.path().toStdString());
            ASSERT_TRUE(server->Running());
            entry = way == Way::Raw ? server->RawAddress() : server->TelnetAddress();
        }
        {
            QFile f(IniPath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("[Ports]\r\nCOM7=") + QByteArray::fromStdString(entry) + "\r\n");
        }
        dialogs.onModal = [](QDialog* d) {
            auto* dlg = qobject_cast<TSetPortForm*>(d);
            dlg->PortNumber = 7;
            dlg->BaudRate = 921600;
            return 1;
        };
        auto w = MakeWindow();
        ASSERT_NE(w->Port, nullptr) << dialogs.messages.join(QStringLiteral(" | ")).toStdString();
        w->tmrComport->stop();  // the test drives the cycle itself

        // The sensor writes in uneven pieces while the cycle drains the ring.
        std::thread sensor([&] {
            size_t done = 0, piece = 1;
            while (done < stream.size()) {
                const size_t n = std::min(stream.size() - done, piece);
                std::vector<uint8_t> chunk(stream.begin() + static_cast<long>(done),
                                           stream.begin() + static_cast<long>(done + n));
                if (!pty.Write(chunk)) return;
                done += n;
                piece = piece * 7 % 4093 + 1;
            }
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (w->Records.NodeCount < static_cast<int32_t>(expected.size()) &&
               std::chrono::steady_clock::now() < deadline) {
            w->tmrComportTimer();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        sensor.join();
        for (int i = 0; i < 20; ++i) w->tmrComportTimer();

        EXPECT_EQ(w->Port->BytesReceived(), static_cast<int32_t>(stream.size()));
        ASSERT_EQ(w->Records.NodeCount, static_cast<int32_t>(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            const LaserNode& a = w->Records.Nodes[i];
            const LaserNode& b = expected[i];
            ASSERT_TRUE(a.Channel == b.Channel && a.Aux == b.Aux && a.Distance == b.Distance && a.Extra == b.Extra &&
                        a.Stamp == b.Stamp && a.Size == b.Size)
                << "record " << i;
        }
        Pump();
        // A raw port cannot carry the rate chosen: said once, nothing else.
        const QStringList said = way == Way::Raw ? QStringList{TfrmKLB::LineNoteText(klb::LineNote::ServerSetsLine, 0)}
                                                 : QStringList{};
        EXPECT_EQ(dialogs.messages.size(), said.size()) << dialogs.messages.join(QStringLiteral(" | ")).toStdString();
        if (way == Way::Raw && !dialogs.messages.isEmpty()) {
            EXPECT_TRUE(dialogs.messages[0].endsWith(said[0])) << dialogs.messages[0].toStdString();
        }
        w.reset();
    }
}
