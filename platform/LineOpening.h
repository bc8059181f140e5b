#pragma once
// Opening a line, the one way both programs do it: the line for a device
// path or a [Ports] network address is made, opened and given its settings
// (OpenLine), and a LineOpening does that off the caller's thread, so that
// a name lookup, a connection or a server's negotiation never holds a
// window up. The line that opened is handed to whoever takes it, never
// through anything shared by address.

#include "platform/PortAddress.h"
#include "platform/SerialLine.h"

#include <memory>
#include <string>

namespace klb {

struct LineSetUp {
    LineSettings settings;
    // RTS on and both buffers purged after the settings (the workstation's
    // engines; the recording service keeps what waits on the line).
    bool rtsAndPurge = true;
    // A local device whose settings are refused stays open, the failure
    // said by the caller (the workstation tells it in a box); without it,
    // and always for a network line (its set-up failing means the
    // connection failed), the line is closed and counts as not opened.
    bool keepDeviceOnSetUpFault = true;
};

struct OpenedLine {
    std::string address;  // what was opened (a device path or an address)
    std::unique_ptr<SerialLine> line;  // open; null when it could not be opened
    int error = 0;  // why not (errno or a kErr* cause); 0 when open
    bool setUpFailed = false;  // the line opened but its set-up failed
    // A set-up step that failed on a device kept open ("SetCommState()").
    const char* failedCall = nullptr;
    int failure = 0;  // its errno
    LineSettings applied;  // the settings the line runs with
    std::string detail;  // a network server's protocol fault, when error says so
    AddressError addressError = AddressError::None;  // what is wrong, for kErrBadAddress

    bool Opened() const { return line != nullptr; }
};

// Opens and sets up the line at `address`, waiting as long as that takes
// (a network line: NetSerialLine's bounds, 5.5 s at most).
OpenedLine OpenLine(const std::string& address, const LineSetUp& setUp);

// OpenLine on a thread of its own for a network address; a device path is
// opened at once, on the caller's thread (a local open never waits).
// Owned by one thread; a result not taken is closed when the opening is
// cancelled or destroyed, on the worker's side if it has not yet ended.
class LineOpening {
public:
    LineOpening() = default;
    ~LineOpening();
    LineOpening(const LineOpening&) = delete;
    LineOpening& operator=(const LineOpening&) = delete;

    // Starts opening `address` (a running opening is cancelled first).
    void Start(const std::string& address, const LineSetUp& setUp);
    // Whether an opening has been started and its result not taken.
    bool Active() const { return state_ != nullptr; }
    // Whether the result is there to be taken (never waits).
    bool Ready() const;
    // The result; only when Ready().
    OpenedLine Take();
    // Gives up: nothing will be taken; what the worker opens is closed.
    void Cancel();
    const std::string& Address() const { return address_; }

private:
    struct State;
    std::shared_ptr<State> state_;
    std::string address_;
};

}  // namespace klb
