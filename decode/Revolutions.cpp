#include "Revolutions.h"

#include <algorithm>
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
    for (int32_t i = from; i < to; ++i)
        if (nodes[i].Aux == kRevolutionMarker) starts_.push_back(i);
}

void TRevolutionIndex::Dropped(int32_t count)
{
    size_t kept = 0;
    while (kept < starts_.size() && starts_[kept] < count) ++kept;
    starts_.erase(starts_.begin(), starts_.begin() + static_cast<std::ptrdiff_t>(kept));
    for (int32_t& s : starts_) s -= count;
}

int32_t TRevolutionIndex::FirstFrom(int32_t position) const
{
    const auto it = std::lower_bound(starts_.begin(), starts_.end(), position);
    return std::min(static_cast<int32_t>(it - starts_.begin()), Count());
}

int32_t TRevolutionIndex::LastEndingBy(int32_t position) const
{
    // Revolution k ends at starts_[k + 1].
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), position);
    const auto closing = static_cast<int32_t>(it - starts_.begin());  // markers at or before position
    return closing >= 2 ? closing - 2 : -1;
}

Revolution TRevolutionIndex::At(const LaserNode* nodes, int32_t k) const
{
    Revolution r;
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
            if (start_ >= 0 && !overlong_) {
                const Revolution r{current_.front().Distance, start_, position_, points_};
                if (!sink_(r, current_.data(), static_cast<int64_t>(current_.size()))) return false;
            }
            current_.assign(1, n);
            start_ = position_;
            points_ = 0;
            overlong_ = false;
            continue;
        }
        if (start_ < 0 || overlong_) continue;
        if (static_cast<int64_t>(current_.size()) >= kMostRecords) {
            overlong_ = true;
            current_.clear();
            current_.shrink_to_fit();
            continue;
        }
        current_.push_back(n);
        if (IsScanPoint(n)) ++points_;
    }
    return true;
}

std::string RevolutionCsv(const std::vector<ScanPoint>& points)
{
    std::string s = "angle_deg,distance_cm,x_cm,y_cm\n";
    char line[96];
    for (const ScanPoint& p : points) {
        std::snprintf(line, sizeof line, "%.4f,%d,%.3f,%.3f\n", p.angleDeg, p.distanceCm, p.xCm, p.yCm);
        s += line;
    }
    return s;
}

std::string RevolutionPcd(const std::vector<ScanPoint>& points)
{
    std::string s =
        "# .PCD v0.7 - one revolution; x right of the zero direction, y along it, metres\n"
        "VERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\n";
    s += "WIDTH " + std::to_string(points.size()) + "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\n";
    s += "POINTS " + std::to_string(points.size()) + "\nDATA ascii\n";
    char line[96];
    for (const ScanPoint& p : points) {
        std::snprintf(line, sizeof line, "%.5f %.5f 0\n", p.xCm / 100.0, p.yCm / 100.0);
        s += line;
    }
    return s;
}

}  // namespace klb
