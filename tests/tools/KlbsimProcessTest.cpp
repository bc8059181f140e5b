// The klbsim program end to end: over its pseudo-terminal as the workstation
// sees it, and on standard output.

#include "platform/IniFile.h"
#include "tools/StreamParse.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string SimPath() {
    const char* dir = std::getenv("KLB_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/klbsim";
}

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/klbsim-test-XXXXXX";
        const char* p = mkdtemp(tmpl);
        path_ = p ? p : "";
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Starts klbsim with its standard output and error going to files.
pid_t Spawn(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all{SimPath()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Waits (generously) for the child to end; returns its wait status, or -1
// after killing it when it did not end.
int WaitExit(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto giveUp = Clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0) return -1;
        if (Clock::now() > giveUp) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Kills the child if a failed assertion leaves the test before it was reaped.
class ChildGuard {
public:
    explicit ChildGuard(pid_t pid) : pid_(pid) {}
    ~ChildGuard() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void Reaped() { pid_ = -1; }

private:
    pid_t pid_;
};

bool ExitedWith(int status, int code) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == code; }

struct Result {
    int status = -1;
    std::string out, err;
};

Result RunToEnd(const std::vector<std::string>& args) {
    TempDir dir;
    const std::string out = dir.Path() + "/out", err = dir.Path() + "/err";
    Result r;
    const pid_t pid = Spawn(args, out, err);
    if (pid < 0) return r;
    r.status = WaitExit(pid);
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
}

// Reads from the device until `enough` says so; fails the test on a hang-up
// or after a generous limit.
void ReadUntil(int fd, std::vector<uint8_t>& bytes, const std::function<bool()>& enough) {
    const auto giveUp = Clock::now() + std::chrono::seconds(60);
    uint8_t buf[4096];
    while (!enough()) {
        ASSERT_LT(Clock::now(), giveUp) << "no progress: " << bytes.size() << " bytes so far";
        pollfd pfd{fd, POLLIN, 0};
        const int rc = poll(&pfd, 1, 200);
        if (rc <= 0) continue;
        ASSERT_FALSE(pfd.revents & (POLLHUP | POLLERR)) << "line went down";
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        ASSERT_GT(n, 0) << "end of file on the device";
        bytes.insert(bytes.end(), buf, buf + n);
    }
}

int OpenRaw(const std::string& device) {
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// The workstation's view: the [Ports] entry leads to a raw line that carries
// well-formed frames, survives being closed and reopened, and swallows what
// the workstation sends; SIGTERM ends the simulator cleanly.
TEST(KlbsimProcess, ServesFramesOverItsPseudoTerminal) {
    TempDir dir;
    const std::string ini = dir.Path() + "/klbws.ini";
    const std::string link = dir.Path() + "/dev/ttyKLB0";  // folder does not exist yet
    {
        std::ofstream f(ini);
        f << "[Main]\nDisMax=30000\n\n[Ports]\nCOM3=/dev/ttyUSB9\n";
    }
    const std::string out = dir.Path() + "/out", err = dir.Path() + "/err";
    // --seconds only bounds a simulator that a broken test failed to stop.
    const pid_t pid = Spawn({"--ini", ini, "--com", "7", "--link", link, "--format", "mix", "--seed", "3",
                             "--seconds", "600"},
                            out, err);
    ASSERT_GT(pid, 0);
    ChildGuard guard(pid);

    std::string device;
    const auto giveUp = Clock::now() + std::chrono::seconds(60);
    while (device.empty() && Clock::now() < giveUp) {
        klb::IniFile settings(ini);
        device = settings.ReadString("Ports", "COM7", "");
        if (device.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(device, link) << ReadFile(err);

    std::vector<uint8_t> bytes;
    auto framesAtLeast = [&](std::size_t n) {
        return [&bytes, n] {
            const simtest::Parsed p = simtest::ParseStream(bytes);
            std::size_t k3 = 0, k4 = 0, k5 = 0;
            for (const simtest::Item& it : p.items) {
                k3 += it.kind == 3;
                k4 += it.kind == 4;
                k5 += it.kind == 5;
            }
            return k3 >= n / 4 && k4 >= n / 8 && k5 >= n / 8 && p.frames >= n;
        };
    };

    int fd = OpenRaw(device);
    ASSERT_GE(fd, 0) << device << ": " << std::strerror(errno);
    const std::string commands = [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "#XX\r\n";  // no command: read and ignored
        return s;
    }();
    ASSERT_EQ(write(fd, commands.data(), commands.size()), static_cast<ssize_t>(commands.size()));
    ASSERT_NO_FATAL_FAILURE(ReadUntil(fd, bytes, framesAtLeast(2000)));
    close(fd);

    // Reopened, the line carries on where it left off.
    fd = OpenRaw(device);
    ASSERT_GE(fd, 0) << device << ": " << std::strerror(errno);
    ASSERT_NO_FATAL_FAILURE(ReadUntil(fd, bytes, framesAtLeast(4000)));
    close(fd);

    const simtest::Parsed p = simtest::ParseStream(bytes);
    EXPECT_EQ(p.malformed, 0u);
    EXPECT_LT(p.badChecks * 100, p.frames);  // deliberate bad frames are rare
    for (const simtest::Item& it : p.items) {
        if (!it.checkOk) continue;
        if (it.kind == 3 || it.kind == 5) {
            EXPECT_LE(it.distance, 720);
        } else if (it.kind == 4) {
            EXPECT_TRUE(it.angle < 5760 ? it.angle % 16 == 0 : it.angle == 5760 || it.angle == 5768) << it.angle;
        }
    }

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int status = WaitExit(pid);
    guard.Reaped();
    EXPECT_TRUE(ExitedWith(status, 0)) << "status " << status << "\n" << ReadFile(err);

    struct stat st {};
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "link left behind";
    const std::string started = ReadFile(out);
    EXPECT_NE(started.find(link), std::string::npos) << started;
    EXPECT_NE(started.find("COM7"), std::string::npos) << started;
    EXPECT_NE(ReadFile(err).find("received 500 bytes"), std::string::npos) << ReadFile(err);

    klb::IniFile settings(ini);
    EXPECT_EQ(settings.ReadString("Main", "DisMax", ""), "30000");
    EXPECT_EQ(settings.ReadString("Ports", "COM3", ""), "/dev/ttyUSB9");
    EXPECT_EQ(settings.ReadString("Ports", "COM7", ""), link);
}

TEST(KlbsimProcess, CountStopsAfterExactlyThatManyFrames) {
    struct Case {
        std::vector<std::string> args;
        std::size_t frames;
        bool expectEvents;
    };
    const Case cases[] = {
        {{"--format", "3", "--fast", "--count", "1"}, 1, false},
        {{"--format", "4", "--fast", "--count", "777"}, 777, false},
        {{"--format", "5", "--fast", "--count", "1000"}, 1000, false},
        {{"--format", "mix", "--fast", "--count", "60000"}, 60000, true},
        {{"--format", "3", "--rate", "4000", "--count", "500"}, 500, false},  // paced
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--stdout", "--seed", "2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = RunToEnd(args);
        SCOPED_TRACE(r.err);
        ASSERT_TRUE(ExitedWith(r.status, 0)) << "status " << r.status;
        const simtest::Parsed p =
            simtest::ParseStream(reinterpret_cast<const uint8_t*>(r.out.data()), r.out.size());
        EXPECT_EQ(p.frames, c.frames);
        EXPECT_EQ(p.malformed, 0u);
        EXPECT_EQ(p.tail, 0u);
        if (c.expectEvents) {
            EXPECT_GT(p.eventLines, 0u);
        }
    }
}

TEST(KlbsimProcess, RejectsBadArgumentsWithAMessage) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--format", "7"}, "--format"},
        {{"--com", "3"}, "--ini"},
        {{"--ini", "/tmp/x.ini", "--com", "100"}, "1 to 99"},
        {{"--count", "0"}, "--count"},
        {{"--baud", "abc"}, "--baud"},
        {{"--baud", "9600", "--rate", "100"}, "either"},
        {{"--stdout", "--link", "/tmp/x"}, "--stdout"},
        {{"--bogus"}, "--bogus"},
        {{"--bootloader", "--er-at", "0"}, "--er-at needs a block 1 to 1311"},
        {{"--bootloader", "--hangup-at", "1312"}, "--hangup-at needs a block 1 to 1311"},
        {{"--bootloader", "--late-ms", "-5"}, "--late-ms"},
    };
    for (const Case& c : cases) {
        const Result r = RunToEnd(c.args);
        EXPECT_TRUE(ExitedWith(r.status, 2)) << c.message << " status " << r.status;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    const Result help = RunToEnd({"--help"});
    EXPECT_TRUE(ExitedWith(help.status, 0));
    EXPECT_NE(help.out.find("--format"), std::string::npos);
}

TEST(KlbsimProcess, DoesNotReplaceAFileWithItsLink) {
    TempDir dir;
    const std::string path = dir.Path() + "/ttyKLB0";
    std::ofstream(path) << "keep me";
    const Result r = RunToEnd({"--link", path, "--count", "1"});
    EXPECT_TRUE(ExitedWith(r.status, 1)) << r.err;
    EXPECT_NE(r.err.find("not a symbolic link"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(path), "keep me");
}

// The streamer and the boot loader publish their line the same way: a link
// whose folder cannot be made is reported, not left to fail later.
TEST(KlbsimProcess, ReportsALinkFolderItCannotMake) {
    TempDir dir;
    const std::string file = dir.Path() + "/plain";
    std::ofstream(file) << "a file, not a folder";
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"--count", "1"}, std::vector<std::string>{"--bootloader", "--seconds", "1"}}) {
        std::vector<std::string> args{"--link", file + "/sub/ttyKLB0"};
        args.insert(args.end(), mode.begin(), mode.end());
        const Result r = RunToEnd(args);
        EXPECT_TRUE(ExitedWith(r.status, 1)) << mode[0] << ": " << r.err;
        EXPECT_NE(r.err.find("cannot create the folder of"), std::string::npos) << mode[0] << ": " << r.err;
    }
}

}  // namespace
