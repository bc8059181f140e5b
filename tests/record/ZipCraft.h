#pragma once
// Hand-made ZIP archives for the reader's hostile cases: every field can be
// set to what a crafted file might claim. Plain C++ and zlib, so the fuzz
// seed writer uses it too.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace zc {

using Bytes = std::vector<uint8_t>;

struct Entry {
    std::string Name;
    Bytes Data;              // the entry's plain bytes
    bool Deflate = false;    // method 8 (raw Deflate) instead of stored
    int64_t DeclaredSize = -1;  // size written into the headers; -1: the real one
    bool Zip64 = false;      // sizes and offset through a Zip64 extra field
    Bytes LocalExtra = {};   // more of an extra field in the local header only
    // >= 0: no local header and data of its own; the directory record points
    // at this offset (from the archive's start), where another entry's local
    // header or data lies: overlapping entries.
    int64_t HeaderAt = -1;
};

struct Layout {
    bool Zip64End = false;   // Zip64 end record and locator before the end record
    int64_t CountDelta = 0;  // added to the entry count of the end record(s)
    Bytes Prefix;            // bytes before the archive (a self-extractor's stub)
    bool ReverseDirectory = false;  // directory records in the opposite order to the data
    // The last entry's directory record repeated this many more times (named
    // NAME.1, NAME.2, ...), each pointing at its one local header and data:
    // a bomb of entries that share one stream, compressed only once here.
    int SharedCopies = 0;
};

inline void Put16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
inline void Put64(Bytes& b, uint64_t v)
{
    Put32(b, uint32_t(v));
    Put32(b, uint32_t(v >> 32));
}

inline Bytes RawDeflate(const Bytes& in)
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, in.size()) + 16);
    z.next_in = const_cast<uint8_t*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// What an entry's headers say of its data.
struct Packed {
    Bytes Data;
    uint32_t Crc = 0;
    uint64_t Size = 0;  // as declared
};

inline Packed Pack(const Entry& e)
{
    Packed p;
    p.Data = e.Deflate ? RawDeflate(e.Data) : e.Data;
    p.Crc = uint32_t(crc32(0, e.Data.data(), uInt(e.Data.size())));
    p.Size = e.DeclaredSize >= 0 ? uint64_t(e.DeclaredSize) : e.Data.size();
    return p;
}

// The entry's local header and data, as they lie in the archive.
inline Bytes LocalRecord(const Entry& e, const Packed& p)
{
    Bytes file;
    Put32(file, 0x04034b50);
    Put16(file, e.Zip64 ? 45 : 20);
    Put16(file, 0);
    Put16(file, e.Deflate ? 8 : 0);
    Put32(file, 0x00210000);  // 1980-01-01 00:00
    Put32(file, p.Crc);
    Put32(file, e.Zip64 ? 0xFFFFFFFFu : uint32_t(p.Data.size()));
    Put32(file, e.Zip64 ? 0xFFFFFFFFu : uint32_t(p.Size));
    Put16(file, uint32_t(e.Name.size()));
    Put16(file, uint32_t((e.Zip64 ? 20 : 0) + e.LocalExtra.size()));
    file.insert(file.end(), e.Name.begin(), e.Name.end());
    if (e.Zip64) {  // local Zip64 field: the two sizes only
        Put16(file, 1);
        Put16(file, 16);
        Put64(file, p.Size);
        Put64(file, p.Data.size());
    }
    file.insert(file.end(), e.LocalExtra.begin(), e.LocalExtra.end());
    file.insert(file.end(), p.Data.begin(), p.Data.end());
    return file;
}
inline Bytes LocalRecord(const Entry& e) { return LocalRecord(e, Pack(e)); }

// The entry's directory record (under `name`), pointing at `offset`.
inline Bytes CentralRecord(const Entry& e, const Packed& p, uint64_t offset, const std::string& name)
{
    const uint16_t version = e.Zip64 ? 45 : 20, method = e.Deflate ? 8 : 0;
    Bytes z64;
    if (e.Zip64) {
        Put16(z64, 1);
        Put16(z64, 24);
        Put64(z64, p.Size);
        Put64(z64, p.Data.size());
        Put64(z64, offset);
    }
    Bytes dir;
    Put32(dir, 0x02014b50);
    Put16(dir, 0x031E);
    Put16(dir, version);
    Put16(dir, 0);
    Put16(dir, method);
    Put32(dir, 0x00210000);
    Put32(dir, p.Crc);
    Put32(dir, e.Zip64 ? 0xFFFFFFFFu : uint32_t(p.Data.size()));
    Put32(dir, e.Zip64 ? 0xFFFFFFFFu : uint32_t(p.Size));
    Put16(dir, uint32_t(name.size()));
    Put16(dir, uint32_t(z64.size()));
    Put16(dir, 0);
    Put16(dir, 0);
    Put16(dir, 0);
    Put32(dir, 0100644u << 16);
    Put32(dir, e.Zip64 ? 0xFFFFFFFFu : uint32_t(offset));
    dir.insert(dir.end(), name.begin(), name.end());
    dir.insert(dir.end(), z64.begin(), z64.end());
    return dir;
}

inline Bytes Build(const std::vector<Entry>& entries, const Layout& layout = {})
{
    Bytes file = layout.Prefix;
    std::vector<Bytes> records;
    const size_t base = file.size();
    for (const Entry& e : entries) {
        const Packed p = Pack(e);
        const uint64_t offset = e.HeaderAt >= 0 ? uint64_t(e.HeaderAt) : file.size() - base;
        if (e.HeaderAt < 0) {
            const Bytes local = LocalRecord(e, p);
            file.insert(file.end(), local.begin(), local.end());
        }
        records.push_back(CentralRecord(e, p, offset, e.Name));
        if (&e == &entries.back())
            for (int k = 1; k <= layout.SharedCopies; ++k)
                records.push_back(CentralRecord(e, p, offset, e.Name + "." + std::to_string(k)));
    }
    if (layout.ReverseDirectory) std::reverse(records.begin(), records.end());
    Bytes dir;
    for (const Bytes& r : records) dir.insert(dir.end(), r.begin(), r.end());
    const uint64_t dirOffset = file.size() - base;
    const uint64_t count = uint64_t(int64_t(records.size()) + layout.CountDelta);
    file.insert(file.end(), dir.begin(), dir.end());
    if (layout.Zip64End) {
        const uint64_t recOffset = file.size() - base;
        Put32(file, 0x06064b50);
        Put64(file, 44);
        Put16(file, 0x031E);
        Put16(file, 45);
        Put32(file, 0);
        Put32(file, 0);
        Put64(file, count);
        Put64(file, count);
        Put64(file, dir.size());
        Put64(file, dirOffset);
        Put32(file, 0x07064b50);
        Put32(file, 0);
        Put64(file, recOffset);
        Put32(file, 1);
    }
    const bool big = layout.Zip64End;
    Put32(file, 0x06054b50);
    Put16(file, 0);
    Put16(file, 0);
    Put16(file, big ? 0xFFFF : uint32_t(count & 0xFFFF));
    Put16(file, big ? 0xFFFF : uint32_t(count & 0xFFFF));
    Put32(file, big ? 0xFFFFFFFFu : uint32_t(dir.size()));
    Put32(file, big ? 0xFFFFFFFFu : uint32_t(dirOffset));
    Put16(file, 0);
    return file;
}

}  // namespace zc
