// Network serial lines against a real ser2net on 127.0.0.1 serving a
// pseudo-terminal, raw and with RFC 2217.
#include "platform/LineOpening.h"
#include "platform/NetSerialLine.h"
#include "tests/support/Ser2net.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPty.h"

#include <gtest/gtest.h>
#include "support/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using klbtest::Ser2net;

// Every byte value, each several times, 0xFF in runs: the sensor's frames
// are full of 0xFF, which telnet must escape.
std::vector<uint8_t> AllBytes()
{
    std::vector<uint8_t> b;
    for (int round = 0; round < 4; ++round)
        for (int v = 0; v < 256; ++v) b.push_back(static_cast<uint8_t>(v));
    b.insert(b.end(), 300, 0xFF);
    return b;
}

// Reads from the line until `n` bytes came or the time is up.
std::vector<uint8_t> ReadLine(klb::SerialLine& line, std::size_t n, int ms = 15000)
{
    std::vector<uint8_t> out;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    uint8_t buf[4096];
    while (out.size() < n && std::chrono::steady_clock::now() < giveUp) {
        if (line.Wait(true, nullptr, nullptr, 100) != klb::WakeReason::Port) continue;
        std::size_t got = 0;
        const klb::IoStatus st = line.Read(buf, sizeof buf, got);
        if (st == klb::IoStatus::Gone || st == klb::IoStatus::Failed) break;
        out.insert(out.end(), buf, buf + got);
    }
    return out;
}

class NetSerialLineTest : public ::testing::Test {
protected:
    klbtest::TempDir tmp{"klb-net"};
    const std::string folder = tmp.Path();
    std::unique_ptr<TestPty> pty;
    std::unique_ptr<Ser2net> server;

    void SetUp() override
    {
        if (klbtest::Ser2netProgram().empty()) GTEST_SKIP() << "ser2net is not installed";
        pty = std::make_unique<TestPty>();
        ASSERT_TRUE(pty->Ok());
        server = std::make_unique<Ser2net>(pty->SlavePath(), folder);
        ASSERT_TRUE(server->Running());
    }
    void TearDown() override
    {
        server.reset();
        pty.reset();
    }
};

TEST_F(NetSerialLineTest, EveryByteValueGoesThroughBothWaysRawAndTelnet)
{
    for (const bool telnet : {false, true}) {
        SCOPED_TRACE(telnet ? "rfc2217" : "raw");
        // A fresh server each time: one that just served a client holds its
        // device a moment longer and turns the next client away.
        server = std::make_unique<Ser2net>(pty->SlavePath(), folder);
        ASSERT_TRUE(server->Running());
        const std::string address = telnet ? server->TelnetAddress() : server->RawAddress();
        auto line = klb::MakeSerialLine(address);
        ASSERT_TRUE(line->Open(address)) << klb::ErrorText(line->LastError());
        ASSERT_TRUE(line->SetLine(klb::LineSettings{115200, 'N', 8, 1}));
        ASSERT_TRUE(line->Purge());
        const std::vector<uint8_t> bytes = AllBytes();
        // Device to line.
        ASSERT_TRUE(pty->Write(bytes));
        EXPECT_EQ(ReadLine(*line, bytes.size()), bytes);
        // Line to device.
        std::size_t put = 0;
        ASSERT_EQ(line->WriteAll(bytes.data(), bytes.size(), 10000, nullptr, put), klb::IoStatus::Done);
        EXPECT_EQ(put, bytes.size());
        EXPECT_EQ(pty->ReadBytes(bytes.size()), bytes);
        line->Close();
    }
}

TEST_F(NetSerialLineTest, TheRateChosenReachesTheFarLineOverRfc2217)
{
    auto line = klb::MakeSerialLine(server->TelnetAddress());
    ASSERT_TRUE(line->Open(server->TelnetAddress())) << klb::ErrorText(line->LastError());
    ASSERT_TRUE(line->SetLine(klb::LineSettings{460800, 'N', 8, 1}));
    auto& net = static_cast<klb::NetSerialLine&>(*line);
    EXPECT_EQ(net.Report().baud, 460800);
    EXPECT_EQ(net.Report().dataBits, 8);
    EXPECT_EQ(net.Report().parity, 'N');
    EXPECT_EQ(net.Report().stopBits, 1);
    EXPECT_EQ(line->SettingsNote(), klb::LineNote::None);
    // The pseudo-terminal's own settings, as the server set them.
    termios t{};
    ASSERT_EQ(tcgetattr(pty->Master(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B460800));
    // No modem lines behind the server: asked for, never waited for.
    EXPECT_TRUE(line->SetRts(true));
}

TEST_F(NetSerialLineTest, ARawClientOnATelnetPortAndTheOtherWayRoundAreRefused)
{
    {
        // What a telnet server sends first would land in the decoder.
        const std::string wrong = "tcp://127.0.0.1:" + std::to_string(server->TelnetPort());
        auto line = klb::MakeSerialLine(wrong);
        EXPECT_FALSE(line->Open(wrong));
        EXPECT_EQ(line->LastError(), klb::kErrTelnetOnRaw);
    }
    server = std::make_unique<Ser2net>(pty->SlavePath(), folder);  // its device free again
    ASSERT_TRUE(server->Running());
    {
        const std::string wrong = "rfc2217://127.0.0.1:" + std::to_string(server->RawPort());
        auto line = klb::MakeSerialLine(wrong);
        EXPECT_FALSE(line->Open(wrong));
        EXPECT_EQ(line->LastError(), klb::kErrNoTelnet);
    }
}

TEST_F(NetSerialLineTest, NoServerAndAStoppedServerAreTold)
{
    const std::string nobody = "tcp://127.0.0.1:" + std::to_string(klbtest::FreeLoopbackPort());
    auto refused = klb::MakeSerialLine(nobody);
    EXPECT_FALSE(refused->Open(nobody));
    EXPECT_EQ(refused->LastError(), ECONNREFUSED);

    for (const bool telnet : {false, true}) {
        SCOPED_TRACE(telnet ? "rfc2217" : "raw");
        ASSERT_TRUE(server->Start());
        const std::string address = telnet ? server->TelnetAddress() : server->RawAddress();
        auto line = klb::MakeSerialLine(address);
        ASSERT_TRUE(line->Open(address)) << klb::ErrorText(line->LastError());
        server->Stop();
        // Read until the end of the stream: the line is gone, once.
        klb::IoStatus st = klb::IoStatus::WouldBlock;
        uint8_t buf[256];
        for (int i = 0; i < 200 && st != klb::IoStatus::Gone && st != klb::IoStatus::Failed; ++i) {
            if (line->Wait(true, nullptr, nullptr, 50) != klb::WakeReason::Port) continue;
            std::size_t got = 0;
            st = line->Read(buf, sizeof buf, got);
        }
        EXPECT_EQ(st, klb::IoStatus::Gone);
    }
}

}  // namespace

namespace {

// A server on 127.0.0.1 that accepts one client, sends it `once`, then
// (after `pauseMs`) `repeat` over and over until the client goes (or 20 s
// pass).
class HostileServer {
public:
    explicit HostileServer(std::vector<uint8_t> once, std::vector<uint8_t> repeat, int pauseMs = 0)
    {
        fd_ = klbtest::ListenOnLoopback(1, port_);
        thread_ = std::thread([this, once, repeat, pauseMs] {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            bool ok = ::send(c, once.data(), once.size(), MSG_NOSIGNAL) >= 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (ok && !repeat.empty() && !stop_ && std::chrono::steady_clock::now() < giveUp)
                ok = ::send(c, repeat.data(), repeat.size(), MSG_NOSIGNAL) >= 0;
            while (!stop_ && std::chrono::steady_clock::now() < giveUp && ok) {
                char b[256];
                pollfd p{c, POLLIN, 0};
                if (::poll(&p, 1, 50) > 0 && ::recv(c, b, sizeof b, 0) <= 0) break;
            }
            ::close(c);
        });
    }
    ~HostileServer()
    {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::string Address(const char* scheme) const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

TEST(NetSerialLineHostile, AServerThatMisbehavesIsToldApartAndNeverHangsTheOpen)
{
    using klb::telnet::kIac;
    std::vector<uint8_t> doForever;
    for (int i = 0; i < 1000; ++i) doForever.insert(doForever.end(), {kIac, klb::telnet::kDo, uint8_t(100 + i % 50)});
    const struct {
        const char* what;
        std::vector<uint8_t> once, repeat;
        int error;
    } cases[] = {
        {"endless option negotiation", {}, doForever, klb::kErrServerFault},
        {"a subnegotiation without end",
         {kIac, klb::telnet::kSb, klb::telnet::kOptComPort, 101},
         std::vector<uint8_t>(4096, 7),
         klb::kErrServerFault},
        {"no telnet at all", {}, {}, klb::kErrNoTelnet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostileServer server(c.once, c.repeat);
        auto line = klb::MakeSerialLine(server.Address("rfc2217"));
        const auto t0 = std::chrono::steady_clock::now();
        const bool opened =
            line->Open(server.Address("rfc2217")) && line->SetLine(klb::LineSettings{115200, 'N', 8, 1});
        EXPECT_FALSE(opened);
        EXPECT_EQ(line->LastError(), c.error) << klb::ErrorText(line->LastError());
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << "bounded, not a hang";
    }
}

// A server that takes RFC 2217 line control and then answers nothing: the
// whole set-up (line settings, purges) waits once, not once per step.
TEST(NetSerialLineHostile, AServerThatNeverAnswersLineCommandsCostsOneWaitForTheWholeSetUp)
{
    using klb::telnet::kIac;
    HostileServer server({kIac, klb::telnet::kDo, klb::telnet::kOptComPort}, {});
    auto line = klb::MakeSerialLine(server.Address("rfc2217"));
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(line->Open(server.Address("rfc2217"))) << klb::ErrorText(line->LastError());
    // The steps the engine takes at connect.
    EXPECT_TRUE(line->SetLine(klb::LineSettings{115200, 'N', 8, 1}));
    EXPECT_EQ(line->SettingsNote(), klb::LineNote::NotConfirmed);
    line->SetRts(true);
    EXPECT_TRUE(line->Purge());
    EXPECT_TRUE(line->Purge());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2 * klb::NetSerialLine::kAnswerMs))
        << "one wait for the set-up, not three";
}

// A telnet server's opening cut after its first byte is still told from
// the line's bytes on a raw address.
TEST(NetSerialLineHostile, ATelnetOpeningSplitAfterItsFirstByteIsRefusedOnARawAddress)
{
    using klb::telnet::kIac;
    HostileServer server({kIac}, {klb::telnet::kWill, klb::telnet::kOptSga}, 100);
    auto line = klb::MakeSerialLine(server.Address("tcp"));
    EXPECT_FALSE(line->Open(server.Address("tcp")));
    EXPECT_EQ(line->LastError(), klb::kErrTelnetOnRaw) << klb::ErrorText(line->LastError());
}

TEST(NetSerialLineKeepAlive, APeerThatFallsSilentIsFoundWithinSecondsNotMinutes)
{
    // A cabinet whose network goes away sends no end of stream: only TCP
    // keep-alive can tell. In a network namespace of its own, a child
    // connects a line to a server on the loopback, then takes the loopback
    // down, so that nothing more reaches either end.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNET) != 0) _exit(77);  // not allowed here
        if (std::system("ip link set lo up 2>/dev/null") != 0) _exit(77);
        int port = 0;
        const int listener = klbtest::ListenOnLoopback(1, port);
        if (listener < 0) _exit(2);
        const std::string address = "tcp://127.0.0.1:" + std::to_string(port);
        auto line = klb::MakeSerialLine(address);
        if (!line->Open(address)) _exit(3);
        if (::accept(listener, nullptr, nullptr) < 0) _exit(4);
        if (std::system("ip link set lo down") != 0) _exit(77);
        const auto t0 = std::chrono::steady_clock::now();
        uint8_t buf[256];
        klb::IoStatus st = klb::IoStatus::WouldBlock;
        while (st != klb::IoStatus::Gone && st != klb::IoStatus::Failed &&
               std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30)) {
            if (line->Wait(true, nullptr, nullptr, 500) != klb::WakeReason::Port) continue;
            std::size_t n = 0;
            st = line->Read(buf, sizeof buf, n);
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::fprintf(stderr, "silent peer found after %.1f s (%s)\n", s, klb::ErrorText(line->LastError()).c_str());
        _exit(st == klb::IoStatus::Gone && s < 12 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespace of its own here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {

// A listener on 127.0.0.1. Full: its queue of one is taken by a client
// nobody accepts, so that further connection requests are dropped without
// an answer, as by a cabinet whose network has gone.
class Listener {
public:
    explicit Listener(bool full)
    {
        sockaddr_in a{};
        int port = 0;
        fd_ = klbtest::ListenOnLoopback(full ? 0 : 4, port, &a);
        const socklen_t len = sizeof a;
        address_.length = len;
        std::memcpy(&address_.addr, &a, len);
        if (full) {
            filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ::connect(filler_, reinterpret_cast<sockaddr*>(&a), len);
        }
    }
    ~Listener()
    {
        if (filler_ >= 0) ::close(filler_);
        ::close(fd_);
    }
    const klb::HostAddress& Address() const { return address_; }
    // Whether a client was waiting; it is taken and closed.
    bool TakeClient() const
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) != 1) return false;
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c >= 0) ::close(c);
        return c >= 0;
    }

private:
    int fd_ = -1;
    int filler_ = -1;
    klb::HostAddress address_;
};

// A closed port on 127.0.0.1: the connection is refused at once.
klb::HostAddress Refusing()
{
    klb::HostAddress a;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in.sin_port = htons(static_cast<uint16_t>(klbtest::FreeLoopbackPort()));
    std::memcpy(&a.addr, &in, sizeof in);
    a.length = sizeof in;
    return a;
}

}  // namespace

// A host with several addresses (a name giving ::1 and 127.0.0.1): every
// address is tried, and one that drops the request does not eat the time of
// the others.
TEST(NetSerialLineAddresses, EveryAddressOfAHostIsTriedWithinTheOneTimeLimit)
{
    Listener dropping(true), good(false), good2(false);
    const struct {
        const char* what;
        std::vector<klb::HostAddress> addresses;
        const Listener* answers;  // the listener that must get the client, or none
        int error;
    } cases[] = {
        {"the first refuses", {Refusing(), good.Address()}, &good, 0},
        {"the first drops", {dropping.Address(), good.Address()}, &good, 0},
        {"the first two drop", {dropping.Address(), dropping.Address(), good2.Address()}, &good2, 0},
        {"the only one refuses", {Refusing()}, nullptr, ECONNREFUSED},
        {"the only one drops", {dropping.Address()}, nullptr, ETIMEDOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int error = 0;
        const int fd = klb::ConnectFirst(c.addresses, klb::NetSerialLine::kConnectMs, nullptr, error);
        if (c.answers) {
            EXPECT_GE(fd, 0) << klb::ErrorText(error);
            EXPECT_TRUE(c.answers->TakeClient());
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(error, c.error) << klb::ErrorText(error);
        }
        if (fd >= 0) ::close(fd);
    }
}

// A line is opened off the caller's thread: the name looked up, every
// address tried, the line set up; the caller never waits, and an opening
// given up while it waits is left behind safely.
TEST(NetSerialLineAddresses, AnOpeningFindsAServerAndNeverWaits)
{
    Listener dropping(true), good(false);
    auto port = [](const klb::HostAddress& a) {
        return std::to_string(ntohs(reinterpret_cast<const sockaddr_in&>(a.addr).sin_port));
    };
    const struct {
        std::string address;
        bool opens;
        int error;
    } cases[] = {
        {"tcp://localhost:" + port(good.Address()), true, 0},
        {"rfc2217://127.0.0.1:" + port(Refusing()), false, ECONNREFUSED},
        {"tcp://127.0.0.1:" + port(dropping.Address()), false, ETIMEDOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        klb::LineOpening opening;
        opening.Start(c.address, klb::LineSetUp{});
        EXPECT_TRUE(opening.Active());
        for (int i = 0; i < 3000 && !opening.Ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(opening.Ready());
        klb::OpenedLine opened = opening.Take();
        EXPECT_FALSE(opening.Active());
        EXPECT_EQ(opened.address, c.address);
        EXPECT_EQ(opened.Opened(), c.opens) << klb::ErrorText(opened.error);
        EXPECT_EQ(opened.error, c.error) << klb::ErrorText(opened.error);
        if (c.opens) {
            EXPECT_TRUE(opened.line->IsOpen());
        }
    }
    klb::LineOpening abandoned;
    abandoned.Start("tcp://127.0.0.1:" + port(dropping.Address()), klb::LineSetUp{});
    EXPECT_FALSE(abandoned.Ready());
    EXPECT_FALSE(abandoned.Take().Opened());
}
