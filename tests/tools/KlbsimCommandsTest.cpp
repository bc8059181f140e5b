// klbsim as a sensor that answers: commands written to its pseudo-terminal
// change its parameters, and "#RS" brings its reply lines, whole and between
// two whole frames, while it goes on streaming.

#include "tests/support/SimProcess.h"
#include "tools/StreamParse.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string Text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Reads until `done` holds for what has arrived; false after a generous limit.
template <class Pred>
bool ReadUntil(int fd, std::vector<uint8_t>& bytes, Pred done)
{
    const auto giveUp = Clock::now() + std::chrono::seconds(60);
    uint8_t buf[4096];
    while (!done()) {
        if (Clock::now() > giveUp) return false;
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 200) <= 0) continue;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            bytes.insert(bytes.end(), buf, buf + n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return false;
    }
    return true;
}

bool WriteLine(int fd, const std::string& s) { return write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size()); }

TEST(KlbsimCommands, AnswersBetweenWholeFramesAndKeepsWhatItWasTold)
{
    klbtest::TempDir tmp("klbsim-cmd");
    const std::string dir = tmp.Path();
    const std::string link = dir + "/ttyKLB0";
    {
        klbtest::SimProcess sim({"--link", link, "--format", "3", "--seed", "5", "--seconds", "300"});
        ASSERT_TRUE(sim.Running());
        const auto giveUp = Clock::now() + std::chrono::seconds(30);
        struct stat st {};
        while (stat(link.c_str(), &st) != 0 && Clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int fd = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << link;
        termios t{};
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);

        std::vector<uint8_t> bytes;
        ASSERT_TRUE(ReadUntil(fd, bytes, [&] { return bytes.size() >= 600; })) << "the stream runs";
        // Two commands in one write, the read in another; "#ST" is unknown.
        ASSERT_TRUE(WriteLine(fd, "#D12 45,1200\r\n#D56 3,1\r\n#ST\r\n#BR 9600\r\n"));
        ASSERT_TRUE(WriteLine(fd, "#RS\r\n"));
        const std::string expected =
            "#RSBA,9600\r\n#RSAV,2\r\n#RSOT,3\r\n#RSDT,100\r\n#RSDIS,45,1200\r\n#RSDO1,100,300\r\n#RSDO2,3,1\r\n";
        ASSERT_TRUE(ReadUntil(fd, bytes, [&] { return Text(bytes).find(expected) != std::string::npos; }))
            << "no whole reply in " << bytes.size() << " bytes";
        const std::size_t at = Text(bytes).find(expected);
        // Frames go on after the reply.
        const std::size_t after = bytes.size();
        ASSERT_TRUE(ReadUntil(fd, bytes, [&] { return bytes.size() >= after + 60; }));
        close(fd);

        // The reply starts right after a frame's last byte, and every byte
        // around it belongs to a whole frame.
        ASSERT_GT(at, 0u);
        EXPECT_TRUE(bytes[at - 1] & 0x80) << "the reply cut a frame";
        std::vector<uint8_t> frames(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        frames.insert(frames.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + expected.size()), bytes.end());
        const simtest::Parsed p = simtest::ParseStream(frames);
        EXPECT_EQ(p.malformed, 0u);
        EXPECT_GT(p.frames, 200u);
        EXPECT_EQ(Text(bytes).find("#RS"), at) << "one reply for one read";
    }
}

}  // namespace
