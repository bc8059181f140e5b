#pragma once
// POSIX serial device layer.
//
// A serial port is a tty opened non-blocking and held exclusively (flock on
// the descriptor, because root ignores TIOCEXCL; TIOCEXCL as well for other
// users' openers that do not flock). Line settings go through the kernel's
// arbitrary-rate interface, so any baud rate the driver can produce is
// accepted (43000, 76800, 1382400, ...). Waiting is done with poll() on the
// port and on eventfd-based wake events, so a thread blocked on the port can
// be woken to stop or to send.
//
// Nothing here uses Qt; everything reports errno values, and ErrorText()
// turns them into the system's text.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace klb {

// Line settings. parity: 'N' none, 'E' even, 'O' odd, 'M' mark, 'S' space
// (upper or lower case); dataBits 5..8; stopBits 1 or 2; baud > 0.
struct LineSettings {
    int baud = 9600;
    char parity = 'N';
    int dataBits = 8;
    int stopBits = 1;
};

// Whether every field of `s` is in range (see LineSettings).
bool ValidLineSettings(const LineSettings& s);

// The character-format bits of the terminal control flags (CSIZE, CSTOPB,
// PARENB, PARODD, CMSPAR) that SetLine() applies for `s`; 0 when `s` is
// invalid. Pseudo-terminals force 8 bits without parity, so this is the only
// place where the encoding of those settings can be checked without a UART.
unsigned LineControlBits(const LineSettings& s);

// The system's text for an errno value (strerror).
std::string ErrorText(int error);

// errno values that mean the device has disappeared (unplugged adapter,
// hung-up terminal).
bool IsDeviceGoneError(int error);

// The device's name under `byIdDir` (a link there whose target is the same
// device), so that a device that comes back under another node name
// (ttyUSB0 before, ttyUSB1 after) is still found; `path` itself when it has
// none or already is such a name.
std::string StableDeviceName(const std::string& path, const std::string& byIdDir = "/dev/serial/by-id");

// The programs that hold the device open, each as "name (pid N)": from the
// lock files (/run/lock, /var/lock: LCK..NAME) and the descriptor lists of
// /proc/*/fd. Processes this user may not look into are not listed.
std::vector<std::string> DeviceHolders(const std::string& path);

// Name of the group that owns the device node (the group its users join),
// or empty when it cannot be told.
std::string DeviceGroupName(const std::string& path);

// Error counters a serial driver keeps (TIOCGICOUNT). They count from the
// driver's start and wrap at 2^32; only their growth means anything.
struct LineErrorCounts {
    uint32_t overrun = 0;     // the UART's receiver overran
    uint32_t bufOverrun = 0;  // the driver's input buffer overflowed
    uint32_t frame = 0;       // framing errors (wrong rate, noise, break)
    uint32_t parity = 0;      // parity errors
};

// A manual-reset event: stays set until Reset(). Set() may be called from any
// thread; IsSet() is a cheap atomic load, the descriptor is for poll().
class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    bool Valid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    void Set();
    void Reset();
    bool IsSet() const { return set_.load(std::memory_order_acquire); }

private:
    int fd_ = -1;
    std::atomic<bool> set_{false};
};

// Outcome of a read or write.
enum class IoStatus {
    Done,        // at least one byte moved (or all of them, for WriteAll)
    WouldBlock,  // nothing to read / no room to write right now
    Gone,        // end of file, hang-up, EIO, ENXIO: the device has disappeared
    Failed,      // another error; see LastError()
    TimedOut,    // WriteAll: the time limit passed before everything was written
    Aborted,     // WriteAll: the abort event was set
};

// Which of the things a Wait() watches fired first (in this priority order).
enum class WakeReason {
    Stop,       // the stop event is set
    Send,       // the send event is set
    Port,       // the port has bytes to read
    PortGone,   // the port reported hang-up or error
    TimedOut,   // the time limit passed
    Failed,     // poll() itself failed; see LastError()
};

class SerialDevice {
public:
    SerialDevice() = default;
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens `path` for reading and writing, non-blocking, without becoming
    // the controlling terminal, and takes exclusive hold of it. Fails (errno
    // in LastError(), EBUSY when someone else holds it) without side effects.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }

    // Reads the current line settings (fails with ENOTTY on a non-terminal).
    bool GetLine(LineSettings& out);
    // Applies raw mode with the given settings: no echo, no line editing, no
    // character translation, no flow control, receiver on, modem lines
    // ignored. Invalid settings fail with EINVAL before touching the device.
    bool SetLine(const LineSettings& s);
    // Raises or drops RTS. Devices without modem lines (pseudo-terminals)
    // fail with ENOTTY or EINVAL.
    bool SetRts(bool on);
    // Discards both the input and the output queue.
    bool Purge();
    // Discards the input queue only.
    bool PurgeInput();
    // Bytes waiting in the input queue, or -1 (LastError()).
    int BytesWaiting();
    // The driver's error counters; false (EINVAL or ENOTTY in LastError())
    // where the driver keeps none, as on a pseudo-terminal.
    bool GetErrorCounts(LineErrorCounts& out);

    // One non-blocking read of up to `max` bytes.
    IoStatus Read(void* buf, std::size_t max, std::size_t& got);
    // Writes all `n` bytes, waiting for room as needed, for at most
    // `timeoutMs` milliseconds (negative: no limit); returns early with
    // Aborted when `abort` is set. `put` tells how many bytes went out.
    IoStatus WriteAll(const void* buf, std::size_t n, int timeoutMs, const WakeEvent* abort,
                      std::size_t& put);

    // Waits until one of the events is set, or (with `watchInput`) bytes
    // arrive, or the port hangs up, or `timeoutMs` passes (negative: no
    // limit). Hang-up is always watched. Null events are not watched.
    WakeReason Wait(bool watchInput, const WakeEvent* stop, const WakeEvent* send, int timeoutMs);

    // errno of the last failed call on this object. Reading and waiting on
    // one thread while another writes is allowed; both may record errors.
    int LastError() const { return lastError_.load(std::memory_order_relaxed); }

private:
    bool Fail(int error);

    int fd_ = -1;
    std::atomic<int> lastError_{0};
    std::string path_;
};

}  // namespace klb
