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

#include "platform/SerialLine.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace klb {

// The character-format bits of the terminal control flags (CSIZE, CSTOPB,
// PARENB, PARODD, CMSPAR) that SetLine() applies for `s`; 0 when `s` is
// invalid. Pseudo-terminals force 8 bits without parity, so this is the only
// place where the encoding of those settings can be checked without a UART.
unsigned LineControlBits(const LineSettings& s);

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

class SerialDevice final : public SerialLine {
public:
    SerialDevice() = default;
    ~SerialDevice() override;
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens `path` for reading and writing, non-blocking, without becoming
    // the controlling terminal, and takes exclusive hold of it. Fails (errno
    // in LastError(), EBUSY when someone else holds it) without side effects.
    bool Open(const std::string& path) override;
    void Close() override;
    bool IsOpen() const override { return fd_ >= 0; }
    int Fd() const override { return fd_; }
    const std::string& Path() const override { return path_; }

    // Reads the current line settings (fails with ENOTTY on a non-terminal).
    bool GetLine(LineSettings& out) override;
    // Applies raw mode with the given settings: no echo, no line editing, no
    // character translation, no flow control, receiver on, modem lines
    // ignored. Invalid settings fail with EINVAL before touching the device.
    bool SetLine(const LineSettings& s) override;
    // Raises or drops RTS. Devices without modem lines (pseudo-terminals)
    // fail with ENOTTY or EINVAL.
    bool SetRts(bool on) override;
    // Discards both the input and the output queue.
    bool Purge() override;
    // Discards the input queue only.
    bool PurgeInput() override;
    // Bytes waiting in the input queue, or -1 (LastError()).
    int BytesWaiting();
    // The driver's error counters; false (EINVAL or ENOTTY in LastError())
    // where the driver keeps none, as on a pseudo-terminal.
    bool GetErrorCounts(LineErrorCounts& out) override;

    // One non-blocking read of up to `max` bytes.
    IoStatus Read(void* buf, std::size_t max, std::size_t& got) override;
    // Writes all `n` bytes, waiting for room as needed, for at most
    // `timeoutMs` milliseconds (negative: no limit); returns early with
    // Aborted when `abort` is set. `put` tells how many bytes went out.
    IoStatus WriteAll(const void* buf, std::size_t n, int timeoutMs, const WakeEvent* abort, std::size_t& put) override;

    // Waits until one of the events is set, or (with `watchInput`) bytes
    // arrive, or the port hangs up, or `timeoutMs` passes (negative: no
    // limit). Hang-up is always watched. Null events are not watched.
    WakeReason Wait(bool watchInput, const WakeEvent* stop, const WakeEvent* send, int timeoutMs) override;

    // errno of the last failed call on this object. Reading and waiting on
    // one thread while another writes is allowed; both may record errors.
    int LastError() const override { return lastError_.load(std::memory_order_relaxed); }

private:
    bool Fail(int error);

    int fd_ = -1;
    std::atomic<int> lastError_{0};
    std::string path_;
};

}  // namespace klb
