#pragma once
// A serial line reached over the network, through a serial device server:
// "tcp://HOST:PORT" carries the line's bytes as they are (the server sets
// the line itself); "rfc2217://HOST:PORT" speaks telnet with RFC 2217, so
// the rate, data bits, parity and stop bits chosen here reach the far line,
// and every 0xFF of the sensor's bytes is escaped both ways.
//
// The socket is non-blocking like a serial device, so the engines wait on
// it with poll() as on a device. Connecting gives up after kConnectMs; a
// peer that goes silent is found dead by TCP keep-alive within a few
// seconds (and unacknowledged data by TCP_USER_TIMEOUT), which then reads
// as a device that has gone. Nothing waits on the server without a bound: a
// server that does not answer a line command (a pseudo-terminal behind it
// has no modem lines, so SET-CONTROL is never answered) is noted, not
// waited for.

#include "platform/PortAddress.h"
#include "platform/SerialLine.h"
#include "platform/Telnet.h"

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace klb {

// One address of a host, as the resolver gives it.
struct HostAddress {
    sockaddr_storage addr{};
    socklen_t length = 0;
};

// The addresses of `host` for TCP `port`, in the resolver's order. 0, or
// why not: kErrNameNotFound (no such host), kErrNameServer (the name server
// did not answer), or an errno value.
int ResolveHost(const std::string& host, int port, std::vector<HostAddress>& out);

// Connects to the first of `addresses` that accepts within `totalMs` for
// them all, and returns the connected non-blocking socket; -1 with the
// reason in `error` (the last address's, ETIMEDOUT when time ran out, EINTR
// when `cancel` was set).
int ConnectFirst(const std::vector<HostAddress>& addresses, int totalMs, const WakeEvent* cancel, int& error);

class NetSerialLine final : public SerialLine {
public:
    static constexpr int kConnectMs = 4000;  // every address of the host together
    // Telnet negotiation and line answers: one limit for the whole set-up
    // (opening, line settings, purges), from when the connection stands.
    static constexpr int kAnswerMs = 1500;
    // How long a raw port's first bytes are awaited to tell a telnet
    // server's opening from the line's.
    static constexpr int kRawLookMs = 300;
    // Bytes of the line kept while waiting for the server's answers; the
    // engines purge them right after opening anyway.
    static constexpr std::size_t kMaxEarlyBytes = 65536;

    NetSerialLine() = default;
    ~NetSerialLine() override;
    NetSerialLine(const NetSerialLine&) = delete;
    NetSerialLine& operator=(const NetSerialLine&) = delete;

    bool Open(const std::string& path) override;
    void Close() override;
    bool IsOpen() const override { return fd_ >= 0; }
    int Fd() const override { return fd_; }
    const std::string& Path() const override { return path_; }
    bool GetLine(LineSettings& out) override;
    bool SetLine(const LineSettings& s) override;
    bool SetRts(bool on) override;
    bool Purge() override;
    bool PurgeInput() override;
    bool GetErrorCounts(LineErrorCounts& out) override;
    IoStatus Read(void* buf, std::size_t max, std::size_t& got) override;
    IoStatus WriteAll(const void* buf, std::size_t n, int timeoutMs, const WakeEvent* abort, std::size_t& put) override;
    WakeReason Wait(bool watchInput, const WakeEvent* stop, const WakeEvent* send, int timeoutMs) override;
    int LastError() const override { return lastError_.load(std::memory_order_relaxed); }
    LineNote SettingsNote() const override { return note_; }
    int ReportedBaud() const override { return telnet_.Report().baud; }
    bool IsNetwork() const override { return true; }
    std::string FaultDetail() const override { return telnet_.Fault(); }

    bool IsTelnet() const { return address_.kind == PortAddress::Kind::Rfc2217; }
    // What the server reported about the far line (telnet only).
    ComPortReport Report() const;

private:
    bool Fail(int error);
    bool Connect();
    // Reads what the socket holds into the codec (telnet) or `early_`,
    // answering negotiation; false when the connection failed.
    IoStatus Pump(std::vector<uint8_t>& data);
    // One non-blocking receive.
    IoStatus RecvSome(uint8_t* buf, std::size_t max, std::size_t& got);
    // Raw: false (and the error set) when the first bytes are a telnet
    // server's opening.
    bool RawOpeningOk(const uint8_t* data, std::size_t n);
    // Sends the codec's pending negotiation; false when the connection
    // failed. wait: also when a write holds the socket.
    bool FlushNegotiation(bool wait);
    bool SendNegotiationLocked();
    bool SendRaw(const uint8_t* p, std::size_t n, int timeoutMs, const WakeEvent* abort, std::size_t& put,
                 IoStatus& status);
    // Waits for `done`, until the set-up's deadline at most, while keeping
    // the line's bytes in early_.
    bool AwaitServer(const std::function<bool()>& done);
    void DiscardInput();
    bool PurgeBuffers(uint8_t which, bool wait);

    int fd_ = -1;
    std::string path_;
    PortAddress address_;
    LineSettings line_;
    bool lineSet_ = false;
    std::atomic<int> lastError_{0};
    // One thread reads while another may write (the upgrade window's
    // component): the codec is shared under codecLock_, and the socket's
    // sending under sendLock_, so negotiation never lands inside an
    // escaped write.
    std::mutex codecLock_;
    std::mutex sendLock_;
    TelnetClient telnet_;
    std::vector<uint8_t> early_;  // line bytes that arrived while waiting for answers
    std::vector<uint8_t> scratch_;
    bool openingChecked_ = false;  // raw: the first bytes were not a telnet opening
    LineNote note_ = LineNote::None;
    std::chrono::steady_clock::time_point setupDeadline_{};
};

}  // namespace klb
