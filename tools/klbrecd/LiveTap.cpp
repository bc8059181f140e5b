/*
 * Hands a stream of bytes to TCP clients from a thread of its own. Send, on the caller's thread,
 * appends to each client's backlog under mutex_ and sets wake_; Run polls that event, the
 * listening socket and the clients, and writes the backlogs out through Flush. Send merely marks a
 * slow client, while Accept adds clients and Drop removes them, both on Run's thread, which is
 * what keeps its poll indexes valid. Start may be called once, since assigning over a running
 * std::thread ends the process, and the destructor stops and joins that thread.
 */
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
#include <memory>
#include <system_error>

namespace klbrec {

namespace {

std::string PeerText(const sockaddr_storage& a)
{
    char host[NI_MAXHOST] = "?", serv[NI_MAXSERV] = "?";
    getnameinfo(reinterpret_cast<const sockaddr*>(&a), sizeof a, host, sizeof host, serv, sizeof serv,
                NI_NUMERICHOST | NI_NUMERICSERV);
    return std::string(host) + ":" + serv;
}

// A name lookup on a thread of its own, which the tap leaves behind when it
// stops: a resolver that takes its time never holds up the end of a
// recording. Whichever of the two ends last frees it.
struct Lookup {
    // Set after the fields below are filled; the tap's thread reads them only once it sees this
    // set.
    klb::WakeEvent done;
    int rc = EAI_SYSTEM;
    int error = 0;
    addrinfo* found = nullptr;
    ~Lookup()
    {
        if (found) freeaddrinfo(found);
    }
};

}  // namespace

LiveTap::LiveTap(std::string portName, int maxClients) : portName_(std::move(portName)), maxClients_(maxClients) {}

// stop_ is set before the wake, so the thread finds it true whichever wait it leaves. The sockets
// are closed after the join because the thread uses them until it returns. Without a Start there
// is no thread to join.
LiveTap::~LiveTap()
{
    stop_ = true;
    wake_.Set();
    if (thread_.joinable()) thread_.join();
    for (Client& c : clients_) ::close(c.fd);
    if (listenFd_ >= 0) ::close(listenFd_);
}

void LiveTap::Start(const std::string& host, uint16_t port)
{
    // Both are stored before the thread exists, so it can read them without a lock.
    host_ = host;
    wantedPort_ = port;
    thread_ = std::thread([this] {
        // Linux takes thread names of at most 15 characters and refuses longer ones, so the port
        // name keeps its first 11 after the prefix.
        pthread_setname_np(pthread_self(), ("tap " + portName_).substr(0, 15).c_str());
        Run();
    });
}

// Until Listen succeeds port_ is 0 and the wanted port is shown, which suits the failure messages.
// An IPv6 host gets brackets to set its colons apart from the port's: ::1 with port 5000 gives
// [::1]:5000.
std::string LiveTap::Address() const
{
    const uint16_t port = port_.load() ? port_.load() : wantedPort_;
    return (host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_) + ":" + std::to_string(port);
}

bool LiveTap::Listen(std::string& why)
{
    // The name is looked up off the tap's thread, which waits for the answer
    // or for the end: neither the recording nor its stop waits for a resolver.
    const auto lookup = std::make_shared<Lookup>();
    const std::string service = std::to_string(wantedPort_);
    try {
        // The thread is detached and may outlive the tap, so it captures copies of the host and
        // service and a share of the lookup, but not this.
        std::thread([lookup, host = host_, service] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
            lookup->rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &lookup->found);
            // errno belongs to each thread, so it is saved here for the tap's thread to report.
            lookup->error = errno;
            lookup->done.Set();
        }).detach();
    } catch (const std::system_error& e) {
        why = e.what();
        return false;
    }
    pollfd waits[2] = {{wake_.Fd(), POLLIN, 0}, {lookup->done.Fd(), POLLIN, 0}};
    // Resetting the wake cannot lose a stop: stop_ was set before it and is tested on the next
    // turn, or by Run if the lookup has finished meanwhile.
    while (!lookup->done.IsSet()) {
        if (stop_) return false;
        if (::poll(waits, 2, -1) > 0 && (waits[0].revents & POLLIN)) wake_.Reset();
    }
    if (lookup->rc != 0) {
        why = lookup->rc == EAI_SYSTEM ? std::strerror(lookup->error) : gai_strerror(lookup->rc);
        return false;
    }
    // The first address that can be bound is the only one listened on, even if the name has
    // several. After a complete failure, why holds the reason of the last address tried.
    for (addrinfo* a = lookup->found; a; a = a->ai_next) {
        // The listening socket must not block, because Accept calls accept4 until nothing is left.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 8) == 0) {
            listenFd_ = fd;
            break;
        }
        why = std::strerror(errno);
        ::close(fd);
    }
    if (listenFd_ < 0) {
        if (why.empty()) why = "no address to listen on";
        return false;
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &len);
    // Read back from the socket, since a wanted port of 0 lets the system choose. A nonzero port_
    // also tells other threads that the tap listens.
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return true;
}

bool LiveTap::Pause()
{
    // A fixed end time, so an early wake does not start the pause over.
    const auto until = std::chrono::steady_clock::now() + kRetryPause;
    while (!stop_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) return true;
        pollfd p{wake_.Fd(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) > 0) wake_.Reset();
    }
    return false;
}

void LiveTap::Send(const uint8_t* data, size_t n)
{
    // Without clients this costs neither a lock nor a wake, and queued_ stays as it is. A client
    // accepted just after this test starts with the next Send.
    if (n == 0 || clientCount_.load(std::memory_order_relaxed) == 0) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (Client& c : clients_) {
            if (c.tooSlow) continue;
            // Only unsent bytes count. With 1,048,000 waiting, another 1,000 would make 1,049,000,
            // above the limit of 1,048,576; nothing of this Send is added, and the client gets no
            // more bytes queued.
            if (c.backlog.size() - c.head + n > kMaxBacklog) {
                c.tooSlow = true;  // dropped by the tap's thread
                continue;
            }
            // Sent bytes are cut off only once they make up half the vector, so no more bytes are
            // moved than are removed: with 10,000 held and 6,000 sent, 4,000 move. Otherwise the
            // sent part is smaller than the unsent one, which keeps the vector below twice
            // kMaxBacklog.
            if (c.head > 0 && c.head * 2 >= c.backlog.size()) {
                c.backlog.erase(c.backlog.begin(), c.backlog.begin() + static_cast<std::ptrdiff_t>(c.head));
                c.head = 0;
            }
            c.backlog.insert(c.backlog.end(), data, data + n);
        }
        ++queued_;
    }
    // Set after the bytes are in place and the lock is released, so the woken thread finds them
    // and need not wait for this one.
    wake_.Set();
}

// An interval opens with the first event after a quiet time, not by the clock. Of 14 connections
// in one interval, 10 return true and the other 4 go into came for TellChurn to report.
bool LiveTap::Tell(Event what)
{
    const auto now = std::chrono::steady_clock::now();
    if (!churn_.open) {
        churn_ = Churn{};
        churn_.open = true;
        churn_.since = now;
    }
    // A client dropped for reading too slowly lost bytes: always told (at
    // most once per backlog's worth of the line).
    if (what == Event::Slow) return true;
    if (churn_.told < kToldPerInterval) {
        ++churn_.told;
        return true;
    }
    switch (what) {
    case Event::Came: ++churn_.came; break;
    case Event::Left: ++churn_.left; break;
    case Event::Refused: ++churn_.refused; break;
    case Event::Slow: break;
    }
    return false;
}

void LiveTap::TellChurn(bool atEnd)
{
    if (!churn_.open) return;
    const auto length = std::chrono::steady_clock::now() - churn_.since;
    if (!atEnd && length < kChurnInterval) return;
    // Copied and cleared first, so the next event opens a new interval even when this one has
    // nothing left to tell.
    const Churn c = churn_;
    churn_ = Churn{};
    if (c.came + c.left + c.refused == 0) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(length).count();
    Log(c.refused ? LOG_WARNING : LOG_INFO,
        portName_ + ": live tap, besides the clients told: " + std::to_string(c.came) + " connected, " +
            std::to_string(c.left) + " went away, " + std::to_string(c.refused) + " refused in " +
            std::to_string(seconds) + " s; " + std::to_string(clients_.size()) + " connected now",
        {{"KLB_PORT", portName_},
         {"KLB_TAP_CONNECTED", std::to_string(c.came)},
         {"KLB_TAP_LEFT", std::to_string(c.left)},
         {"KLB_TAP_REFUSED", std::to_string(c.refused)},
         {"KLB_TAP_CLIENTS", std::to_string(clients_.size())}});
}

// Takes mutex_ for each client, so Run must call it before locking; the mutex is not recursive.
void LiveTap::Accept()
{
    for (;;) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // Usually the queue is empty. After another error, connections still waiting make the next
        // poll report the socket again.
        if (fd < 0) return;
        const std::string who = PeerText(peer);
        const std::lock_guard<std::mutex> lock(mutex_);
        if (static_cast<int>(clients_.size()) >= maxClients_) {
            ::close(fd);
            ++dropped_;
            if (Tell(Event::Refused))
                Log(LOG_WARNING,
                    portName_ + ": live tap refused " + who + ": " + std::to_string(maxClients_) + " clients already",
                    {{"KLB_PORT", portName_}, {"KLB_TAP_CLIENT", who}});
            continue;
        }
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
        clients_.push_back(Client{fd, who, {}, 0, false, false});
        clientCount_ = static_cast<int>(clients_.size());
        if (Tell(Event::Came))
            Log(LOG_INFO, portName_ + ": live tap client " + who + " connected",
                {{"KLB_PORT", portName_},
                 {"KLB_TAP_CLIENT", who},
                 {"KLB_TAP_CLIENTS", std::to_string(clients_.size())}});
    }
}

// The caller holds mutex_. True covers a full socket too: head keeps the place, and Run asks for
// POLLOUT as long as bytes remain.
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

// The caller holds mutex_. Later clients move down one place, so loops that call this run from the
// highest index down.
void LiveTap::Drop(size_t index, Event why, const std::string& text)
{
    Client& c = clients_[index];
    // Logged before the erase, while c still refers to this client; hence the count less one.
    if (Tell(why))
        Log(LOG_WARNING, portName_ + ": live tap client " + c.peer + " " + text,
            {{"KLB_PORT", portName_},
             {"KLB_TAP_CLIENT", c.peer},
             {"KLB_TAP_CLIENTS", std::to_string(clients_.size() - 1)}});
    ::close(c.fd);
    clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
    clientCount_ = static_cast<int>(clients_.size());
}

void LiveTap::Run()
{
    // A tap that cannot listen is told (again when the reason changes) and
    // tried again after a pause, for as long as the port records.
    std::string told;
    for (;;) {
        std::string why;
        if (Listen(why)) break;
        if (stop_) return;
        if (why != told)
            Log(LOG_WARNING,
                portName_ + ": the live tap cannot listen on " + Address() + " (" + why +
                    "); recording goes on and the tap is tried again every " + std::to_string(kRetryPause.count()) +
                    " s",
                {{"KLB_PORT", portName_}});
        told = why;
        if (!Pause()) return;
    }
    // Notice level marks a recovery, so that it stands out after the earlier warnings.
    Log(told.empty() ? LOG_INFO : LOG_NOTICE, portName_ + ": live tap on " + Address(), {{"KLB_PORT", portName_}});

    std::vector<pollfd> fds;
    uint8_t discard[4096];
    while (!stop_) {
        fds.clear();
        fds.push_back({wake_.Fd(), POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (const Client& c : clients_)
                fds.push_back(
                    {c.fd, static_cast<short>((c.readShut ? 0 : POLLIN) | (c.head < c.backlog.size() ? POLLOUT : 0)),
                     0});
        }
        // The timeout of one second lets TellChurn close an interval on a quiet tap.
        if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) break;
        // Reset before the backlogs are looked at: a Send arriving later sets the event again and
        // the next poll returns at once.
        if (fds[0].revents) wake_.Reset();
        if (fds[1].revents & POLLIN) Accept();
        const std::lock_guard<std::mutex> lock(mutex_);
        // Send raises queued_ under this lock, so the bytes of every Send counted here are already
        // in the backlogs.
        const uint64_t queued = queued_.load();
        // Clients only come and go on this thread: fds[k + 2] is clients_[k]
        // for those polled (a client accepted just now is polled next time).
        const size_t polled = fds.size() - 2;
        for (size_t k = std::min(polled, clients_.size()); k-- > 0;) {
            Client& c = clients_[k];
            const short ev = fds[k + 2].revents;
            bool gone = (ev & (POLLERR | POLLNVAL)) != 0;
            if (!gone && !c.readShut && (ev & (POLLIN | POLLHUP))) {
                // Commands are not taken: what a client sends is read and
                // dropped. The end of what it sends is not the end of what
                // it reads.
                const ssize_t n = ::recv(c.fd, discard, sizeof discard, MSG_DONTWAIT);
                // From here on the client is polled without POLLIN, as a socket at its end always
                // reads as ready and would keep the loop spinning.
                if (n == 0)
                    c.readShut = true;
                else
                    gone = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
            } else if (!gone && c.readShut && (ev & POLLHUP)) {
                gone = true;  // both ways closed: it was reset
            }
            if (gone) {
                Drop(k, Event::Left, "went away");
                continue;
            }
            // Tested before Flush, so a marked client is dropped even if its socket could take
            // bytes again: it has already missed some, and going on would leave a silent gap.
            if (c.tooSlow) {
                ++dropped_;
                Drop(k, Event::Slow,
                     "dropped: it read too slowly (" + std::to_string(kMaxBacklog >> 10) + " KiB waiting)");
                continue;
            }
            // Tried whether or not the poll reported POLLOUT, so bytes queued during the wait go
            // out in this pass.
            if (!Flush(c)) Drop(k, Event::Left, "went away");
        }
        // Newly queued bytes for clients not polled for writing.
        for (size_t k = clients_.size(); k-- > 0;)
            if (k >= polled && !clients_[k].tooSlow && !Flush(clients_[k])) Drop(k, Event::Left, "went away");
        offered_ = queued;
        TellChurn(false);
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    // Tells the counts of an interval cut short by the stop, which would otherwise be lost.
    TellChurn(true);
}

}  // namespace klbrec
