#include "record/FilePaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace klb {

namespace {
size_t NameStart(std::string_view path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// Position of the extension's dot, or npos.
size_t ExtStart(std::string_view path)
{
    const size_t start = NameStart(path);
    const size_t dot = path.find_last_of('.');
    if (dot == std::string_view::npos || dot < start) return std::string_view::npos;
    return dot;
}
}  // namespace

std::string ExtractFilePath(std::string_view path)
{
    return std::string(path.substr(0, NameStart(path)));
}

std::string ExtractFileName(std::string_view path)
{
    return std::string(path.substr(NameStart(path)));
}

std::string ExtractFileExt(std::string_view path)
{
    const size_t dot = ExtStart(path);
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext)
{
    const size_t dot = ExtStart(path);
    std::string out(dot == std::string_view::npos ? path : path.substr(0, dot));
    out.append(ext);
    return out;
}

std::string AsciiUpper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

namespace {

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
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        err = errno;
        // A FIFO without a reader refuses a non-blocking open for writing.
        status = err == ENXIO ? OpenStatus::NotRegular : err == EISDIR ? OpenStatus::Folder : OpenStatus::Failed;
        return -1;
    }
    return CheckRegular(fd, status, err, true);
}

}  // namespace klb
