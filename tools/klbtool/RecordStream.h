#pragma once
// The records of a recording, decoded piece by piece: every entry of an
// archive in turn, or a raw segment. Pieces are decoded with the carry-over
// rule of the live acquisition cycle (only an unfinished frame or event line
// waits for the next piece), which gives the records of decoding each entry
// in one piece, with memory independent of the entry's size.

#include "decode/Lasernode.h"
#include "decode/PieceDecoder.h"
#include "record/History.h"
#include "record/TimeIndex.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace klbtool {

// Receives the next records in order; returns false to stop reading.
using RecordSink = std::function<bool(const LaserNode* nodes, int32_t count)>;
// The same, with the records' time (klb::kNoTime without a time index).
using TimedRecordSink = std::function<bool(const LaserNode* nodes, int32_t count, int64_t utcMs)>;
// Where the next records are decoded to: room for `count` records.
using RecordRoom = std::function<LaserNode*(int32_t count)>;

// Decodes one stream handed over in pieces: each piece is decoded up to its
// last complete frame or line, the rest waits for the next piece. With a
// time index, pieces are cut further where klb::TTimeCutter cuts (after frame
// ends, which leaves the records as they were) and every delivery carries its
// records' time.
class PieceDecoder {
public:
    // Most records one decoding call gives (the room asked for).
    static const int32_t kMostRecords;

    // Without `room` the decoder keeps a buffer of its own; with it, records
    // are decoded straight into the caller's memory (no copy).
    PieceDecoder(int32_t disMax, RecordSink sink, RecordRoom room = {});
    PieceDecoder(int32_t disMax, TimedRecordSink sink, RecordRoom room = {});
    // The time index of the stream that starts now (null: none). It must
    // outlive the stream.
    void Start(const klb::TTimeIndex* times) { cutter_.Start(times); }
    // False once the sink asked to stop.
    bool Feed(const uint8_t* data, size_t count);
    // The end of the stream: what is still held is all there is of it.
    bool Finish();

private:
    LaserNode* Room();
    void Deliver(const LaserNode* at, int32_t count, int64_t utcMs);

    int32_t disMax_;
    TimedRecordSink sink_;
    RecordRoom room_;
    TLaserDecode decoder_;
    TPieceDecoder pieces_;
    klb::TTimeCutter cutter_;
    std::vector<LaserNode> nodes_;
    bool stopped_ = false;
};

// Feeds every record of the recording at `path` to `sink`. Returns "" when
// the recording was read (or the sink stopped it), else why it could not be.
// An archive's entries are decoded each on its own, as the history view shows
// them, or with `oneStream` as one stream (a frame the recorder's segment
// boundary cut then decodes whole).
std::string ReadRecords(const std::string& path, int32_t disMax, const RecordSink& sink, bool oneStream = false);

// Why a raw file could not be read, with the system's reason (`err` from
// ReadFileChunks); "" for Ok and Stopped.
std::string RawFileReason(klb::ReadFileStatus status, int err);

inline constexpr const char* kNoMemory = "not enough memory";

}  // namespace klbtool
