/*
 * Replaces a file's content through a temporary file in the same folder, so the target's name
 * leads to the old content until one rename puts the finished new file there. The calls go Open,
 * Write as often as needed, then Commit; the destructor discards whatever was not committed.
 * Failures inside these steps go through Fail, which keeps the cause for Failure and removes the
 * temporary. The temporary's name is also held in one process-wide buffer, from which a signal
 * handler can delete it when the process is stopped.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace klb {

namespace {

// The new file being written, for the stop handlers (while gTempSet).
char gTempPath[PATH_MAX];
volatile sig_atomic_t gTempSet = 0;
std::atomic<bool> gStopHandlers{false};

// Uses only calls allowed in a signal handler. With the default action restored, the raised signal
// ends the process as that signal would have, so a parent sees the true cause.
extern "C" void RemoveTempAndStop(int sig)
{
    if (gTempSet) ::unlink(gTempPath);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void Announce(const std::string& temp)
{
    // Without installed handlers, or with a name too long for the buffer, the file is still
    // written but a stop does not remove it.
    if (!gStopHandlers.load(std::memory_order_relaxed) || temp.size() >= sizeof gTempPath) return;
    std::memcpy(gTempPath, temp.c_str(), temp.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the name is complete before a handler may use it
    gTempSet = 1;
}

void Withdraw()
{
    gTempSet = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// "dir/" of "dir/name" ("" for a bare name), and "name".
std::string Folder(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Name(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

FileIdentity IdentifyFile(const std::string& path)
{
    FileIdentity id;
    struct stat st {};
    // stat follows symbolic links, so a link and the file it leads to get the same identity.
    if (::stat(path.c_str(), &st) != 0) return id;
    id.Known = true;
    id.Device = st.st_dev;
    id.Inode = st.st_ino;
    return id;
}

std::vector<FileIdentity> IdentifyFiles(const std::vector<std::string>& paths)
{
    std::vector<FileIdentity> ids;
    for (const std::string& p : paths) ids.push_back(IdentifyFile(p));
    return ids;
}

bool IsSameFile(const std::string& path, const FileIdentity& input)
{
    if (!input.Known) return false;
    const FileIdentity id = IdentifyFile(path);
    return id.Known && id.Device == input.Device && id.Inode == input.Inode;
}

std::string FailureText(const WriteFailure& f)
{
    switch (f.Fault) {
    case WriteFault::None: return {};
    case WriteFault::Folder: return "is a folder";
    case WriteFault::NotRegular: return "not a regular file (only regular files are written)";
    case WriteFault::IsInput: return "is the file being read: give the output another name";
    case WriteFault::ReadOnly: return std::string("cannot replace it: ") + std::strerror(EACCES);
    case WriteFault::Create: return std::string("cannot create: ") + std::strerror(f.Error);
    case WriteFault::Write: return std::string("cannot write: ") + std::strerror(f.Error);
    case WriteFault::Replace: return std::string("cannot replace it: ") + std::strerror(f.Error);
    }
    return {};
}

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Fail(WriteFault fault, int error)
{
    // The error arrives by value, so the close and unlink in Discard cannot disturb it.
    failure_ = WriteFailure{fault, error};
    Discard();
    return false;
}

bool AtomicFile::Open(const std::string& path, const std::vector<FileIdentity>& inputs)
{
    Discard();
    failure_ = {};
    target_ = path;
    struct stat st {};
    // A link is resolved first, because the rename would otherwise replace the link itself and
    // leave its file unchanged.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
        }
    }
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return Fail(WriteFault::Create, errno);
    if (exists && S_ISDIR(st.st_mode)) return Fail(WriteFault::Folder, EISDIR);
    if (exists && !S_ISREG(st.st_mode)) return Fail(WriteFault::NotRegular, 0);
    // Device and inode also catch an input reached through a hard link or another spelling of its
    // path.
    for (const FileIdentity& input : inputs)
        if (exists && input.Known && st.st_dev == input.Device && st.st_ino == input.Inode)
            return Fail(WriteFault::IsInput, 0);
    // A rename needs write permission on the folder only, so a read-only file has to be refused
    // here. The mode bit is tested as well because access lets root through.
    if (exists && ((st.st_mode & S_IWUSR) == 0 || ::access(target_.c_str(), W_OK) != 0))
        return Fail(WriteFault::ReadOnly, EACCES);

    // ".NAME.PID.N" beside the target, the name cut short enough to fit.
    const std::string stem =
        Folder(target_) + "." + Name(target_).substr(0, 200) + "." + std::to_string(::getpid()) + ".";
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temp_ = stem + std::to_string(serial++);
        // Announced before it exists, so no signal can fall between creating the file and knowing
        // its name.
        Announce(temp_);
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            const int err = errno;
            Withdraw();
            // An empty name keeps Discard from unlinking a file this object did not create.
            temp_.clear();
            if (err != EEXIST) return Fail(WriteFault::Create, err);
        }
    }
    if (fd_ < 0) return Fail(WriteFault::Create, EEXIST);
    // A replaced file keeps its owner where we may give it (as root) and
    // its permission bits.
    if (exists) (void)!::fchown(fd_, st.st_uid, st.st_gid);
    // Comes after fchown, which may clear the set-id bits.
    if (exists && ::fchmod(fd_, st.st_mode & 07777) != 0 && errno != EPERM) return Fail(WriteFault::Create, errno);
    return true;
}

bool AtomicFile::Write(const void* data, size_t count)
{
    if (fd_ < 0) return false;
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        // A write may take only part of the data: if 4096 of 10000 bytes go out, the next round
        // starts at 4096 with 5904 left.
        const ssize_t n = ::write(fd_, p, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Fail(WriteFault::Write, n < 0 ? errno : ENOSPC);
        p += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool AtomicFile::Commit()
{
    if (fd_ < 0) return false;
    // The data must be on disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    if (::fsync(fd_) != 0) return Fail(WriteFault::Write, errno);
    const int fd = fd_;
    // Cleared before close, so that Discard after a failed close does not close the same number
    // twice.
    fd_ = -1;
    if (::close(fd) != 0) return Fail(WriteFault::Write, errno);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return Fail(WriteFault::Replace, errno);
    Withdraw();
    temp_.clear();
    // The rename itself reaches the disk with the folder.
    const std::string folder = Folder(target_);
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

void AtomicFile::Discard()
{
    // Harmless to repeat: after a commit or an earlier discard there is no descriptor and no name
    // left to act on.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    Withdraw();
    temp_.clear();
}

WriteFailure WriteWholeFile(const std::string& path, std::string_view bytes, const std::vector<FileIdentity>& inputs)
{
    AtomicFile file;
    // Commit's result can be dropped, since Failure reports the same outcome.
    if (file.Open(path, inputs) && file.Write(bytes.data(), bytes.size())) file.Commit();
    return file.Failure();
}

void RemoveNewFilesOnStop()
{
    // Only files opened after this are announced. Ignoring SIGXFSZ turns an exceeded file size
    // limit into a failed write, which Write reports.
    gStopHandlers.store(true);
    ::signal(SIGXFSZ, SIG_IGN);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // A signal already ignored, as SIGHUP is under nohup, stays ignored.
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = RemoveTempAndStop;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
}

}  // namespace klb
