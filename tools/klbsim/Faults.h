#pragma once
// Faults the simulator puts on its line so that a reader can be soak-tested
// against them: the line unplugged and plugged back as a new device, bursts
// of noise between frames, silences. What was done is recorded so that
// whatever the reader kept can be checked byte for byte: a log of the
// events with the stream's byte offsets, and a copy of every byte written
// to the line. The log's format is described in Faults.cpp.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace klbsim {

struct FaultOptions {
    double unplugEvery = 0;  // seconds; 0 = never
    double unplugFor = 2;
    bool unplugForGiven = false;
    double noiseEvery = 0;
    int noiseBytes = 64;
    bool noiseBytesGiven = false;
    double stallEvery = 0;
    double stallFor = 1;
    bool stallForGiven = false;
    std::string logPath;
    std::string copyPath;
};

// Seconds as the options take them: a number above 0, decimals allowed.
bool ParseSeconds(const std::string& s, double& v);

// Takes --unplug-every, --unplug-for, --noise-every, --noise-bytes,
// --stall-every, --stall-for, --fault-log and --copy. Returns false when
// `arg` is none of them; otherwise `error` is empty or tells what is wrong.
// `value` fetches the option's value (false when there is none).
bool TakeFaultOption(const std::string& arg, const std::function<bool(std::string&)>& value, FaultOptions& f,
                     std::string& error);

// The combinations that cannot work; empty when there are none. An unplug
// needs the link: a reader finds the new device only through it.
std::string CheckFaultOptions(const FaultOptions& f, bool hasLink);

// Help text of these options, the log's format included.
extern const char kFaultUsage[];

enum class Fault { Unplug, Stall, Noise };

// When each periodic fault is next due, on the monotonic clock: `every`
// seconds after the previous one of its kind ended (after a replug, after
// the end of a stall), so the line streams that long between two of them.
class FaultSchedule {
public:
    FaultSchedule(const FaultOptions& f, int64_t startNs);
    bool Due(Fault kind, int64_t nowNs) const { return nowNs >= next_[Index(kind)]; }
    void Done(Fault kind, int64_t nowNs);
    // How long the line stays away or silent (0 for noise).
    int64_t LengthNs(Fault kind) const { return length_[Index(kind)]; }

private:
    static int Index(Fault kind) { return static_cast<int>(kind); }
    int64_t every_[3];
    int64_t length_[3];
    int64_t next_[3];
};

// Bursts of random bytes, the same for the same stream seed.
class NoiseSource {
public:
    explicit NoiseSource(uint64_t streamSeed);
    void Burst(std::size_t n, std::vector<uint8_t>& out);

private:
    std::mt19937_64 engine_;
};

// The fault log and the copy of the line. Either may be absent (no path).
class FaultRecord {
public:
    FaultRecord();
    ~FaultRecord();
    FaultRecord(const FaultRecord&) = delete;
    FaultRecord& operator=(const FaultRecord&) = delete;

    // Creates the files; an empty string on success, else the message.
    std::string Open(const FaultOptions& f);
    // Bytes that have just gone onto the line.
    void Copy(const uint8_t* data, std::size_t n);
    // One event line, flushed at once; the copy is flushed first, so it
    // always holds at least the bytes the log has counted.
    void Event(const char* kind, uint64_t offset, const std::string& detail = {});

private:
    std::FILE* log_ = nullptr;
    std::FILE* copy_ = nullptr;
    int64_t startNs_;
};

}  // namespace klbsim
