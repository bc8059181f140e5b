// A watched line's pace, trial and gap: one rule for the window and the
// recording service, told by the moments things happen.
#include "platform/LineWatch.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kUtc0 = 1'700'000'000'000;

klb::Moment At(uint32_t tick) { return {tick, kUtc0 + tick}; }

// A storm of connections that end on trial is one gap, at a slowing pace,
// with their bytes counted; the line that lasts ends it.
TEST(LineWatch, ConnectionsEndingOnTrialAreOneGapAtASlowingPace)
{
    const std::string net = "tcp://cabinet7:4001";
    klb::LineWatch w;
    EXPECT_TRUE(w.LineEnded(At(0), 0));  // a proven line lost: the gap begins
    EXPECT_TRUE(w.Away());
    uint32_t t = 0;
    uint64_t pause = klb::ReconnectPace::kFirstPauseMs;
    for (int attempt = 0; attempt < 4; ++attempt) {
        EXPECT_FALSE(w.MayTry(t + static_cast<uint32_t>(pause) - 1));
        t += static_cast<uint32_t>(pause);
        ASSERT_TRUE(w.MayTry(t));
        w.Opened(At(t), net);
        EXPECT_TRUE(w.OnTrial());
        EXPECT_FALSE(w.ProvesItself(t + 100));
        t += 100;
        EXPECT_FALSE(w.LineEnded(At(t), 40)) << "an attempt, not a new gap";
        EXPECT_FALSE(w.TakeProof().gap);
        pause = std::min<uint64_t>(pause * 2, klb::ReconnectPace::kLongestPauseMs);
    }
    EXPECT_EQ(w.UnkeptSinceProof(), 160u);
    t += static_cast<uint32_t>(pause);
    w.Opened(At(t), net);
    EXPECT_FALSE(w.ProvesItself(t + klb::ReconnectPace::kProofMs - 1));
    EXPECT_TRUE(w.ProvesItself(t + klb::ReconnectPace::kProofMs));
    EXPECT_FALSE(w.ProvesItself(t + klb::ReconnectPace::kProofMs + 1)) << "once";
    const klb::LineWatch::Proof proof = w.TakeProof();
    ASSERT_TRUE(proof.gap);
    EXPECT_EQ(proof.gap->startUtcMs, kUtc0);
    EXPECT_EQ(proof.gap->endUtcMs, kUtc0 + t) << "up to the opening of the line that lasted";
    EXPECT_EQ(proof.gap->lengthMs, t);
    EXPECT_TRUE(proof.gap->restored);
    EXPECT_EQ(proof.gap->unkeptBytes, 160u);
    EXPECT_EQ(proof.unkeptBytes, 160u);
    EXPECT_FALSE(w.TakeProof().gap) << "taken once";
    EXPECT_FALSE(w.Away());
    EXPECT_EQ(w.UnkeptSinceProof(), 0u);
    EXPECT_EQ(w.Reconnects(), 1u);
    // Proven, the pace starts afresh: the next loss waits the first pause.
    EXPECT_TRUE(w.LineEnded(At(t + 5000), 0));
    EXPECT_FALSE(w.MayTry(t + 5000 + klb::ReconnectPace::kFirstPauseMs - 1));
    EXPECT_TRUE(w.MayTry(t + 5000 + klb::ReconnectPace::kFirstPauseMs));
}

TEST(LineWatch, TheGapsEndsAndLengths)
{
    const struct {
        const char* what;
        uint32_t lost, reopened;
        std::string path;
        bool first;  // the line never proved itself before: no gap
        uint32_t lengthMs;
    } cases[] = {
        {"a device counts as back at once", 1000, 4000, "/dev/ttyUSB0", false, 3000},
        {"across the tick's wrap", 0xFFFFFF00u, 0x100u, "/dev/ttyUSB0", false, 0x200},
        {"a first open is no return", 0, 700, "rfc2217://cabinet7:2001", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        klb::LineWatch w;
        const klb::Moment lost{c.lost, kUtc0}, reopened{c.reopened, kUtc0 + 9};
        if (c.first) {
            w.Opened(lost, c.path);
            EXPECT_FALSE(w.LineEnded({c.lost + 10, kUtc0}, 25)) << "ended on trial";
        } else {
            EXPECT_TRUE(w.LineEnded(lost, 0));
            const auto sofar = w.GapSoFar({c.lost + 5, kUtc0 + 5});
            ASSERT_TRUE(sofar);
            EXPECT_FALSE(sofar->restored);
            EXPECT_EQ(sofar->lengthMs, 5u);
        }
        w.Opened(reopened, c.path);
        w.ProvesItself(c.reopened + klb::ReconnectPace::kProofMs);
        const klb::LineWatch::Proof proof = w.TakeProof();
        EXPECT_EQ(proof.gap.has_value(), !c.first);
        if (proof.gap) {
            EXPECT_EQ(proof.gap->lengthMs, c.lengthMs);
            EXPECT_EQ(proof.gap->endUtcMs, kUtc0 + 9);
        } else {
            EXPECT_EQ(proof.unkeptBytes, 25u);
        }
        EXPECT_FALSE(w.GapSoFar(reopened));
    }
}

}  // namespace
