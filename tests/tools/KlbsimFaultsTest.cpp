// klbsim's injected line faults, seen by a reader that follows the --link
// path over the real pseudo-terminals, and checked against what klbsim says
// it did: its fault log and its copy of every byte it wrote.

#include "tests/support/SimProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using klbtest::ReadAll;
using klbtest::RunToEnd;
using klbtest::SimProcess;
using klbtest::TempFolder;
using Clock = std::chrono::steady_clock;

long long UtcMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Waits for `done` with a generous limit; false when it never came.
bool WaitFor(const std::function<bool()>& done)
{
    const auto giveUp = Clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (Clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct Event {
    long long utcMs = 0;
    long long monoMs = 0;
    std::string kind;
    uint64_t offset = 0;
    std::string detail;
};

std::vector<Event> ReadLog(const std::string& path)
{
    std::vector<Event> events;
    std::istringstream in(ReadAll(path));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Event e;
        fields >> e.utcMs >> e.monoMs >> e.kind >> e.offset;
        std::getline(fields >> std::ws, e.detail);
        events.push_back(e);
    }
    return events;
}

std::string Kinds(const std::vector<Event>& events)
{
    std::string s;
    for (const Event& e : events) s += (s.empty() ? "" : " ") + e.kind;
    return s;
}

bool HasKind(const std::vector<Event>& events, const std::string& kind)
{
    for (const Event& e : events)
        if (e.kind == kind) return true;
    return false;
}

// Reads the line as a recording service would: opens the --link path, reads
// until the device hangs up, then waits for the link to come back and
// opens it again. What it read from each device it had open is one segment.
class LinkFollower {
public:
    struct Read {
        long long utcMs;  // when read() returned
        uint64_t total;  // bytes read so far, over all devices
    };

    explicit LinkFollower(std::string link) : link_(std::move(link)), thread_([this] { Run(); }) {}
    ~LinkFollower() { Stop(); }

    void Stop()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::vector<std::string> Segments() const
    {
        std::lock_guard<std::mutex> lock(m_);
        return segments_;
    }
    std::vector<Read> Reads() const
    {
        std::lock_guard<std::mutex> lock(m_);
        return reads_;
    }
    uint64_t Total() const
    {
        std::lock_guard<std::mutex> lock(m_);
        return reads_.empty() ? 0 : reads_.back().total;
    }

private:
    void Run()
    {
        while (!stop_) {
            const int fd = open(link_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            termios t{};
            tcgetattr(fd, &t);
            cfmakeraw(&t);
            tcsetattr(fd, TCSANOW, &t);
            {
                std::lock_guard<std::mutex> lock(m_);
                segments_.emplace_back();
            }
            ReadUntilHangUp(fd);
            close(fd);
        }
    }
    void ReadUntilHangUp(int fd)
    {
        char buf[4096];
        while (!stop_) {
            pollfd pfd{fd, POLLIN, 0};
            if (poll(&pfd, 1, 50) <= 0) continue;
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) {
                const long long now = UtcMs();
                std::lock_guard<std::mutex> lock(m_);
                segments_.back().append(buf, static_cast<std::size_t>(n));
                const uint64_t before = reads_.empty() ? 0 : reads_.back().total;
                reads_.push_back({now, before + static_cast<uint64_t>(n)});
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR) && !(pfd.revents & (POLLHUP | POLLERR))) continue;
            return;  // end of file or an error: the line hung up
        }
    }

    std::string link_;
    std::atomic<bool> stop_{false};
    mutable std::mutex m_;
    std::vector<std::string> segments_;
    std::vector<Read> reads_;
    std::thread thread_;  // last: starts once the rest is set up
};

std::size_t FirstDifference(const std::string& a, const std::string& b)
{
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

// The plain stream of 3-byte frames klbsim makes from `seed`, `frames` long.
std::string PlainStream(const std::string& seed, std::size_t frames)
{
    return RunToEnd({"--stdout", "--fast", "--format", "3", "--seed", seed, "--count", std::to_string(frames)}).out;
}

// The log of an unplugging run has the shape start (unplug replug)* stop,
// and each replug carries on at the offset of its unplug. Device k carried
// the copy from the k-th start or replug up to the next unplug or the stop;
// what the reader got from it must be a prefix of that (what was still
// queued when the device went is lost), and all of it when `wholeLast`
// and k is the last device.
void ExpectSegmentsMatchCopy(const std::vector<std::string>& segments, const std::vector<Event>& log,
                             const std::string& copy, bool wholeLast)
{
    ASSERT_GE(log.size(), 2u) << Kinds(log);
    ASSERT_EQ(log.front().kind, "start");
    ASSERT_EQ(log.back().kind, "stop");
    EXPECT_EQ(log.front().offset, 0u);
    EXPECT_EQ(log.back().offset, copy.size());
    std::vector<uint64_t> begins{0}, ends;
    for (std::size_t i = 1; i + 1 < log.size(); i += 2) {
        ASSERT_EQ(log[i].kind, "unplug") << Kinds(log);
        ASSERT_EQ(log[i + 1].kind, "replug") << Kinds(log);
        EXPECT_EQ(log[i + 1].offset, log[i].offset) << "the stream skipped or repeated bytes at the replug";
        EXPECT_EQ(log[i + 1].detail.rfind("/dev/", 0), 0u) << log[i + 1].detail;
        ends.push_back(log[i].offset);
        begins.push_back(log[i + 1].offset);
    }
    ends.push_back(log.back().offset);
    ASSERT_EQ(segments.size(), begins.size()) << "devices the reader had open vs the log: " << Kinds(log);
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const std::string& got = segments[k];
        SCOPED_TRACE("device " + std::to_string(k) + ", stream bytes " + std::to_string(begins[k]) + " to " +
                     std::to_string(ends[k]) + ", read " + std::to_string(got.size()));
        EXPECT_FALSE(got.empty());
        ASSERT_LE(begins[k] + got.size(), ends[k]) << "read more than was written to this device";
        const std::string sent = copy.substr(begins[k], got.size());
        EXPECT_TRUE(got == sent) << "differs from the copy at stream byte " << begins[k] + FirstDifference(got, sent);
        if (wholeLast && k + 1 == segments.size()) {
            EXPECT_EQ(begins[k] + got.size(), ends[k]) << "the end of the stream did not arrive";
        }
    }
}

struct Files {
    TempFolder dir;
    std::string link = dir.Path() + "/dev/ttyKLB0";  // folder does not exist yet
    std::string log = dir.Path() + "/faults.log";
    std::string copy = dir.Path() + "/line.copy";
    std::string out = dir.Path() + "/out";
    std::string err = dir.Path() + "/err";
};

// The simulator run to its end with `options` on the files' link, log and
// copy, under a reader that follows the link: what the reader got, which
// must be the copy in one piece (the line never went away).
struct FollowedRun {
    std::string copy;
    std::vector<LinkFollower::Read> reads;
};
FollowedRun RunFollowedInOnePiece(const Files& f, std::vector<std::string> options)
{
    FollowedRun run;
    LinkFollower reader(f.link);
    options.insert(options.begin(), {"--link", f.link});
    options.insert(options.end(), {"--fault-log", f.log, "--copy", f.copy});
    {
        SimProcess sim(options, f.out, f.err);
        EXPECT_EQ(sim.Wait(60), 0) << ReadAll(f.err);
    }
    reader.Stop();
    run.copy = ReadAll(f.copy);
    run.reads = reader.Reads();
    const std::vector<std::string> segments = reader.Segments();
    EXPECT_EQ(segments.size(), 1u);
    if (!segments.empty()) {
        EXPECT_TRUE(segments[0] == run.copy)
            << "reader and copy differ at byte " << FirstDifference(segments[0], run.copy);
    }
    return run;
}

TEST(KlbsimFaults, UnpluggedLineComesBackUnderItsLinkAndTheStreamGoesOn)
{
    Files f;
    LinkFollower reader(f.link);
    {
        SimProcess sim({"--link", f.link, "--format", "3", "--seed", "4", "--unplug-every", "0.5", "--unplug-for",
                        "0.3", "--seconds", "2", "--fault-log", f.log, "--copy", f.copy},
                       f.out, f.err);
        ASSERT_TRUE(sim.Started());
        ASSERT_EQ(sim.Wait(60), 0) << ReadAll(f.err);
    }
    reader.Stop();

    const std::vector<Event> log = ReadLog(f.log);
    const std::string copy = ReadAll(f.copy);
    const std::size_t unplugs = (log.size() - 2) / 2;
    EXPECT_GE(unplugs, 2u) << Kinds(log);
    ExpectSegmentsMatchCopy(reader.Segments(), log, copy, true);

    // The generator only paused: the copy is the plain stream of that seed.
    ASSERT_EQ(copy.size() % 3, 0u);
    EXPECT_TRUE(copy == PlainStream("4", copy.size() / 3));

    const std::string err = ReadAll(f.err);
    EXPECT_NE(err.find("injected " + std::to_string(unplugs) + " unplugs, 0 noise bursts (0 bytes), 0 line stalls"),
              std::string::npos)
        << err;
    struct stat st {};
    EXPECT_NE(lstat(f.link.c_str(), &st), 0) << "link left behind";
}

// SIGUSR1 unplugs once: the link is gone while the log says the line is
// away, and the reader then finds the new device under it.
TEST(KlbsimFaults, SignalUnplugsOnce)
{
    Files f;
    LinkFollower reader(f.link);
    {
        SimProcess sim({"--link", f.link, "--seed", "6", "--unplug-for", "1", "--seconds", "600", "--fault-log", f.log,
                        "--copy", f.copy},
                       f.out, f.err);
        ASSERT_TRUE(WaitFor([&] { return reader.Total() > 3000; })) << ReadAll(f.err);
        ASSERT_TRUE(sim.Signal(SIGUSR1));

        bool sampled = false, linkGone = false;
        ASSERT_TRUE(WaitFor([&] {
            const std::vector<Event> before = ReadLog(f.log);
            if (!HasKind(before, "unplug")) return false;
            if (HasKind(before, "replug")) return true;
            struct stat st {};
            const bool gone = lstat(f.link.c_str(), &st) != 0;
            if (!HasKind(ReadLog(f.log), "replug")) {
                sampled = true;
                linkGone = gone;
            }
            return false;
        })) << ReadAll(f.err);
        ASSERT_TRUE(sampled) << "never saw the line away";
        EXPECT_TRUE(linkGone) << "the link stayed while the line was away";

        ASSERT_TRUE(WaitFor([&] {
            const std::vector<std::string> s = reader.Segments();
            return s.size() == 2 && s[1].size() > 3000;
        })) << ReadAll(f.err);
        ASSERT_TRUE(sim.Signal(SIGTERM));
        ASSERT_EQ(sim.Wait(60), 0) << ReadAll(f.err);
    }
    reader.Stop();

    const std::vector<Event> log = ReadLog(f.log);
    EXPECT_EQ(Kinds(log), "start unplug replug stop");
    ExpectSegmentsMatchCopy(reader.Segments(), log, ReadAll(f.copy), false);
    EXPECT_NE(ReadAll(f.err).find("injected 1 unplugs"), std::string::npos) << ReadAll(f.err);

    // Without a link there is nothing to unplug: the signal is refused and
    // the line stays.
    Files g;
    SimProcess plain({"--seconds", "600"}, g.out, g.err);
    ASSERT_TRUE(WaitFor([&] { return ReadAll(g.out).find("/dev/") != std::string::npos; }));
    ASSERT_TRUE(plain.Signal(SIGUSR1));
    ASSERT_TRUE(WaitFor([&] { return ReadAll(g.err).find("SIGUSR1 ignored") != std::string::npos; }));
    EXPECT_TRUE(plain.Running());
}

// Bursts of noise sit between frames at the offsets the log gives: cut out,
// they leave the plain stream whole.
TEST(KlbsimFaults, NoiseBurstsLieBetweenFramesWhereTheLogSays)
{
    Files f;
    const std::string copy = RunFollowedInOnePiece(f, {"--format", "3", "--seed", "5", "--noise-every", "0.2",
                                                       "--noise-bytes", "50", "--seconds", "1.5"})
                                 .copy;

    std::string clean;
    std::vector<std::string> bursts;
    uint64_t next = 0;
    for (const Event& e : ReadLog(f.log)) {
        if (e.kind != "noise") continue;
        EXPECT_EQ(e.detail, "50");
        ASSERT_GE(e.offset, next) << "bursts overlap";
        ASSERT_LE(e.offset + 50, copy.size());
        clean += copy.substr(next, e.offset - next);
        bursts.push_back(copy.substr(e.offset, 50));
        next = e.offset + 50;
    }
    clean += copy.substr(next);
    EXPECT_GE(bursts.size(), 4u);
    ASSERT_EQ(clean.size() % 3, 0u);
    EXPECT_TRUE(clean == PlainStream("5", clean.size() / 3));
    for (std::size_t i = 1; i < bursts.size(); ++i) EXPECT_NE(bursts[i], bursts[0]);

    // The noise follows the stream's seed, on standard output as on the
    // pseudo-terminal, where the copy is what was written.
    auto firstBurst = [](const std::string& seed) {
        Files g;
        const klbtest::SimRun r =
            RunToEnd({"--stdout", "--fast", "--format", "3", "--seed", seed, "--count", "400000", "--noise-every",
                      "0.001", "--noise-bytes", "50", "--fault-log", g.log, "--copy", g.copy});
        EXPECT_TRUE(r.out == ReadAll(g.copy));
        for (const Event& e : ReadLog(g.log))
            if (e.kind == "noise") return r.out.substr(e.offset, 50);
        ADD_FAILURE() << "no burst: " << r.err;
        return std::string();
    };
    EXPECT_EQ(firstBurst("5"), bursts[0]);
    EXPECT_NE(firstBurst("6"), bursts[0]);
}

// While the line stalls nothing arrives: the log's offsets at stall-begin
// and stall-end agree, and no byte past that offset reaches the reader
// before the stall ended.
TEST(KlbsimFaults, NothingArrivesDuringAStall)
{
    Files f;
    const FollowedRun run = RunFollowedInOnePiece(
        f, {"--format", "3", "--seed", "7", "--stall-every", "0.4", "--stall-for", "0.6", "--seconds", "2.5"});
    const std::vector<Event> log = ReadLog(f.log);
    const std::vector<LinkFollower::Read>& reads = run.reads;
    int stalls = 0;
    uint64_t lastEnd = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].kind != "stall-begin") continue;
        ASSERT_LT(i + 1, log.size());
        const Event& begin = log[i];
        const Event& end = log[i + 1];
        ASSERT_EQ(end.kind, "stall-end") << Kinds(log);
        EXPECT_EQ(end.offset, begin.offset);
        EXPECT_GT(begin.offset, lastEnd) << "the line spoke between stalls";
        lastEnd = end.offset;
        for (const LinkFollower::Read& r : reads)
            if (r.total > begin.offset) {
                EXPECT_GE(r.utcMs, end.utcMs) << "byte " << r.total << " arrived during the stall at " << begin.offset;
            }
        ++stalls;
    }
    EXPECT_GE(stalls, 2) << Kinds(log);
    EXPECT_NE(ReadAll(f.err).find(std::to_string(stalls) + " line stalls"), std::string::npos) << ReadAll(f.err);
}

TEST(KlbsimFaults, RejectsBadFaultOptionsWithAMessage)
{
    TempFolder dir;
    const std::string link = dir.Path() + "/ttyKLB0", file = dir.Path() + "/f";
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* message;
    };
    const Case cases[] = {
        {{"--unplug-every", "1"}, 2, "--unplug-every needs --link"},
        {{"--stdout", "--unplug-every", "1"}, 2, "--unplug-every needs --link"},
        {{"--unplug-for", "1"}, 2, "--unplug-for needs --link"},
        {{"--link", link, "--unplug-every", "0"}, 2, "--unplug-every needs a number of seconds above 0"},
        {{"--link", link, "--unplug-every", "-1"}, 2, "--unplug-every needs a number of seconds above 0"},
        {{"--link", link, "--unplug-every", "1s"}, 2, "--unplug-every needs a number of seconds above 0"},
        {{"--link", link, "--unplug-every", "1", "--unplug-for", "0"}, 2, "--unplug-for needs a number"},
        {{"--noise-every", "nan"}, 2, "--noise-every needs a number"},
        {{"--noise-every", "1", "--noise-bytes", "0"}, 2, "--noise-bytes needs 1 to 4096"},
        {{"--noise-every", "1", "--noise-bytes", "4097"}, 2, "--noise-bytes needs 1 to 4096"},
        {{"--noise-bytes", "8"}, 2, "--noise-bytes needs --noise-every"},
        {{"--stall-every", "1", "--stall-for", ""}, 2, "--stall-for needs a number"},
        {{"--stall-for", "1"}, 2, "--stall-for needs --stall-every"},
        {{"--stall-every"}, 2, "--stall-every needs a number"},
        {{"--fault-log="}, 2, "--fault-log needs a path"},
        {{"--copy"}, 2, "--copy needs a path"},
        {{"--fault-log", file, "--copy", file}, 2, "different paths"},
        {{"--fault-log", dir.Path() + "/no/such/log"}, 1, "cannot write the fault log"},
        {{"--copy", dir.Path() + "/no/such/copy"}, 1, "cannot write the copy"},
    };
    for (const Case& c : cases) {
        const klbtest::SimRun r = RunToEnd(c.args);
        EXPECT_EQ(r.exit, c.exit) << c.message << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    struct stat st {};
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "a refused run published its line";
}

}  // namespace
