// The klbsim program end to end: over its pseudo-terminal as the workstation
// sees it, and on standard output.

#include "platform/IniFile.h"
#include "tools/StreamParse.h"
#include "tests/support/SimProcess.h"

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

// Runs klbsim as a child process and judges it by its frames, exit status, messages and the files
// it leaves. The first test finds the pseudo-terminal through the ini file, reads it in two
// sessions into one buffer, then stops the simulator and checks what remains. ReadUntil and
// OpenRaw serve that test alone. The others go through RunToEnd, which hands back status, output
// and error text once the run is over. Frame checks rest on simtest::ParseStream, so the tests
// look at parsed counts and values rather than raw bytes.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using klbtest::ReadAll;
using klbtest::RunToEnd;
using klbtest::TempFolder;

// Reads from the device until `enough` says so; fails the test on a hang-up
// or after a generous limit.
void ReadUntil(int fd, std::vector<uint8_t>& bytes, const std::function<bool()>& enough) {
    // The ASSERT macros below return from this helper only, not from the test, so callers wrap it
    // in ASSERT_NO_FATAL_FAILURE to stop there too. Bytes are appended, never cleared, which lets
    // a later call build on an earlier one.
    const auto giveUp = Clock::now() + std::chrono::seconds(60);
    uint8_t buf[4096];
    while (!enough()) {
        ASSERT_LT(Clock::now(), giveUp) << "no progress: " << bytes.size() << " bytes so far";
        pollfd pfd{fd, POLLIN, 0};
        const int rc = poll(&pfd, 1, 200);
        // Covers both a 200 ms timeout and an interrupted poll. Going round again rechecks the
        // deadline, so a silent line cannot hang the test.
        if (rc <= 0) continue;
        ASSERT_FALSE(pfd.revents & (POLLHUP | POLLERR)) << "line went down";
        const ssize_t n = read(fd, buf, sizeof buf);
        // The descriptor is non-blocking, so a read may find nothing even after poll reported
        // input; that is a retry, not a failure.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        ASSERT_GT(n, 0) << "end of file on the device";
        bytes.insert(bytes.end(), buf, buf + n);
    }
}

// Returns a descriptor the caller must close, or -1 with errno left by open. O_NOCTTY keeps the
// line from becoming the test's controlling terminal. Without raw mode the terminal layer could
// hold input back until a newline, translate carriage returns and echo frames back to the
// simulator.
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
    TempFolder dir;
    const std::string ini = dir.Path() + "/klbws.ini";
    const std::string link = dir.Path() + "/dev/ttyKLB0";  // folder does not exist yet
    {
        // The [Main] key and the COM3 entry are there to be found unchanged at the end, after the
        // simulator has added COM7. The inner scope closes the file before the simulator starts.
        std::ofstream f(ini);
        f << "[Main]\nDisMax=30000\n\n[Ports]\nCOM3=/dev/ttyUSB9\n";
    }
    const std::string out = dir.Path() + "/out", err = dir.Path() + "/err";
    // --seconds only bounds a simulator that a broken test failed to stop.
    klbtest::SimProcess sim({"--ini", ini, "--com", "7", "--link", link, "--format", "mix", "--seed", "3", "--seconds",
                             "600"},
                            out, err);
    ASSERT_TRUE(sim.Started());

    // The simulator writes its entry at some point after starting, so poll for it. On a timeout
    // device stays empty and the comparison below fails with the simulator's error text.
    std::string device;
    const auto giveUp = Clock::now() + std::chrono::seconds(60);
    while (device.empty() && Clock::now() < giveUp) {
        klb::IniFile settings(ini);
        device = settings.ReadString("Ports", "COM7", "");
        if (device.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(device, link) << ReadAll(err);

    std::vector<uint8_t> bytes;
    // Makes a predicate that reparses the whole buffer at each call. It wants a minimum of each
    // kind as well as a total: for n = 2000, at least 500 of kind 3, 250 each of kinds 4 and 5,
    // and 2000 frames in all.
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
        // Each line is 5 bytes, so 100 of them make the 500 bytes the simulator must report on its
        // error output after it ends.
        for (int i = 0; i < 100; ++i) s += "#XX\r\n";  // no command: read and ignored
        return s;
    }();
    ASSERT_EQ(write(fd, commands.data(), commands.size()), static_cast<ssize_t>(commands.size()));
    ASSERT_NO_FATAL_FAILURE(ReadUntil(fd, bytes, framesAtLeast(2000)));
    close(fd);

    // Reopened, the line carries on where it left off.
    fd = OpenRaw(device);
    ASSERT_GE(fd, 0) << device << ": " << std::strerror(errno);
    // The buffer still holds the first session, so 4000 counts the frames of both, and the parse
    // below also covers the seam between them.
    ASSERT_NO_FATAL_FAILURE(ReadUntil(fd, bytes, framesAtLeast(4000)));
    close(fd);

    const simtest::Parsed p = simtest::ParseStream(bytes);
    EXPECT_EQ(p.malformed, 0u);
    // Fewer than one frame in a hundred may fail its check: with 4000 frames, 39 pass and 40 do
    // not.
    EXPECT_LT(p.badChecks * 100, p.frames);  // deliberate bad frames are rare
    for (const simtest::Item& it : p.items) {
        // A frame with a failed check may carry any value, so the range checks skip it.
        if (!it.checkOk) continue;
        if (it.kind == 3 || it.kind == 5) {
            EXPECT_LE(it.distance, 720);
        } else if (it.kind == 4) {
            // Below 5760 an angle must be a multiple of 16: 5744 passes, 5752 does not. From there
            // up only 5760 and 5768 are accepted.
            EXPECT_TRUE(it.angle < 5760 ? it.angle % 16 == 0 : it.angle == 5760 || it.angle == 5768) << it.angle;
        }
    }

    // Wait must come before the checks below, since the link's removal and the byte count are only
    // settled once the process has ended.
    ASSERT_TRUE(sim.Signal(SIGTERM));
    const int status = sim.Wait(60);
    EXPECT_EQ(status, 0) << "status " << status << "\n" << ReadAll(err);

    struct stat st {};
    // lstat looks at the link itself; stat would also fail on a dangling link and so miss one left
    // behind.
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "link left behind";
    const std::string started = ReadAll(out);
    EXPECT_NE(started.find(link), std::string::npos) << started;
    EXPECT_NE(started.find("COM7"), std::string::npos) << started;
    EXPECT_NE(ReadAll(err).find("received 500 bytes"), std::string::npos) << ReadAll(err);

    klb::IniFile settings(ini);
    EXPECT_EQ(settings.ReadString("Main", "DisMax", ""), "30000");
    EXPECT_EQ(settings.ReadString("Ports", "COM3", ""), "/dev/ttyUSB9");
    EXPECT_EQ(settings.ReadString("Ports", "COM7", ""), link);
}

TEST(KlbsimProcess, CountStopsAfterExactlyThatManyFrames) {
    struct Case {
        std::vector<std::string> args;
        std::size_t frames;
        // False means only that event lines are not checked, not that there must be none.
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
        const klbtest::SimRun r = RunToEnd(args);
        SCOPED_TRACE(r.err);
        ASSERT_TRUE(r.exit == 0) << "status " << r.exit;
        const simtest::Parsed p =
            simtest::ParseStream(reinterpret_cast<const uint8_t*>(r.out.data()), r.out.size());
        EXPECT_EQ(p.frames, c.frames);
        EXPECT_EQ(p.malformed, 0u);
        // No bytes may be left over after the last frame, so the stream ends on a frame boundary.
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
    // Several values sit just outside their range: 100 for 1 to 99, and 0 and 1312 for 1 to 1311.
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
        const klbtest::SimRun r = RunToEnd(c.args);
        // Status 2 marks arguments refused up front; the link tests below expect 1 for a failure
        // met while setting up the line.
        EXPECT_TRUE(r.exit == 2) << c.message << " status " << r.exit;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    const klbtest::SimRun help = RunToEnd({"--help"});
    EXPECT_TRUE(help.exit == 0);
    EXPECT_NE(help.out.find("--format"), std::string::npos);
}

TEST(KlbsimProcess, DoesNotReplaceAFileWithItsLink) {
    TempFolder dir;
    const std::string path = dir.Path() + "/ttyKLB0";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the simulator runs.
    std::ofstream(path) << "keep me";
    const klbtest::SimRun r = RunToEnd({"--link", path, "--count", "1"});
    EXPECT_TRUE(r.exit == 1) << r.err;
    EXPECT_NE(r.err.find("not a symbolic link"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(path), "keep me");
}

// The streamer and the boot loader publish their line the same way: a link
// whose folder cannot be made is reported, not left to fail later.
TEST(KlbsimProcess, ReportsALinkFolderItCannotMake) {
    TempFolder dir;
    // A regular file stands where a parent folder is needed, so creating the folder fails whatever
    // the user's permissions.
    const std::string file = dir.Path() + "/plain";
    std::ofstream(file) << "a file, not a folder";
    // Each mode carries its own limit, a count or a duration, so a run that wrongly got its link
    // would still end.
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"--count", "1"}, std::vector<std::string>{"--bootloader", "--seconds", "1"}}) {
        std::vector<std::string> args{"--link", file + "/sub/ttyKLB0"};
        args.insert(args.end(), mode.begin(), mode.end());
        const klbtest::SimRun r = RunToEnd(args);
        EXPECT_TRUE(r.exit == 1) << mode[0] << ": " << r.err;
        EXPECT_NE(r.err.find("cannot create the folder of"), std::string::npos) << mode[0] << ": " << r.err;
    }
}

}  // namespace
