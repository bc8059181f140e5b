#pragma once
// The recording being written and the history file being browsed: the data
// the main window's recording and history controls work on, held here
// without a widget. The window asks, shows the answer and tells the
// operator; nothing here shows anything.

#include "app/RecordArray.h"
#include "record/TimeIndex.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TLogFile;

namespace klb {

// A history file's bytes as read for decoding.
struct HistoryRead {
    bool ok = false;
    std::string error;  // the operator's message when not ok (empty: nothing to say)
    std::vector<uint8_t> bytes;
    TTimeIndex times;
    TimeIndexStatus timesStatus = TimeIndexStatus::Absent;
    std::string entryName;  // an archive's entry
};

class THistorySession {
public:
    THistorySession() = default;
    ~THistorySession();
    THistorySession(const THistorySession&) = delete;
    THistorySession& operator=(const THistorySession&) = delete;

    // The recording being written, or none.
    TLogFile* Recorder = nullptr;
    // The file opened or chosen last (its folder is where the file dialogs
    // start), as the text it reads as.
    QString LaserPath;
    // The archive being browsed: its data entries and the one shown.
    int32_t ZipEntryCount = 0;
    int32_t ZipEntryIndex = 0;

    enum class StartOutcome { Started, ArchiveExists, Failed };
    // Starts recording into the archive beside `chosen` (NAME.Zip), whose
    // path goes to `zipPath`.
    StartOutcome StartRecording(const std::string& chosen, std::string& zipPath);
    // Hands the recorder over to be closed (the recording no longer takes
    // writes from here on).
    std::unique_ptr<TLogFile> DetachRecorder();
    // Appends a block to the recording; true with the recorder's notice when
    // a loss began in this write.
    bool Write(const uint8_t* data, int count, std::string& notice);

    // Data entry `index` of the archive at LaserPath, with its time index;
    // counts the data entries (ZipEntryCount). Not ok and no error when the
    // index is out of range.
    HistoryRead ReadArchiveEntry(int32_t index);
    // A raw segment, with the time index beside it when there is one.
    HistoryRead ReadDataFile(const std::string& path);

    // The records' times of the file decoded last, kept while the record
    // array holds the records they were decoded with.
    TRecordTimes& Times() { return times_; }
    void TimesDecodedInto(const TRecordArray& records);
    // The host's UTC time of loaded record `i`; kNoTime when the file had no
    // time index or the array holds other records since.
    int64_t RecordTime(int32_t i, const TRecordArray& records) const;

    // The files no export may replace: the file opened last and the files
    // of the recording being written.
    std::vector<std::string> FilesInUse() const;

private:
    TRecordTimes times_;
    uint32_t timesEpoch_ = 0;
    int64_t timesDropped_ = 0;
};

}  // namespace klb
