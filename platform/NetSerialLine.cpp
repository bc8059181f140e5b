#include "NetSerialLine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace klb {

namespace {

using SteadyClock = std::chrono::steady_clock;

int MsLeft(SteadyClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// Errors of a connection that has ended: the far end is gone, as an
// unplugged device is.
bool IsConnectionGone(int error)
{
    return error == ECONNRESET || error == EPIPE || error == ETIMEDOUT || error == EHOSTUNREACH ||
           error == ENETUNREACH || error == ENETDOWN || error == ECONNABORTED || error == ENOTCONN;
}

ssize_t SocketSend(int fd, const void* buf, std::size_t n) { return ::send(fd, buf, n, MSG_NOSIGNAL); }

// A peer that closed is readable (the end of the stream): the read that
// follows finds what was still on its way, then the end.
const LineIo kSocketIo{SocketSend, IsConnectionGone, ECONNRESET, true};

void TuneSocket(int fd)
{
    const int on = 1;
    // The sensor's commands are short lines; each must leave at once.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A cabinet whose network drops sends nothing more: probe after 2 s of
    // silence, every second, three times, so a dead peer is found within
    // about 5 s; unacknowledged data gives up after the same time.
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    const int idle = 2, interval = 1, count = 3;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    const unsigned userTimeout = 5000;
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

}  // namespace

std::unique_ptr<SerialLine> MakeSerialLine(const std::string& path)
{
    if (LooksLikeNetworkAddress(path)) return std::make_unique<NetSerialLine>();
    return std::make_unique<SerialDevice>();
}

NetSerialLine::~NetSerialLine() { Close(); }

bool NetSerialLine::Fail(int error)
{
    lastError_.store(error, std::memory_order_relaxed);
    return false;
}

bool NetSerialLine::Open(const std::string& path)
{
    if (fd_ >= 0) return Fail(EBUSY);
    AddressError why = AddressError::None;
    PortAddress a;
    if (!ParsePortAddress(path, a, why) || !a.IsNetwork()) return Fail(kErrBadAddress);
    address_ = a;
    path_ = path;
    telnet_ = TelnetClient();
    early_.clear();
    openingChecked_ = false;
    lineSet_ = false;
    note_ = LineNote::None;
    if (!Connect()) return false;
    // One limit for everything the set-up waits for (the opening, the line
    // settings, the purges), however many steps the caller takes.
    setupDeadline_ = SteadyClock::now() + std::chrono::milliseconds(kAnswerMs);
    if (IsTelnet()) {
        telnet_.Start();
        if (!FlushNegotiation(true)) {
            Close();
            return false;
        }
        // The server answers COM-PORT-OPTION at once; a server that answers
        // nothing in telnet is a raw port, whose line just got our option
        // bytes: say so rather than carry on.
        const bool answered = AwaitServer([this] {
            const ComPortReport& r = telnet_.Report();
            return r.accepted || r.refused;
        });
        if (!answered) {
            int error = LastError();
            if (!telnet_.Fault().empty())
                error = kErrServerFault;
            else if (error == ETIMEDOUT)
                error = kErrNoTelnet;
            Close();
            return Fail(error);
        }
        if (telnet_.Report().refused) note_ = LineNote::ControlRefused;
    } else {
        // A telnet server opens with its negotiation: on a raw address those
        // bytes would reach the decoder as the sensor's. Look briefly, until
        // the first two bytes tell (a lone IAC does not: the rest of the
        // command may follow in the next packet).
        const auto giveUp = SteadyClock::now() + std::chrono::milliseconds(kRawLookMs);
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            const int left = MsLeft(giveUp);
            const int pr = ::poll(&p, 1, left);
            if (pr < 0 && errno == EINTR) continue;
            if (pr <= 0 || !(p.revents & POLLIN)) break;
            uint8_t head[2];
            const ssize_t r = ::recv(fd_, head, sizeof head, MSG_PEEK);
            if (r <= 0) break;  // the end, or an error: the first read tells
            if (r == 2 || head[0] != telnet::kIac) {
                openingChecked_ = true;
                if (LooksLikeTelnetOpening(head, static_cast<std::size_t>(r))) {
                    Close();
                    return Fail(kErrTelnetOnRaw);
                }
                break;
            }
            if (left == 0) break;
            // One IAC so far: wait for the next byte without spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 5)));
        }
        note_ = LineNote::ServerSetsLine;
    }
    return true;
}

bool NetSerialLine::Connect()
{
    // One limit for the name and the connection.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kConnectMs);
    std::vector<HostAddress> addresses;
    if (const int why = ResolveHost(address_.host, address_.port, addresses); why != 0) return Fail(why);
    int error = 0;
    const int fd = ConnectFirst(addresses, MsLeft(deadline), nullptr, error);
    if (fd < 0) return Fail(error);
    TuneSocket(fd);
    fd_ = fd;
    return true;
}

int ResolveHost(const std::string& host, int port, std::vector<HostAddress>& out)
{
    out.clear();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int gai = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (gai == EAI_AGAIN) return kErrNameServer;
    if (gai == EAI_SYSTEM) return errno != 0 ? errno : kErrNameNotFound;
    if (gai != 0) return kErrNameNotFound;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
        HostAddress a;
        std::memcpy(&a.addr, ai->ai_addr, ai->ai_addrlen);
        a.length = static_cast<socklen_t>(ai->ai_addrlen);
        out.push_back(a);
    }
    freeaddrinfo(list);
    return out.empty() ? kErrNameNotFound : 0;
}

int ConnectFirst(const std::vector<HostAddress>& addresses, int totalMs, const WakeEvent* cancel, int& error)
{
    // As in "happy eyeballs": an address that has not answered within its
    // share of the time (at most kStaggerMs) no longer holds up the next,
    // and every attempt goes on until the one deadline; the first to be
    // accepted wins, the others are closed.
    constexpr int kStaggerMs = 250;
    const auto start = SteadyClock::now();
    const auto deadline = start + std::chrono::milliseconds(std::max(totalMs, 0));
    const auto stagger = std::chrono::milliseconds(
        std::min<int>(kStaggerMs, std::max(totalMs, 0) / static_cast<int>(std::max<std::size_t>(addresses.size(), 1))));
    std::vector<int> pending;
    auto closeAll = [&pending] {
        for (const int fd : pending) ::close(fd);
        pending.clear();
    };
    std::size_t next = 0;
    auto nextStart = start;
    error = addresses.empty() ? kErrNameNotFound : ETIMEDOUT;
    int lastFailure = 0;
    for (;;) {
        // Start the next address when its turn came, or at once when every
        // attempt so far has failed.
        while (next < addresses.size() && (pending.empty() || SteadyClock::now() >= nextStart)) {
            const HostAddress& a = addresses[next++];
            const int fd = ::socket(a.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                lastFailure = errno;
                continue;
            }
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.length) == 0) {
                closeAll();
                return fd;
            }
            if (errno != EINPROGRESS) {
                lastFailure = errno;
                ::close(fd);
                continue;
            }
            pending.push_back(fd);
            nextStart = SteadyClock::now() + stagger;
        }
        if (pending.empty()) {
            error = lastFailure != 0 ? lastFailure : error;
            return -1;
        }
        int wait = MsLeft(deadline);
        if (wait == 0) {
            closeAll();
            error = ETIMEDOUT;
            return -1;
        }
        if (next < addresses.size()) wait = std::min(wait, std::max(MsLeft(nextStart), 1));
        std::vector<pollfd> fds;
        for (const int fd : pending) fds.push_back(pollfd{fd, POLLOUT, 0});
        if (cancel) fds.push_back(pollfd{cancel->Fd(), POLLIN, 0});
        const int pr = ::poll(fds.data(), fds.size(), wait);
        if (pr < 0 && errno != EINTR) {
            lastFailure = errno;
            closeAll();
            error = lastFailure;
            return -1;
        }
        if (cancel && cancel->IsSet()) {
            closeAll();
            error = EINTR;
            return -1;
        }
        if (pr <= 0) continue;
        std::vector<int> still;
        int won = -1;
        for (std::size_t k = 0; k < pending.size(); ++k) {
            const int fd = pending[k];
            if (won >= 0 || fds[k].revents == 0) {
                still.push_back(fd);
                continue;
            }
            int soError = 0;
            socklen_t len = sizeof soError;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
            if (soError == 0) {
                won = fd;
            } else {
                lastFailure = soError;
                ::close(fd);
            }
        }
        pending.swap(still);
        if (won >= 0) {
            closeAll();
            return won;
        }
    }
}

void NetSerialLine::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    early_.clear();
}

bool NetSerialLine::GetLine(LineSettings& out)
{
    if (fd_ < 0) return Fail(EBADF);
    out = line_;
    const ComPortReport& r = telnet_.Report();
    if (IsTelnet() && r.baud > 0) out.baud = r.baud;
    if (IsTelnet() && r.dataBits > 0) out.dataBits = r.dataBits;
    if (IsTelnet() && r.parity != 0) out.parity = r.parity;
    if (IsTelnet() && (r.stopBits == 1 || r.stopBits == 2)) out.stopBits = r.stopBits;
    return true;
}

bool NetSerialLine::SetLine(const LineSettings& s)
{
    if (fd_ < 0) return Fail(EBADF);
    if (!ValidLineSettings(s)) return Fail(EINVAL);
    line_ = s;
    lineSet_ = true;
    if (!IsTelnet() || !telnet_.Report().accepted) return true;  // the server sets the line (noted)
    const uint32_t before = telnet_.Report().lineAnswers;
    {
        std::lock_guard<std::mutex> lock(codecLock_);
        telnet_.RequestLine(s);
    }
    if (!FlushNegotiation(true)) return false;
    const bool answered = AwaitServer([this, before] { return telnet_.Report().lineAnswers >= before + 4; });
    if (!telnet_.Fault().empty()) return Fail(kErrServerFault);
    if (!answered && LastError() != ETIMEDOUT) return false;  // the connection ended
    const ComPortReport& r = telnet_.Report();
    if (!answered)
        note_ = LineNote::NotConfirmed;
    else if (r.baud != s.baud)
        note_ = LineNote::OtherRate;
    else
        note_ = LineNote::None;
    return true;
}

bool NetSerialLine::SetRts(bool on)
{
    if (fd_ < 0) return Fail(EBADF);
    if (!IsTelnet() || !telnet_.Report().accepted) return Fail(ENOTTY);  // no modem lines to reach
    {
        std::lock_guard<std::mutex> lock(codecLock_);
        telnet_.RequestControl(on ? 11 : 12);  // RTS on / off; the answer is not waited for
    }
    return FlushNegotiation(true);
}

// At open the purge is waited for; before a send it need not be: the
// server purges before it writes what follows the request, so the reply to
// a command sent after it cannot be purged.
bool NetSerialLine::Purge() { return PurgeBuffers(3, true); }

bool NetSerialLine::PurgeInput() { return PurgeBuffers(1, false); }

bool NetSerialLine::PurgeBuffers(uint8_t which, bool wait)
{
    if (fd_ < 0) return Fail(EBADF);
    if (!IsTelnet() || !telnet_.Report().accepted) {
        DiscardInput();
        return true;
    }
    // The server empties its buffers when the request reaches it, which may
    // be after bytes that came later were read here: wait (bounded) for its
    // answer, and discard only what arrived before it, so that nothing the
    // sensor sends after the purge is lost to it.
    uint32_t before;
    {
        std::lock_guard<std::mutex> lock(codecLock_);
        before = telnet_.Report().purgeAnswers;
        telnet_.RequestPurge(which);
    }
    if (!FlushNegotiation(true)) return false;
    if (!wait) {
        DiscardInput();
        return true;
    }
    const bool answered = AwaitServer([this, before] { return telnet_.Report().purgeAnswers > before; });
    if (!telnet_.Fault().empty()) return Fail(kErrServerFault);
    if (!answered && LastError() != ETIMEDOUT) return false;  // the connection ended
    early_.clear();
    return true;
}

void NetSerialLine::DiscardInput()
{
    early_.clear();
    std::vector<uint8_t> dropped;
    for (int i = 0; i < 64; ++i) {  // what is there now, not what keeps coming
        dropped.clear();
        if (Pump(dropped) != IoStatus::Done) break;
    }
}

bool NetSerialLine::GetErrorCounts(LineErrorCounts&)
{
    return Fail(ENOTTY);  // the server's UART counts are out of reach
}

IoStatus NetSerialLine::RecvSome(uint8_t* buf, std::size_t max, std::size_t& got)
{
    got = 0;
    for (;;) {
        const ssize_t r = ::recv(fd_, buf, max, 0);
        if (r > 0) {
            got = static_cast<std::size_t>(r);
            return IoStatus::Done;
        }
        if (r == 0) {
            Fail(kErrClosedByPeer);
            return IoStatus::Gone;
        }
        const int e = errno;
        if (e == EINTR) continue;
        if (e == EAGAIN || e == EWOULDBLOCK) return IoStatus::WouldBlock;
        Fail(e);
        return IsConnectionGone(e) ? IoStatus::Gone : IoStatus::Failed;
    }
}

bool NetSerialLine::RawOpeningOk(const uint8_t* data, std::size_t n)
{
    if (openingChecked_ || n < 2) return true;
    openingChecked_ = true;
    if (!LooksLikeTelnetOpening(data, n)) return true;
    return Fail(kErrTelnetOnRaw);
}

IoStatus NetSerialLine::Pump(std::vector<uint8_t>& data)
{
    uint8_t buf[16384];
    std::size_t n = 0;
    const IoStatus status = RecvSome(buf, sizeof buf, n);
    if (status != IoStatus::Done) return status;
    if (!IsTelnet()) {
        if (!RawOpeningOk(buf, n)) return IoStatus::Failed;
        data.insert(data.end(), buf, buf + n);
        return IoStatus::Done;
    }
    {
        std::lock_guard<std::mutex> lock(codecLock_);
        telnet_.Receive(buf, n, data);
    }
    if (!telnet_.Fault().empty()) {
        Fail(kErrServerFault);
        return IoStatus::Failed;
    }
    if (!FlushNegotiation(false)) return IoStatus::Gone;
    return IoStatus::Done;
}

IoStatus NetSerialLine::Read(void* buf, std::size_t max, std::size_t& got)
{
    got = 0;
    if (fd_ < 0) {
        Fail(EBADF);
        return IoStatus::Failed;
    }
    if (max == 0) return IoStatus::WouldBlock;
    uint8_t* out = static_cast<uint8_t*>(buf);
    if (!early_.empty()) {
        got = std::min(max, early_.size());
        std::copy(early_.begin(), early_.begin() + static_cast<std::ptrdiff_t>(got), out);
        early_.erase(early_.begin(), early_.begin() + static_cast<std::ptrdiff_t>(got));
        return IoStatus::Done;
    }
    if (!IsTelnet()) {
        // Straight into the caller's buffer: a raw port has nothing to decode.
        const IoStatus status = RecvSome(out, max, got);
        if (status == IoStatus::Done && !RawOpeningOk(out, got)) {
            got = 0;
            return IoStatus::Failed;
        }
        return status;
    }
    scratch_.clear();
    const IoStatus status = Pump(scratch_);
    if (status != IoStatus::Done) return status;
    if (scratch_.empty()) return IoStatus::WouldBlock;  // negotiation only
    got = std::min(max, scratch_.size());
    std::copy(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(got), out);
    if (got < scratch_.size()) early_.assign(scratch_.begin() + static_cast<std::ptrdiff_t>(got), scratch_.end());
    return IoStatus::Done;
}

bool NetSerialLine::SendRaw(const uint8_t* p, std::size_t n, int timeoutMs, const WakeEvent* abort, std::size_t& put,
                            IoStatus& status)
{
    int error = 0;
    status = WriteAllOn(fd_, kSocketIo, p, n, timeoutMs, abort, put, error);
    if (error != 0) Fail(error);
    return status == IoStatus::Done;
}

bool NetSerialLine::FlushNegotiation(bool wait)
{
    // A write in progress holds the socket; it sends the answers when it
    // is done, so the reading thread need not wait for it.
    std::unique_lock<std::mutex> send(sendLock_, std::defer_lock);
    if (wait)
        send.lock();
    else if (!send.try_lock())
        return true;
    return SendNegotiationLocked();
}

bool NetSerialLine::SendNegotiationLocked()
{
    std::vector<uint8_t> pending;
    {
        std::lock_guard<std::mutex> lock(codecLock_);
        pending.swap(telnet_.Output());
    }
    if (pending.empty()) return true;
    std::size_t put = 0;
    IoStatus status;
    return SendRaw(pending.data(), pending.size(), kAnswerMs, nullptr, put, status);
}

IoStatus NetSerialLine::WriteAll(const void* buf, std::size_t n, int timeoutMs, const WakeEvent* abort,
                                 std::size_t& put)
{
    put = 0;
    if (fd_ < 0) {
        Fail(EBADF);
        return IoStatus::Failed;
    }
    std::lock_guard<std::mutex> lock(sendLock_);
    IoStatus status = IoStatus::Done;
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    if (!IsTelnet()) {
        SendRaw(p, n, timeoutMs, abort, put, status);
        return status;
    }
    // Negotiation answers the reader left go first, then the bytes with
    // every 0xFF doubled. `put` counts the caller's bytes, not the escapes.
    std::vector<uint8_t> wire;
    {
        std::lock_guard<std::mutex> codec(codecLock_);
        wire.swap(telnet_.Output());
    }
    const std::size_t head = wire.size();
    TelnetClient::Escape(p, n, wire);
    std::size_t sent = 0;
    SendRaw(wire.data(), wire.size(), timeoutMs, abort, sent, status);
    if (status == IoStatus::Done) {
        put = n;
        SendNegotiationLocked();  // what the reader answered meanwhile
    } else {
        std::size_t data = 0;
        for (std::size_t i = head; i < sent; ++i) {
            if (wire[i] == telnet::kIac) ++i;  // the escape's second byte
            if (i < sent) ++data;
        }
        put = std::min(n, data);
    }
    return status;
}

WakeReason NetSerialLine::Wait(bool watchInput, const WakeEvent* stop, const WakeEvent* send, int timeoutMs)
{
    if (watchInput && !early_.empty()) {
        if (stop && stop->IsSet()) return WakeReason::Stop;
        if (send && send->IsSet()) return WakeReason::Send;
        return WakeReason::Port;
    }
    int error = 0;
    const WakeReason reason = WaitOn(fd_, kSocketIo, watchInput, stop, send, timeoutMs, error);
    if (error != 0) Fail(error);
    return reason;
}

bool NetSerialLine::AwaitServer(const std::function<bool()>& done)
{
    while (!done()) {
        const int left = MsLeft(setupDeadline_);
        if (left == 0) return Fail(ETIMEDOUT);
        pollfd p{fd_, POLLIN, 0};
        const int pr = ::poll(&p, 1, left);
        if (pr < 0 && errno == EINTR) continue;
        if (pr <= 0) continue;
        std::vector<uint8_t> data;
        const IoStatus status = Pump(data);
        if (status == IoStatus::Gone || status == IoStatus::Failed) return false;
        const std::size_t room = kMaxEarlyBytes - std::min(kMaxEarlyBytes, early_.size());
        early_.insert(early_.end(), data.begin(),
                      data.begin() + static_cast<std::ptrdiff_t>(std::min(room, data.size())));
    }
    return true;
}

ComPortReport NetSerialLine::Report() const { return telnet_.Report(); }

}  // namespace klb
