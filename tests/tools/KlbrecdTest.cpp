// The recording service: its settings checks, and the real program over
// pseudo-terminals fed by simulated sensors: byte-exact recordings of four
// sensors at once finished on SIGTERM, an unplug and a return, SIGKILL,
// a full file system, the live tap and its clients, and a SIGHUP.
#include "platform/Gbk.h"
#include "record/TimeIndex.h"
#include "record/ZipArchive.h"
#include "tests/support/Ser2net.h"
#include "tests/support/SimProcess.h"
#include "tools/klbrecd/LiveTap.h"
#include "tools/klbrecd/ServiceSettings.h"

#include "support/Loopback.h"
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using klbtest::ReadAll;
using klbtest::SimProcess;
using klbtest::TempFolder;

namespace {

bool Until(const std::function<bool()>& done, int seconds = 30)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// What the simulator sends for these options, made again on standard output.
std::string Stream(const std::vector<std::string>& options)
{
    std::vector<std::string> all{"--stdout", "--fast"};
    all.insert(all.end(), options.begin(), options.end());
    return klbtest::RunToEnd(all).out;
}

// The files of a folder whose names end with `suffix`.
std::vector<std::string> FilesEnding(const std::string& folder, const std::string& suffix)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().string();
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The number in field `key` of the first log line holding `marker`; -1
// when there is none.
long long FieldOf(const std::string& log, const std::string& marker, const std::string& key)
{
    const size_t line = log.find(marker);
    if (line == std::string::npos) return -1;
    const size_t end = log.find('\n', line);
    const size_t at = log.find(key + "=", line);
    if (at == std::string::npos || at > end) return -1;
    return std::stoll(log.substr(at + key.size() + 1));
}

// An archive's entries by name; empty (and a failure) when it does not read.
std::map<std::string, std::string> ReadArchive(const std::string& path)
{
    std::map<std::string, std::string> out;
    klb::TZipReader zip;
    EXPECT_TRUE(zip.Open(path)) << path << ": " << zip.ErrorText();
    for (int32_t i = 0; i < zip.EntryCount(); ++i) {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(zip.ReadEntry(i, bytes)) << path << " entry " << i << ": " << zip.ErrorText();
        out[fs::path(zip.Entries()[static_cast<size_t>(i)].Name).extension().string()] =
            std::string(bytes.begin(), bytes.end());
    }
    return out;
}

// The service's settings, the service and the folders it records into.
class ServiceTest : public ::testing::Test {
protected:
    TempFolder dir;
    std::string Ini() const { return dir.Path() + "/klbrecd.ini"; }
    std::string Err() const { return dir.Path() + "/klbrecd.log"; }
    std::string Link(int com) const { return dir.Path() + "/tty" + std::to_string(com); }
    std::string Folder(int com) const { return dir.Path() + "/rec" + std::to_string(com); }
    std::string Log() const { return ReadAll(Err()); }

    // A section for each port (its line the simulator's link), plus `extra`
    // lines in every section.
    void Settings(const std::vector<int>& coms, const std::string& extra = "")
    {
        std::string text = "[Ports]\r\n";
        for (const int c : coms) text += "COM" + std::to_string(c) + "=" + Link(c) + "\r\n";
        for (const int c : coms) {
            fs::create_directories(Folder(c));
            text += "[Record.COM" + std::to_string(c) + "]\r\nBaud=921600\r\nFolder=" + Folder(c) + "\r\nName=port" +
                    std::to_string(c) + "\r\n" + extra;
        }
        WriteFile(Ini(), text);
    }
    std::unique_ptr<SimProcess> StartService(std::vector<std::string> args = {})
    {
        args.insert(args.begin(), {"--settings", Ini()});
        return std::make_unique<SimProcess>(args, "/dev/null", Err(), "klbrecd");
    }
    std::unique_ptr<SimProcess> StartSensor(int com, std::vector<std::string> options)
    {
        options.insert(options.end(), {"--link", Link(com)});
        return std::make_unique<SimProcess>(options, dir.Path() + "/sim" + std::to_string(com) + ".out");
    }
    // Stops the service as systemd does; its exit status.
    static int Terminate(SimProcess& service)
    {
        service.Signal(SIGTERM);
        return service.Wait(60);
    }
    // The one recording of a port: its archive's data entry and side text.
    std::map<std::string, std::string> Recording(int com)
    {
        const auto zips = FilesEnding(Folder(com), ".Zip");
        EXPECT_EQ(zips.size(), 1u) << Folder(com);
        return zips.empty() ? std::map<std::string, std::string>{} : ReadArchive(zips[0]);
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

TEST_F(ServiceTest, SettingsAreCheckedAndEveryProblemIsOneLine)
{
    fs::create_directories(Folder(1));
    const std::string good = "[Record.COM1]\r\nFolder=" + Folder(1) + "\r\nName=lane\r\n";
    const struct {
        std::string text;
        int only;
        std::vector<std::string> errors;  // each must appear in its own line
    } cases[] = {
        {good, 0, {}},
        {"[Record.COM1]\r\nName=lane\r\n", 0, {"Folder: missing"}},
        {"[Record.COM1]\r\nFolder=relative/path\r\nName=lane\r\n", 0, {"an absolute path"}},
        {"[Record.COM1]\r\nFolder=" + Folder(1) + "/none\r\nName=lane\r\n", 0, {"no such folder"}},
        {"[Record.COM1]\r\nFolder=" + Folder(1) + "\r\nName=a/b\r\nBaud=fast\r\nTap=1.2.3.4\r\nTapClients=0\r\n",
         0,
         {"Baud=fast", "Name=a/b", "Tap=1.2.3.4", "TapClients=0"}},
        {"[Ports]\r\nCOM1=tcp://host\r\n" + good, 0, {"[Ports] COM1=tcp://host"}},
        {"[Record.COMX]\r\n" + good, 0, {"[Record.COMX]: not a port"}},
        {good, 5, {"no [Record.COM5] section"}},
        {"[Main]\r\nBandRate=9600\r\n", 0, {"nothing to record"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(Ini(), c.text);
        const klbrec::SettingsCheck check = klbrec::ReadServiceSettings(Ini(), c.only);
        ASSERT_EQ(check.errors.size(), c.errors.size());
        for (size_t i = 0; i < c.errors.size(); ++i)
            EXPECT_NE(check.errors[i].find(c.errors[i]), std::string::npos) << check.errors[i];
    }
    // What a good section gives; an unknown key is told, not fatal.
    WriteFile(Ini(), "[Ports]\r\nCOM1=rfc2217://cab:2001\r\n" + good + "Tap=5020\r\nColour=blue\r\n");
    const klbrec::SettingsCheck check = klbrec::ReadServiceSettings(Ini(), 1);
    ASSERT_TRUE(check.errors.empty());
    ASSERT_EQ(check.ports.size(), 1u);
    const klbrec::PortSettings& p = check.ports[0];
    EXPECT_EQ(p.line, "rfc2217://cab:2001");
    EXPECT_EQ(p.baud, 115200);
    EXPECT_EQ(p.tapHost, "127.0.0.1");  // the loopback unless written otherwise
    EXPECT_EQ(p.tapPort, 5020);
    EXPECT_EQ(p.minFreeBytes, uint64_t{1} << 30);
    ASSERT_EQ(check.notes.size(), 1u);
    EXPECT_NE(check.notes[0].find("Colour"), std::string::npos);

    // The program says each problem on a line of its own and exits 2.
    WriteFile(Ini(), "[Record.COM1]\r\nBaud=0\r\nName=x/y\r\n");
    SimProcess run({"--settings", Ini(), "--check"}, "/dev/null", Err(), "klbrecd");
    EXPECT_EQ(run.Wait(20), 2);
    const std::string log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
    SimProcess bad({"--settings", Ini(), "--port", "LPT1"}, "/dev/null", dir.Path() + "/bad.log", "klbrecd");
    EXPECT_EQ(bad.Wait(20), 2);
}

// A settings file the reader refuses is said in one English line, as the
// journal is English: the workstation's Chinese text is not the service's.
TEST_F(ServiceTest, ARefusedSettingsFileIsSaidInEnglish)
{
    const std::string folder = dir.Path() + "/folder.ini";
    fs::create_directories(folder);
    const std::string large = dir.Path() + "/large.ini";
    WriteFile(large, "[Record.COM1]\r\n" + std::string(5u << 20, ';'));
    const struct {
        std::string path, says;
    } cases[] = {
        {folder, "not a regular file"},
        {large, "larger than 4 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const klbrec::SettingsCheck check = klbrec::ReadServiceSettings(c.path, 0);
        ASSERT_EQ(check.errors.size(), 1u);
        EXPECT_NE(check.errors[0].find(c.says), std::string::npos) << check.errors[0];
        EXPECT_TRUE(std::all_of(check.errors[0].begin(), check.errors[0].end(),
                                [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }))
            << check.errors[0];
    }
}

TEST_F(ServiceTest, SettingsThatWouldLoseEveryByteOrMisreadAPortAreRefused)
{
    fs::create_directories(Folder(1));
    fs::create_symlink("/proc", dir.Path() + "/into-proc");
    const std::string lane = "\r\nName=lane\r\n";
    const std::string good = "[Record.COM1]\r\nFolder=" + Folder(1) + lane;
    const std::string huge(3 << 20, 'x');
    const struct {
        std::string text;
        std::string error;  // in the one error line; empty: none
    } cases[] = {
        // The longest file of the recording does not fit the file system's names.
        {"[Record.COM1]\r\nFolder=" + Folder(1) + "\r\nName=" + std::string(300, 'n') + "\r\n", "File name too long"},
        // A name that leaves room for the longest file is taken: NAME-YYYYMMDD-HHMMSS-99~999.099.tix
        // is 31 characters more, and a file name has at most 255.
        {"[Record.COM1]\r\nFolder=" + Folder(1) + "\r\nName=" + std::string(224, 'n') + "\r\n", ""},
        {"[Record.COM1]\r\nFolder=" + Folder(1) + "\r\nName=" + std::string(225, 'n') + "\r\n", "File name too long"},
        // A folder that takes no files, however it is reached.
        {"[Record.COM1]\r\nFolder=" + dir.Path() + "/into-proc" + lane, "no recording can be made there"},
        {"[Record.COM1]\r\nFolder=/proc" + lane, "no recording can be made there"},
        // Addresses by the one rule, the tap's like [Ports]'.
        {good + "Tap=999.1.1.1:5000\r\n", "Tap=999.1.1.1:5000: the host is not"},
        {good + "Tap=[::1:5000\r\n", "Tap=[::1:5000: the host is not"},
        {good + "Tap=host:70000\r\n", "the port number is not 1 to 65535"},
        {"[Ports]\r\nCOM1=tcp://999.1.1.1:4001\r\n" + good, "[Ports] COM1=tcp://999.1.1.1:4001: the host"},
        {good + "Tap=no-such-host.invalid:5099\r\n", ""},  // a name: looked up when the tap listens
        // COM names by the workstation's rule, sections too.
        {"[Ports]\r\nCOM07=/dev/null\r\n[Record.COM07]\r\nFolder=" + Folder(1) + lane, ""},
        {"[Record.COM007]\r\nFolder=" + Folder(1) + lane, "[Record.COM007]: not a port"},
        // A value of any length is shown cut.
        {good + "Baud=" + huge + "\r\n", "Baud=" + std::string(80, 'x') + "…: a line rate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 200));
        WriteFile(Ini(), c.text);
        const klbrec::SettingsCheck check = klbrec::ReadServiceSettings(Ini(), 0);
        ASSERT_EQ(check.errors.size(), c.error.empty() ? 0u : 1u) << (check.errors.empty() ? "" : check.errors[0]);
        if (c.error.empty()) continue;
        EXPECT_NE(check.errors[0].find(c.error), std::string::npos) << check.errors[0];
        EXPECT_LT(check.errors[0].size(), 400u);
    }
    EXPECT_EQ(FilesEnding(Folder(1), "").size(), 0u);  // every try is removed again

    // [Record.COM07] reads its own keys, and its line is COM07= of [Ports].
    WriteFile(Ini(), "[Ports]\r\nCOM07=/dev/null\r\n[Record.COM07]\r\nFolder=" + Folder(1) + lane);
    klbrec::SettingsCheck check = klbrec::ReadServiceSettings(Ini(), 7);
    ASSERT_EQ(check.ports.size(), 1u);
    EXPECT_EQ(check.ports[0].com, 7);
    EXPECT_EQ(check.ports[0].line, "/dev/null");
    EXPECT_EQ(check.ports[0].name, "lane");

    // A second section or key of the same meaning is said, and the first counts.
    WriteFile(Ini(), "[Ports]\r\nCOM7=/dev/null\r\ncom07=/dev/zero\r\n" + std::string("[Record.COM7]\r\nFolder=") +
                         Folder(1) + lane +
                         "name=other\r\n[record.com07]\r\nName=third\r\n[Ports]\r\nCOM8=/dev/null\r\n");
    check = klbrec::ReadServiceSettings(Ini(), 0);
    ASSERT_TRUE(check.errors.empty()) << check.errors[0];
    ASSERT_EQ(check.ports.size(), 1u);
    EXPECT_EQ(check.ports[0].name, "lane");
    EXPECT_EQ(check.ports[0].line, "/dev/null");
    const std::vector<std::string> said{"[Ports] com07", "[Record.COM7] name: given more than once",
                                        "[record.com07]: the same port as [Record.COM7]", "[Ports]: a second section"};
    ASSERT_EQ(check.notes.size(), said.size());
    for (const std::string& s : said)
        EXPECT_TRUE(std::any_of(check.notes.begin(), check.notes.end(), [&](const std::string& n) {
            return n.find(s) != std::string::npos;
        })) << s;

    // The program refuses the name too long, exit 2, before recording anything.
    WriteFile(Ini(), "[Record.COM1]\r\nFolder=" + Folder(1) + "\r\nName=" + std::string(300, 'n') + "\r\n");
    for (const bool checkOnly : {true, false}) {
        std::vector<std::string> args{"--settings", Ini()};
        if (checkOnly) args.push_back("--check");
        SimProcess run(args, "/dev/null", Err(), "klbrecd");
        EXPECT_EQ(run.Wait(20), 2);
        EXPECT_NE(Log().find("File name too long"), std::string::npos) << Log();
    }
    EXPECT_EQ(FilesEnding(Folder(1), "").size(), 0u);
}

// ---------------------------------------------------------------------------
// The service at work
// ---------------------------------------------------------------------------

TEST_F(ServiceTest, FourSensorsAreRecordedByteExactAndFinishedOnSigterm)
{
    const std::vector<int> coms{3, 4, 5, 6};
    Settings(coms);
    auto service = StartService();
    ASSERT_TRUE(service->Running());
    const std::vector<std::string> kinds[] = {{"--format", "3"}, {"--format", "4"}, {"--format", "5"}, {"--lane"}};
    std::vector<std::unique_ptr<SimProcess>> sensors;
    std::vector<std::vector<std::string>> options;
    for (size_t k = 0; k < coms.size(); ++k) {
        options.push_back(kinds[k]);
        // The baud rate paces the line and sets the scene's clock: the
        // stream made again needs it too.
        options.back().insert(options.back().end(),
                              {"--seed", std::to_string(10 + k), "--count", "30000", "--baud", "921600"});
        sensors.push_back(StartSensor(coms[k], options.back()));
    }
    for (auto& s : sensors) EXPECT_EQ(s->Wait(60), 0);
    // The service has read what the lines held once each says it is gone.
    ASSERT_TRUE(Until([&] {
        const std::string log = Log();
        return std::count_if(coms.begin(), coms.end(), [&](int c) {
                   return log.find("COM" + std::to_string(c) + ": line lost") != std::string::npos;
               }) == 4;
    })) << Log();
    EXPECT_EQ(Terminate(*service), 0) << Log();

    for (size_t k = 0; k < coms.size(); ++k) {
        SCOPED_TRACE(coms[k]);
        const std::string sent = Stream(options[k]);
        ASSERT_GE(sent.size(), 90000u);
        const auto recording = Recording(coms[k]);
        ASSERT_EQ(recording.count(".000"), 1u);
        EXPECT_TRUE(recording.at(".000") == sent) << recording.at(".000").size() << " bytes against " << sent.size();
        // The line's loss at the end is written as a gap that never ended.
        ASSERT_EQ(recording.count(".txt"), 1u);
        EXPECT_NE(klb::GbkToUtf8(recording.at(".txt")).find("（设备未恢复）"), std::string::npos);
        EXPECT_NE(Log().find("COM" + std::to_string(coms[k]) + ": recording ended, " + std::to_string(sent.size()) +
                             " bytes"),
                  std::string::npos);
    }
}

TEST_F(ServiceTest, AnUnplugAndAReturnGiveOneGapLineAndEveryByteAroundIt)
{
    Settings({7});
    auto service = StartService();
    const std::vector<std::string> before{"--seed", "1", "--count", "20000", "--baud", "921600"},
        after{"--seed", "2", "--count", "20000", "--baud", "921600"};
    {
        auto sensor = StartSensor(7, before);
        EXPECT_EQ(sensor->Wait(60), 0);  // it ends: its device vanishes with it
    }
    ASSERT_TRUE(Until([&] { return Log().find("COM7: line lost") != std::string::npos; })) << Log();
    {
        auto sensor = StartSensor(7, after);
        ASSERT_TRUE(Until([&] { return Log().find("COM7: line back after") != std::string::npos; })) << Log();
        EXPECT_EQ(sensor->Wait(60), 0);
    }
    ASSERT_TRUE(Until([&] {
        const std::string log = Log();
        return log.find("COM7: line lost", log.find("line back")) != std::string::npos;
    }));
    EXPECT_EQ(Terminate(*service), 0);
    const auto recording = Recording(7);
    const std::string expected = Stream(before) + Stream(after);
    EXPECT_TRUE(recording.at(".000") == expected)
        << recording.at(".000").size() << " bytes against " << expected.size();
    const std::string side = klb::GbkToUtf8(recording.at(".txt"));
    // One gap that ended, one that did not (the second sensor's end).
    EXPECT_EQ(side.find("COM7 断开"), 0u) << side;
    const size_t second = side.find("COM7 断开", 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(side.find("（设备未恢复）"), side.find("（设备未恢复）", second)) << side;
    EXPECT_NE(Log().find("KLB_RECONNECTS=1"), std::string::npos);
}

TEST_F(ServiceTest, AfterSigkillEveryArchiveWrittenReadsAndTheOpenSegmentStaysOnDisk)
{
    Settings({8});
    auto service = StartService();
    const std::vector<std::string> options{"--seed", "5", "--count", "16000000"};  // 48 MB: two segments and more
    std::vector<std::string> fast = options;
    fast.push_back("--fast");
    auto sensor = StartSensor(8, fast);
    // Killed once the first segment is packed (its loose file gone) while
    // the second is being written.
    ASSERT_TRUE(Until(
        [&] {
            const auto zips = FilesEnding(Folder(8), ".Zip");
            return !zips.empty() && FilesEnding(Folder(8), ".000").empty() && !FilesEnding(Folder(8), ".001").empty();
        },
        120))
        << Log();
    service->Signal(SIGKILL);
    service->Wait(10);
    sensor.reset();
    const auto archive = Recording(8);
    ASSERT_EQ(archive.count(".000"), 1u);
    ASSERT_GE(archive.at(".000").size(), 33554432u);  // a segment ends with the block that fills it
    const auto loose = FilesEnding(Folder(8), ".001");
    ASSERT_EQ(loose.size(), 1u);
    const std::string sent = Stream(options);
    const std::string kept = archive.at(".000") + ReadAll(loose[0]);
    ASSERT_LE(kept.size(), sent.size());
    EXPECT_TRUE(sent.compare(0, kept.size(), kept) == 0);
}

TEST_F(ServiceTest, AFullFileSystemLosesOnlyWhatItCannotHoldAndSaysHowMuch)
{
    // A file system of 3 MB of the test's own (a mount namespace of its
    // own, so nothing outside sees it).
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace may be made here";
    Settings({9}, "MinFreeMB=100\r\n");
    if (::mount("tmpfs", Folder(9).c_str(), "tmpfs", 0, "size=3m") != 0) GTEST_SKIP() << "tmpfs cannot be mounted";
    auto service = StartService();
    ASSERT_TRUE(Until([&] { return Log().find("MiB free in " + Folder(9)) != std::string::npos; })) << Log();
    const std::vector<std::string> options{"--seed", "9", "--count", "2000000"};  // 6 MB
    std::vector<std::string> fast = options;
    fast.push_back("--fast");
    auto sensor = StartSensor(9, fast);
    EXPECT_EQ(sensor->Wait(60), 0);
    ASSERT_TRUE(Until([&] { return Log().find("COM9: line lost") != std::string::npos; })) << Log();
    EXPECT_EQ(Terminate(*service), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("bytes could not be stored"), std::string::npos) << log;
    // Told once when storing begins to fail, not for every flush, and each
    // entry is one line of the service's own, in English.
    size_t failing = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.rfind("klbrecd: ", 0), 0u) << line;
        EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return (c & 0x80) == 0; })) << line;
        if (line.find("storing fails") != std::string::npos) ++failing;
    }
    EXPECT_EQ(failing, 1u) << log;
    // What is on the disk and what is told lost make up what was sent.
    const std::string sent = Stream(options);
    const auto loose = FilesEnding(Folder(9), ".000");
    ASSERT_EQ(loose.size(), 1u);  // the segment could not be packed: it stays
    const std::string kept = ReadAll(loose[0]);
    EXPECT_TRUE(sent.compare(0, kept.size(), kept) == 0);
    const size_t at = log.find("KLB_LOST_BYTES=", log.find("recording ended"));
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(std::stoull(log.substr(at + 15)), sent.size() - kept.size()) << log;
    ::umount2(Folder(9).c_str(), MNT_DETACH);
}

TEST_F(ServiceTest, AFolderRemovedWhileRecordingIsMadeAgainAndItsLostBytesAreCounted)
{
    const struct {
        int com;
        bool sending;  // the folder goes while bytes come, or once the line is quiet
    } cases[] = {{15, true}, {16, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sending ? "while sending" : "while quiet");
        Settings({c.com});
        const std::string port = "COM" + std::to_string(c.com) + ": ";
        auto service = StartService();
        const std::string copy = dir.Path() + "/copy" + std::to_string(c.com) + ".bin";
        auto sensor = StartSensor(c.com, {"--baud", "921600", "--seconds", c.sending ? "8" : "4", "--copy", copy});
        if (!c.sending) {
            EXPECT_EQ(sensor->Wait(60), 0);
            ASSERT_TRUE(Until([&] { return Log().find(port + "line lost") != std::string::npos; })) << Log();
        }
        ASSERT_TRUE(Until([&] {
            const auto loose = FilesEnding(Folder(c.com), ".000");
            return !loose.empty() && fs::file_size(loose[0]) > 200000;
        })) << Log();
        fs::remove_all(Folder(c.com));
        // Told while the service runs on, whether or not bytes come.
        const std::string gone = "was deleted while recording";
        ASSERT_TRUE(Until([&] { return Log().find(gone) != std::string::npos; })) << Log();
        if (c.sending) {
            ASSERT_TRUE(Until([&] { return Log().find(port + "the folder " + Folder(c.com)) != std::string::npos; }))
                << Log();
            EXPECT_EQ(sensor->Wait(60), 0);
            ASSERT_TRUE(Until([&] { return Log().find(port + "line lost") != std::string::npos; })) << Log();
        }
        EXPECT_EQ(Terminate(*service), 0);

        // What went with the file is what the journal counts lost; the rest
        // is in the folder made again, from the byte after it.
        const std::string log = Log();
        const long long lost = FieldOf(log, gone, "KLB_FILE_LOST_BYTES");
        ASSERT_GE(lost, 200000) << log;
        EXPECT_EQ(FieldOf(log, "recording ended", "KLB_LOST_BYTES"), lost) << log;
        const std::string sent = ReadAll(copy);
        const auto recording = Recording(c.com);
        ASSERT_EQ(recording.count(".000"), 1u);
        const std::string& kept = recording.at(".000");
        EXPECT_EQ(static_cast<size_t>(lost) + kept.size(), sent.size());
        EXPECT_TRUE(sent.compare(static_cast<size_t>(lost), std::string::npos, kept) == 0);
        fs::remove(Err());
    }
}

TEST_F(ServiceTest, AServiceHeldStillSaysHowLongItDidNotReadAndWhatWaited)
{
    Settings({17});
    auto service = StartService();
    auto sensor = StartSensor(17, {"--baud", "921600", "--seconds", "60"});
    ASSERT_TRUE(Until([&] {
        const auto loose = FilesEnding(Folder(17), ".000");
        return !loose.empty() && fs::file_size(loose[0]) > 0;
    })) << Log();
    // Held while the sensor goes on sending: the line fills up meanwhile.
    service->Signal(SIGSTOP);
    const auto stopped = std::chrono::steady_clock::now();
    Until([&] { return std::chrono::steady_clock::now() - stopped > std::chrono::seconds(3); });
    service->Signal(SIGCONT);
    const std::string held = "COM17: the line was not read for at least";
    ASSERT_TRUE(Until([&] { return Log().find(held) != std::string::npos; })) << Log();
    EXPECT_EQ(Terminate(*service), 0);
    const std::string log = Log();
    EXPECT_GT(FieldOf(log, held, "KLB_HELD_MS"), 1000) << log;
    EXPECT_GT(FieldOf(log, held, "KLB_WAITING_BYTES"), 0) << log;
}

namespace {

int ConnectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

TEST_F(ServiceTest, TheLiveTapServesItsClientsAndDropsASlowOne)
{
    const int port = klbtest::FreeLoopbackPort();
    Settings({10}, "Tap=" + std::to_string(port) + "\r\nTapClients=2\r\n");
    auto service = StartService();
    ASSERT_TRUE(Until([&] { return Log().find("live tap on 127.0.0.1:" + std::to_string(port)) != std::string::npos; }))
        << Log();

    // A client that comes and vanishes (its connection reset) is seen to go.
    const int brief = ConnectTo(port);
    ASSERT_TRUE(Until([&] { return Log().find("KLB_TAP_CLIENTS=1") != std::string::npos; })) << Log();
    const linger reset{1, 0};
    ::setsockopt(brief, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(brief);
    ASSERT_TRUE(Until([&] { return Log().find("went away") != std::string::npos; })) << Log();

    // A reader that keeps up, and sends a command the sensor would answer.
    const int reader = ConnectTo(port);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::send(reader, "#RS\r\n", 5, MSG_NOSIGNAL), 5);
    std::string received;
    std::atomic<bool> stop{false};
    std::thread reading([&] {
        char buf[65536];
        while (!stop) {
            const ssize_t n = ::recv(reader, buf, sizeof buf, 0);
            if (n <= 0) break;
            received.append(buf, static_cast<size_t>(n));
        }
    });
    const int slow = ConnectTo(port);  // never reads
    ASSERT_TRUE(Until([&] { return Log().find("KLB_TAP_CLIENTS=2") != std::string::npos; })) << Log();
    const int third = ConnectTo(port);  // one too many
    ASSERT_TRUE(Until([&] { return Log().find("refused") != std::string::npos; })) << Log();
    ::close(third);

    const std::vector<std::string> options{"--seed", "3", "--count", "10000000"};  // 30 MB, as fast as it goes
    std::vector<std::string> fast = options;
    fast.push_back("--fast");
    auto sensor = StartSensor(10, fast);
    ASSERT_TRUE(Until([&] { return Log().find("read too slowly") != std::string::npos; }, 60)) << Log();
    ::close(slow);
    EXPECT_EQ(sensor->Wait(60), 0);
    ASSERT_TRUE(Until([&] { return Log().find("COM10: line lost") != std::string::npos; })) << Log();
    EXPECT_EQ(Terminate(*service), 0);
    stop = true;
    ::shutdown(reader, SHUT_RDWR);
    reading.join();
    ::close(reader);

    // The recording is whole: the slow client cost it nothing, and the
    // command went nowhere (the sensor would have answered it).
    const std::string sent = Stream(options);
    const auto recording = Recording(10);
    EXPECT_TRUE(recording.at(".000") == sent);
    EXPECT_EQ(sent.find("#RS"), std::string::npos);
    // The reader got the stream from where it joined, every byte.
    ASSERT_GT(received.size(), 1000000u);
    const size_t from = sent.find(received.substr(0, 4096));
    ASSERT_NE(from, std::string::npos);
    EXPECT_TRUE(sent.compare(from, received.size(), received) == 0);
}

namespace {

// Everything a socket receives until the other side closes it.
std::string ReadToEnd(int fd)
{
    std::string got;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return got;
        got.append(buf, static_cast<size_t>(n));
    }
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST_F(ServiceTest, ATapThatCannotListenIsTriedAgainAndThePortRecordsRegardless)
{
    // Something else holds the tap's port when the service starts.
    const int port = klbtest::FreeLoopbackPort();
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    Settings({15}, "Tap=" + std::to_string(port) + "\r\n");
    auto service = StartService();
    auto sensor = StartSensor(15, {"--baud", "921600", "--seconds", "120"});
    ASSERT_TRUE(Until([&] {
        return Log().find("live tap cannot listen on 127.0.0.1:" + std::to_string(port)) != std::string::npos;
    })) << Log();
    // It records all the same.
    ASSERT_TRUE(Until([&] {
        const auto loose = FilesEnding(Folder(15), ".000");
        return loose.size() == 1 && fs::file_size(loose[0]) > 100000;
    })) << Log();
    // Once the port is free the tap listens, and serves.
    ::close(holder);
    ASSERT_TRUE(Until([&] {
        return Log().find("COM15: live tap on 127.0.0.1:" + std::to_string(port)) != std::string::npos;
    })) << Log();
    const int client = ConnectTo(port);
    ASSERT_GE(client, 0);
    char byte = 0;
    EXPECT_EQ(::recv(client, &byte, 1, 0), 1);
    ::close(client);

    // A reload to a tap whose name does not resolve restarts the port (its
    // settings changed), which records again, its tap told and tried again.
    std::string text = ReadAll(Ini());
    text.replace(text.find("Tap=" + std::to_string(port)), 4 + std::to_string(port).size(),
                 "Tap=no-such-host.invalid:5099");
    WriteFile(Ini(), text);
    service->Signal(SIGHUP);
    ASSERT_TRUE(Until([&] { return Log().find("settings read again: recording COM15") != std::string::npos; }))
        << Log();
    // (However long the resolver takes to say no.)
    ASSERT_TRUE(
        Until([&] { return Log().find("cannot listen on no-such-host.invalid:5099") != std::string::npos; }, 120))
        << Log();
    ASSERT_TRUE(Until([&] {
        const auto loose = FilesEnding(Folder(15), ".000");
        return loose.size() == 1 && fs::file_size(loose[0]) > 100000;
    })) << Log();
    EXPECT_EQ(FilesEnding(Folder(15), ".Zip").size(), 1u);  // the first recording, finished
    EXPECT_TRUE(service->Running());
    EXPECT_EQ(Terminate(*service), 0) << Log();
}

TEST_F(ServiceTest, AClientThatStopsSendingStillReadsAndChurnIsCounted)
{
    const int port = klbtest::FreeLoopbackPort();
    Settings({16}, "Tap=" + std::to_string(port) + "\r\nTapClients=64\r\n");
    auto service = StartService();
    ASSERT_TRUE(Until([&] { return Log().find("live tap on 127.0.0.1:" + std::to_string(port)) != std::string::npos; }))
        << Log();
    auto sensor = StartSensor(16, {"--baud", "921600", "--seconds", "120"});

    // A client that says it sends no more is read from until it is gone.
    const int reader = ConnectTo(port);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::shutdown(reader, SHUT_WR), 0);
    std::string got;
    char buf[65536];
    while (got.size() < 200000) {
        const ssize_t n = ::recv(reader, buf, sizeof buf, 0);
        ASSERT_GT(n, 0) << Log();
        got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(Log().find("went away"), std::string::npos) << Log();

    // Clients that come and go by the hundred: a few lines, then counts.
    const int churn = 300;
    for (int k = 0; k < churn; ++k) {
        const int fd = ConnectTo(port);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ::close(reader);
    EXPECT_EQ(Terminate(*service), 0) << Log();
    const std::string log = Log();
    // (An interval may end while they come.)
    EXPECT_LE(Count(log, "live tap client") + Count(log, "live tap refused"), 3u * klbrec::LiveTap::kToldPerInterval)
        << log;
    // Every client is told or counted.
    uint64_t connected = 0, refused = 0;
    for (size_t at = log.find("KLB_TAP_CONNECTED="); at != std::string::npos;
         at = log.find("KLB_TAP_CONNECTED=", at + 1))
        connected += std::stoull(log.substr(at + 18));
    for (size_t at = log.find("KLB_TAP_REFUSED="); at != std::string::npos; at = log.find("KLB_TAP_REFUSED=", at + 1))
        refused += std::stoull(log.substr(at + 16));
    EXPECT_EQ(Count(log, " connected [") + connected + Count(log, "live tap refused") + refused, churn + 1u) << log;
}

TEST(LiveTapTest, AClientIsDroppedAfterAboutTheBacklogNotTheKernelsMegabytes)
{
    klbrec::LiveTap tap("COM1", 1);
    tap.Start("127.0.0.1", 0);
    ASSERT_TRUE(Until([&] { return tap.Port() != 0; }));
    // A client that never reads until it is dropped, with a small receive
    // buffer of its own, so that what it can read afterwards is what the
    // tap's side held.
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 32 << 10;
    ASSERT_EQ(::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(tap.Port());
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_TRUE(Until([&] { return tap.Clients() == 1; }));
    // Blocks handed over one by one, each taken by the socket as far as it
    // will before the next, until the client is dropped.
    const std::vector<uint8_t> block(16384, 0x5A);
    size_t sent = 0;
    while (tap.Dropped() == 0 && sent < (size_t{64} << 20)) {
        tap.Send(block.data(), block.size());
        sent += block.size();
        ASSERT_TRUE(Until([&] { return tap.Offered() == tap.Queued() || tap.Dropped() > 0; }));
    }
    ASSERT_EQ(tap.Dropped(), 1u);
    // What the client can still read is what the kernel held for it.
    const size_t held = ReadToEnd(client).size();
    ::close(client);
    EXPECT_LT(sent, klbrec::LiveTap::kMaxBacklog + (size_t{1} << 20)) << held << " bytes were in the kernel";
    EXPECT_LT(held, size_t{512} << 10);
}

TEST_F(ServiceTest, TheHostTimeOfEveryByteIsWithinACycleOfWhenTheSensorSentIt)
{
    Settings({13});
    auto service = StartService();
    // Noise every half second: each burst's offset and host time are in the
    // simulator's log, and it lands somewhere in the middle of a block.
    const std::string log = dir.Path() + "/faults13.log", copy = dir.Path() + "/copy13.bin";
    auto sensor = StartSensor(
        13, {"--baud", "921600", "--seconds", "5", "--noise-every", "0.5", "--fault-log", log, "--copy", copy});
    EXPECT_EQ(sensor->Wait(60), 0);
    ASSERT_TRUE(Until([&] { return Log().find("COM13: line lost") != std::string::npos; })) << Log();
    EXPECT_EQ(Terminate(*service), 0);

    const auto zips = FilesEnding(Folder(13), ".Zip");
    ASSERT_EQ(zips.size(), 1u);
    klb::TZipReader zip;
    ASSERT_TRUE(zip.Open(zips[0]));
    const std::vector<int32_t> data = klb::DataEntries(zip);
    ASSERT_FALSE(data.empty());
    klb::TTimeIndex index;
    ASSERT_EQ(klb::ReadTimeIndex(zip, data[0], index), klb::TimeIndexStatus::Read) << index.Reason();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(zip.ReadEntry(data[0], bytes));
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == ReadAll(copy));  // the service's line began at the start

    std::istringstream events(ReadAll(log));
    std::string line;
    int bursts = 0;
    while (std::getline(events, line)) {
        std::istringstream f(line);
        int64_t utc = 0, mono = 0;
        std::string kind;
        uint64_t offset = 0;
        f >> utc >> mono >> kind >> offset;
        if (kind != "noise") continue;
        ++bursts;
        // The block holding the burst's first byte was handed over after the
        // burst was sent, and within a cycle of the workstation (150 ms).
        const klb::TimeRow& row = index.Rows()[index.RowAt(offset)];
        EXPECT_GE(row.UtcMs, utc - 20) << line;
        EXPECT_LE(row.UtcMs, utc + 150) << line;
    }
    EXPECT_GE(bursts, 6);
}

TEST_F(ServiceTest, ANetworkSerialServerThatGoesAndComesBackIsAGapLikeAnUnplug)
{
    if (klbtest::Ser2netProgram().empty()) GTEST_SKIP() << "ser2net is not installed";
    // The sensor behind a network serial server (RFC 2217 on 127.0.0.1).
    auto sensor = StartSensor(14, {"--baud", "921600", "--seconds", "60"});
    ASSERT_TRUE(Until([&] { return fs::exists(Link(14)); }));
    klbtest::Ser2net server(fs::canonical(Link(14)).string(), dir.Path(), "921600n81");
    ASSERT_TRUE(server.Running());
    Settings({14});
    std::string text = ReadAll(Ini());
    text.replace(text.find(Link(14)), Link(14).size(), server.TelnetAddress());
    WriteFile(Ini(), text);
    auto service = StartService();
    auto recordedBytes = [&] {
        const auto loose = FilesEnding(Folder(14), ".000");
        return loose.empty() ? uintmax_t{0} : fs::file_size(loose[0]);
    };
    ASSERT_TRUE(Until([&] { return Log().find("COM14: " + server.TelnetAddress() + " open") != std::string::npos; }))
        << Log();
    // The server dies (its connection with it) and is started again.
    server.Stop();
    ASSERT_TRUE(Until([&] { return Log().find("COM14: line lost") != std::string::npos; })) << Log();
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(Until([&] { return Log().find("COM14: line back after") != std::string::npos; })) << Log();
    // Recording goes on in the same file.
    const uintmax_t before = recordedBytes();
    ASSERT_TRUE(Until([&] { return recordedBytes() > before + 200000; })) << Log();
    EXPECT_EQ(Terminate(*service), 0);
    const std::string side = klb::GbkToUtf8(Recording(14).at(".txt"));
    EXPECT_EQ(side.find("COM14 断开"), 0u) << side;
    EXPECT_EQ(side.find("（设备未恢复）"), std::string::npos) << side;
}

namespace {

// A network serial server on 127.0.0.1 whose device is missing: it accepts
// every client, says `words` (or nothing) and closes, as ser2net does. Made
// honest, it keeps the next client and sends it `honest` over two seconds.
class ComplainingServer {
public:
    ComplainingServer(std::string words, std::string honest) : words_(std::move(words)), honest_(std::move(honest))
    {
        fd_ = klbtest::ListenOnLoopback(8, port_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~ComplainingServer()
    {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::string Address() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
    int Accepted() const { return accepted_; }
    void BeHonest() { honest_now_ = true; }
    bool HonestSent() const { return honestSent_; }

private:
    void Serve()
    {
        while (!stop_) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            ++accepted_;
            if (!honest_now_) {
                if (!words_.empty()) ::send(c, words_.data(), words_.size(), MSG_NOSIGNAL);
                ::close(c);
                continue;
            }
            const size_t piece = honest_.size() / 40;
            for (size_t at = 0; at < honest_.size() && !stop_; at += piece) {
                ::send(c, honest_.data() + at, std::min(piece, honest_.size() - at), MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            honestSent_ = true;
            while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::close(c);
        }
    }
    const std::string words_, honest_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false}, honest_now_{false}, honestSent_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

}  // namespace

// A server that accepts and closes at once is no line that opened: one
// report, a slowing pace, none of its words in the recording, no gap lines;
// when it serves again, every byte of the line is recorded from the first.
TEST_F(ServiceTest, AServerThatClosesAtOnceIsOneReportAtASlowingPaceAndNotRecorded)
{
    const std::string sensor = Stream({"--seed", "3", "--count", "3000"});
    for (const std::string& words :
         {std::string("Device open failure: No such file or directory\r\n"), std::string()}) {
        SCOPED_TRACE(words.empty() ? "closes without a word" : "says why and closes");
        ComplainingServer server(words, sensor);
        Settings({15});
        std::string text = ReadAll(Ini());
        text.replace(text.find(Link(15)), Link(15).size(), server.Address());
        WriteFile(Ini(), text);
        fs::remove(Err());
        auto service = StartService();
        // A few attempts; a hot loop makes them by the thousand.
        ASSERT_TRUE(Until([&] { return server.Accepted() >= 4; }, 60)) << Log();
        std::string log = Log();
        EXPECT_EQ(Count(log, "COM15: " + server.Address() + " cannot be opened"), 1u) << log;
        EXPECT_EQ(Count(log, "line lost"), 0u) << log;
        EXPECT_EQ(Count(log, "line back"), 0u) << log;
        EXPECT_EQ(Count(log, server.Address() + " open"), 0u) << log;
        if (!words.empty()) {
            EXPECT_NE(log.find("bytes it sent not recorded"), std::string::npos) << log;
        }

        server.BeHonest();
        ASSERT_TRUE(Until([&] { return server.HonestSent(); }, 60)) << Log();
        ASSERT_TRUE(Until([&] { return Log().find(server.Address() + " open") != std::string::npos; })) << Log();
        EXPECT_EQ(Terminate(*service), 0);
        log = Log();
        if (!words.empty()) {
            EXPECT_NE(log.find("bytes from connections that ended at once not recorded"), std::string::npos) << log;
        }
        const auto recording = Recording(15);
        EXPECT_TRUE(recording.at(".000") == sensor) << recording.at(".000").size() << " bytes against " << sensor.size()
                                                    << ": " << recording.at(".000").substr(0, 80);
        EXPECT_EQ(recording.count(".txt") ? recording.at(".txt") : std::string(), "") << "no gap lines";
        for (const auto& f : FilesEnding(Folder(15), ".Zip")) fs::remove(f);
    }
}

TEST_F(ServiceTest, SighupRestartsOnlyThePortWhoseSettingsChanged)
{
    Settings({11, 12});
    auto service = StartService();
    auto first = StartSensor(11, {"--baud", "921600", "--seconds", "60"});
    auto second = StartSensor(12, {"--baud", "921600", "--seconds", "60"});
    ASSERT_TRUE(Until([&] {
        return FilesEnding(Folder(11), ".000").size() == 1 && FilesEnding(Folder(12), ".000").size() == 1;
    })) << Log();
    const std::string kept = FilesEnding(Folder(12), ".000")[0];
    std::string text = ReadAll(Ini());
    text.replace(text.find("Name=port11"), 11, "Name=moved");
    WriteFile(Ini(), text);
    service->Signal(SIGHUP);
    ASSERT_TRUE(Until([&] { return Log().find("settings read again") != std::string::npos; })) << Log();
    EXPECT_EQ(FilesEnding(Folder(12), ".000"), std::vector<std::string>{kept});  // untouched, still recording
    EXPECT_EQ(FilesEnding(Folder(11), ".Zip").size(), 1u);  // the old recording finished
    ASSERT_TRUE(Until([&] { return FilesEnding(Folder(11), ".000").size() == 1; })) << Log();
    EXPECT_NE(FilesEnding(Folder(11), ".000")[0].find("/moved-"), std::string::npos);
    // A settings file broken meanwhile changes nothing.
    WriteFile(Ini(), "[Record.COM11]\r\nBaud=x\r\n");
    service->Signal(SIGHUP);
    ASSERT_TRUE(Until([&] { return Log().find("settings not taken") != std::string::npos; })) << Log();
    EXPECT_TRUE(service->Running());
    EXPECT_EQ(Terminate(*service), 0);
}
