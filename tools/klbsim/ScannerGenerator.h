#pragma once
// A scanning sensor turning at a fixed rate, streamed as 4-byte frames.
//
// Each revolution: its start marker (5768, the revolution number modulo
// 2048), the period marker (5760, 2000 / rate), the seconds marker (5769),
// the IO word (5770: bits 0..9 a value, bit 11 a state that toggles now and
// then), then the scan points from angle 0 in steps of `step` sixteenths of
// a degree, with angle markers 1..7 (5761..5767) every 45 degrees and
// 1..14 (5771..5784) every 24 degrees sent as the scan passes them (their
// value: the angle in 1/8 degree).
//
// Profiles: a room seen from above (angle 0 points "up" in the picture,
// angles grow clockwise) with its walls and a pillar; or a road seen from
// kRoadHeight cm above (angle 0 straight down, small angles to the left)
// with the vehicles of the lane scene passing under it.

#include "tools/klbsim/ExtraModes.h"

#include <cstdint>
#include <vector>

namespace klbsim {

class ScannerGenerator final : public ItemSource {
public:
    ScannerGenerator(uint64_t seed, ScanProfile profile, double turnHz, int step);

    ItemInfo Next(std::vector<uint8_t>& out) override;
    const StreamStats& Stats() const override { return stats_; }
    double SceneTime() const override { return time_; }
    void SetPace(Pace) override {}  // the turning rate sets the clock

    // Distance in cm seen at `angle` (1/16 degree) right now, without noise;
    // 0 when nothing is in range.
    int ProfileDistance(int angle) const;
    // Frames of one revolution, markers included.
    int ItemsPerRevolution() const { return static_cast<int>(items_.size()); }
    double TurnHz() const { return turnHz_; }

    static constexpr int kRoadHeight = 400;  // cm, the sector view's default
    static constexpr int kMaxRange = 4000;  // cm
    static constexpr double kNoise = 1.5;  // cm, standard deviation

    // Room walls (cm from the scanner; x to the right, y up) and pillar.
    static constexpr double kWallLeft = -250, kWallRight = 350, kWallDown = -200, kWallUp = 240;
    static constexpr double kPillarX = 150, kPillarY = 120, kPillarR = 30;

private:
    struct Item {
        int angle;  // the frame's angle field: a scan angle or a marker code
        int value;  // fixed marker value, or -1: computed when sent
    };

    Random random_;
    LaneScene scene_;
    ScanProfile profile_;
    double turnHz_;
    std::vector<Item> items_;  // one revolution
    std::size_t next_ = 0;
    uint32_t revolution_ = 0;
    int ioState_ = 0;
    double time_ = 0;
    StreamStats stats_;

    int ValueOf(const Item& item);
};

}  // namespace klbsim
