#pragma once
// A port's read-only live tap: a TCP listener whose clients get every byte
// the line delivers, as a raw network serial port would send it, so a
// workstation maps it ("COM20=tcp://127.0.0.1:PORT") and watches live while
// the service keeps the device. Sending never blocks the line's thread: each
// client has a backlog of at most kMaxBacklog bytes beside a kernel send
// buffer of kSocketBuffer, and a client that lets them fill (reads too
// slowly, or not at all) is dropped and told in the log. What clients send
// is read and thrown away; a client that closes its sending side still
// reads, and is served until writing to it fails. Its own thread listens
// (trying again every kRetryPause while it cannot, so the recording never
// waits for the tap), serves the sockets, and tells the log about clients:
// the first few of a minute each, the rest in one line of counts.

#include "platform/SerialLine.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace klbrec {

class LiveTap {
public:
    static constexpr size_t kMaxBacklog = size_t{1} << 20;  // about 11 s at 921600 baud
    // What the kernel holds for a client beyond the backlog (it doubles
    // this for its bookkeeping), so that a client is dropped after about
    // kMaxBacklog waiting, not after the megabytes the kernel would grow to.
    static constexpr int kSocketBuffer = 64 << 10;
    static constexpr auto kRetryPause = std::chrono::seconds(5);
    // Client comings and goings told one by one in each interval; the rest
    // are counted and told at its end (a client dropped as too slow is
    // always told).
    static constexpr int kToldPerInterval = 10;
    static constexpr auto kChurnInterval = std::chrono::seconds(60);

    LiveTap(std::string portName, int maxClients);
    ~LiveTap();
    LiveTap(const LiveTap&) = delete;
    LiveTap& operator=(const LiveTap&) = delete;

    // Listens on host:port (port 0: one the system picks) from its own
    // thread, trying again until it can; the log says why it cannot and
    // when it listens.
    void Start(const std::string& host, uint16_t port);
    // Queues bytes for every client.
    void Send(const uint8_t* data, size_t n);
    // The port listened on; 0 until it listens.
    uint16_t Port() const { return port_.load(); }
    int Clients() const { return clientCount_.load(); }
    // Clients dropped for being too slow, and refused for being too many.
    uint64_t Dropped() const { return dropped_.load(); }
    // Sends that queued bytes for clients, and how many of them the tap's
    // thread has offered to the sockets: once Offered() reaches Queued(),
    // each socket holds all it would take of those bytes.
    uint64_t Queued() const { return queued_.load(); }
    uint64_t Offered() const { return offered_.load(); }

private:
    struct Client {
        int fd = -1;
        std::string peer;
        std::vector<uint8_t> backlog;
        size_t head = 0;  // bytes of backlog already sent
        bool tooSlow = false;
        bool readShut = false;  // it sends no more, but still reads
    };
    // Comings and goings of clients in the current interval.
    struct Churn {
        bool open = false;
        std::chrono::steady_clock::time_point since{};
        int told = 0;
        uint64_t came = 0, left = 0, refused = 0;
    };
    enum class Event { Came, Left, Refused, Slow };

    void Run();
    bool Listen(std::string& why);
    // Waits the pause between tries to listen; false once stopped.
    bool Pause();
    void Accept();
    // Sends what the socket takes; false when the client is gone.
    bool Flush(Client& c);
    void Drop(size_t index, Event why, const std::string& text);
    // Whether this coming or going gets a line of its own; counted if not.
    bool Tell(Event what);
    // The interval's count line, once it is over (or at the end).
    void TellChurn(bool atEnd);
    std::string Address() const;

    const std::string portName_;
    const int maxClients_;
    std::string host_;
    uint16_t wantedPort_ = 0;
    int listenFd_ = -1;  // the tap's thread's own
    std::atomic<uint16_t> port_{0};
    klb::WakeEvent wake_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;  // guards clients_
    std::vector<Client> clients_;
    std::atomic<int> clientCount_{0};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> queued_{0}, offered_{0};
    Churn churn_;  // the tap's thread's own
    std::thread thread_;
};

}  // namespace klbrec
