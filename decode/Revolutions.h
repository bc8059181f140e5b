#pragma once
// A scanning sensor's revolutions in a record array: its 4-byte frames carry
// the angle (1/16 degree, 0 to 5759) of each point in Aux, and codes from
// 5760 up mark the period, the start of a revolution (its number in
// Distance), the seconds and the I/O word. A revolution runs from one
// revolution-start marker to the next.
//
// Points go out in the polar view's convention: angle 0 is the sensor's
// zero direction, angles grow clockwise seen from above; x points right of
// the zero direction, y along it.

#include "decode/Lasernode.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace klb {

// The period marker, the first code that is no angle: kScanPeriodMarker
// (decode/Lasernode.h).
constexpr int kRevolutionMarker = 5768;
constexpr int kScanSecondsMarker = 5769;
constexpr int kScanIoWord = 5770;

// A point of a revolution: an angle, not a marker, with an echo (the polar
// view draws exactly these).
inline bool IsScanPoint(const LaserNode& n) { return n.Aux < kScanPeriodMarker && n.Distance > 0; }

struct Revolution {
    int32_t number = 0;  // what its start marker carries
    int64_t begin = 0;  // index of its start marker
    int64_t end = 0;  // index of the next start marker (not part of it)
    int32_t points = 0;  // IsScanPoint records in between
    // Longer than TRevolutionCollector keeps: counted, its records not held.
    bool tooLong = false;
};

// The complete revolutions among records 0 .. n - 1, in order.
std::vector<Revolution> FindRevolutions(const LaserNode* nodes, int32_t n);

struct ScanPoint {
    double angleDeg = 0;
    int32_t distanceCm = 0;
    double xCm = 0;
    double yCm = 0;
};

// The points of a revolution; `nodes` holds the records its indexes count.
std::vector<ScanPoint> RevolutionPoints(const LaserNode* nodes, const Revolution& r);

// Revolutions from records that arrive in order, piece by piece (a file
// being read): each complete one is handed on with its records, from its
// start marker up to the next; indexes count from the stream's first record.
class TRevolutionCollector {
public:
    // Receives a revolution and its records (records[0] is its start
    // marker), or one marked tooLong without records; returns false to stop.
    using Sink = std::function<bool(const Revolution& r, const LaserNode* records, int64_t count)>;
    // A revolution may hold this many records; the records of a longer one
    // are let go, so memory stays bounded whatever the stream holds, but it is
    // still handed on (tooLong) when its end comes, so the numbering of the
    // revolutions after it stays that of the stream.
    static constexpr int64_t kMostRecords = int64_t{1} << 20;

    explicit TRevolutionCollector(Sink sink) : sink_(std::move(sink)) {}
    // False once the sink asked to stop.
    bool Add(const LaserNode* nodes, int64_t count);

private:
    Sink sink_;
    std::vector<LaserNode> current_;  // from the last start marker on
    int64_t position_ = 0;  // index of the next record
    int64_t start_ = -1;  // index of current_[0]; -1 before the first marker
    int32_t number_ = 0;  // what the current revolution's start marker carries
    int32_t points_ = 0;
    bool overlong_ = false;  // current_ was let go: only counted up to the next marker
};

// The revolution-start markers of a record array that grows at its end and
// now and then drops its older part (the live array's halving): their
// indexes kept up to date as records come and go, so that stepping from one
// revolution to the next needs no search of the array.
class TRevolutionIndex {
public:
    // Records `from` to `to` - 1 were added after those seen before.
    void Added(const LaserNode* nodes, int32_t from, int32_t to);
    // The array dropped its first `count` records; the rest moved down.
    void Dropped(int32_t count);
    void Clear() { starts_.clear(); }
    // Complete revolutions held (between two start markers).
    int32_t Count() const { return starts_.size() < 2 ? 0 : static_cast<int32_t>(starts_.size()) - 1; }
    // The k-th of them, 0 the oldest.
    Revolution At(const LaserNode* nodes, int32_t k) const;
    // Where the k-th begins (its start marker's index), without the records.
    int32_t BeginOf(int32_t k) const { return starts_[static_cast<size_t>(k)]; }
    // The first revolution that begins at `position` or later (Count() when
    // none does).
    int32_t FirstFrom(int32_t position) const;
    // The last revolution that ends (its closing marker) at `position` or
    // before; -1 when none does.
    int32_t LastEndingBy(int32_t position) const;

private:
    std::vector<int32_t> starts_;
};

// One revolution as text: CSV with a header line naming the units and the
// convention, then "angle_deg,distance_cm,x_cm,y_cm" per point; PCD 0.7
// ASCII with fields x y z in metres (z = 0).
std::string RevolutionCsv(const std::vector<ScanPoint>& points);
std::string RevolutionPcd(const std::vector<ScanPoint>& points);

}  // namespace klb
