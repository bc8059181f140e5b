// Why a line could not be opened: one table, the same reason in the
// operator's words and in the service's English.
#include "platform/LineErrors.h"
#include "platform/SerialLine.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Runs a table of open failures through OpenFailureReason twice, once per wording, and compares
// whole sentences, so a change to either text must be made in its row too. Error 0 and EINVAL must
// both give an empty reason, even with a device path present.
TEST(LineErrors, EachCauseHasItsReasonInBothWordings)
{
    // Rows fill these fields by position, and the two wordings share a type, so swapping them
    // would still compile. They are std::string because the EMFILE row joins its text at run time:
    // the reason comes from klb::ErrorText, leaving only the address and the separator fixed.
    const struct {
        int error;
        std::string address;
        klb::AddressError why;
        std::string chinese, english;
    } cases[] = {
        {0, "/dev/ttyUSB0", klb::AddressError::None, "", ""},
        {EINVAL, "/dev/ttyUSB0", klb::AddressError::None, "", ""},
        {ECONNREFUSED, "tcp://10.0.0.5:4001", klb::AddressError::None,
         "tcp://10.0.0.5:4001 拒绝连接：串口服务器上没有服务在这个端口",
         "tcp://10.0.0.5:4001 refused the connection: no service listens on this port of the serial server"},
        {ETIMEDOUT, "rfc2217://cabinet7:2001", klb::AddressError::None,
         "连接 rfc2217://cabinet7:2001 超时：服务器没有应答",
         "Connecting to rfc2217://cabinet7:2001 timed out: the server did not answer"},
        {klb::kErrNameServer, "rfc2217://cabinet7:2001", klb::AddressError::None,
         "rfc2217://cabinet7:2001：域名服务器没有应答，无法查找这个主机名",
         "rfc2217://cabinet7:2001: the name server did not answer; the host name could not be looked up"},
        // The reason OpenLine found travels with the failure ...
        {klb::kErrBadAddress, "tcp://cabinet8", klb::AddressError::NoPort,
         "设置文件 [Ports] 中 COM4 的地址“tcp://cabinet8”无效：缺少端口号（主机:端口）",
         "The address of COM4 in [Ports] of the settings file, \"tcp://cabinet8\", is invalid: no port number "
         "(HOST:PORT)"},
        // ... and is found from the address when it did not.
        {klb::kErrBadAddress, "tcp://cabinet8:0", klb::AddressError::None,
         "设置文件 [Ports] 中 COM4 的地址“tcp://cabinet8:0”无效：端口号应为 1 到 65535",
         "The address of COM4 in [Ports] of the settings file, \"tcp://cabinet8:0\", is invalid: the port number is "
         "not 1 to 65535"},
        {ENOENT, "", klb::AddressError::None, "COM4 没有对应的设备：设备不存在或已拔出",
         "COM4 has no device: the device does not exist or was unplugged"},
        {ENXIO, "/dev/ttyUSB3", klb::AddressError::None, "/dev/ttyUSB3 设备不存在或已拔出",
         "/dev/ttyUSB3: the device does not exist or was unplugged"},
        {EMFILE, "/dev/ttyUSB3", klb::AddressError::None, "/dev/ttyUSB3：" + klb::ErrorText(EMFILE),
         "/dev/ttyUSB3: " + klb::ErrorText(EMFILE)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        // The 4 is the port number that shows up as COM4. ENOENT with an empty address has only
        // that to name, while ENXIO on /dev/ttyUSB3 names the path instead, and a bad address
        // names both.
        const klb::LineFailure f{4, c.address, c.error, c.why};
        // EXPECT rather than ASSERT, so a mismatch here still lets the English wording and the
        // remaining rows be checked.
        EXPECT_EQ(klb::OpenFailureReason(f, klb::Wording::Operator), c.chinese);
        EXPECT_EQ(klb::OpenFailureReason(f, klb::Wording::English), c.english);
    }
}

}  // namespace
