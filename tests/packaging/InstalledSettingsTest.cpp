// An installed program's settings: run by an operator who may not write the
// program's folder, the main window, the upgrade window and the COM port map
// all keep their settings in the operator's klbws.ini.
//
// The operator's side runs in a fresh process (this test program again) as
// uid 65534, since root may write every folder; the settings location is
// decided once per process, so it must be a new one.
#include "app/KLBDlg.h"
#include "platform/IniFile.h"
#include "platform/PortMap.h"
#include "platform/ScriptedServices.h"
#include "platform/SettingsLocation.h"
#include "upgrade/IAPDlg.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char kChildTest[] = "InstalledSettingsTest.DISABLED_OperatorSide";

std::string SelfPath()
{
    char buf[PATH_MAX + 1];
    const ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The operator's side: start both windows the way the program does, close
// them, and check where everything went.
TEST(InstalledSettingsTest, DISABLED_OperatorSide)
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    const std::string own = std::string(config) + "/klbws/klbws.ini";
    ASSERT_EQ(klb::SettingsFilePath(), own);
    EXPECT_EQ(klb::PortSettingsPath(), own);

    klb::ScriptedDialogs dialogs;  // the port dialog is cancelled
    klb::FakeClock clock;
    klb::RecordingShell shell;
    klb::FakeWindowFinder windows;
    klb::ScopedServices services(klb::ServiceSet{&dialogs, &clock, &shell, &windows});
    {
        TfrmKLB frmKLB;
        EXPECT_EQ(frmKLB.SettingsPath().toStdString(), own);
        frmKLB.FormCreate();
    }
    {
        TfrmIAP frmIAP(nullptr, QString());
        EXPECT_EQ(frmIAP.SettingsPath().toStdString(), own);
        frmIAP.FormCreate();
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(QLatin1Char('\n')).toStdString();
}

TEST(InstalledSettingsTest, AnOperatorWhoCannotWriteTheProgramsFolderGetsTheSettingsInTheirOwn)
{
    const std::string self = SelfPath();
    ASSERT_FALSE(self.empty());
    const std::string besideExe = klb::IniPathFor(self);
    const bool root = ::geteuid() == 0;
    if (!root && klb::SettingsFileWritable(besideExe))
        GTEST_SKIP() << "needs root, or a program folder this user may not write";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string config = dir.path().toStdString();
    if (root) {
        ASSERT_EQ(::chmod(config.c_str(), 0755), 0);
        ASSERT_EQ(::chown(config.c_str(), 65534, 65534), 0);
    }
    struct stat before {};
    const bool besideExisted = ::stat(besideExe.c_str(), &before) == 0;

    // Everything the child needs is made before the fork: between fork and
    // exec only async-signal-safe calls.
    std::vector<std::string> env{"XDG_CONFIG_HOME=" + config};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = std::string("--gtest_filter=") + kChildTest;
    std::string alsoDisabled = "--gtest_also_run_disabled_tests";
    std::string selfArg = self;
    char* const argv[] = {selfArg.data(), filter.data(), alsoDisabled.data(), nullptr};

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(93);
        ::execve(self.c_str(), argv, envp.data());
        ::_exit(errno == EACCES ? 95 : 94);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 95)
        GTEST_SKIP() << "the unprivileged user cannot reach this test program (a private folder above the build)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the operator's side failed (see its output above)";

    const klb::IniFile own(config + "/klbws/klbws.ini");
    EXPECT_EQ(own.ReadInteger("Main", "BandRate", 0), 115200);
    EXPECT_EQ(own.ReadInteger("Main", "DisMax", 0), 30000);
    EXPECT_EQ(own.ReadInteger("IAP", "COM", 0), 1);
    EXPECT_TRUE(own.KeyExists("HisFile", "29"));
    struct stat after {};
    EXPECT_EQ(::stat(besideExe.c_str(), &after) == 0, besideExisted) << "nothing is written beside the program";
}

}  // namespace
