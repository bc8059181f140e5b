#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs `body` in a child process and gives its exit code (128 + the signal
// when it was killed). A child still running after a generous minute is
// ended by an alarm, and one that eats memory without end stops at a
// gigabyte, so a read that never finishes fails the test instead of holding
// the suite or the machine.
int InChild(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::alarm(60);
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's shadow memory needs more address space
        const struct rlimit memory {1ul << 30, 1ul << 30};
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class IniFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string path = dir.filePath(QStringLiteral("klbws.ini")).toStdString();

    void WriteRaw(const std::string& bytes) const
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string ReadRaw() const
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(IniFileTest, MissingFileOrKeyGivesTheDefaults)
{
    klb::IniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("Main", "BandRate", 115200), 115200);
    EXPECT_EQ(ini.ReadString("Main", "LaserPath", "none"), "none");
    EXPECT_FALSE(ini.KeyExists("Main", "BandRate"));

    WriteRaw("[Main]\r\nDisMax=30000\r\n");
    klb::IniFile present(path);
    EXPECT_EQ(present.ReadInteger("Main", "SumCount", 2), 2);
    EXPECT_EQ(present.ReadInteger("Other", "DisMax", 7), 7);
    EXPECT_EQ(present.ReadInteger("Main", "DisMax", 7), 30000);
}

TEST_F(IniFileTest, IntegerValues)
{
    struct Case {
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {"115200", 115200}, {" -5 ", -5},     {"+12", 12},         {"$10", 16},
        {"0x1F", 31},       {"0xFFFFFFFF", -1}, {"2147483647", 2147483647},
        {"abc", -99},       {"12abc", -99},   {"", -99},           {"2147483648", -99},
        {"99999999999", -99}, {"-", -99},     {"0x", -99},         {"1 2", -99},
    };
    for (const Case& c : cases) {
        WriteRaw(std::string("[Main]\r\nValue=") + c.text + "\r\n");
        klb::IniFile ini(path);
        EXPECT_EQ(ini.ReadInteger("Main", "Value", -99), c.expected) << "value text \"" << c.text << '"';
    }
}

TEST_F(IniFileTest, ValuesRoundTripRaw)
{
    {
        klb::IniFile ini(path);
        EXPECT_TRUE(ini.WriteString("Main", "LaserPath", "D:\\data\\run.Zip"));
        EXPECT_TRUE(ini.WriteInteger("Main", "DisMax", -30000));
        EXPECT_TRUE(ini.WriteString("Main", "Note", "a=b;c #d"));
        EXPECT_TRUE(ini.WriteString("Main", "Chinese", "澄岳 /home/操作员/x.Zip"));
    }
    klb::IniFile ini(path);
    EXPECT_EQ(ini.ReadString("Main", "LaserPath", ""), "D:\\data\\run.Zip");
    EXPECT_EQ(ini.ReadInteger("Main", "DisMax", 0), -30000);
    EXPECT_EQ(ini.ReadString("Main", "Note", ""), "a=b;c #d");
    EXPECT_EQ(ini.ReadString("Main", "Chinese", ""), "澄岳 /home/操作员/x.Zip");
    EXPECT_EQ(ReadRaw(), "[Main]\r\nLaserPath=D:\\data\\run.Zip\r\nDisMax=-30000\r\nNote=a=b;c #d\r\n"
                         "Chinese=澄岳 /home/操作员/x.Zip\r\n");
}

// The original program wrote texts in GBK, this one writes UTF-8; a text
// written back unchanged keeps the bytes it came in.
TEST_F(IniFileTest, TextsReadAsUtf8OrGbkAndKeepTheirBytesUnlessChanged)
{
    const std::string gbk = "D:\\\xCA\xFD\xBE\xDD\\\xC2\xB7\xBE\xB6.Zip";  // D:\数据\路径.Zip
    struct Case {
        const char* what;
        std::string stored, text, written, bytesAfter;
    };
    const Case cases[] = {
        {"GBK unchanged", gbk, "D:\\数据\\路径.Zip", "D:\\数据\\路径.Zip", gbk},
        {"GBK changed", gbk, "D:\\数据\\路径.Zip", "D:\\数据\\新.Zip", "D:\\数据\\新.Zip"},
        {"UTF-8 unchanged", "/home/操作员/x.Zip", "/home/操作员/x.Zip", "/home/操作员/x.Zip", "/home/操作员/x.Zip"},
        {"ASCII emptied", "/data/run.Zip", "/data/run.Zip", "", ""},
    };
    for (const Case& c : cases) {
        WriteRaw("[Main]\r\nLaserPath=" + c.stored + "\r\nDisMax=1\r\n");
        klb::IniFile ini(path);
        EXPECT_EQ(ini.ReadText("Main", "LaserPath", "?"), c.text) << c.what;
        EXPECT_TRUE(ini.WriteText("Main", "LaserPath", c.written)) << c.what;
        EXPECT_EQ(ReadRaw(), "[Main]\r\nLaserPath=" + c.bytesAfter + "\r\nDisMax=1\r\n") << c.what;
    }
    klb::IniFile ini(path);
    EXPECT_EQ(ini.ReadText("Main", "Missing", "默认"), "默认");
    EXPECT_TRUE(ini.WriteText("Main", "Missing", ""));
    EXPECT_TRUE(ini.KeyExists("Main", "Missing"));
}

// The file is the operator's and may be anything. Only a regular file of at
// most kMaxFileBytes is read; anything else reads as empty, is never
// written, and says why. Each load runs in a child process (InChild), as a
// FIFO would block an ordinary open and /dev/zero never ends.
TEST_F(IniFileTest, OnlyARegularFileOfASettingsFilesSizeIsReadOrWritten)
{
    const std::string head = "[Main]\r\nDisMax=5\r\n;";
    const size_t limit = klb::IniFile::kMaxFileBytes;
    struct Case {
        const char* what;
        std::function<bool(const std::string&)> make;
        bool refused;
    };
    const auto fileOf = [&](size_t size) {
        return [&head, size](const std::string& p) {
            std::ofstream(p, std::ios::binary) << head + std::string(size - head.size(), ';');
            return true;
        };
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, true},
        {"a link to /dev/zero", [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; }, true},
        {"a folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0; }, true},
        {"a file one byte over the limit", fileOf(limit + 1), true},
        {"a file of just the limit", fileOf(limit), false},
    };
    for (const Case& c : cases) {
        const std::string p = dir.filePath(QStringLiteral("case%1.ini").arg(&c - cases)).toStdString();
        ASSERT_TRUE(c.make(p)) << c.what;
        struct stat before {};
        ASSERT_EQ(::lstat(p.c_str(), &before), 0);
        const int code = InChild([&] {
            klb::IniFile ini(p);
            if (!c.refused) return ini.ReadInteger("Main", "DisMax", 7) == 5 && !ini.Refused() ? 0 : 1;
            if (ini.ReadInteger("Main", "DisMax", 7) != 7) return 2;
            if (!ini.Refused() || ini.RefusalText().empty()) return 3;
            if (ini.WriteInteger("Main", "DisMax", 9) || ini.WriteText("Main", "LaserPath", "x")) return 4;
            return ini.LastErrorText() == ini.RefusalText() ? 0 : 5;
        });
        EXPECT_EQ(code, 0) << c.what;
        struct stat after {};
        ASSERT_EQ(::lstat(p.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
        EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
        if (c.refused) {
            EXPECT_EQ(after.st_size, before.st_size) << c.what;
        }
    }
}

TEST_F(IniFileTest, SectionsAndKeysMatchWithoutCase)
{
    WriteRaw("[MAIN]\r\nbandrate=9600\r\n");
    klb::IniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("Main", "BandRate", 0), 9600);
    EXPECT_TRUE(ini.WriteInteger("main", "BANDRATE", 19200));
    // The existing line is updated in place, keeping the file's spelling.
    EXPECT_EQ(ReadRaw(), "[MAIN]\r\nbandrate=19200\r\n");
}

TEST_F(IniFileTest, WritesKeepForeignLinesAndAppendInOrder)
{
    WriteRaw("; written by hand\n"
             "[IAP]\n"
             "Port=3\n"
             "\n"
             "[Main]\n"
             "stat=lab 2\n"
             "BandRate=9600\n"
             "\n"
             "[HisFile]\n"
             "File0=/tmp/a.bin\n");
    klb::IniFile ini(path);
    EXPECT_EQ(ini.ReadString("Main", "stat", ""), "lab 2");
    ASSERT_TRUE(ini.WriteInteger("Main", "BandRate", 115200));
    ASSERT_TRUE(ini.WriteInteger("Main", "DisMax", 30000));
    ASSERT_TRUE(ini.WriteInteger("Main", "SumCount", 2));
    ASSERT_TRUE(ini.WriteString("Main", "LaserPath", ""));
    ASSERT_TRUE(ini.WriteString("New", "Key", "v"));
    EXPECT_EQ(ReadRaw(),
              "; written by hand\r\n"
              "[IAP]\r\n"
              "Port=3\r\n"
              "\r\n"
              "[Main]\r\n"
              "stat=lab 2\r\n"
              "BandRate=115200\r\n"
              "DisMax=30000\r\n"
              "SumCount=2\r\n"
              "LaserPath=\r\n"
              "\r\n"
              "[HisFile]\r\n"
              "File0=/tmp/a.bin\r\n"
              "\r\n"
              "[New]\r\n"
              "Key=v\r\n");
    EXPECT_EQ(ini.ReadSectionKeys("Main"),
              (std::vector<std::string>{"stat", "BandRate", "DisMax", "SumCount", "LaserPath"}));
}

TEST_F(IniFileTest, AByteOrderMarkDoesNotHideTheFirstSection)
{
    WriteRaw("\xEF\xBB\xBF[Main]\r\nDisMax=4000\r\n");
    EXPECT_EQ(klb::IniFile(path).ReadInteger("Main", "DisMax", 0), 4000);
}

TEST_F(IniFileTest, AByteOrderMarkIsWrittenBackSoThatNothingChangesItsMeaning)
{
    // The mark is taken off the first line when read; a write puts it back,
    // or a second mark (part of the first line, so no section header) would
    // become the first and make that line a section.
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"one mark", "\xEF\xBB\xBF[Main]\r\nBaud=9600\r\n"},
        {"two marks", "\xEF\xBB\xBF\xEF\xBB\xBF[main]\r\nport=7\r\n[ Main ]\r\nBaud=9600\r\n"},
        {"no mark", "[Main]\r\nBaud=9600\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteRaw(c.file);
        klb::IniFile ini(path);
        ASSERT_EQ(ini.ReadString("Main", "Baud", ""), "9600");
        ASSERT_TRUE(ini.WriteString("Other", "Key", "1"));
        EXPECT_EQ(klb::IniFile(path).ReadString("Main", "Baud", ""), "9600");
        EXPECT_EQ(ReadRaw().compare(0, c.file.size(), c.file), 0) << "the file's own bytes come first, as they were";
    }
}

TEST_F(IniFileTest, CrLfFileReadsWithoutCarriageReturns)
{
    WriteRaw("[Main]\r\nLaserPath=/data/run.Zip\r\nDisMax=500\r\n[IAP]\r\nx=1");
    klb::IniFile ini(path);
    EXPECT_EQ(ini.ReadString("Main", "LaserPath", ""), "/data/run.Zip");
    EXPECT_EQ(ini.ReadInteger("Main", "DisMax", 0), 500);
    EXPECT_EQ(ini.ReadInteger("IAP", "x", 0), 1);
}

TEST_F(IniFileTest, TwoHoldersOfTheSameFileDoNotLoseEachOthersWrites)
{
    // The main window reads its settings at start and writes them at exit;
    // the upgrade window writes its own section in between.
    klb::IniFile mainWindow(path);
    klb::IniFile upgradeWindow(path);
    ASSERT_TRUE(upgradeWindow.WriteInteger("IAP", "Port", 4));
    ASSERT_TRUE(mainWindow.WriteInteger("Main", "BandRate", 9600));
    ASSERT_TRUE(mainWindow.DeleteKey("Main", "Missing"));

    klb::IniFile fresh(path);
    EXPECT_EQ(fresh.ReadInteger("IAP", "Port", 0), 4);
    EXPECT_EQ(fresh.ReadInteger("Main", "BandRate", 0), 9600);
}

TEST_F(IniFileTest, DeleteKeyRemovesOnlyThatKey)
{
    WriteRaw("[Main]\r\nA=1\r\nB=2\r\n[Other]\r\nA=3\r\n");
    klb::IniFile ini(path);
    ASSERT_TRUE(ini.DeleteKey("main", "a"));
    EXPECT_EQ(ReadRaw(), "[Main]\r\nB=2\r\n[Other]\r\nA=3\r\n");
}

TEST_F(IniFileTest, ALinkedSettingsFileStaysLinkedAndKeepsItsPermissions)
{
    // Settings kept elsewhere and linked beside the executable, readable by
    // its owner and group only.
    const std::string real = dir.filePath(QStringLiteral("shared.ini")).toStdString();
    {
        std::ofstream out(real, std::ios::binary);
        out << "[IAP]\r\nPort=3\r\n";
    }
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(::symlink(real.c_str(), path.c_str()), 0);

    klb::IniFile ini(path);
    ASSERT_TRUE(ini.WriteInteger("Main", "BandRate", 9600));

    struct stat link {}, target {};
    ASSERT_EQ(::lstat(path.c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link was replaced by a plain file";
    ASSERT_EQ(::stat(real.c_str(), &target), 0);
    EXPECT_EQ(target.st_mode & 07777, 0640u);
    EXPECT_EQ(klb::IniFile(real).ReadInteger("Main", "BandRate", 0), 9600);
    EXPECT_EQ(klb::IniFile(real).ReadInteger("IAP", "Port", 0), 3);
}

TEST_F(IniFileTest, WriteToAnUnwritablePlaceFails)
{
    klb::IniFile ini(dir.filePath(QStringLiteral("missing/dir/x.ini")).toStdString());
    EXPECT_FALSE(ini.WriteInteger("Main", "BandRate", 1));
}


TEST_F(IniFileTest, AReadOnlyFileIsLeftAloneAndTheFailureExplained)
{
    WriteRaw("[Main]\r\nBandRate=9600\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    klb::IniFile ini(path);
    EXPECT_FALSE(ini.WriteInteger("Main", "BandRate", 115200));
    EXPECT_FALSE(ini.LastErrorText().empty());
    EXPECT_EQ(ReadRaw(), "[Main]\r\nBandRate=9600\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

// An installation owned by another user: the folder may not be written, the
// settings file in it may. Run as that operator in a child process (tests
// run as root, whom folder permissions do not stop).
TEST_F(IniFileTest, AWritableFileInAFolderThatIsNotIsWrittenInPlace)
{
    const std::string folder = dir.filePath(QStringLiteral("install")).toStdString();
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string file = folder + "/klbws.ini";
    {
        std::ofstream out(file, std::ios::binary);
        out << "[IAP]\r\nPort=3\r\n";
    }
    const uid_t operatorUid = ::geteuid() == 0 ? 65534 : ::geteuid();
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(file.c_str(), operatorUid, 65534), 0);
        ASSERT_EQ(::chmod(dir.path().toStdString().c_str(), 0755), 0);
    } else {
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(operatorUid) != 0)) ::_exit(3);
        klb::IniFile ini(file);
        ::_exit(ini.WriteInteger("Main", "BandRate", 9600) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(folder.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(klb::IniFile(file).ReadInteger("Main", "BandRate", 0), 9600);
    EXPECT_EQ(klb::IniFile(file).ReadInteger("IAP", "Port", 0), 3);
}

}  // namespace
