// The simulator's lane counter and scanner: what they send, read back with
// the independent stream reader and with the workstation's decoder, and a
// scanner revolution drawn by the polar view onto the simulated room.

#include "decode/Lasernode.h"
#include "graph/Lasergraph.h"
#include "tools/StreamParse.h"
#include "tools/klbsim/LaneEvents.h"
#include "tools/klbsim/ScannerGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace {

std::vector<uint8_t> Generate(klbsim::ItemSource& source, int items)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < items; ++i) source.Next(bytes);
    return bytes;
}

std::vector<LaserNode> Decode(const std::vector<uint8_t>& bytes)
{
    std::vector<LaserNode> nodes(bytes.size() / 3 + 1);
    const TLaserDecode decoder(3);
    nodes.resize(static_cast<size_t>(decoder.DecodeStream(nodes.data(), static_cast<int32_t>(nodes.size()),
                                                          bytes.data(), static_cast<int32_t>(bytes.size()), 30000)));
    return nodes;
}

TEST(SimLane, EventLinesOfEveryDrawnCodeInStepWithTheVehicles)
{
    klbsim::LaneEventGenerator lane(7, klbsim::Pace{});
    const std::vector<uint8_t> bytes = Generate(lane, 600000);  // about 2.6 minutes at 115200 baud
    const std::vector<LaserNode> nodes = Decode(bytes);
    ASSERT_GT(lane.Stats().vehicles, 15u);

    // Every event code the vehicle modes draw, and the time base.
    std::set<int> codes;
    std::map<int, int> channels;
    for (const LaserNode& n : nodes) {
        if (n.Aux >= 0xE0 && n.Aux <= 0xFF) {
            codes.insert(n.Aux);
        } else {
            ++channels[n.Channel];
        }
    }
    for (int code : {0xE0, 0xE1, 0xE2, 0xE3, 0xE7, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA,
                     0xFB, 0xFC, 0xFD, 0xFE, 0xFF})
        EXPECT_TRUE(codes.count(code)) << std::hex << code;
    EXPECT_EQ(codes.size(), 21u);
    // Two lasers, sample for sample.
    EXPECT_EQ(channels.size(), 2u);
    EXPECT_LE(std::abs(channels[0] - channels[1]), 1);
    // Every line the simulator sent became a record.
    EXPECT_EQ(std::count_if(nodes.begin(), nodes.end(), [](const LaserNode& n) { return n.Aux >= 0xE0 && n.Aux <= 0xFF; }),
              static_cast<long>(lane.Stats().eventLines));

    // In step: each 0xF5 follows its vehicle under laser 0, whose tallest
    // reading in the second before matches the reported height; the type
    // is 1 (car) or 5 (truck) and the time a UTC+8 clock time of the run.
    int checked = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const LaserNode& e = nodes[i];
        if (e.Aux != 0xF5) continue;
        const int height = e.Size >> 16, length = e.Size & 0xFFFF, type = (e.Extra >> 8) & 0xFF;
        EXPECT_TRUE(type == 1 || type == 5) << type;
        EXPECT_TRUE(height >= 140 && height <= 380) << height;
        EXPECT_TRUE(length >= 250 && length <= 2400) << length;
        EXPECT_GE(e.Stamp, klbsim::LaneEventGenerator::kStartStamp);
        EXPECT_LE(e.Stamp, klbsim::LaneEventGenerator::kStartStamp + 600);
        int tallest = 0;
        for (size_t k = i > 4000 ? i - 4000 : 0; k < i; ++k)
            if (nodes[k].Aux == 7 && nodes[k].Channel == 0 && nodes[k].Distance > 0)
                tallest = std::max(tallest, klbsim::LaneEventGenerator::kMountHeight - nodes[k].Distance);
        EXPECT_NEAR(tallest, height, 12) << "vehicle " << e.Distance;
        ++checked;
    }
    EXPECT_GT(checked, 15);
}

TEST(SimScanner, MarkersOfEachRevolution)
{
    // Few points per revolution, so that the counter passes 2048.
    klbsim::ScannerGenerator scanner(3, klbsim::ScanProfile::Room, 5.0, 720);
    const int perRevolution = scanner.ItemsPerRevolution();
    ASSERT_EQ(perRevolution, 4 + 21 + 8);
    const std::vector<uint8_t> bytes = Generate(scanner, perRevolution * 2100);
    const simtest::Parsed parsed = simtest::ParseStream(bytes);
    ASSERT_EQ(parsed.items.size(), static_cast<size_t>(perRevolution * 2100));

    std::vector<int> revolutions, seconds;
    std::set<int> ioStates, angleMarkers;
    for (const simtest::Item& it : parsed.items) {
        ASSERT_EQ(it.kind, 4);
        ASSERT_TRUE(it.checkOk);
        if (it.angle == 5768) revolutions.push_back(it.distance);
        if (it.angle == 5760) {
            EXPECT_EQ(it.distance, 400);  // 2000 / 400 = 5 Hz
        }
        if (it.angle == 5769) seconds.push_back(it.distance);
        if (it.angle == 5770) ioStates.insert(it.distance >> 11 & 1);
        if ((it.angle >= 5761 && it.angle <= 5767) || (it.angle >= 5771 && it.angle <= 5784)) {
            angleMarkers.insert(it.angle);
            const int degrees = it.distance / 8;
            EXPECT_EQ(degrees, it.angle <= 5767 ? (it.angle - 5760) * 45 : (it.angle - 5770) * 24);
        }
    }
    ASSERT_EQ(revolutions.size(), 2100u);
    for (size_t r = 0; r < revolutions.size(); ++r) EXPECT_EQ(revolutions[r], static_cast<int>(r % 2048)) << r;
    EXPECT_EQ(seconds.front(), 0);
    EXPECT_EQ(seconds.back(), 419);  // 2100 revolutions at 5 Hz
    EXPECT_EQ(ioStates.size(), 2u);  // bit 11 toggles now and then
    EXPECT_EQ(angleMarkers.size(), 21u);
    // The scanner's pace is its turning rate.
    EXPECT_NEAR(scanner.SceneTime(), 420.0, 1e-6);
}

// One revolution of the simulated room through the workstation's decoder and
// the polar view: every dot lies where the room's walls are, and every point
// of the revolution has its dot.
TEST(SimScanner, PolarViewShowsTheSimulatedRoom)
{
    klbsim::ScannerGenerator scanner(5, klbsim::ScanProfile::Room, 10.0, 16);
    const int perRevolution = scanner.ItemsPerRevolution();
    const std::vector<LaserNode> nodes = Decode(Generate(scanner, perRevolution * 2 + 1));

    TCanvas target(1000, 1020, clWhite);
    TLaserGraph graph(&target, 2, 161);
    graph.SetLayout(161, 1, 1000, 1020);  // a 1000 x 1000 picture, centre (500, 500)
    std::vector<LaserNode> v = nodes;
    graph.Redraw(v.data(), 0, static_cast<int>(v.size()));
    ASSERT_EQ(graph.PolarRevolution, 1);
    const QImage& img = graph.Bitmap->Image();

    // Where the profile puts each point (no noise), and the records drawn.
    std::vector<QPoint> expected;
    int start = -1;
    for (int i = 1; i < static_cast<int>(nodes.size()); ++i)
        if (nodes[i].Aux == 5768 && nodes[i].Distance == 1) start = i;
    ASSERT_GT(start, 0);
    for (int i = start + 1; i < static_cast<int>(nodes.size()) && nodes[i].Aux != 5768; ++i) {
        if (nodes[i].Aux >= 5760 || nodes[i].Distance <= 0) continue;
        const double r = scanner.ProfileDistance(nodes[i].Aux);
        const double theta = nodes[i].Aux * 3.1415926 / 2880;
        expected.emplace_back(static_cast<int>(500 + std::sin(theta) * r), static_cast<int>(500 - std::cos(theta) * r));
    }
    ASSERT_GT(expected.size(), 300u);

    constexpr int kNear = 8;  // noise of a few cm at one pixel per cm, and the dot's size
    for (const QPoint& p : expected) {
        bool found = false;
        for (int y = p.y() - kNear; y <= p.y() + kNear && !found; ++y)
            for (int x = p.x() - kNear; x <= p.x() + kNear && !found; ++x)
                found = img.rect().contains(x, y) && (img.pixel(x, y) | 0xFF000000u) == clRed;
        EXPECT_TRUE(found) << "no dot near " << p.x() << "," << p.y();
    }
    int stray = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            if ((img.pixel(x, y) | 0xFF000000u) != clRed) continue;
            bool near = false;
            for (const QPoint& p : expected)
                if (std::abs(p.x() - x) <= kNear && std::abs(p.y() - y) <= kNear) {
                    near = true;
                    break;
                }
            if (!near) ++stray;
        }
    EXPECT_EQ(stray, 0) << "red pixels away from the room's profile";
}

}  // namespace
