#include "record/Logfile.h"

#include "record/FilePaths.h"
#include "record/ZipArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// ".%03d"
std::string NumberExt(int32_t n)
{
    char ext[16];
    std::snprintf(ext, sizeof ext, ".%03d", n);
    return ext;
}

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

}  // namespace

TLogFile::TLogFile(const std::string& path, int32_t bufferSize, int32_t segmentLimit, int32_t zipLimit)
    : BufferSize(bufferSize > 0 ? bufferSize : 0), SegmentLimit(segmentLimit), ZipLimit(zipLimit)
{
    Buffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(BufferSize) + 1]);
    Open(path);
}

TLogFile::~TLogFile() { Close(); }

bool TLogFile::Open(const std::string& path)
{
    if (SegmentHandle >= 0) Close();
    if (!Buffer) return false;  // recorder stays closed; IsOpen() tells the caller
    BasePath_ = klb::ChangeFileExt(path, "");
    ZipPath = BasePath_ + ".Zip";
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
    for (int k = 0; k < 1000; ++k) {
        const std::string candidate = k == 0 ? BasePath_ + ext : BasePath_ + "~" + std::to_string(k) + ext;
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            const int handle = AboveZero(fd);
            if (handle < 0) break;
            SegmentHandle = handle;
            SegmentPath = candidate;
            return;
        }
        if (errno != EEXIST) {
            LastError_ = std::strerror(errno);
            return;
        }
    }
    LastError_ = "没有可用的文件名";
}

uint32_t TLogFile::WriteSegment(const uint8_t* data, uint32_t count)
{
    uint32_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(SegmentHandle, data + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            LastError_ = n < 0 ? std::strerror(errno) : "磁盘已满";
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

    if (SegmentHandle > 0 && SegmentBytes >= SegmentLimit) EndSegment();

    // 64-bit sum: a huge count must not wrap past the buffer test.
    if (static_cast<uint64_t>(BufferCount) + count < static_cast<uint64_t>(BufferSize)) {
        if (count > 0) std::memcpy(Buffer.get() + BufferCount, data, count);
        BufferCount += static_cast<int32_t>(count);
        return true;
    }

    if (SegmentHandle == 0) CreateSegment();
    uint64_t lost = 0;
    if (SegmentHandle > 0) {
        const uint32_t buffered = static_cast<uint32_t>(BufferCount);
        const uint32_t w1 = WriteSegment(Buffer.get(), buffered);
        const uint32_t w2 = WriteSegment(data, count);
        SegmentBytes = AddSaturated(SegmentBytes, uint64_t(w1) + w2);
        lost = uint64_t(buffered - w1) + (count - w2);
    } else {
        lost = uint64_t(BufferCount) + count;
    }
    BufferCount = 0;
    if (lost > 0) {
        NoteLoss(lost);
        return false;
    }
    NoteStored();
    return true;
}

void TLogFile::PackSegment()
{
    ::close(SegmentHandle);
    SegmentHandle = 0;
    if (SegmentBytes <= 0) {
        // Nothing reached the file (every write failed): it is our own empty file.
        ::unlink(SegmentPath.c_str());
        return;
    }
    if (AddToZip(SegmentPath)) {
        ::unlink(SegmentPath.c_str());
        PackFailing_ = false;
    } else {
        if (!PackFailing_)
            Notices_.push_back("数据分段没有加入压缩包，数据保留在文件：\n" + SegmentPath + "\n压缩包：" + ZipPath +
                               "\n原因：" + LastError_);
        PackFailing_ = true;
    }
}

void TLogFile::EndSegment()
{
    if (BufferCount > 0) {
        const uint32_t buffered = static_cast<uint32_t>(BufferCount);
        const uint32_t w = WriteSegment(Buffer.get(), buffered);
        SegmentBytes = AddSaturated(SegmentBytes, w);
        if (w < buffered) NoteLoss(buffered - w);
    }
    PackSegment();
    BufferCount = 0;
    SegmentHandle = 0;
    SegmentBytes = 0;
    SegmentIndex = SegmentIndex + 1;
    if (SegmentIndex > 99) MoveToNextArchive();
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
    // The ring reuses its oldest archive.
    if (klb::FileExists(ZipPath)) ::unlink(ZipPath.c_str());
    SegmentIndex = 0;
}

void TLogFile::FinishTextFile(bool reopen)
{
    if (TextHandle <= 0) return;
    struct stat st;
    const int64_t size = ::fstat(TextHandle, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    if (reopen && size <= 0) return;  // an empty side file simply stays for the next archive
    ::close(TextHandle);
    TextHandle = -1;
    bool kept = false;
    if (klb::FileExists(TextPath)) {
        if (size > 0) {
            if (AddToZip(TextPath)) {
                ::unlink(TextPath.c_str());
                PackFailing_ = false;
            } else {
                kept = true;
                if (!PackFailing_)
                    Notices_.push_back("文本文件没有加入压缩包，保留在文件：\n" + TextPath + "\n压缩包：" + ZipPath +
                                       "\n原因：" + LastError_);
                PackFailing_ = true;
            }
        } else {
            ::unlink(TextPath.c_str());
        }
    }
    if (reopen) {
        // A side file that could not be packed is kept as it is and tried again later.
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (kept ? O_APPEND : O_TRUNC);
        const int fd = ::open(TextPath.c_str(), flags, 0666);
        TextHandle = fd >= 0 ? AboveZero(fd) : -1;
    }
}

void TLogFile::Close()
{
    if (SegmentHandle < 0) return;
    if (BufferCount != 0) {
        if (SegmentHandle == 0) CreateSegment();
        const uint32_t buffered = static_cast<uint32_t>(BufferCount);
        uint32_t w = 0;
        if (SegmentHandle > 0) {
            w = WriteSegment(Buffer.get(), buffered);
            SegmentBytes = AddSaturated(SegmentBytes, w);
        }
        BufferCount = 0;
        if (w < buffered)
            NoteLoss(buffered - w);
        else
            NoteStored();
    }
    if (SegmentHandle > 0) PackSegment();
    SegmentHandle = -1;
    SegmentBytes = 0;
    FinishTextFile(false);
    TextHandle = -1;
}

bool TLogFile::WriteTextLine(const std::string& line)
{
    if (TextHandle <= 0) return false;
    const std::string bytes = line + "\r\n";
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
    return klb::AddFileToZip(ZipPath, path, klb::ExtractFileName(path), LastError_);
}

void TLogFile::NoteLoss(uint64_t bytes)
{
    LostBytes_ += bytes;
    if (!Losing_)
        Notices_.push_back("记录数据写入失败，部分数据没有保存！\n文件：" + SegmentPath + "\n原因：" + LastError_);
    Losing_ = true;
}

void TLogFile::NoteStored() { Losing_ = false; }

bool TLogFile::TakeFailureNotice(std::string& text)
{
    if (Notices_.empty()) return false;
    text = std::move(Notices_.front());
    Notices_.pop_front();
    return true;
}
