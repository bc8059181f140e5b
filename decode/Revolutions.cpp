/*
 * Cuts a stream of laser records into revolutions at their start markers and writes a revolution's
 * points as CSV or PCD text. The same cut is made in three ways: over a whole array at once, over
 * records that arrive in pieces, and through a kept list of marker indexes for an array that grows
 * and is trimmed. In each, a revolution counts only once the next start marker closes it.
 * RevolutionPoints turns the records of one into the points that the two text writers take.
 */
#include "Revolutions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace klb {

std::vector<Revolution> FindRevolutions(const LaserNode* nodes, int32_t n)
{
    std::vector<Revolution> out;
    if (!nodes) return out;
    int64_t start = -1;
    int32_t points = 0;
    for (int32_t i = 0; i < n; ++i) {
        const LaserNode& r = nodes[i];
        if (r.Aux == kRevolutionMarker) {
            // Records before the first marker have no revolution, and the one still open when the
            // array ends is not reported.
            if (start >= 0) out.push_back(Revolution{nodes[start].Distance, start, int64_t{i}, points});
            start = i;
            points = 0;
        } else if (start >= 0 && IsScanPoint(r)) {
            ++points;
        }
    }
    return out;
}

std::vector<ScanPoint> RevolutionPoints(const LaserNode* nodes, const Revolution& r)
{
    std::vector<ScanPoint> out;
    if (!nodes) return out;
    out.reserve(static_cast<size_t>(r.points > 0 ? r.points : 0));
    for (int64_t i = r.begin + 1; i < r.end; ++i) {
        const LaserNode& n = nodes[i];
        if (!IsScanPoint(n)) continue;
        ScanPoint p;
        // Aux 1440 gives 90 degrees, so x is the full distance and y about 0.
        p.angleDeg = n.Aux / 16.0;
        p.distanceCm = n.Distance;
        const double theta = p.angleDeg * M_PI / 180.0;
        p.xCm = n.Distance * std::sin(theta);
        p.yCm = n.Distance * std::cos(theta);
        out.push_back(p);
    }
    return out;
}

void TRevolutionIndex::Added(const LaserNode* nodes, int32_t from, int32_t to)
{
    // Ranges must come in rising order without overlap: starts_ stays sorted, which the binary
    // searches below need.
    for (int32_t i = from; i < to; ++i)
        if (nodes[i].Aux == kRevolutionMarker) starts_.push_back(i);
}

void TRevolutionIndex::Dropped(int32_t count)
{
    size_t kept = 0;
    while (kept < starts_.size() && starts_[kept] < count) ++kept;
    // With starts 100, 300, 500, dropping 300 records leaves 0 and 200. A marker exactly at count
    // survives as the new first record.
    starts_.erase(starts_.begin(), starts_.begin() + static_cast<std::ptrdiff_t>(kept));
    for (int32_t& s : starts_) s -= count;
}

int32_t TRevolutionIndex::FirstFrom(int32_t position) const
{
    const auto it = std::lower_bound(starts_.begin(), starts_.end(), position);
    // The last marker only opens a revolution, so a hit on it, or none at all, is capped to
    // Count().
    return std::min(static_cast<int32_t>(it - starts_.begin()), Count());
}

int32_t TRevolutionIndex::LastEndingBy(int32_t position) const
{
    // Revolution k ends at starts_[k + 1].
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), position);
    const auto closing = static_cast<int32_t>(it - starts_.begin());  // markers at or before position
    // With starts 0, 200, 500 and position 200, two markers are counted and revolution 0 is the
    // answer.
    return closing >= 2 ? closing - 2 : -1;
}

Revolution TRevolutionIndex::At(const LaserNode* nodes, int32_t k) const
{
    Revolution r;
    // Out of range yields an empty revolution, with begin and end both 0.
    if (k < 0 || k >= Count()) return r;
    r.begin = starts_[static_cast<size_t>(k)];
    r.end = starts_[static_cast<size_t>(k) + 1];
    r.number = nodes[r.begin].Distance;
    for (int64_t i = r.begin + 1; i < r.end; ++i)
        if (IsScanPoint(nodes[i])) ++r.points;
    return r;
}

bool TRevolutionCollector::Add(const LaserNode* nodes, int64_t count)
{
    for (int64_t i = 0; i < count; ++i, ++position_) {
        const LaserNode& n = nodes[i];
        if (n.Aux == kRevolutionMarker) {
            if (start_ >= 0) {
                Revolution r{number_, start_, position_, points_};
                r.tooLong = overlong_;
                const bool more =
                    overlong_ ? sink_(r, nullptr, 0) : sink_(r, current_.data(), static_cast<int64_t>(current_.size()));
                // position_ and the finished revolution stay as they were, so the caller must feed
                // nothing more after false.
                if (!more) return false;
            }
            current_.assign(1, n);
            number_ = n.Distance;
            start_ = position_;
            points_ = 0;
            overlong_ = false;
            continue;
        }
        // Skipped records still advance position_, which keeps indexes those of the stream.
        if (start_ < 0) continue;
        // Counted before the overlong test, so points is right even when the records are let go.
        if (IsScanPoint(n)) ++points_;
        if (overlong_) continue;
        // The start marker counts towards the limit too.
        if (static_cast<int64_t>(current_.size()) >= kMostRecords) {
            overlong_ = true;
            current_.clear();
            // clear() alone would keep the memory allocated.
            current_.shrink_to_fit();
            continue;
        }
        current_.push_back(n);
    }
    return true;
}

namespace {

// A number with `digits` decimals, as printf's "%.Nf" writes it (both round
// the exact binary value), without the cost of parsing a format per number.
// A point's values stay below 2^31 cm, some 16 characters; `out` has 64.
char* Fixed(char* out, double value, int digits)
{
    // to_chars writes no terminating zero; the returned end is where the caller goes on.
    return std::to_chars(out, out + 64, value, std::chars_format::fixed, digits).ptr;
}

}  // namespace

std::string RevolutionCsv(const std::vector<ScanPoint>& points)
{
    std::string s = "angle_deg,distance_cm,x_cm,y_cm\n";
    s.reserve(s.size() + points.size() * 40);
    char line[128];
    for (const ScanPoint& p : points) {
        char* e = Fixed(line, p.angleDeg, 4);
        *e++ = ',';
        e = std::to_chars(e, line + sizeof line, p.distanceCm).ptr;
        *e++ = ',';
        e = Fixed(e, p.xCm, 3);
        *e++ = ',';
        e = Fixed(e, p.yCm, 3);
        *e++ = '\n';
        s.append(line, e);
    }
    return s;
}

std::string RevolutionPcd(const std::vector<ScanPoint>& points)
{
    std::string s =
        "# .PCD v0.7 - one revolution; x right of the zero direction, y along it, metres\n"
        "VERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\n";
    // WIDTH times HEIGHT must equal POINTS, hence one row of all points.
    s += "WIDTH " + std::to_string(points.size()) + "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\n";
    s += "POINTS " + std::to_string(points.size()) + "\nDATA ascii\n";
    s.reserve(s.size() + points.size() * 24);
    char line[96];
    for (const ScanPoint& p : points) {
        char* e = Fixed(line, p.xCm / 100.0, 5);
        *e++ = ' ';
        e = Fixed(e, p.yCm / 100.0, 5);
        e = std::copy_n(" 0\n", 3, e);
        s.append(line, e);
    }
    return s;
}

}  // namespace klb
