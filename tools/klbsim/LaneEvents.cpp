/*
 * Simulates the lane counter by interleaving laser frames with event lines on one scene clock.
 * Each call to Next sends a single item, either the earliest line that is due or a frame from the
 * laser whose turn it is, and then advances the scene by the time that item takes. When this step
 * brings in a new vehicle, all its lines are queued at once under their future times, and later
 * calls release them as the clock reaches them.
 */
#include "tools/klbsim/LaneEvents.h"

#include "tools/klbsim/FrameEncoder.h"

#include <algorithm>
#include <cmath>

namespace klbsim {

LaneEventGenerator::LaneEventGenerator(uint64_t seed, Pace pace) : pace_(pace), random_(seed), scene_(random_) {}

void LaneEventGenerator::Schedule(double at, int code, long long f1, long long f2, long long f3, long long f4)
{
    lines_.emplace(at, CartLine(code, f1, std::to_string(f2), f3, f4));
}

// Everything the counter reports about the vehicle that just arrived under
// laser 0, at the moments it happens.
void LaneEventGenerator::ScheduleVehicle()
{
    const LaneScene::Vehicle& v = scene_.Current();
    const double t0 = scene_.Time();
    const double t1 = t0 + v.duration;  // leaves laser 0
    const long long n = v.number;
    const int type = v.truck ? 5 : 1;
    const int axles = v.truck ? random_.Int(3, 5) : 2;
    // Height goes in the upper 16 bits and length in the lower 16, so height 150 and length 450
    // give 150 * 65536 + 450 = 9830850.
    const long long size = (static_cast<long long>(v.height) << 16) | (v.length & 0xFFFF);
    const long long axleSize = (static_cast<long long>(v.height) << 16) | (1 << 8) | (axles - 1);
    const int tenths = static_cast<int>(std::fmod(t0, 1.0) * 10);
    const int gapMs = static_cast<int>((t0 - lastDeparture_) * 1000);
    // Length over duration is in cm/s, and 1 cm/s is 0.036 km/h: 450 cm in 0.4 s is 40.5, cut to
    // 40.
    const int speed = static_cast<int>(v.length / v.duration * 0.036);  // km/h

    // Spread out so that the labels of one vehicle do not cover each other
    // on a screen of a few seconds.
    Schedule(t0, 0xE1, n, 0, 0, 0);  // separation before it
    Schedule(t0, 0xF2, n, 0, 0, 0);
    Schedule(t0 + kLaserGap, 0xFA, n, StampAt(t0 + kLaserGap), tenths, 0);
    Schedule(t0 + 0.2, 0xF9, n, StampAt(t0), tenths, 0);
    // Axles, the last one the rear axle.
    for (int a = 1; a <= axles; ++a) {
        // Axles are spread evenly from 12% to 88% of the passage; three fall at 0.12, 0.50 and
        // 0.88. There are at least two, so the divisor is never zero.
        const double at = t0 + v.duration * (0.12 + 0.76 * (a - 1) / (axles - 1));
        Schedule(at, a == axles ? 0xE0 : 0xE2, n, a, 0, 0);
    }
    Schedule(t1, 0xE3, n, 0, 0, 0);
    Schedule(t1, 0xFD, n, StampAt(t1), static_cast<int>(std::fmod(t1, 1.0) * 10), 0);
    Schedule(t1 + kLaserGap, 0xFB, n, StampAt(t1 + kLaserGap), static_cast<int>(std::fmod(t1 + kLaserGap, 1.0) * 10),
             0);
    Schedule(t1 + 0.25, 0xF5, n, StampAt(t1), size, static_cast<long long>(type) << 8);
    Schedule(t1 + 0.5, 0xE7, n, StampAt(t1), axleSize, static_cast<long long>(type) << 8);
    Schedule(t1 + 0.6, 0xFF, n, static_cast<long long>(t1), 0, 0);
    Schedule(t1 + 0.6, 0xF0, n, static_cast<long long>(v.duration * 1000), speed, 0);
    // 0xF4 swaps fields 2 and 4: field 2 is its time, field 4 a stamp.
    Schedule(t1 + 1.1, 0xF4, n, static_cast<long long>(t1), size, StampAt(t1));
    Schedule(t1 + 1.6, 0xFC, n, StampAt(t1), 0, 0);
    Schedule(t1 + 1.6, 0xF7, n, v.length, v.height, 0);
    Schedule(t1 + 1.6, 0xF6, n, 0, 0, 0);
    Schedule(t1 + 2.2, 0xF3, n, gapMs, static_cast<long long>(n), 0);
    // The counter rises for each vehicle, while the extra line follows only every fifth one.
    if (++counted_ % 5 == 0) Schedule(t1 + 2.2, 0xF1, counted_, StampAt(t1), kMountHeight, kMountHeight + 2);
    // Updated last, because gapMs above needs the previous vehicle's departure.
    lastDeparture_ = t1;
}

// Height under laser 1: what laser 0 saw kLaserGap seconds earlier.
double LaneEventGenerator::HeightSeenBy(int channel)
{
    const double now = scene_.Time();
    if (channel == 0) {
        heights_.emplace_back(now, scene_.HeightNow());
        return heights_.back().second;
    }
    const double then = now - kLaserGap;
    // Takes the newest sample at least kLaserGap old and drops those before it, which also keeps
    // the queue short. With none old enough, the last height stands.
    while (!heights_.empty() && heights_.front().first <= then) {
        delayed_ = heights_.front().second;
        heights_.pop_front();
    }
    return delayed_;
}

ItemInfo LaneEventGenerator::Next(std::vector<uint8_t>& out)
{
    ItemInfo info;
    const double now = scene_.Time();
    // Must precede the queue check: the first line is due at once, so this call sends a line.
    // Adding a fixed interval keeps the marks from drifting.
    if (now >= nextTimeMark_) {
        Schedule(now, 0xFE, 0, kStartStamp - kEpoch2009, 0, 0);
        Schedule(now + 0.01, 0xF8, 0, StampAt(now), static_cast<int>(std::fmod(now, 1.0) * 10), 0);
        nextTimeMark_ += kTimeMarkEvery;
    }
    if (!lines_.empty() && lines_.begin()->first <= now) {
        // This is a reference into the queue, so its text and size are used before the entry is
        // erased.
        const std::string& line = lines_.begin()->second;
        out.insert(out.end(), line.begin(), line.end());
        info.kind = ItemKind::EventLine;
        info.size = line.size();
        lines_.erase(lines_.begin());
        ++stats_.eventLines;
    } else {
        // Called even if the echo is then lost, so that laser 1's history has no gap.
        const double h = HeightSeenBy(channel_);
        int d = 0;
        // Distance 0 means no echo, so a real echo is raised to at least 1.
        if (!random_.Chance(StreamGenerator::kNoEchoChance) && !(scene_.DropoutZone() && random_.Chance(0.15)))
            d = static_cast<int>(std::max(1.0, std::round(kMountHeight - h + random_.Normal(h > 0 ? 2.5 : 1.2))));
        const auto frame = Encode3(channel_, d);
        out.insert(out.end(), frame.begin(), frame.end());
        info.kind = ItemKind::Frame3;
        info.size = frame.size();
        ++stats_.frames;
        if (d == 0) ++stats_.zeroDistances;
        channel_ ^= 1;
    }
    const double dt = static_cast<double>(info.size) * pace_.secondsPerByte + pace_.secondsPerItem;
    if (scene_.Advance(dt)) ++stats_.vehicles;
    // Only the change from absent to present counts, so a vehicle is scheduled once however many
    // items its passage spans.
    if (scene_.VehiclePresent() && !wasPresent_) ScheduleVehicle();
    wasPresent_ = scene_.VehiclePresent();
    return info;
}

}  // namespace klbsim
