#include "record/ZipArchive.h"

#include "record/FilePaths.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <algorithm>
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

// Offset of the central directory of the archive open on fd (size bytes), or
// size when it cannot be found. Appending rewrites the file from there on.
uint64_t CentralDirectoryOffset(int fd, uint64_t size)
{
    const uint64_t span = size < 65557 ? size : 65557;  // record + largest comment
    if (span < 22) return size;
    std::vector<uint8_t> tail(span);
    if (!ReadAt(fd, size - span, tail.data(), span)) return size;
    for (size_t i = span - 22 + 1; i-- > 0;) {
        const uint8_t* p = tail.data() + i;
        if (Le32(p) != 0x06054b50) continue;
        uint64_t cd = Le32(p + 16);
        if (cd == 0xFFFFFFFFu && i >= 20 && Le32(p - 20) == 0x07064b50) {
            const uint64_t rec = Le64(p - 20 + 8);
            uint8_t z64[56];
            if (rec + sizeof z64 <= size && ReadAt(fd, rec, z64, sizeof z64) && Le32(z64) == 0x06064b50)
                cd = Le64(z64 + 48);
        }
        return cd <= size ? cd : size;
    }
    return size;
}

// What an append may overwrite: everything from the central directory on.
struct ArchiveTail {
    bool existed = false;
    uint64_t size = 0;
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
};

bool SaveTail(const std::string& zipPath, ArchiveTail& tail, std::string& error)
{
    const int fd = ::open(zipPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "无法打开压缩包：" + ErrnoText(errno);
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
    if (!ok) error = "无法读取压缩包：" + ErrnoText(errno);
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

bool HasNonAscii(const std::string& s)
{
    for (unsigned char c : s)
        if (c >= 0x80) return true;
    return false;
}

}  // namespace

bool AddFileToZip(const std::string& zipPath, const std::string& filePath, const std::string& entryName,
                  std::string& error, int level)
{
    error.clear();
    const int in = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = "无法打开文件：" + ErrnoText(errno);
        return false;
    }
    struct stat st;
    if (::fstat(in, &st) != 0) {
        error = "无法读取文件：" + ErrnoText(errno);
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
        error = exists ? "无法打开压缩包（已损坏或不可写）" : "无法创建压缩包";
        if (err) error += "：" + ErrnoText(err);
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
    int rc = zipOpenNewFileInZip4_64(zf, entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                     level, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                     nullptr, 0, madeBy, flags, 1);
    bool ok = rc == ZIP_OK;
    if (!ok) error = "无法在压缩包中建立条目";

    if (ok) {
        std::vector<uint8_t> chunk(1u << 20);
        for (;;) {
            const ssize_t n = ::read(in, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = "读取文件失败：" + ErrnoText(errno);
                ok = false;
                break;
            }
            if (n == 0) break;
            errno = 0;
            if (zipWriteInFileInZip(zf, chunk.data(), static_cast<unsigned>(n)) != ZIP_OK) {
                error = "写入压缩包失败";
                if (errno) error += "：" + ErrnoText(errno);
                ok = false;
                break;
            }
        }
        errno = 0;
        if (zipCloseFileInZip(zf) != ZIP_OK && ok) {
            error = "写入压缩包失败";
            if (errno) error += "：" + ErrnoText(errno);
            ok = false;
        }
    }
    ::close(in);
    errno = 0;
    if (zipClose(zf, nullptr) != ZIP_OK && ok) {
        error = "写入压缩包失败";
        if (errno) error += "：" + ErrnoText(errno);
        ok = false;
    }
    if (!ok) RestoreTail(zipPath, tail);
    return ok;
}

// ---------------------------------------------------------------------------

TZipReader::~TZipReader() { Close(); }

void TZipReader::Close()
{
    if (Handle_) unzClose(static_cast<unzFile>(Handle_));
    Handle_ = nullptr;
    Entries_.clear();
    Positions_.clear();
}

bool TZipReader::Fail(ZipError error, std::string text)
{
    Error_ = error;
    ErrorText_ = std::move(text);
    return false;
}

bool TZipReader::Open(const std::string& path)
{
    Close();
    Path_ = path;
    Error_ = ZipError::None;
    ErrorText_.clear();

    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return Fail(ZipError::Missing, "压缩文件不存在：" + path);
        return Fail(ZipError::Unreadable, "压缩文件无法读取：" + path + "（" + ErrnoText(errno) + "）");
    }
    if (S_ISDIR(st.st_mode)) return Fail(ZipError::Unreadable, "不是文件：" + path);
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return Fail(ZipError::Unreadable, "压缩文件无法读取：" + path + "（" + ErrnoText(errno) + "）");
        ::close(fd);
    }

    unzFile uf = unzOpen64(path.c_str());
    if (!uf) return Fail(ZipError::Damaged, "压缩文件已损坏或不是ZIP文件：" + path);
    Handle_ = uf;

    std::vector<char> name(65536);
    int rc = unzGoToFirstFile(uf);
    while (rc == UNZ_OK) {
        unz_file_info64 fi;
        if (unzGetCurrentFileInfo64(uf, &fi, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0)
            != UNZ_OK)
            break;
        unz64_file_pos pos;
        if (unzGetFilePos64(uf, &pos) != UNZ_OK) break;
        ZipEntryInfo e;
        e.Name.assign(name.data(), std::min<size_t>(fi.size_filename, name.size() - 1));
        e.Size = fi.uncompressed_size;
        e.CompressedSize = fi.compressed_size;
        Entries_.push_back(std::move(e));
        Positions_.emplace_back(pos.pos_in_zip_directory, pos.num_of_file);
        rc = unzGoToNextFile(uf);
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE) {
        Close();
        return Fail(ZipError::Damaged, "压缩文件已损坏：" + path);
    }
    return true;
}

bool TZipReader::ReadEntry(int32_t index, std::vector<uint8_t>& out, uint64_t maxSize)
{
    out.clear();
    if (!Handle_) return Fail(ZipError::NoSuchEntry, "压缩文件没有打开");
    if (index < 0 || index >= EntryCount())
        return Fail(ZipError::NoSuchEntry, "压缩文件中没有第 " + std::to_string(index) + " 个条目：" + Path_);
    auto uf = static_cast<unzFile>(Handle_);
    const ZipEntryInfo& e = Entries_[static_cast<size_t>(index)];
    unz64_file_pos pos{Positions_[static_cast<size_t>(index)].first, Positions_[static_cast<size_t>(index)].second};
    if (unzGoToFilePos64(uf, &pos) != UNZ_OK) return Fail(ZipError::Damaged, "压缩文件已损坏：" + Path_);
    if (e.Size > maxSize)
        return Fail(ZipError::TooLarge, "压缩文件中的条目太大，不能载入：" + e.Name + "（" +
                                            std::to_string(e.Size) + " 字节）");
    try {
        out.resize(static_cast<size_t>(e.Size));
    } catch (const std::bad_alloc&) {
        out = std::vector<uint8_t>();
        return Fail(ZipError::NoMemory, "申请内存失败，不能载入条目：" + e.Name);
    }
    if (unzOpenCurrentFile(uf) != UNZ_OK) {
        out = std::vector<uint8_t>();
        return Fail(ZipError::Damaged, "压缩文件中的条目无法解压：" + e.Name);
    }
    uint64_t done = 0;
    bool ok = true;
    while (done < e.Size) {
        const uint64_t left = e.Size - done;
        const unsigned chunk = static_cast<unsigned>(left < (1u << 26) ? left : (1u << 26));
        const int n = unzReadCurrentFile(uf, out.data() + done, chunk);
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<uint64_t>(n);
    }
    if (ok) {
        // The stored size must be the real size: no data may follow.
        uint8_t extra;
        if (unzReadCurrentFile(uf, &extra, 1) != 0) ok = false;
    }
    const int closeRc = unzCloseCurrentFile(uf);  // checks the CRC after a full read
    if (!ok || closeRc != UNZ_OK) {
        out = std::vector<uint8_t>();
        return Fail(ZipError::Damaged, "压缩文件中的条目已损坏：" + e.Name);
    }
    return true;
}

}  // namespace klb
