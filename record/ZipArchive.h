#pragma once
// ZIP archives of the recording file set: adding one file to an archive (the
// recorder) and reading entries back into memory (history loading, klbtool).
// Entries are never extracted to disk, so an entry name cannot reach any file.

#include "record/FilePaths.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace klb {

enum class ZipError {
    None,
    Missing,  // no file at the path
    Unreadable,  // the file exists but cannot be read (permissions, a folder, I/O error)
    NotRegular,  // a FIFO, device or socket: only regular files are read
    Damaged,  // not a ZIP archive, or its structure or an entry's data is broken
    TooLarge,  // an entry is larger than the caller allows
    NoMemory,  // no memory for the entry's data ("申请内存失败，不能打开文件！")
    NoSuchEntry,  // entry index out of range
    WriteFailed,  // adding a file failed
};

struct ZipEntryInfo {
    std::string Name;  // as stored (bytes; UTF-8 for our own archives)
    uint64_t Size = 0;  // uncompressed size
    uint64_t CompressedSize = 0;
};

// Reads archives with its own bounded parser of the central directory
// (plain and Zip64 records, data prepended to the archive) and zlib for the
// Deflate data. Nothing a header claims is allocated before it is checked
// against what the file can really hold.
class TZipReader {
public:
    // Entries are decoded in one buffer, so the decoder's 32-bit length is the bound.
    static constexpr uint64_t kMaxEntryBytes = 0x7FFFFFFF;

    TZipReader() = default;
    ~TZipReader();
    TZipReader(const TZipReader&) = delete;
    TZipReader& operator=(const TZipReader&) = delete;

    // Opens the archive read-only and lists its entries in archive order.
    // Only a regular file is read: the path is opened without blocking and
    // its type checked on the open descriptor, so a FIFO or a device is
    // refused at once. An archive without entries opens with no entries.
    // An archive whose entries overlap (an entry's local header and data
    // reach into another's, as in a bomb of many entries sharing one stream)
    // is refused as damaged, as Info-ZIP's unzip does; each local header is
    // read here once, so this costs one read per entry at the most.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return Fd_ >= 0; }

    const std::vector<ZipEntryInfo>& Entries() const { return Entries_; }
    int32_t EntryCount() const { return static_cast<int32_t>(Entries_.size()); }

    // Reads entry `index` fully into `out` (replacing its content), checking
    // its size and CRC. The buffer grows as data arrives; it is never sized
    // from the header alone. On failure `out` is left empty.
    bool ReadEntry(int32_t index, std::vector<uint8_t>& out, uint64_t maxSize = kMaxEntryBytes);

    // Streams entry `index` to `sink` in pieces of at most kChunkBytes, with
    // the same checks; memory does not depend on the entry's size. `sink`
    // returns false to stop (ReadEntryChunks then fails with Error() None).
    // A piece already handed over cannot be taken back: a CRC or size fault
    // found at the end is reported after the data.
    static constexpr size_t kChunkBytes = 1u << 16;
    bool ReadEntryChunks(int32_t index, ChunkSink sink, void* context);
    template <class F>
    bool ReadEntryChunks(int32_t index, F&& f)
    {
        return ReadEntryChunks(index, &CallSink<std::remove_reference_t<F>>, &f);
    }

    // The last failure: its kind, a text the operator can be shown (the
    // workstation's, naming the archive) and the reason in English without
    // the archive's path (klbtool's).
    ZipError Error() const { return Error_; }
    const std::string& ErrorText() const { return ErrorText_; }
    const std::string& Reason() const { return Reason_; }

private:
    bool Fail(ZipError error, std::string text, std::string reason);
    bool ReadDirectory(uint64_t fileSize);
    bool FindEntryData();

    struct Location {
        uint64_t HeaderOffset = 0;  // local header, prepended data already added
        uint64_t DataStart = 0;  // after the local header; 0: no local header there
        uint32_t Crc = 0;
        uint16_t Method = 0;
        uint16_t Flags = 0;
    };

    int Fd_ = -1;
    uint64_t DirectoryStart_ = 0;  // entry data must end before this
    std::string Path_;
    std::vector<ZipEntryInfo> Entries_;
    std::vector<Location> Locations_;
    std::vector<uint8_t> In_, Out_;  // reused pieces of compressed and plain data
    ZipError Error_ = ZipError::None;
    std::string ErrorText_, Reason_;
};

// Adds the file at `filePath` to the archive at `zipPath` as entry
// `entryName`, Deflate-compressed, stamped with the file's modification
// time; the archive is appended to in place when it exists, created
// otherwise, and closed again before returning. On failure an archive that
// existed is put back as it was (its old directory restored, the file cut back
// to its old length) and one that this call created is removed, so a failed add
// never costs the entries already packed. `error` receives the reason.
//
// The default level is Deflate's fastest: a recording packs a 32 MiB segment
// every few minutes, and on sensor data level 1 packs about four times faster
// than the default level 6 for archives about a fifth larger. Files of up to
// 64 MiB are compressed whole with libdeflate (levels 0 to 12), larger ones
// with zlib (levels 0 to 9).
inline constexpr int kRecordingDeflateLevel = 1;
bool AddFileToZip(const std::string& zipPath, const std::string& filePath, const std::string& entryName,
                  std::string& error, int level = kRecordingDeflateLevel);
// The same, with the reason in English as well (the service's journal).
bool AddFileToZip(const std::string& zipPath, const std::string& filePath, const std::string& entryName,
                  std::string& error, std::string& errorEnglish, int level = kRecordingDeflateLevel);

}  // namespace klb
