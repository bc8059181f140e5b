/*
 * Checks how COM numbers and device paths map to each other, first through the plain naming rule
 * and then through the port list built from system devices and the [Ports] section of a settings
 * file. The fixture swaps the settings path, the device lister and the access probe, which are
 * shared by the whole process, and puts them back after each test. A test fills in its devices and
 * settings first, then asks ListComPorts and DeviceForComPort, whose answers must agree wherever a
 * port is listed.
 */
#include "platform/PortMap.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <unistd.h>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// The rule gives four device families 16 numbers each: ttyS from 1, ttyUSB from 17, ttyACM from
// 33, ttyAMA from 49. So ttyUSB15 is 17 + 15 = 32, and ttyUSB16 gets 0, meaning no number, instead
// of running into ttyACM0's 33.
TEST(PortMapRuleTest, DeviceNamesGiveComNumbers)
{
    struct Case {
        const char* device;
        int number;
    };
    const Case cases[] = {
        {"/dev/ttyS0", 1},     {"/dev/ttyS15", 16},
        {"/dev/ttyS16", 0},    {"/dev/ttyUSB0", 17},
        {"/dev/ttyUSB15", 32}, {"/dev/ttyUSB16", 0},
        {"/dev/ttyACM0", 33},  {"/dev/ttyACM15", 48},
        {"/dev/ttyAMA0", 49},  {"/dev/ttyAMA15", 64},
        {"/dev/ttyAMA16", 0},  {"/dev/ttyS", 0},
        {"/dev/ttyS1a", 0},    {"/dev/ttyS100", 0},
        {"/dev/pts/3", 0},     {"/dev/serial/by-id/usb-FTDI-if00-port0", 0},
        {"/dev/ttyXRUSB0", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(klb::ComNumberByRule(c.device), c.number) << c.device;
}

// The one COM name rule: [Ports] keys, the recording service's sections and
// its --port all read names so.
TEST(PortMapRuleTest, ComNamesAndTheRulesDevices)
{
    // Letter case does not matter and one or two digits are read, so com07 is 7. COM007 has three
    // digits and gives 0, the answer for every name that is not a COM port from 1 to 99.
    const struct {
        const char* name;
        int number;
    } names[] = {
        {"COM7", 7}, {"com07", 7}, {"Com99", 99}, {"COM1", 1},  {"COM0", 0}, {"COM00", 0}, {"COM007", 0}, {"COM100", 0},
        {"COM", 0},  {"COM+7", 0}, {"COM-7", 0},  {"COM7 ", 0}, {"LPT1", 0}, {"COMX", 0},  {"", 0},
    };
    for (const auto& c : names) EXPECT_EQ(klb::ComNumberOfKey(c.name), c.number) << c.name;
    // The rule's device for a number, and back.
    for (int n = 1; n <= 64; ++n) EXPECT_EQ(klb::ComNumberByRule(klb::DevicePathByRule(n)), n) << n;
    // The round trip above only shows that the two functions agree; these fixed values also pin
    // the paths themselves.
    EXPECT_EQ(klb::DevicePathByRule(7), "/dev/ttyS6");
    EXPECT_EQ(klb::DevicePathByRule(17), "/dev/ttyUSB0");
    // 64, for ttyAMA15, is the last number the rule covers; beyond it, and for 0, the path is
    // empty.
    EXPECT_EQ(klb::DevicePathByRule(65), "");
    EXPECT_EQ(klb::DevicePathByRule(0), "");
}

TEST(PortMapClassifyTest, Outcomes)
{
    using klb::ComPort;
    using klb::PortListOutcome;
    struct Case {
        std::vector<ComPort> all;
        PortListOutcome outcome;
        // Numbers of the accessible ports only, in list order. One accessible port is enough for
        // PortsListed, even when others are not accessible.
        std::vector<int> usable;
    };
    const Case cases[] = {
        {{}, PortListOutcome::PortsNone, {}},
        {{{1, "/dev/ttyS0", false}, {17, "/dev/ttyUSB0", false}}, PortListOutcome::PortsNoAccess, {}},
        {{{1, "/dev/ttyS0", false}, {17, "/dev/ttyUSB0", true}, {33, "/dev/ttyACM0", true}},
         PortListOutcome::PortsListed,
         {17, 33}},
    };
    for (const Case& c : cases) {
        // Filled beforehand so that a result merely appended to shows up: the first row would then
        // give 9 instead of an empty list.
        std::vector<ComPort> usable{{9, "left over", true}};
        EXPECT_EQ(klb::ClassifyPorts(c.all, usable), c.outcome) << "case " << (&c - cases);
        std::vector<int> numbers;
        for (const ComPort& p : usable) numbers.push_back(p.number);
        EXPECT_EQ(numbers, c.usable) << "case " << (&c - cases);
    }
}

// Points the port map at a settings file and a device list of the test's
// choosing, and puts everything back afterwards.
class PortMapTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string savedPath;
    // The lister installed in SetUp reads this at each call, so a test may fill it in at any point
    // before it asks for ports.
    std::vector<std::string> devices;
    std::set<std::string> openable;  // for devices that do not exist on disk

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        savedPath = klb::PortSettingsPath();
        klb::SetPortSettingsPath(Path("klbws.ini"));
        klb::SetSystemDeviceLister([this] { return devices; });
    }
    // Both callbacks capture this fixture, so they must be removed before it is destroyed, or a
    // later port listing would call into a dead object.
    void TearDown() override
    {
        klb::SetSystemDeviceLister({});
        klb::SetDeviceAccessProbe({});
        klb::SetPortSettingsPath(savedPath);
    }
    std::string Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)).toStdString(); }
    // A stand-in device node (an ordinary file the test may open).
    std::string MakeDevice(const char* name) const
    {
        const std::string p = Path(name);
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before its path is used.
        std::ofstream(p).put('\n');
        return p;
    }
    void WriteSettings(const std::string& text) const
    {
        std::ofstream(klb::PortSettingsPath(), std::ios::binary) << text;
    }
    // Replaces the real access check with a lookup in openable. A test that does not call this
    // runs with the real check.
    void ProbeByList()
    {
        klb::SetDeviceAccessProbe([this](const std::string& dev) { return openable.count(dev) > 0; });
    }
    // Puts the whole list into one string, so that a single comparison covers numbers, devices,
    // access and order.
    static std::string Describe(const std::vector<klb::ComPort>& ports)
    {
        std::string s;
        for (const klb::ComPort& p : ports)
            s += "COM" + std::to_string(p.number) + "=" + p.device + (p.accessible ? "" : "(no access)") + ";";
        return s;
    }
};

// The expected numbers follow the rule: ttyUSB1 is 17 + 1 = 18 and ttyACM0 is 33. Devices without
// a number, pts/4 and ttyS16, drop out, while ttyS0 stays listed although it cannot be opened.
TEST_F(PortMapTest, RuleOverSystemDevicesSortedByNumber)
{
    devices = {"/dev/ttyUSB1", "/dev/ttyS0", "/dev/pts/4", "/dev/ttyS16", "/dev/ttyACM0"};
    openable = {"/dev/ttyUSB1", "/dev/ttyACM0"};
    ProbeByList();
    EXPECT_EQ(Describe(klb::ListComPorts()), "COM1=/dev/ttyS0(no access);COM18=/dev/ttyUSB1;COM33=/dev/ttyACM0;");
}

TEST_F(PortMapTest, PortsSectionAddsAndOverridesAndSkipsStaleEntries)
{
    const std::string added = MakeDevice("pty-a");
    const std::string override1 = MakeDevice("by-id-b");
    const std::string ignored = MakeDevice("c");
    devices = {"/dev/ttyS0", "/dev/ttyS6", "/dev/ttyUSB0"};
    // The ignored file is openable on purpose: its entries must be dropped because of their keys,
    // COM100, COM0 and Baud, not for lack of access.
    openable = {"/dev/ttyS6", "/dev/ttyUSB0", added, override1, ignored};
    ProbeByList();
    WriteSettings(
        "[Main]\r\nBandRate=9600\r\n"
        "[Ports]\r\n"
        "COM3=" +
        added +
        "\r\n"
        "com1=" +
        override1 +
        "\r\n"
        "COM7=" +
        Path("unplugged") +
        "\r\n"  // stale: the rule's ttyS6 stays
        "COM100=" +
        ignored +
        "\r\n"
        "COM0=" +
        ignored +
        "\r\n"
        "Baud=" +
        ignored +
        "\r\n"
        "COM9=\r\n");
    // COM1 now shows the file from [Ports] instead of ttyS0, COM3 exists only through [Ports], and
    // COM9 with its empty value adds nothing.
    EXPECT_EQ(Describe(klb::ListComPorts()),
              "COM1=" + override1 + ";COM3=" + added + ";COM7=/dev/ttyS6;COM17=/dev/ttyUSB0;");

    EXPECT_EQ(klb::DeviceForComPort(1), override1);
    EXPECT_EQ(klb::DeviceForComPort(3), added);
    // The number the list shows must open the device the list showed.
    EXPECT_EQ(klb::DeviceForComPort(7), "/dev/ttyS6");
    EXPECT_EQ(klb::DeviceForComPort(17), "/dev/ttyUSB0");
    // The settings file does name an openable device for 0 and 100, yet numbers outside 1 to 99
    // find nothing.
    EXPECT_EQ(klb::DeviceForComPort(0), "");
    EXPECT_EQ(klb::DeviceForComPort(100), "");
}

TEST_F(PortMapTest, NetworkPortsAreListedAndOpenedAsWrittenEvenWhenWrong)
{
    // No file of that name exists, and no access check applies; an entry
    // written wrong is kept so that choosing it tells what is wrong.
    devices = {"/dev/ttyS11"};
    ProbeByList();  // nothing is openable by the probe
    WriteSettings(
        "[Ports]\nCOM12=rfc2217://cabinet7.example.net:2001\nCOM13=tcp://[::1]:4001\n"
        "COM14=tcp://cabinet8\nCOM15=/nonexistent/ttyX\n");
    // By the rule ttyS11 would be COM12 (11 + 1), but the network entry takes that number. COM15
    // names a path that does not exist, so it is left out.
    EXPECT_EQ(Describe(klb::ListComPorts()),
              "COM12=rfc2217://cabinet7.example.net:2001;COM13=tcp://[::1]:4001;"
              "COM14=tcp://cabinet8;");
    EXPECT_EQ(klb::DeviceForComPort(12), "rfc2217://cabinet7.example.net:2001");
    EXPECT_EQ(klb::DeviceForComPort(14), "tcp://cabinet8");
    EXPECT_EQ(klb::DeviceForComPort(15), "");
}

// COM07 and COM7 both read as 7. The list and the lookup must settle on the same entry, or
// choosing a port would open another device than the one shown.
TEST_F(PortMapTest, TwoKeysForOneNumberFirstWinsEverywhere)
{
    const std::string first = MakeDevice("first");
    const std::string second = MakeDevice("second");
    WriteSettings("[Ports]\r\nCOM07=" + first + "\r\nCOM7=" + second + "\r\n");
    EXPECT_EQ(Describe(klb::ListComPorts()), "COM7=" + first + ";");
    EXPECT_EQ(klb::DeviceForComPort(7), first);
}

TEST_F(PortMapTest, RealAccessCheckOnAnOpenableFile)
{
    const std::string dev = MakeDevice("mine");
    WriteSettings("[Ports]\r\nCOM40=" + dev + "\r\n");
    const std::vector<klb::ComPort> ports = klb::ListComPorts();
    // Must stop the test on failure, since the next line indexes the first element.
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_TRUE(ports[0].accessible);
}

TEST_F(PortMapTest, DeviceForComPortFallsBackToTheRuleName)
{
    // Neither [Ports] nor the system list knows COM1: the rule's own name is
    // used when that device exists.
    const bool exists = access("/dev/ttyS0", F_OK) == 0;
    // The expected value depends on the machine, so the test holds with or without a ttyS0.
    EXPECT_EQ(klb::DeviceForComPort(1), exists ? "/dev/ttyS0" : "");
    // 99 is a valid COM number but lies past the rule's 64, so there is no name to fall back on.
    EXPECT_EQ(klb::DeviceForComPort(99), "");
    // The fallback serves the lookup only: the list stays empty even where ttyS0 exists, because
    // the lister returned no devices.
    EXPECT_TRUE(klb::ListComPorts().empty());
}

TEST_F(PortMapTest, MissingSettingsFileMeansRuleOnly)
{
    // Not even the folder exists, so nothing can be read and the rule alone decides: ttyAMA2 is 49
    // + 2 = 51.
    klb::SetPortSettingsPath(Path("absent/klbws.ini"));
    devices = {"/dev/ttyAMA2"};
    openable = {"/dev/ttyAMA2"};
    ProbeByList();
    EXPECT_EQ(Describe(klb::ListComPorts()), "COM51=/dev/ttyAMA2;");
}

}  // namespace
