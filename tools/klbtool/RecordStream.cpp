/*
 * Turns a raw file or the entries of an archive into laser records and passes them to a callback.
 * ReadRecords feeds each chunk it reads to a PieceDecoder, which cuts it into pieces, decodes each
 * into a buffer and delivers the records with the piece's time. Finish must follow the last chunk
 * of a stream, to deliver what is still held back. A callback returning false stops the decoder
 * for good, which ends the reading without an error text.
 */
#include "tools/klbtool/RecordStream.h"

#include "record/FilePaths.h"
#include "record/History.h"
#include "record/ZipArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace klbtool {

namespace {

constexpr int32_t kPieceBytes = 1 << 16;  // input decoded per call

}  // namespace

const int32_t PieceDecoder::kMostRecords = TPieceDecoder::MostRecords(kPieceBytes);

PieceDecoder::PieceDecoder(int32_t disMax, RecordSink sink, RecordRoom room)
    : PieceDecoder(
          disMax, [plain = std::move(sink)](const LaserNode* at, int32_t k, int64_t) { return plain(at, k); },
          std::move(room))
{
}

PieceDecoder::PieceDecoder(int32_t disMax, TimedRecordSink sink, RecordRoom room)
    : disMax_(disMax), sink_(std::move(sink)), room_(std::move(room)), decoder_(3), pieces_(kPieceBytes)
{
    // The decoder needs its own buffer only when the caller gives no room; either way one piece
    // has space for kMostRecords.
    if (!room_) nodes_.resize(static_cast<size_t>(kMostRecords));
}

bool PieceDecoder::Feed(const uint8_t* data, size_t count)
{
    while (count > 0 && !stopped_) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(count, kPieceBytes));
        // A cut may be shorter than the n bytes offered, so the loop moves on by cut.Bytes and
        // each delivery carries a single time.
        const klb::TTimeCutter::Cut cut = cutter_.Next(data, n);
        LaserNode* at = nullptr;
        // Room is asked for only from inside Decode; if it never is, `at` stays null.
        const int32_t k = pieces_.Decode(
            decoder_, data, cut.Bytes, [&](int32_t) { return at = Room(); }, kMostRecords, disMax_);
        Deliver(at, k, cut.UtcMs);
        data += cut.Bytes;
        count -= static_cast<size_t>(cut.Bytes);
    }
    return !stopped_;
}

bool PieceDecoder::Finish()
{
    if (!stopped_ && pieces_.Held() > 0) {
        // Taken before cutter_.Start below begins a new stream.
        const int64_t utc = cutter_.EndTime();
        LaserNode* const at = Room();
        Deliver(at, pieces_.Finish(decoder_, at, kMostRecords, disMax_), utc);
    }
    // Ready for another stream, but stopped_ stays set.
    pieces_.Reset();
    cutter_.Start(nullptr);
    return !stopped_;
}

LaserNode* PieceDecoder::Room() { return room_ ? room_(kMostRecords) : nodes_.data(); }

void PieceDecoder::Deliver(const LaserNode* at, int32_t k, int64_t utcMs)
{
    if (k > 0 && !sink_(at, k, utcMs)) stopped_ = true;
}

std::string ReadRecords(const std::string& path, int32_t disMax, const RecordSink& sink, bool oneStream)
{
    try {
        PieceDecoder decoder(disMax, sink);
        if (klb::IsArchivePath(path)) {
            klb::TZipReader zip;
            if (!zip.Open(path)) return zip.Reason();
            for (const int32_t i : klb::DataEntries(zip)) {
                const bool ok =
                    zip.ReadEntryChunks(i, [&](const uint8_t* data, size_t n) { return decoder.Feed(data, n); });
                // A failed read without a zip error means that Feed returned false, which is no
                // fault of the file.
                if (!ok) return zip.Error() == klb::ZipError::None ? std::string() : zip.Reason();
                // Ending the stream here keeps bytes held from one entry from joining the next;
                // with oneStream they carry over.
                if (!oneStream && !decoder.Finish()) return {};
            }
            decoder.Finish();
            return {};
        }
        int err = 0;
        const klb::ReadFileStatus st = klb::ReadFileChunks(
            path, [&](const uint8_t* data, size_t n) { return decoder.Feed(data, n); }, &err);
        if (st == klb::ReadFileStatus::Ok) decoder.Finish();
        return RawFileReason(st, err);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
}

std::string RawFileReason(klb::ReadFileStatus status, int err)
{
    switch (status) {
    case klb::ReadFileStatus::Ok:
    case klb::ReadFileStatus::Stopped: return {};
    case klb::ReadFileStatus::Missing: return "file does not exist";
    case klb::ReadFileStatus::NotRegular: return "not a regular file (only regular files are read)";
    case klb::ReadFileStatus::NoMemory: return kNoMemory;
    case klb::ReadFileStatus::OpenFailed: break;
    }
    // An err of 0 gets its own text, since strerror(0) would describe success.
    if (err == EISDIR) return "is a folder";
    return std::string("cannot read: ") + (err ? std::strerror(err) : "unknown error");
}

}  // namespace klbtool
