// What a [Ports] value may be: a device path or a network serial port.
#include "platform/PortAddress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Kind = klb::PortAddress::Kind;
using klb::AddressError;

TEST(PortAddress, ValidValuesAndWhatTheyMean)
{
    const struct {
        const char* value;
        Kind kind;
        // For a network value this is the bare host: [::1] is expected as ::1, and Text() has to
        // put the brackets back.
        const char* hostOrDevice;
        // A device path has no port and leaves 0 here; the network rows reach both ends of the
        // range, 1 and 65535.
        int port;
        const char* text;  // written back
    } cases[] = {
        {"/dev/ttyUSB0", Kind::Device, "/dev/ttyUSB0", 0, "/dev/ttyUSB0"},
        {"/tmp/klbsim/ttyKLB0", Kind::Device, "/tmp/klbsim/ttyKLB0", 0, "/tmp/klbsim/ttyKLB0"},
        {"tcp://127.0.0.1:4001", Kind::Tcp, "127.0.0.1", 4001, "tcp://127.0.0.1:4001"},
        {"rfc2217://cabinet7.example.net:2001", Kind::Rfc2217, "cabinet7.example.net", 2001,
         "rfc2217://cabinet7.example.net:2001"},
        {"RFC2217://Cabinet-7:65535", Kind::Rfc2217, "Cabinet-7", 65535, "rfc2217://Cabinet-7:65535"},
        {"tcp://[::1]:2001", Kind::Tcp, "::1", 2001, "tcp://[::1]:2001"},
        {"rfc2217://[fe80::1:2]:1", Kind::Rfc2217, "fe80::1:2", 1, "rfc2217://[fe80::1:2]:1"},
        {"tcp://255.255.255.255:80", Kind::Tcp, "255.255.255.255", 80, "tcp://255.255.255.255:80"},
        {"tcp://7cabinet.10:80", Kind::Tcp, "7cabinet.10", 80,
         "tcp://7cabinet.10:80"},  // a name: one label is not digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        klb::PortAddress a;
        // Starts as an error, so that the check for None proves the parser resets it on success.
        AddressError e = AddressError::BadPort;
        ASSERT_TRUE(klb::ParsePortAddress(c.value, a, e));
        EXPECT_EQ(e, AddressError::None);
        EXPECT_EQ(klb::LooksLikeNetworkAddress(c.value), c.kind != Kind::Device);
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.IsNetwork() ? a.host : a.device, c.hostOrDevice);
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.Text(), c.text);
    }
}

// Each row must fail with its own error code. A missing port and a wrong one are kept apart:
// "host:" gives NoPort, "host:0" gives BadPort. The way the digits are written counts too: 0000080
// is refused although it would read as 80.
TEST(PortAddress, BadValuesSayWhatIsWrongAndChangeNothing)
{
    const struct {
        const char* value;
        AddressError error;
    } cases[] = {
        {"telnet://host:23", AddressError::UnknownScheme},
        {"tcp://:2001", AddressError::NoHost},
        {"tcp://[]:2001", AddressError::NoHost},
        {"tcp://host", AddressError::NoPort},
        {"tcp://host:", AddressError::NoPort},
        {"tcp://[::1]", AddressError::NoPort},
        {"tcp://::1:2001", AddressError::BadHost},  // IPv6 needs brackets
        {"tcp://[::1:2001", AddressError::BadHost},
        {"tcp://[zz::1]:2001", AddressError::BadHost},
        {"tcp://[::1]x2001", AddressError::BadHost},
        {"tcp://host name:2001", AddressError::BadHost},
        {"tcp://-host:2001", AddressError::BadHost},
        {"tcp://host..net:2001", AddressError::BadHost},
        {"tcp://host;rm -rf /:2001", AddressError::BadHost},
        // Labels of digits only make an IPv4 address, which must be four numbers of 0 to 255.
        {"tcp://999.1.1.1:2001", AddressError::BadHost},
        {"tcp://1.2.3.256:2001", AddressError::BadHost},
        {"tcp://10.1:2001", AddressError::BadHost},
        {"tcp://1.2.3.4.5:2001", AddressError::BadHost},
        {"tcp://2130706433:2001", AddressError::BadHost},
        {"tcp://host:0", AddressError::BadPort},
        {"tcp://host:65536", AddressError::BadPort},
        {"tcp://host:+80", AddressError::BadPort},
        {"tcp://host:80/", AddressError::BadPort},
        {"tcp://host:0000080", AddressError::BadPort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        klb::PortAddress a;
        // A marker in the result: a refused value must not touch the address the caller already
        // holds.
        a.host = "untouched";
        AddressError e = AddressError::None;
        EXPECT_FALSE(klb::ParsePortAddress(c.value, a, e));
        EXPECT_EQ(e, c.error);
        EXPECT_TRUE(klb::LooksLikeNetworkAddress(c.value));
        EXPECT_EQ(a.host, "untouched");
        EXPECT_STRNE(klb::AddressErrorText(e), "");
    }
}

}  // namespace
