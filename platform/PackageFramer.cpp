/*
 * Collects incoming bytes in one buffer and passes each finished run to the sink; Feed, Idle and
 * Flush all end a run through Finish, on the caller's thread.
 */
#include "PackageFramer.h"

#include <algorithm>
#include <utility>

namespace klb {

PackageFramer::PackageFramer(std::size_t packageSize, int64_t idleNs, Sink sink)
    : size_(packageSize), idleNs_(idleNs), sink_(std::move(sink))
{
    run_.reserve(size_);
}

void PackageFramer::Feed(const uint8_t* bytes, std::size_t count, int64_t nowNs)
{
    if (count == 0) return;
    if (inRun_ && nowNs - lastNs_ >= idleNs_) Finish();
    const std::size_t room = size_ - run_.size();
    const std::size_t take = std::min(room, count);
    run_.insert(run_.end(), bytes, bytes + take);
    truncated_ += count - take;
    inRun_ = true;
    lastNs_ = nowNs;
}

void PackageFramer::Idle(int64_t nowNs)
{
    if (inRun_ && nowNs - lastNs_ >= idleNs_) Finish();
}

void PackageFramer::Flush()
{
    if (inRun_) Finish();
}

void PackageFramer::Finish()
{
    inRun_ = false;
    // The buffer is cleared once the sink returns, so a sink must copy whatever it keeps.
    if (!run_.empty() && sink_) sink_(run_.data(), run_.size());
    run_.clear();
}

}  // namespace klb
