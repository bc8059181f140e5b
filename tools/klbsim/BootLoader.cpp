#include "tools/klbsim/BootLoader.h"

#include "platform/AtomicFile.h"
#include "tools/klbsim/SimPty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace klbsim {

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

constexpr uint32_t kMaxImage = 65536;
constexpr uint32_t kBlockSize = 50;  // the host sends the image in blocks of this many bytes
constexpr long kMaxBlock = (kMaxImage + kBlockSize - 1) / kBlockSize;
constexpr int kSettleMs = 100;  // quiet time after the information packet before "ST"
constexpr int kPieceGapMs = 100;  // between the pieces of a split request, and noise and message
constexpr int kQuietMs = 200;  // quiet time before the loader leaves the line
constexpr int kLateReaderGapMs = 20;  // after a host that was slow to read, before the next write

// Line noise: control and high bytes, a stray modem command, and a "#BOOT"
// that is not a message (no code and line end after it).
const std::string kNoise(
    "\x00\xFE"
    "AT+RST\r\n#BOOT\xFF~",
    17);

const char kUsage[] =
    "Usage: klbsim --bootloader [options]\n"
    "Simulated sensor boot loader on a pseudo-terminal: asks for an upgrade,\n"
    "receives the image and answers OK or ER by its own check.\n"
    "\n"
    "  --repeat-ms N     ask again every N ms until answered (default 3000); when\n"
    "                    the host opens the line (it flushes the line's input, as\n"
    "                    the workstation does) ask again at once\n"
    "  --idle-ms N       give up on an image after N ms without bytes (default 5000)\n"
    "  --flash-ms N      time between GO and the verdict (default 500)\n"
    "  --image-out PATH  save the image as received (with --er-at or --hangup-at:\n"
    "                    the part taken before)\n"
    "  --corrupt N       damage byte N of the received image (the check fails: ER)\n"
    "  --drop-st         do not say ST the first time; start over after the idle time\n"
    "  --two-in-one      send GO and the verdict in one package\n"
    "  --split-in        send every IN in two pieces, \"#BOO\" and \"TIN\" CR LF,\n"
    "                    100 ms apart (a host that needs whole messages never answers)\n"
    "  --late-ms N       wait N ms before each message: every IN (also the one\n"
    "                    that follows the host's opening), ST, GO and the verdict\n"
    "  --twice           say each request twice: IN again once the host has answered\n"
    "                    it (the second answer is the one used), ST again once the\n"
    "                    image has begun to arrive; the image that follows is\n"
    "                    awaited before GO and compared, not kept\n"
    "  --garbage         line noise (control and high bytes, text, a stray \"#BOOT\")\n"
    "                    before each message: alone 100 ms ahead, and again right in\n"
    "                    front of the message in the same write\n"
    "  --er-at B         say ER (and no GO) once block B (of 50 bytes, from 1; the\n"
    "                    last block if the image has fewer) has arrived; the rest of\n"
    "                    the image is counted, not kept\n"
    "  --hangup-at B     hang up once block B has arrived: the pseudo-terminal\n"
    "                    closes and the device vanishes; with --er-at at an earlier\n"
    "                    block, ER comes first\n"
    "  --seconds S       give up after S seconds\n"
    "  --link PATH       make PATH a symbolic link to the device\n"
    "  --ini PATH --com N  write COMN=<device> into the [Ports] section of PATH\n"
    "  --help            this text\n"
    "\n"
    "Prints the device path once it has asked for the first time, and the\n"
    "outcome on exit, with \"N more bytes after that\" when bytes came after the\n"
    "image it took. Exit code 0 when an exchange ended with a verdict or the\n"
    "hang-up asked for.\n";

struct Options {
    long repeatMs = 3000;
    long idleMs = 5000;
    long flashMs = 500;
    std::string imageOut;
    long corrupt = -1;
    bool dropSt = false;
    bool twoInOne = false;
    bool splitIn = false;
    long lateMs = 0;
    bool twice = false;
    bool garbage = false;
    long erAt = 0;  // block number, 0: off
    long hangupAt = 0;  // block number, 0: off
    double seconds = 0;
    std::string link;
    std::string ini;
    int com = 0;
    bool help = false;
};

bool ParseLong(const std::string& s, long lo, long hi, long& v)
{
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long x = std::strtol(s.c_str(), &end, 10);
    if (errno || *end || x < lo || x > hi) return false;
    v = x;
    return true;
}

std::string ParseArgs(int argc, char** argv, Options& o)
{
    const std::string blocks = std::to_string(kMaxBlock);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        long n = 0;
        if (a == "--bootloader") continue;
        if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--drop-st")
            o.dropSt = true;
        else if (a == "--two-in-one")
            o.twoInOne = true;
        else if (a == "--split-in")
            o.splitIn = true;
        else if (a == "--twice")
            o.twice = true;
        else if (a == "--garbage")
            o.garbage = true;
        else if (a == "--repeat-ms") {
            if (!value(v) || !ParseLong(v, 1, 3600000, o.repeatMs)) return "--repeat-ms needs 1 to 3600000";
        } else if (a == "--idle-ms") {
            if (!value(v) || !ParseLong(v, 1, 3600000, o.idleMs)) return "--idle-ms needs 1 to 3600000";
        } else if (a == "--flash-ms") {
            if (!value(v) || !ParseLong(v, 0, 3600000, o.flashMs)) return "--flash-ms needs 0 to 3600000";
        } else if (a == "--late-ms") {
            if (!value(v) || !ParseLong(v, 0, 3600000, o.lateMs)) return "--late-ms needs 0 to 3600000";
        } else if (a == "--er-at") {
            if (!value(v) || !ParseLong(v, 1, kMaxBlock, o.erAt)) return "--er-at needs a block 1 to " + blocks;
        } else if (a == "--hangup-at") {
            if (!value(v) || !ParseLong(v, 1, kMaxBlock, o.hangupAt)) return "--hangup-at needs a block 1 to " + blocks;
        } else if (a == "--corrupt") {
            if (!value(v) || !ParseLong(v, 0, kMaxImage - 1, o.corrupt)) return "--corrupt needs an offset 0 to 65535";
        } else if (a == "--image-out") {
            if (!value(v) || v.empty()) return "--image-out needs a path";
            o.imageOut = v;
        } else if (a == "--seconds") {
            char* end = nullptr;
            if (!value(v) || v.empty()) return "--seconds needs a number above 0";
            o.seconds = std::strtod(v.c_str(), &end);
            if (*end || !(o.seconds > 0) || o.seconds > 1e9) return "--seconds needs a number above 0";
        } else if (a == "--link") {
            if (!value(v) || v.empty()) return "--link needs a path";
            o.link = v;
        } else if (a == "--ini") {
            if (!value(v) || v.empty()) return "--ini needs a path";
            o.ini = v;
        } else if (a == "--com") {
            if (!value(v) || !ParseLong(v, 1, 99, n)) return "--com needs a port number from 1 to 99";
            o.com = static_cast<int>(n);
        } else {
            return "unknown boot loader option '" + a + "'";
        }
    }
    if ((o.com != 0) != !o.ini.empty()) return "--ini and --com go together";
    return {};
}

int64_t NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SleepMs(long ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000};
    while (!g_stop && nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

class Line : public SimPty {
public:
    std::string Open()
    {
        // Blocking: Send() writes each message whole before the loader goes on.
        if (std::string err = OpenSimPty(*this, MasterMode::Blocking); !err.empty()) return err;
        // Packet mode: a flush of the line's input by the host (what an
        // opening port does) reaches this side as a status byte.
        int on = 1;
        if (ioctl(master, TIOCPKT, &on) != 0) return std::string("cannot watch the line: ") + std::strerror(errno);
        return {};
    }
    bool Send(const std::string& bytes)
    {
        std::size_t off = 0;
        while (off < bytes.size() && !g_stop) {
            const ssize_t n = ::write(master, bytes.data() + off, bytes.size() - off);
            if (n > 0)
                off += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EINTR)
                return false;
        }
        return off == bytes.size();
    }
    // Appends what arrives within `ms`; returns false when no bytes came.
    // With `untilFlush`, also returns when the host flushes the line.
    bool Receive(std::vector<uint8_t>& into, long ms, bool untilFlush = false)
    {
        const int64_t until = NowMs() + ms;
        for (;;) {
            pollfd p{master, POLLIN, 0};
            const int rc = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(until - NowMs(), 0)));
            if (rc <= 0 || !(p.revents & POLLIN)) return false;
            uint8_t buf[4097];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) return false;
            if (buf[0] == TIOCPKT_DATA) {
                into.insert(into.end(), buf + 1, buf + n);
                if (n > 1) {
                    hostSeen_ = true;
                    return true;
                }
            } else if (buf[0] & TIOCPKT_FLUSHREAD) {
                flushed_ = hostSeen_ = true;
                if (untilFlush) return false;
            }
        }
    }
    // Whether the host flushed the line's input since the last call.
    bool TakeFlushed() { return std::exchange(flushed_, false); }
    // Waits until the workstation has read what was sent, for at most `ms`;
    // false when there was nothing to wait for.
    bool Drain(long ms)
    {
        const int64_t giveUp = NowMs() + ms;
        int queued = 0;
        bool waited = false;
        while (!g_stop && NowMs() < giveUp && ioctl(slave, FIONREAD, &queued) == 0 && queued > 0) {
            SleepMs(10);
            waited = true;
        }
        return waited;
    }
    // Whether a host has shown itself: it sent bytes or flushed the line.
    bool HostSeen() const { return hostSeen_; }
    // The device goes away under the host.
    void HangUp()
    {
        ::close(master);
        ::close(slave);
        master = slave = -1;
    }

private:
    bool flushed_ = false;
    bool hostSeen_ = false;
};

std::string Message(const char* code) { return std::string("#BOOT") + code + "\r\n"; }

uint32_t LE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Looks for a whole information packet; consumes the bytes up to its end.
bool TakeInfoPacket(std::vector<uint8_t>& buf, uint32_t& length, uint32_t& crc)
{
    static const uint8_t head[6] = {0xAA, 0x55, 'B', 'O', 'O', 'T'};
    for (std::size_t i = 0; i + 14 <= buf.size(); ++i) {
        if (std::memcmp(buf.data() + i, head, sizeof head) != 0) continue;
        length = LE32(buf.data() + i + 6);
        crc = LE32(buf.data() + i + 10);
        buf.erase(buf.begin(), buf.begin() + static_cast<long>(i + 14));
        return true;
    }
    return false;
}

class BootLoader {
public:
    // `asked` runs once, after the first request has gone out.
    BootLoader(const Options& o, Line& line, std::function<void()> asked)
        : o_(o), line_(line), start_(NowMs()), asked_(std::move(asked))
    {
    }

    int Run()
    {
        bool stDropped = false;
        while (!Expired()) {
            uint32_t length = 0, crc = 0;
            if (!Request(length, crc)) break;
            if (length == 0 || length > kMaxImage) {
                std::fprintf(stderr, "klbsim: boot loader: the host offers %u bytes; asking again\n", length);
                Wait(o_.repeatMs);
                continue;
            }
            Settle();
            if (o_.dropSt && !stDropped) {
                stDropped = true;
                std::fprintf(stderr, "klbsim: boot loader: ST dropped\n");
                Wait(o_.idleMs);
                continue;
            }
            if (!Say(Message("ST"))) return Fail("write failed");
            std::vector<uint8_t> image;
            std::size_t arrived = 0;
            switch (TakeImage(length, image, arrived)) {
            case Ending::Whole: return Verdict(image, crc);
            case Ending::Silent:
                std::printf("klbsim: boot loader: ER timed out after %zu of %u bytes\n", image.size(), length);
                Say(Message("ER"));
                Finish();
                return 0;
            case Ending::Er:
                Save(image);
                std::printf("klbsim: boot loader: ER at block %ld, %zu of %u bytes taken\n", o_.erAt, image.size(),
                            length);
                Finish();
                return 0;
            case Ending::HungUp:
                Save(image);
                line_.HangUp();
                std::printf("klbsim: boot loader: hung up at block %ld, after %zu of %u bytes\n", o_.hangupAt, arrived,
                            length);
                return 0;
            }
        }
        std::printf("klbsim: boot loader: no upgrade\n");
        return 1;
    }

private:
    enum class Ending { Whole, Silent, Er, HungUp };

    const Options& o_;
    Line& line_;
    int64_t start_;
    std::function<void()> asked_;
    std::vector<uint8_t> in_;  // received, not yet taken
    std::size_t beyond_ = 0;  // bytes that came after the image was taken

    bool Expired() const
    {
        return g_stop || (o_.seconds > 0 && static_cast<double>(NowMs() - start_) >= o_.seconds * 1000.0);
    }
    int Fail(const char* what)
    {
        std::fprintf(stderr, "klbsim: boot loader: %s\n", what);
        return 1;
    }
    // Keeps what arrives for `ms`.
    void Pause(long ms)
    {
        const int64_t until = NowMs() + ms;
        while (!Expired() && NowMs() < until) line_.Receive(in_, until - NowMs());
    }
    // Discards input for `ms`.
    void Wait(long ms)
    {
        Pause(ms);
        in_.clear();
    }
    // Waits for the line to fall quiet: the host may have answered an
    // earlier request too, and those bytes must not start the image.
    void Settle()
    {
        in_.clear();
        while (!Expired() && line_.Receive(in_, kSettleMs)) in_.clear();
    }

    // One message (or two, GO and the verdict together), with the
    // misbehaviour asked for.
    bool Say(const std::string& message)
    {
        if (o_.lateMs > 0) Pause(o_.lateMs);
        std::string lead;
        if (o_.garbage) {
            if (!Put(kNoise)) return false;
            Pause(kPieceGapMs);
            lead = kNoise;
        }
        line_.TakeFlushed();  // a flush from here on may have dropped part of the message
        if (o_.splitIn && message == Message("IN")) {
            if (!Put(lead + message.substr(0, 4))) return false;
            Pause(kPieceGapMs);
            return Put(message.substr(4));
        }
        return Put(lead + message);
    }
    // One write, a package of its own: once a host is on the line, it goes
    // only when the host has read what came before, and then not at once, so
    // a host whose reader runs late still sees the pause between the two.
    bool Put(const std::string& bytes)
    {
        if (line_.HostSeen() && line_.Drain(3000)) Pause(kLateReaderGapMs);
        return line_.Send(bytes);
    }

    bool Request(uint32_t& length, uint32_t& crc)
    {
        bool answered = false;  // --twice: the first answer came
        while (!Expired()) {
            if (!Say(Message("IN"))) return false;
            if (asked_) std::exchange(asked_, nullptr)();
            const int64_t until = NowMs() + o_.repeatMs;
            while (!Expired() && NowMs() < until) {
                if (TakeInfoPacket(in_, length, crc)) {
                    if (!o_.twice || answered) return true;
                    answered = true;
                    break;
                }
                // The host has just opened the line and dropped the request.
                if (line_.TakeFlushed()) break;
                line_.Receive(in_, until - NowMs(), true);
                if (in_.size() > 4096) in_.erase(in_.begin(), in_.end() - 13);
            }
        }
        return false;
    }

    // Takes the image, or as much of it as --er-at and --hangup-at let it.
    // `image` gets the bytes kept (up to the ER), `arrived` counts all.
    Ending TakeImage(uint32_t length, std::vector<uint8_t>& image, std::size_t& arrived)
    {
        auto at = [length](long block) {
            return block ? std::min<std::size_t>(static_cast<std::size_t>(block) * kBlockSize, length) : 0;
        };
        const std::size_t erAt = at(o_.erAt);
        const std::size_t hangAt = at(o_.hangupAt);
        bool erSaid = false;
        bool stAgain = !o_.twice;
        in_.clear();
        for (;;) {
            if (hangAt && arrived >= hangAt) return Ending::HungUp;
            if (erAt && !erSaid && arrived >= erAt) {
                Say(Message("ER"));
                erSaid = true;
                if (!hangAt) break;
            }
            if (!erAt && arrived >= length) break;
            if (Expired()) return Ending::Silent;
            if (in_.empty() && !line_.Receive(in_, o_.idleMs)) return erSaid ? Ending::Er : Ending::Silent;
            std::size_t next = hangAt ? hangAt : length;
            if (erAt && !erSaid) next = std::min(next, erAt);
            const std::size_t n = std::min(in_.size(), next - arrived);
            if (erSaid)
                beyond_ += n;
            else
                image.insert(image.end(), in_.begin(), in_.begin() + static_cast<long>(n));
            in_.erase(in_.begin(), in_.begin() + static_cast<long>(n));
            arrived += n;
            if (!stAgain) {
                stAgain = true;
                Say(Message("ST"));
            }
        }
        if (erSaid) return Ending::Er;
        if (o_.twice) TakeAgain(image);
        return Ending::Whole;
    }

    // --twice: the host sends the image again for the second ST. It comes
    // before GO, so GO cannot reach the host in the same breath as that ST.
    void TakeAgain(const std::vector<uint8_t>& image)
    {
        std::vector<uint8_t> again;
        while (!Expired() && again.size() < image.size()) {
            if (in_.empty() && !line_.Receive(in_, o_.idleMs)) break;
            const std::size_t n = std::min(in_.size(), image.size() - again.size());
            again.insert(again.end(), in_.begin(), in_.begin() + static_cast<long>(n));
            in_.erase(in_.begin(), in_.begin() + static_cast<long>(n));
        }
        beyond_ += again.size();
        std::printf("klbsim: boot loader: the image again: %s\n", again == image ? "the same" : "not the same");
    }

    void Save(const std::vector<uint8_t>& image)
    {
        if (o_.imageOut.empty()) return;
        const klb::WriteFailure failure = klb::WriteWholeFile(
            o_.imageOut, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
        if (failure.Fault != klb::WriteFault::None)
            std::fprintf(stderr, "klbsim: boot loader: %s %s\n", o_.imageOut.c_str(),
                         klb::FailureText(failure).c_str());
    }

    int Verdict(std::vector<uint8_t>& image, uint32_t expected)
    {
        if (o_.corrupt >= 0 && static_cast<std::size_t>(o_.corrupt) < image.size())
            image[static_cast<std::size_t>(o_.corrupt)] ^= 0x5A;
        Save(image);
        const uint32_t crc = BootCheckValue(image);
        const bool ok = crc == expected;
        const std::string verdict = Message(ok ? "OK" : "ER");
        if (o_.twoInOne) {
            Say(Message("GO") + verdict);
        } else {
            Say(Message("GO"));
            Pause(o_.flashMs);
            Say(verdict);
        }
        std::printf("klbsim: boot loader: %s %zu bytes, check %u, host said %u\n", ok ? "OK" : "ER", image.size(), crc,
                    expected);
        Finish();
        return 0;
    }

    // Leaves the line only once the host has read the last message and
    // stopped sending: hanging up earlier would take the device away under
    // a host that is still streaming, and what it has not read with it.
    void Finish()
    {
        std::fflush(stdout);
        line_.Drain(3000);
        while (!Expired() && line_.Receive(in_, kQuietMs)) {}
        beyond_ += in_.size();
        in_.clear();
        if (beyond_ > 0) std::printf("klbsim: boot loader: %zu more bytes after that\n", beyond_);
    }
};

}  // namespace

bool IsBootLoaderRun(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--bootloader") == 0) return true;
    return false;
}

uint32_t BootCheckValue(const std::vector<uint8_t>& image)
{
    uint32_t crc = 0xFFFFFFFFu;
    const std::size_t n = image.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t src = (i & ~std::size_t{3}) + (3 - (i & 3));
        const uint8_t byte = src < n ? image[src] : 0xFF;
        crc ^= static_cast<uint32_t>(byte) << 24;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : (crc << 1);
    }
    return crc;
}

int BootLoaderMain(int argc, char** argv)
{
    Options o;
    if (const std::string err = ParseArgs(argc, argv, o); !err.empty()) {
        std::fprintf(stderr, "klbsim: %s\nTry 'klbsim --bootloader --help'.\n", err.c_str());
        return 2;
    }
    if (o.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    Line line;
    if (const std::string err = line.Open(); !err.empty()) {
        std::fprintf(stderr, "klbsim: %s\n", err.c_str());
        return 1;
    }
    std::string device;
    if (const std::string err = PublishLine(line, o.link, o.ini, o.com, device); !err.empty()) {
        std::fprintf(stderr, "klbsim: %s\n", err.c_str());
        return 1;
    }
    const std::string first = DeviceLine(device, line.slavePath, o.com);
    // Announced once the first request is out: a host that opens the line
    // after the announcement flushes all of that request and gets the next
    // one whole, misbehaviour included.
    BootLoader loader(o, line, [&first] {
        std::printf("%s boot loader\n", first.c_str());
        std::fflush(stdout);
    });
    const int rc = loader.Run();
    std::fflush(stdout);
    RemoveLink(o.link, line.slavePath);
    return rc;
}

}  // namespace klbsim
