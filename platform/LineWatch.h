#pragma once
// A watched line's story, one rule for the window and the recording
// service: when it may be opened again (ReconnectPace), whether the line
// that opened has proven itself, and the gap a loss leaves in the
// recording. A gap runs from the loss of a line that had proven itself to
// the opening of the line that next proves itself; connections that end on
// trial in between (a server that accepts, complains and closes) are
// attempts that failed, and the bytes they brought are counted in the gap,
// not kept.
//
// Time comes in as arguments: a millisecond tick that wraps at 2^32 for
// pacing and lengths, and the wall clock (UTC milliseconds) for the gap's
// start and end.

#include "platform/ReconnectPace.h"

#include <cstdint>
#include <optional>
#include <string>

namespace klb {

struct Moment {
    uint32_t tick = 0;
    int64_t utcMs = 0;
};

struct LineGap {
    int64_t startUtcMs = 0;
    int64_t endUtcMs = 0;
    uint32_t lengthMs = 0;
    bool restored = false;  // ended by a line that came back
    uint64_t unkeptBytes = 0;  // brought by connections that ended on trial
};

class LineWatch {
public:
    // When the next attempt may be made.
    bool MayTry(uint32_t tick) const { return pace_.MayTry(tick); }
    uint32_t MsToTry(uint32_t tick) const { return pace_.MsToTry(tick); }
    // An attempt to open failed.
    void OpenFailed(uint32_t tick) { pace_.Failed(tick); }

    // The line `path` opened: a network line is on trial until it has
    // lasted ReconnectPace::kProofMs, a local device proves itself at once.
    void Opened(Moment now, const std::string& path);
    bool OnTrial() const { return pace_.OnTrial(); }
    uint32_t MsToProof(uint32_t tick) const { return pace_.MsToProof(tick); }
    // True once, when the line on trial has lasted by `tick` (or was a
    // device); TakeProof then says what its proof ends.
    bool ProvesItself(uint32_t tick);
    // Ends the trial early: the line counts as proven (it brought more
    // than a server's complaint could be, or it is closed for another
    // reason while on trial).
    void Proven();

    struct Proof {
        std::optional<LineGap> gap;  // the gap the proven line ends, if one was open
        uint64_t unkeptBytes = 0;  // not kept since the last proof (also in `gap`)
    };
    // What the last proof ends; taken once.
    Proof TakeProof();

    // The open line ended at `now`; `heldBytes` it brought are not yet
    // delivered. A line still on trial (it did not last) is an attempt that
    // failed: its bytes are counted, not kept, and the gap goes on. Returns
    // true for a line that had proven itself: a gap begins.
    bool LineEnded(Moment now, uint64_t heldBytes);

    // Whether a gap is open (a proven line was lost and none has proven
    // itself since).
    bool Away() const { return away_; }
    // The open gap as it stands at `now`, not restored; it stays open.
    std::optional<LineGap> GapSoFar(Moment now) const;
    // Bytes of connections that ended on trial since the last proof.
    uint64_t UnkeptSinceProof() const { return unkept_; }
    // Gaps that ended by a line that came back.
    uint64_t Reconnects() const { return reconnects_; }

private:
    ReconnectPace pace_;
    bool away_ = false;
    Moment awaySince_;
    Moment openedAt_;  // of the line on trial
    uint64_t unkept_ = 0;
    uint64_t reconnects_ = 0;
    bool proofWaiting_ = false;
    Proof proof_;
};

}  // namespace klb
