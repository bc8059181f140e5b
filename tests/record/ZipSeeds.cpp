// Writes the archive fuzzer's seed corpus: small archives of every shape the
// reader knows (stored, Deflate, Zip64 records, a stub in front, no entries,
// odd names) and a few that lie in their headers.

#include "tests/record/ZipCraft.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus-dir>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    using zc::Build;
    const zc::Bytes text{'#', 'C', 'A', 'R', 'T', 'E', '5', ',', '1', ',', '2', ',', '3', ',', '4', '\r', '\n'};
    const zc::Bytes zeros(3000, 0), frames{0x30, 0x01, 0x81, 0x22, 0x05, 0x83};
    zc::Layout z64, shifted, fewer, shared;
    z64.Zip64End = true;
    shared.SharedCopies = 3;
    zc::Entry quoted{"q.000", frames};
    quoted.HeaderAt = 30 + 5;
    shifted.Prefix = zc::Bytes(40, 'M');
    fewer.CountDelta = -1;
    const zc::Bytes seeds[] = {
        Build({{"run.000", frames}, {"run.txt", text, true}}),
        Build({{"z.000", zeros, true}}),
        Build({{"a.000", frames, false, -1, true}, {"b.000", text, true, -1, true}}, z64),
        Build({{"s.000", frames}}, shifted),
        Build({}),
        Build({{"a\x1b[1m\x07.000", text}, {std::string("b\0c", 3), frames}}),
        Build({{"lie.000", zeros, true, 0x7FFFFFF0}}),
        Build({{"e0", frames}, {"e1", frames}}, fewer),
        Build({{"x.000", zeros, true}}, shared),
        Build({{"a.000", zc::LocalRecord(quoted)}, quoted}),
    };
    int index = 0;
    for (const zc::Bytes& seed : seeds) {
        std::ofstream out(dir / ("seed" + std::to_string(index++) + ".zip"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
    }
    return 0;
}
