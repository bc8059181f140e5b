/*
 * Checks the simulated sensor stream by generating it from a format and a seed and reading the
 * bytes back with a parser that shares no code with the generator. Generate runs the generator up
 * to a given scene time and keeps the bytes, item descriptions and counters together. The tests
 * then either compare those with the parsed items or hold the items to fixed ranges and sequences.
 * Seeds are fixed, so a failure can be repeated.
 */
#include "tools/klbsim/StreamGenerator.h"

#include "tools/StreamParse.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

namespace {

using klbsim::StreamFormat;

// One run. infos gets one entry per Next call, in stream order, so infos[i] describes the i-th
// parsed item.
struct Generated {
    std::vector<uint8_t> bytes;
    std::vector<klbsim::ItemInfo> infos;
    klbsim::StreamStats stats;
    double sceneTime = 0;
};

// Stops at the first item that reaches or passes sceneSeconds, so the bytes end on an item
// boundary. The time reached can be beyond the time asked for, which is why sceneTime is kept for
// working out rates.
Generated Generate(StreamFormat format, uint64_t seed, double sceneSeconds) {
    klbsim::StreamGenerator gen(format, seed);
    Generated r;
    while (gen.SceneTime() < sceneSeconds) r.infos.push_back(gen.Next(r.bytes));
    r.stats = gen.Stats();
    r.sceneTime = gen.SceneTime();
    return r;
}

const StreamFormat kAllFormats[] = {StreamFormat::Frame3, StreamFormat::Frame4, StreamFormat::Frame5,
                                    StreamFormat::Mix};

TEST(StreamGenerator, EveryFormatIsWellFormedWithRareBadFrames) {
    for (StreamFormat format : kAllFormats) {
        SCOPED_TRACE(klbsim::StreamFormatName(format));
        const Generated r = Generate(format, 7, 90.0);
        const simtest::Parsed p = simtest::ParseStream(r.bytes);
        EXPECT_EQ(p.malformed, 0u);
        EXPECT_EQ(p.tail, 0u);
        EXPECT_EQ(p.frames, r.stats.frames);
        EXPECT_EQ(p.eventLines, r.stats.eventLines);
        EXPECT_EQ(p.badChecks, r.stats.badFrames);
        EXPECT_GT(p.badChecks, 0u);
        // In whole numbers: of 20000 frames 99 bad ones pass (19800 < 20000), 100 do not.
        EXPECT_LT(p.badChecks * 200, p.frames);  // under 0.5 %
        EXPECT_GT(r.stats.zeroDistances, 0u);
        EXPECT_GE(r.stats.vehicles, 5u);

        // What the generator says it emitted is what is on the wire.
        ASSERT_EQ(p.items.size(), r.infos.size());
        // The sizes were asserted equal just before, so p.items[i] is in range here.
        for (std::size_t i = 0; i < r.infos.size(); ++i) {
            const int want = r.infos[i].kind == klbsim::ItemKind::EventLine ? 0
                             : r.infos[i].kind == klbsim::ItemKind::Frame3 ? 3
                             : r.infos[i].kind == klbsim::ItemKind::Frame4 ? 4
                                                                           : 5;
            ASSERT_EQ(p.items[i].kind, want) << "item " << i;
            // An event line has no check bits and the parser leaves its checkOk false, so only
            // frames are compared.
            if (want != 0) {
                ASSERT_EQ(p.items[i].checkOk, !r.infos[i].badCheck) << "item " << i;
            }
        }
    }
}

TEST(StreamGenerator, SameSeedSameBytes) {
    for (StreamFormat format : kAllFormats) {
        SCOPED_TRACE(klbsim::StreamFormatName(format));
        const Generated a = Generate(format, 42, 10.0);
        const Generated b = Generate(format, 42, 10.0);
        // The second seed catches a generator that ignores its seed, which the first comparison
        // alone would let through.
        const Generated c = Generate(format, 43, 10.0);
        EXPECT_EQ(a.bytes, b.bytes);
        EXPECT_NE(a.bytes, c.bytes);
    }
}

// A single-point sensor over a lane: mostly road at 700 cm, vehicles of car
// and truck height in between, nothing beyond the road.
TEST(StreamGenerator, SinglePointDistancesLookLikeALane) {
    // Frame4 is left out because its marker frames carry a period or a revolution number in the
    // distance field.
    for (StreamFormat format : {StreamFormat::Frame3, StreamFormat::Frame5}) {
        SCOPED_TRACE(klbsim::StreamFormatName(format));
        const Generated r = Generate(format, 3, 180.0);
        const simtest::Parsed p = simtest::ParseStream(r.bytes);
        std::size_t road = 0, car = 0, truck = 0, other = 0, good = 0;
        for (const simtest::Item& it : p.items) {
            // A failed check makes the distance unreliable, and zero is no reading; neither may
            // count towards good.
            if (!it.checkOk || it.distance == 0) continue;
            ++good;
            // The bands leave gaps: a reading of 600 raises good but no class. Vehicle heights of
            // 140 to 160 and 330 to 380, as the Mix test accepts, taken off a road at 700 give 540
            // to 560 and 320 to 370, inside the two lower bands.
            if (it.distance >= 690 && it.distance <= 712) ++road;
            else if (it.distance >= 530 && it.distance <= 575) ++car;    // roofs
            else if (it.distance >= 300 && it.distance <= 380) ++truck;  // boxes
            else if (it.distance > 720) ++other;
        }
        EXPECT_GT(road * 2, good);
        EXPECT_GT(car, 0u);
        EXPECT_GT(truck, 0u);
        EXPECT_EQ(other, 0u);
    }
}

TEST(StreamGenerator, ScanFramesSweepWithRevolutionMarkers) {
    const Generated r = Generate(StreamFormat::Frame4, 11, 30.0);
    const simtest::Parsed p = simtest::ParseStream(r.bytes);
    ASSERT_EQ(p.malformed, 0u);
    // Steps through one revolution as -2, -1, 0, 16, ... 5744 and back to -2: two markers and 360
    // beams.
    int expectAngle = -2;  // -2: period marker due, -1: revolution marker due
    int lastRevolution = -1;
    std::size_t turns = 0, nadirRoad = 0, nadirVehicle = 0;
    int period = 0;
    for (const simtest::Item& it : p.items) {
        ASSERT_EQ(it.kind, 4);
        if (expectAngle == -2) {
            ASSERT_EQ(it.angle, 5760);
            if (it.checkOk) period = it.distance;
            expectAngle = -1;
        } else if (expectAngle == -1) {
            ASSERT_EQ(it.angle, 5768);
            if (it.checkOk && lastRevolution >= 0) {
                // A four-byte frame holds 12 bits of distance, at most (15 * 128 + 127) * 2 + 1 =
                // 4095, so the count goes from 4095 to 0.
                EXPECT_EQ(it.distance, (lastRevolution + 1) % 4096);
            }
            if (it.checkOk) lastRevolution = it.distance;
            expectAngle = 0;
            ++turns;
        } else {
            // Asserted whatever checkOk says: a frame with a bad check must still carry the right
            // angle, or the sequence would be lost.
            ASSERT_EQ(it.angle, expectAngle);
            // 2880 is half of 5760, the middle of the sweep; the limits 1760 and 4000 below lie
            // 1120 to either side of it.
            if (it.checkOk && it.angle == 2880) {
                if (it.distance >= 690 && it.distance <= 712) ++nadirRoad;
                else if (it.distance > 0 && it.distance < 600) ++nadirVehicle;
            }
            // Far from straight down there is nothing in range.
            if (it.checkOk && (it.angle < 1760 || it.angle > 4000)) {
                ASSERT_EQ(it.distance, 0);
            }
            expectAngle += 16;
            if (expectAngle >= 5760) expectAngle = -2;
        }
    }
    EXPECT_EQ(turns, r.stats.revolutions);
    EXPECT_GT(nadirRoad, 0u);
    EXPECT_GT(nadirVehicle, 0u);
    // The period marker agrees with the revolutions actually made (the
    // workstation shows 2000 / period as the scan rate in Hz).
    ASSERT_GT(period, 0);
    const double shownHz = 2000.0 / period;
    const double actualHz = static_cast<double>(turns) / r.sceneTime;
    // Allows 2 %: at 20 Hz the shown rate may be off by 0.4 Hz.
    EXPECT_NEAR(shownHz, actualHz, actualHz * 0.02);
}

TEST(StreamGenerator, EnergyFramesAlternateChannels) {
    const Generated r = Generate(StreamFormat::Frame5, 5, 60.0);
    const simtest::Parsed p = simtest::ParseStream(r.bytes);
    std::size_t strong = 0;
    for (std::size_t i = 0; i < p.items.size(); ++i) {
        const simtest::Item& it = p.items[i];
        ASSERT_EQ(it.channel, static_cast<int>(i % 2)) << "item " << i;
        // The channel is bit 3 of the fourth byte, which DecodeFrame multiplies by 128, so it
        // appears as bit 3 + 7 = 10 of the energy.
        ASSERT_EQ((it.energy >> 10) & 1, it.channel);
        if (it.checkOk && it.energy >= 32768) ++strong;
    }
    EXPECT_GT(strong, 0u);  // read back as negative by the workstation
}

TEST(StreamGenerator, MixCarriesAllKindsAndVehicleEvents) {
    const Generated r = Generate(StreamFormat::Mix, 9, 90.0);
    const simtest::Parsed p = simtest::ParseStream(r.bytes);
    ASSERT_EQ(p.malformed, 0u);
    std::map<int, std::size_t> kinds;
    // Starting from 0 requires the first event to be number 1 and the rest to follow without gaps.
    long long lastNumber = 0;
    for (std::size_t i = 0; i < p.items.size(); ++i) {
        const simtest::Item& it = p.items[i];
        ++kinds[it.kind];
        if (it.kind != 0) continue;
        ASSERT_EQ(it.line.rfind("#CARTF5,", 0), 0u) << it.line;
        long long number = 0, stamp = 0, size = 0, extra = 0;
        ASSERT_EQ(std::sscanf(it.line.c_str(), "#CARTF5,%lld,%lld,%lld,%lld", &number, &stamp, &size, &extra), 4);
        EXPECT_EQ(number, lastNumber + 1);
        lastNumber = number;
        // size packs two values: 150 * 65536 + 480 gives height 150 and a low half of 480. The
        // type is the second-lowest byte of extra.
        const long long height = size >> 16, type = (extra >> 8) & 0xFF;
        EXPECT_TRUE((type == 1 && height >= 140 && height <= 160) || (type == 5 && height >= 330 && height <= 380))
            << it.line;
        EXPECT_GT(size & 0xFFFF, 0);
        // The workstation resumes two bytes before the next terminator after
        // a text line: only a 3-byte frame may follow.
        ASSERT_LT(i + 1, p.items.size());
        EXPECT_EQ(p.items[i + 1].kind, 3);
    }
    EXPECT_GT(kinds[3], 0u);
    EXPECT_GT(kinds[4], 0u);
    EXPECT_GT(kinds[5], 0u);
    // Exactly one event line per vehicle counted by the generator.
    EXPECT_EQ(kinds[0], r.stats.vehicles);
    EXPECT_GT(kinds[0], 0u);
}

}  // namespace
