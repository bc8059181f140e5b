#include "Acquisition.h"

#include "decode/Lasernode.h"
#include "platform/Services.h"

namespace klb {

TAcquisition::TAcquisition(TRecordArray& records, IAcquisitionPort& port, IAcquisitionSink& sink)
    : Records(records), Port(port), Sink(sink)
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
    const bool decode = route.Decode && route.Decoder && Records.Nodes;
    for (;;) {
        const int n = Port.PortReadBytes(ReadBuffer, ReadBlockSize);
        PeriodBytes += n;
        if (n <= 0) break;
        Sink.RecordBlock(ReadBuffer, n);
        if (route.SetPage) {
            Pieces.Reset();
            Sink.CollectSetPageBytes(ReadBuffer, n);
        } else if (decode) {
            Records.MakeRoom();
            LaserNode* fresh = Records.Nodes + Records.NodeCount;
            const int32_t k = Pieces.Decode(*route.Decoder, ReadBuffer, n, fresh,
                                            Records.NodeCapacity - Records.NodeCount, route.DisMax);
            if (k > 0) {
                for (int32_t i = 0; i < k; ++i) AverageSample(fresh[i].Distance, fresh[i].Aux);
                Records.NodeCount += k;
                PeriodRecords += k;
                result.UnshownRecords += k;
            }
            if (result.UnshownRecords >= kReadoutEvery) {
                Sink.RefreshReadout();
                result.UnshownRecords = 0;
            }
        } else {
            Pieces.Reset();  // dropped bytes leave a gap; never join across it
        }
        if (n != ReadBlockSize) break;
        if (bounded && TickCount() - start >= kTickBudgetMs) break;
    }
    return result;
}

void TAcquisition::AverageSample(int32_t d, int32_t e)
{
    if (SumCount < 2) {
        AvgDistance = d;
        AvgEnergy = e;
        return;
    }
    if (d > 0) {
        ++ValidCount;
        DistanceSum += static_cast<uint32_t>(d);
        EnergySum += static_cast<uint32_t>(e);
    }
    if (SampleCount < SumCount) {
        ++SampleCount;
        return;
    }
    if (ValidCount != 0) {
        AvgDistance = static_cast<int32_t>(DistanceSum / ValidCount);
        AvgEnergy = static_cast<int32_t>(EnergySum / ValidCount);
    } else {
        AvgDistance = 0;
        AvgEnergy = 0;
    }
    SampleCount = 0;
    ValidCount = 0;
    DistanceSum = 0;
    EnergySum = 0;
}

void TAcquisition::CheckDroppedBytes(TickResult& result)
{
    // The engine drops what does not fit its ring (a GUI thread held up for
    // tens of seconds). Told once when such a loss begins rather than let
    // the gap pass unnoticed.
    const int64_t dropped = Port.PortBytesDropped();
    if (dropped <= DroppedSeen) {
        DroppedSeen = dropped;
        DropEpisode = false;
        return;
    }
    DroppedSeen = dropped;
    if (DropEpisode) return;
    DropEpisode = true;
    result.LossBegun = dropped;
}

void TAcquisition::CheckLineErrors(TickResult& result)
{
    // Overruns, framing and parity errors corrupt or drop bytes before they
    // reach the engine: told once when they begin to grow.
    LineErrorCounts now;
    if (!Port.PortLineErrors(now)) return;  // the driver counts none
    if (!LineErrorsKnown) {
        LineErrorsKnown = true;
        LineErrorsSeen = now;
        return;
    }
    // The counters wrap at 2^32: growth is the difference modulo 2^32.
    const LineErrorCounts grown{now.overrun - LineErrorsSeen.overrun, now.bufOverrun - LineErrorsSeen.bufOverrun,
                                now.frame - LineErrorsSeen.frame, now.parity - LineErrorsSeen.parity};
    LineErrorsSeen = now;
    if (grown.overrun == 0 && grown.bufOverrun == 0 && grown.frame == 0 && grown.parity == 0) {
        LineErrorEpisode = false;
        return;
    }
    if (LineErrorEpisode) return;
    LineErrorEpisode = true;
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
    DroppedSeen = 0;  // a new engine counts from 0
    DropEpisode = false;
    LineErrorsKnown = false;  // counts from before this engine are not news
    LineErrorEpisode = false;
}

void TAcquisition::ClearReceived(bool portOpen)
{
    Records.NodeCount = 0;
    Pieces.Reset();
    RecvBase = portOpen ? Port.PortBytesReceived() : 0;
}

int32_t TAcquisition::ReceivedSinceBase() const
{
    return static_cast<int32_t>(static_cast<uint32_t>(Port.PortBytesReceived()) - static_cast<uint32_t>(RecvBase));
}

}  // namespace klb
