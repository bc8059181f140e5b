#include "Acquisition.h"

#include "decode/Lasernode.h"
#include "platform/Services.h"

namespace klb {

TAcquisition::TAcquisition(TRecordArray& records, IAcquisitionPort& port, IAcquisitionSink& sink)
    : records_(records), port_(port), sink_(sink)
{
}

TickResult TAcquisition::Tick(const AcquisitionRoute& route)
{
    TickResult result = TakeBlocks(route, true);
    CheckDroppedBytes(result);
    CheckLineErrors(result);
    UpdateRates();
    return result;
}

TickResult TAcquisition::Drain(const AcquisitionRoute& route) { return TakeBlocks(route, false); }

TickResult TAcquisition::TakeBlocks(const AcquisitionRoute& route, bool bounded)
{
    // A tick takes blocks while each read fills a whole block (the ring has
    // more), but for kTickBudgetMs at most: input that comes faster than it
    // can be shown (a flood of text on the Set page) must not keep the
    // window from answering. What the ring cannot hold meanwhile is counted
    // and told as any other loss.
    TickResult result;
    const uint32_t start = TickCount();
    const bool decode = route.Decode && route.Decoder && records_.Nodes;
    for (;;) {
        const int n = port_.PortReadBytes(readBuffer_, ReadBlockSize);
        PeriodBytes += n;
        if (n <= 0) break;
        sink_.RecordBlock(readBuffer_, n);
        if (route.SetPage) {
            EndPieces(route, result);
            sink_.CollectSetPageBytes(readBuffer_, n);
        } else if (decode) {
            records_.MakeRoom();
            LaserNode* fresh = records_.Nodes + records_.NodeCount;
            TakeRecords(fresh,
                        pieces_.Decode(*route.Decoder, readBuffer_, n, fresh,
                                       records_.NodeCapacity - records_.NodeCount, route.DisMax),
                        result);
            if (result.UnshownRecords >= kReadoutEvery) {
                sink_.RefreshReadout();
                result.UnshownRecords = 0;
            }
        } else {
            EndPieces(route, result);  // bytes not decoded leave a gap; never join across it
        }
        if (n != ReadBlockSize) break;
        if (bounded && TickCount() - start >= kTickBudgetMs) break;
    }
    return result;
}

TickResult TAcquisition::FlushCarry(const AcquisitionRoute& route)
{
    TickResult result;
    EndPieces(route, result);
    return result;
}

void TAcquisition::EndPieces(const AcquisitionRoute& route, TickResult& result)
{
    // What is held was taken while blocks were decoded: it is decoded now,
    // on its own, as the stream's end would be.
    if (pieces_.Held() > 0 && route.Decoder && records_.Nodes) {
        records_.MakeRoom();
        LaserNode* fresh = records_.Nodes + records_.NodeCount;
        TakeRecords(fresh,
                    pieces_.Finish(*route.Decoder, fresh, records_.NodeCapacity - records_.NodeCount, route.DisMax),
                    result);
    }
    pieces_.Reset();
}

void TAcquisition::TakeRecords(const LaserNode* fresh, int32_t k, TickResult& result)
{
    if (k <= 0) return;
    for (int32_t i = 0; i < k; ++i) AverageSample(fresh[i].Distance, fresh[i].Aux);
    records_.NodeCount += k;
    PeriodRecords += k;
    result.UnshownRecords += k;
}

void TAcquisition::AverageSample(int32_t d, int32_t e)
{
    if (SumCount < 2) {
        AvgDistance = d;
        AvgEnergy = e;
        return;
    }
    if (d > 0) {
        ++validCount_;
        distanceSum_ += static_cast<uint32_t>(d);
        energySum_ += static_cast<uint32_t>(e);
    }
    if (sampleCount_ < SumCount) {
        ++sampleCount_;
        return;
    }
    if (validCount_ != 0) {
        AvgDistance = static_cast<int32_t>(distanceSum_ / validCount_);
        AvgEnergy = static_cast<int32_t>(energySum_ / validCount_);
    } else {
        AvgDistance = 0;
        AvgEnergy = 0;
    }
    sampleCount_ = 0;
    validCount_ = 0;
    distanceSum_ = 0;
    energySum_ = 0;
}

void TAcquisition::CheckDroppedBytes(TickResult& result)
{
    // The engine drops what does not fit its ring (a GUI thread held up for
    // tens of seconds). Told once when such a loss begins rather than let
    // the gap pass unnoticed.
    const int64_t dropped = port_.PortBytesDropped();
    if (dropped <= droppedSeen_) {
        droppedSeen_ = dropped;
        dropEpisode_ = false;
        return;
    }
    droppedSeen_ = dropped;
    if (dropEpisode_) return;
    dropEpisode_ = true;
    result.LossBegun = dropped;
}

void TAcquisition::CheckLineErrors(TickResult& result)
{
    // Overruns, framing and parity errors corrupt or drop bytes before they
    // reach the engine: told once when they begin to grow.
    LineErrorCounts now;
    if (!port_.PortLineErrors(now)) return;  // the driver counts none
    if (!lineErrorsKnown_) {
        lineErrorsKnown_ = true;
        lineErrorsSeen_ = now;
        return;
    }
    // The counters wrap at 2^32: growth is the difference modulo 2^32.
    const LineErrorCounts grown{now.overrun - lineErrorsSeen_.overrun, now.bufOverrun - lineErrorsSeen_.bufOverrun,
                                now.frame - lineErrorsSeen_.frame, now.parity - lineErrorsSeen_.parity};
    lineErrorsSeen_ = now;
    if (grown.overrun == 0 && grown.bufOverrun == 0 && grown.frame == 0 && grown.parity == 0) {
        lineErrorEpisode_ = false;
        return;
    }
    if (lineErrorEpisode_) return;
    lineErrorEpisode_ = true;
    result.LineErrorsBegun = true;
    result.LineErrorGrowth = grown;
}

void TAcquisition::UpdateRates()
{
    if (TickCounter < kRateTicks) {
        ++TickCounter;
        return;
    }
    TickCounter = 0;
    const uint32_t now = TickCount();
    const int32_t dt = static_cast<int32_t>(now - PeriodStart);
    if (dt > 0) {
        RecordRate = static_cast<float>(PeriodRecords) / static_cast<float>(dt);
        ByteRate = static_cast<float>(PeriodBytes) / static_cast<float>(dt);
    }
    PeriodStart = now;
    PeriodRecords = 0;
    PeriodBytes = 0;
}

void TAcquisition::NewEngine()
{
    droppedSeen_ = 0;  // a new engine counts from 0
    dropEpisode_ = false;
    lineErrorsKnown_ = false;  // counts from before this engine are not news
    lineErrorEpisode_ = false;
}

void TAcquisition::ClearReceived(bool portOpen)
{
    records_.Clear();
    pieces_.Reset();  // what is held goes with the records before the reset
    RecvBase = portOpen ? port_.PortBytesReceived() : 0;
}

int32_t TAcquisition::ReceivedSinceBase() const
{
    return static_cast<int32_t>(static_cast<uint32_t>(port_.PortBytesReceived()) - static_cast<uint32_t>(RecvBase));
}

}  // namespace klb
