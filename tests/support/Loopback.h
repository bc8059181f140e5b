// A listening TCP socket on 127.0.0.1 at a port the kernel picks, for the
// small servers tests play against.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace klbtest {

// Listens with `backlog`; `port` (and `address`, when given) say where.
// Returns the socket, or -1.
inline int ListenOnLoopback(int backlog, int& port, sockaddr_in* address = nullptr)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    if (address) *address = a;
    return fd;
}

}  // namespace klbtest
