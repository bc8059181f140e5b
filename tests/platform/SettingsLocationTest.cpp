/*
 * Checks how the program chooses its settings file: beside the executable where that can be
 * written, else in the operator's configuration folder. The fixture points XDG_CONFIG_HOME into a
 * temporary folder, each of its tests lays out what stands beside the executable, and the chosen
 * path and the bytes on disk are then compared. Where the permissions of the install folder
 * matter, the choice runs in a forked child as an ordinary user, and the parent judges its exit
 * code and the files it left.
 */
#include "platform/SettingsLocation.h"

#include "platform/IniFile.h"
#include "platform/PortMap.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Sets or clears an environment variable for one scope.
class EnvVar {
public:
    // Keeps only the pointer to the name, so the name must outlive the object; the callers here
    // pass literals. The value may be a temporary, since setenv copies it.
    EnvVar(const char* name, const char* value) : name_(name)
    {
        // Copied before the variable is changed, because the text getenv points at may not survive
        // setenv or unsetenv.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~EnvVar()
    {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    // Empty when the variable was unset, which differs from being set to an empty string; the
    // destructor needs this to choose between unsetenv and setenv.
    std::optional<std::string> old_;
};

// A file that cannot be opened gives an empty string, just as an empty file does, so tests that
// care about the difference ask Exists().
std::string ReadRaw(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteRaw(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool Exists(const std::string& path)
{
    // lstat does not follow links, so a link counts as existing even when its target is missing.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(SettingsLocationPathTest, ExecutableAndOperatorPaths)
{
    // An extension is looked for only after the last slash: ".bin" is replaced, while the dot in
    // the folder name "klb.d" stays.
    EXPECT_EQ(klb::IniPathFor("/opt/klb/klbws"), "/opt/klb/klbws.ini");
    EXPECT_EQ(klb::IniPathFor("/opt/klb/klbws.bin"), "/opt/klb/klbws.ini");
    EXPECT_EQ(klb::IniPathFor("/opt/klb.d/klbws"), "/opt/klb.d/klbws.ini");
    EXPECT_EQ(klb::IniPathFor("klbws"), "klbws.ini");

    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/srv/cfg", "/home/op", "/srv/cfg/klbws/klbws.ini"},
        {"/srv/cfg/", "/home/op", "/srv/cfg/klbws/klbws.ini"},
        {"cfg", "/home/op", "/home/op/.config/klbws/klbws.ini"},  // relative: ignored
        {"", "/home/op", "/home/op/.config/klbws/klbws.ini"},
        {nullptr, "/home/op", "/home/op/.config/klbws/klbws.ini"},
    };
    for (const Case& c : cases) {
        // Both are restored at the end of each round, so no case sees the variables of the one
        // before.
        EnvVar xdg("XDG_CONFIG_HOME", c.xdg);
        EnvVar home("HOME", c.home);
        EXPECT_EQ(klb::OperatorSettingsPath(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

// An install folder holding the executable's settings file, and an
// operator's configuration folder, both in a temporary folder.
class SettingsLocationTest : public ::testing::Test {
protected:
    // Must stay the first member: the paths below are built from it in declaration order, and it
    // is destroyed last, after the environment has been restored.
    QTemporaryDir dir;
    std::string install = dir.filePath(QStringLiteral("install")).toStdString();
    std::string beside = install + "/klbws.ini";
    std::string config = dir.filePath(QStringLiteral("config")).toStdString();
    std::string own = config + "/klbws/klbws.ini";
    EnvVar xdg{"XDG_CONFIG_HOME", config.c_str()};

    // Makes only the install folder. The configuration folder is left missing, so a test can tell
    // whether choosing a path created it.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(::mkdir(install.c_str(), 0755), 0);
    }

    // Runs `body` in a child process as an ordinary operator: uid 65534 when
    // the test runs as root (for whom folder permissions stop nothing), else
    // this user. `prepare` gets the operator's uid to hand files over to it
    // before the install folder is closed to writes. Returns the exit code.
    int AsOperator(const std::function<void(uid_t)>& prepare, const std::function<int()>& body)
    {
        const bool root = ::geteuid() == 0;
        const uid_t op = root ? 65534 : ::geteuid();
        if (root) {
            ::chmod(dir.path().toStdString().c_str(), 0755);
            ::mkdir(config.c_str(), 0755);
            // Codes 90 to 94 are this helper's own failures, kept apart from the small numbers the
            // bodies return.
            if (::chown(config.c_str(), op, 65534) != 0) return 90;
        }
        prepare(op);
        // As root no chmod is needed: the folder belongs to root with mode 0755, so uid 65534
        // cannot write in it anyway.
        if (!root && ::chmod(install.c_str(), 0555) != 0) return 91;
        const pid_t child = ::fork();
        if (child < 0) return 92;
        if (child == 0) {
            // The group goes first, because after setuid has given up root, setgid would be
            // refused. The child leaves through _exit, so it never returns into the test runner or
            // runs the exit handlers it inherited.
            if (root && (::setgid(65534) != 0 || ::setuid(op) != 0)) ::_exit(93);
            ::_exit(body());
        }
        int status = 0;
        // The outcome is kept while the folder gets its mode back, whatever became of the child. A
        // child ended by a signal has no exit code and is reported as 94.
        const bool waited = ::waitpid(child, &status, 0) == child;
        ::chmod(install.c_str(), 0755);
        return waited && WIFEXITED(status) ? WEXITSTATUS(status) : 94;
    }
};

TEST_F(SettingsLocationTest, StaysBesideTheExecutableWhereThatCanBeWritten)
{
    // Portable use or a build folder: no file yet in a writable folder.
    EXPECT_EQ(klb::ChooseSettingsPath(beside), beside);
    WriteRaw(beside, "[Main]\r\nBandRate=9600\r\n");
    EXPECT_EQ(klb::ChooseSettingsPath(beside), beside);
    EXPECT_FALSE(Exists(config)) << "nothing is made in the operator's folder";
}

TEST_F(SettingsLocationTest, AReadOnlyFileSendsTheSettingsToTheOperatorsFolderStartingAsItsCopy)
{
    const std::string shipped = "[Main]\r\nBandRate=9600\r\n[Ports]\r\nCOM7=/dev/ttyKLB\r\n";
    WriteRaw(beside, shipped);
    ASSERT_EQ(::chmod(beside.c_str(), 0444), 0);

    EXPECT_EQ(klb::ChooseSettingsPath(beside), own);
    struct stat st {};
    ASSERT_EQ(::stat((config + "/klbws").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(ReadRaw(own), shipped);

    klb::IniFile ini(own);
    // Makes the operator's file differ from the shipped one, 115200 against 9600, so that a second
    // copy over it would show in the reads below.
    EXPECT_TRUE(ini.WriteInteger("Main", "BandRate", 115200));
    EXPECT_EQ(ReadRaw(beside), shipped);

    // Once the operator has a file of their own, it is never replaced.
    EXPECT_EQ(klb::ChooseSettingsPath(beside), own);
    EXPECT_EQ(klb::IniFile(own).ReadInteger("Main", "BandRate", 0), 115200);
    EXPECT_EQ(klb::IniFile(own).ReadString("Ports", "COM7", ""), "/dev/ttyKLB");
}

TEST_F(SettingsLocationTest, SomethingOtherThanAFileBesideTheExecutableIsNeitherUsedNorRead)
{
    ASSERT_EQ(::mkfifo(beside.c_str(), 0666), 0);  // a read would block forever
    EXPECT_EQ(klb::ChooseSettingsPath(beside), own);
    EXPECT_FALSE(Exists(own));
    // Nothing exists at the chosen path yet, so this shows that the path can really be saved to.
    EXPECT_TRUE(klb::IniFile(own).WriteInteger("Main", "SumCount", 4));
}

// Something beside the executable that cannot be a settings file is passed
// over as an unwritable file is, and named for the operator; it is neither
// copied nor changed.
TEST_F(SettingsLocationTest, ASettingsFileThatCannotBeOneIsPassedOverAndNamed)
{
    struct Case {
        const char* what;
        std::function<bool()> make;
    };
    const Case cases[] = {
        {"a FIFO", [&] { return ::mkfifo(beside.c_str(), 0666) == 0; }},
        {"a link to /dev/zero", [&] { return ::symlink("/dev/zero", beside.c_str()) == 0; }},
        {"a file over the size limit",
         [&] {
             // The two lines take 8 and 10 bytes, so the file is 18 bytes longer than
             // kMaxFileBytes.
             WriteRaw(beside, "[Main]\r\nDisMax=5\r\n" + std::string(klb::IniFile::kMaxFileBytes, ';'));
             return true;
         }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.make()) << c.what;
        struct stat before {};
        // Describes the entry itself, so for the link the mode and size compared are those of the
        // link and not of /dev/zero.
        ASSERT_EQ(::lstat(beside.c_str(), &before), 0);
        const klb::SettingsChoice choice = klb::ChooseSettings(beside);
        EXPECT_EQ(choice.path, own) << c.what;
        EXPECT_EQ(choice.refusedPath, beside) << c.what;
        EXPECT_EQ(choice.refusedWhy, klb::IniFile(beside).RefusalText()) << c.what;
        EXPECT_FALSE(choice.refusedWhy.empty()) << c.what;
        EXPECT_TRUE(choice.fallbackProblem.empty()) << c.what;
        EXPECT_FALSE(Exists(own)) << c.what << ": copied";
        struct stat after {};
        ASSERT_EQ(::lstat(beside.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
        EXPECT_EQ(after.st_size, before.st_size) << c.what;
        // mkfifo and symlink fail on a name that is taken, so the next case needs it free.
        ASSERT_EQ(::unlink(beside.c_str()), 0);
    }
}

TEST_F(SettingsLocationTest, AConfigurationVariableNamingAFileIsNamedWhenTheSettingsCannotGoThere)
{
    WriteRaw(beside, "[Main]\r\n");
    ASSERT_EQ(::chmod(beside.c_str(), 0444), 0);
    // With a plain file at this path, no folder can be made below it, and the attempt fails with
    // ENOTDIR.
    WriteRaw(config, "a file where the configuration folder should be");
    const klb::SettingsChoice choice = klb::ChooseSettings(beside);
    EXPECT_EQ(choice.path, beside);
    EXPECT_TRUE(choice.refusedPath.empty());
    // The folder that was wanted, and the file standing in its way.
    EXPECT_NE(choice.fallbackProblem.find(config + "/klbws"), std::string::npos) << choice.fallbackProblem;
    // The system's reason follows a full-width colon; taking it from strerror keeps the check
    // independent of the C library's wording.
    EXPECT_NE(choice.fallbackProblem.find(config + "：" + std::strerror(ENOTDIR)), std::string::npos)
        << choice.fallbackProblem;
}

TEST_F(SettingsLocationTest, WithoutAnyWritablePlaceTheFileBesideTheExecutableStays)
{
    WriteRaw(beside, "[Main]\r\n");
    ASSERT_EQ(::chmod(beside.c_str(), 0444), 0);
    WriteRaw(config, "a file where the configuration folder should be");
    EXPECT_EQ(klb::ChooseSettingsPath(beside), beside);
}

TEST_F(SettingsLocationTest, AnInstalledProgramsSettingsAreSavedInTheOperatorsFolder)
{
    const std::string besidePath = beside, ownPath = own;
    const int code = AsOperator([](uid_t) {},
                                [&] {
                                    const std::string chosen = klb::ChooseSettingsPath(besidePath);
                                    // The exit code tells the failures apart: 1 for a wrong path,
                                    // 2 for a failed save.
                                    if (chosen != ownPath) return 1;
                                    return klb::IniFile(chosen).WriteInteger("Main", "DisMax", 12345) ? 0 : 2;
                                });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(Exists(beside));
    EXPECT_EQ(klb::IniFile(own).ReadInteger("Main", "DisMax", 0), 12345);
}

TEST_F(SettingsLocationTest, AWritableFileInAProtectedFolderIsKept)
{
    const std::string besidePath = beside;
    const int code = AsOperator(
        [&](uid_t op) {
            WriteRaw(beside, "[IAP]\r\nCOM=3\r\n");
            if (::chown(beside.c_str(), op, 65534) != 0) ADD_FAILURE() << "chown";
        },
        [&] {
            const std::string chosen = klb::ChooseSettingsPath(besidePath);
            if (chosen != besidePath) return 1;
            // The child cannot create names in this folder, so the save has to succeed without a
            // new file being put beside the old one.
            return klb::IniFile(chosen).WriteInteger("Main", "DisMax", 777) ? 0 : 2;
        });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(Exists(own));
    EXPECT_EQ(klb::IniFile(beside).ReadInteger("Main", "DisMax", 0), 777);
    EXPECT_EQ(klb::IniFile(beside).ReadInteger("IAP", "COM", 0), 3);
}

TEST(SettingsLocationProcessTest, ThePortMapUsesTheProgramsSettingsFile)
{
    // The port map's path is shared by the whole process, so it is put back for the tests that run
    // later. In between, an empty path makes the port map fall back to the program's own settings
    // file.
    const std::string saved = klb::PortSettingsPath();
    klb::SetPortSettingsPath(std::string());
    EXPECT_EQ(klb::PortSettingsPath(), klb::SettingsFilePath());
    klb::SetPortSettingsPath(saved);
    EXPECT_EQ(klb::SettingsFilePath(), klb::ChooseSettingsPath(klb::ExecutableSettingsPath()));
}

}  // namespace
