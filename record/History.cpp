/*
 * Reads history files, either whole into a vector or in pieces handed to a sink, and holds the
 * small rules used around loading. Both readers open through OpenForReading, retry reads
 * interrupted by a signal, close the descriptor on each way out and report a ReadFileStatus, which
 * ReadFileMessage turns into the operator's text. The capacity, archive, panel and button helpers
 * depend only on their arguments.
 */
#include "record/History.h"

#include "record/FilePaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace klb {

namespace {

ReadFileStatus OpenForReading(const std::string& path, int& fd, int& err)
{
    OpenStatus status;
    fd = OpenRegularFile(path, status, err);
    switch (status) {
    case OpenStatus::Ok: return ReadFileStatus::Ok;
    case OpenStatus::Missing: return ReadFileStatus::Missing;
    case OpenStatus::NotRegular: return ReadFileStatus::NotRegular;
    // A folder gets its error code set here, so that callers see EISDIR together with OpenFailed.
    case OpenStatus::Folder: err = EISDIR; break;
    case OpenStatus::Failed: break;
    }
    return ReadFileStatus::OpenFailed;
}

}  // namespace

ReadFileStatus ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes)
{
    // Assigning a fresh vector, unlike clear(), gives up the old buffer before the new one is
    // allocated, so two large files need not fit in memory at once.
    out = std::vector<uint8_t>();
    int fd = -1, err = 0;
    const ReadFileStatus opened = OpenForReading(path, fd, err);
    if (opened != ReadFileStatus::Ok) return opened;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return ReadFileStatus::OpenFailed;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // The limit is tested before allocating, and a file above it is reported like failed memory.
    if (size > maxBytes) {
        ::close(fd);
        return ReadFileStatus::NoMemory;
    }
    try {
        out.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        out = std::vector<uint8_t>();
        return ReadFileStatus::NoMemory;
    }
    uint64_t done = 0;
    while (done < size) {
        // A read may return fewer bytes than asked for, hence the loop. It ends at the size taken
        // at the start, so bytes appended meanwhile are left out.
        const ssize_t n = ::read(fd, out.data() + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            out = std::vector<uint8_t>();
            return ReadFileStatus::OpenFailed;
        }
        if (n == 0) break;  // the file shrank meanwhile: keep what was there
        done += static_cast<uint64_t>(n);
    }
    ::close(fd);
    out.resize(static_cast<size_t>(done));
    return ReadFileStatus::Ok;
}

ReadFileStatus ReadFileChunks(const std::string& path, ChunkSink sink, void* context, int* err)
{
    int fd = -1, openErr = 0;
    const ReadFileStatus opened = OpenForReading(path, fd, openErr);
    if (err) *err = openErr;
    if (opened != ReadFileStatus::Ok) return opened;
    std::vector<uint8_t> chunk;
    try {
        chunk.resize(kFileChunkBytes);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return ReadFileStatus::NoMemory;
    }
    ReadFileStatus status = ReadFileStatus::Ok;
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            status = ReadFileStatus::OpenFailed;
            // errno is saved before close() can overwrite it.
            if (err) *err = errno;
        }
        // Zero is the end of the file and leaves the status Ok; a negative count has already set
        // OpenFailed above.
        if (n <= 0) break;
        // The sink must use or copy the bytes during the call, since the next read overwrites the
        // same buffer.
        if (!sink(context, chunk.data(), static_cast<size_t>(n))) {
            status = ReadFileStatus::Stopped;
            break;
        }
    }
    ::close(fd);
    return status;
}

std::string ReadFileMessage(ReadFileStatus status)
{
    switch (status) {
    case ReadFileStatus::Ok: return "";
    case ReadFileStatus::Missing: return HistoryText(kMsgFileMissing);
    case ReadFileStatus::OpenFailed: return HistoryText(kMsgFileOpenFailed);
    case ReadFileStatus::NoMemory: return HistoryText(kMsgFileNoMemory);
    case ReadFileStatus::NotRegular: return HistoryText(kMsgFileNotRegular);
    // A stop was the sink's own choice, so the operator gets no message.
    case ReadFileStatus::Stopped: return "";
    }
    return HistoryText(kMsgFileOpenFailed);
}

bool NeedsEnlargement(int32_t capacity, uint64_t fileBytes)
{
    // Every record takes at least 3 bytes, so a file can hold fileBytes / 3
    // records. Growing only past 5 bytes per record (the older rule) cut
    // dense files of 3-byte frames short without a word.
    const int64_t cap = capacity > 0 ? capacity : 0;
    // With room for 1000 records, 3002 bytes still fit (3002 / 3 = 1000), while 3003 bytes may
    // hold 1001 and need more. A negative capacity counts as 0.
    return fileBytes / 3 > static_cast<uint64_t>(cap);
}

int32_t EnlargedCapacity(int32_t capacity, uint64_t fileBytes)
{
    if (!NeedsEnlargement(capacity, fileBytes)) return capacity;
    const uint64_t wanted = fileBytes / 3 + 1;
    // 3003 bytes give 1002 records. The count is compared as 64 bits and capped at the largest
    // int32_t before the cast, which would otherwise not keep the value.
    return wanted > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(wanted);
}

// Only the last extension counts: "a.zip.000" is not an archive.
bool IsArchivePath(const std::string& path) { return AsciiUpper(ExtractFileExt(path)) == ".ZIP"; }

std::string ZipEntryPanelText(const std::string& zipPath, int32_t index, int32_t count, const std::string& name)
{
    return zipPath + " , " + std::to_string(index) + "/" + std::to_string(count) + ":" + name;
}

StepButtons StepButtonsFor(int32_t index, int32_t count)
{
    StepButtons b;
    // The index counts from 0: of 3 entries, index 0 offers only Next and index 2 only Prev. With
    // no entries, index 0 offers neither.
    b.Next = index + 1 < count;
    b.Prev = index > 0;
    return b;
}

}  // namespace klb
