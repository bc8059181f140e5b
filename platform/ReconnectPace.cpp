/*
 * Tracks the pause now running and the one the next failure will start: failures double the latter
 * up to the cap, and a proven line resets it.
 */
#include "platform/ReconnectPace.h"

#include "platform/PortAddress.h"

#include <algorithm>

namespace klb {

void ReconnectPace::Opened(uint32_t now, const std::string& path)
{
    onTrial_ = true;
    openedAt_ = now;
    pauseMs_ = 0;
    if (!LooksLikeNetworkAddress(path)) Proven();
}

bool ReconnectPace::ProvesItself(uint32_t now)
{
    if (!onTrial_ || Since(openedAt_, now) < kProofMs) return false;
    Proven();
    return true;
}

void ReconnectPace::Proven()
{
    onTrial_ = false;
    nextPauseMs_ = kFirstPauseMs;
}

uint32_t ReconnectPace::MsToProof(uint32_t now) const
{
    if (!onTrial_) return 0;
    const uint32_t lasted = Since(openedAt_, now);
    return lasted >= kProofMs ? 0 : kProofMs - lasted;
}

void ReconnectPace::Lost(uint32_t now)
{
    onTrial_ = false;
    // Reset before Failed() takes it, so the first wait after a proven line is 500 ms.
    nextPauseMs_ = kFirstPauseMs;
    Failed(now);
}

void ReconnectPace::Failed(uint32_t now)
{
    onTrial_ = false;
    pausedAt_ = now;
    pauseMs_ = nextPauseMs_;
    // Failures in a row wait 500, 1000, 2000, 4000, then 8000 ms each.
    nextPauseMs_ = std::min(kLongestPauseMs, nextPauseMs_ * 2);
}

uint32_t ReconnectPace::MsToTry(uint32_t now) const
{
    const uint32_t waited = Since(pausedAt_, now);
    return waited >= pauseMs_ ? 0 : pauseMs_ - waited;
}

}  // namespace klb
