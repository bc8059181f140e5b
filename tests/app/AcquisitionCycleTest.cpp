// The acquisition cycle without a window: a scripted engine and a record
// array, the blocks it hands on counted.
#include "StreamBytes.h"
#include "app/Acquisition.h"
#include "decode/Lasernode.h"
#include "platform/ScriptedServices.h"
#include "tests/support/MixedStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The engine's ring as a byte queue, and the window's side of the cycle as
// counters.
class ScriptedLine : public klb::IAcquisitionPort, public klb::IAcquisitionSink {
public:
    std::vector<uint8_t> pending;  // bytes "in the ring"
    int32_t received = 0;
    int64_t dropped = 0;
    std::vector<int> reads;  // size of every read the cycle made
    std::vector<int> recorded;  // size of every block handed to the recording
    std::vector<int> setPage;  // size of every block handed to the Set page
    int refreshes = 0;

    void Feed(const std::vector<uint8_t>& bytes)
    {
        pending.insert(pending.end(), bytes.begin(), bytes.end());
        received += static_cast<int32_t>(bytes.size());
    }

    int PortReadBytes(uint8_t* dst, int count) override
    {
        const int n = std::min<int>(count, static_cast<int>(pending.size()));
        std::copy(pending.begin(), pending.begin() + n, dst);
        pending.erase(pending.begin(), pending.begin() + n);
        reads.push_back(n);
        return n;
    }
    int32_t PortBytesReceived() const override { return received; }
    int64_t PortBytesDropped() const override { return dropped; }
    bool PortLineErrors(klb::LineErrorCounts&) override { return false; }
    void RecordBlock(const uint8_t*, int count) override { recorded.push_back(count); }
    void CollectSetPageBytes(const uint8_t*, int count) override { setPage.push_back(count); }
    void RefreshReadout() override { ++refreshes; }
};

class Cycle : public ::testing::Test {
protected:
    klb::FakeClock clock;
    klb::ScopedServices services{klb::ServiceSet{nullptr, &clock, nullptr, nullptr}};
    klb::TRecordArray records{100000};
    ScriptedLine ring;
    TLaserDecode decoder{3};
    klb::TAcquisition cycle{records, ring, ring};
    klb::AcquisitionRoute route{false, true, &decoder, 30000};

    void Tick() { cycle.Tick(route); }
};

}  // namespace

TEST_F(Cycle, BacklogIsDrainedInFullBlocksRecordedThenDecodedInOrder)
{
    // 25000 bytes waiting: 10000, 10000, 5000, and nothing more is asked for.
    const auto late = klbsim::Encode3(0, 4242);
    ring.Feed(Frames3(Ramp(8333)));
    ring.Feed({late[0]});  // a 25000th byte: the start of a frame still on its way
    ASSERT_EQ(ring.pending.size(), 25000u);
    Tick();
    EXPECT_EQ(ring.reads, (std::vector<int>{10000, 10000, 5000}));
    EXPECT_EQ(ring.recorded, (std::vector<int>{10000, 10000, 5000}));
    // Frames cut by the block boundaries are not lost.
    ASSERT_EQ(records.NodeCount, 8333);
    for (int i = 0; i < 8333; ++i) ASSERT_EQ(records.Nodes[i].Distance, i + 1) << i;

    // The held-back byte completes with the next block.
    ring.reads.clear();
    ring.Feed({late[1], late[2]});
    Tick();
    ASSERT_EQ(records.NodeCount, 8334);
    EXPECT_EQ(records.Nodes[8333].Distance, 4242);
}

TEST_F(Cycle, EventLinesAreDecodedOnceNothingToComeCanChangeThem)
{
    const std::vector<uint8_t> line = Bytes("#CARTF5,1,0x2,3,4\r\n");
    const std::vector<uint8_t> frame = Frames3({500});
    // Each row: the blocks fed one per tick, and the record count after each
    // tick. A line at a block's end waits for the next block (its text may
    // yet reach into a frame), or for a gap.
    const struct {
        const char* what;
        std::vector<std::vector<uint8_t>> ticks;
        std::vector<int> counts;
    } cases[] = {
        {"an event line alone in a block", {line}, {0}},
        {"an event line, then a frame in the next block", {line, frame}, {0, 2}},
        {"a frame, then an event line, one block", {frame + line}, {1}},
        {"an event line and a frame, one block", {line + frame}, {2}},
        {"an event line with 13 bytes after it", {line + Bytes("#CARTE1,2,3,4")}, {1}},
        {"one event line per tick", {line, line, line, line}, {0, 1, 2, 3}},
        {"a line in pieces, its CR LF last", {Bytes("#CARTF5,1,"), Bytes("0x2,3,4\r"), Bytes("\n") + frame}, {0, 0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cycle.ClearReceived(true);
        std::vector<int> counts;
        for (const auto& block : c.ticks) {
            ring.Feed(block);
            Tick();
            counts.push_back(records.NodeCount);
        }
        EXPECT_EQ(counts, c.counts);
        // A gap decodes what waits.
        cycle.FlushCarry(route);
        const auto events = std::count_if(records.Nodes, records.Nodes + records.NodeCount,
                                          [](const LaserNode& n) { return n.Aux == 0xF5 && n.Size == 3; });
        EXPECT_EQ(events, long(c.ticks.size() == 4 ? 4 : 1));
    }
}

TEST_F(Cycle, AnEventLineBeforeAPauseIsNotLost)
{
    ring.Feed(Bytes("#CARTF5,1,0x2,3,4\r\n"));
    Tick();
    route.Decode = !route.Decode;
    ring.Feed(Frames3({7}));
    Tick();
    route.Decode = !route.Decode;
    ring.Feed(Frames3({8}));
    Tick();
    ASSERT_EQ(records.NodeCount, 2);
    EXPECT_EQ(records.Nodes[0].Aux, 0xF5);
    EXPECT_EQ(records.Nodes[1].Distance, 8);
}

TEST_F(Cycle, AStreamWithEventLinesSplitAtAnyOffsetDecodesAsInOnePiece)
{
    std::vector<uint8_t> stream;
    for (int i = 0; i < 6; ++i)
        stream = stream + Frames3({100 + i, 200 + i}) +
                 Bytes("#CARTE" + std::to_string(i) + ",1" + std::to_string(i) + ",2,3,4\r\n");
    stream = stream + Frames3({999});
    std::vector<LaserNode> whole(stream.size());
    TLaserDecode decoder(3);
    whole.resize(size_t(
        decoder.DecodeStream(whole.data(), int32_t(whole.size()), stream.data(), int32_t(stream.size()), 30000)));
    ASSERT_EQ(whole.size(), 19u);
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        cycle.ClearReceived(true);
        ring.Feed(std::vector<uint8_t>(stream.begin(), stream.begin() + long(cut)));
        Tick();
        ring.Feed(std::vector<uint8_t>(stream.begin() + long(cut), stream.end()));
        Tick();
        ASSERT_EQ(records.NodeCount, int32_t(whole.size()));
        for (size_t i = 0; i < whole.size(); ++i)
            ASSERT_EQ(std::memcmp(&records.Nodes[i], &whole[i], sizeof(LaserNode)), 0) << "record " << i;
    }
}

// The records of a stream fed in two ticks, the cut anywhere, then a gap,
// against one decode of the whole: streams where event lines meet frames of
// every kind, and a stream of everything the decoder meets.
TEST_F(Cycle, AStreamCutAtAnyBlockBoundaryGivesTheRecordsOfTheWhole)
{
    std::vector<klbtest::NamedStream> streams = klbtest::JunctionStreams();
    streams.push_back({"a mixed stream", klbtest::MixedStream(4, 300)});
    for (const klbtest::NamedStream& s : streams) {
        SCOPED_TRACE(s.what);
        const std::vector<LaserNode> whole = klbtest::WholeDecode(s.bytes, route.DisMax);
        for (size_t cut = 0; cut <= s.bytes.size(); ++cut) {
            cycle.ClearReceived(true);
            ring.Feed(std::vector<uint8_t>(s.bytes.begin(), s.bytes.begin() + long(cut)));
            Tick();
            ring.Feed(std::vector<uint8_t>(s.bytes.begin() + long(cut), s.bytes.end()));
            Tick();
            cycle.FlushCarry(route);
            ASSERT_TRUE(
                klbtest::SameRecords(std::vector<LaserNode>(records.Nodes, records.Nodes + records.NodeCount), whole))
                << "cut at " << cut;
        }
    }
}

// A gap decodes what waits: a pause, the Set page, a block not decoded.
TEST_F(Cycle, WhatWaitsIsDecodedAtAGap)
{
    const std::vector<uint8_t> line = Bytes("#CARTF5,1,0x2,3,4\r\n");
    const klb::AcquisitionRoute live{false, true, &decoder, 30000};
    const struct {
        const char* what;
        klb::AcquisitionRoute next;
    } cases[] = {
        {"paused", {false, false, &decoder, 30000}},
        {"Set page", {true, true, &decoder, 30000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cycle.ClearReceived(true);
        route = live;
        ring.Feed(line);
        Tick();
        ASSERT_EQ(records.NodeCount, 0);
        route = c.next;
        ring.Feed(Frames3({7}));
        Tick();
        ASSERT_EQ(records.NodeCount, 1);
        EXPECT_EQ(records.Nodes[0].Aux, 0xF5);
        route = live;
        ring.Feed(Frames3({8}));
        Tick();
        ASSERT_EQ(records.NodeCount, 2);
        EXPECT_EQ(records.Nodes[1].Distance, 8);
    }
}

TEST_F(Cycle, AFullBlockIsFollowedByOneMoreRead)
{
    ring.Feed(std::vector<uint8_t>(10000, 0x80));
    Tick();
    EXPECT_EQ(ring.reads, (std::vector<int>{10000, 0}));
}

TEST_F(Cycle, AFullArrayDropsItsOlderHalfFirst)
{
    for (int i = 0; i < records.NodeCapacity; ++i) records.Nodes[i] = LaserNode{0, 0, 7, i, 0, 0, 0};
    records.NodeCount = records.NodeCapacity;
    ring.Feed(Frames3({11, 12}));
    Tick();
    ASSERT_EQ(records.NodeCount, records.NodeCapacity / 2 + 2);
    EXPECT_EQ(records.Nodes[0].Distance, records.NodeCapacity / 2);
    EXPECT_EQ(records.Nodes[records.NodeCapacity / 2 - 1].Distance, records.NodeCapacity - 1);
    EXPECT_EQ(records.Nodes[records.NodeCapacity / 2 + 1].Distance, 12);
}

TEST_F(Cycle, EachBlockIsRecordedThenGoesWhereTheWindowStands)
{
    // Three frames in three blocks, the middle one read as the row says:
    // [a frame and the first byte of the next] [the rest of it and the
    // first byte of the third] [the rest of the third]. A frame cut by a
    // block's end waits for the next block only while blocks are decoded; a
    // block that is not decoded leaves a gap nothing may be joined across
    // (the first byte of one frame and the last two of another would make a
    // record that was never sent).
    // 20 and 24 share their first byte, so such a join decodes.
    const std::vector<uint8_t> stream = Frames3({10, 20, 24});
    const std::vector<std::vector<uint8_t>> blocks = {{stream.begin(), stream.begin() + 4},
                                                      {stream.begin() + 4, stream.begin() + 7},
                                                      {stream.begin() + 7, stream.end()}};
    const struct {
        const char* what;
        klb::AcquisitionRoute middle;
        size_t setPageBlocks;
        std::vector<int> distances;
    } cases[] = {
        {"Graph page, live", {false, true, &decoder, 30000}, 0, {10, 20, 24}},
        {"Graph page, paused", {false, false, &decoder, 30000}, 0, {10}},
        {"Set page, live", {true, true, &decoder, 30000}, 1, {10}},
        {"no decoder", {false, true, nullptr, 30000}, 0, {10}},
    };
    const klb::AcquisitionRoute live{false, true, &decoder, 30000};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cycle.ClearReceived(true);
        ring.recorded.clear();
        ring.setPage.clear();
        for (size_t i = 0; i < blocks.size(); ++i) {
            route = i == 1 ? c.middle : live;
            ring.Feed(blocks[i]);
            Tick();
        }
        EXPECT_EQ(ring.recorded, (std::vector<int>{4, 3, 2}));
        EXPECT_EQ(ring.setPage.size(), c.setPageBlocks);
        std::vector<int> distances;
        for (int i = 0; i < records.NodeCount; ++i) distances.push_back(records.Nodes[i].Distance);
        EXPECT_EQ(distances, c.distances);
    }
}

TEST_F(Cycle, ABacklogIsShownEvery20000RecordsAndTheRestLeftToTheWindow)
{
    ring.Feed(Frames3(Ramp(50000)));
    const klb::TickResult r = cycle.Tick(route);
    EXPECT_EQ(records.NodeCount, 50000);
    EXPECT_EQ(ring.refreshes, 2);
    EXPECT_EQ(r.UnshownRecords, 10000);
    EXPECT_EQ(cycle.PeriodRecords, 50000);
    EXPECT_EQ(cycle.PeriodBytes, 150000);
}
