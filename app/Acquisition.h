#pragma once
// The acquisition cycle: every 150 ms the window's timer asks it to take
// what the serial engine has received. Each block goes to the recording
// first, then to the Set page's reply handling or the decoder and the record
// array; the cycle keeps the readout's running mean, the byte and record
// rates and the watch on the engine's losses and the driver's line errors,
// and tells the window what it has to show. It knows no window.

#include "app/RecordArray.h"
#include "decode/PieceDecoder.h"
#include "platform/SerialDevice.h"

#include <cstdint>

class TLaserDecode;

namespace klb {

// The four engine calls the cycle makes: the open serial engine, or a
// scripted source.
class IAcquisitionPort {
public:
    virtual int PortReadBytes(uint8_t* dst, int count) = 0;
    virtual int32_t PortBytesReceived() const = 0;
    virtual int64_t PortBytesDropped() const = 0;
    // The driver's line error counters; false where there are none.
    virtual bool PortLineErrors(LineErrorCounts& out) = 0;

protected:
    ~IAcquisitionPort() = default;
};

// What has to happen to a block while the tick runs: in the order of the
// blocks and inside the tick's time budget, so that a flood of input that
// is slow to show cannot hold the window up.
class IAcquisitionSink {
public:
    // Every block, before anything else, whatever the page and the display.
    virtual void RecordBlock(const uint8_t* data, int count) = 0;
    // A block read while the Set page shows.
    virtual void CollectSetPageBytes(const uint8_t* data, int count) = 0;
    // Another kReadoutEvery records were decoded in this tick: show the
    // newest records now rather than only at the tick's end.
    virtual void RefreshReadout() = 0;

protected:
    ~IAcquisitionSink() = default;
};

// Where the blocks go, as the window stands at the tick.
struct AcquisitionRoute {
    bool SetPage = false;  // the Set page shows
    bool Decode = false;  // the Graph page follows the data live
    TLaserDecode* Decoder = nullptr;
    int32_t DisMax = 30000;
};

// What a tick leaves for the window to show.
struct TickResult {
    // Records decoded since the readout was last refreshed in this tick:
    // the window shows them when the display is live.
    int32_t UnshownRecords = 0;
    // A loss began: the bytes the engine has dropped so far (0: no news).
    int64_t LossBegun = 0;
    // Line errors began to grow: by how much each counter grew.
    bool LineErrorsBegun = false;
    LineErrorCounts LineErrorGrowth;
};

class TAcquisition {
public:
    static constexpr int ReadBlockSize = 10000;
    // A tick's share of the GUI thread while the ring keeps delivering.
    static constexpr uint32_t kTickBudgetMs = 100;
    // The readout is refreshed within a tick after this many records.
    static constexpr int32_t kReadoutEvery = 20000;
    // Rates are recomputed on every (kRateTicks + 1)th tick.
    static constexpr int32_t kRateTicks = 30;

    TAcquisition(TRecordArray& records, IAcquisitionPort& port, IAcquisitionSink& sink);

    // One tick of the timer with a port open: the blocks of the tick's
    // budget, the engine's loss and line error watch, the rates.
    TickResult Tick(const AcquisitionRoute& route);
    // Every block still in the ring, without a time budget (the engine's
    // monitor thread has ended, so the ring no longer fills).
    TickResult Drain(const AcquisitionRoute& route);

    // A new engine counts dropped bytes and line errors from its own start.
    void NewEngine();
    // A gap in the stream (a closed port, a pause, a history load): what is
    // held back from the last block decoded is decoded now, on its own, into
    // the record array, and nothing that arrives later is joined to it.
    // Blocks that go to the Set page or are not decoded make the same gap.
    TickResult FlushCarry(const AcquisitionRoute& route);
    // "Reset": the array empties, the received count shown starts at 0.
    void ClearReceived(bool portOpen);
    // Bytes received since the base, as the rate panel shows them. The
    // engine's count wraps after 2 GiB (hours at 921600 baud): subtracted
    // modulo 2^32.
    int32_t ReceivedSinceBase() const;
    // After a reconnect the count goes on from `shown` with a new engine.
    void ContinueReceivedFrom(uint32_t shown) { RecvBase = static_cast<int32_t>(0u - shown); }

    // The readout's mean over SumCount + 1 records (every record below 2).
    void AverageSample(int32_t d, int32_t e);

    // The readout.
    int32_t SumCount = 2;
    int32_t AvgDistance = 0;
    int32_t AvgEnergy = 0;
    // Records and bytes per millisecond over the last rate period.
    float RecordRate = 0.0f;
    float ByteRate = 0.0f;
    // The engine's received count at the last reset.
    int32_t RecvBase = 0;

    // The rate period.
    int32_t TickCounter = 0;
    uint32_t PeriodStart = 0;
    int32_t PeriodRecords = 0;
    int32_t PeriodBytes = 0;

private:
    TickResult TakeBlocks(const AcquisitionRoute& route, bool bounded);
    void EndPieces(const AcquisitionRoute& route, TickResult& result);
    void TakeRecords(const LaserNode* fresh, int32_t k, TickResult& result);
    void CheckDroppedBytes(TickResult& result);
    void CheckLineErrors(TickResult& result);
    void UpdateRates();

    TRecordArray& records_;
    IAcquisitionPort& port_;
    IAcquisitionSink& sink_;
    uint8_t readBuffer_[ReadBlockSize] = {};
    // The end of a block that the next block may still change (an
    // unfinished frame, an event line close to the block's end), held back so
    // that it is decoded with the next block, or alone at a gap.
    TPieceDecoder pieces_{ReadBlockSize};

    // The running mean.
    uint16_t sampleCount_ = 0;
    uint16_t validCount_ = 0;
    uint32_t distanceSum_ = 0;
    uint32_t energySum_ = 0;

    // Bytes the engine had to drop because its ring was full: seen so far,
    // and whether the current loss has been told.
    int64_t droppedSeen_ = 0;
    bool dropEpisode_ = false;
    // The driver's line error counters at the last tick.
    bool lineErrorsKnown_ = false;  // a first reading of this engine exists
    bool lineErrorEpisode_ = false;
    LineErrorCounts lineErrorsSeen_;
};

}  // namespace klb
