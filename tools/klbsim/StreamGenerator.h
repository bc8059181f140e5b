#pragma once
// Deterministic measurement stream of a simulated lane sensor.
//
// The scene: a sensor mounted 700 cm above a lane, looking down. The empty
// road reads about 700 cm with a little noise; cars (~150 cm tall, 1-2 s
// under the sensor) and trucks (~350 cm, 3-6 s) pass with gaps of a few
// seconds; now and then there is no echo (distance 0) and, rarely, a frame
// goes out with a wrong check value, as on a noisy line.
//
// The same seed and pace always give the same bytes.

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace klbsim {

enum class StreamFormat { Frame3, Frame4, Frame5, Mix };

// "3", "4", "5" or "mix".
bool ParseStreamFormat(std::string_view text, StreamFormat& format);
const char* StreamFormatName(StreamFormat format);

enum class ItemKind { Frame3, Frame4, Frame5, EventLine };

struct ItemInfo {
    ItemKind kind = ItemKind::Frame3;
    std::size_t size = 0;  // bytes appended
    bool badCheck = false;  // deliberately corrupted frame
};

// How much scene time one item stands for: bytes x secondsPerByte +
// secondsPerItem. Pacing by baud rate uses 10 bits per byte; pacing by
// record rate uses 1 / rate per item.
struct Pace {
    double secondsPerByte = 10.0 / 115200.0;
    double secondsPerItem = 0.0;
};

struct StreamStats {
    uint64_t frames = 0;
    uint64_t badFrames = 0;
    uint64_t eventLines = 0;
    uint64_t zeroDistances = 0;
    uint64_t vehicles = 0;  // vehicles that have left the sensor
    uint64_t revolutions = 0;
};

// Small deterministic random source (the standard distributions differ
// between library implementations; these do not).
class Random {
public:
    explicit Random(uint64_t seed) : engine_(seed) {}
    double Uniform(double lo, double hi);  // [lo, hi)
    int Int(int lo, int hi);  // [lo, hi]
    bool Chance(double p);
    double Normal(double sigma);

private:
    std::mt19937_64 engine_;
};

// Height of whatever is under the sensor, over time.
class LaneScene {
public:
    explicit LaneScene(Random& random);

    struct Vehicle {
        bool truck = false;
        double duration = 0;  // seconds under the sensor
        double elapsed = 0;
        int height = 0;  // cm, tallest point
        int length = 0;  // cm
        int width = 0;  // cm
        int offset = 0;  // cm, centre to the side of the lane centre
        uint32_t number = 0;
    };

    // Moves the scene on; returns true when a vehicle left during this step
    // (it is then available from LastDeparted()).
    bool Advance(double seconds);

    bool VehiclePresent() const { return present_; }
    const Vehicle& Current() const { return vehicle_; }
    const Vehicle& LastDeparted() const { return departed_; }
    // Height (cm) of the vehicle's outline at the current moment, 0 on road.
    double HeightNow() const;
    // True inside a stretch that tends to give no echo (windscreen, gaps).
    bool DropoutZone() const;
    double Time() const { return time_; }

private:
    Random& random_;
    double time_ = 0;
    bool present_ = false;
    double gapLeft_ = 0;
    uint32_t nextNumber_ = 1;
    Vehicle vehicle_;
    Vehicle departed_;

    void StartVehicle();
};

class StreamGenerator {
public:
    StreamGenerator(StreamFormat format, uint64_t seed, Pace pace = {});

    // Appends the next item (one frame or one event line) to `out`.
    ItemInfo Next(std::vector<uint8_t>& out);

    const StreamStats& Stats() const { return stats_; }
    double SceneTime() const { return scene_.Time(); }
    // Changes how much scene time the following items stand for.
    void SetPace(Pace pace) { pace_ = pace; }

    // Scan geometry: angles step by this many 1/16 degrees from 0 to 5759;
    // each revolution begins with the period (5760) and revolution (5768)
    // markers.
    static constexpr int kAngleStep = 16;
    static constexpr int kFullTurn = 5760;
    static constexpr int kMountHeight = 700;  // cm

    // Tuning of the rare events (probabilities per frame).
    static constexpr double kBadFrameChance = 1.0 / 4000.0;
    static constexpr double kNoEchoChance = 1.0 / 600.0;

private:
    StreamFormat format_;
    Pace pace_;
    Random random_;
    LaneScene scene_;
    StreamStats stats_;

    int noEchoLeft_ = 0;  // remaining frames of a no-echo burst
    int scanAngle_ = -1;  // -1: a revolution starts with its markers
    int scanMarker_ = 0;  // markers of the current revolution sent
    uint32_t revolution_ = 0;
    int energyChannel_ = 0;
    bool forceFrame3_ = false;  // after an event line
    std::string pendingLine_;

    double SingleDistance();  // cm, 0 = no echo
    int ScanDistance(int angle);
    int ScanPeriodValue() const;
    ItemKind PickKind();
    ItemInfo Emit(ItemKind kind, std::vector<uint8_t>& out);
    void AdvanceScene(std::size_t bytes);
};

// Receives what the workstation sends to the sensor. For now every byte is
// taken and ignored; the sensor's command replies ("#RS ...") and the boot
// loader dialogue belong here, with anything to send back returned by
// TakeReply().
class HostCommandHandler {
public:
    void Receive(const uint8_t* data, std::size_t size);
    // Bytes to send back to the workstation ahead of the stream; empty for now.
    std::string TakeReply();
    uint64_t BytesReceived() const { return received_; }

private:
    uint64_t received_ = 0;
    std::string reply_;
};

}  // namespace klbsim
