// klbsim: a simulated lane sensor on a pseudo-terminal.
//
// Streams measurement frames at the pace of a real serial line so the
// workstation can be run and tested without hardware. See --help.

#include "tools/klbsim/BootLoader.h"
#include "tools/klbsim/ExtraModes.h"
#include "tools/klbsim/Faults.h"
#include "tools/klbsim/FrameEncoder.h"
#include "tools/klbsim/SensorCommands.h"
#include "tools/klbsim/SimPty.h"
#include "tools/klbsim/StreamGenerator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_unplug = 0;  // SIGUSR1: unplug the line once, now

void OnSignal(int) { g_stop = 1; }
void OnUnplugSignal(int) { g_unplug = 1; }

constexpr int64_t kNsPerSec = 1'000'000'000;
constexpr int64_t kChunkNs = 5'000'000;  // one paced chunk: 5 ms of stream
constexpr std::size_t kFastChunkBytes = 4096;  // one unpaced chunk
constexpr int64_t kWriteWaitNs = 500'000'000;  // longest wait for a stalled reader
constexpr int64_t kMaxLagNs = kNsPerSec;  // behind more than this: skip ahead
constexpr int64_t kDrainWaitNs = 3 * kNsPerSec;  // at the end, wait for the reader
constexpr int64_t kReplyPauseNs = 50'000'000;  // frames held back after a command reply

const char kUsage[] =
    "Usage: klbsim [options]\n"
    "Simulated laser range sensor: a lane seen from 700 cm above, streamed as\n"
    "sensor frames over a pseudo-terminal (or standard output).\n"
    "\n"
    "  --format 3|4|5|mix  frame kind: 3-byte (default), 4-byte scan, 5-byte\n"
    "                      energy, or all kinds with #CART event lines\n"
    "  --seed S            random seed (default 1); the same seed gives the same stream\n"
    "  --baud B            pace at B/10 bytes per second (default 115200)\n"
    "  --rate R            pace at R records per second instead\n"
    "  --fast              no pacing: write as fast as the reader takes it\n"
    "  --seconds S         stop after S seconds (default: until SIGINT/SIGTERM)\n"
    "  --count N           stop after N frames\n"
    "  --link PATH         make PATH a symbolic link to the device (folders are created)\n"
    "  --ini PATH --com N  write COMN=<device> into the [Ports] section of PATH\n"
    "  --stdout            write the stream to standard output, not a pseudo-terminal\n"
    "  --bootloader        be the sensor's boot loader instead (--bootloader --help)\n"
    "  --help              this text\n"
    "\n"
    "On a pseudo-terminal it also answers the sensor's parameter commands\n"
    "(#RS, #BR, #PO, #D12, #D34, #D56, #DT, #SU; see SensorCommands.h).\n"
    "\n"
    "Prints the device path (and COM name) on start and totals on exit.\n"
    "For the faults it can put on the line see the end of this text.\n";

struct Options {
    klbsim::StreamFormat format = klbsim::StreamFormat::Frame3;
    uint64_t seed = 1;
    long baud = 115200;
    long rate = 0;  // records per second; 0 = pace by baud
    bool fast = false;
    double seconds = 0;  // 0 = no limit
    uint64_t count = 0;  // 0 = no limit
    std::string link;
    std::string ini;
    int com = 0;
    bool toStdout = false;
    bool help = false;
    klbsim::ModeOptions mode;  // --lane, --scanner and their settings
    klbsim::FaultOptions faults;
};

bool ParseUnsigned(const std::string& s, uint64_t& v)
{
    if (s.empty() || s[0] == '-' || s[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long x = std::strtoull(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    v = x;
    return true;
}

bool ParsePositive(const std::string& s, long maxValue, long& v)
{
    uint64_t x = 0;
    if (!ParseUnsigned(s, x) || x == 0 || x > static_cast<uint64_t>(maxValue)) return false;
    v = static_cast<long>(x);
    return true;
}

// Returns an empty string on success, else the message for the operator.
std::string ParseArgs(int argc, char** argv, Options& o)
{
    bool baudGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        auto need = [&](std::string& out) -> bool {
            if (hasValue) {
                out = value;
                return true;
            }
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        auto flag = [&]() { return !hasValue; };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--stdout") {
            if (!flag()) return "--stdout takes no value";
            o.toStdout = true;
        } else if (arg == "--fast") {
            if (!flag()) return "--fast takes no value";
            o.fast = true;
        } else if (arg == "--format") {
            if (!need(v) || !klbsim::ParseStreamFormat(v, o.format)) return "--format needs 3, 4, 5 or mix";
        } else if (arg == "--seed") {
            if (!need(v) || !ParseUnsigned(v, o.seed)) return "--seed needs a whole number";
        } else if (arg == "--baud") {
            if (!need(v) || !ParsePositive(v, 100'000'000, o.baud)) return "--baud needs a rate from 1 to 100000000";
            baudGiven = true;
        } else if (arg == "--rate") {
            if (!need(v) || !ParsePositive(v, 100'000'000, o.rate))
                return "--rate needs a record rate from 1 to 100000000";
        } else if (arg == "--seconds") {
            if (!need(v) || !klbsim::ParseSeconds(v, o.seconds)) return "--seconds needs a number of seconds above 0";
        } else if (arg == "--count") {
            if (!need(v) || !ParseUnsigned(v, o.count) || o.count == 0)
                return "--count needs a number of frames above 0";
        } else if (arg == "--link") {
            if (!need(v) || v.empty()) return "--link needs a path";
            o.link = v;
        } else if (arg == "--ini") {
            if (!need(v) || v.empty()) return "--ini needs a path";
            o.ini = v;
        } else if (arg == "--com") {
            long n = 0;
            if (!need(v) || !ParsePositive(v, 99, n)) return "--com needs a port number from 1 to 99";
            o.com = static_cast<int>(n);
        } else if (klbsim::TakeModeOption(arg, hasValue, need, o.mode, v)) {
            if (!v.empty()) return v;
        } else if (klbsim::TakeFaultOption(arg, need, o.faults, v)) {
            if (!v.empty()) return v;
        } else {
            return "unknown option '" + std::string(argv[i]) + "'";
        }
    }
    if (o.help) return {};
    if (o.mode.kind == klbsim::ModeOptions::Kind::Scanner) o.format = klbsim::StreamFormat::Frame4;
    if (o.rate == 0 && !baudGiven) o.rate = klbsim::ModeItemRate(o.mode);  // the scanner's own pace
    if (baudGiven && o.rate > 0) return "choose either --baud or --rate, not both";
    if (o.com != 0 && o.ini.empty()) return "--com needs --ini (the settings file to write the port to)";
    if (!o.ini.empty() && o.com == 0) return "--ini needs --com (the port number to write)";
    if (o.toStdout && (!o.link.empty() || !o.ini.empty()))
        return "--stdout cannot be combined with --link, --ini or --com";
    return klbsim::CheckFaultOptions(o.faults, !o.link.empty());
}

int64_t NowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * kNsPerSec + ts.tv_nsec;
}

// Sleeps until the absolute monotonic time; false when a stop signal came.
bool SleepUntil(int64_t ns)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / kNsPerSec);
    ts.tv_nsec = static_cast<long>(ns % kNsPerSec);
    while (!g_stop) {
        const int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        if (rc == 0) return true;
        if (rc != EINTR) return true;
    }
    return false;
}

struct Totals {
    uint64_t sentBytes = 0;
    uint64_t droppedBytes = 0;
    uint64_t droppedItems = 0;
    uint64_t dropEvents = 0;
    uint64_t unplugs = 0;
    uint64_t noiseBursts = 0;
    uint64_t noiseBytes = 0;
    uint64_t lineStalls = 0;
};

class Streamer {
public:
    // line: the pseudo-terminal, replaced when the line is plugged back in;
    // null for standard output. record: the fault log and the line's copy.
    Streamer(const Options& o, klbsim::SimPty* line, klbsim::FaultRecord& record)
        : o_(o),
          line_(line),
          out_(line ? line->master : STDOUT_FILENO),
          slave_(line ? line->slave : -1),
          pty_(line != nullptr),
          gen_(klbsim::MakeItemSource(o.mode, o.format, o.seed, PaceFor(o, o.baud))),
          sensor_(klbsim::StartParameters(o.format, o.baud)),
          baud_(o.baud),
          record_(record),
          noise_(o.seed)
    {
    }

    // Returns the exit code.
    int Run();

    const Totals& TotalsSoFar() const { return totals_; }
    const klbsim::StreamStats& Stats() const { return gen_->Stats(); }
    uint64_t Received() const { return host_.BytesReceived(); }

private:
    const Options& o_;
    klbsim::SimPty* line_;
    int out_;
    int slave_;
    bool pty_;
    std::unique_ptr<klbsim::ItemSource> gen_;
    klbsim::HostCommandHandler host_;
    klbsim::SensorCommands sensor_;
    long baud_;  // pacing rate; "#BR" changes it
    int64_t rebaseNs_ = 0;  // stream time and bytes when it last changed
    uint64_t rebaseBytes_ = 0;
    int64_t pauseNs_ = 0;  // frame pause owed after a reply
    Totals totals_;
    klbsim::FaultRecord& record_;
    klbsim::NoiseSource noise_;
    bool readerGone_ = false;
    bool failed_ = false;

    std::vector<uint8_t> chunk_;
    std::vector<std::size_t> ends_;  // item boundaries within chunk_
    std::vector<uint8_t> carry_;  // rest of an item cut short by a stalled reader
    uint64_t schedBytes_ = 0;
    uint64_t schedItems_ = 0;
    uint64_t framesMade_ = 0;

    static klbsim::Pace PaceFor(const Options& o, long baud)
    {
        klbsim::Pace p;
        if (o.rate > 0) {
            p.secondsPerByte = 0;
            p.secondsPerItem = 1.0 / static_cast<double>(o.rate);
        } else {
            p.secondsPerByte = 10.0 / static_cast<double>(baud);
            p.secondsPerItem = 0;
        }
        return p;
    }

    // Stream time (ns since start) at which the given totals are due.
    int64_t ScheduleNs() const
    {
        if (o_.rate > 0)
            return static_cast<int64_t>(static_cast<unsigned __int128>(schedItems_) * kNsPerSec /
                                        static_cast<unsigned long>(o_.rate));
        return rebaseNs_ + static_cast<int64_t>(static_cast<unsigned __int128>(schedBytes_ - rebaseBytes_) * 10 *
                                                kNsPerSec / static_cast<unsigned long>(baud_));
    }

    bool CountReached() const { return o_.count > 0 && framesMade_ >= o_.count; }

    void ServiceHost();
    void FollowCommands(int64_t& skipped);
    void BuildChunk();
    void WriteChunk();
    void WriteBlocking(const uint8_t* data, std::size_t size);
    void WriteBounded();
    void Drain();
    // Bytes that went onto the line.
    void Sent(const uint8_t* data, std::size_t n);
    // Puts on the line the faults that are due; returns how long the stream
    // paused for them (its schedule moves on by that much).
    int64_t InjectFaults(klbsim::FaultSchedule& schedule);
    int64_t Unplug(int64_t awayNs);
    int64_t Stall(int64_t silentNs);
    void Noise();
    // Says on standard error when the line's settings change (a pseudo-
    // terminal's termios are shared by both ends, so what the far side set,
    // directly or through a network serial server, shows here).
    void ReportLine();
    std::string lineSeen_;
};

namespace {

long SpeedValue(speed_t s)
{
    static const struct {
        speed_t code;
        long value;
    } speeds[] = {{B1200, 1200},     {B2400, 2400},       {B4800, 4800},       {B9600, 9600},
                  {B19200, 19200},   {B38400, 38400},     {B57600, 57600},     {B115200, 115200},
                  {B230400, 230400}, {B460800, 460800},   {B500000, 500000},   {B576000, 576000},
                  {B921600, 921600}, {B1000000, 1000000}, {B1500000, 1500000}, {B2000000, 2000000}};
    for (const auto& e : speeds)
        if (e.code == s) return e.value;
    return 0;
}

}  // namespace

void Streamer::ReportLine()
{
    termios t{};
    if (!pty_ || tcgetattr(slave_, &t) != 0) return;
    const tcflag_t size = t.c_cflag & CSIZE;
    const int bits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
    const char parity = !(t.c_cflag & PARENB) ? 'N' : (t.c_cflag & PARODD) ? 'O' : 'E';
    const std::string line = std::to_string(SpeedValue(cfgetospeed(&t))) + " " + std::to_string(bits) + parity +
                             ((t.c_cflag & CSTOPB) ? "2" : "1");
    if (line == lineSeen_) return;
    lineSeen_ = line;
    std::fprintf(stderr, "klbsim: line settings %s\n", line.c_str());
}

// Commands from the workstation go to the sensor's command handler, whose
// replies go out between frames, and are counted for the closing summary.
// Everything waiting is read at once so the workstation's writes never block.
void Streamer::ServiceHost()
{
    if (!pty_) return;
    uint8_t buf[512];
    for (;;) {
        const ssize_t n = read(out_, buf, sizeof buf);
        if (n > 0) {
            host_.Receive(buf, static_cast<std::size_t>(n));
            sensor_.Receive(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // EAGAIN: nothing more waiting
    }
}

// A new baud rate paces the frames from here on (a pseudo-terminal has no
// rate of its own); after a reply the frames hold back for a moment.
void Streamer::FollowCommands(int64_t& skipped)
{
    if (sensor_.Parameters().baud != baud_ && o_.rate == 0) {
        rebaseNs_ = ScheduleNs();
        rebaseBytes_ = schedBytes_;
        baud_ = sensor_.Parameters().baud;
        gen_->SetPace(PaceFor(o_, baud_));
    }
    if (pauseNs_ > 0) {
        if (o_.fast)
            SleepUntil(NowNs() + pauseNs_);
        else
            skipped += pauseNs_;
        pauseNs_ = 0;
    }
}

void Streamer::BuildChunk()
{
    chunk_.clear();
    ends_.clear();
    if (!carry_.empty()) {
        chunk_.swap(carry_);
        carry_.clear();
        ends_.push_back(chunk_.size());
    }
    const std::string reply = host_.TakeReply();
    if (!reply.empty()) {
        chunk_.insert(chunk_.end(), reply.begin(), reply.end());
        ends_.push_back(chunk_.size());
    }
    // A reply goes out whole between two frames, and the frames then pause
    // briefly, as the sensor does while it handles a command.
    if (const std::string answer = sensor_.TakeReply(); !answer.empty()) {
        chunk_.insert(chunk_.end(), answer.begin(), answer.end());
        ends_.push_back(chunk_.size());
        pauseNs_ = kReplyPauseNs;
        return;
    }
    const int64_t chunkStart = ScheduleNs();
    while (!CountReached()) {
        const klbsim::ItemInfo info = gen_->Next(chunk_);
        ends_.push_back(chunk_.size());
        schedBytes_ += info.size;
        ++schedItems_;
        if (info.kind != klbsim::ItemKind::EventLine) ++framesMade_;
        if (o_.fast ? chunk_.size() >= kFastChunkBytes : ScheduleNs() - chunkStart >= kChunkNs) break;
    }
}

void Streamer::WriteBlocking(const uint8_t* data, std::size_t size)
{
    std::size_t off = 0;
    while (off < size && !readerGone_ && !failed_) {
        const ssize_t n = write(out_, data + off, size - off);
        if (n > 0) {
            Sent(data + off, static_cast<std::size_t>(n));
            off += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            if (g_stop) break;
        } else if (n < 0 && errno == EPIPE) {
            readerGone_ = true;
        } else {
            std::fprintf(stderr, "klbsim: write failed: %s\n", std::strerror(errno));
            failed_ = true;
        }
    }
}

// Writes the chunk, waiting at most kWriteWaitNs for a reader that does not
// keep up. What is left then is dropped at a frame boundary (the frame in
// progress is finished first, on the next round), so the stream the
// workstation sees is never cut inside a frame.
void Streamer::WriteBounded()
{
    std::size_t off = 0;
    const int64_t giveUp = NowNs() + kWriteWaitNs;
    while (off < chunk_.size() && !g_stop) {
        const ssize_t n = write(out_, chunk_.data() + off, chunk_.size() - off);
        if (n > 0) {
            Sent(chunk_.data() + off, static_cast<std::size_t>(n));
            off += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            std::fprintf(stderr, "klbsim: write to the pseudo-terminal failed: %s\n", std::strerror(errno));
            failed_ = true;
            break;
        }
        const int64_t left = giveUp - NowNs();
        if (left <= 0) break;
        pollfd pfd{out_, POLLOUT | POLLIN, 0};
        const int rc = poll(&pfd, 1, static_cast<int>((left + 999'999) / 1'000'000));
        if (rc > 0 && (pfd.revents & POLLIN)) ServiceHost();
    }
    if (off >= chunk_.size() || failed_) return;
    std::size_t itemEnd = chunk_.size();
    for (std::size_t e : ends_) {
        if (e >= off) {
            itemEnd = e;
            break;
        }
    }
    carry_.assign(chunk_.begin() + static_cast<std::ptrdiff_t>(off),
                  chunk_.begin() + static_cast<std::ptrdiff_t>(itemEnd));
    if (itemEnd < chunk_.size()) {
        totals_.droppedBytes += chunk_.size() - itemEnd;
        for (std::size_t e : ends_)
            if (e > itemEnd) ++totals_.droppedItems;
        ++totals_.dropEvents;
    }
}

void Streamer::WriteChunk()
{
    if (pty_)
        WriteBounded();
    else
        WriteBlocking(chunk_.data(), chunk_.size());
}

// At a planned end, give the reader a moment to take what is still queued
// in the pseudo-terminal before the line goes away with us.
void Streamer::Drain()
{
    if (!pty_ || g_stop || out_ < 0) return;
    const int64_t giveUp = NowNs() + kDrainWaitNs;
    if (!carry_.empty()) {
        chunk_.swap(carry_);
        carry_.clear();
        ends_.assign(1, chunk_.size());
        WriteBounded();
    }
    // What was just written reaches the slave's queue a moment later (the
    // kernel hands it over in the background), so an empty queue counts only
    // when it is still empty on a second look.
    int queued = 0;
    for (int emptyLooks = 0; emptyLooks < 2 && !g_stop && NowNs() < giveUp;) {
        if (ioctl(slave_, FIONREAD, &queued) != 0) break;
        emptyLooks = queued > 0 ? 0 : emptyLooks + 1;
        ServiceHost();
        SleepUntil(NowNs() + 10'000'000);
    }
}

void Streamer::Sent(const uint8_t* data, std::size_t n)
{
    totals_.sentBytes += n;
    record_.Copy(data, n);
}

// An unplug comes first: a stall or a burst due meanwhile follows on the new
// line. Noise goes in only between two items, never into the rest of one
// that a slow reader left over.
int64_t Streamer::InjectFaults(klbsim::FaultSchedule& schedule)
{
    int64_t paused = 0;
    if (g_unplug || schedule.Due(klbsim::Fault::Unplug, NowNs())) {
        if (g_unplug && o_.link.empty()) {
            std::fprintf(stderr, "klbsim: SIGUSR1 ignored: an unplug needs --link\n");
        } else {
            paused += Unplug(schedule.LengthNs(klbsim::Fault::Unplug));
            schedule.Done(klbsim::Fault::Unplug, NowNs());
        }
        g_unplug = 0;
    }
    if (g_stop || failed_) return paused;
    if (schedule.Due(klbsim::Fault::Stall, NowNs())) {
        paused += Stall(schedule.LengthNs(klbsim::Fault::Stall));
        schedule.Done(klbsim::Fault::Stall, NowNs());
    }
    if (!g_stop && carry_.empty() && schedule.Due(klbsim::Fault::Noise, NowNs())) {
        Noise();
        schedule.Done(klbsim::Fault::Noise, NowNs());
    }
    return paused;
}

// The link goes before the device, so a reader that sees the hang-up and
// looks for the line again cannot find the old device. The new device gets
// the link only once it is raw and ready.
int64_t Streamer::Unplug(int64_t awayNs)
{
    const int64_t begin = NowNs();
    klbsim::RemoveLink(o_.link, line_->slavePath);
    klbsim::CloseSimPty(*line_);
    out_ = slave_ = -1;
    ++totals_.unplugs;
    record_.Event("unplug", totals_.sentBytes);
    std::fprintf(stderr, "klbsim: unplugged after %llu bytes\n", static_cast<unsigned long long>(totals_.sentBytes));
    if (!SleepUntil(begin + awayNs)) return NowNs() - begin;
    std::string e = klbsim::OpenSimPty(*line_, klbsim::MasterMode::NonBlocking);
    if (e.empty()) e = klbsim::MakeLink(o_.link, line_->slavePath);
    if (!e.empty()) {
        std::fprintf(stderr, "klbsim: cannot plug the line back in: %s\n", e.c_str());
        failed_ = true;
        return NowNs() - begin;
    }
    out_ = line_->master;
    slave_ = line_->slave;
    lineSeen_.clear();
    record_.Event("replug", totals_.sentBytes, line_->slavePath);
    std::fprintf(stderr, "klbsim: plugged back in: %s -> %s\n", o_.link.c_str(), line_->slavePath.c_str());
    return NowNs() - begin;
}

// Silence with the device in place; what the workstation sends meanwhile is
// still taken, so its writes never block.
int64_t Streamer::Stall(int64_t silentNs)
{
    const int64_t begin = NowNs();
    const int64_t end = begin + silentNs;
    record_.Event("stall-begin", totals_.sentBytes);
    for (int64_t now = begin; !g_stop && now < end; now = NowNs()) {
        if (!pty_) {
            SleepUntil(end);
            continue;
        }
        pollfd pfd{out_, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>((end - now + 999'999) / 1'000'000)) > 0 && (pfd.revents & POLLIN))
            ServiceHost();
    }
    ++totals_.lineStalls;
    record_.Event("stall-end", totals_.sentBytes);
    return NowNs() - begin;
}

// A burst goes out as one item: a slow reader may split it over two rounds,
// but nothing comes between its pieces.
void Streamer::Noise()
{
    chunk_.clear();
    noise_.Burst(static_cast<std::size_t>(o_.faults.noiseBytes), chunk_);
    ends_.assign(1, chunk_.size());
    ++totals_.noiseBursts;
    totals_.noiseBytes += chunk_.size();
    record_.Event("noise", totals_.sentBytes, std::to_string(chunk_.size()));
    WriteChunk();
}

int Streamer::Run()
{
    const int64_t start = NowNs();
    int64_t skipped = 0;  // stream time given up after a stalled reader, or paused for a fault
    const bool paced = !o_.fast;
    klbsim::FaultSchedule faults(o_.faults, start);
    record_.Event("start", 0, pty_ ? line_->slavePath : std::string());
    while (!g_stop && !readerGone_ && !failed_ && !CountReached()) {
        if (o_.seconds > 0) {
            const double elapsed = paced ? static_cast<double>(NowNs() - start) / kNsPerSec : gen_->SceneTime();
            if (elapsed >= o_.seconds) break;
        }
        skipped += InjectFaults(faults);
        if (g_stop || failed_) break;
        const int64_t due = start + skipped + ScheduleNs();
        BuildChunk();
        if (paced) {
            const int64_t now = NowNs();
            if (now - due > kMaxLagNs)
                skipped += now - due;  // do not burst to catch up
            else if (!SleepUntil(due))
                break;
        }
        ServiceHost();
        WriteChunk();
        ReportLine();
        FollowCommands(skipped);
    }
    Drain();
    record_.Event("stop", totals_.sentBytes);
    return failed_ ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (klbsim::IsBootLoaderRun(argc, argv)) return klbsim::BootLoaderMain(argc, argv);
    Options o;
    const std::string err = ParseArgs(argc, argv, o);
    if (!err.empty()) {
        std::fprintf(stderr, "klbsim: %s\nTry 'klbsim --help'.\n", err.c_str());
        return 2;
    }
    if (o.help) {
        std::fputs(kUsage, stdout);
        std::fputs(klbsim::kModeUsage, stdout);
        std::fputs(klbsim::kFaultUsage, stdout);
        return 0;
    }

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: sleeps and waits end at once
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sa.sa_handler = OnUnplugSignal;
    sigaction(SIGUSR1, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    klbsim::FaultRecord record;
    if (const std::string e = record.Open(o.faults); !e.empty()) {
        std::fprintf(stderr, "klbsim: %s\n", e.c_str());
        return 1;
    }
    klbsim::SimPty pty;
    if (!o.toStdout) {
        // Non-blocking: the streamer must never stall on a reader that went away.
        std::string device;
        std::string e = klbsim::OpenSimPty(pty, klbsim::MasterMode::NonBlocking);
        if (e.empty()) e = klbsim::PublishLine(pty, o.link, o.ini, o.com, device);
        if (!e.empty()) {
            std::fprintf(stderr, "klbsim: %s\n", e.c_str());
            return 1;
        }
        std::printf("%s\n", klbsim::DeviceLine(device, pty.slavePath, o.com).c_str());
        std::fflush(stdout);
    } else {
        std::fprintf(stderr, "klbsim: streaming format %s to standard output\n", klbsim::StreamFormatName(o.format));
    }

    Streamer streamer(o, o.toStdout ? nullptr : &pty, record);
    const int rc = streamer.Run();

    if (!o.toStdout) klbsim::RemoveLink(o.link, pty.slavePath);
    const Totals& t = streamer.TotalsSoFar();
    const klbsim::StreamStats& s = streamer.Stats();
    std::fprintf(stderr,
                 "klbsim: sent %llu bytes; made %llu frames (%llu with a bad check, %llu without echo), "
                 "%llu event lines, %llu vehicles; dropped %llu bytes (%llu items) in %llu stalls; "
                 "received %llu bytes; injected %llu unplugs, %llu noise bursts (%llu bytes), %llu line stalls\n",
                 static_cast<unsigned long long>(t.sentBytes), static_cast<unsigned long long>(s.frames),
                 static_cast<unsigned long long>(s.badFrames), static_cast<unsigned long long>(s.zeroDistances),
                 static_cast<unsigned long long>(s.eventLines), static_cast<unsigned long long>(s.vehicles),
                 static_cast<unsigned long long>(t.droppedBytes), static_cast<unsigned long long>(t.droppedItems),
                 static_cast<unsigned long long>(t.dropEvents), static_cast<unsigned long long>(streamer.Received()),
                 static_cast<unsigned long long>(t.unplugs), static_cast<unsigned long long>(t.noiseBursts),
                 static_cast<unsigned long long>(t.noiseBytes), static_cast<unsigned long long>(t.lineStalls));
    return rc;
}
