#pragma once
// What a COM number leads to: a serial device path, or a network serial
// port ("tcp://HOST:PORT" for a raw port, "rfc2217://HOST:PORT" for a telnet
// port with RFC 2217 line control). HOST is a name, an IPv4 address or an
// IPv6 address in brackets. The one place such a value is read and checked.

#include <cstdint>
#include <string>

namespace klb {

struct PortAddress {
    enum class Kind { Device, Tcp, Rfc2217 };
    Kind kind = Kind::Device;
    std::string device;  // Device: the path
    std::string host;  // network: the name or address (an IPv6 one without brackets)
    uint16_t port = 0;  // network: 1 to 65535

    bool IsNetwork() const { return kind != Kind::Device; }
    // The value as written in [Ports] ("rfc2217://[::1]:2001", a path).
    std::string Text() const;
};

enum class AddressError {
    None,
    UnknownScheme,  // "xyz://..."
    NoHost,  // "tcp://:2001"
    BadHost,  // not a name, an IPv4 address or a bracketed IPv6 address ("999.1.1.1" is none)
    NoPort,  // "tcp://host"
    BadPort,  // not 1 to 65535
};

// Reads a [Ports] value. A value without "://" is a device path, taken as it
// is. On failure `error` says what is wrong and `out` is left alone.
bool ParsePortAddress(const std::string& value, PortAddress& out, AddressError& error);

// Reads "HOST:PORT" or "[IPv6]:PORT", the part of a network value after its
// scheme, by the same rules: HOST a name, a dotted IPv4 address (four
// numbers of 0 to 255) or a bracketed IPv6 address, PORT 1 to 65535. Every
// other host:port this system reads (the recording service's live tap) goes
// through here too. `host` and `port` are set only on success.
bool ParseHostPort(const std::string& text, std::string& host, uint16_t& port, AddressError& error);

// Whether the value names a network port (it starts with a scheme), valid or not.
bool LooksLikeNetworkAddress(const std::string& value);

// The reason in words, in English (programs without a window).
const char* AddressErrorText(AddressError error);

}  // namespace klb
