#pragma once
// The host's UTC time beside the raw bytes of a segment: the recorder notes,
// for every block handed to TLogFile::Write, where the block starts in its
// segment and when it was handed over. The rows go into the segment's archive
// as an entry of their own, named as the segment's entry with ".tix" added
// ("run.000.tix"), packed right after the segment's entry; a segment that could
// not be packed keeps its index beside it as a file of that name.
//
// The index is text, so that it can be read with any tool:
//
//   offset,utc_ms
//   0,1718000000000
//   4096,1718000000150
//   ...
//   end,33554432
//
// one line per block (ended by LF; a CR before it is read too): the byte
// offset where the block starts
// in the segment, in decimal, and the host's UTC time in milliseconds since
// 1970-01-01 when it was handed over. Offsets begin at 0 and strictly increase;
// a block runs to the next row's offset, the last one to the end of the
// segment, whose size the closing "end" line repeats. Times follow the host's
// clock as it was, so they may step back when the clock was set back. A clock
// outside the times an index holds (before 1970, after 9999) is written as
// the limit it passed, 0 or kMaxUtcMs: exactly these two values mark a clock
// that was out of range, and every reader takes them as the times they are,
// so the segment's other rows keep theirs.
//
// Reading trusts nothing of it: an index that breaks any of these rules, or
// does not end exactly with the size of its data, is refused whole (with the
// reason), and its data is read as if it had none.

#include "decode/Lasernode.h"
#include "platform/Translate.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace klb {

class TZipReader;

inline constexpr char kTimeIndexSuffix[] = ".tix";
// The recorder's rows per segment at the most (16 bytes each in memory); a
// segment that reaches it ends at the next block, as if it were full.
inline constexpr uint32_t kMaxTimeRows = 1u << 20;
// Latest time an index may hold: 9999-12-31 23:59:59.999 UTC.
inline constexpr int64_t kMaxUtcMs = 253402300799999;
// What a record without a time gets.
inline constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min();

struct TimeRow {
    uint32_t Offset = 0;  // where the block starts in its segment
    int64_t UtcMs = 0;  // when it was handed to the recorder
    bool operator==(const TimeRow&) const = default;
};

// True for the name of a time index (entry or file).
bool IsTimeIndexName(std::string_view name);
// The index's text for a segment of `dataBytes` bytes; a time out of range
// is written as the limit it passed.
std::string TimeIndexText(const std::vector<TimeRow>& rows, uint64_t dataBytes);
// The longest text a valid index of `dataBytes` bytes of data can have (no
// more is ever read of one).
uint64_t MaxTimeIndexBytes(uint64_t dataBytes);

class TTimeIndex {
public:
    // Reads `text` as the index of `dataBytes` bytes of data. On refusal the
    // index is empty and Reason() says why (English, with the line number
    // where there is one: "line 3: offsets do not increase").
    bool Parse(std::string_view text, uint64_t dataBytes);
    void Clear();

    const std::vector<TimeRow>& Rows() const { return Rows_; }
    bool Empty() const { return Rows_.empty(); }
    // The row of the block that holds byte `offset`.
    size_t RowAt(uint64_t offset) const;
    const std::string& Reason() const { return Reason_; }
    // Refused for a reason found outside the text (it could not be read).
    void SetDamaged(const std::string& why);

private:
    bool Refuse(size_t line, const std::string& why);

    std::vector<TimeRow> Rows_;
    std::string Reason_;
};

enum class TimeIndexStatus {
    Absent,  // the data has no index
    Read,  // read and valid
    Damaged,  // there is one, but it was refused (TTimeIndex::Reason tells why)
};

// The index of data entry `entry`: the entry right after it, named as it with
// ".tix" added.
TimeIndexStatus ReadTimeIndex(TZipReader& zip, int32_t entry, TTimeIndex& out);
// The index beside a raw segment of `dataBytes` bytes: the file PATH.tix.
TimeIndexStatus ReadTimeIndexFile(const std::string& dataPath, uint64_t dataBytes, TTimeIndex& out);
// The entries of an archive that hold data (every one but the time indexes),
// in archive order.
std::vector<int32_t> DataEntries(const TZipReader& zip);
// What the window's file panel adds when a file's index was refused (shown
// through Translate("TimeIndex", ...)).
inline constexpr const char* kMsgTimeIndexDamaged = KLB_TRANSLATE_NOOP("TimeIndex", "时间索引损坏，已忽略");

// Which time each record of a segment gets. Records are made of units that
// a frame end (a byte with its top bit set) closes, and decoding the bytes
// between two frame ends on their own gives exactly the records of one
// decode of the whole. The cutter cuts the stream, as it is handed over in
// pieces, at every block start that follows a frame end, and else right
// after the first frame end after a block start; every record between two
// cuts takes the time of the block the first cut lies in. A frame thus takes
// the time of the block its first byte came in: one that straddles two
// blocks (or more) the earliest one's. Event lines are not closed by frame
// ends: the lines that end in a block before its first frame end, where the
// block before did not end with one, take the time of the block before.
class TTimeCutter {
public:
    struct Cut {
        int32_t Bytes = 0;  // of the bytes at hand, to be decoded now
        int64_t UtcMs = kNoTime;  // the time of the records they give
    };
    // Starts a stream with the blocks of `index` (null or empty: no times,
    // no cuts). The index is not copied; it must outlive the stream.
    void Start(const TTimeIndex* index);
    // The next piece of the `count` bytes at hand (at least 1 byte when count
    // is above 0); the stream moves on by its Bytes. A piece never holds
    // bytes on both sides of a cut.
    Cut Next(const uint8_t* data, int32_t count);
    // The time of the records the stream's last bytes give at its end.
    int64_t EndTime() const;

private:
    int64_t TimeOf(uint64_t offset) const;

    const TTimeIndex* Index_ = nullptr;
    uint64_t Position_ = 0;  // bytes handed over so far
    uint64_t CutAt_ = 0;  // the last cut
    size_t NextBlock_ = 1;  // the row of the next block start to come
    bool AfterFrameEnd_ = true;  // the last byte handed over closed a frame
    bool Seeking_ = false;  // a block started: cut after the next frame end
};

// The times of a record array's records, as runs of records of one time.
class TRecordTimes {
public:
    void Clear() { Runs_.clear(); }
    bool Empty() const { return Runs_.empty(); }
    // Records [first, first + count) have the time `utcMs`.
    void Add(int32_t first, int32_t count, int64_t utcMs);
    // The time of record `i` (kNoTime when it has none).
    int64_t At(int32_t i) const;

private:
    struct Run {
        int32_t First;
        int32_t End;
        int64_t UtcMs;
    };
    std::vector<Run> Runs_;
};

// Decodes a whole segment into `out` (room for `capacity` records) with the
// times of `index` into `times` (cleared first): the records are those of
// one DecodeStream over the whole, decoded between frame ends. Progress, when
// given, is reported in the decoder's 256 KiB units.
int32_t DecodeWithTimes(TLaserDecode& decoder, LaserNode* out, int32_t capacity, const uint8_t* data, int32_t length,
                        int32_t disMax, const TTimeIndex& index, TRecordTimes& times,
                        IDecodeProgress* progress = nullptr);

}  // namespace klb
