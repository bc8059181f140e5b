// The table of line failures and their words.
#include "platform/LineErrors.h"

#include "platform/SerialDevice.h"
#include "platform/Translate.h"

#include <cerrno>

namespace klb {

namespace {

// One text in both wordings; its %1, %2, %3 are filled alike.
struct Text {
    const char* source;  // Chinese, the catalogue's source
    const char* english;  // the catalogue's English, word for word
};

// The arguments are views, so they need to live only until Say returns; callers can pass
// temporaries such as std::to_string's result.
std::string Say(const Text& text, Wording wording, std::initializer_list<std::string_view> args)
{
    // The English wording never reaches Translate, so it works with no catalogue or hook set. The
    // lookup happens here at each call, so it follows the language installed at that moment.
    const std::string format =
        wording == Wording::English ? std::string(text.english) : Translate("LineErrors", text.source);
    return FormatArgs(format, args);
}

// These entries are compile-time constants holding the untranslated source. Both wordings of an
// entry must use the same placeholders, because Say fills either one from the same argument list.
constexpr Text kHeld{KLB_TRANSLATE_NOOP("LineErrors", "%1 已被其他程序占用"), "%1 is in use by another program"};
constexpr Text kHeldBy{KLB_TRANSLATE_NOOP("LineErrors", "%1 已被其他程序占用：%2"),
                       "%1 is in use by another program: %2"};
// The separator is an entry of its own because it differs by language: a full-width comma in
// Chinese, a comma and a blank in English.
constexpr Text kHoldersJoin{KLB_TRANSLATE_NOOP("LineErrors", "，"), ", "};
constexpr Text kNoPermission{KLB_TRANSLATE_NOOP("LineErrors", "没有权限打开 %1"), "No permission to open %1"};
constexpr Text kNoPermissionGroup{
    KLB_TRANSLATE_NOOP("LineErrors", "没有权限打开 %1：请将当前用户加入串口设备所属的组 %2，然后重新登录"),
    "No permission to open %1: add the current user to the serial device's group %2, then log in again"};
constexpr Text kRefused{KLB_TRANSLATE_NOOP("LineErrors", "%1 拒绝连接：串口服务器上没有服务在这个端口"),
                        "%1 refused the connection: no service listens on this port of the serial server"};
constexpr Text kTimedOut{KLB_TRANSLATE_NOOP("LineErrors", "连接 %1 超时：服务器没有应答"),
                         "Connecting to %1 timed out: the server did not answer"};
constexpr Text kUnreachable{KLB_TRANSLATE_NOOP("LineErrors", "无法到达 %1：请检查网络"),
                            "Cannot reach %1: check the network"};
constexpr Text kNameNotFound{KLB_TRANSLATE_NOOP("LineErrors", "%1：找不到这个主机名"), "%1: host name not found"};
constexpr Text kNameServer{KLB_TRANSLATE_NOOP("LineErrors", "%1：域名服务器没有应答，无法查找这个主机名"),
                           "%1: the name server did not answer; the host name could not be looked up"};
constexpr Text kClosedByPeer{KLB_TRANSLATE_NOOP("LineErrors", "%1：服务器关闭了连接"),
                             "%1: the server closed the connection"};
constexpr Text kBadAddress{KLB_TRANSLATE_NOOP("LineErrors", "设置文件 [Ports] 中 COM%1 的地址“%2”无效：%3"),
                           "The address of COM%1 in [Ports] of the settings file, \"%2\", is invalid: %3"};
constexpr Text kTelnetOnRaw{
    KLB_TRANSLATE_NOOP("LineErrors", "%1 是 telnet (RFC 2217) 端口：请在 [Ports] 中改用 rfc2217://"),
    "%1 is a telnet (RFC 2217) port: use rfc2217:// in [Ports] instead"};
constexpr Text kNoTelnet{
    KLB_TRANSLATE_NOOP("LineErrors", "%1 没有以 telnet 应答，可能是原始 TCP 端口：请在 [Ports] 中改用 tcp://"),
    "%1 did not answer in telnet, it may be a raw TCP port: use tcp:// in [Ports] instead"};
constexpr Text kServerFault{KLB_TRANSLATE_NOOP("LineErrors", "%1：服务器违反 telnet 协议，连接已放弃"),
                            "%1: the server broke the telnet protocol, the connection was given up"};
constexpr Text kNoDeviceForNumber{KLB_TRANSLATE_NOOP("LineErrors", "COM%1 没有对应的设备：设备不存在或已拔出"),
                                  "COM%1 has no device: the device does not exist or was unplugged"};
constexpr Text kNoDevice{KLB_TRANSLATE_NOOP("LineErrors", "%1 设备不存在或已拔出"),
                         "%1: the device does not exist or was unplugged"};
constexpr Text kOther{KLB_TRANSLATE_NOOP("LineErrors", "%1：%2"), "%1: %2"};

// The service's English for these is AddressErrorText's (its --check
// says them); the operator's text comes from here.
constexpr const char* kAddressErrors[] = {
    "",  // None
    KLB_TRANSLATE_NOOP("LineErrors", "只能用 tcp:// 或 rfc2217://"),
    KLB_TRANSLATE_NOOP("LineErrors", "缺少主机"),
    KLB_TRANSLATE_NOOP("LineErrors", "主机应为主机名、IPv4 地址或方括号中的 IPv6 地址"),
    KLB_TRANSLATE_NOOP("LineErrors", "缺少端口号（主机:端口）"),
    KLB_TRANSLATE_NOOP("LineErrors", "端口号应为 1 到 65535"),
};
// Ties the table's length to the enum, whose last value must be BadPort. It catches a missing or
// extra entry but not a wrong order, which has to follow AddressError by hand.
static_assert(sizeof kAddressErrors / sizeof kAddressErrors[0] == static_cast<size_t>(AddressError::BadPort) + 1);

}  // namespace

std::string AddressErrorReason(AddressError error, Wording wording)
{
    if (error == AddressError::None) return std::string();
    if (wording == Wording::English) return AddressErrorText(error);
    // The enum value is the index into the table. None has returned above, so its empty
    // placeholder is never sent to the catalogue.
    return Translate("LineErrors", kAddressErrors[static_cast<size_t>(error)]);
}

// Picks one table entry by error code and fills it with the address. Errno values and kErr* causes
// share this switch, so they must stay distinct or the labels collide. Some cases query the device
// at the time of the call, so the text describes the state then, not at the moment the open
// failed.
std::string OpenFailureReason(const LineFailure& f, Wording wording)
{
    const std::string& dev = f.address;
    switch (f.error) {
    case 0:
    // An empty result tells the caller to show the bare failure without a reason.
    case EINVAL: return std::string();
    case EBUSY: {
        // The holders may be unknown, or gone by now; the text then says only that the device is
        // in use.
        const std::vector<std::string> holders = DeviceHolders(dev);
        if (holders.empty()) return Say(kHeld, wording, {dev});
        const std::string join = Say(kHoldersJoin, wording, {});
        std::string list;
        // The separator goes before every name but the first: holders "a" and "b" give "a, b" in
        // English.
        for (const std::string& h : holders) list += (list.empty() ? "" : join) + h;
        return Say(kHeldBy, wording, {dev, list});
    }
    case EACCES:
    case EPERM: {
        // The group is named only when it can be found; otherwise the advice to join it is left
        // out.
        const std::string group = DeviceGroupName(dev);
        return group.empty() ? Say(kNoPermission, wording, {dev}) : Say(kNoPermissionGroup, wording, {dev, group});
    }
    case ECONNREFUSED: return Say(kRefused, wording, {dev});
    case ETIMEDOUT: return Say(kTimedOut, wording, {dev});
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN: return Say(kUnreachable, wording, {dev});
    case kErrNameNotFound: return Say(kNameNotFound, wording, {dev});
    case kErrNameServer: return Say(kNameServer, wording, {dev});
    case kErrClosedByPeer: return Say(kClosedByPeer, wording, {dev});
    case kErrBadAddress: {
        AddressError why = f.addressError;
        // A caller may pass kErrBadAddress without the detail. Parsing the address again recovers
        // it through `why`; the parsed result itself is not needed.
        if (why == AddressError::None) {
            PortAddress unused;
            ParsePortAddress(dev, unused, why);
        }
        // Three arguments in the order of the placeholders: port 3 with a bad port number in its
        // address reads "The address of COM3 in [Ports]...", then the address, then the reason in
        // the same wording.
        return Say(kBadAddress, wording, {std::to_string(f.port), dev, AddressErrorReason(why, wording)});
    }
    case kErrTelnetOnRaw: return Say(kTelnetOnRaw, wording, {dev});
    case kErrNoTelnet: return Say(kNoTelnet, wording, {dev});
    case kErrServerFault: return Say(kServerFault, wording, {dev});
    case ENOENT:
    case ENODEV:
    case ENXIO:
    // OpenLine reports EIO when the line gives no error code, so a failure without a cause is also
    // worded as a missing device.
    case EIO:
        // With an empty address there is no path to name, so the COM number stands in: port 5
        // gives "COM5 has no device...".
        return dev.empty() ? Say(kNoDeviceForNumber, wording, {std::to_string(f.port)})
                           : Say(kNoDevice, wording, {dev});
    // Any code without an entry of its own still gets a reason. ErrorText is not told the wording,
    // so its part is the same for both.
    default: return Say(kOther, wording, {dev, ErrorText(f.error)});
    }
}

}  // namespace klb
