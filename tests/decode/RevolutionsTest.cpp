// A scanning sensor's revolutions: found between revolution-start markers,
// turned into points, written as CSV and PCD and read back.
#include "decode/Revolutions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Angles are in sixteenths of a degree, so 1440 stands for 90 degrees and a full turn spans 0 to
// 5759. A distance of 0 means the beam brought back no echo.
LaserNode Point(int angle, int distance) { return LaserNode{0, 0, static_cast<int16_t>(angle), distance, 0, 0, 0}; }
// A marker has the same layout as a point: its code sits where a point keeps the angle and its
// value where a point keeps the distance. Only the code tells the two kinds apart, which is why a
// marker with a non-zero value must not be counted as an echo.
LaserNode Marker(int code, int value) { return LaserNode{0, 0, static_cast<int16_t>(code), value, 0, 0, 0}; }

TEST(Revolutions, OnlyCompleteOnesBetweenStartMarkersAndOnlyPointsWithAnEcho)
{
    const std::vector<LaserNode> records = {
        Point(100, 500),  // before any start: belongs to no revolution
        Marker(klb::kScanPeriodMarker, 40),
        Marker(klb::kRevolutionMarker, 7),  // index 2
        Point(0, 300),
        Point(1440, 0),  // no echo: left out
        Marker(klb::kScanSecondsMarker, 12),
        Marker(klb::kScanIoWord, 1),
        Point(2880, 310),
        Marker(klb::kScanPeriodMarker, 40),
        Marker(klb::kRevolutionMarker, 8),  // index 9
        Point(16, 100),
        Marker(klb::kRevolutionMarker, 9),  // index 11: starts one that never ends
        Point(32, 100),
    };
    // Three start markers give only two revolutions, because a revolution is closed by the start
    // marker of the next one.
    const auto revs = klb::FindRevolutions(records.data(), static_cast<int32_t>(records.size()));
    ASSERT_EQ(revs.size(), 2u);
    EXPECT_EQ(revs[0].number, 7);
    // The range is half open: begin is the index of the revolution's own start marker and end is
    // the index of the next one. The second revolution therefore begins at 9, exactly where the
    // first one ends.
    EXPECT_EQ(revs[0].begin, 2);
    EXPECT_EQ(revs[0].end, 9);
    // Indexes 3 and 7 carry echoes. Index 4 has distance 0, and 5, 6 and 8 are other markers
    // inside the range, so they add nothing to the count.
    EXPECT_EQ(revs[0].points, 2);
    EXPECT_EQ(revs[1].number, 8);
    EXPECT_EQ(revs[1].begin, 9);
    EXPECT_EQ(revs[1].end, 11);
    EXPECT_EQ(revs[1].points, 1);
    EXPECT_EQ(klb::RevolutionPoints(records.data(), revs[0]).size(), 2u);
    // The first three records stop right after the start marker at index 2, so nothing closes that
    // revolution.
    EXPECT_TRUE(klb::FindRevolutions(records.data(), 3).empty());
    // A null array must give an empty result even when the count says there are ten records.
    EXPECT_TRUE(klb::FindRevolutions(nullptr, 10).empty());
}

TEST(Revolutions, ACollectorFedInPiecesFindsWhatTheWholeArrayHolds)
{
    // The stray point in front shifts the first start marker to index 2, so a begin counted from
    // the first marker instead of the first record would show up.
    std::vector<LaserNode> records{Point(5, 5)};
    for (int rev = 1; rev <= 4; ++rev) {
        records.push_back(Marker(klb::kScanPeriodMarker, 40));
        records.push_back(Marker(klb::kRevolutionMarker, rev));
        // Odd positions carry an echo and even ones do not. Revolution 1 has 3 points and 1 echo,
        // revolution 2 has 6 and 3, revolution 3 has 9 and 4.
        for (int a = 0; a < rev * 3; ++a) records.push_back(Point(a * 16, a % 2 ? 100 : 0));
    }
    const auto whole = klb::FindRevolutions(records.data(), static_cast<int32_t>(records.size()));
    // The fourth revolution has no start marker after it and stays open.
    ASSERT_EQ(whole.size(), 3u);
    // Both ends are included, so the first or the second piece is empty once, and in between the
    // cut falls before and after every marker.
    for (size_t cut = 0; cut <= records.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::vector<klb::Revolution> got;
        std::vector<std::vector<LaserNode>> bodies;
        // The nodes are copied inside the callback, so the checks below do not depend on how long
        // the pointer stays valid.
        klb::TRevolutionCollector collector([&](const klb::Revolution& r, const LaserNode* nodes, int64_t count) {
            got.push_back(r);
            bodies.emplace_back(nodes, nodes + count);
            return true;
        });
        ASSERT_TRUE(collector.Add(records.data(), static_cast<int64_t>(cut)));
        // The second call carries on the numbering of the first: begin and end count from the
        // first record ever added, not from the start of the piece.
        ASSERT_TRUE(collector.Add(records.data() + cut, static_cast<int64_t>(records.size() - cut)));
        ASSERT_EQ(got.size(), whole.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].number, whole[i].number);
            EXPECT_EQ(got[i].begin, whole[i].begin);
            EXPECT_EQ(got[i].end, whole[i].end);
            EXPECT_EQ(got[i].points, whole[i].points);
            // The body handed over holds the start marker but not the closing one. This check is
            // fatal because front() below needs a body that is not empty.
            ASSERT_EQ(static_cast<int64_t>(bodies[i].size()), whole[i].end - whole[i].begin);
            EXPECT_EQ(bodies[i].front().Aux, klb::kRevolutionMarker);
        }
    }
}

// A revolution longer than the collector keeps is let go but still handed
// on, marked, with its points counted: the revolutions after it keep their
// place in the numbering.
TEST(Revolutions, ARevolutionTooLongToKeepIsCountedAndMarked)
{
    std::vector<LaserNode> records{Marker(klb::kRevolutionMarker, 1)};
    // The size includes the start marker, so the first revolution is ten records longer than the
    // limit. Every filler point has an echo.
    records.resize(static_cast<size_t>(klb::TRevolutionCollector::kMostRecords) + 10, Point(16, 100));
    const int64_t secondStart = static_cast<int64_t>(records.size());
    records.push_back(Marker(klb::kRevolutionMarker, 2));
    records.push_back(Point(32, 100));
    records.push_back(Marker(klb::kRevolutionMarker, 3));
    // Holds what one callback received, with the record count beside the revolution's own fields,
    // so that the two can be compared after the call.
    struct Seen {
        int32_t number;
        int64_t begin, end;
        int32_t points;
        bool tooLong;
        int64_t count;
    };
    std::vector<Seen> seen;
    klb::TRevolutionCollector collector([&](const klb::Revolution& r, const LaserNode* nodes, int64_t count) {
        seen.push_back({r.number, r.begin, r.end, r.points, r.tooLong, count});
        // A null pointer and the tooLong mark must come together: a dropped body is never passed
        // as a pointer, and a kept one always is.
        EXPECT_EQ(nodes == nullptr, r.tooLong);
        // Number 99 does not occur in these records, so the callback returns true throughout and
        // the collector runs to the end of the array.
        return r.number != 99;
    });
    ASSERT_TRUE(collector.Add(records.data(), static_cast<int64_t>(records.size())));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].number, 1);
    EXPECT_TRUE(seen[0].tooLong);
    EXPECT_EQ(seen[0].begin, 0);
    EXPECT_EQ(seen[0].end, secondStart);
    // All records of the first revolution except its start marker are echoes, hence its length
    // less one.
    EXPECT_EQ(seen[0].points, secondStart - 1);
    // No records are handed on, although begin and end still describe the full length.
    EXPECT_EQ(seen[0].count, 0);
    EXPECT_EQ(seen[1].number, 2);
    EXPECT_FALSE(seen[1].tooLong);
    EXPECT_EQ(seen[1].points, 1);
    // The start marker and one point: the revolution after the long one is kept whole again.
    EXPECT_EQ(seen[1].count, 2);
}

TEST(Revolutions, PointsFollowThePolarViewsConvention)
{
    // Angle 0 along y, growing clockwise: 90 degrees is x.
    const struct {
        // With the angle measured from y, x is distance times sine and y is distance times cosine.
        // For 720, which is 45 degrees, both are 200 * 0.70711 = 141.421.
        int angle;
        double x, y;
    } cases[] = {{0, 0, 200}, {1440, 200, 0}, {2880, 0, -200}, {4320, -200, 0}, {720, 141.421, 141.421}};
    std::vector<LaserNode> records{Marker(klb::kRevolutionMarker, 1)};
    for (const auto& c : cases) records.push_back(Point(c.angle, 200));
    records.push_back(Marker(klb::kRevolutionMarker, 2));
    const auto revs = klb::FindRevolutions(records.data(), static_cast<int32_t>(records.size()));
    ASSERT_EQ(revs.size(), 1u);
    const auto points = klb::RevolutionPoints(records.data(), revs[0]);
    ASSERT_EQ(points.size(), std::size(cases));
    for (size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(cases[i].angle);
        // A sixteenth has an exact binary form, so the angle can be compared without a tolerance;
        // the coordinates below come from sine and cosine and need one.
        EXPECT_DOUBLE_EQ(points[i].angleDeg, cases[i].angle / 16.0);
        EXPECT_EQ(points[i].distanceCm, 200);
        EXPECT_NEAR(points[i].xCm, cases[i].x, 1e-3);
        EXPECT_NEAR(points[i].yCm, cases[i].y, 1e-3);
    }
}

TEST(Revolutions, CsvAndPcdReadBackToThePoints)
{
    std::vector<LaserNode> records{Marker(klb::kRevolutionMarker, 3)};
    // One point per whole degree. The distance is at least 100, so none is left out, and it
    // changes from point to point (angle 1008 gives 100 + 11 = 111), which exposes rows that are
    // swapped or shifted.
    for (int a = 0; a < 5760; a += 16) records.push_back(Point(a, 100 + a % 997));
    records.push_back(Marker(klb::kRevolutionMarker, 4));
    const auto revs = klb::FindRevolutions(records.data(), static_cast<int32_t>(records.size()));
    ASSERT_EQ(revs.size(), 1u);
    const auto points = klb::RevolutionPoints(records.data(), revs[0]);
    ASSERT_EQ(points.size(), 360u);

    {
        std::istringstream csv(klb::RevolutionCsv(points));
        std::string line;
        ASSERT_TRUE(std::getline(csv, line));
        EXPECT_EQ(line, "angle_deg,distance_cm,x_cm,y_cm");
        size_t i = 0;
        while (std::getline(csv, line)) {
            // Stops before points[i] would run past the end if the text has too many rows; the
            // count after the loop catches too few.
            ASSERT_LT(i, points.size());
            double angle = 0, x = 0, y = 0;
            int d = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%d,%lf,%lf", &angle, &d, &x, &y), 4) << line;
            // The tolerances leave room for the rounding of the text: four decimals for the angle
            // are off by at most 0.00005, three for the coordinates by at most 0.0005.
            EXPECT_NEAR(angle, points[i].angleDeg, 1e-4);
            // Record 0 is the start marker, so row i belongs to record i + 1.
            EXPECT_EQ(d, records[i + 1].Distance);
            EXPECT_NEAR(x, points[i].xCm, 1e-3);
            EXPECT_NEAR(y, points[i].yCm, 1e-3);
            ++i;
        }
        EXPECT_EQ(i, points.size());
    }
    {
        // A reader of its own: the header's keys, then POINTS lines of x y z.
        std::istringstream pcd(klb::RevolutionPcd(points));
        std::string line, key;
        size_t declared = 0;
        bool data = false;
        std::vector<std::string> fields;
        // The data flag is tested before getline, so that the first point's line is still unread
        // when the DATA line ends the header.
        while (!data && std::getline(pcd, line)) {
            // On an empty line the extraction below would fail and leave the previous keyword in
            // key, which would then be handled twice.
            if (line.empty() || line[0] == '#') continue;
            std::istringstream words(line);
            words >> key;
            if (key == "VERSION") {
                std::string v;
                words >> v;
                EXPECT_EQ(v, "0.7");
            } else if (key == "FIELDS") {
                for (std::string f; words >> f;) fields.push_back(f);
            } else if (key == "POINTS") {
                words >> declared;
            } else if (key == "DATA") {
                std::string kind;
                words >> kind;
                EXPECT_EQ(kind, "ascii");
                data = true;
            }
        }
        ASSERT_TRUE(data);
        EXPECT_EQ(fields, (std::vector<std::string>{"x", "y", "z"}));
        ASSERT_EQ(declared, points.size());
        for (size_t i = 0; i < declared; ++i) {
            // z starts at 1 so that the comparison with 0 can only pass on a value read from the
            // text.
            double x = 0, y = 0, z = 1;
            ASSERT_TRUE(pcd >> x >> y >> z) << i;
            // The cloud is in metres while the points are in centimetres.
            EXPECT_NEAR(x, points[i].xCm / 100.0, 1e-5);
            EXPECT_NEAR(y, points[i].yCm / 100.0, 1e-5);
            EXPECT_EQ(z, 0.0);
        }
        double extra = 0;
        EXPECT_FALSE(pcd >> extra) << "no more points than declared";
    }
}

}  // namespace

namespace {

// The live array as the acquisition cycle keeps it: records appended at the
// end, the older half dropped with one move when it is full.
struct LiveArray {
    // The size is fixed; count says how many records from the front are live, and whatever lies
    // behind them is left over from earlier.
    std::vector<LaserNode> nodes = std::vector<LaserNode>(1000);
    int32_t count = 0;
    klb::TRevolutionIndex index;

    void Append(const std::vector<LaserNode>& more)
    {
        for (const LaserNode& n : more) {
            if (count == static_cast<int32_t>(nodes.size())) {
                // With 1000 records the oldest 500 go, the newer 500 move to the front, and count
                // becomes 500.
                const int32_t half = count / 2;
                std::copy(nodes.begin() + half, nodes.begin() + count, nodes.begin());
                count -= half;
                // The index refers to positions in the array, so it has to hear of the move before
                // the next record is added; otherwise its positions would be too high by half.
                index.Dropped(half);
            }
            nodes[static_cast<size_t>(count)] = n;
            // The record is stored first because the index is given the array itself, with the
            // half-open range of what is new.
            index.Added(nodes.data(), count, count + 1);
            ++count;
        }
    }
};

}  // namespace

TEST(RevolutionIndex, AgreesWithASearchOfTheArrayAcrossHalvings)
{
    // Revolutions of uneven length (some longer than what a halving keeps),
    // checked against a full search after every piece.
    LiveArray live;
    uint32_t seed = 7;
    // Unsigned arithmetic wraps by definition, so the fixed seed gives the same sequence on every
    // run.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    int number = 0;
    for (int piece = 0; piece < 300; ++piece) {
        std::vector<LaserNode> more;
        const int points = static_cast<int>(next() % 90);
        more.push_back(Marker(klb::kScanPeriodMarker, 40));
        more.push_back(Marker(klb::kRevolutionMarker, number++ % 2048));
        for (int i = 0; i < points; ++i) more.push_back(Point(i * 16, static_cast<int>(next() % 3 == 0 ? 0 : 100 + i)));
        // Cut the piece where a block would end.
        const size_t cut = next() % (more.size() + 1);
        live.Append(std::vector<LaserNode>(more.begin(), more.begin() + static_cast<long>(cut)));
        live.Append(std::vector<LaserNode>(more.begin() + static_cast<long>(cut), more.end()));

        // The search sees only the live records. A revolution whose start marker was dropped by a
        // halving is missing here, and the index must have forgotten it too.
        const auto want = klb::FindRevolutions(live.nodes.data(), live.count);
        ASSERT_EQ(live.index.Count(), static_cast<int32_t>(want.size())) << "piece " << piece;
        for (int32_t k = 0; k < live.index.Count(); ++k) {
            const klb::Revolution got = live.index.At(live.nodes.data(), k);
            ASSERT_EQ(got.begin, want[static_cast<size_t>(k)].begin) << piece << " " << k;
            ASSERT_EQ(got.end, want[static_cast<size_t>(k)].end);
            ASSERT_EQ(got.number, want[static_cast<size_t>(k)].number);
            ASSERT_EQ(got.points, want[static_cast<size_t>(k)].points);
        }
    }
    EXPECT_EQ(live.index.At(live.nodes.data(), live.index.Count()).end, 0) << "past the end: an empty revolution";
}

// The files carry exactly what printf's "%.Nf" would write, for values of
// every size and sign a point can have, halves included.
TEST(Revolutions, NumbersAreWrittenAsPrintfWritesThem)
{
    std::vector<klb::ScanPoint> points;
    const double edges[] = {0.0, -0.0, 0.00005, -0.00005, 0.0005, 1.0005, 2.5e-6, -2147483648.0, 2147483647.0, 0.125};
    // Each edge value is used as the angle, as x and, negated, as y. For example -0.00005 must
    // come out as -0.000 in x, keeping its sign although it rounds to zero.
    for (const double v : edges) points.push_back({v, 0, v, -v});
    uint64_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        // The shift leaves 31 bits, so the cast cannot turn negative, and the distance falls
        // between -100 and 19899.
        const int32_t d = static_cast<int32_t>(state >> 33) % 20000 - 100;
        // The shift binds tighter than the mask. The result runs from 0 to 359.9375 degrees in
        // steps of a sixteenth.
        const double angle = static_cast<int>(state >> 20 & 0xFFFF) % 5760 / 16.0;
        points.push_back({angle, d, d * std::sin(angle * M_PI / 180), d * std::cos(angle * M_PI / 180)});
    }
    std::string csv = "angle_deg,distance_cm,x_cm,y_cm\n", cloud;
    char line[128];
    for (const klb::ScanPoint& p : points) {
        std::snprintf(line, sizeof line, "%.4f,%d,%.3f,%.3f\n", p.angleDeg, p.distanceCm, p.xCm, p.yCm);
        csv += line;
        std::snprintf(line, sizeof line, "%.5f %.5f 0\n", p.xCm / 100.0, p.yCm / 100.0);
        cloud += line;
    }
    EXPECT_EQ(klb::RevolutionCsv(points), csv);
    const std::string pcd = klb::RevolutionPcd(points);
    // If the file were shorter than the expected rows, the subtraction below would wrap around and
    // substr would throw.
    ASSERT_GE(pcd.size(), cloud.size());
    EXPECT_EQ(pcd.substr(pcd.size() - cloud.size()), cloud);
}
