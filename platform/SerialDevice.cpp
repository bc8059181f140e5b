/*
 * Opens a serial terminal, holds it exclusively, sets its line and moves bytes through it without
 * blocking in read or write. Open must succeed first: the calls that touch the port fail with
 * EBADF while the descriptor is -1. Line settings are checked, encoded into control bits and
 * written over the terminal's current state. WriteAll and Wait hand the descriptor to free
 * functions that take a LineIo table, so the same poll loops can serve another kind of descriptor.
 * Errors end up in one atomic field, which lets a writing thread and a waiting thread both record
 * them. Separate helpers look up a device's lasting name, its group and the processes that have it
 * open.
 */
#include "SerialDevice.h"

// The kernel's own terminal structures (termios2 with separate speeds) live in
// <asm/termbits.h>, which clashes with glibc's <termios.h>. This file uses only
// the kernel's side and must never include <termios.h>.
#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <fstream>

namespace klb {

// ---------------------------------------------------------------- helpers

bool ValidLineSettings(const LineSettings& s)
{
    // There is no upper limit on the rate here; whether the hardware can produce it is left to the
    // driver.
    if (s.baud <= 0) return false;
    if (s.dataBits < 5 || s.dataBits > 8) return false;
    if (s.stopBits != 1 && s.stopBits != 2) return false;
    switch (s.parity) {
    case 'N':
    case 'n':
    case 'E':
    case 'e':
    case 'O':
    case 'o':
    case 'M':
    case 'm':
    case 'S':
    case 's': return true;
    default: return false;
    }
}

// Builds only the size, stop and parity bits; 7E2 gives CS7 | CSTOPB | PARENB. CS5 is itself zero
// on Linux, so a valid 5N1 also yields 0, and a caller that must tell it from invalid settings has
// to ask ValidLineSettings, as SetLine does.
unsigned LineControlBits(const LineSettings& s)
{
    if (!ValidLineSettings(s)) return 0;
    tcflag_t bits = 0;
    switch (s.dataBits) {
    case 5: bits |= CS5; break;
    case 6: bits |= CS6; break;
    case 7: bits |= CS7; break;
    default: bits |= CS8; break;
    }
    if (s.stopBits == 2) bits |= CSTOPB;
    switch (s.parity) {
    case 'E':
    case 'e': bits |= PARENB; break;
    case 'O':
    case 'o': bits |= PARENB | PARODD; break;
    case 'M':
    // CMSPAR makes the parity bit constant instead of computed; PARODD then selects a constant 1
    // (mark), and its absence a constant 0 (space).
    case 'm': bits |= PARENB | CMSPAR | PARODD; break;
    case 'S':
    case 's': bits |= PARENB | CMSPAR; break;
    default: break;
    }
    return static_cast<unsigned>(bits);
}

// The codes above errno's range are matched first, because strerror_r has no text of its own for
// them.
std::string ErrorText(int error)
{
    switch (error) {
    case kErrNameNotFound: return "host name not found";
    case kErrNameServer: return "the name server did not answer";
    case kErrClosedByPeer: return "the server closed the connection";
    case kErrBadAddress: return "the address is written wrong";
    case kErrTelnetOnRaw: return "the server speaks telnet on a raw tcp:// address (use rfc2217://)";
    case kErrNoTelnet: return "the server does not answer in telnet (a raw port? use tcp://)";
    case kErrServerFault: return "the server broke the telnet protocol";
    default: break;
    }
    char buf[256];
    // The GNU strerror_r returns the text, which need not be in buf.
    const char* text = strerror_r(error, buf, sizeof buf);
    return text ? std::string(text) : std::string();
}

// Read uses this directly and WriteAllOn reaches it through kDeviceIo, so both directions agree on
// which errors mean Gone and which mean Failed.
bool IsDeviceGoneError(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

namespace {

// The path with every link resolved, or empty when it does not resolve.
std::string RealPath(const std::string& path)
{
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string ProcessName(long pid)
{
    // The read simply yields an empty name if the process has ended meanwhile; DeviceHolders then
    // shows "?".
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

bool IsNumber(const char* s)
{
    // Without this check an empty string would pass the loop and count as a number.
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// The process named in a UUCP-style lock file (the pid as decimal text, or
// as a binary int in old files), when that process still runs.
long LockFileOwner(const std::string& lockPath)
{
    std::ifstream in(lockPath, std::ios::binary);
    if (!in) return 0;
    // Zero-filled and read one byte short, so strtol always meets a terminator, whatever the file
    // holds.
    char raw[16] = {};
    in.read(raw, sizeof raw - 1);
    const std::streamsize n = in.gcount();
    long pid = std::strtol(raw, nullptr, 10);
    // Text wins over binary: the four bytes "123" plus newline already gave 123 and are not
    // reinterpreted. Only a file of exactly one int with no positive decimal value is taken as
    // binary.
    if (pid <= 0 && n == static_cast<std::streamsize>(sizeof(int))) {
        int binary = 0;
        std::memcpy(&binary, raw, sizeof binary);
        pid = binary;
    }
    if (pid <= 0) return 0;
    struct stat st;
    // A lock left behind by a process that has ended has no /proc entry and counts as no owner.
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 ? pid : 0;
}

int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    // The cast cuts fractions, so less than one millisecond left counts as 0, which WriteAllOn
    // takes as time run out.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    if (left.count() > 1000000) return 1000000;
    return static_cast<int>(left.count());
}

}  // namespace

// Compares fully resolved paths, so ttyUSB0 matches whichever link in the directory ends at the
// same node. Every failure on the way returns the path as given, so the result is usable even when
// the directory does not exist.
std::string StableDeviceName(const std::string& path, const std::string& byIdDir)
{
    const std::string prefix = byIdDir + "/";
    // A name already in the directory is returned before anything is resolved, so it is kept even
    // while the device is unplugged.
    if (path.compare(0, prefix.size(), prefix) == 0) return path;
    const std::string target = RealPath(path);
    if (target.empty()) return path;
    DIR* dir = ::opendir(byIdDir.c_str());
    if (!dir) return path;
    std::string found;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string link = prefix + e->d_name;
        // A dangling link resolves to an empty string and cannot match, since the target is known
        // not to be empty here.
        if (RealPath(link) == target) {
            found = link;
            break;
        }
    }
    ::closedir(dir);
    return found.empty() ? path : found;
}

// Gathers pids from the lock files first and from the descriptor lists second, then removes
// repeats and adds names. The calling process is listed too if it has the device open.
std::vector<std::string> DeviceHolders(const std::string& path)
{
    std::vector<long> pids;
    const std::string target = RealPath(path);
    if (target.empty()) return {};
    // Lock files carry the node's bare name: /dev/ttyUSB0 leads to /run/lock/LCK..ttyUSB0. The
    // link must be resolved first, or a by-id name would be looked up instead.
    const std::string base = target.substr(target.rfind('/') + 1);
    for (const char* lockDir : {"/run/lock/", "/var/lock/"})
        if (const long pid = LockFileOwner(lockDir + std::string("LCK..") + base)) pids.push_back(pid);
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* p = ::readdir(proc)) {
            if (!IsNumber(p->d_name)) continue;
            const std::string fdDir = std::string("/proc/") + p->d_name + "/fd";
            DIR* fds = ::opendir(fdDir.c_str());
            if (!fds) continue;  // another user's process
            while (const dirent* f = ::readdir(fds)) {
                if (f->d_name[0] == '.') continue;
                char buf[PATH_MAX];
                // readlink does not terminate its result, so the string is built from the returned
                // length.
                const ssize_t n = ::readlink((fdDir + "/" + f->d_name).c_str(), buf, sizeof buf - 1);
                if (n > 0 && std::string(buf, static_cast<size_t>(n)) == target) {
                    pids.push_back(std::strtol(p->d_name, nullptr, 10));
                    // One matching descriptor is enough to list the process.
                    break;
                }
            }
            ::closedir(fds);
        }
        ::closedir(proc);
    }
    std::vector<std::string> out;
    std::vector<long> seen;
    for (long pid : pids) {
        // The same pid can come from both lock directories, which are often one and the same, and
        // again from /proc. The first occurrence sets its place in the list.
        if (std::find(seen.begin(), seen.end(), pid) != seen.end()) continue;
        seen.push_back(pid);
        const std::string name = ProcessName(pid);
        out.push_back((name.empty() ? std::string("?") : name) + " (pid " + std::to_string(pid) + ")");
    }
    return out;
}

std::string DeviceGroupName(const std::string& path)
{
    struct stat st;
    // stat follows links, so a by-id name gives the group of the device node and not of the link.
    if (::stat(path.c_str(), &st) != 0) return std::string();
    struct group grp;
    struct group* found = nullptr;
    char buf[4096];
    // getgrgid_r also returns 0 when no such group exists and then leaves the pointer null, so
    // both are tested; a group without a name is reported by its number.
    if (::getgrgid_r(st.st_gid, &grp, buf, sizeof buf, &found) == 0 && found) return found->gr_name;
    return std::to_string(st.st_gid);
}

// ---------------------------------------------------------------- WakeEvent

WakeEvent::WakeEvent() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeEvent::~WakeEvent()
{
    if (fd_ >= 0) ::close(fd_);
}

void WakeEvent::Set()
{
    // The flag is stored before the descriptor becomes readable, so a thread that poll() wakes
    // finds IsSet() true; WriteAllOn relies on this. Without a valid descriptor the flag still
    // works, but nothing is woken.
    set_.store(true, std::memory_order_release);
    if (fd_ < 0) return;
    uint64_t one = 1;
    // EAGAIN only when the counter is about to overflow: it is readable then.
    ssize_t r;
    do r = ::write(fd_, &one, sizeof one);
    while (r < 0 && errno == EINTR);
}

void WakeEvent::Reset()
{
    set_.store(false, std::memory_order_release);
    if (fd_ < 0) return;
    // One read takes the whole counter back to zero, however many times Set() was called. The
    // descriptor is non-blocking, so resetting an event that was not set returns at once.
    uint64_t value;
    ssize_t r;
    do r = ::read(fd_, &value, sizeof value);
    while (r < 0 && errno == EINTR);
}

// ---------------------------------------------------------------- SerialDevice

SerialDevice::~SerialDevice() { Close(); }

// Returns false so that callers can record and leave in one statement. The order is relaxed
// because the number stands alone and publishes no other data.
bool SerialDevice::Fail(int error)
{
    lastError_.store(error, std::memory_order_relaxed);
    return false;
}

bool SerialDevice::Open(const std::string& path)
{
    // A second Open without Close is refused, as overwriting fd_ would leak the descriptor and its
    // lock.
    if (fd_ >= 0) return Fail(EBUSY);
    int fd;
    do fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return Fail(errno);
    // The advisory lock is what stops a second opener that runs as root.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close() may change errno.
        int e = errno;
        ::close(fd);
        return Fail(e == EWOULDBLOCK ? EBUSY : e);
    }
    // Also refuses other (non-root) openers that do not take the lock. Not
    // every device supports it (a plain file does not); the lock still holds.
    (void)::ioctl(fd, TIOCEXCL);
    // The members are set only once the hold is taken, so a failed attempt leaves the object
    // closed.
    fd_ = fd;
    path_ = path;
    lastError_.store(0, std::memory_order_relaxed);
    return true;
}

void SerialDevice::Close()
{
    // Makes a repeated Close harmless, including the one from the destructor. Exclusive mode
    // belongs to the terminal and not to the descriptor, so it is lifted below while the
    // descriptor is still valid.
    if (fd_ < 0) return;
    (void)::ioctl(fd_, TIOCNXCL);
    ::close(fd_);  // also drops the lock
    fd_ = -1;
    path_.clear();
}

bool SerialDevice::GetLine(LineSettings& out)
{
    if (fd_ < 0) return Fail(EBADF);
    termios2 t{};
    if (::ioctl(fd_, TCGETS2, &t) != 0) return Fail(errno);
    // termios2 holds the rate as a plain number, so no table of speed constants is needed.
    out.baud = static_cast<int>(t.c_ospeed);
    switch (t.c_cflag & CSIZE) {
    case CS5: out.dataBits = 5; break;
    case CS6: out.dataBits = 6; break;
    case CS7: out.dataBits = 7; break;
    default: out.dataBits = 8; break;
    }
    out.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    // The reverse of LineControlBits. PARENB is tested first because the other two bits mean
    // nothing without it; PARENB with CMSPAR but no PARODD reads as 'S'.
    if (!(t.c_cflag & PARENB))
        out.parity = 'N';
    else if (t.c_cflag & CMSPAR)
        out.parity = (t.c_cflag & PARODD) ? 'M' : 'S';
    else
        out.parity = (t.c_cflag & PARODD) ? 'O' : 'E';
    return true;
}

// Reads the current state, changes the parts it owns and writes everything back in one call, so
// the port never runs with half of the new settings.
bool SerialDevice::SetLine(const LineSettings& s)
{
    if (fd_ < 0) return Fail(EBADF);
    if (!ValidLineSettings(s)) return Fail(EINVAL);
    termios2 t{};
    if (::ioctl(fd_, TCGETS2, &t) != 0) return Fail(errno);

    // Raw: bytes pass unchanged in both directions.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | INPCK | IUCLC | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    // With VMIN 0 an empty queue could make read() return 0, which Read takes for a hang-up; with
    // 1 it gives EAGAIN.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;

    // The old fields must be cleared before the new ones are ORed in: CS7 added to a leftover CS8
    // would still be CS8. Without HUPCL, closing the port does not drop the modem lines.
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT) | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR |
                                        CRTSCTS | HUPCL);
    t.c_cflag |= CREAD | CLOCAL | BOTHER;  // input speed follows the output speed
    t.c_cflag |= static_cast<tcflag_t>(LineControlBits(s));
    t.c_ospeed = static_cast<speed_t>(s.baud);
    t.c_ispeed = static_cast<speed_t>(s.baud);
    if (::ioctl(fd_, TCSETS2, &t) != 0) return Fail(errno);
    return true;
}

bool SerialDevice::SetRts(bool on)
{
    if (fd_ < 0) return Fail(EBADF);
    int bits = TIOCM_RTS;
    // Both requests change only the bits in the mask, so DTR and the other lines keep their state.
    if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) != 0) return Fail(errno);
    return true;
}

bool SerialDevice::Purge()
{
    if (fd_ < 0) return Fail(EBADF);
    // The output queue can still hold bytes that WriteAll has reported as written; they are lost
    // here.
    if (::ioctl(fd_, TCFLSH, TCIOFLUSH) != 0) return Fail(errno);
    return true;
}

bool SerialDevice::PurgeInput()
{
    if (fd_ < 0) return Fail(EBADF);
    if (::ioctl(fd_, TCFLSH, TCIFLUSH) != 0) return Fail(errno);
    return true;
}

int SerialDevice::BytesWaiting()
{
    if (fd_ < 0) {
        Fail(EBADF);
        return -1;
    }
    int n = 0;
    if (::ioctl(fd_, FIONREAD, &n) != 0) {
        Fail(errno);
        return -1;
    }
    return n < 0 ? 0 : n;
}

bool SerialDevice::GetErrorCounts(LineErrorCounts& out)
{
    if (fd_ < 0) return Fail(EBADF);
    serial_icounter_struct c{};
    if (::ioctl(fd_, TIOCGICOUNT, &c) != 0) return Fail(errno);
    // The unsigned form keeps differences right across a wrap: a step from 4294967295 to 1 is a
    // growth of 2.
    out.overrun = static_cast<uint32_t>(c.overrun);
    out.bufOverrun = static_cast<uint32_t>(c.buf_overrun);
    out.frame = static_cast<uint32_t>(c.frame);
    out.parity = static_cast<uint32_t>(c.parity);
    return true;
}

IoStatus SerialDevice::Read(void* buf, std::size_t max, std::size_t& got)
{
    got = 0;
    if (fd_ < 0) {
        Fail(EBADF);
        return IoStatus::Failed;
    }
    // A zero-length read() would return 0 and be mistaken for a hang-up below.
    if (max == 0) return IoStatus::WouldBlock;
    for (;;) {
        ssize_t r = ::read(fd_, buf, max);
        if (r > 0) {
            got = static_cast<std::size_t>(r);
            return IoStatus::Done;
        }
        if (r == 0) {
            // A terminal in raw non-blocking mode gives 0 only after hang-up.
            Fail(EIO);
            return IoStatus::Gone;
        }
        int e = errno;
        if (e == EINTR) continue;
        if (e == EAGAIN || e == EWOULDBLOCK) return IoStatus::WouldBlock;
        Fail(e);
        return IsDeviceGoneError(e) ? IoStatus::Gone : IoStatus::Failed;
    }
}

namespace {

ssize_t DeviceWrite(int fd, const void* buf, std::size_t n) { return ::write(fd, buf, n); }

// A hang-up reads as EIO. The false means that WaitOn reports it ahead of any input still waiting.
const LineIo kDeviceIo{DeviceWrite, IsDeviceGoneError, EIO, false};

}  // namespace

// Tries to write first and polls only when there is no room. If 6 of 10 bytes are taken, `put`
// becomes 6 and the next try offers the remaining 4. `put` is right on every return, so a caller
// can tell how far a failed or aborted write came. Zero bytes are Done at once.
IoStatus WriteAllOn(int fd, const LineIo& io, const void* buf, std::size_t n, int timeoutMs, const WakeEvent* abort,
                    std::size_t& put, int& error)
{
    put = 0;
    // Fixed once at the start, so partial progress does not extend the time allowed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    const char* p = static_cast<const char*>(buf);
    while (put < n) {
        ssize_t r = io.write(fd, p + put, n - put);
        if (r > 0) {
            put += static_cast<std::size_t>(r);
            continue;
        }
        // A write that returns 0 sets no errno; treating it as no room sends it to poll() instead
        // of spinning.
        int e = r < 0 ? errno : EAGAIN;
        if (e == EINTR) continue;
        if (e != EAGAIN && e != EWOULDBLOCK) {
            error = e;
            return io.gone(e) ? IoStatus::Gone : IoStatus::Failed;
        }
        // No room: wait for the driver or the peer to take more, or for the
        // abort event.
        pollfd fds[2];
        nfds_t count = 0;
        // The port must stay at index 0, where the hang-up test below looks for it.
        fds[count++] = pollfd{fd, POLLOUT, 0};
        if (abort && abort->Valid()) fds[count++] = pollfd{abort->Fd(), POLLIN, 0};
        int wait = timeoutMs < 0 ? -1 : RemainingMs(deadline);
        // A limit of 0 therefore writes what fits right now and gives TimedOut without polling.
        if (timeoutMs >= 0 && wait == 0) return IoStatus::TimedOut;
        int pr = ::poll(fds, count, wait);
        if (pr < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return IoStatus::Failed;
        }
        // Tested before the timeout and the hang-up, so an abort wins when they coincide.
        if (abort && abort->IsSet()) return IoStatus::Aborted;
        if (pr == 0) return IoStatus::TimedOut;
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            error = io.hangUpError;
            return IoStatus::Gone;
        }
    }
    return IoStatus::Done;
}

WakeReason WaitOn(int fd, const LineIo& io, bool watchInput, const WakeEvent* stop, const WakeEvent* send,
                  int timeoutMs, int& error)
{
    pollfd fds[3];
    nfds_t count = 0;
    // The positions depend on which events are given: without a stop event, send is at 0 and the
    // port at 1. -1 marks an entry that is not watched.
    int stopIx = -1, sendIx = -1, portIx = -1;
    if (stop && stop->Valid()) {
        stopIx = static_cast<int>(count);
        fds[count++] = pollfd{stop->Fd(), POLLIN, 0};
    }
    if (send && send->Valid()) {
        sendIx = static_cast<int>(count);
        fds[count++] = pollfd{send->Fd(), POLLIN, 0};
    }
    if (fd >= 0) {
        portIx = static_cast<int>(count);
        // With no events requested poll() still reports hang-up and errors.
        fds[count++] = pollfd{fd, static_cast<short>(watchInput ? POLLIN : 0), 0};
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = timeoutMs < 0 ? -1 : RemainingMs(deadline);
        int pr = ::poll(fds, count, wait);
        if (pr < 0) {
            // After a signal the wait is worked out again from the deadline, so interruptions do
            // not lengthen it.
            if (errno == EINTR) continue;
            error = errno;
            return WakeReason::Failed;
        }
        if (pr == 0) return WakeReason::TimedOut;
        // The events are not reset here. Whoever handles one must call Reset(), or the next wait
        // returns at once with the same reason.
        if (stopIx >= 0 && fds[stopIx].revents) return WakeReason::Stop;
        if (sendIx >= 0 && fds[sendIx].revents) return WakeReason::Send;
        if (portIx >= 0) {
            short rev = fds[portIx].revents;
            if (io.inputBeforeHangUp && (rev & POLLIN)) return WakeReason::Port;
            if (rev & (POLLHUP | POLLERR | POLLNVAL)) {
                // POLLNVAL means the descriptor itself is not open, so it gets EBADF, though the
                // reason is still PortGone.
                error = rev & POLLNVAL ? EBADF : io.hangUpError;
                return WakeReason::PortGone;
            }
            if (rev & POLLIN) return WakeReason::Port;
        }
    }
}

IoStatus SerialDevice::WriteAll(const void* buf, std::size_t n, int timeoutMs, const WakeEvent* abort, std::size_t& put)
{
    put = 0;
    if (fd_ < 0) {
        Fail(EBADF);
        return IoStatus::Failed;
    }
    int error = 0;
    const IoStatus status = WriteAllOn(fd_, kDeviceIo, buf, n, timeoutMs, abort, put, error);
    // TimedOut and Aborted carry no error, so LastError() keeps its earlier value after them.
    if (error != 0) Fail(error);
    return status;
}

WakeReason SerialDevice::Wait(bool watchInput, const WakeEvent* stop, const WakeEvent* send, int timeoutMs)
{
    int error = 0;
    // A closed port passes -1, which WaitOn leaves out; the events and the time limit still work.
    const WakeReason reason = WaitOn(fd_, kDeviceIo, watchInput, stop, send, timeoutMs, error);
    if (error != 0) Fail(error);
    return reason;
}

}  // namespace klb
