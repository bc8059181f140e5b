#pragma once
// A port's read-only live tap: a TCP listener whose clients get every byte
// the line delivers, as a raw network serial port would send it, so a
// workstation maps it ("COM20=tcp://127.0.0.1:PORT") and watches live while
// the service keeps the device. Sending never blocks the line's thread: each
// client has a backlog of at most kMaxBacklog bytes, and a client that lets
// it fill (reads too slowly, or not at all) is dropped and told in the log.
// What clients send is read and thrown away. Its own thread serves the
// sockets.

#include "platform/SerialLine.h"

#include <atomic>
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

    LiveTap(std::string portName, int maxClients);
    ~LiveTap();
    LiveTap(const LiveTap&) = delete;
    LiveTap& operator=(const LiveTap&) = delete;

    // Listens on host:port (port 0: one the system picks). False with the
    // reason in `error`.
    bool Start(const std::string& host, uint16_t port, std::string& error);
    // Queues bytes for every client.
    void Send(const uint8_t* data, size_t n);
    uint16_t Port() const { return port_; }
    int Clients() const { return clientCount_.load(); }
    // Clients dropped for being too slow, and refused for being too many.
    uint64_t Dropped() const { return dropped_.load(); }

private:
    struct Client {
        int fd = -1;
        std::string peer;
        std::vector<uint8_t> backlog;
        size_t head = 0;  // bytes of backlog already sent
        bool tooSlow = false;
    };
    void Run();
    void Accept();
    // Sends what the socket takes; false when the client is gone.
    bool Flush(Client& c);
    void Drop(size_t index, const std::string& why);

    const std::string portName_;
    const int maxClients_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    klb::WakeEvent wake_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;  // guards clients_
    std::vector<Client> clients_;
    std::atomic<int> clientCount_{0};
    std::atomic<uint64_t> dropped_{0};
    std::thread thread_;
};

}  // namespace klbrec
