#include "record/Logfile.h"

#include "platform/Translate.h"
#include "record/FilePaths.h"
#include "record/ZipArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace {

// ".%03d"
std::string NumberExt(int32_t n)
{
    char ext[16];
    std::snprintf(ext, sizeof ext, ".%03d", n);
    return ext;
}

// Segments per archive, and the names a segment tries when its own is taken.
constexpr int32_t kLastSegment = 99;
constexpr int kSegmentNameTries = 1000;

// Handles above 0 mean "open" in the recorder's bookkeeping; a descriptor of
// 0 (possible when standard input is closed) is moved up.
int AboveZero(int fd)
{
    if (fd != 0) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
    ::close(fd);
    return moved;
}

int32_t AddSaturated(int32_t a, uint64_t b)
{
    const uint64_t sum = static_cast<uint64_t>(a) + b;
    return sum > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(sum);
}

int64_t SystemUtcMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Writes a new file (never one that is there) with `text`; false with the
// reason in `error`. A file left half written is removed.
bool WriteNewFile(const std::string& path, const std::string& text, std::string& error, std::string& english)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        english = error = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            english = error = n < 0 ? std::strerror(errno) : klb::Translate("TLogFile", "磁盘已满");
            if (n == 0) english = "disk full";
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && done == text.size()) {
        english = error = std::strerror(errno);
        done = 0;
    }
    if (done == text.size()) return true;
    ::unlink(path.c_str());
    return false;
}

}  // namespace

// The packing thread: takes finished files in order and adds each to its
// archive. It shares nothing with the recorder but its two queues; a job
// carries every path it needs, and a result goes back the same way.
class TLogFile::Packer {
public:
    using Kind = PackKind;
    struct Job {
        Kind What;
        std::string File;  // the file to pack (empty for DropArchive)
        std::string Zip;
        bool Reopen = false;  // a side file the recorder goes on with afterwards
        // TimeIndex: its rows, the size and path of the segment it belongs
        // to; Segment: its size.
        std::vector<klb::TimeRow> Rows{};
        uint64_t SegmentBytes = 0;
        std::string Segment{};
    };
    struct Result {
        Job Done{};
        bool Ok = true;
        bool Written = true;  // TimeIndex: the file could be written
        bool Kept = false;  // TimeIndex: left beside a segment that was not packed
        std::string Error;
        std::string ErrorEnglish;
    };

    ~Packer()
    {
        {
            std::lock_guard<std::mutex> lock(Mutex_);
            Quit_ = true;
        }
        Wake_.notify_all();
        if (Thread_.joinable()) Thread_.join();
    }

    void Push(Job job)
    {
        {
            std::lock_guard<std::mutex> lock(Mutex_);
            Jobs_.push_back(std::move(job));
            ++Pending_;
            if (!Thread_.joinable()) Thread_ = std::thread(&Packer::Run, this);
        }
        Wake_.notify_one();
    }

    bool Busy() const
    {
        std::lock_guard<std::mutex> lock(Mutex_);
        return Pending_ > 0;
    }

    // True when the queue ran empty within `timeout`.
    bool WaitIdle(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(Mutex_);
        return Idle_.wait_for(lock, timeout, [this] { return Pending_ == 0; });
    }

    bool TakeResults(std::deque<Result>& out)
    {
        std::lock_guard<std::mutex> lock(Mutex_);
        if (Results_.empty()) return false;
        out.swap(Results_);
        return true;
    }

    void SetGate(std::function<void(const std::string&)> gate)
    {
        std::lock_guard<std::mutex> lock(Mutex_);
        Gate_ = std::move(gate);
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(Mutex_);
        for (;;) {
            Wake_.wait(lock, [this] { return Quit_ || !Jobs_.empty(); });
            if (Jobs_.empty()) return;  // asked to quit, nothing left
            Result result;
            result.Done = std::move(Jobs_.front());
            Jobs_.pop_front();
            const auto gate = Gate_;
            lock.unlock();
            if (gate && !result.Done.File.empty()) gate(result.Done.File);
            Pack(result);
            lock.lock();
            Results_.push_back(std::move(result));
            if (--Pending_ == 0) Idle_.notify_all();
        }
    }

    void Pack(Result& r)
    {
        Job& job = r.Done;
        if (job.What == Kind::TimeIndex) {
            if (job.Segment != LastPacked_ && !klb::FileExists(job.Segment)) {
                r.Kept = true;  // its segment is gone: an index would point at nothing
                return;
            }
            r.Written = r.Ok =
                WriteNewFile(job.File, klb::TimeIndexText(job.Rows, job.SegmentBytes), r.Error, r.ErrorEnglish);
            std::vector<klb::TimeRow>().swap(job.Rows);
            if (!r.Ok) return;
            if (job.Segment != LastPacked_) {
                r.Kept = true;  // its segment stays on disk: the index stays beside it
                return;
            }
        }
        if (job.What == Kind::DropArchive) {
            if (klb::FileExists(job.Zip)) ::unlink(job.Zip.c_str());
            return;
        }
        if (job.What == Kind::SideFile) {
            struct stat st;
            if (::stat(job.File.c_str(), &st) != 0) return;  // gone: nothing to pack
            if (st.st_size <= 0) {
                ::unlink(job.File.c_str());
                return;
            }
        }
        r.Ok = klb::AddFileToZip(job.Zip, job.File, klb::ExtractFileName(job.File), r.Error, r.ErrorEnglish);
        if (r.Ok) ::unlink(job.File.c_str());
        if (job.What == Kind::Segment) LastPacked_ = r.Ok ? job.File : std::string();
    }

    mutable std::mutex Mutex_;
    std::condition_variable Wake_, Idle_;
    std::deque<Job> Jobs_;
    std::deque<Result> Results_;
    int Pending_ = 0;  // queued or running
    bool Quit_ = false;
    std::function<void(const std::string&)> Gate_;
    std::thread Thread_;
    std::string LastPacked_;  // the segment packed last (the packing thread's own)
};

TLogFile::TLogFile(const std::string& path, int32_t bufferSize, int32_t segmentLimit, int32_t zipLimit)
    : BufferSize(bufferSize > 0 ? bufferSize : 0),
      SegmentLimit(segmentLimit),
      ZipLimit(zipLimit),
      Clock_(SystemUtcMs),
      TimeRowLimit_(klb::kMaxTimeRows)
{
    Buffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(BufferSize) + 1]);
    Open(path);
}

TLogFile::~TLogFile()
{
    Close();
    Packer_.reset();
}

std::string TLogFile::LongestPath(const std::string& path, int32_t zipLimit)
{
    // The names CreateSegment, MoveToNextArchive and Open make.
    const std::string base = klb::ChangeFileExt(path, "");
    const std::string names[] = {
        base + "~" + std::to_string(kSegmentNameTries - 1) + NumberExt(kLastSegment) + klb::kTimeIndexSuffix,
        base + NumberExt(zipLimit - 1) + ".Zip",
        base + ".txt",
    };
    std::string longest;
    for (const std::string& n : names)
        if (n.size() > longest.size()) longest = n;
    return longest;
}

bool TLogFile::Open(const std::string& path)
{
    if (SegmentHandle >= 0) Close();
    if (!Buffer) return false;  // recorder stays closed; IsOpen() tells the caller
    BasePath_ = klb::ChangeFileExt(path, "");
    ZipPath = BasePath_ + ".Zip";
    const std::string folder = klb::ExtractFilePath(BasePath_);
    HadFolder_ = folder.empty() || klb::FileExists(folder);
    SegmentBytes = 0;
    SegmentIndex = 0;
    BufferCount = 0;
    TextPath = BasePath_ + ".txt";
    // The side file is ours only when we create it: a file of that name that
    // is already there belongs to the operator and is neither emptied nor,
    // at the end, deleted; the recording then runs without a side file.
    const int fd = ::open(TextPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    TextHandle = fd >= 0 ? AboveZero(fd) : -1;
    SegmentPath = BasePath_ + NumberExt(SegmentIndex);
    SegmentHandle = 0;
    return true;
}

void TLogFile::CreateSegment()
{
    const std::string ext = NumberExt(SegmentIndex);
    // Never empty an existing file: it may be a segment whose packing failed.
    for (int k = 0; k < kSegmentNameTries; ++k) {
        const std::string candidate = k == 0 ? BasePath_ + ext : BasePath_ + "~" + std::to_string(k) + ext;
        // Its index will take the name beside it: that must be free as well.
        if (klb::FileExists(candidate + klb::kTimeIndexSuffix)) {
            if (k == 0 && Packing()) {
                WaitForPacks();
                if (!klb::FileExists(candidate + klb::kTimeIndexSuffix)) --k;
            }
            continue;
        }
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            const int handle = AboveZero(fd);
            if (handle < 0) break;
            SegmentHandle = handle;
            SegmentPath = candidate;
            HadFolder_ = true;
            return;
        }
        if (errno == ENOENT && k == 0 && RemakeFolder()) {
            --k;
            continue;
        }
        if (errno != EEXIST) {
            LastErrorEnglish_ = LastError_ = std::strerror(errno);
            return;
        }
        // The name may still be held by the segment of the same number a
        // hundred segments back, queued for packing: it goes away once packed,
        // and the new segment keeps its own name.
        if (k == 0 && Packing()) {
            WaitForPacks();
            if (!klb::FileExists(candidate)) --k;
        }
    }
    LastError_ = klb::Translate("TLogFile", "没有可用的文件名");
    LastErrorEnglish_ = "no free file name";
}

uint32_t TLogFile::WriteSegment(const uint8_t* data, uint32_t count)
{
    uint32_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(SegmentHandle, data + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            LastErrorEnglish_ = LastError_ = n < 0 ? std::strerror(errno) : klb::Translate("TLogFile", "磁盘已满");
            if (n == 0) LastErrorEnglish_ = "disk full";
            break;
        }
        done += static_cast<uint32_t>(n);
    }
    return done;
}

bool TLogFile::Write(const uint8_t* data, uint32_t count)
{
    if (SegmentHandle < 0) return false;
    if (count > 0 && !data) return false;
    TakePackResults();

    const bool rowsFull = count > 0 && TimeRows_.size() + PendingRows_.size() >= TimeRowLimit_;
    if ((SegmentHandle > 0 && SegmentBytes >= SegmentLimit) || rowsFull) EndSegment();

    // The block's row; its offset in the file is settled when the buffer is written.
    if (count > 0) PendingRows_.push_back({static_cast<uint32_t>(BufferCount), Clock_()});

    // 64-bit sum: a huge count must not wrap past the buffer test.
    if (static_cast<uint64_t>(BufferCount) + count < static_cast<uint64_t>(BufferSize)) {
        if (count > 0) std::memcpy(Buffer.get() + BufferCount, data, count);
        BufferCount += static_cast<int32_t>(count);
        return true;
    }

    const uint64_t lostBefore = LostBytes_;
    const uint64_t lost = FlushBuffer(data, count);
    if (lost > 0) {
        NoteLoss(lost);
        return false;
    }
    NoteStored();
    return LostBytes_ == lostBefore;
}

uint64_t TLogFile::FlushBuffer(const uint8_t* data, uint32_t count)
{
    if (SegmentHandle > 0 && SegmentRemoved()) DropRemovedSegment();
    if (SegmentHandle == 0) CreateSegment();
    const uint32_t buffered = static_cast<uint32_t>(BufferCount);
    BufferCount = 0;
    if (SegmentHandle <= 0) {
        PendingRows_.clear();
        return uint64_t(buffered) + count;
    }
    const uint32_t start = static_cast<uint32_t>(SegmentBytes);
    const uint32_t w1 = WriteSegment(Buffer.get(), buffered);
    const uint32_t w2 = count > 0 ? WriteSegment(data, count) : 0;
    SegmentBytes = AddSaturated(SegmentBytes, uint64_t(w1) + w2);
    // A block whose first byte did not reach the file has no row; the file
    // goes on with the new block's bytes right after what was written.
    for (const PendingRow& row : PendingRows_) {
        const bool isNew = row.BufferOffset == buffered && count > 0;
        if (isNew ? w2 > 0 : row.BufferOffset < w1)
            TimeRows_.push_back({start + (isNew ? w1 : row.BufferOffset), row.UtcMs});
    }
    PendingRows_.clear();
    return uint64_t(buffered - w1) + (count - w2);
}

void TLogFile::PackSegment()
{
    if (SegmentRemoved()) {
        DropRemovedSegment();
        return;
    }
    ::close(SegmentHandle);
    SegmentHandle = 0;
    if (SegmentBytes <= 0) {
        // Nothing reached the file (every write failed): it is our own empty file.
        ::unlink(SegmentPath.c_str());
        TimeRows_.clear();
        return;
    }
    Packer::Job job{PackKind::Segment, SegmentPath, ZipPath};
    job.SegmentBytes = static_cast<uint64_t>(SegmentBytes);  // counted lost if it goes before it is packed
    if (!Packer_) Packer_ = std::make_unique<Packer>();
    Packer_->Push(std::move(job));
    QueueTimeIndex();
}

void TLogFile::QueueTimeIndex()
{
    // The rows go to the packing thread, which writes them out right after
    // it has packed the segment: the Write that ends a segment only hands
    // them over.
    Packer::Job job{PackKind::TimeIndex, SegmentPath + klb::kTimeIndexSuffix, ZipPath};
    job.Rows = std::move(TimeRows_);
    job.SegmentBytes = static_cast<uint64_t>(SegmentBytes);
    job.Segment = SegmentPath;
    TimeRows_ = std::vector<klb::TimeRow>();
    if (!Packer_) Packer_ = std::make_unique<Packer>();
    Packer_->Push(std::move(job));
}

void TLogFile::EndSegment()
{
    if (BufferCount > 0) {
        const uint64_t lost = FlushBuffer(nullptr, 0);
        if (lost > 0) NoteLoss(lost);
    }
    if (SegmentHandle > 0) PackSegment();
    TimeRows_.clear();
    PendingRows_.clear();
    BufferCount = 0;
    SegmentHandle = 0;
    SegmentBytes = 0;
    SegmentIndex = SegmentIndex + 1;
    if (SegmentIndex > kLastSegment) MoveToNextArchive();
    SegmentPath = BasePath_ + NumberExt(SegmentIndex);
}

void TLogFile::MoveToNextArchive()
{
    FinishTextFile(true);
    ZipIndex = ZipIndex + 1;
    if (ZipIndex < ZipLimit) {
        ZipPath = BasePath_ + NumberExt(ZipIndex) + ".Zip";
    } else {
        ZipIndex = 0;
        ZipPath = BasePath_ + ".Zip";
    }
    // The ring reuses its oldest archive; deleted in turn with the packing,
    // so it never goes while a pack into it is still queued.
    QueuePack(PackKind::DropArchive, "", ZipPath);
    SegmentIndex = 0;
}

void TLogFile::FinishTextFile(bool reopen)
{
    // The side file of the archive before is still being packed (a hundred
    // segments within one pack): it must be back before it goes again.
    if (TextMoving_) WaitForPacks();
    if (TextHandle <= 0) return;
    struct stat st;
    const int64_t size = ::fstat(TextHandle, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    if (reopen && size <= 0) return;  // an empty side file simply stays for the next archive
    ::close(TextHandle);
    TextHandle = -1;
    // Until the packing thread is done with it, lines for the side file wait
    // in memory (TakePackResults opens it again).
    TextMoving_ = reopen;
    QueuePack(PackKind::SideFile, TextPath, ZipPath, reopen);
}

void TLogFile::QueuePack(PackKind what, const std::string& file, const std::string& zip, bool reopen)
{
    if (!Packer_) Packer_ = std::make_unique<Packer>();
    Packer_->Push({what, file, zip, reopen});
}

void TLogFile::TakePackResults()
{
    std::deque<Packer::Result> results;
    if (!Packer_ || !Packer_->TakeResults(results)) return;
    for (const Packer::Result& r : results) {
        const Packer::Job& job = r.Done;
        if (job.What == Packer::Kind::DropArchive || r.Kept) continue;
        if (!r.Ok && job.What == Packer::Kind::Segment && !klb::FileExists(job.File)) {
            // Deleted before it could be packed: its bytes are gone, and
            // its index does not follow it.
            LostBytes_ += job.SegmentBytes;
            Tell({RecorderEvent::Kind::SegmentRemoved, job.File, job.Zip, {}, {}, job.SegmentBytes});
            PackFailing_ = true;
            continue;
        }
        if (r.Ok) {
            PackFailing_ = false;
        } else {
            if (!PackFailing_) {
                RecorderEvent e;
                e.What = !r.Written                            ? RecorderEvent::Kind::TimeIndexNotWritten
                         : job.What == Packer::Kind::Segment   ? RecorderEvent::Kind::SegmentNotPacked
                         : job.What == Packer::Kind::TimeIndex ? RecorderEvent::Kind::TimeIndexNotPacked
                                                               : RecorderEvent::Kind::SideFileNotPacked;
                e.File = job.File;
                e.Zip = job.Zip;
                e.Reason = r.Error;
                e.ReasonEnglish = r.ErrorEnglish;
                Tell(std::move(e));
            }
            PackFailing_ = true;
        }
        if (job.Reopen) {
            // A side file that could not be packed is kept as it is and tried
            // again later; a packed one starts anew.
            TextMoving_ = false;
            const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (r.Ok ? O_TRUNC : O_APPEND);
            const int fd = ::open(TextPath.c_str(), flags, 0666);
            TextHandle = fd >= 0 ? AboveZero(fd) : -1;
            for (size_t done = 0; TextHandle > 0 && done < TextPending_.size();) {
                const ssize_t n = ::write(TextHandle, TextPending_.data() + done, TextPending_.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            TextPending_.clear();
        }
    }
}

void TLogFile::WaitForPacks(const WaitHook& whileWaiting)
{
    if (!Packer_) return;
    const auto start = std::chrono::steady_clock::now();
    while (!Packer_->WaitIdle(std::chrono::milliseconds(100))) {
        if (whileWaiting)
            whileWaiting(static_cast<uint32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                    .count()));
    }
    TakePackResults();
}

bool TLogFile::Packing() const { return Packer_ && Packer_->Busy(); }

void TLogFile::SetClock(UtcClock clock) { Clock_ = clock ? std::move(clock) : UtcClock(SystemUtcMs); }

void TLogFile::SetTimeRowLimit(uint32_t rows) { TimeRowLimit_ = std::clamp<uint32_t>(rows, 1, klb::kMaxTimeRows); }

void TLogFile::SetPackGate(std::function<void(const std::string& file)> gate)
{
    if (!Packer_) Packer_ = std::make_unique<Packer>();
    Packer_->SetGate(std::move(gate));
}

void TLogFile::Close() { Close(WaitHook()); }

void TLogFile::Close(const WaitHook& whileWaiting)
{
    if (SegmentHandle < 0) {
        WaitForPacks(whileWaiting);
        return;
    }
    if (BufferCount != 0) {
        const uint64_t lost = FlushBuffer(nullptr, 0);
        if (lost > 0)
            NoteLoss(lost);
        else
            NoteStored();
    }
    if (SegmentHandle > 0) PackSegment();
    TimeRows_.clear();
    PendingRows_.clear();
    SegmentHandle = -1;
    SegmentBytes = 0;
    // The side file of the archive before must be back (with the lines
    // written while it was packed) before this one can be finished.
    if (TextMoving_) WaitForPacks(whileWaiting);
    FinishTextFile(false);
    TextHandle = -1;
    WaitForPacks(whileWaiting);
}

bool TLogFile::WriteTextLine(const std::string& line)
{
    const std::string bytes = line + "\r\n";
    if (TextMoving_) {
        TextPending_ += bytes;
        return true;
    }
    if (TextHandle <= 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(TextHandle, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool TLogFile::AddToZip(const std::string& path)
{
    WaitForPacks();  // never two packs into one archive at once
    return klb::AddFileToZip(ZipPath, path, klb::ExtractFileName(path), LastError_);
}

void TLogFile::NoteLoss(uint64_t bytes)
{
    LostBytes_ += bytes;
    if (!Losing_) {
        EpisodeLost_ = 0;
        Tell({RecorderEvent::Kind::StoringFailed, SegmentPath, ZipPath, LastError_, LastErrorEnglish_, bytes});
    }
    EpisodeLost_ += bytes;
    Losing_ = true;
}

void TLogFile::Tell(RecorderEvent event)
{
    event.LostSoFar = LostBytes_;
    Events_.push_back(std::move(event));
}

void TLogFile::NoteStored()
{
    if (Losing_) Tell({RecorderEvent::Kind::StoringResumed, SegmentPath, ZipPath, {}, {}, EpisodeLost_});
    Losing_ = false;
}

void TLogFile::CheckSegment()
{
    if (SegmentRemoved()) DropRemovedSegment();
}

bool TLogFile::SegmentRemoved() const
{
    struct stat st;
    return SegmentHandle > 0 && ::fstat(SegmentHandle, &st) == 0 && st.st_nlink == 0;
}

void TLogFile::DropRemovedSegment()
{
    // Nothing written to the file can be had back: its bytes, and its rows.
    const uint64_t lost = static_cast<uint64_t>(SegmentBytes);
    ::close(SegmentHandle);
    SegmentHandle = 0;
    SegmentBytes = 0;
    TimeRows_.clear();
    LostBytes_ += lost;
    Tell({RecorderEvent::Kind::SegmentRemoved, SegmentPath, ZipPath, {}, {}, lost});
    SegmentPath = BasePath_ + NumberExt(SegmentIndex);
}

bool TLogFile::RemakeFolder()
{
    const std::string folder = klb::ExtractFilePath(BasePath_);
    if (!HadFolder_ || folder.empty() || klb::FileExists(folder)) return false;
    if (::mkdir(folder.c_str(), 0777) != 0) return false;
    Tell({RecorderEvent::Kind::FolderMade, folder, {}, {}, {}, 0});
    // The side file went with the folder: a new one is begun beside the
    // new segment (the lines of the old one are gone).
    struct stat st;
    if (TextHandle > 0 && ::fstat(TextHandle, &st) == 0 && st.st_nlink == 0) {
        ::close(TextHandle);
        const int fd = ::open(TextPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        TextHandle = fd >= 0 ? AboveZero(fd) : -1;
    }
    return true;
}

bool TLogFile::TakeEvent(RecorderEvent& event)
{
    TakePackResults();
    if (Events_.empty()) return false;
    event = std::move(Events_.front());
    Events_.pop_front();
    return true;
}

bool TLogFile::TakeFailureNotice(std::string& text)
{
    RecorderEvent event;
    while (TakeEvent(event)) {
        text = RecorderNoticeText(event);
        if (!text.empty()) return true;
    }
    return false;
}

std::string RecorderNoticeText(const RecorderEvent& e)
{
    using Kind = RecorderEvent::Kind;
    switch (e.What) {
    case Kind::StoringFailed:
        return klb::FormatArgs(klb::Translate("TLogFile", "记录数据写入失败，部分数据没有保存！\n文件：%1\n原因：%2"),
                               {e.File, e.Reason});
    case Kind::SegmentRemoved:
        return klb::FormatArgs(klb::Translate("TLogFile", "记录文件在记录时被删除，其中 %2 字节数据丢失！\n文件：%1"),
                               {e.File, std::to_string(e.Bytes)});
    case Kind::TimeIndexNotWritten:
        return klb::FormatArgs(klb::Translate("TLogFile", "时间索引没有保存：\n%1\n原因：%2"), {e.File, e.Reason});
    case Kind::SegmentNotPacked:
        return klb::FormatArgs(
            klb::Translate("TLogFile", "数据分段没有加入压缩包，数据保留在文件：\n%1\n压缩包：%2\n原因：%3"),
            {e.File, e.Zip, e.Reason});
    case Kind::TimeIndexNotPacked:
        return klb::FormatArgs(
            klb::Translate("TLogFile", "时间索引没有加入压缩包，保留在文件：\n%1\n压缩包：%2\n原因：%3"),
            {e.File, e.Zip, e.Reason});
    case Kind::SideFileNotPacked:
        return klb::FormatArgs(
            klb::Translate("TLogFile", "文本文件没有加入压缩包，保留在文件：\n%1\n压缩包：%2\n原因：%3"),
            {e.File, e.Zip, e.Reason});
    case Kind::StoringResumed:
    case Kind::FolderMade: break;
    }
    return {};
}
