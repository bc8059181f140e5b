/*
 * Produces the simulated sensor's byte stream, one frame or event line per Next call, from a lane
 * where cars and trucks pass under the sensor. Next writes an item showing the scene as it stands,
 * then moves the scene on by the time that item takes at the current pace. When a vehicle leaves
 * in mixed format, AdvanceScene prepares an event line, which the following Next call sends before
 * any other frame. Distances, faults and vehicles all come from Random's draws, so adding or
 * reordering draws changes the stream a seed gives.
 */
#include "tools/klbsim/StreamGenerator.h"

#include "tools/klbsim/FrameEncoder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace klbsim {

// An unknown text returns false and leaves format untouched.
bool ParseStreamFormat(std::string_view text, StreamFormat& format)
{
    if (text == "3")
        format = StreamFormat::Frame3;
    else if (text == "4")
        format = StreamFormat::Frame4;
    else if (text == "5")
        format = StreamFormat::Frame5;
    else if (text == "mix")
        format = StreamFormat::Mix;
    else
        return false;
    return true;
}

const char* StreamFormatName(StreamFormat format)
{
    switch (format) {
    case StreamFormat::Frame3: return "3";
    case StreamFormat::Frame4: return "4";
    case StreamFormat::Frame5: return "5";
    case StreamFormat::Mix: return "mix";
    }
    return "?";
}

// ---------------------------------------------------------------- Random

double Random::Uniform(double lo, double hi)
{
    // Keeps 53 random bits, as many as a double holds exactly, and scales them to a fraction from
    // 0 up to but not including 1.
    const double unit = static_cast<double>(engine_() >> 11) * 0x1.0p-53;
    return lo + (hi - lo) * unit;
}

int Random::Int(int lo, int hi)
{
    if (hi <= lo) return lo;
    // Both ends are included: Int(0, 4) has a span of 5 and gives 0 to 4.
    const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
    return lo + static_cast<int>(engine_() % span);
}

bool Random::Chance(double p) { return Uniform(0.0, 1.0) < p; }

double Random::Normal(double sigma)
{
    // Box-Muller: two uniform draws make one normal value. Turning the range round keeps u1 above
    // 0, where the logarithm would be infinite.
    const double u1 = 1.0 - Uniform(0.0, 1.0);  // (0, 1]
    const double u2 = Uniform(0.0, 1.0);
    return sigma * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

// ------------------------------------------------------------- LaneScene

namespace {

struct ProfilePoint {
    double at;  // fraction of the time under the sensor
    double height;  // fraction of the vehicle's height
};

// Side view of a car: bonnet, windscreen up to the roof, rear window down
// to the boot lid.
constexpr ProfilePoint kCarProfile[] = {
    {0.00, 0.00}, {0.03, 0.48}, {0.07, 0.62}, {0.30, 0.67}, {0.42, 1.00},
    {0.72, 1.00}, {0.84, 0.72}, {0.97, 0.70}, {1.00, 0.00},
};
// A truck: cab, a short drop to the chassis, then the box.
constexpr ProfilePoint kTruckProfile[] = {
    {0.00, 0.00}, {0.02, 0.80}, {0.17, 0.86}, {0.18, 0.34}, {0.23, 0.34}, {0.24, 1.00}, {0.99, 1.00}, {1.00, 0.00},
};

// Straight-line interpolation between profile points, which must be listed in rising order of at.
// For the car at p = 0.36, halfway from 0.30 to 0.42, the height is halfway from 0.67 to 1.00, so
// 0.835.
template <std::size_t N>
double Interpolate(const ProfilePoint (&profile)[N], double p)
{
    if (p <= profile[0].at) return profile[0].height;
    for (std::size_t i = 1; i < N; ++i) {
        if (p <= profile[i].at) {
            const ProfilePoint& a = profile[i - 1];
            const ProfilePoint& b = profile[i];
            const double span = b.at - a.at;
            if (span <= 0) return b.height;
            return a.height + (b.height - a.height) * (p - a.at) / span;
        }
    }
    return profile[N - 1].height;
}

}  // namespace

LaneScene::LaneScene(Random& random) : random_(random) { gapLeft_ = random_.Uniform(1.0, 3.0); }

void LaneScene::StartVehicle()
{
    Vehicle v;
    v.truck = random_.Chance(0.25);
    const double speed = random_.Uniform(250.0, 400.0);  // cm/s: a slow toll lane
    if (v.truck) {
        v.duration = random_.Uniform(3.0, 6.0);
        v.height = random_.Int(330, 380);
        v.width = random_.Int(240, 255);
    } else {
        v.duration = random_.Uniform(1.0, 2.0);
        v.height = random_.Int(140, 160);
        v.width = random_.Int(165, 190);
    }
    // Length follows from time and speed so that the two agree: 1.5 s at 300 cm/s gives 450 cm.
    v.length = static_cast<int>(v.duration * speed);
    v.offset = random_.Int(-40, 40);
    v.number = nextNumber_++;
    vehicle_ = v;
    present_ = true;
}

// Returns true only on the step in which a vehicle leaves. A step makes at most one change, from
// gap to vehicle or back, and time left over is not carried into the next phase.
bool LaneScene::Advance(double seconds)
{
    time_ += seconds;
    if (present_) {
        vehicle_.elapsed += seconds;
        if (vehicle_.elapsed >= vehicle_.duration) {
            // Kept apart because the next StartVehicle overwrites vehicle_, while the event line
            // still needs the one that left.
            departed_ = vehicle_;
            present_ = false;
            gapLeft_ = random_.Uniform(2.0, 6.0);
            return true;
        }
        return false;
    }
    gapLeft_ -= seconds;
    if (gapLeft_ <= 0) StartVehicle();
    return false;
}

double LaneScene::HeightNow() const
{
    if (!present_) return 0.0;
    // Advance ends the visit once elapsed reaches duration, so the fraction stays below 1 while a
    // vehicle is present.
    const double p = vehicle_.elapsed / vehicle_.duration;
    const double f = vehicle_.truck ? Interpolate(kTruckProfile, p) : Interpolate(kCarProfile, p);
    return f * vehicle_.height;
}

bool LaneScene::DropoutZone() const
{
    if (!present_) return false;
    const double p = vehicle_.elapsed / vehicle_.duration;
    // These ranges are the steep parts of the profiles: the truck's gap between cab and box, and
    // the car's windscreen and rear window.
    if (vehicle_.truck) return p > 0.17 && p < 0.24;
    return (p > 0.30 && p < 0.42) || (p > 0.72 && p < 0.84);
}

// ------------------------------------------------------- StreamGenerator

StreamGenerator::StreamGenerator(StreamFormat format, uint64_t seed, Pace pace)
    : format_(format), pace_(pace), random_(seed), scene_(random_)
{
}

double StreamGenerator::SingleDistance()
{
    // A lost echo comes in runs: the first 0 draws 0 to 4 more, so one fault gives 1 to 5 zeros in
    // a row.
    if (noEchoLeft_ > 0) {
        --noEchoLeft_;
        return 0;
    }
    if (random_.Chance(kNoEchoChance)) {
        noEchoLeft_ = random_.Int(0, 4);
        return 0;
    }
    if (scene_.DropoutZone() && random_.Chance(0.15)) return 0;
    const double h = scene_.HeightNow();
    const double d = kMountHeight - h + random_.Normal(h > 0 ? 2.5 : 1.2);
    // A real echo is at least 1, since 0 means no echo.
    return std::max(1.0, std::round(d));
}

int StreamGenerator::ScanDistance(int angle)
{
    // Angle 0 points straight up; 2880 (180 degrees) straight down at the road.
    const double theta = (angle / 16.0 - 180.0) * std::numbers::pi / 180.0;
    // Only rays within 70 degrees of straight down are used, which also keeps the cosine well away
    // from 0.
    if (std::fabs(theta) >= 70.0 * std::numbers::pi / 180.0) return 0;  // nothing in range
    if (random_.Chance(kNoEchoChance)) return 0;
    const double t = std::tan(theta);
    const double c = std::cos(theta);
    double depth = kMountHeight;  // vertical distance to what the ray hits
    const double h = scene_.HeightNow();
    if (h > 0) {
        const LaneScene::Vehicle& v = scene_.Current();
        const double lo = v.offset - v.width / 2.0;
        const double hi = v.offset + v.width / 2.0;
        const double top = kMountHeight - h;
        // Sideways position of the ray when it comes down to roof level; between lo and hi it
        // lands on the roof.
        const double xTop = top * t;
        if (xTop >= lo && xTop <= hi) {
            depth = top;  // the roof
        } else if (t > 0 && xTop < lo && lo > 0 && lo / t <= kMountHeight) {
            depth = lo / t;  // the near side
        } else if (t < 0 && xTop > hi && hi < 0 && hi / t <= kMountHeight) {
            depth = hi / t;
        }
    }
    // depth is vertical, so dividing by the cosine gives the length along the slanted ray: at 60
    // degrees it is twice the depth.
    const double d = std::round(depth / c + random_.Normal(1.5));
    if (d > 4000) return 0;
    return static_cast<int>(std::clamp(d, 1.0, 4095.0));
}

int StreamGenerator::ScanPeriodValue() const
{
    // The workstation shows 2000 / value as the scan rate in Hz.
    const int framesPerTurn = kFullTurn / kAngleStep + 2;
    // Time for one 4-byte frame at the current pace. A turn lasting 0.1 s in all gives 2000 * 0.1
    // = 200, shown as 10 Hz; the 2 added above counts the marker frames before each turn.
    const double itemSeconds = 4 * pace_.secondsPerByte + pace_.secondsPerItem;
    const double value = std::round(2000.0 * framesPerTurn * itemSeconds);
    return static_cast<int>(std::clamp(value, 1.0, 4095.0));
}

ItemKind StreamGenerator::PickKind()
{
    switch (format_) {
    case StreamFormat::Frame3: return ItemKind::Frame3;
    case StreamFormat::Frame4: return ItemKind::Frame4;
    case StreamFormat::Frame5: return ItemKind::Frame5;
    case StreamFormat::Mix: break;
    }
    // After an event line the workstation resumes its scan two bytes before
    // the next terminator, which only a 3-byte frame survives; a sensor that
    // reports vehicles is a single-point one anyway.
    if (forceFrame3_) {
        // Used up at once: only the first frame after an event line is forced.
        forceFrame3_ = false;
        return ItemKind::Frame3;
    }
    // Half of the mixed frames are 3-byte ones, a quarter each 4-byte and 5-byte.
    const double r = random_.Uniform(0.0, 1.0);
    if (r < 0.5) return ItemKind::Frame3;
    if (r < 0.75) return ItemKind::Frame4;
    return ItemKind::Frame5;
}

template <std::size_t N>
static void Append(std::vector<uint8_t>& out, const std::array<uint8_t, N>& frame)
{
    out.insert(out.end(), frame.begin(), frame.end());
}

ItemInfo StreamGenerator::Emit(ItemKind kind, std::vector<uint8_t>& out)
{
    ItemInfo info;
    info.kind = kind;
    // out may already hold earlier items, so the size and the damaged check must be taken from
    // here.
    const std::size_t start = out.size();
    bool zero = false;
    switch (kind) {
    case ItemKind::Frame3: {
        const int d = static_cast<int>(SingleDistance());
        zero = d == 0;
        Append(out, Encode3(0, d));
        break;
    }
    case ItemKind::Frame4: {
        // A negative angle means between turns: the period marker goes out first, then the start
        // marker with the turn number, and only then the points from angle 0.
        if (scanAngle_ < 0) {
            if (scanMarker_ == 0) {
                Append(out, Encode4(ScanPeriodValue(), 5760));
                scanMarker_ = 1;
            } else {
                Append(out, Encode4(static_cast<int>(revolution_ & 0xFFF), 5768));
                ++revolution_;
                ++stats_.revolutions;
                scanMarker_ = 0;
                scanAngle_ = 0;
            }
        } else {
            const int d = ScanDistance(scanAngle_);
            zero = d == 0;
            Append(out, Encode4(d, scanAngle_));
            scanAngle_ += kAngleStep;
            if (scanAngle_ >= kFullTurn) scanAngle_ = -1;
        }
        break;
    }
    case ItemKind::Frame5: {
        // The distance is held to 14 bits, at most 16383.
        const int d = static_cast<int>(std::min(SingleDistance(), 16383.0));
        zero = d == 0;
        int energy = 0;
        if (!zero) {
            // Road surface echoes moderately; paint and glass of a vehicle
            // strongly, often past 32767.
            const double e = scene_.HeightNow() > 0 ? 36000 + random_.Normal(3500) : 18000 + random_.Normal(1500);
            energy = static_cast<int>(std::clamp(e, 1.0, 65535.0));
        }
        // Energy bit 10 shares its wire bit with the channel.
        energy = (energy & ~0x400) | (energyChannel_ << 10);
        Append(out, Encode5(energyChannel_, d, energy));
        energyChannel_ ^= 1;
        break;
    }
    case ItemKind::EventLine: break;
    }
    info.size = out.size() - start;
    ++stats_.frames;
    if (zero) ++stats_.zeroDistances;
    // Drawn after the frame is complete, so only its check is damaged; a frame with distance 0 is
    // counted as such even when it is also bad.
    if (random_.Chance(kBadFrameChance)) {
        CorruptCheck(out.data() + start, info.size, random_.Int(1, 7));
        info.badCheck = true;
        ++stats_.badFrames;
    }
    return info;
}

void StreamGenerator::AdvanceScene(std::size_t bytes)
{
    const double dt = static_cast<double>(bytes) * pace_.secondsPerByte + pace_.secondsPerItem;
    if (!scene_.Advance(dt)) return;
    ++stats_.vehicles;
    if (format_ != StreamFormat::Mix) return;
    // Vehicle height, length and type as the lane controller reports them.
    const LaneScene::Vehicle& v = scene_.LastDeparted();
    // Height goes in the upper 16 bits and length in the lower 16: 150 cm and 450 cm give 150 *
    // 65536 + 450 = 9830850.
    const long long size = (static_cast<long long>(v.height) << 16) | (v.length & 0xFFFF);
    const long long type = v.truck ? 5 : 1;
    pendingLine_ = CartLine(0xF5, v.number, std::to_string(static_cast<long long>(scene_.Time())), size, type << 8);
}

ItemInfo StreamGenerator::Next(std::vector<uint8_t>& out)
{
    ItemInfo info;
    if (!pendingLine_.empty()) {
        out.insert(out.end(), pendingLine_.begin(), pendingLine_.end());
        info.kind = ItemKind::EventLine;
        info.size = pendingLine_.size();
        // Cleared before AdvanceScene runs below, which may store a new line; the size has to be
        // read first.
        pendingLine_.clear();
        forceFrame3_ = true;
        ++stats_.eventLines;
    } else {
        info = Emit(PickKind(), out);
    }
    // Time passes after the item is written, by its real size, so a long event line moves the
    // vehicles further than a short frame.
    AdvanceScene(info.size);
    return info;
}

// ---------------------------------------------------- HostCommandHandler

void HostCommandHandler::Receive(const uint8_t* /*data*/, std::size_t size) { received_ += size; }

std::string HostCommandHandler::TakeReply()
{
    std::string r;
    r.swap(reply_);
    return r;
}

}  // namespace klbsim
