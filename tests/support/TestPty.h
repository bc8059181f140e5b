#pragma once
// A raw pseudo-terminal standing for a serial device in tests: the slave
// path is what the component under test opens, the master end plays the
// sensor. By default the test also holds the slave open, so the line stays
// up while the component closes and reopens it; tests of the serial engine
// itself leave the slave to the engine alone and use a non-blocking master.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

class TestPty {
public:
    struct Options {
        bool holdSlave = true;
        bool nonBlocking = false;
    };
    static constexpr int kDefaultWaitMs = 30000;  // generous: the machine may be loaded

    TestPty() : TestPty(Options{}) {}
    explicit TestPty(Options o)
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | (o.nonBlocking ? O_NONBLOCK : 0));
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        char name[128];
        if (ptsname_r(master_, name, sizeof name) != 0) return;
        slavePath_ = name;
        Raw(master_);
        if (!o.holdSlave) return;
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ >= 0) Raw(slave_);
        holdSlave_ = true;
    }
    ~TestPty()
    {
        ReleaseSlave();
        CloseMaster();
    }
    TestPty(const TestPty&) = delete;
    TestPty& operator=(const TestPty&) = delete;

    bool Ok() const { return master_ >= 0 && !slavePath_.empty() && (!holdSlave_ || slave_ >= 0); }
    int Master() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }

    // The sensor goes away: the component sees the line hang up.
    void CloseMaster()
    {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    // Lets the line go down once the component closes it too.
    void ReleaseSlave()
    {
        if (slave_ >= 0) ::close(slave_);
        slave_ = -1;
    }

    // Writes all bytes as the sensor; false on an error or after `ms`
    // without the component taking them.
    bool Write(const void* data, std::size_t n, int ms = kDefaultWaitMs) const
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        const char* p = static_cast<const char*>(data);
        while (n > 0) {
            const ssize_t r = ::write(master_, p, n);
            if (r > 0) {
                p += r;
                n -= static_cast<std::size_t>(r);
                continue;
            }
            if (r == 0 || (errno != EAGAIN && errno != EINTR)) return false;
            if (std::chrono::steady_clock::now() > giveUp) return false;
            pollfd pf{master_, POLLOUT, 0};
            ::poll(&pf, 1, 50);
        }
        return true;
    }
    bool Write(const std::string& s) const { return Write(s.data(), s.size()); }
    bool Write(const std::vector<uint8_t>& b) const { return Write(b.data(), b.size()); }

    // Reads until `n` bytes came or `ms` passed. A line nobody has open yet
    // reads as an error; that is waited out like silence.
    std::string Read(std::size_t n, int ms = kDefaultWaitMs) const
    {
        std::string out;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out.size() < n && std::chrono::steady_clock::now() < giveUp) {
            pollfd pf{master_, POLLIN, 0};
            if (::poll(&pf, 1, 20) <= 0) continue;
            char buf[4096];
            const ssize_t r = ::read(master_, buf, std::min(sizeof buf, n - out.size()));
            if (r > 0) out.append(buf, static_cast<std::size_t>(r));
            else std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return out;
    }
    std::vector<uint8_t> ReadBytes(std::size_t n, int ms = kDefaultWaitMs) const
    {
        const std::string s = Read(n, ms);
        return std::vector<uint8_t>(s.begin(), s.end());
    }

private:
    static void Raw(int fd)
    {
        termios t{};
        if (tcgetattr(fd, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(fd, TCSANOW, &t);
        }
    }
    int master_ = -1;
    int slave_ = -1;
    bool holdSlave_ = false;
    std::string slavePath_;
};
