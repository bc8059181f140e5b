#include "PortAddress.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstring>

namespace klb {

namespace {

bool StartsWithNoCase(const std::string& s, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

// A host name (RFC 1123 labels) or a dotted IPv4 address.
bool ValidHostName(const std::string& host)
{
    if (host.empty() || host.size() > 253) return false;
    size_t labelStart = 0;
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
    }
    return true;
}

}  // namespace

std::string PortAddress::Text() const
{
    if (kind == Kind::Device) return device;
    const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return std::string(kind == Kind::Tcp ? "tcp://" : "rfc2217://") + h + ":" + std::to_string(port);
}

bool LooksLikeNetworkAddress(const std::string& value) { return value.find("://") != std::string::npos; }

bool ParsePortAddress(const std::string& value, PortAddress& out, AddressError& error)
{
    error = AddressError::None;
    if (!LooksLikeNetworkAddress(value)) {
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
    std::string portText;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) {
            error = AddressError::BadHost;
            return false;
        }
        a.host = rest.substr(1, close - 1);
        in6_addr v6{};
        if (a.host.empty()) {
            error = AddressError::NoHost;
            return false;
        }
        if (inet_pton(AF_INET6, a.host.c_str(), &v6) != 1) {
            error = AddressError::BadHost;
            return false;
        }
        rest = rest.substr(close + 1);
        if (rest.empty()) {
            error = AddressError::NoPort;
            return false;
        }
        if (rest[0] != ':') {
            error = AddressError::BadHost;
            return false;
        }
        portText = rest.substr(1);
    } else {
        const size_t colon = rest.rfind(':');
        if (colon == std::string::npos) {
            a.host = rest;
            if (a.host.empty()) {
                error = AddressError::NoHost;
                return false;
            }
            error = ValidHostName(a.host) ? AddressError::NoPort : AddressError::BadHost;
            return false;
        }
        a.host = rest.substr(0, colon);
        portText = rest.substr(colon + 1);
        if (a.host.empty()) {
            error = AddressError::NoHost;
            return false;
        }
        // An unbracketed IPv6 address has more colons; it must be bracketed
        // so that its last group is not taken for the port.
        if (!ValidHostName(a.host)) {
            error = AddressError::BadHost;
            return false;
        }
    }
    if (portText.empty()) {
        error = AddressError::NoPort;
        return false;
    }
    if (portText.size() > 5) {
        error = AddressError::BadPort;
        return false;
    }
    uint32_t port = 0;
    for (char c : portText) {
        if (c < '0' || c > '9') {
            error = AddressError::BadPort;
            return false;
        }
        port = port * 10 + static_cast<uint32_t>(c - '0');
    }
    if (port < 1 || port > 65535) {
        error = AddressError::BadPort;
        return false;
    }
    a.port = static_cast<uint16_t>(port);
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
    return "";
}

}  // namespace klb
