#pragma once
// The line under both serial engines: a local serial device (SerialDevice)
// or a network serial port (NetSerialLine: raw TCP, or telnet with RFC 2217
// line control). The engines, the cycle and the recorder see only this.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <sys/types.h>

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

// The system's text for an errno value (strerror).
std::string ErrorText(int error);

// Error counters a serial driver keeps (TIOCGICOUNT). They count from the
// driver's start and wrap at 2^32; only their growth means anything.
struct LineErrorCounts {
    uint32_t overrun = 0;  // the UART's receiver overran
    uint32_t bufOverrun = 0;  // the driver's input buffer overflowed
    uint32_t frame = 0;  // framing errors (wrong rate, noise, break)
    uint32_t parity = 0;  // parity errors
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
    Done,  // at least one byte moved (or all of them, for WriteAll)
    WouldBlock,  // nothing to read / no room to write right now
    Gone,  // end of file, hang-up, EIO, ENXIO: the device has disappeared
    Failed,  // another error; see LastError()
    TimedOut,  // WriteAll: the time limit passed before everything was written
    Aborted,  // WriteAll: the abort event was set
};

// Which of the things a Wait() watches fired first (in this priority order).
enum class WakeReason {
    Stop,  // the stop event is set
    Send,  // the send event is set
    Port,  // the port has bytes to read
    PortGone,  // the port reported hang-up or error
    TimedOut,  // the time limit passed
    Failed,  // poll() itself failed; see LastError()
};

// Causes of a network line's failure that have no errno value of their own
// (above errno's range); ErrorText names them.
constexpr int kErrNameNotFound = 100001;  // the host name does not resolve
constexpr int kErrBadAddress = 100002;  // the [Ports] value is written wrong
constexpr int kErrTelnetOnRaw = 100003;  // a raw tcp:// address answers in telnet
constexpr int kErrNoTelnet = 100004;  // an rfc2217:// address does not answer in telnet
constexpr int kErrServerFault = 100005;  // the server broke the protocol (endless negotiation, ...)
constexpr int kErrNameServer = 100006;  // the name server did not answer (the name may exist)
constexpr int kErrClosedByPeer = 100007;  // the server closed the connection in order

enum class LineNote {
    None,
    ServerSetsLine,  // raw TCP: the rate chosen cannot reach the far line
    ControlRefused,  // the telnet server refused RFC 2217 line control
    NotConfirmed,  // the server did not answer the line settings in time
    OtherRate,  // the server set another rate (ReportedBaud)
};

class SerialLine {
public:
    virtual ~SerialLine() = default;

    // Opens the line named by `path` (a device path, or a network address
    // when the line is a network one). Fails with errno in LastError().
    virtual bool Open(const std::string& path) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // The descriptor poll() waits on (the device, or the socket).
    virtual int Fd() const = 0;
    virtual const std::string& Path() const = 0;
    virtual bool GetLine(LineSettings& out) = 0;
    virtual bool SetLine(const LineSettings& s) = 0;
    virtual bool SetRts(bool on) = 0;
    // Discards what has arrived and not been read (and, where the line has
    // one, what waits to go out).
    virtual bool Purge() = 0;
    virtual bool PurgeInput() = 0;
    virtual bool GetErrorCounts(LineErrorCounts& out) = 0;
    virtual IoStatus Read(void* buf, std::size_t max, std::size_t& got) = 0;
    virtual IoStatus WriteAll(const void* buf, std::size_t n, int timeoutMs, const WakeEvent* abort,
                              std::size_t& put) = 0;
    virtual WakeReason Wait(bool watchInput, const WakeEvent* stop, const WakeEvent* send, int timeoutMs) = 0;
    virtual int LastError() const = 0;
    // What the operator should know about the line settings beyond success
    // (a network port whose server keeps the line as it is); None for a
    // local device.
    virtual LineNote SettingsNote() const { return LineNote::None; }
    // The rate the far end reported (RFC 2217), 0 when it reported none.
    virtual int ReportedBaud() const { return 0; }
    // Whether the line is reached over the network (its losses are the
    // connection's, not a device's).
    virtual bool IsNetwork() const { return false; }
    // What the protocol said when the line failed with kErrServerFault
    // (English, "endless option negotiation"); empty otherwise.
    virtual std::string FaultDetail() const { return std::string(); }
};

// What both kinds of line do with their descriptor, in one place.
struct LineIo {
    // How the descriptor's writes and failures are told apart.
    ssize_t (*write)(int fd, const void* buf, std::size_t n);
    bool (*gone)(int error);  // the error means the far end has gone
    int hangUpError;  // the error a hang-up reads as
    // A descriptor both readable and hung up counts as readable (a socket
    // whose peer closed still holds what the peer sent before).
    bool inputBeforeHangUp;
};

// Writes all `n` bytes, waiting for room as needed, for at most `timeoutMs`
// (negative: no limit); Aborted when `abort` is set. `error` gets the errno
// of a failure.
IoStatus WriteAllOn(int fd, const LineIo& io, const void* buf, std::size_t n, int timeoutMs, const WakeEvent* abort,
                    std::size_t& put, int& error);
// Waits for the stop or send event, input (with `watchInput`) or a hang-up
// of `fd`, for at most `timeoutMs` (negative: no limit).
WakeReason WaitOn(int fd, const LineIo& io, bool watchInput, const WakeEvent* stop, const WakeEvent* send,
                  int timeoutMs, int& error);

// The line for a device path or a [Ports] network address, not yet open.
std::unique_ptr<SerialLine> MakeSerialLine(const std::string& path);

}  // namespace klb
