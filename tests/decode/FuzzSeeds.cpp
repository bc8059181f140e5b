// Writes the fuzzer's seed corpus: small streams of every frame kind, event
// lines and the awkward joins between them, each behind the 3-byte header
// (capacity, limit selector) the fuzz target reads first.

#include "tests/support/FrameBytes.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace klbtest;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus-dir>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const Bytes header{40, 0x80, 9};  // 40 slots, limit 30000
    const Bytes seeds[] = {
        Cat({Frame3(0, 129), Frame3(7, 32767), Frame3(1, 30001)}),
        Cat({Frame4(18, 0), Frame4(4000, 5768), Frame4(4095, 5759), Frame4(7, 5770)}),
        Cat({Frame5(1, 400, 500), Frame5(0, 16383, 0xC005)}),
        Cat({Text("#CARTF4,12,0x1A,300,7\r\n"), Frame3(0, 1), Text("#CARTE5,1,2,3,4\r\n"), {0x00}, Frame3(1, 2)}),
        Text("#CARTE0,5,6\r\n#CARTE1,7,8,9,10\r\n#CARTE5,#CARTFF,x12345678, 1 2 ,3"),
        Cat({{0x80, 0x80, 0x30, 0x81}, Frame3(0, 5), {0x10, 0x02}}),
        Cat({Text("#CARTE2,2147483648,0xFFFFFFFF,99999999999,12\n"), Frame4(1, 2), Frame5(0, 1, 1)}),
    };
    int index = 0;
    for (const Bytes& seed : seeds) {
        std::ofstream out(dir / ("seed" + std::to_string(index++)), std::ios::binary);
        out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
        out.write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
    }
    return 0;
}
