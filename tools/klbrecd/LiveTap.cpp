#include "tools/klbrecd/LiveTap.h"

#include "tools/klbrecd/Journal.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace klbrec {

namespace {

std::string PeerText(const sockaddr_storage& a)
{
    char host[NI_MAXHOST] = "?", serv[NI_MAXSERV] = "?";
    getnameinfo(reinterpret_cast<const sockaddr*>(&a), sizeof a, host, sizeof host, serv, sizeof serv,
                NI_NUMERICHOST | NI_NUMERICSERV);
    return std::string(host) + ":" + serv;
}

}  // namespace

LiveTap::LiveTap(std::string portName, int maxClients) : portName_(std::move(portName)), maxClients_(maxClients) {}

LiveTap::~LiveTap()
{
    stop_ = true;
    wake_.Set();
    if (thread_.joinable()) thread_.join();
    for (Client& c : clients_) ::close(c.fd);
    if (listenFd_ >= 0) ::close(listenFd_);
}

bool LiveTap::Start(const std::string& host, uint16_t port, std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        error = host + ": " + gai_strerror(rc);
        return false;
    }
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 8) == 0) {
            listenFd_ = fd;
            break;
        }
        error = std::strerror(errno);
        ::close(fd);
    }
    freeaddrinfo(found);
    if (listenFd_ < 0) {
        error = host + ":" + service + ": " + (error.empty() ? "cannot listen" : error);
        return false;
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &len);
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), ("tap " + portName_).substr(0, 15).c_str());
        Run();
    });
    return true;
}

void LiveTap::Send(const uint8_t* data, size_t n)
{
    if (n == 0 || clientCount_.load(std::memory_order_relaxed) == 0) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (Client& c : clients_) {
            if (c.tooSlow) continue;
            if (c.backlog.size() - c.head + n > kMaxBacklog) {
                c.tooSlow = true;  // dropped by the tap's thread
                continue;
            }
            if (c.head > 0 && c.head * 2 >= c.backlog.size()) {
                c.backlog.erase(c.backlog.begin(), c.backlog.begin() + static_cast<std::ptrdiff_t>(c.head));
                c.head = 0;
            }
            c.backlog.insert(c.backlog.end(), data, data + n);
        }
    }
    wake_.Set();
}

void LiveTap::Accept()
{
    for (;;) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        const std::string who = PeerText(peer);
        const std::lock_guard<std::mutex> lock(mutex_);
        if (static_cast<int>(clients_.size()) >= maxClients_) {
            ::close(fd);
            ++dropped_;
            Log(LOG_WARNING,
                portName_ + ": live tap refused " + who + ": " + std::to_string(maxClients_) + " clients already",
                {{"KLB_PORT", portName_}, {"KLB_TAP_CLIENT", who}});
            continue;
        }
        clients_.push_back(Client{fd, who, {}, 0, false});
        clientCount_ = static_cast<int>(clients_.size());
        Log(LOG_INFO, portName_ + ": live tap client " + who + " connected",
            {{"KLB_PORT", portName_}, {"KLB_TAP_CLIENT", who}, {"KLB_TAP_CLIENTS", std::to_string(clients_.size())}});
    }
}

bool LiveTap::Flush(Client& c)
{
    while (c.head < c.backlog.size()) {
        const ssize_t n =
            ::send(c.fd, c.backlog.data() + c.head, c.backlog.size() - c.head, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.head += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
    c.backlog.clear();
    c.head = 0;
    return true;
}

void LiveTap::Drop(size_t index, const std::string& why)
{
    Client& c = clients_[index];
    Log(LOG_WARNING, portName_ + ": live tap client " + c.peer + " " + why,
        {{"KLB_PORT", portName_},
         {"KLB_TAP_CLIENT", c.peer},
         {"KLB_TAP_CLIENTS", std::to_string(clients_.size() - 1)}});
    ::close(c.fd);
    clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
    clientCount_ = static_cast<int>(clients_.size());
}

void LiveTap::Run()
{
    std::vector<pollfd> fds;
    uint8_t discard[4096];
    while (!stop_) {
        fds.clear();
        fds.push_back({wake_.Fd(), POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (const Client& c : clients_)
                fds.push_back({c.fd, static_cast<short>(POLLIN | (c.head < c.backlog.size() ? POLLOUT : 0)), 0});
        }
        if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) break;
        if (fds[0].revents) wake_.Reset();
        if (fds[1].revents & POLLIN) Accept();
        const std::lock_guard<std::mutex> lock(mutex_);
        // Clients only come and go on this thread: fds[k + 2] is clients_[k]
        // for those polled (a client accepted just now is polled next time).
        const size_t polled = fds.size() - 2;
        for (size_t k = std::min(polled, clients_.size()); k-- > 0;) {
            Client& c = clients_[k];
            const short ev = fds[k + 2].revents;
            bool gone = (ev & (POLLERR | POLLNVAL)) != 0;
            if (!gone && (ev & (POLLIN | POLLHUP))) {
                // Commands are not taken: what a client sends is read and dropped.
                const ssize_t n = ::recv(c.fd, discard, sizeof discard, MSG_DONTWAIT);
                gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
            }
            if (gone) {
                Drop(k, "went away");
                continue;
            }
            if (c.tooSlow) {
                ++dropped_;
                Drop(k, "dropped: it read too slowly (" + std::to_string(kMaxBacklog >> 10) + " KiB waiting)");
                continue;
            }
            if (!Flush(c)) Drop(k, "went away");
        }
        // Newly queued bytes for clients not polled for writing.
        for (size_t k = clients_.size(); k-- > 0;)
            if (k >= polled && !clients_[k].tooSlow && !Flush(clients_[k])) Drop(k, "went away");
    }
}

}  // namespace klbrec
