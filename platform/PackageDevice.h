#pragma once
// What the firmware-upgrade engine needs of a serial line that works in
// whole packages: the open state, package reads and writes, and enough
// bookkeeping to tell whether the blocks it queued really went out.
// TYbCommDevice (CommDevice.h) is the real one; tests script their own.

#include <cstdint>
#include <string>

namespace klb {

class IPackageDevice {
public:
    virtual ~IPackageDevice() = default;

    virtual bool Active() const = 0;
    // Opens or closes the port; false when that failed (ErrorText() says why).
    virtual bool SetActive(bool active) = 0;
    virtual std::string ErrorText() const = 0;

    // Copies the oldest whole received package (at most `capacity` bytes)
    // and returns its length; 0 when none waits. A port closed by
    // SetActive(false) keeps none; one whose device vanished keeps what it
    // had received until it is opened again.
    virtual int ReadPackage(uint8_t* buffer, int capacity) = 0;
    // Queues `count` bytes (at most the package size) as one package;
    // returns the count queued, 0 when the port is closed or the queue full.
    virtual int WritePackage(const uint8_t* bytes, int count) = 0;

    // The line rate in bits per second.
    virtual int BaudRate() const = 0;
    // Changes every time the port is opened: a transfer that sees another
    // value than at its start lost its line in between.
    virtual uint64_t Session() const = 0;
    // Bytes the device has handed to the line since it was created.
    virtual uint64_t BytesToLine() const = 0;
};

}  // namespace klb
