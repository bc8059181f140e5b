/*
 * Turns a port setting into a device path or a checked host and port, and back into text.
 * ParsePortAddress picks the kind by the scheme and hands what follows to ParseHostPort, which
 * splits host from port and checks both. Results are gathered in locals and copied out only on
 * success, so a failed parse changes nothing but the error code.
 */
#include "PortAddress.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstring>

namespace klb {

namespace {

// Only `s` is folded to lower case, so `prefix` must be given in lower case.
bool StartsWithNoCase(const std::string& s, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

// A host name (RFC 1123 labels) or a dotted IPv4 address. A name whose
// labels are all digits is an address, and must be four numbers of 0 to 255:
// "999.1.1.1" or "10.1" are neither (a resolver would take "10.1" for
// 10.0.0.1, and no name ends in a label of digits).
bool ValidHostName(const std::string& host)
{
    if (host.empty() || host.size() > 253) return false;
    size_t labelStart = 0;
    bool allDigits = true;
    // Runs one step past the end so that the last label is checked by the same branch as those
    // before a dot. Two dots in a row or a trailing dot leave a label of length 0 and are refused.
    for (size_t i = 0; i <= host.size(); ++i) {
        if (i == host.size() || host[i] == '.') {
            const size_t len = i - labelStart;
            if (len == 0 || len > 63) return false;
            if (host[labelStart] == '-' || host[i - 1] == '-') return false;
            labelStart = i + 1;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(host[i]);
        if (!std::isalnum(c) && c != '-') return false;
        if (!std::isdigit(c)) allDigits = false;
    }
    in_addr v4{};
    return !allDigits || inet_pton(AF_INET, host.c_str(), &v4) == 1;
}

}  // namespace

std::string PortAddress::Text() const
{
    if (kind == Kind::Device) return device;
    // A colon in the host can only come from an IPv6 address; the brackets go back on so that the
    // text can be parsed again.
    const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return std::string(kind == Kind::Tcp ? "tcp://" : "rfc2217://") + h + ":" + std::to_string(port);
}

bool LooksLikeNetworkAddress(const std::string& value) { return value.find("://") != std::string::npos; }

bool ParseHostPort(const std::string& text, std::string& host, uint16_t& port, AddressError& error)
{
    error = AddressError::None;
    std::string name, portText;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) {
            error = AddressError::BadHost;
            return false;
        }
        // For "[::1]:2001" the bracket closes at index 4: three characters from index 1 give
        // "::1", and the port text starts at index 6.
        name = text.substr(1, close - 1);
        in6_addr v6{};
        if (name.empty()) {
            error = AddressError::NoHost;
            return false;
        }
        if (inet_pton(AF_INET6, name.c_str(), &v6) != 1) {
            error = AddressError::BadHost;
            return false;
        }
        if (close + 1 == text.size()) {
            error = AddressError::NoPort;
            return false;
        }
        if (text[close + 1] != ':') {
            error = AddressError::BadHost;
            return false;
        }
        portText = text.substr(close + 2);
    } else {
        // The last colon separates the port. Without one, `colon` is npos, the whole text becomes
        // the name and the empty port text ends in NoPort below. "::1:2001" yields the name "::1",
        // which fails as a host name because of its colons.
        const size_t colon = text.rfind(':');
        name = text.substr(0, colon);
        if (name.empty()) {
            error = AddressError::NoHost;
            return false;
        }
        // An unbracketed IPv6 address has more colons; it must be bracketed
        // so that its last group is not taken for the port.
        if (!ValidHostName(name)) {
            error = AddressError::BadHost;
            return false;
        }
        if (colon != std::string::npos) portText = text.substr(colon + 1);
    }
    if (portText.empty()) {
        error = AddressError::NoPort;
        return false;
    }
    uint32_t number = 0;
    for (char c : portText) {
        // At most five digits are accepted, so `number` stays within 99999 and cannot overflow
        // before the range check. Signs and spaces are refused; leading zeros are not, so "00080"
        // is port 80.
        if (c < '0' || c > '9' || portText.size() > 5) {
            error = AddressError::BadPort;
            return false;
        }
        number = number * 10 + static_cast<uint32_t>(c - '0');
    }
    if (number < 1 || number > 65535) {
        error = AddressError::BadPort;
        return false;
    }
    host = name;
    port = static_cast<uint16_t>(number);
    return true;
}

bool ParsePortAddress(const std::string& value, PortAddress& out, AddressError& error)
{
    error = AddressError::None;
    if (!LooksLikeNetworkAddress(value)) {
        // Nothing about the path is checked here, so an empty value also succeeds as a device.
        out = PortAddress{PortAddress::Kind::Device, value, {}, 0};
        return true;
    }
    PortAddress a;
    std::string rest;
    if (StartsWithNoCase(value, "tcp://")) {
        a.kind = PortAddress::Kind::Tcp;
        rest = value.substr(6);
    } else if (StartsWithNoCase(value, "rfc2217://")) {
        a.kind = PortAddress::Kind::Rfc2217;
        rest = value.substr(10);
    } else {
        error = AddressError::UnknownScheme;
        return false;
    }
    if (!ParseHostPort(rest, a.host, a.port, error)) return false;
    out = a;
    return true;
}

const char* AddressErrorText(AddressError error)
{
    switch (error) {
    case AddressError::None: return "";
    case AddressError::UnknownScheme: return "unknown scheme (use tcp:// or rfc2217://)";
    case AddressError::NoHost: return "no host";
    case AddressError::BadHost: return "the host is not a name, an IPv4 address or an IPv6 address in brackets";
    case AddressError::NoPort: return "no port number (HOST:PORT)";
    case AddressError::BadPort: return "the port number is not 1 to 65535";
    }
    // Reached only by a value outside the enumeration, so that a string is returned on every path.
    return "";
}

}  // namespace klb
