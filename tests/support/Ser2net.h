#pragma once
// A real network serial server for a test: ser2net on 127.0.0.1 serving one
// device (a pseudo-terminal) both as a raw TCP port and as a telnet port
// with RFC 2217, on ports free at the time it starts, from a configuration
// the test writes. Stopped by its PID when the object goes away.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace klbtest {

// A TCP port on 127.0.0.1 nobody listens on right now.
inline int FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Whether something listens on TCP `port` (from /proc/net/tcp, without
// connecting: a server that takes one client at a time holds its device a
// moment after a client leaves, and would turn the next one away).
inline bool Listening(int port)
{
    std::ifstream in("/proc/net/tcp");
    std::string line;
    char want[8];
    std::snprintf(want, sizeof want, ":%04X", port);
    while (std::getline(in, line)) {
        // "  sl  local_address rem_address   st ..."; 0A is LISTEN.
        std::istringstream fields(line);
        std::string sl, local, remote, state;
        if (!(fields >> sl >> local >> remote >> state)) continue;
        if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, want) == 0) return true;
    }
    return false;
}

inline std::string Ser2netProgram()
{
    for (const char* p : {"/usr/sbin/ser2net", "/usr/bin/ser2net"})
        if (::access(p, X_OK) == 0) return p;
    return std::string();
}

class Ser2net {
public:
    // device: what the server opens when a client connects; settings as
    // ser2net writes them ("115200n81").
    Ser2net(const std::string& device, const std::string& folder, const std::string& settings = "115200n81")
        : rawPort_(FreeLoopbackPort()), telnetPort_(FreeLoopbackPort())
    {
        const std::string program = Ser2netProgram();
        if (program.empty() || rawPort_ == 0 || telnetPort_ == 0 || rawPort_ == telnetPort_) return;
        config_ = folder + "/ser2net.yaml";
        std::ofstream(config_) << "connection: &raw\n"
                                  "  accepter: tcp,127.0.0.1,"
                               << rawPort_ << "\n  connector: serialdev," << device << "," << settings
                               << ",local\n"
                                  "connection: &rfc\n"
                                  "  accepter: telnet(rfc2217),tcp,127.0.0.1,"
                               << telnetPort_ << "\n  connector: serialdev," << device << "," << settings << ",local\n";
        Start();
    }
    ~Ser2net() { Stop(); }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    bool Running() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    int RawPort() const { return rawPort_; }
    int TelnetPort() const { return telnetPort_; }
    std::string RawAddress() const { return "tcp://127.0.0.1:" + std::to_string(rawPort_); }
    std::string TelnetAddress() const { return "rfc2217://127.0.0.1:" + std::to_string(telnetPort_); }

    // Starts it (again, on the same ports); true once both ports listen.
    bool Start()
    {
        if (pid_ > 0 || config_.empty()) return pid_ > 0;
        std::vector<std::string> args{Ser2netProgram(), "-n", "-d", "-c", config_, "-P", config_ + ".pid"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, (config_ + ".log").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, (config_ + ".log").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        if (pid_ <= 0) return false;
        for (int i = 0; i < 500; ++i) {
            if (Listening(rawPort_) && Listening(telnetPort_)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Kills it (SIGKILL: its clients see their connections go, as when a
    // cabinet loses power) and reaps it.
    void Stop(int sig = SIGKILL)
    {
        if (pid_ <= 0) return;
        ::kill(pid_, sig);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    int rawPort_ = 0;
    int telnetPort_ = 0;
    std::string config_;
    pid_t pid_ = -1;
};

}  // namespace klbtest
