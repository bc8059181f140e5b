// Injected line faults and their record.
//
// The fault log (--fault-log) has one line per event, written and flushed
// as the event happens:
//
//   UTC_MS MONO_MS KIND OFFSET [DETAIL]
//
//   UTC_MS   host time, milliseconds since 1970-01-01 00:00 UTC
//   MONO_MS  monotonic milliseconds since klbsim started
//   KIND     start        streaming begins; DETAIL: the device (absent on
//                         standard output)
//            unplug       the line has just vanished: link removed, device
//                         closed; OFFSET counts what was written to it, the
//                         bytes its reader had not read yet are lost with it
//            replug       a new device is up under the link; DETAIL: its
//                         path; OFFSET: the first byte it carries, the same
//                         as the unplug's (the stream only paused)
//            noise        a burst of random bytes between two frames;
//                         DETAIL: its length; it fills OFFSET onwards
//            stall-begin  the line falls silent
//            stall-end    it speaks again; OFFSET equals stall-begin's
//            stop         streaming ends
//   OFFSET   bytes written to the line so far, noise included: the position
//            in the --copy file
//
// Fields are separated by one space; a device path is the last field, so
// it may hold spaces.

#include "tools/klbsim/Faults.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

namespace klbsim {

const char kFaultUsage[] =
    "\n"
    "Faults (for soak tests of a reader; S is seconds, decimals allowed):\n"
    "  --unplug-every S    every S seconds of streaming the line vanishes as if its\n"
    "                      USB adapter were pulled: the link goes, the device hangs\n"
    "                      up, and a new one appears under the link after\n"
    "                      --unplug-for; the stream goes on with its next byte.\n"
    "                      Needs --link. SIGUSR1 unplugs once, at once.\n"
    "  --unplug-for S      how long the line stays away (default 2)\n"
    "  --noise-every S     every S seconds a burst of random bytes between two frames\n"
    "  --noise-bytes N     bytes in a burst, 1 to 4096 (default 64)\n"
    "  --stall-every S     every S seconds the line falls silent (the device stays)\n"
    "  --stall-for S       for S seconds (default 1)\n"
    "  --copy PATH         a copy of every byte written to the line, in order\n"
    "  --fault-log PATH    one line per event, flushed as it happens:\n"
    "                        UTC_MS MONO_MS KIND OFFSET [DETAIL]\n"
    "                      UTC_MS: host time in ms since 1970 (UTC); MONO_MS:\n"
    "                      monotonic ms since start; KIND: start, unplug, replug,\n"
    "                      noise, stall-begin, stall-end or stop; OFFSET: bytes\n"
    "                      written to the line so far, noise included (bytes\n"
    "                      written before an unplug that the reader had not read\n"
    "                      are lost with it); DETAIL: the device for start and\n"
    "                      replug, the burst's length for noise.\n";

namespace {

constexpr int64_t kNsPerSec = 1'000'000'000;
constexpr int kMaxNoiseBytes = 4096;
// Keeps the noise independent of the stream drawn from the same seed.
constexpr uint64_t kNoiseSeedOffset = 0x6e6f697365;

int64_t Ns(double seconds) { return static_cast<int64_t>(std::llround(seconds * kNsPerSec)); }

int64_t ClockNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<int64_t>(ts.tv_sec) * kNsPerSec + ts.tv_nsec;
}

}  // namespace

bool ParseSeconds(const std::string& s, double& v)
{
    if (s.empty()) return false;
    char* end = nullptr;
    const double x = std::strtod(s.c_str(), &end);
    if (*end != '\0' || !(x > 0) || x > 1e9) return false;
    v = x;
    return true;
}

bool TakeFaultOption(const std::string& arg, const std::function<bool(std::string&)>& value, FaultOptions& f,
                     std::string& error)
{
    error.clear();
    std::string v;
    auto seconds = [&](double& out) {
        if (!value(v) || !ParseSeconds(v, out)) error = arg + " needs a number of seconds above 0";
    };
    if (arg == "--unplug-every") {
        seconds(f.unplugEvery);
    } else if (arg == "--unplug-for") {
        seconds(f.unplugFor);
        f.unplugForGiven = true;
    } else if (arg == "--noise-every") {
        seconds(f.noiseEvery);
    } else if (arg == "--stall-every") {
        seconds(f.stallEvery);
    } else if (arg == "--stall-for") {
        seconds(f.stallFor);
        f.stallForGiven = true;
    } else if (arg == "--noise-bytes") {
        char* end = nullptr;
        const long n = value(v) ? std::strtol(v.c_str(), &end, 10) : 0;
        if (v.empty() || *end != '\0' || n < 1 || n > kMaxNoiseBytes)
            error = "--noise-bytes needs 1 to " + std::to_string(kMaxNoiseBytes);
        else
            f.noiseBytes = static_cast<int>(n);
        f.noiseBytesGiven = true;
    } else if (arg == "--fault-log" || arg == "--copy") {
        if (!value(v) || v.empty())
            error = arg + " needs a path";
        else
            (arg == "--copy" ? f.copyPath : f.logPath) = v;
    } else {
        return false;
    }
    return true;
}

std::string CheckFaultOptions(const FaultOptions& f, bool hasLink)
{
    if (f.unplugEvery > 0 && !hasLink)
        return "--unplug-every needs --link: a reader finds the new device only through the link";
    if (f.unplugForGiven && !hasLink)
        return "--unplug-for needs --link: a reader finds the new device only through the link";
    if (f.noiseBytesGiven && f.noiseEvery == 0) return "--noise-bytes needs --noise-every";
    if (f.stallForGiven && f.stallEvery == 0) return "--stall-for needs --stall-every";
    if (!f.logPath.empty() && f.logPath == f.copyPath) return "--fault-log and --copy need different paths";
    return {};
}

FaultSchedule::FaultSchedule(const FaultOptions& f, int64_t startNs)
{
    const double every[3] = {f.unplugEvery, f.stallEvery, f.noiseEvery};
    const double length[3] = {f.unplugFor, f.stallFor, 0};
    for (int i = 0; i < 3; ++i) {
        every_[i] = Ns(every[i]);
        length_[i] = Ns(length[i]);
        next_[i] = every_[i] > 0 ? startNs + every_[i] : std::numeric_limits<int64_t>::max();
    }
}

void FaultSchedule::Done(Fault kind, int64_t nowNs)
{
    const int i = Index(kind);
    if (every_[i] > 0) next_[i] = nowNs + every_[i];
}

NoiseSource::NoiseSource(uint64_t streamSeed) : engine_(streamSeed + kNoiseSeedOffset) {}

void NoiseSource::Burst(std::size_t n, std::vector<uint8_t>& out)
{
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(engine_() >> 56));
}

FaultRecord::FaultRecord() : startNs_(ClockNs(CLOCK_MONOTONIC)) {}

FaultRecord::~FaultRecord()
{
    if (log_) std::fclose(log_);
    if (copy_) std::fclose(copy_);
}

std::string FaultRecord::Open(const FaultOptions& f)
{
    if (!f.logPath.empty() && !(log_ = std::fopen(f.logPath.c_str(), "w")))
        return "cannot write the fault log " + f.logPath + ": " + std::strerror(errno);
    if (!f.copyPath.empty() && !(copy_ = std::fopen(f.copyPath.c_str(), "wb")))
        return "cannot write the copy " + f.copyPath + ": " + std::strerror(errno);
    return {};
}

void FaultRecord::Copy(const uint8_t* data, std::size_t n)
{
    if (copy_) std::fwrite(data, 1, n, copy_);
}

void FaultRecord::Event(const char* kind, uint64_t offset, const std::string& detail)
{
    if (copy_) std::fflush(copy_);
    if (!log_) return;
    const long long utcMs = ClockNs(CLOCK_REALTIME) / 1'000'000;
    const long long monoMs = (ClockNs(CLOCK_MONOTONIC) - startNs_) / 1'000'000;
    std::fprintf(log_, "%lld %lld %s %llu%s%s\n", utcMs, monoMs, kind, static_cast<unsigned long long>(offset),
                 detail.empty() ? "" : " ", detail.c_str());
    std::fflush(log_);
}

}  // namespace klbsim
