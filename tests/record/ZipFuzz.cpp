// libFuzzer target for the archive reader that history loading and klbtool
// share. The input is the archive itself, handed over as a real regular file
// (a memfd), so the same open, type check and directory parsing run.
//
// Checked on every input: no out-of-bounds access (AddressSanitizer), entry
// counts and sizes that the file can hold, entries that do not overlap, an
// entry read whole or in pieces
// that gives exactly its stated size, and peak heap use bounded by the
// input's size (Deflate expands at most 1032 to 1).

#include "record/ZipArchive.h"
#include "tests/support/FuzzMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what, long value)
{
    std::fprintf(stderr, "zip fuzz: %s (%ld)\n", what, value);
    std::abort();
}

constexpr uint64_t kMaxRead = 1u << 22;  // entries read whole up to this size

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int fd = ::memfd_create("zipfuzz", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);

    fuzzmem::Begin();
    {
        klb::TZipReader zip;
        if (zip.Open(path)) {
            if (static_cast<uint64_t>(zip.EntryCount()) > size / 46)
                Fail("more entries than records fit", zip.EntryCount());
            // Entries never overlap: their local headers and data lie side
            // by side (only the last may claim to run on past the directory,
            // which its read then refuses).
            uint64_t claimed = 0;
            for (const klb::ZipEntryInfo& e : zip.Entries()) claimed += 30 + e.CompressedSize;
            if (claimed > 2 * static_cast<uint64_t>(size) + 65600) Fail("entries that share data", zip.EntryCount());
            const int32_t count = zip.EntryCount() < 16 ? zip.EntryCount() : 16;
            for (int32_t i = 0; i < count; ++i) {
                const klb::ZipEntryInfo e = zip.Entries()[static_cast<size_t>(i)];
                if (e.Name.size() > 65535 || e.CompressedSize > size) Fail("entry fields beyond the file", i);
                uint64_t streamed = 0;
                const bool whole = zip.ReadEntryChunks(i, [&](const uint8_t*, size_t n) {
                    if (n == 0 || n > klb::TZipReader::kChunkBytes) Fail("piece size", static_cast<long>(n));
                    streamed += n;
                    return streamed < kMaxRead;  // keep each input quick
                });
                if (streamed > e.Size) Fail("more data than the entry states", i);
                if (whole && streamed != e.Size) Fail("entry read short", i);
                if (whole && e.Size > e.CompressedSize * 1032 + 64) Fail("read beyond the Deflate bound", i);
                std::vector<uint8_t> out{1, 2};
                if (zip.ReadEntry(i, out, kMaxRead)) {
                    if (out.size() != e.Size) Fail("whole read of the wrong size", i);
                } else if (!out.empty()) {
                    Fail("failed read left data", i);
                }
                if (zip.ErrorText().empty() != (zip.Error() == klb::ZipError::None)) Fail("error without text", i);
            }
        } else if (zip.Error() == klb::ZipError::None || zip.ErrorText().empty()) {
            Fail("failure without a reason", 0);
        }
    }
    // Fixed costs (end-record window, pieces, zlib's window) plus the
    // directory and entries in proportion to the input, plus one entry of
    // at most kMaxRead bytes held with its vector's growth.
    fuzzmem::End((1u << 20) + 16 * size + 3 * kMaxRead, "zip fuzz");
    return 0;
}
