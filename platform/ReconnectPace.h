#pragma once
// How a lost line is opened again, one rule for the window and the
// recording service. After every loss the next attempt waits: kFirstPause
// after a line that had proven itself, twice as long after each attempt
// that failed since, up to kLongestPause. A line proves itself by staying
// open for kProofMs; one that ends sooner (a server that accepts, says
// "Device open failure" and closes) counts as an attempt that failed, not
// as an outage that ended, so a storm of such connections is one outage,
// told once, at a slowing pace.
//
// Times are a millisecond tick that wraps at 2^32 (the window's TickCount);
// only differences are used, taken modulo 2^32.

#include <cstdint>
#include <string>

namespace klb {

class ReconnectPace {
public:
    static constexpr uint32_t kFirstPauseMs = 500;
    static constexpr uint32_t kLongestPauseMs = 8000;
    static constexpr uint32_t kProofMs = 1000;

    // The line `path` opened at `now`: a network line is on trial until it
    // has lasted kProofMs, a local device counts as opened at once.
    void Opened(uint32_t now, const std::string& path);
    // Whether the line opened is still on trial.
    bool OnTrial() const { return onTrial_; }
    // True once, when the line on trial has lasted kProofMs by `now`: it
    // counts as opened from Opened() on, and the pause starts afresh.
    bool ProvesItself(uint32_t now);
    // Ends the trial early: the line counts as opened (it brought more than
    // a server's complaint could be).
    void Proven();
    // Milliseconds until the line on trial proves itself (0: due now).
    uint32_t MsToProof(uint32_t now) const;
    // A line that had proven itself was lost at `now`.
    void Lost(uint32_t now);
    // An attempt failed at `now`: the open failed, or the line on trial
    // ended before it proved itself.
    void Failed(uint32_t now);
    // Whether the next attempt may be made at `now`, and how long until then.
    bool MayTry(uint32_t now) const { return MsToTry(now) == 0; }
    uint32_t MsToTry(uint32_t now) const;

private:
    static uint32_t Since(uint32_t from, uint32_t now) { return static_cast<uint32_t>(now - from); }
    bool onTrial_ = false;
    uint32_t openedAt_ = 0;
    uint32_t pausedAt_ = 0;
    uint32_t pauseMs_ = 0;  // from pausedAt_; 0: nothing to wait for
    uint32_t nextPauseMs_ = kFirstPauseMs;
};

}  // namespace klb
