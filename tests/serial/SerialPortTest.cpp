// The serial layer and the serial port engine, over real pseudo-terminals.
// The master side of a pty plays the sensor; the slave path is what the
// engine opens (mapped to a COM number through a temporary settings file).

#include "serial/SerialPort.h"

#include "platform/PortMap.h"
#include "platform/ScriptedServices.h"
#include "platform/SerialDevice.h"
#include "tests/support/TestPty.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include "support/Loopback.h"
#include <gtest/gtest.h>

#include <mutex>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Reaches into the engine where the public interface cannot show a fault.
struct TSerialPortTestPeer {
    static int32_t RingPut(TSerialPort& p, const std::vector<uint8_t>& bytes)
    {
        return p.RingPut(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    static void SetRing(TSerialPort& p, int32_t read, int32_t write)
    {
        p.m_nRingRead.store(read);
        p.m_nRingWrite.store(write);
    }
    static int BytesWaiting(TSerialPort& p)
    {
        int n = -1;
        return ::ioctl(p.m_hComm->Fd(), FIONREAD, &n) == 0 ? n : -1;
    }
    static bool Line(TSerialPort& p, klb::LineSettings& out) { return p.m_hComm->GetLine(out); }
    static bool ReportPending(TSerialPort& p) { return p.ReportPending(); }
    // A report made the way the monitor thread makes one (it waits for the box).
    static void Report(TSerialPort& p, const char* call, int error) { p.ReportError(call, error); }
    // A send wake-up without a new request (SendBytes can set the event just
    // after the monitor thread reset it and then lose the race for the lock).
    static void StraySendWakeUp(TSerialPort& p) { p.m_hSendEvent.Set(); }
    // The monitor thread has taken and written the last request.
    static bool SendIdle(TSerialPort& p)
    {
        std::lock_guard<std::mutex> lock(p.m_csLock);
        return p.m_nSendCount == 0;
    }
};

namespace {

using namespace std::chrono_literals;

constexpr int kWaitMs = 30000;  // generous: the machine may be loaded

// A byte sequence where any loss, duplication or reordering shows.
uint8_t Pattern(uint64_t i) { return static_cast<uint8_t>((i * 0x9E3779B97F4A7C15ull) >> 56); }

std::vector<uint8_t> PatternBytes(uint64_t from, size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t k = 0; k < n; ++k) v[k] = Pattern(from + k);
    return v;
}

// Polls `done` while serving the GUI thread's posted events.
bool WaitUntil(const std::function<bool()>& done, int ms = kWaitMs, bool serveEvents = true)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (serveEvents) QCoreApplication::processEvents();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The engine's own pseudo-terminal: the engine alone holds the line, and
// the test's end never blocks.
class Pty : public TestPty {
public:
    Pty() : TestPty(Options{.holdSlave = false, .nonBlocking = true}) {}

    // Writes `total` pattern bytes from a thread, in pieces of varying size.
    std::thread StreamPattern(uint64_t from, size_t total)
    {
        return std::thread([this, from, total] {
            std::mt19937 rng(7);
            std::vector<uint8_t> all = PatternBytes(from, total);
            size_t at = 0;
            while (at < total) {
                size_t n = std::min<size_t>(total - at, 1 + rng() % 4096);
                if (!Write(all.data() + at, n)) return;
                at += n;
            }
        });
    }
};

// Every box is recorded, and the clock is the real one.
class ScriptedBoxes {
public:
    ScriptedBoxes() : guard_(Replacement(dialogs)) {}
    klb::ScriptedDialogs dialogs;

private:
    static klb::ServiceSet Replacement(klb::ScriptedDialogs& d)
    {
        klb::ServiceSet s = klb::Services();
        s.dialogs = &d;
        return s;
    }
    klb::ScopedServices guard_;
};

struct RecordingOwner : ISerialPortOwner {
    std::vector<std::pair<int, unsigned>> notes;
    int lost = 0;
    bool offGuiThread = false;
    std::function<void(int)> onNote;
    std::function<void()> onLost;
    bool wantsNotes = true;

    bool WantsPortNotifications() const override { return wantsNotes; }

    void PortNotification(int message, unsigned port) override
    {
        offGuiThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        notes.emplace_back(message, port);
        if (onNote) onNote(message);
    }
    void PortLost(unsigned) override
    {
        offGuiThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        ++lost;
        if (onLost) onLost();
    }
};

constexpr unsigned kCom = 7;

// A pty mapped to COM7, scripted boxes and a recording owner.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.Ok());
        ASSERT_TRUE(dir.isValid());
        ini = dir.filePath(QStringLiteral("ports.ini")).toStdString();
        WritePorts("COM7=" + pty.SlavePath());
        klb::SetPortSettingsPath(ini);
    }
    void TearDown() override { klb::SetPortSettingsPath(std::string()); }

    void WritePorts(const std::string& lines)
    {
        std::ofstream(ini, std::ios::binary) << "[Ports]\r\n" << lines << "\r\n";
    }
    bool Open(TSerialPort& port, uint32_t mask = 9, int baud = 115200)
    {
        return port.OpenPort(&owner, kCom, baud, 'N', 8, 1, mask, 65536);
    }
    std::vector<uint8_t> Drain(TSerialPort& port, size_t want)
    {
        std::vector<uint8_t> got;
        std::vector<uint8_t> block(10000);
        WaitUntil([&] {
            int n = port.ReadBytes(block.data(), 10000);
            got.insert(got.end(), block.begin(), block.begin() + n);
            return got.size() >= want;
        });
        return got;
    }

    Pty pty;
    QTemporaryDir dir;
    std::string ini;
    ScriptedBoxes boxes;
    RecordingOwner owner;
};

QString Report(const char* call, int error, unsigned port = kCom)
{
    return QStringLiteral("WARNING:  %1 Failed with the following error: \n%2\nPort: %3\n")
        .arg(QString::fromLatin1(call), QString::fromLocal8Bit(std::strerror(error)), QString::number(port));
}

// ------------------------------------------------------------ serial layer

TEST(SerialDevice, LineSettingsRoundTripIncludingOddRates)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    klb::SerialDevice dev;
    ASSERT_TRUE(dev.Open(pty.SlavePath())) << klb::ErrorText(dev.LastError());
    const klb::LineSettings cases[] = {
        {43000, 'N', 8, 1}, {76800, 'E', 7, 1},  {1382400, 'O', 8, 2},
        {9600, 'M', 5, 1},  {115200, 'S', 6, 2}, {921600, 'n', 8, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        ASSERT_TRUE(dev.SetLine(c)) << klb::ErrorText(dev.LastError());
        klb::LineSettings back;
        ASSERT_TRUE(dev.GetLine(back));
        // A pty keeps the rate and the stop bits; it forces 8 bits, no parity.
        EXPECT_EQ(back.baud, c.baud);
        EXPECT_EQ(back.stopBits, c.stopBits);
    }
    const klb::LineSettings bad[] = {
        {0, 'N', 8, 1}, {9600, 'X', 8, 1}, {9600, 'N', 4, 1}, {9600, 'N', 9, 1}, {9600, 'N', 8, 3}};
    for (const auto& b : bad) {
        EXPECT_FALSE(dev.SetLine(b));
        EXPECT_EQ(dev.LastError(), EINVAL);
    }
}

TEST(SerialDevice, CharacterFormatBits)
{
    struct Case {
        klb::LineSettings line;
        unsigned bits;
    } cases[] = {
        {{9600, 'N', 8, 1}, CS8},
        {{9600, 'e', 7, 1}, CS7 | PARENB},
        {{9600, 'O', 8, 2}, CS8 | PARENB | PARODD | CSTOPB},
        {{9600, 'M', 5, 1}, CS5 | PARENB | PARODD | CMSPAR},
        {{9600, 's', 6, 2}, CS6 | PARENB | CMSPAR | CSTOPB},
        {{9600, 'X', 8, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.parity);
        EXPECT_EQ(klb::LineControlBits(c.line), c.bits);
    }
}

TEST(SerialDevice, RawModeDeliversBytesUnchangedWithoutNewline)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    klb::SerialDevice dev;
    ASSERT_TRUE(dev.Open(pty.SlavePath()));
    ASSERT_TRUE(dev.SetLine({115200, 'N', 8, 1}));
    const std::string sent("he\r\nl\x03\x11lo\x7f", 10);
    ASSERT_TRUE(pty.Write(sent));
    ASSERT_TRUE(WaitUntil([&] { return dev.BytesWaiting() == 10; }, kWaitMs, false));
    char buf[32];
    size_t got = 0;
    ASSERT_EQ(dev.Read(buf, sizeof buf, got), klb::IoStatus::Done);
    EXPECT_EQ(std::string(buf, got), sent);
    EXPECT_EQ(dev.Read(buf, sizeof buf, got), klb::IoStatus::WouldBlock);
    // Nothing was echoed back to the sender.
    EXPECT_EQ(pty.Read(1, 50), "");

    ASSERT_TRUE(pty.Write("stale"));
    ASSERT_TRUE(WaitUntil([&] { return dev.BytesWaiting() == 5; }, kWaitMs, false));
    ASSERT_TRUE(dev.Purge());
    EXPECT_EQ(dev.BytesWaiting(), 0);
}

TEST(SerialDevice, SecondOpenerIsRefusedUntilTheFirstCloses)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    klb::SerialDevice first, second;
    ASSERT_TRUE(first.Open(pty.SlavePath()));
    EXPECT_FALSE(second.Open(pty.SlavePath()));
    EXPECT_EQ(second.LastError(), EBUSY);
    EXPECT_FALSE(second.IsOpen());
    first.Close();
    EXPECT_TRUE(second.Open(pty.SlavePath()));
    klb::SerialDevice missing;
    EXPECT_FALSE(missing.Open("/dev/klb-no-such-port"));
    EXPECT_EQ(missing.LastError(), ENOENT);
}

TEST(SerialDevice, WaitTellsWhichFiredAndSeesHangUp)
{
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    klb::SerialDevice dev;
    ASSERT_TRUE(dev.Open(pty.SlavePath()));
    ASSERT_TRUE(dev.SetLine({115200, 'N', 8, 1}));
    klb::WakeEvent stop, send;
    ASSERT_TRUE(stop.Valid() && send.Valid());

    EXPECT_EQ(dev.Wait(true, &stop, &send, 10), klb::WakeReason::TimedOut);
    send.Set();
    EXPECT_EQ(dev.Wait(true, &stop, &send, -1), klb::WakeReason::Send);
    EXPECT_EQ(dev.Wait(true, &stop, &send, -1), klb::WakeReason::Send) << "manual reset: stays set";
    stop.Set();
    EXPECT_EQ(dev.Wait(true, &stop, &send, -1), klb::WakeReason::Stop) << "stop comes first";
    stop.Reset();
    send.Reset();
    EXPECT_FALSE(stop.IsSet());

    ASSERT_TRUE(pty.Write("x"));
    EXPECT_EQ(dev.Wait(true, &stop, &send, kWaitMs), klb::WakeReason::Port);
    // Without watching input, waiting data does not wake the waiter.
    EXPECT_EQ(dev.Wait(false, &stop, &send, 10), klb::WakeReason::TimedOut);

    pty.CloseMaster();
    EXPECT_EQ(dev.Wait(false, &stop, &send, kWaitMs), klb::WakeReason::PortGone);
    char c;
    size_t got;
    EXPECT_EQ(dev.Read(&c, 1, got), klb::IoStatus::Gone);
    EXPECT_EQ(dev.WriteAll("ab", 2, 1000, &stop, got), klb::IoStatus::Gone);
}

// ------------------------------------------------------------ engine: opening

TEST_F(EngineTest, OpenPortRefusesBadArgumentsSilently)
{
    struct Case {
        const char* what;
        unsigned port;
        bool owner;
    } cases[] = {
        {"port 0", 0, true}, {"port 100", 100, true}, {"no owner", kCom, false}, {"unmapped number", 90, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TSerialPort port;
        EXPECT_FALSE(port.OpenPort(c.owner ? &owner : nullptr, c.port, 115200, 'N', 8, 1, 9, 65536));
    }
    EXPECT_TRUE(boxes.dialogs.messages.isEmpty());
}

TEST_F(EngineTest, PortHeldByAnotherOpenerFailsSilently)
{
    TSerialPort first, second;
    ASSERT_TRUE(Open(first));
    EXPECT_FALSE(Open(second));
    first.ClosePort();
    EXPECT_TRUE(Open(second)) << "free again after close";
    EXPECT_TRUE(boxes.dialogs.messages.isEmpty());
}

TEST_F(EngineTest, OpenPortAppliesTheLineSettings)
{
    TSerialPort port;
    ASSERT_TRUE(port.OpenPort(&owner, kCom, 1382400, 'E', 7, 2, 9, 64));
    klb::LineSettings line;
    ASSERT_TRUE(TSerialPortTestPeer::Line(port, line));
    EXPECT_EQ(line.baud, 1382400);
    EXPECT_EQ(line.stopBits, 2);
    EXPECT_EQ(port.PortNumber(), kCom);
    EXPECT_TRUE(boxes.dialogs.messages.isEmpty());
}

TEST_F(EngineTest, ConfigurationFailureIsReportedAndThePortStaysOpen)
{
    const std::string plainFile = dir.filePath(QStringLiteral("not-a-tty")).toStdString();
    std::ofstream(plainFile) << "x";
    struct Case {
        const char* what;
        std::string device;
        char parity;
        QString report;
    } cases[] = {
        {"not a terminal", plainFile, 'N', Report("GetCommState()", ENOTTY)},
        {"bad parity", pty.SlavePath(), 'X', Report("BuildCommDCB()", EINVAL)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WritePorts("COM7=" + c.device);
        boxes.dialogs.messages.clear();
        TSerialPort port;
        EXPECT_TRUE(port.OpenPort(&owner, kCom, 9600, c.parity, 8, 1, 9, 64));
        EXPECT_EQ(boxes.dialogs.messages, QStringList{c.report});
    }
}

namespace {

// A network serial server on 127.0.0.1 that takes RFC 2217 line control,
// then, when the line settings come, floods the client with negotiation
// (a protocol fault) or closes the connection.
class SetUpBreaker {
public:
    explicit SetUpBreaker(bool flood)
    {
        fd_ = klbtest::ListenOnLoopback(1, port_);
        thread_ = std::thread([this, flood] {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            const uint8_t take[] = {0xFF, 0xFD, 44};  // IAC DO COM-PORT-OPTION
            ::send(c, take, sizeof take, MSG_NOSIGNAL);
            // Until the first subnegotiation (the line settings) arrives.
            std::vector<uint8_t> seen;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            bool asked = false;
            while (!asked && std::chrono::steady_clock::now() < giveUp) {
                pollfd p{c, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                uint8_t b[256];
                const ssize_t n = ::recv(c, b, sizeof b, 0);
                if (n <= 0) break;
                seen.insert(seen.end(), b, b + n);
                for (size_t i = 0; i + 1 < seen.size(); ++i) asked = asked || (seen[i] == 0xFF && seen[i + 1] == 0xFA);
            }
            if (flood) {
                std::vector<uint8_t> bytes;
                for (int i = 0; i < 3000; ++i) bytes.insert(bytes.end(), {0xFF, 0xFD, uint8_t(100 + i % 50)});
                ::send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            ::close(c);
        });
    }
    ~SetUpBreaker()
    {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::string Address() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace

// A network line whose set-up fails is a line that did not open: no box
// from the engine (the caller tells it once, or tries again quietly), and
// nothing left open.
TEST_F(EngineTest, ANetworkLineWhoseSetUpFailsDoesNotOpenAndShowsNoBox)
{
    const struct {
        const char* what;
        bool flood;
        int error;  // 0: any
    } cases[] = {
        {"the server breaks the protocol", true, klb::kErrServerFault},
        {"the server closes the connection", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUpBreaker server(c.flood);
        WritePorts("COM7=" + server.Address());
        boxes.dialogs.messages.clear();
        TSerialPort port;
        EXPECT_FALSE(port.OpenPort(&owner, kCom, 115200, 'N', 8, 1, 9, 64));
        if (c.error) {
            EXPECT_EQ(port.OpenError(), c.error) << klb::ErrorText(port.OpenError());
        } else {
            EXPECT_NE(port.OpenError(), 0);
        }
        EXPECT_TRUE(boxes.dialogs.messages.isEmpty())
            << boxes.dialogs.messages.join(QStringLiteral(" | ")).toStdString();
    }
}

namespace {

// A network serial server on 127.0.0.1 that serves one client (raw, or
// telnet taking line control without answering), until End(): then it
// closes the connection, or floods it with negotiation.
class EndingServer {
public:
    explicit EndingServer(bool telnet) : telnet_(telnet)
    {
        fd_ = klbtest::ListenOnLoopback(1, port_);
        thread_ = std::thread([this] {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            if (telnet_) {
                const uint8_t take[] = {0xFF, 0xFD, 44};  // IAC DO COM-PORT-OPTION
                ::send(c, take, sizeof take, MSG_NOSIGNAL);
            }
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!end_ && std::chrono::steady_clock::now() < giveUp) {
                uint8_t b[256];
                pollfd p{c, POLLIN, 0};
                if (::poll(&p, 1, 20) > 0 && ::recv(c, b, sizeof b, 0) <= 0) break;
            }
            if (flood_) {
                std::vector<uint8_t> bytes;
                for (int i = 0; i < 3000; ++i) bytes.insert(bytes.end(), {0xFF, 0xFD, uint8_t(100 + i % 50)});
                ::send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            ::close(c);
        });
    }
    ~EndingServer()
    {
        end_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::string Address() const
    {
        return std::string(telnet_ ? "rfc2217" : "tcp") + "://127.0.0.1:" + std::to_string(port_);
    }
    void End(bool flood)
    {
        flood_ = flood;
        end_ = true;
    }

private:
    const bool telnet_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> end_{false}, flood_{false};
    std::thread thread_;
};

}  // namespace

// The end of a network port's connection is told as what it is, in the
// operator's language, with the protocol's own reason; not as a failed
// call of another system.
TEST_F(EngineTest, ANetworkPortsLossIsToldWithItsOwnReason)
{
    const struct {
        const char* what;
        bool telnet, flood;
        QString says;
    } cases[] = {
        {"the server closes", false, false, QStringLiteral("服务器关闭了连接")},
        {"the server breaks the protocol", true, true,
         QStringLiteral("服务器违反了 telnet 协议：选项协商无休无止")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EndingServer server(c.telnet);
        WritePorts("COM7=" + server.Address());
        boxes.dialogs.messages.clear();
        owner.lost = 0;
        TSerialPort port;
        ASSERT_TRUE(Open(port)) << klb::ErrorText(port.OpenError());
        ASSERT_TRUE(port.StartMonitor());
        server.End(c.flood);
        ASSERT_TRUE(WaitUntil([&] { return owner.lost == 1; }));
        ASSERT_EQ(boxes.dialogs.messages.size(), 1);
        const QString box = boxes.dialogs.messages.first();
        EXPECT_TRUE(box.startsWith(QStringLiteral("COM7：与网络串口 ") + QString::fromStdString(server.Address())))
            << box.toStdString();
        EXPECT_TRUE(box.endsWith(c.says)) << box.toStdString();
        port.ClosePort();
    }
}

// ------------------------------------------------------------ engine: receiving

TEST_F(EngineTest, BytesArriveCompleteAndInOrderWithNotificationsAfterReception)
{
    TSerialPort port;
    ASSERT_TRUE(Open(port));
    ASSERT_TRUE(port.StartMonitor());
    int receivedAtFirstNote = -1;
    owner.onNote = [&](int) {
        if (receivedAtFirstNote < 0) receivedAtFirstNote = port.BytesReceived();
    };
    const size_t total = 1500000;
    std::thread writer = pty.StreamPattern(0, total);
    std::vector<uint8_t> got = Drain(port, total);
    writer.join();
    ASSERT_EQ(got.size(), total);
    EXPECT_TRUE(got == PatternBytes(0, total)) << "lost, doubled or reordered bytes";
    EXPECT_EQ(port.BytesReceived(), static_cast<int32_t>(total));

    ASSERT_FALSE(owner.notes.empty());
    EXPECT_GT(receivedAtFirstNote, 0) << "1026 comes after the bytes were read";
    for (const auto& [message, number] : owner.notes) {
        EXPECT_EQ(message, TSerialPort::kMsgCts);
        EXPECT_EQ(number, kCom);
    }
    EXPECT_FALSE(owner.offGuiThread);
    port.ClosePort();
    EXPECT_FALSE(port.IsMonitorAlive());
    EXPECT_TRUE(boxes.dialogs.messages.isEmpty());
}

TEST_F(EngineTest, ReadBytesDrainsInBlocks)
{
    TSerialPort port;
    ASSERT_TRUE(Open(port, TSerialPort::EV_RXCHAR));
    ASSERT_TRUE(port.StartMonitor());
    ASSERT_TRUE(pty.Write(PatternBytes(0, 25000).data(), 25000));
    ASSERT_TRUE(WaitUntil([&] { return port.BytesReceived() == 25000; }));
    std::vector<uint8_t> block(10000);
    EXPECT_EQ(port.ReadBytes(block.data(), 10000), 10000);
    EXPECT_EQ(port.ReadBytes(block.data(), 10000), 10000);
    EXPECT_EQ(port.ReadBytes(block.data(), 10000), 5000);
    EXPECT_EQ(port.ReadBytes(block.data(), 10000), 0);
    port.ClosePort();
}

TEST_F(EngineTest, FullRingDropsTheSurplusButCountsItAndWrapsAfterwards)
{
    TSerialPort port;
    ASSERT_TRUE(Open(port, TSerialPort::EV_RXCHAR));
    ASSERT_TRUE(port.StartMonitor());
    const size_t capacity = TSerialPort::kRingSize - 1;
    const size_t surplus = 3001;
    std::thread writer = pty.StreamPattern(0, capacity + surplus);
    ASSERT_TRUE(WaitUntil([&] { return port.BytesReceived() == static_cast<int32_t>(capacity + surplus); }));
    writer.join();

    std::vector<uint8_t> got = Drain(port, capacity);
    EXPECT_EQ(got.size(), capacity);
    EXPECT_TRUE(got == PatternBytes(0, capacity)) << "the ring keeps the oldest bytes";
    EXPECT_EQ(port.BytesDropped(), static_cast<int64_t>(surplus)) << "and the loss is counted";
    std::vector<uint8_t> none(16);
    EXPECT_EQ(port.ReadBytes(none.data(), 16), 0);

    // The write index now stands at the end of the ring: the next bytes wrap.
    const uint64_t from = capacity + surplus;
    ASSERT_TRUE(pty.Write(PatternBytes(from, 500).data(), 500));
    got = Drain(port, 500);
    EXPECT_TRUE(got == PatternBytes(from, 500));
    EXPECT_EQ(port.BytesReceived(), static_cast<int32_t>(capacity + surplus + 500));
    EXPECT_EQ(port.BytesDropped(), static_cast<int64_t>(surplus));
    port.ClosePort();
}

TEST_F(EngineTest, RingEdges)
{
    TSerialPort port;
    ASSERT_TRUE(Open(port, 0));  // no monitor thread: this test is the only writer
    const int32_t last = TSerialPort::kRingSize - 1;
    struct Case {
        const char* what;
        int32_t read, write, put, stored;
    } cases[] = {
        {"empty ring takes 2000000", 0, 0, 2000005, 2000000}, {"write at the end, read at 0: full", 0, last, 1, 0},
        {"write just behind read: full", 5, 4, 1, 0},         {"one free slot", 5, 3, 10, 1},
        {"wrapping write", last - 3, last - 3, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TSerialPortTestPeer::SetRing(port, c.read, c.write);
        std::vector<uint8_t> in = PatternBytes(c.write, static_cast<size_t>(c.put));
        EXPECT_EQ(TSerialPortTestPeer::RingPut(port, in), c.stored);
        std::vector<uint8_t> out(static_cast<size_t>(c.put) + 1);
        const int32_t held = (c.write - c.read + TSerialPort::kRingSize) % TSerialPort::kRingSize;
        ASSERT_EQ(port.ReadBytes(out.data(), static_cast<int>(out.size())),
                  std::min<int32_t>(held + c.stored, static_cast<int32_t>(out.size())));
        if (held == 0) {
            EXPECT_TRUE(std::equal(in.begin(), in.begin() + c.stored, out.begin()));
        }
    }
    EXPECT_EQ(port.ReadBytes(static_cast<uint8_t*>(nullptr), 10), 0);
    TSerialPort unopened;
    uint8_t b;
    EXPECT_EQ(unopened.ReadBytes(&b, 1), 0);
}

// ------------------------------------------------------------ engine: sending

TEST_F(EngineTest, SendPurgesUnreadInputThenWrites)
{
    TSerialPort port;
    ASSERT_TRUE(Open(port, 0));  // nothing reads the port: input stays queued
    ASSERT_TRUE(port.StartMonitor());
    port.SendBytes("A", 1);
    ASSERT_EQ(pty.Read(1), "A");  // the thread is up and has done its first purge

    ASSERT_TRUE(pty.Write("stale"));
    ASSERT_TRUE(WaitUntil([&] { return TSerialPortTestPeer::BytesWaiting(port) == 5; }));
    port.SendBytes("#RS\r\n", 5);
    EXPECT_EQ(pty.Read(5), "#RS\r\n");
    EXPECT_EQ(TSerialPortTestPeer::BytesWaiting(port), 0) << "queued input was purged before the write";
    port.ClosePort();
}

TEST_F(EngineTest, ASendKeepsTheCommandsWrittenBeforeIt)
{
    // The far end has not read the first command yet when the second goes
    // out: both reach it, in order (the purge before a send is for stale
    // input, not for what this program sent).
    TSerialPort port;
    ASSERT_TRUE(Open(port, 0));
    ASSERT_TRUE(port.StartMonitor());
    port.SendBytes("A", 1);
    ASSERT_EQ(pty.Read(1), "A");
    port.SendBytes("#PO 9\r\n", 7);
    ASSERT_TRUE(WaitUntil([&] { return TSerialPortTestPeer::SendIdle(port); }));
    port.SendBytes("#RS\r\n", 5);
    ASSERT_TRUE(WaitUntil([&] { return TSerialPortTestPeer::SendIdle(port); }));
    EXPECT_EQ(pty.Read(12), "#PO 9\r\n#RS\r\n");
    port.ClosePort();
}

TEST_F(EngineTest, OnlyTheLatestRequestNotYetTakenIsWritten)
{
    TSerialPort closed;
    closed.SendBytes("ignored", 7);  // no port: nothing happens

    TSerialPort port;
    ASSERT_TRUE(port.OpenPort(&owner, kCom, 115200, 'N', 8, 1, 9, 16));
    // The monitor is not running yet, so neither request can have been taken.
    port.SendBytes("first", 5);
    port.SendBytes("second", 6);
    ASSERT_TRUE(port.StartMonitor());
    EXPECT_EQ(pty.Read(6), "second");
    std::string tooLong(17, 'L');
    port.SendBytes(tooLong.data(), 17);  // longer than the send buffer: ignored
    port.SendBytes("third", 5);
    // Had "second" gone out twice, or the long request, they would come first.
    EXPECT_EQ(pty.Read(5), "third");
    // A taken request is not sent again on a stray wake-up. The thread serves
    // the wake-up before the byte that follows it, so once that byte is
    // counted a repeated write would already be on its way to the master.
    TSerialPortTestPeer::StraySendWakeUp(port);
    ASSERT_TRUE(pty.Write("z"));
    ASSERT_TRUE(WaitUntil([&] { return port.BytesReceived() == 1; }));
    EXPECT_EQ(pty.Read(1, 500), "");
    port.ClosePort();
}

// ------------------------------------------------------------ engine: device gone, closing

TEST_F(EngineTest, UnplugEndsTheThreadReportsOnceAndPostsLostOnce)
{
    owner.wantsNotes = false;  // an owner without use for notifications still learns of the unplug
    TSerialPort port;
    ASSERT_TRUE(Open(port));
    ASSERT_TRUE(port.StartMonitor());
    ASSERT_TRUE(pty.Write("abc"));
    ASSERT_TRUE(WaitUntil([&] { return port.BytesReceived() == 3; }));
    pty.CloseMaster();
    ASSERT_TRUE(WaitUntil([&] { return owner.lost == 1 && !port.IsMonitorAlive(); }));
    // Keep serving events for a while: nothing else may arrive.
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(owner.lost, 1);
    EXPECT_TRUE(owner.notes.empty());
    EXPECT_EQ(boxes.dialogs.messages, QStringList{Report("ReadFile()", EIO)});
    EXPECT_FALSE(owner.offGuiThread);
    uint8_t buf[8];
    EXPECT_EQ(port.ReadBytes(buf, 8), 3) << "bytes read before the unplug stay readable";
    port.ClosePort();
}

TEST_F(EngineTest, ClosePortCompletesWhileAReportIsPending)
{
    TSerialPort port;
    ASSERT_TRUE(Open(port));
    ASSERT_TRUE(port.StartMonitor());
    // A thread off the GUI thread reports and waits for the box to close.
    std::thread reporter([&] { TSerialPortTestPeer::Report(port, "WaitCommEvent()", EIO); });
    // Do not serve events: the report stays pending.
    ASSERT_TRUE(WaitUntil([&] { return TSerialPortTestPeer::ReportPending(port); }, kWaitMs, false));
    EXPECT_TRUE(boxes.dialogs.messages.isEmpty());
    port.ClosePort();
    reporter.join();  // released by the box ClosePort showed
    EXPECT_FALSE(port.IsMonitorAlive());
    EXPECT_EQ(boxes.dialogs.messages, QStringList{Report("WaitCommEvent()", EIO)});
}

TEST_F(EngineTest, TheLossReportDoesNotHoldTheThreadAndComesBeforeTheLoss)
{
    TSerialPort port;
    ASSERT_TRUE(Open(port));
    ASSERT_TRUE(port.StartMonitor());
    int lostAtTheBox = -1;
    boxes.dialogs.onMessage = [&](const QString&) { lostAtTheBox = owner.lost; };
    pty.CloseMaster();
    // Nothing served: the thread ends all the same, its box still to be
    // shown, so an owner can act on the loss while the box is up.
    ASSERT_TRUE(WaitUntil([&] { return !port.IsMonitorAlive(); }, kWaitMs, false));
    EXPECT_TRUE(TSerialPortTestPeer::ReportPending(port));
    EXPECT_TRUE(port.LostNoticePending());
    ASSERT_TRUE(WaitUntil([&] { return owner.lost == 1; }));
    EXPECT_EQ(lostAtTheBox, 0) << "the box first, then the loss";
    EXPECT_EQ(boxes.dialogs.messages, QStringList{Report("ReadFile()", EIO)});
    port.ClosePort();
}

TEST_F(EngineTest, OpenFailuresTellWhyAndWhichDevice)
{
    TSerialPort holder;
    ASSERT_TRUE(Open(holder));
    TSerialPort port;
    EXPECT_FALSE(Open(port));
    EXPECT_EQ(port.OpenError(), EBUSY);
    EXPECT_EQ(port.DevicePath(), pty.SlavePath());
    EXPECT_FALSE(port.OpenPort(&owner, 90, 115200, 'N', 8, 1, 9, 64)) << "COM90 maps to nothing";
    EXPECT_EQ(port.OpenError(), ENOENT);
    EXPECT_TRUE(port.DevicePath().empty());
    EXPECT_FALSE(port.OpenPort(&owner, 0, 115200, 'N', 8, 1, 9, 64));
    EXPECT_EQ(port.OpenError(), EINVAL);
    holder.ClosePort();
    ASSERT_TRUE(Open(port));
    EXPECT_EQ(port.OpenError(), 0);
    EXPECT_TRUE(boxes.dialogs.messages.isEmpty());
}

TEST_F(EngineTest, AGivenDeviceIsOpenedUnderTheNumberAndHasNoErrorCountersOnAPty)
{
    Pty other;
    ASSERT_TRUE(other.Ok());
    TSerialPort port;
    klb::LineErrorCounts counts;
    EXPECT_FALSE(port.ReadLineErrors(counts)) << "no port open";
    port.SetDevicePath(other.SlavePath());  // not the device COM7 maps to
    ASSERT_TRUE(Open(port));
    EXPECT_EQ(port.DevicePath(), other.SlavePath());
    EXPECT_EQ(port.PortNumber(), kCom);
    ASSERT_TRUE(port.StartMonitor());
    ASSERT_TRUE(other.Write("xyz"));
    ASSERT_TRUE(WaitUntil([&] { return port.BytesReceived() == 3; }));
    EXPECT_FALSE(port.ReadLineErrors(counts)) << "a pseudo-terminal counts no line errors";
    EXPECT_FALSE(port.ReadLineErrors(counts));
    port.ClosePort();
    EXPECT_TRUE(boxes.dialogs.messages.isEmpty());
}

TEST_F(EngineTest, NoCallbackRunsAfterTheEngineIsGone)
{
    {
        auto port = std::make_unique<TSerialPort>();
        ASSERT_TRUE(Open(*port));
        ASSERT_TRUE(port->StartMonitor());
        ASSERT_TRUE(pty.Write("abc"));
        ASSERT_TRUE(WaitUntil([&] { return port->BytesReceived() == 3; }, kWaitMs, false));
        port.reset();  // a 1026 notification is still posted
    }
    {
        // Destroyed while the thread waits for a report to be shown.
        auto port = std::make_unique<TSerialPort>();
        ASSERT_TRUE(Open(*port));
        ASSERT_TRUE(port->StartMonitor());
        pty.CloseMaster();
        ASSERT_TRUE(WaitUntil([&] { return TSerialPortTestPeer::ReportPending(*port); }, kWaitMs, false));
        port.reset();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(owner.notes.empty());
    EXPECT_EQ(owner.lost, 0);
    EXPECT_TRUE(boxes.dialogs.messages.isEmpty());
}

TEST_F(EngineTest, OwnerMayCloseAndDeleteTheEngineFromPortLost)
{
    auto* port = new TSerialPort;
    ASSERT_TRUE(Open(*port));
    ASSERT_TRUE(port->StartMonitor());
    owner.onLost = [&] {
        port->ClosePort();
        delete port;
        port = nullptr;
    };
    pty.CloseMaster();
    ASSERT_TRUE(WaitUntil([&] { return port == nullptr; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(owner.lost, 1);
    EXPECT_EQ(boxes.dialogs.messages.size(), 1);
}

// Holds every monitor thread that has posted "device lost" until the GUI
// thread has handled that notice, so the notice is always served by the
// closing loop of a ClosePort that began before the thread ended: the gap
// a preempted thread leaves open, made certain.
class HoldAfterLostPosted {
public:
    HoldAfterLostPosted()
    {
        TSerialPort::SetLostPostedHook([](const TSerialPort& port) {
            while (port.LostNoticePending()) std::this_thread::yield();
        });
    }
    ~HoldAfterLostPosted() { TSerialPort::SetLostPostedHook(nullptr); }
};

TEST_F(EngineTest, NoOwnerCallbackRunsInsideClosePortWhenTheDeviceIsLost)
{
    HoldAfterLostPosted hold;
    auto port = std::make_unique<TSerialPort>();
    ASSERT_TRUE(Open(*port));
    ASSERT_TRUE(port->StartMonitor());
    // What the main window does when it hears of the loss: close and delete
    // the engine. Inside ClosePort that would free the engine under it.
    bool closing = false;
    bool calledWhileClosing = false;
    owner.onLost = [&] {
        calledWhileClosing |= closing;
        if (!closing) port.reset();
    };
    pty.CloseMaster();
    ASSERT_TRUE(WaitUntil([&] { return port->ReportPending(); }, kWaitMs, false));
    closing = true;
    port->ClosePort();
    closing = false;
    EXPECT_FALSE(calledWhileClosing);
    EXPECT_FALSE(port->IsMonitorAlive());
    EXPECT_EQ(boxes.dialogs.messages, QStringList{Report("ReadFile()", EIO)});
    QCoreApplication::processEvents();
    EXPECT_EQ(owner.lost, 0) << "the engine was closed: its loss is no news";
}

// A scripted clock whose time jumps by a second at its n-th reading (from
// any thread).
class JumpingClock final : public klb::IClock {
public:
    explicit JumpingClock(int jumpAt) : jumpAt_(jumpAt) {}
    uint32_t TickCount() override
    {
        if (++calls_ == jumpAt_) now_ += 1000;
        return now_.load();
    }

private:
    const int jumpAt_;
    std::atomic<int> calls_{0};
    std::atomic<uint32_t> now_{5000};
};

TEST_F(EngineTest, BytesLeftStagedByAPassAtItsTimeLimitReachTheRingWithoutNewInput)
{
    // The pass reads the 100 bytes, hands over one chunk, then finds its
    // time limit passed (start, the check before the read, the check before
    // the first chunk, then the jump).
    JumpingClock clock(4);
    klb::ServiceSet set = klb::Services();
    set.clock = &clock;
    klb::ScopedServices useClock(set);
    TSerialPort port;
    ASSERT_TRUE(Open(port));
    ASSERT_TRUE(port.StartMonitor());
    const std::vector<uint8_t> sent = PatternBytes(0, 100);
    ASSERT_TRUE(pty.Write(sent.data(), sent.size()));
    EXPECT_EQ(Drain(port, 100), sent) << "no further byte comes to wake the thread";
    port.ClosePort();
}

}  // namespace
