#pragma once
// Cuts a byte stream into packages by line idle time: a package is the run
// of bytes that arrives until the line has been quiet for the idle interval.
// A run longer than the package size keeps its first bytes and loses the
// rest (counted). Times are caller-supplied nanoseconds on a monotonic
// clock, so the rule can be driven by a scripted clock as well as by a
// receive thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace klb {

class PackageFramer {
public:
    using Sink = std::function<void(const uint8_t* bytes, std::size_t count)>;

    PackageFramer(std::size_t packageSize, int64_t idleNs, Sink sink);

    // Bytes that arrived at `nowNs`. When the line had been idle for the
    // interval before them, the package in progress is finished first.
    void Feed(const uint8_t* bytes, std::size_t count, int64_t nowNs);
    // Time has passed without bytes: finishes the package in progress once
    // the line has been idle for the interval.
    void Idle(int64_t nowNs);
    // Finishes the package in progress at once (the line went away).
    void Flush();

    bool InPackage() const { return inRun_; }
    // Time at which the package in progress ends if nothing more arrives.
    int64_t DeadlineNs() const { return lastNs_ + idleNs_; }
    // Bytes lost because their run was longer than the package size.
    uint64_t TruncatedBytes() const { return truncated_; }

private:
    void Finish();

    std::size_t size_;
    int64_t idleNs_;
    Sink sink_;
    std::vector<uint8_t> run_;
    bool inRun_ = false;
    int64_t lastNs_ = 0;
    uint64_t truncated_ = 0;
};

}  // namespace klb
