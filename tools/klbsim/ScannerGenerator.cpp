/*
 * Plays one turn of a scanning distance sensor over and over as 4-byte frames. The constructor
 * lays out the turn once as a list of markers and scan points, and each Next call sends one entry,
 * then moves the clock and the lane scene on by an equal share of the turn. Values are worked out
 * only when their entry is sent, so a vehicle moves between the points of a single turn.
 */
#include "tools/klbsim/ScannerGenerator.h"

#include "tools/klbsim/FrameEncoder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace klbsim {

namespace {

// Scan angles count sixteenths of a degree, 360 * 16 = 5760, so points use 0 to 5759 and codes
// from 5760 up are left for markers.
constexpr int kFullTurn = 5760;
constexpr int kPeriod = 5760, kRevolutionStart = 5768, kSeconds = 5769, kIoWord = 5770;
constexpr double kNone = std::numeric_limits<double>::infinity();

double Radians(int angle) { return angle * std::numbers::pi / 2880.0; }

// Nearest t > 0 where the ray t * (dx, dy) enters the box, or kNone.
double RayBox(double dx, double dy, double x0, double x1, double y0, double y1)
{
    // lo and hi bound the part of the ray inside the ranges handled so far; each axis narrows it,
    // and the ray hits if something remains.
    double lo = 0, hi = kNone;
    const double d[2] = {dx, dy}, a[2] = {x0, y0}, b[2] = {x1, y1};
    for (int k = 0; k < 2; ++k) {
        // A ray parallel to this axis would divide by almost zero; it can hit only if the origin
        // lies within the box on this axis.
        if (std::fabs(d[k]) < 1e-12) {
            if (0 < a[k] || 0 > b[k]) return kNone;
            continue;
        }
        double t0 = a[k] / d[k], t1 = b[k] / d[k];
        if (t0 > t1) std::swap(t0, t1);
        lo = std::max(lo, t0);
        hi = std::min(hi, t1);
    }
    // An origin inside the box leaves lo at 0 and counts as no hit.
    return lo <= hi && lo > 0 ? lo : kNone;
}

}  // namespace

ScannerGenerator::ScannerGenerator(uint64_t seed, ScanProfile profile, double turnHz, int step)
    : random_(seed), scene_(random_), profile_(profile), turnHz_(turnHz)
{
    // A step of 0 would keep the loop below from ever ending.
    step = std::clamp(step, 1, kFullTurn);
    items_ = {{kRevolutionStart, -1},
              {kPeriod, static_cast<int>(std::clamp(std::round(2000.0 / turnHz), 1.0, 4095.0))},
              {kSeconds, -1},
              {kIoWord, -1}};
    int mark1 = 1, mark2 = 1;  // next markers of each kind
    for (int a = 0; a < kFullTurn; a += step) {
        // Angle markers go out as the scan reaches their angle.
        while (mark1 <= 7 && mark1 * 45 * 16 <= a) {
            // The loop compares in sixteenths but the value is in eighths: marker 1 goes out ahead
            // of the point at 720 with value 360.
            items_.push_back({5760 + mark1, mark1 * 45 * 8});
            ++mark1;
        }
        while (mark2 <= 14 && mark2 * 24 * 16 <= a) {
            items_.push_back({5770 + mark2, mark2 * 24 * 8});
            ++mark2;
        }
        items_.push_back({a, -1});
    }
    // Those beyond the last point close the revolution.
    for (; mark1 <= 7; ++mark1) items_.push_back({5760 + mark1, mark1 * 45 * 8});
    for (; mark2 <= 14; ++mark2) items_.push_back({5770 + mark2, mark2 * 24 * 8});
}

int ScannerGenerator::ProfileDistance(int angle) const
{
    const double theta = Radians(angle);
    double t = kNone;
    if (profile_ == ScanProfile::Room) {
        const double dx = std::sin(theta), dy = std::cos(theta);
        // Inside the room: the wall the ray meets first.
        if (dx > 1e-12) t = std::min(t, kWallRight / dx);
        if (dx < -1e-12) t = std::min(t, kWallLeft / dx);
        if (dy > 1e-12) t = std::min(t, kWallUp / dy);
        if (dy < -1e-12) t = std::min(t, kWallDown / dy);
        // Distance along the ray to the point nearest the pillar's centre; a negative disc means
        // the ray misses the circle, and the smaller root is its front face.
        const double along = dx * kPillarX + dy * kPillarY;
        const double disc = along * along - (kPillarX * kPillarX + kPillarY * kPillarY) + kPillarR * kPillarR;
        if (disc >= 0 && along - std::sqrt(disc) > 0) t = std::min(t, along - std::sqrt(disc));
    } else {
        // Across the lane (x, to the right) and down (y).
        const double dx = -std::sin(theta), dy = std::cos(theta);
        // Beyond 80 degrees from straight down t stays infinite, which the range test below turns
        // into 0.
        if (dy > std::cos(80 * std::numbers::pi / 180)) t = kRoadHeight / dy;
        const double h = scene_.HeightNow();
        if (h > 0) {
            const LaneScene::Vehicle& v = scene_.Current();
            t = std::min(
                t, RayBox(dx, dy, v.offset - v.width / 2.0, v.offset + v.width / 2.0, kRoadHeight - h, kRoadHeight));
        }
    }
    if (!(t <= kMaxRange)) return 0;
    return static_cast<int>(std::round(t));
}

int ScannerGenerator::ValueOf(const Item& item)
{
    switch (item.angle) {
    case kRevolutionStart: return static_cast<int>(revolution_ % 2048);
    case kSeconds: return static_cast<int>(time_) % 4096;
    case kIoWord:
        if (random_.Chance(0.05)) ioState_ ^= 1;
        return static_cast<int>(revolution_ & 0x3FF) | (ioState_ << 11);
    default: break;
    }
    if (item.value >= 0) return item.value;
    // A scan point.
    const int d = ProfileDistance(item.angle);
    if (d == 0 || random_.Chance(StreamGenerator::kNoEchoChance)) return 0;
    // Noise must not push a real echo down to 0, which stands for no echo.
    return static_cast<int>(std::clamp(std::round(d + random_.Normal(kNoise)), 1.0, 4095.0));
}

ItemInfo ScannerGenerator::Next(std::vector<uint8_t>& out)
{
    const Item& item = items_[next_];
    const int value = ValueOf(item);
    const auto frame = Encode4(value, item.angle);
    out.insert(out.end(), frame.begin(), frame.end());
    ++stats_.frames;
    if (item.angle < kFullTurn && value == 0) ++stats_.zeroDistances;

    const double dt = 1.0 / (turnHz_ * static_cast<double>(items_.size()));
    time_ += dt;
    if (scene_.Advance(dt)) ++stats_.vehicles;
    if (++next_ == items_.size()) {
        next_ = 0;
        ++revolution_;
        ++stats_.revolutions;
    }
    ItemInfo info;
    info.kind = ItemKind::Frame4;
    info.size = frame.size();
    return info;
}

}  // namespace klbsim
