#include "record/ZipArchive.h"

#include "platform/Translate.h"
#include "record/FilePaths.h"
#include "record/History.h"

#include <libdeflate.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

namespace klb {

namespace {

std::string ErrnoText(int err) { return std::strerror(err); }

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint64_t Le64(const uint8_t* p) { return Le32(p) | (uint64_t(Le32(p + 4)) << 32); }

bool ReadAt(int fd, uint64_t offset, void* buf, size_t len)
{
    auto* out = static_cast<uint8_t*>(buf);
    while (len > 0) {
        const ssize_t n = ::pread(fd, out, len, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        offset += static_cast<uint64_t>(n);
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAt(int fd, uint64_t offset, const uint8_t* data, size_t len)
{
    while (len > 0) {
        const ssize_t n = ::pwrite(fd, data, len, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        offset += static_cast<uint64_t>(n);
        len -= static_cast<size_t>(n);
    }
    return true;
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

constexpr uint32_t kSigLocal = 0x04034b50;
constexpr uint32_t kSigCentral = 0x02014b50;
constexpr uint32_t kSigEnd = 0x06054b50;
constexpr uint32_t kSigEnd64 = 0x06064b50;
constexpr uint32_t kSigLocator64 = 0x07064b50;
constexpr size_t kEndBytes = 22, kEnd64Bytes = 56, kLocatorBytes = 20, kCentralBytes = 46, kLocalBytes = 30;

// What the end records say, with the directory's real place in the file.
struct EndRecord {
    uint64_t Entries = 0;
    uint64_t DirSize = 0;
    uint64_t DirStart = 0;  // where the directory really begins
    uint64_t Shift = 0;  // bytes prepended to the archive: added to every stored offset
};

// Finds the end record (the last one whose comment fits in the file) and,
// when a Zip64 locator sits right before it, the Zip64 end record before
// that. False when there is none or the records contradict the file.
bool FindEndRecord(int fd, uint64_t size, EndRecord& end)
{
    const uint64_t span = size < kEndBytes + 65535 ? size : kEndBytes + 65535;
    if (span < kEndBytes) return false;
    std::vector<uint8_t> tail(span);
    if (!ReadAt(fd, size - span, tail.data(), span)) return false;
    for (size_t i = span - kEndBytes + 1; i-- > 0;) {
        const uint8_t* p = tail.data() + i;
        if (Le32(p) != kSigEnd || i + kEndBytes + Le16(p + 20) > span) continue;
        const uint64_t endPos = size - span + i;
        uint64_t dirEnd = endPos;
        end.Entries = Le16(p + 10);
        end.DirSize = Le32(p + 12);
        uint64_t dirOffset = Le32(p + 16);
        uint8_t loc[kLocatorBytes];
        if (endPos >= kLocatorBytes + kEnd64Bytes && ReadAt(fd, endPos - kLocatorBytes, loc, sizeof loc) &&
            Le32(loc) == kSigLocator64) {
            uint8_t rec[kEnd64Bytes];
            dirEnd = endPos - kLocatorBytes - kEnd64Bytes;
            if (!ReadAt(fd, dirEnd, rec, sizeof rec) || Le32(rec) != kSigEnd64) return false;
            end.Entries = Le64(rec + 32);
            end.DirSize = Le64(rec + 40);
            dirOffset = Le64(rec + 48);
        }
        if (end.DirSize > dirEnd) return false;
        end.DirStart = dirEnd - end.DirSize;
        if (dirOffset > end.DirStart) return false;
        end.Shift = end.DirStart - dirOffset;
        return true;
    }
    return false;
}

// Offset of the central directory of the archive open on fd (size bytes), or
// size when it cannot be found. Appending rewrites the file from there on.
uint64_t CentralDirectoryOffset(int fd, uint64_t size)
{
    EndRecord end;
    return FindEndRecord(fd, size, end) ? end.DirStart : size;
}

// Why an add failed: the operator's text and the same in English.
struct AddError {
    std::string text, english;
    // `errnoValue` (when not 0) is added to both as the system's reason.
    void Set(std::string operatorText, const char* englishText, int errnoValue = 0)
    {
        text = std::move(operatorText);
        english = englishText;
        if (errnoValue == 0) return;
        text += ErrnoText(errnoValue);
        english += ": " + ErrnoText(errnoValue);
    }
    // Adds the system's reason after a text that does not end with one.
    void AddErrno(int errnoValue)
    {
        if (errnoValue == 0) return;
        text = WithReason(text, errnoValue);
        english += ": " + ErrnoText(errnoValue);
    }
};

// A write to the archive failed (errno, when set, says why).
void WriteFailed(AddError& error)
{
    const int err = errno;
    error.Set(Translate("ZipArchive", "写入压缩包失败"), "writing the archive failed");
    error.AddErrno(err);
}

// What an append may overwrite: everything from the central directory on.
struct ArchiveTail {
    bool existed = false;
    uint64_t size = 0;
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
};

bool SaveTail(const std::string& zipPath, ArchiveTail& tail, AddError& error)
{
    const int fd = ::open(zipPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error.Set(Translate("ZipArchive", "无法打开压缩包："), "cannot open the archive", errno);
        return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok) {
        tail.existed = true;
        tail.size = static_cast<uint64_t>(st.st_size);
        uint64_t from = CentralDirectoryOffset(fd, tail.size);
        // Without a readable directory minizip refuses the archive; keep a
        // generous tail anyway in case it does not.
        if (from == tail.size) from = tail.size > (1u << 20) ? tail.size - (1u << 20) : 0;
        tail.offset = from;
        tail.bytes.resize(tail.size - from);
        ok = ReadAt(fd, from, tail.bytes.data(), tail.bytes.size());
    }
    if (!ok) error.Set(Translate("ZipArchive", "无法读取压缩包："), "cannot read the archive", errno);
    ::close(fd);
    return ok;
}

void RestoreTail(const std::string& zipPath, const ArchiveTail& tail)
{
    if (!tail.existed) {
        ::unlink(zipPath.c_str());
        return;
    }
    const int fd = ::open(zipPath.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    // The blocks below the old length are already allocated, so putting the
    // old directory back works even on a full disk.
    if (WriteAt(fd, tail.offset, tail.bytes.data(), tail.bytes.size()))
        (void)::ftruncate(fd, static_cast<off_t>(tail.size));
    ::close(fd);
}

// Files up to this size are compressed in one piece (a segment is 32 MiB
// and some 140 KiB).
constexpr uint64_t kWholeDeflateMaxBytes = 64u << 20;

// A large scratch buffer in huge pages where the system offers them: filling
// 32 MiB of fresh small pages costs more page faults than compressing them.
class BigBuffer {
public:
    explicit BigBuffer(size_t size = 0)
    {
        if (size == 0) return;
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        (void)::madvise(p, size, MADV_HUGEPAGE);
        data_ = static_cast<uint8_t*>(p);
        size_ = size;
    }
    ~BigBuffer() { Reset(); }
    BigBuffer(const BigBuffer&) = delete;
    BigBuffer& operator=(const BigBuffer&) = delete;
    BigBuffer& operator=(BigBuffer&& other) noexcept
    {
        Reset();
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        return *this;
    }
    uint8_t* get() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    void Reset()
    {
        if (data_) ::munmap(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

struct WholeDeflate {
    bool Done = false;
    BigBuffer Packed;
    size_t PackedSize = 0;
    uint64_t PlainSize = 0;
    uint32_t Crc = 0;
};

// Reads the whole file (`size` bytes as stat saw them) and compresses it to
// raw Deflate with its CRC-32. A file that changes size meanwhile fails.
bool DeflateWholeFile(int fd, size_t size, int level, WholeDeflate& out, AddError& error)
{
    BigBuffer plain(size + 1);
    if (!plain) {
        error.Set(Translate("ZipArchive", "申请内存失败"), "out of memory");
        return false;
    }
    size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, plain.get() + got, size + 1 - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error.Set(Translate("ZipArchive", "读取文件失败："), "cannot read the file", errno);
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
        if (got > size) break;
    }
    if (got != size) {
        error.Set(Translate("ZipArchive", "读取文件失败：文件在压缩时改变了大小"),
                  "the file changed its size while it was packed");
        return false;
    }
    libdeflate_compressor* c = libdeflate_alloc_compressor(level < 0 ? 6 : level);
    if (!c) {
        error.Set(Translate("ZipArchive", "申请内存失败"), "out of memory");
        return false;
    }
    const size_t bound = libdeflate_deflate_compress_bound(c, size);
    out.Packed = BigBuffer(bound);
    if (out.Packed) out.PackedSize = libdeflate_deflate_compress(c, plain.get(), size, out.Packed.get(), bound);
    libdeflate_free_compressor(c);
    if (!out.Packed || out.PackedSize == 0) {
        error.Set(Translate("ZipArchive", "申请内存失败"), "out of memory");
        return false;
    }
    out.PlainSize = size;
    out.Crc = libdeflate_crc32(0, plain.get(), size);
    out.Done = true;
    return true;
}

bool HasNonAscii(const std::string& s)
{
    for (unsigned char c : s)
        if (c >= 0x80) return true;
    return false;
}

bool AddFile(const std::string& zipPath, const std::string& filePath, const std::string& entryName, AddError& error,
             int level)
{
    const int in = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error.Set(Translate("ZipArchive", "无法打开文件："), "cannot open the file", errno);
        return false;
    }
    struct stat st;
    if (::fstat(in, &st) != 0) {
        error.Set(Translate("ZipArchive", "无法读取文件："), "cannot read the file", errno);
        ::close(in);
        return false;
    }

    // A file of a segment's size is compressed whole with libdeflate before
    // the archive is touched, and stored by minizip as it is (raw): the same
    // Deflate data, made about 2.5 times faster than by zlib at the same
    // level and a little smaller, and the archive is open for a shorter time.
    // Larger files stream through zlib in pieces.
    WholeDeflate whole;
    if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kWholeDeflateMaxBytes &&
        !DeflateWholeFile(in, static_cast<size_t>(st.st_size), level, whole, error)) {
        ::close(in);
        return false;
    }

    ArchiveTail tail;
    const bool exists = FileExists(zipPath);
    if (exists && !SaveTail(zipPath, tail, error)) {
        ::close(in);
        return false;
    }

    errno = 0;
    zipFile zf = zipOpen64(zipPath.c_str(), exists ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE);
    if (!zf) {
        const int err = errno;
        if (exists)
            error.Set(Translate("ZipArchive", "无法打开压缩包（已损坏或不可写）"),
                      "cannot open the archive (damaged or not writable)");
        else
            error.Set(Translate("ZipArchive", "无法创建压缩包"), "cannot create the archive");
        error.AddErrno(err);
        ::close(in);
        if (!exists) ::unlink(zipPath.c_str());
        return false;
    }

    zip_fileinfo info{};
    struct tm tmv {};
    const time_t mtime = st.st_mtime;
    localtime_r(&mtime, &tmv);
    info.tmz_date.tm_sec = static_cast<uInt>(tmv.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(tmv.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(tmv.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(tmv.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(tmv.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(tmv.tm_year + 1900);

    // Made by a Unix host with a plain file's mode, and bit 11 for a UTF-8
    // name, so other tools neither recode the name nor drop the permissions.
    info.external_fa = static_cast<uLong>(0100644) << 16;
    const uLong madeBy = (3u << 8) | 30u;
    const uLong flags = HasNonAscii(entryName) ? 0x800 : 0;
    int rc = zipOpenNewFileInZip4_64(zf, entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, level,
                                     whole.Done ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                     madeBy, flags, 1);
    bool ok = rc == ZIP_OK;
    if (!ok) error.Set(Translate("ZipArchive", "无法在压缩包中建立条目"), "cannot add an entry to the archive");

    if (ok && whole.Done) {
        for (size_t off = 0; off < whole.PackedSize && ok;) {
            const unsigned n = static_cast<unsigned>(std::min<size_t>(whole.PackedSize - off, 1u << 30));
            errno = 0;
            if (zipWriteInFileInZip(zf, whole.Packed.get() + off, n) != ZIP_OK) {
                WriteFailed(error);
                ok = false;
            }
            off += n;
        }
        errno = 0;
        if (zipCloseFileInZipRaw64(zf, whole.PlainSize, whole.Crc) != ZIP_OK && ok) {
            WriteFailed(error);
            ok = false;
        }
    } else if (ok) {
        std::vector<uint8_t> chunk(1u << 20);
        for (;;) {
            const ssize_t n = ::read(in, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error.Set(Translate("ZipArchive", "读取文件失败："), "cannot read the file", errno);
                ok = false;
                break;
            }
            if (n == 0) break;
            errno = 0;
            if (zipWriteInFileInZip(zf, chunk.data(), static_cast<unsigned>(n)) != ZIP_OK) {
                WriteFailed(error);
                ok = false;
                break;
            }
        }
        errno = 0;
        if (zipCloseFileInZip(zf) != ZIP_OK && ok) {
            WriteFailed(error);
            ok = false;
        }
    }
    ::close(in);
    errno = 0;
    if (zipClose(zf, nullptr) != ZIP_OK && ok) {
        WriteFailed(error);
        ok = false;
    }
    if (!ok) RestoreTail(zipPath, tail);
    return ok;
}

}  // namespace

bool AddFileToZip(const std::string& zipPath, const std::string& filePath, const std::string& entryName,
                  std::string& error, int level)
{
    std::string english;
    return AddFileToZip(zipPath, filePath, entryName, error, english, level);
}

bool AddFileToZip(const std::string& zipPath, const std::string& filePath, const std::string& entryName,
                  std::string& errorText, std::string& errorEnglish, int level)
{
    AddError error;
    const bool ok = AddFile(zipPath, filePath, entryName, error, level);
    errorText = std::move(error.text);
    errorEnglish = std::move(error.english);
    return ok;
}

// ---------------------------------------------------------------------------

namespace {

// Deflate never expands data more than 1032 to 1; a header that claims more
// than that of its compressed size (or, stored, more than the stored bytes)
// lies about the entry.
uint64_t MostPlainBytes(uint16_t method, uint64_t compressed)
{
    if (method == 0) return compressed;
    return compressed > (UINT64_MAX - 64) / 1032 ? UINT64_MAX : compressed * 1032 + 64;
}

}  // namespace

TZipReader::~TZipReader() { Close(); }

void TZipReader::Close()
{
    if (Fd_ >= 0) ::close(Fd_);
    Fd_ = -1;
    DirectoryStart_ = 0;
    Entries_.clear();
    Locations_.clear();
    std::vector<uint8_t>().swap(In_);
    std::vector<uint8_t>().swap(Out_);
}

bool TZipReader::Fail(ZipError error, std::string text, std::string reason)
{
    Error_ = error;
    ErrorText_ = std::move(text);
    Reason_ = std::move(reason);
    return false;
}

namespace {

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

constexpr const char* kNoMemoryReason = "not enough memory";

}  // namespace

bool TZipReader::Open(const std::string& path)
{
    Close();
    Path_ = path;
    Error_ = ZipError::None;
    ErrorText_.clear();
    Reason_.clear();

    OpenStatus status;
    int err = 0;
    const int fd = OpenRegularFile(path, status, err);
    switch (status) {
    case OpenStatus::Ok: break;
    case OpenStatus::Missing:
        return Fail(ZipError::Missing, Translate("ZipArchive", "压缩文件不存在：") + path, "file does not exist");
    case OpenStatus::Folder:
        return Fail(ZipError::Unreadable, Translate("ZipArchive", "不是文件：") + path, "is a folder");
    case OpenStatus::NotRegular:
        return Fail(ZipError::NotRegular, Translate("ZipArchive", "不是普通文件，只能读取普通文件：") + path,
                    "not a regular file (only regular files are read)");
    case OpenStatus::Failed:
        return Fail(ZipError::Unreadable,
                    FormatArgs(Translate("ZipArchive", "压缩文件无法读取：%1（%2）"), {path, ErrnoText(err)}),
                    "cannot open: " + ErrnoText(err));
    }
    Fd_ = fd;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        Close();
        return Fail(ZipError::Unreadable,
                    FormatArgs(Translate("ZipArchive", "压缩文件无法读取：%1（%2）"), {path, ErrnoText(e)}),
                    "cannot read: " + ErrnoText(e));
    }
    try {
        if (ReadDirectory(static_cast<uint64_t>(st.st_size))) return true;
    } catch (const std::bad_alloc&) {
        Close();
        return Fail(ZipError::NoMemory, HistoryText(kMsgFileNoMemory), kNoMemoryReason);
    }
    Close();
    return false;
}

bool TZipReader::ReadDirectory(uint64_t fileSize)
{
    EndRecord end;
    if (!FindEndRecord(Fd_, fileSize, end))
        return Fail(ZipError::Damaged, Translate("ZipArchive", "压缩文件已损坏或不是ZIP文件：") + Path_,
                    "not a ZIP archive, or a damaged one (no valid end of central directory record)");
    const std::string damaged = Translate("ZipArchive", "压缩文件已损坏：") + Path_;
    // Every directory record takes at least 46 bytes: a count beyond that is
    // a lie, and nothing is reserved for it.
    if (end.Entries > end.DirSize / kCentralBytes)
        return Fail(ZipError::Damaged, damaged, "damaged archive: it counts more entries than its directory can hold");
    std::vector<uint8_t> dir(static_cast<size_t>(end.DirSize));
    if (!ReadAt(Fd_, end.DirStart, dir.data(), dir.size()))
        return Fail(ZipError::Damaged, damaged, "damaged archive: its directory cannot be read");
    Entries_.reserve(static_cast<size_t>(end.Entries));
    Locations_.reserve(static_cast<size_t>(end.Entries));

    const auto broken = [](uint64_t k) {
        return "damaged archive: its directory record " + std::to_string(k + 1) + " is broken";
    };
    size_t pos = 0;
    for (uint64_t k = 0; k < end.Entries; ++k) {
        if (dir.size() - pos < kCentralBytes) return Fail(ZipError::Damaged, damaged, broken(k));
        const uint8_t* h = dir.data() + pos;
        if (Le32(h) != kSigCentral) return Fail(ZipError::Damaged, damaged, broken(k));
        const size_t nameLen = Le16(h + 28), extraLen = Le16(h + 30), commentLen = Le16(h + 32);
        if (dir.size() - pos - kCentralBytes < nameLen + extraLen + commentLen)
            return Fail(ZipError::Damaged, damaged, broken(k));
        Location loc;
        loc.Flags = Le16(h + 8);
        loc.Method = Le16(h + 10);
        loc.Crc = Le32(h + 16);
        uint64_t compressed = Le32(h + 20), plain = Le32(h + 24), offset = Le32(h + 42);
        const uint8_t* name = h + kCentralBytes;
        const uint8_t* extra = name + nameLen;

        // Zip64: the fields that hold their all-ones mark follow, in this
        // order, in the extra field with id 1.
        const bool needPlain = plain == 0xFFFFFFFFu, needCompressed = compressed == 0xFFFFFFFFu;
        const bool needOffset = offset == 0xFFFFFFFFu, needDisk = Le16(h + 34) == 0xFFFF;
        if (needPlain || needCompressed || needOffset || needDisk) {
            const uint8_t* z = nullptr;
            size_t zLen = 0;
            for (size_t e = 0; e + 4 <= extraLen;) {
                const size_t len = Le16(extra + e + 2);
                if (e + 4 + len > extraLen) break;
                if (Le16(extra + e) == 1) {
                    z = extra + e + 4;
                    zLen = len;
                    break;
                }
                e += 4 + len;
            }
            const size_t want = 8 * (needPlain + needCompressed + needOffset) + 4 * needDisk;
            if (!z || zLen < want) return Fail(ZipError::Damaged, damaged, broken(k) + " (its Zip64 field is missing)");
            if (needPlain) plain = Le64(z), z += 8;
            if (needCompressed) compressed = Le64(z), z += 8;
            if (needOffset) offset = Le64(z);
        }
        ZipEntryInfo info;
        info.Name.assign(reinterpret_cast<const char*>(name), nameLen);
        // The entry's local header and data lie before the directory.
        if (offset > end.DirStart - end.Shift || end.DirStart - end.Shift - offset < kLocalBytes ||
            compressed > end.DirStart)
            return Fail(ZipError::Damaged, damaged,
                        "damaged archive: entry " + Quoted(info.Name) + " lies outside the archive");
        loc.HeaderOffset = offset + end.Shift;

        info.Size = plain;
        info.CompressedSize = compressed;
        Entries_.push_back(std::move(info));
        Locations_.push_back(loc);
        pos += kCentralBytes + nameLen + extraLen + commentLen;
    }
    // An end record that counts fewer entries than the directory holds
    // would silently hide the rest.
    if (pos != dir.size())
        return Fail(ZipError::Damaged, damaged, "damaged archive: its directory holds more entries than it counts");
    DirectoryStart_ = end.DirStart;
    return FindEntryData();
}

// Reads every entry's local header once, in the order of the file, for
// where its data starts, and refuses the archive when an entry's range (its
// local header, name, extra field and compressed data) reaches into the next
// one's. Entries that overlap cost the reader their whole size each while
// the file holds their data once: 65,535 entries sharing one 1 GiB stream
// make a 4.7 MB file that claims 64 TiB. Sorting the ranges makes the check
// O(n log n); headers close together are read in one piece, and a header
// that is not there is left for ReadEntryChunks to report, as before.
bool TZipReader::FindEntryData()
{
    const size_t n = Locations_.size();
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
    const auto before = [this](uint32_t a, uint32_t b) {
        const uint64_t x = Locations_[a].HeaderOffset, y = Locations_[b].HeaderOffset;
        return x < y || (x == y && a < b);  // entries at one offset in directory order
    };
    // Writers list entries in the order of their data: mostly nothing to sort.
    if (!std::is_sorted(order.begin(), order.end(), before)) std::sort(order.begin(), order.end(), before);
    std::vector<uint8_t> window(kChunkBytes);
    uint64_t windowStart = 0, windowEnd = 0;  // the headers read in one piece
    uint64_t reach = 0;  // the end of the ranges so far
    uint32_t furthest = 0;  // the entry whose range ends there
    for (size_t k = 0; k < n; ++k) {
        Location& loc = Locations_[order[k]];
        const uint64_t at = loc.HeaderOffset;
        if (k > 0 && at < reach)
            return Fail(ZipError::Damaged, Translate("ZipArchive", "压缩文件已损坏：") + Path_,
                        "damaged archive: entries " + Quoted(Entries_[furthest].Name) + " and " +
                            Quoted(Entries_[order[k]].Name) + " overlap (they share data)");
        if (at < windowStart || at + kLocalBytes > windowEnd) {
            // As many of the next fixed headers as one piece holds (the name
            // and extra field are not needed). Every header ends before the
            // directory.
            uint64_t to = at + kLocalBytes;
            for (size_t j = k + 1; j < n; ++j) {
                const uint64_t next = Locations_[order[j]].HeaderOffset + kLocalBytes;
                if (next - at > window.size()) break;
                to = std::max(to, next);
            }
            windowStart = at;
            windowEnd = ReadAt(Fd_, at, window.data(), static_cast<size_t>(to - at)) ? to : at;
        }
        uint64_t headerEnd = at + kLocalBytes;
        loc.DataStart = 0;
        if (at + kLocalBytes <= windowEnd) {
            const uint8_t* h = window.data() + (at - windowStart);
            if (Le32(h) == kSigLocal) {
                headerEnd += Le16(h + 26) + Le16(h + 28);
                loc.DataStart = headerEnd;
            }
        }
        const uint64_t end = headerEnd + Entries_[order[k]].CompressedSize;
        if (end > reach) {
            reach = end;
            furthest = order[k];
        }
    }
    return true;
}

bool TZipReader::ReadEntryChunks(int32_t index, ChunkSink sink, void* context)
{
    Error_ = ZipError::None;
    ErrorText_.clear();
    Reason_.clear();
    if (Fd_ < 0) return Fail(ZipError::NoSuchEntry, Translate("ZipArchive", "压缩文件没有打开"), "no archive is open");
    if (index < 0 || index >= EntryCount())
        return Fail(
            ZipError::NoSuchEntry,
            FormatArgs(Translate("ZipArchive", "压缩文件中没有第 %1 个条目：%2"), {std::to_string(index), Path_}),
            "no entry " + std::to_string(index));
    const ZipEntryInfo& e = Entries_[static_cast<size_t>(index)];
    const Location& loc = Locations_[static_cast<size_t>(index)];
    const std::string damaged = Translate("ZipArchive", "压缩文件中的条目已损坏：") + e.Name;
    const std::string entry = "entry " + Quoted(e.Name);
    if (loc.Flags & 1)
        return Fail(ZipError::Damaged, Translate("ZipArchive", "压缩文件中的条目已加密，不能读取：") + e.Name,
                    entry + " is encrypted");
    if (loc.Method != 0 && loc.Method != Z_DEFLATED)
        return Fail(ZipError::Damaged, Translate("ZipArchive", "压缩文件中的条目的压缩方式不支持：") + e.Name,
                    entry + " uses compression method " + std::to_string(loc.Method) +
                        " (only stored and Deflate entries are read)");
    if (e.Size > MostPlainBytes(loc.Method, e.CompressedSize))
        return Fail(ZipError::Damaged, damaged, entry + " is damaged: its size cannot come from its compressed data");
    if (loc.DataStart == 0)
        return Fail(ZipError::Damaged, damaged, entry + " is damaged: no local header where the directory says");
    const uint64_t dataStart = loc.DataStart;
    if (dataStart > DirectoryStart_ || DirectoryStart_ - dataStart < e.CompressedSize)
        return Fail(ZipError::Damaged, damaged, entry + " is damaged: its data runs into the directory");

    try {
        In_.resize(kChunkBytes);
        Out_.resize(kChunkBytes);
    } catch (const std::bad_alloc&) {
        return Fail(ZipError::NoMemory, HistoryText(kMsgFileNoMemory), kNoMemoryReason);
    }
    const std::string unreadable = entry + " cannot be read";
    uLong crc = crc32(0, nullptr, 0);
    uint64_t done = 0;
    uint64_t at = dataStart;
    uint64_t left = e.CompressedSize;

    if (loc.Method == 0) {
        if (e.CompressedSize != e.Size)
            return Fail(ZipError::Damaged, damaged, entry + " is damaged: stored, but its two sizes differ");
        while (left > 0) {
            const size_t n = static_cast<size_t>(left < kChunkBytes ? left : kChunkBytes);
            if (!ReadAt(Fd_, at, In_.data(), n)) return Fail(ZipError::Damaged, damaged, unreadable);
            at += n;
            left -= n;
            crc = crc32(crc, In_.data(), static_cast<uInt>(n));
            if (!sink(context, In_.data(), n)) return false;
        }
        done = e.Size;
    } else {
        z_stream z{};
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            return Fail(ZipError::NoMemory, HistoryText(kMsgFileNoMemory), kNoMemoryReason);
        bool ok = true, stopped = false, finished = false, readFailed = false, tooMuch = false;
        while (ok && !finished) {
            if (z.avail_in == 0 && left > 0) {
                const size_t n = static_cast<size_t>(left < kChunkBytes ? left : kChunkBytes);
                if (!ReadAt(Fd_, at, In_.data(), n)) {
                    ok = false;
                    readFailed = true;
                    break;
                }
                at += n;
                left -= n;
                z.next_in = In_.data();
                z.avail_in = static_cast<uInt>(n);
            }
            z.next_out = Out_.data();
            z.avail_out = static_cast<uInt>(Out_.size());
            const int rc = inflate(&z, Z_NO_FLUSH);
            const size_t produced = Out_.size() - z.avail_out;
            if (rc == Z_STREAM_END)
                finished = true;
            else if (rc != Z_OK && !(rc == Z_BUF_ERROR && (z.avail_in > 0 || left > 0)))
                ok = false;
            // More than the header promised: stop before handing it over.
            if (produced > e.Size - done) {
                ok = false;
                tooMuch = true;
            }
            if (!ok || produced == 0) continue;
            done += produced;
            crc = crc32(crc, Out_.data(), static_cast<uInt>(produced));
            if (!sink(context, Out_.data(), produced)) {
                stopped = true;
                break;
            }
        }
        inflateEnd(&z);
        if (stopped) return false;
        if (readFailed) return Fail(ZipError::Damaged, damaged, unreadable);
        if (tooMuch) return Fail(ZipError::Damaged, damaged, entry + " is damaged: it holds more data than its size");
        if (!ok) return Fail(ZipError::Damaged, damaged, entry + " is damaged: its Deflate data is broken");
    }
    if (done != e.Size) return Fail(ZipError::Damaged, damaged, entry + " is damaged: its data ends before its size");
    if (crc != loc.Crc) return Fail(ZipError::Damaged, damaged, entry + " is damaged: its CRC does not match its data");
    return true;
}

bool TZipReader::ReadEntry(int32_t index, std::vector<uint8_t>& out, uint64_t maxSize)
{
    out = std::vector<uint8_t>();
    if (Fd_ < 0) return Fail(ZipError::NoSuchEntry, Translate("ZipArchive", "压缩文件没有打开"), "no archive is open");
    if (index < 0 || index >= EntryCount())
        return Fail(
            ZipError::NoSuchEntry,
            FormatArgs(Translate("ZipArchive", "压缩文件中没有第 %1 个条目：%2"), {std::to_string(index), Path_}),
            "no entry " + std::to_string(index));
    const ZipEntryInfo& e = Entries_[static_cast<size_t>(index)];
    // Too large to decode in one piece: the loader's text for a file it
    // cannot hold in memory.
    if (e.Size > maxSize)
        return Fail(
            ZipError::TooLarge, HistoryText(kMsgFileNoMemory),
            "entry " + Quoted(e.Name) + " is too large to read in one piece (" + std::to_string(e.Size) + " bytes)");
    // The claimed size is only a hint: reserve no more than the compressed
    // bytes can plausibly give, and let real data grow the buffer.
    const uint64_t hint = std::min<uint64_t>(e.Size, e.CompressedSize * 8 + kChunkBytes);
    bool noMemory = false;
    try {
        out.reserve(static_cast<size_t>(hint));
    } catch (const std::bad_alloc&) {
        noMemory = true;
    }
    const bool ok = !noMemory && ReadEntryChunks(index, [&](const uint8_t* data, size_t n) {
        try {
            out.insert(out.end(), data, data + n);
            return true;
        } catch (const std::bad_alloc&) {
            noMemory = true;
            return false;
        }
    });
    if (ok) return true;
    out = std::vector<uint8_t>();
    if (noMemory) return Fail(ZipError::NoMemory, HistoryText(kMsgFileNoMemory), kNoMemoryReason);
    return false;
}

}  // namespace klb
