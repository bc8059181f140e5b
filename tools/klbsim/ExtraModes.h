#pragma once
// The simulator's other sensors: a lane counter (--lane) that reports
// vehicles with "#CART" event lines beside its two lasers' 3-byte frames,
// and a turning scanner (--scanner) that streams 4-byte scan points with
// its revolution markers. Each is a source of items (a frame or a line) the
// streamer sends as it sends the plain stream.

#include "tools/klbsim/StreamGenerator.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace klbsim {

class ItemSource {
public:
    virtual ~ItemSource() = default;
    // Appends the next item to `out`.
    virtual ItemInfo Next(std::vector<uint8_t>& out) = 0;
    virtual const StreamStats& Stats() const = 0;
    virtual double SceneTime() const = 0;
    // How much scene time the following items stand for (the scanner keeps
    // its own clock, set by its turning rate).
    virtual void SetPace(Pace pace) = 0;
};

enum class ScanProfile { Room, Road };

struct ModeOptions {
    enum class Kind { Plain, Lane, Scanner };
    Kind kind = Kind::Plain;
    ScanProfile profile = ScanProfile::Room;
    double turnHz = 10.0;  // revolutions per second
    int step = 16;  // between scan points, in 1/16 degree
};

// Takes the options of these modes: --lane, --scanner, --profile room|road,
// --turn HZ, --step N. Returns false when `arg` is none of them; otherwise
// `error` is empty or tells what is wrong. `hasValue` says the option came
// as --name=value; `value` fetches the value (false when there is none).
bool TakeModeOption(const std::string& arg, bool hasValue, const std::function<bool(std::string&)>& value,
                    ModeOptions& mode, std::string& error);
// The source of the items: the mode's, or the plain stream of `format`.
std::unique_ptr<ItemSource> MakeItemSource(const ModeOptions& mode, StreamFormat format, uint64_t seed, Pace pace);

// Items per second that keep the scanner at its turning rate (0 for the
// other modes, which follow the baud rate).
long ModeItemRate(const ModeOptions& mode);

// Help text of these options.
extern const char kModeUsage[];

}  // namespace klbsim
