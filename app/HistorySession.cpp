/*
 * Holds the recorder of a running recording, reads recorded data back from an archive entry or a
 * plain file, and answers for the time of each record read. StartRecording creates the recorder,
 * Write feeds it, and it ends either with the session or in the hands of whoever calls
 * DetachRecorder. Archive reading shares that recorder, because it may have to wait for its
 * packing.
 */
#include "app/HistorySession.h"

#include "record/FilePaths.h"
#include "record/History.h"
#include "record/Logfile.h"
#include "record/ZipArchive.h"

#include <new>

namespace klb {

THistorySession::~THistorySession() { delete Recorder; }

// Call only while no recorder is held: the pointer is overwritten without deleting the old one.
// `zipPath` is filled in even when the start is refused, so the caller can name the existing
// archive.
THistorySession::StartOutcome THistorySession::StartRecording(const std::string& chosen, std::string& zipPath)
{
    zipPath = ChangeFileExt(chosen, ".Zip");
    if (FileExists(zipPath)) return StartOutcome::ArchiveExists;
    Recorder = new (std::nothrow) TLogFile(chosen, kRecorderBufferBytes, kRecorderSegmentBytes, kRecorderArchiveRing);
    // A recorder that could not open its file is deleted at once, so a non-null Recorder
    // afterwards means an open one. Failed covers this case and a failed allocation.
    if (Recorder && !Recorder->IsOpen()) {
        delete Recorder;
        Recorder = nullptr;
    }
    return Recorder ? StartOutcome::Started : StartOutcome::Failed;
}

// The caller becomes the sole owner. Clearing the member keeps the destructor from deleting the
// recorder again and makes later Write calls do nothing.
std::unique_ptr<TLogFile> THistorySession::DetachRecorder()
{
    std::unique_ptr<TLogFile> recorder(Recorder);
    Recorder = nullptr;
    return recorder;
}

// The result tells whether `notice` was filled with a failure, not whether the data was written;
// without a recorder it is false too.
bool THistorySession::Write(const uint8_t* data, int count, std::string& notice)
{
    if (!Recorder) return false;
    Recorder->Write(data, static_cast<uint32_t>(count));
    return Recorder->TakeFailureNotice(notice);
}

HistoryRead THistorySession::ReadArchiveEntry(int32_t index)
{
    HistoryRead out;
    // The entry is read straight into memory: nothing is extracted into the
    // archive's folder, so no file of the operator's is touched and no entry
    // name becomes a path.
    // An archive of the running recording may be half appended by its
    // packing thread: the pack (a fraction of a second) is let finish first.
    if (Recorder && Recorder->Packing()) Recorder->WaitForPacks();
    TZipReader zip;
    if (!zip.Open(LaserPath.toStdString())) {
        out.error = zip.ErrorText();
        return out;
    }
    const std::vector<int32_t> data = DataEntries(zip);
    // The count is refreshed before the index is checked, so it is current even when the index is
    // out of range; that case returns without an error text.
    ZipEntryCount = static_cast<int32_t>(data.size());
    if (index < 0 || index >= ZipEntryCount) return out;
    // `index` counts data entries only: if those sit at archive positions 0 and 2, index 1 reads
    // entry 2.
    const int32_t entry = data[static_cast<size_t>(index)];
    out.entryName = zip.Entries()[static_cast<size_t>(entry)].Name;
    if (!zip.ReadEntry(entry, out.bytes)) {
        out.error = zip.ErrorText();
        return out;
    }
    // The state of the times is reported separately and does not affect `ok`: the bytes count as
    // read without them.
    out.timesStatus = ReadTimeIndex(zip, entry, out.times);
    out.ok = true;
    return out;
}

HistoryRead THistorySession::ReadDataFile(const std::string& path)
{
    HistoryRead out;
    const ReadFileStatus status = ReadWholeFile(path, out.bytes);
    if (status != ReadFileStatus::Ok) {
        out.error = ReadFileMessage(status);
        return out;
    }
    out.timesStatus = ReadTimeIndexFile(path, out.bytes.size(), out.times);
    out.ok = true;
    return out;
}

// Call once the records the times belong to are in the array; RecordTime measures later drops from
// this point.
void THistorySession::TimesDecodedInto(const TRecordArray& records)
{
    timesEpoch_ = records.Epoch;
    timesDropped_ = records.Dropped;
}

int64_t THistorySession::RecordTime(int32_t i, const TRecordArray& records) const
{
    // Times are looked up by record index. Once 100 records are dropped, index 0 is the former
    // record 100 and would get the wrong time, so none is given.
    if (times_.Empty() || records.DroppedSince(timesEpoch_, timesDropped_) != 0) return kNoTime;
    return times_.At(i);
}

std::vector<std::string> THistorySession::FilesInUse() const
{
    std::vector<std::string> files{LaserPath.toStdString()};
    if (Recorder)
        files.insert(files.end(), {Recorder->GetSegmentPath(), Recorder->GetZipPath(), Recorder->GetTextPath()});
    return files;
}

}  // namespace klb
