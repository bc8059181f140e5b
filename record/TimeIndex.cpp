/*
 * Writes, reads and checks the text index that gives the blocks of a segment their UTC time, and
 * assigns those times to decoded records. Both readers find the index by its name, limit its
 * length by the data's size and pass the text to TTimeIndex::Parse, which takes it whole or leaves
 * the index empty with a reason. DecodeWithTimes lets TTimeCutter split the bytes around block
 * starts, decodes the stretches between frame ends and notes in TRecordTimes which records got
 * which time. The cutter only points to the index, and Start must come before a stream's first
 * Next.
 */
#include "record/TimeIndex.h"

#include "record/FilePaths.h"
#include "record/History.h"
#include "record/ZipArchive.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

namespace klb {

namespace {

constexpr std::string_view kHeader = "offset,utc_ms";
constexpr std::string_view kEnd = "end,";
// The longest line of each kind, with a CR before its LF.
constexpr uint64_t kHeaderMost = 13 + 2;
constexpr uint64_t kRowMost = 10 + 1 + 15 + 2;
constexpr uint64_t kEndMost = 4 + 20 + 2;

// A decimal number of 1 to `most` digits and nothing else, at most `max`.
bool Decimal(std::string_view s, size_t most, uint64_t max, uint64_t& v)
{
    if (s.empty() || s.size() > most) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    // from_chars alone would read "12x" as 12, hence the loop above; here it still catches 20
    // digits that exceed UINT64_MAX.
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && v <= max;
}

}  // namespace

bool IsTimeIndexName(std::string_view name)
{
    const std::string_view suffix = kTimeIndexSuffix;
    return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

// Only the times are brought into range. The offsets are written as they come, so the caller must
// keep them in order from 0, or Parse will refuse the text.
std::string TimeIndexText(const std::vector<TimeRow>& rows, uint64_t dataBytes)
{
    std::string text;
    text.reserve(kHeaderMost + rows.size() * 24 + kEndMost);
    text.append(kHeader).push_back('\n');
    char num[24];
    for (const TimeRow& r : rows) {
        text.append(num, std::to_chars(num, num + sizeof num, r.Offset).ptr).push_back(',');
        const int64_t utc = std::clamp<int64_t>(r.UtcMs, 0, kMaxUtcMs);  // the clock out of range: its limit
        text.append(num, std::to_chars(num, num + sizeof num, utc).ptr).push_back('\n');
    }
    text.append(kEnd).append(num, std::to_chars(num, num + sizeof num, dataBytes).ptr).push_back('\n');
    return text;
}

// For 100 bytes of data this gives 15 + 100 * 28 + 26 = 2841; from kMaxTimeRows bytes on it stays
// the same.
uint64_t MaxTimeIndexBytes(uint64_t dataBytes)
{
    // Offsets strictly increase below the data's size: no more rows than bytes.
    return kHeaderMost + std::min<uint64_t>(dataBytes, kMaxTimeRows) * kRowMost + kEndMost;
}

void TTimeIndex::Clear()
{
    // Swapping frees the memory, which clear() would keep: a full index takes 16 MiB.
    std::vector<TimeRow>().swap(Rows_);
    Reason_.clear();
}

bool TTimeIndex::Refuse(size_t line, const std::string& why)
{
    std::vector<TimeRow>().swap(Rows_);
    Reason_ = line > 0 ? "line " + std::to_string(line) + ": " + why : why;
    return false;
}

void TTimeIndex::SetDamaged(const std::string& why) { Refuse(0, why); }

bool TTimeIndex::Parse(std::string_view text, uint64_t dataBytes)
{
    Clear();
    if (text.size() > MaxTimeIndexBytes(dataBytes)) return Refuse(0, "larger than an index of its data can be");
    size_t at = 0, line = 0;
    bool ended = false;
    try {
        while (at < text.size()) {
            ++line;
            const size_t lf = text.find('\n', at);
            if (lf == std::string_view::npos) return Refuse(line, "cut short (no line end)");
            std::string_view s = text.substr(at, lf - at);
            at = lf + 1;
            if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
            // Tested before the kind of line, so a second end line or an empty line after the end
            // is refused too.
            if (ended) return Refuse(line, "text after the end line");
            if (line == 1) {
                if (s != kHeader) return Refuse(line, "not the header \"offset,utc_ms\"");
                continue;
            }
            if (s.substr(0, kEnd.size()) == kEnd) {
                uint64_t size = 0;
                if (!Decimal(s.substr(kEnd.size()), 20, UINT64_MAX, size)) return Refuse(line, "not an end line");
                if (size != dataBytes)
                    return Refuse(line, "ends at byte " + std::to_string(size) + ", but its data has " +
                                            std::to_string(dataBytes));
                ended = true;
                continue;
            }
            const size_t comma = s.find(',');
            uint64_t offset = 0, utc = 0;
            if (comma == std::string_view::npos || !Decimal(s.substr(0, comma), 10, UINT32_MAX, offset) ||
                !Decimal(s.substr(comma + 1), 15, kMaxUtcMs, utc))
                return Refuse(line, "not a row \"offset,utc_ms\" of decimal numbers in range");
            if (Rows_.empty() && offset != 0) return Refuse(line, "the first row is not at offset 0");
            // RowAt's binary search and the cutter both rely on this: with two equal offsets a
            // block would be empty and the next start would never lie ahead of the position.
            if (!Rows_.empty() && offset <= Rows_.back().Offset) return Refuse(line, "offsets do not increase");
            if (offset >= dataBytes) return Refuse(line, "offset beyond the end of its data");
            if (Rows_.size() >= kMaxTimeRows) return Refuse(line, "more rows than an index holds");
            Rows_.push_back({static_cast<uint32_t>(offset), static_cast<int64_t>(utc)});
        }
    } catch (const std::bad_alloc&) {
        return Refuse(line, "not enough memory");
    }
    if (line == 0) return Refuse(0, "empty");
    if (!ended) return Refuse(0, "cut short (no end line)");
    // Data of 0 bytes has a valid index without rows: the header and "end,0".
    if (Rows_.empty() && dataBytes > 0) return Refuse(0, "no rows for its data");
    return true;
}

// Finds the first row that starts after the offset and steps back one. With rows at 0 and 4096,
// byte 4095 gives row 0 and byte 4096 row 1. An index without rows gives 0 as well, so callers
// must check for that before using the result.
size_t TTimeIndex::RowAt(uint64_t offset) const
{
    const auto after =
        std::upper_bound(Rows_.begin(), Rows_.end(), offset, [](uint64_t o, const TimeRow& r) { return o < r.Offset; });
    return after == Rows_.begin() ? 0 : static_cast<size_t>(after - Rows_.begin()) - 1;
}

TimeIndexStatus ReadTimeIndex(TZipReader& zip, int32_t entry, TTimeIndex& out)
{
    out.Clear();
    const std::vector<ZipEntryInfo>& entries = zip.Entries();
    if (entry < 0 || entry + 1 >= zip.EntryCount()) return TimeIndexStatus::Absent;
    const ZipEntryInfo& data = entries[static_cast<size_t>(entry)];
    // An entry that is itself an index gets none, even if a "run.000.tix.tix" follows
    // "run.000.tix".
    if (IsTimeIndexName(data.Name) || entries[static_cast<size_t>(entry) + 1].Name != data.Name + kTimeIndexSuffix)
        return TimeIndexStatus::Absent;
    std::vector<uint8_t> bytes;
    if (!zip.ReadEntry(entry + 1, bytes, MaxTimeIndexBytes(data.Size))) {
        out.SetDamaged(zip.Error() == ZipError::TooLarge ? "larger than an index of its data can be" : zip.Reason());
        return TimeIndexStatus::Damaged;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return out.Parse(text, data.Size) ? TimeIndexStatus::Read : TimeIndexStatus::Damaged;
}

TimeIndexStatus ReadTimeIndexFile(const std::string& dataPath, uint64_t dataBytes, TTimeIndex& out)
{
    out.Clear();
    const std::string path = dataPath + kTimeIndexSuffix;
    if (!FileExists(path)) return TimeIndexStatus::Absent;
    std::vector<uint8_t> bytes;
    switch (ReadWholeFile(path, bytes, MaxTimeIndexBytes(dataBytes))) {
    case ReadFileStatus::Ok: break;
    // The file can vanish between the check above and the read; that counts as no index, not as a
    // damaged one.
    case ReadFileStatus::Missing: return TimeIndexStatus::Absent;
    case ReadFileStatus::NoMemory:
        out.SetDamaged("larger than an index of its data can be");
        return TimeIndexStatus::Damaged;
    default: out.SetDamaged("cannot be read"); return TimeIndexStatus::Damaged;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return out.Parse(text, dataBytes) ? TimeIndexStatus::Read : TimeIndexStatus::Damaged;
}

// Goes by the name alone, so an index whose segment is not in the archive is left out as well.
std::vector<int32_t> DataEntries(const TZipReader& zip)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < zip.EntryCount(); ++i)
        if (!IsTimeIndexName(zip.Entries()[static_cast<size_t>(i)].Name)) out.push_back(i);
    return out;
}

// ---------------------------------------------------------------------------

void TTimeCutter::Start(const TTimeIndex* index)
{
    // An empty index becomes null here, so that TimeOf never looks up a row in an empty list.
    Index_ = index && !index->Empty() ? index : nullptr;
    Position_ = CutAt_ = 0;
    // Row 0 starts where the stream does and needs no cut, so the first start to wait for is row
    // 1.
    NextBlock_ = 1;
    AfterFrameEnd_ = true;
    Seeking_ = false;
}

int64_t TTimeCutter::TimeOf(uint64_t offset) const
{
    return Index_ ? Index_->Rows()[Index_->RowAt(offset)].UtcMs : kNoTime;
}

// Example with rows at 0 and 100 and a frame that runs from byte 90 to byte 104: the first piece
// stops at 100, the second is the 5 bytes up to the frame end, and both take row 0's time. The cut
// then moves to 105, and the next piece takes row 1's time.
TTimeCutter::Cut TTimeCutter::Next(const uint8_t* data, int32_t count)
{
    if (count <= 0) return {0, TimeOf(CutAt_)};
    int32_t n = count;
    if (Index_) {
        const std::vector<TimeRow>& rows = Index_->Rows();
        // An exact match is enough, since the limit below never lets a piece run past the next
        // block start.
        if (NextBlock_ < rows.size() && rows[NextBlock_].Offset == Position_) {
            ++NextBlock_;
            if (AfterFrameEnd_)
                CutAt_ = Position_;
            else
                Seeking_ = true;
        }
        if (NextBlock_ < rows.size())
            n = static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(n), rows[NextBlock_].Offset - Position_));
        if (Seeking_) {
            const uint8_t* end = std::find_if(data, data + n, [](uint8_t b) { return (b & 0x80) != 0; });
            if (end != data + n) n = static_cast<int32_t>(end - data) + 1;
        }
    }
    // Taken before the state moves on: a frame end in this piece may shift the cut, but only for
    // the bytes after it.
    const Cut cut{n, TimeOf(CutAt_)};
    Position_ += static_cast<uint64_t>(n);
    AfterFrameEnd_ = (data[n - 1] & 0x80) != 0;
    if (Seeking_ && AfterFrameEnd_) {
        Seeking_ = false;
        CutAt_ = Position_;
    }
    return cut;
}

// Uses the cut and not the position: a block that started inside a still open frame does not count
// yet.
int64_t TTimeCutter::EndTime() const { return TimeOf(CutAt_); }

// ---------------------------------------------------------------------------

void TRecordTimes::Add(int32_t first, int32_t count, int64_t utcMs)
{
    if (count <= 0 || utcMs == kNoTime) return;
    if (!Runs_.empty() && Runs_.back().End == first && Runs_.back().UtcMs == utcMs) {
        Runs_.back().End = first + count;
        return;
    }
    Runs_.push_back({first, first + count, utcMs});
}

int64_t TRecordTimes::At(int32_t i) const
{
    const auto after =
        std::upper_bound(Runs_.begin(), Runs_.end(), i, [](int32_t x, const Run& r) { return x < r.First; });
    if (after == Runs_.begin()) return kNoTime;
    const Run& run = *(after - 1);
    // A record in a gap finds the run before it, whose End it has already passed.
    return i < run.End ? run.UtcMs : kNoTime;
}

int32_t DecodeWithTimes(TLaserDecode& decoder, LaserNode* out, int32_t capacity, const uint8_t* data, int32_t length,
                        int32_t disMax, const TTimeIndex& index, TRecordTimes& times, IDecodeProgress* progress)
{
    times.Clear();
    if (!out || !data || capacity <= 0 || length <= 0) return 0;
    // Pieces are decoded once they end with a frame end (or the data does);
    // pieces of at most 256 KiB let progress be told in between.
    constexpr int kProgressShift = 18;  // the decoder's 256 KiB units
    constexpr int32_t kMostPiece = 1 << kProgressShift;
    TTimeCutter cutter;
    cutter.Start(&index);
    int32_t k = 0, from = 0, done = 0, reported = 0;
    int64_t utc = kNoTime;
    while (done < length && k < capacity) {
        const TTimeCutter::Cut cut = cutter.Next(data + done, std::min(length - done, kMostPiece));
        // Only the first piece since the last decode sets the time; the cut cannot move until a
        // frame end, so the pieces joined to it have the same one.
        if (done == from) utc = cut.UtcMs;
        done += cut.Bytes;
        // Without a frame end the bytes stay and are decoded together with the next piece, as a
        // split frame would not give the records of one decode. The data's last bytes are decoded
        // in any case.
        if (done < length && !(data[done - 1] & 0x80)) continue;
        const int32_t got = decoder.DecodeStream(out + k, capacity - k, data + from, done - from, disMax);
        times.Add(k, got, utc);
        k += got;
        from = done;
        // As the one decode of the whole tells it: the unit being decoded.
        if (progress && ((done - 1) >> kProgressShift) != reported) {
            reported = (done - 1) >> kProgressShift;
            progress->SetProgress(TLaserDecode::ProgressText, reported, length >> kProgressShift);
        }
    }
    return k;
}

}  // namespace klb
