#pragma once
// The recorder: writes the raw byte stream from the sensor to numbered
// segment files (BASE.000 ... BASE.099) and packs each finished segment into
// a ZIP archive (BASE.Zip, then BASE.001.Zip ... in a ring), with a side text
// file BASE.txt that lives as long as the recording.
//
// Data loss is never silent: a block whose bytes (or the buffered bytes
// flushed with it) could not be stored makes Write return false, the bytes are
// counted in LostBytes(), and the first loss after a good state queues one
// event (TakeEvent), as does the first good flush after it (with the bytes
// lost in between). A segment that cannot be packed stays on disk under its
// own name and queues an event as well. The workstation shows the events as
// notices in the operator's language (TakeFailureNotice, RecorderNoticeText);
// the service writes them to its journal.
//
// A segment file deleted while it is written (its folder removed, say) is
// found at the next flush, at its end or by CheckSegment, and one deleted
// before it was packed when its pack fails: every byte written to it is
// counted lost, and the recording goes on in a new file of the same name. A
// folder the recording had and that is gone is made again.
//
// Loose files are never overwritten: when the name of a new segment is
// already taken (a segment left behind by a failed pack, or any other file),
// the segment is written as BASE~1.000, BASE~2.000, ... (the first free name)
// and packed under that bare name.
//
// Packing runs on a worker thread of the recorder, one file at a time and in
// the order the files were finished, so the window never waits for a segment
// being compressed. Close, AddToZip and WaitForPacks wait for it; so does a
// Write only when the packing has fallen a hundred segments behind (a name or
// the side file is still in its hands). The results, and their notices, are
// taken up on the caller's thread by the next Write, TakeFailureNotice or wait.
//
// Every segment has a time index (record/TimeIndex.h): a row per block handed
// to Write (an empty block gives none) with the block's offset in the segment
// and the host's UTC time when it was handed over. A block is never split
// between segments: a segment ends at the first Write after it reached its
// limit, or after it holds kMaxTimeRows blocks. Rows of bytes that were lost
// are dropped, so every row points at bytes of the file. The index is packed
// right after its segment, as SEGMENT.tix; it stays beside a segment that
// could not be packed, as a file of that name, and a segment is never given a
// name whose index name is taken.

#include "record/TimeIndex.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Something the recorder has to tell (see above).
struct RecorderEvent {
    enum class Kind {
        StoringFailed,  // bytes could not be stored: a loss episode begins (Bytes: lost in that call)
        StoringResumed,  // a flush after an episode reached the disk (Bytes: lost in the episode)
        SegmentRemoved,  // a segment was deleted before it was packed (Bytes: written to it, all lost)
        FolderMade,  // the recording's folder was gone and was made again (File: the folder)
        SegmentNotPacked,  // the segment stays on disk as File
        TimeIndexNotWritten,  // File could not be written
        TimeIndexNotPacked,  // the index stays on disk as File
        SideFileNotPacked,  // the side text file stays on disk as File
    };
    Kind What = Kind::StoringFailed;
    std::string File;
    std::string Zip;  // the archive, when one is concerned
    std::string Reason;  // in the operator's language
    std::string ReasonEnglish;  // the same for the service's journal
    uint64_t Bytes = 0;
    uint64_t LostSoFar = 0;  // LostBytes() when it happened
};

// The notice the workstation shows for an event, in the operator's language;
// empty for an event it does not show.
std::string RecorderNoticeText(const RecorderEvent& event);

class TLogFile {
public:
    TLogFile(const std::string& path, int32_t bufferSize, int32_t segmentLimit, int32_t zipLimit);
    ~TLogFile();
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;

    // The longest path a recording whose archive is `path` may write, in a
    // ring of `zipLimit` archives: a later segment's time index under the
    // last name tried when earlier ones were taken. A folder that cannot hold
    // it cannot hold the recording.
    static std::string LongestPath(const std::string& path, int32_t zipLimit);

    // Derives the file set from the operator's path and starts segment 0 of
    // archive 0. False only when the write buffer could not be allocated.
    bool Open(const std::string& path);
    // Appends a block. False when the recorder is closed, or when bytes were
    // lost in this call (see above).
    bool Write(const uint8_t* data, uint32_t count);
    // Flushes and finishes the last segment and the side text file; later
    // writes are refused. Call it before deleting the recorder when the
    // notices of the final pack are wanted.
    void Close();
    // Called about every 100 ms while a wait for the packing thread goes on,
    // with the milliseconds waited so far (to show progress and keep a window
    // alive). It must not call back into the recorder.
    using WaitHook = std::function<void(uint32_t waitedMs)>;
    void Close(const WaitHook& whileWaiting);
    // Waits until every finished file has been packed (or has failed) and
    // takes up the results.
    void WaitForPacks(const WaitHook& whileWaiting = {});
    // True while a finished file is queued or being packed.
    bool Packing() const;
    // Test seam: runs on the packing thread before each file is packed, with
    // its path; a test may hold the thread there.
    void SetPackGate(std::function<void(const std::string& file)> gate);
    // Adds one file to the current archive.
    bool AddToZip(const std::string& path);
    // The host's UTC time in milliseconds since 1970 (default: the system's
    // real-time clock); tests script it.
    using UtcClock = std::function<int64_t()>;
    void SetClock(UtcClock clock);
    // Test seam: the rows a segment's index holds at the most (kMaxTimeRows).
    void SetTimeRowLimit(uint32_t rows);

    // Looks whether the open segment file is still there (a flush and a
    // segment's end look too); a deleted one is told and counted at once.
    // For a caller whose blocks may stop coming for a while.
    void CheckSegment();

    // True between a successful Open and Close.
    bool IsOpen() const { return SegmentHandle >= 0; }

    // The next event, in the order they happened; false when none is pending.
    bool TakeEvent(RecorderEvent& event);
    // Failure notices for the operator, one per episode (a loss that begins
    // after a good state; a pack failure after a good pack; a deleted
    // segment). Takes the events up to the next one with a notice. Returns
    // false when none is pending.
    bool TakeFailureNotice(std::string& text);
    // Bytes handed to Write that never reached the disk.
    uint64_t LostBytes() const { return LostBytes_; }

    // Appends one line (bytes as given, CR LF added) to the side text file,
    // which is then packed with the recording. False when the recording
    // has no side file or the line could not be written whole.
    bool WriteTextLine(const std::string& line);

    int32_t GetSegmentIndex() const { return SegmentIndex; }
    int32_t GetZipIndex() const { return ZipIndex; }
    int32_t GetBufferCount() const { return BufferCount; }
    int32_t GetSegmentBytes() const { return SegmentBytes; }
    int32_t GetSegmentHandle() const { return SegmentHandle; }
    const std::string& GetSegmentPath() const { return SegmentPath; }
    const std::string& GetZipPath() const { return ZipPath; }
    const std::string& GetTextPath() const { return TextPath; }

private:
    struct PendingRow {
        uint32_t BufferOffset;  // where the block starts in the buffer
        int64_t UtcMs;
    };
    void CreateSegment();
    // Writes the buffer, then `count` bytes of `data`, to the segment
    // (created when there is none yet) and gives the buffered blocks and the
    // new one their rows; returns the bytes lost.
    uint64_t FlushBuffer(const uint8_t* data, uint32_t count);
    // Writes what it can of a run of bytes to the segment; returns the count written.
    uint32_t WriteSegment(const uint8_t* data, uint32_t count);
    void EndSegment();
    void MoveToNextArchive();
    void FinishTextFile(bool reopen);
    // Closes the segment file, packs it and deletes it once packed.
    void PackSegment();
    void NoteLoss(uint64_t bytes);
    // Queues an event, stamped with the bytes lost so far.
    void Tell(RecorderEvent event);
    // True when the open segment file has been deleted.
    bool SegmentRemoved() const;
    // Counts every byte of the deleted open segment lost, tells it, and
    // leaves the recorder without a segment (the next flush makes one).
    void DropRemovedSegment();
    // Makes the recording's folder again when it had one and it is gone;
    // true when it was made.
    bool RemakeFolder();
    // Takes up the packing thread's results: notices, the side file back.
    void TakePackResults();
    class Packer;
    enum class PackKind {
        Segment,  // pack, delete once packed; kept on failure
        TimeIndex,  // written; packed as a segment when its segment was packed, else left beside it
        SideFile,  // as a segment when not empty; an empty one is deleted
        DropArchive,  // the ring reuses an archive: delete the old one
    };
    // Queues a file (or an archive to drop) for the packing thread, in turn.
    void QueuePack(PackKind what, const std::string& file, const std::string& zip, bool reopen = false);
    void QueueTimeIndex();
    void NoteStored();

    int32_t SegmentIndex = 0;
    int32_t TextHandle = -1;
    int32_t SegmentHandle = -1;
    std::string SegmentPath;
    std::string ZipPath;
    std::string TextPath;
    int32_t BufferCount = 0;
    int32_t BufferSize = 0;
    std::unique_ptr<uint8_t[]> Buffer;
    int32_t SegmentBytes = 0;
    int32_t SegmentLimit = 0;
    int32_t ZipLimit = 0;
    int32_t ZipIndex = 0;

    std::string BasePath_;  // the chosen path without its extension
    std::string LastError_;  // reason of the last failed file operation
    std::string LastErrorEnglish_;  // the same in English
    uint64_t LostBytes_ = 0;
    bool Losing_ = false;  // inside a loss episode
    uint64_t EpisodeLost_ = 0;  // bytes lost in the current loss episode
    bool PackFailing_ = false;  // inside a pack failure episode
    bool HadFolder_ = false;  // the recording's folder was there once
    std::deque<RecorderEvent> Events_;
    std::unique_ptr<Packer> Packer_;  // started with the first file to pack
    bool TextMoving_ = false;  // the side file is being packed into the archive just left
    std::string TextPending_;  // lines written meanwhile, for the new side file

    UtcClock Clock_;
    uint32_t TimeRowLimit_;
    std::vector<klb::TimeRow> TimeRows_;  // blocks in the segment file
    std::vector<PendingRow> PendingRows_;  // blocks in the buffer
};

namespace klb {
// The recording every recorder of this system makes: a 128 KiB write
// buffer, 32 MiB segments and a ring of 20 archives.
inline constexpr int32_t kRecorderBufferBytes = 131072;
inline constexpr int32_t kRecorderSegmentBytes = 33554432;
inline constexpr int32_t kRecorderArchiveRing = 20;
}  // namespace klb
