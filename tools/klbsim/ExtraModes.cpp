/*
 * Turns the command line's mode options into the source of items to stream. TakeModeOption fills a
 * ModeOptions one argument at a time, refusing bad values with a message. MakeItemSource then
 * builds the generator for the chosen kind, wrapping the plain StreamGenerator in a forwarding
 * adapter so that callers see one interface. ModeItemRate works from the same options, so both
 * calls belong after the last option has been taken.
 */
#include "tools/klbsim/ExtraModes.h"

#include "tools/klbsim/LaneEvents.h"
#include "tools/klbsim/ScannerGenerator.h"

#include <cmath>
#include <cstdlib>

namespace klbsim {

const char kModeUsage[] =
    "\n"
    "Other sensors:\n"
    "  --lane              a lane counter: two lasers (channels 0 and 1) and its\n"
    "                      #CART vehicle event lines, paced by --baud or --rate\n"
    "  --scanner           a turning scanner: 4-byte scan points and markers,\n"
    "                      paced by its turning rate unless --baud or --rate is given\n"
    "  --profile room|road what the scanner sees (default room)\n"
    "  --turn HZ           revolutions per second, 0.5 to 100 (default 10)\n"
    "  --step N            1/16 degrees between scan points, 1 to 5760 (default 16)\n";

namespace {

// The plain stream of the lane scene.
class PlainSource final : public ItemSource {
public:
    PlainSource(StreamFormat format, uint64_t seed, Pace pace) : gen_(format, seed, pace) {}
    ItemInfo Next(std::vector<uint8_t>& out) override { return gen_.Next(out); }
    const StreamStats& Stats() const override { return gen_.Stats(); }
    double SceneTime() const override { return gen_.SceneTime(); }
    void SetPace(Pace pace) override { gen_.SetPace(pace); }

private:
    StreamGenerator gen_;
};

}  // namespace

bool TakeModeOption(const std::string& arg, bool hasValue, const std::function<bool(std::string&)>& value,
                    ModeOptions& mode, std::string& error)
{
    error.clear();
    std::string v;
    if (arg == "--lane" || arg == "--scanner") {
        // A kind other than Plain means a mode was already taken, so a second --lane is refused
        // just as --scanner after --lane is.
        if (hasValue)
            error = arg + " takes no value";
        else if (mode.kind != ModeOptions::Kind::Plain)
            error = "choose one of --lane and --scanner";
        else
            mode.kind = arg == "--lane" ? ModeOptions::Kind::Lane : ModeOptions::Kind::Scanner;
    } else if (arg == "--profile") {
        if (!value(v) || (v != "room" && v != "road"))
            error = "--profile needs room or road";
        else
            mode.profile = v == "room" ? ScanProfile::Room : ScanProfile::Road;
    } else if (arg == "--turn") {
        char* end = nullptr;
        const double hz = value(v) ? std::strtod(v.c_str(), &end) : 0;
        // The empty test comes first because end stays null when no value was fetched. The range
        // is written as a negated condition so that "nan", which strtod accepts, fails it too.
        if (v.empty() || *end != '\0' || !(hz >= 0.5 && hz <= 100))
            error = "--turn needs a rate from 0.5 to 100 Hz";
        else
            mode.turnHz = hz;
    } else if (arg == "--step") {
        char* end = nullptr;
        const long n = value(v) ? std::strtol(v.c_str(), &end, 10) : 0;
        // A number too large for long comes back from strtol as LONG_MAX, so the upper limit
        // rejects it as well.
        if (v.empty() || *end != '\0' || n < 1 || n > 5760)
            error = "--step needs 1 to 5760 (1/16 degrees)";
        else
            mode.step = static_cast<int>(n);
    } else {
        return false;
    }
    return true;
}

std::unique_ptr<ItemSource> MakeItemSource(const ModeOptions& mode, StreamFormat format, uint64_t seed, Pace pace)
{
    // The lane source ignores the format, and the scanner ignores both format and pace. Plain
    // leaves the switch for the final return.
    switch (mode.kind) {
    case ModeOptions::Kind::Lane: return std::make_unique<LaneEventGenerator>(seed, pace);
    case ModeOptions::Kind::Scanner:
        return std::make_unique<ScannerGenerator>(seed, mode.profile, mode.turnHz, mode.step);
    case ModeOptions::Kind::Plain: break;
    }
    return std::make_unique<PlainSource>(format, seed, pace);
}

long ModeItemRate(const ModeOptions& mode)
{
    if (mode.kind != ModeOptions::Kind::Scanner) return 0;
    const ScannerGenerator probe(1, mode.profile, mode.turnHz, mode.step);
    // The floor of 1 keeps a slow scanner from rounding down to 0, which stands for following the
    // baud rate.
    return std::max(1L, std::lround(probe.ItemsPerRevolution() * mode.turnHz));
}

}  // namespace klbsim
