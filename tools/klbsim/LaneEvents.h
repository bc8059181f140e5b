#pragma once
// A lane counter with two lasers looking down from 700 cm: 3-byte frames on
// channels 0 and 1 (laser 1 sees each vehicle a moment after laser 0), and
// the counter's "#CART" event lines, in step with the vehicles: separation,
// axles, number, height, length, axle counts and type when a vehicle
// leaves, time-stamped entries and exits of each laser, a vehicle count
// with the base values every fifth vehicle, and a time base and a time mark
// every 30 seconds.
//
// Time stamps: fields that carry a clock time count seconds since
// 1970-01-01 00:00 of UTC+8 time; the 0xFE time base counts seconds from
// 2009-07-06 00:00 to the start of the stream, and the vehicle-number events
// 0xFF and 0xF4 carry seconds since that start. The stream starts at
// kStartStamp.

#include "tools/klbsim/ExtraModes.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace klbsim {

class LaneEventGenerator final : public ItemSource {
public:
    LaneEventGenerator(uint64_t seed, Pace pace);

    ItemInfo Next(std::vector<uint8_t>& out) override;
    const StreamStats& Stats() const override { return stats_; }
    double SceneTime() const override { return scene_.Time(); }
    void SetPace(Pace pace) override { pace_ = pace; }

    static constexpr int kMountHeight = 700;  // cm, the lasers' base value
    static constexpr int64_t kStartStamp = 1714550400;  // 2024-05-01 08:00:00, UTC+8
    static constexpr int64_t kEpoch2009 = 1246838400;  // 2009-07-06 00:00:00, UTC+8
    static constexpr double kLaserGap = 0.15;  // s between laser 0 and laser 1
    static constexpr double kTimeMarkEvery = 30.0;  // s between 0xFE / 0xF8 lines

private:
    Pace pace_;
    Random random_;
    LaneScene scene_;
    StreamStats stats_;
    int channel_ = 0;
    bool wasPresent_ = false;
    uint32_t counted_ = 0;
    double lastDeparture_ = 0;
    double nextTimeMark_ = 0;
    std::multimap<double, std::string> lines_;  // due scene time -> line
    std::deque<std::pair<double, double>> heights_;  // recent (time, height) of laser 0
    double delayed_ = 0;  // height laser 1 sees now

    void ScheduleVehicle();
    void Schedule(double at, int code, long long f1, long long f2, long long f3, long long f4);
    double HeightSeenBy(int channel);
    int64_t StampAt(double t) const { return kStartStamp + static_cast<int64_t>(t); }
};

}  // namespace klbsim
