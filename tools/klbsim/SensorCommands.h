#pragma once
// The simulated sensor's parameter set and its ASCII command interpreter.
//
// Command lines from the workstation end with CR, LF or both:
//   "#RS"            report the settings: one "#RS..." line per key
//   "#BR b"          baud rate (a standard rate)
//   "#PO n"          averaging count
//   "#D12 near,far"  nearest and farthest distance
//   "#D34 start,end" distance interval of the outputs
//   "#D56 m1,m2"     DO1 and DO2 modes, 0 to 3
//   "#DT ms"         pulse time, 10 to 2000 ms
//   "#SU"            store the parameters (accepted, nothing to answer)
// Anything else, and a command with bad numbers, is ignored.

#include "tools/klbsim/StreamGenerator.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace klbsim {

struct SensorParameters {
    long baud = 115200;
    int32_t average = 2;
    int32_t outputType = 3;
    int32_t pulseTime = 100;
    int32_t nearest = 30;
    int32_t farthest = 1500;
    int32_t intervalStart = 100;
    int32_t intervalEnd = 300;
    int32_t do1Mode = 0;
    int32_t do2Mode = 0;

    bool operator==(const SensorParameters&) const = default;
};

// The sensor's settings at power-up; its output type follows the frames it
// streams (3, 4 or 5 bytes).
SensorParameters StartParameters(StreamFormat format, long baud);

// The reply lines to "#RS", CR LF after each:
// "#RSBA,b" "#RSAV,n" "#RSOT,t" "#RSDT,ms" "#RSDIS,near,far"
// "#RSDO1,start,end" "#RSDO2,m1,m2".
std::string SettingsReply(const SensorParameters& p);

class SensorCommands {
public:
    // Longest command line kept; a longer one is dropped whole.
    static constexpr std::size_t kLineMax = 128;

    explicit SensorCommands(const SensorParameters& initial = {}) : params_(initial) {}

    // Bytes from the workstation, in any pieces.
    void Receive(const uint8_t* data, std::size_t size);
    // Runs one command line (without its line end).
    void Execute(std::string_view line);

    // Replies not yet sent; taking them empties the queue.
    std::string TakeReply();
    bool ReplyPending() const { return !reply_.empty(); }

    const SensorParameters& Parameters() const { return params_; }
    uint64_t CommandsRun() const { return commands_; }

private:
    SensorParameters params_;
    std::string line_;
    bool overlong_ = false;
    std::string reply_;
    uint64_t commands_ = 0;
};

}  // namespace klbsim
