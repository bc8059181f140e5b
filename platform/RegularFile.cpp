/*
 * Opens, creates and reads regular files while refusing folders, FIFOs and devices. Both open
 * functions look at the path first, open it without blocking, and let CheckRegular examine the
 * descriptor, because the path may have come to name something else in between. A descriptor that
 * is returned belongs to the caller; otherwise the result is -1 and `status` gives the reason.
 */
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace klb {
namespace {

// What a look at the path says before anything is opened: Ok for a regular
// file or nothing there yet (the open tells the rest).
OpenStatus KindAtPath(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return OpenStatus::Ok;
    if (S_ISDIR(st.st_mode)) return OpenStatus::Folder;
    return S_ISREG(st.st_mode) ? OpenStatus::Ok : OpenStatus::NotRegular;
}

// Takes over `fd`: it is either returned ready for use or closed here.
int CheckRegular(int fd, OpenStatus& status, int& err, bool truncate)
{
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        err = errno;
        status = OpenStatus::Failed;
    } else if (S_ISDIR(st.st_mode)) {
        status = OpenStatus::Folder;
    } else if (!S_ISREG(st.st_mode)) {
        status = OpenStatus::NotRegular;
    } else {
        const int flags = ::fcntl(fd, F_GETFL);
        // O_NONBLOCK was wanted only for the open, so it is removed again. Truncation waits until
        // the descriptor is known to be a regular file, which is why CreateRegularFile does not
        // pass O_TRUNC.
        if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 && (!truncate || ::ftruncate(fd, 0) == 0)) {
            status = OpenStatus::Ok;
            return fd;
        }
        err = errno;
        status = OpenStatus::Failed;
    }
    ::close(fd);
    return -1;
}

}  // namespace

int OpenRegularFile(const std::string& path, OpenStatus& status, int& err)
{
    err = 0;
    if ((status = KindAtPath(path)) != OpenStatus::Ok) return -1;
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        status = err == ENOENT || err == ENOTDIR ? OpenStatus::Missing : OpenStatus::Failed;
        return -1;
    }
    return CheckRegular(fd, status, err, false);
}

int CreateRegularFile(const std::string& path, OpenStatus& status, int& err)
{
    err = 0;
    if ((status = KindAtPath(path)) != OpenStatus::Ok) return -1;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        err = errno;
        // A FIFO without a reader refuses a non-blocking open for writing.
        status = err == ENXIO ? OpenStatus::NotRegular : err == EISDIR ? OpenStatus::Folder : OpenStatus::Failed;
        return -1;
    }
    return CheckRegular(fd, status, err, true);
}

OpenStatus ReadRegularFile(const std::string& path, size_t maxBytes, std::string& text, int& err)
{
    text.clear();
    OpenStatus status;
    const int fd = OpenRegularFile(path, status, err);
    if (fd < 0) return status;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && static_cast<unsigned long long>(st.st_size) > maxBytes) {
        ::close(fd);
        err = EFBIG;
        return OpenStatus::Failed;
    }
    // The size is only a hint for the reservation; the loop reads to the real end. If fstat
    // failed, `st` is still zeroed and nothing is reserved.
    text.reserve(std::min(static_cast<size_t>(st.st_size), maxBytes));
    char buf[16384];
    for (;;) {
        // One byte more than allowed tells a file that grew past the limit.
        const size_t want = std::min(sizeof buf, maxBytes + 1 - text.size());
        // With a limit of 10 and 10 bytes already read, this asks for one more: 0 means the file
        // fits, 1 means it is too big.
        const ssize_t n = ::read(fd, buf, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            status = OpenStatus::Failed;
            break;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > maxBytes) {
            err = EFBIG;
            status = OpenStatus::Failed;
            break;
        }
    }
    ::close(fd);
    // A failure partway through leaves no partial text for the caller.
    if (status != OpenStatus::Ok) {
        text.clear();
        text.shrink_to_fit();
    }
    return status;
}

}  // namespace klb
