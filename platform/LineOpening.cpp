// Opening and setting up a line, on the caller's thread or a worker.
#include "platform/LineOpening.h"

#include "platform/PortAddress.h"

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

namespace klb {

OpenedLine OpenLine(const std::string& address, const LineSetUp& setUp)
{
    OpenedLine out;
    out.address = address;
    if (LooksLikeNetworkAddress(address)) {
        PortAddress parsed;
        if (!ParsePortAddress(address, parsed, out.addressError)) {
            out.error = kErrBadAddress;
            return out;
        }
    }
    std::unique_ptr<SerialLine> line = MakeSerialLine(address);
    if (!line->Open(address)) {
        out.error = line->LastError();
        if (out.error == 0) out.error = EIO;
        out.detail = line->FaultDetail();
        return out;
    }
    // Set up, stopping at the first failure.
    LineSettings current;
    const char* failedCall = nullptr;
    int failure = 0;
    if (!line->GetLine(current)) {
        failedCall = "GetCommState()";
        failure = line->LastError();
    } else if (!ValidLineSettings(setUp.settings)) {
        out.applied = current;
        failedCall = "BuildCommDCB()";
        failure = EINVAL;
    } else if (!line->SetLine(setUp.settings)) {
        out.applied = current;
        failedCall = "SetCommState()";
        failure = line->LastError();
    } else {
        out.applied = setUp.settings;
        // RTS on, no handshake. Pseudo-terminals have no modem lines.
        if (setUp.rtsAndPurge && !line->SetRts(true) && line->LastError() != ENOTTY && line->LastError() != EINVAL) {
            failedCall = "SetCommState()";
            failure = line->LastError();
        }
    }
    if (failedCall) {
        out.setUpFailed = true;
        // Settings out of range are the caller's, not the connection's: a
        // network line stays open with them told, as a device does.
        const bool keep = line->IsNetwork() ? failure == EINVAL : setUp.keepDeviceOnSetUpFault;
        if (!keep) {
            out.error = failure != 0 ? failure : EIO;
            out.detail = line->FaultDetail();
            line->Close();
            return out;
        }
        out.failedCall = failedCall;
        out.failure = failure;
    }
    if (setUp.rtsAndPurge) (void)line->Purge();
    out.line = std::move(line);
    return out;
}

// What the worker hands over, shared with the opening (which may be gone
// by the time the worker ends).
struct LineOpening::State {
    std::mutex lock;
    bool done = false;
    bool abandoned = false;  // nobody takes the result: the worker closes it
    OpenedLine result;
};

LineOpening::~LineOpening() { Cancel(); }

void LineOpening::Start(const std::string& address, const LineSetUp& setUp)
{
    Cancel();
    address_ = address;
    auto state = std::make_shared<State>();
    if (!LooksLikeNetworkAddress(address)) {
        state->result = OpenLine(address, setUp);
        state->done = true;
        state_ = std::move(state);
        return;
    }
    try {
        std::thread([state, address, setUp] {
            OpenedLine result = OpenLine(address, setUp);
            std::lock_guard<std::mutex> lock(state->lock);
            if (state->abandoned) return;  // `result` closes what it holds
            state->result = std::move(result);
            state->done = true;
        }).detach();
    } catch (const std::system_error& e) {
        state->result.address = address;
        state->result.error = e.code().value() != 0 ? e.code().value() : EAGAIN;
        state->done = true;
    }
    state_ = std::move(state);
}

bool LineOpening::Ready() const
{
    if (!state_) return false;
    std::lock_guard<std::mutex> lock(state_->lock);
    return state_->done;
}

OpenedLine LineOpening::Take()
{
    OpenedLine out;
    if (!state_) return out;
    {
        std::lock_guard<std::mutex> lock(state_->lock);
        if (!state_->done) return out;
        out = std::move(state_->result);
    }
    state_.reset();
    return out;
}

void LineOpening::Cancel()
{
    if (!state_) return;
    std::unique_ptr<SerialLine> unwanted;
    {
        std::lock_guard<std::mutex> lock(state_->lock);
        state_->abandoned = true;
        unwanted = std::move(state_->result.line);
    }
    state_.reset();
    // Closed outside the lock (a network line says goodbye to its server).
}

}  // namespace klb
