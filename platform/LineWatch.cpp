/*
 * Turns openings, losses and failed trials into gap records: LineEnded marks a gap's start, Opened
 * its possible end, and Proven joins the two into a proof held for TakeProof.
 */
#include "platform/LineWatch.h"

namespace klb {

void LineWatch::Opened(Moment now, const std::string& path)
{
    openedAt_ = now;
    pace_.Opened(now.tick, path);
    if (!pace_.OnTrial()) Proven();
}

bool LineWatch::ProvesItself(uint32_t tick)
{
    if (!pace_.OnTrial() || pace_.MsToProof(tick) > 0) return false;
    Proven();
    return true;
}

void LineWatch::Proven()
{
    pace_.Proven();
    // A proof not yet taken is overwritten here, so TakeProof has to come before the next one.
    proof_ = Proof{};
    proof_.unkeptBytes = unkept_;
    if (away_) {
        LineGap gap;
        gap.startUtcMs = awaySince_.utcMs;
        gap.endUtcMs = openedAt_.utcMs;
        // Unsigned subtraction stays right across the tick's wrap: lost at 4294967290 and opened
        // at 10 gives 16 ms.
        gap.lengthMs = static_cast<uint32_t>(openedAt_.tick - awaySince_.tick);
        gap.restored = true;
        gap.unkeptBytes = unkept_;
        proof_.gap = gap;
        away_ = false;
        ++reconnects_;
    }
    unkept_ = 0;
    proofWaiting_ = true;
}

LineWatch::Proof LineWatch::TakeProof()
{
    Proof out;
    if (proofWaiting_) out = proof_;
    proofWaiting_ = false;
    proof_ = Proof{};
    return out;
}

bool LineWatch::LineEnded(Moment now, uint64_t heldBytes)
{
    if (pace_.OnTrial()) {
        pace_.Failed(now.tick);
        // away_ and awaySince_ stay untouched, so an open gap keeps its start; trials ending with
        // 40 and 60 bytes add 100.
        unkept_ += heldBytes;
        return false;
    }
    pace_.Lost(now.tick);
    away_ = true;
    awaySince_ = now;
    return true;
}

std::optional<LineGap> LineWatch::GapSoFar(Moment now) const
{
    if (!away_) return std::nullopt;
    LineGap gap;
    gap.startUtcMs = awaySince_.utcMs;
    gap.endUtcMs = now.utcMs;
    gap.lengthMs = static_cast<uint32_t>(now.tick - awaySince_.tick);
    gap.unkeptBytes = unkept_;
    return gap;
}

}  // namespace klb
