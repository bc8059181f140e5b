// klbtool: prints the records of a recorded raw segment or of every entry of
// a recording archive, with the workstation's own archive reader and decoder.
//
//   klbtool export FILE [--dismax N]   CSV of every record
//   klbtool info FILE [--dismax N]     entries with their sizes and record counts
//
// FILE is an archive when its extension is ".zip" in any case (the rule the
// workstation's open dialog follows); anything else is a raw segment.
// Exit codes: 0 success, 1 a file could not be read, 2 bad arguments.

#include "decode/Lasernode.h"
#include "record/FilePaths.h"
#include "record/History.h"
#include "record/ZipArchive.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kExitFile = 1;
constexpr int kExitUsage = 2;

void Usage()
{
    std::fputs("usage: klbtool export FILE [--dismax N]\n"
               "       klbtool info FILE [--dismax N]\n"
               "  export  prints every record as CSV: entry,index,TypeCode,Channel,Aux,Distance,Extra,Stamp,Size\n"
               "  info    prints every entry as CSV: entry,bytes,records\n"
               "  FILE    a recording archive (*.zip, any case) or a raw segment file\n"
               "  --dismax N  distance limit of the decoder in cm (default 30000)\n",
               stderr);
}

// Buffered standard output; reports a failed write at the end.
class Out {
public:
    ~Out() { Flush(); }
    void Put(std::string_view s)
    {
        buf_.append(s);
        if (buf_.size() >= (1u << 16)) Flush();
    }
    void PutInt(int64_t v)
    {
        char num[24];
        const auto r = std::to_chars(num, num + sizeof num, v);
        buf_.append(num, r.ptr);
    }
    bool Flush()
    {
        if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), stdout) != buf_.size()) failed_ = true;
        buf_.clear();
        if (std::fflush(stdout) != 0) failed_ = true;
        return !failed_;
    }

private:
    std::string buf_;
    bool failed_ = false;
};

// CSV field: quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& s)
{
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    q += '"';
    return q;
}

struct Source {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Decodes one entry exactly as the workstation's history loader does: one
// call over the whole buffer into an array of one record per 3 bytes plus one.
bool Decode(const std::vector<uint8_t>& bytes, int32_t disMax, std::vector<LaserNode>& nodes, int32_t& count)
{
    const int32_t capacity = klb::EnlargedCapacity(0, bytes.size());
    try {
        nodes.resize(static_cast<size_t>(capacity));
    } catch (const std::bad_alloc&) {
        return false;
    }
    static const TLaserDecode decoder(3);
    count = decoder.DecodeStream(nodes.data(), capacity, bytes.data(), static_cast<int32_t>(bytes.size()), disMax);
    return true;
}

int Run(bool exportAll, const std::string& path, int32_t disMax)
{
    Out out;
    auto header = [&] {
        if (exportAll)
            out.Put("entry,index,TypeCode,Channel,Aux,Distance,Extra,Stamp,Size\n");
        else
            out.Put("entry,bytes,records\n");
    };

    auto emit = [&](const std::string& name, const std::vector<uint8_t>& bytes) -> bool {
        std::vector<LaserNode> nodes;
        int32_t count = 0;
        if (!Decode(bytes, disMax, nodes, count)) {
            out.Flush();
            std::fprintf(stderr, "klbtool: %s: %s: out of memory\n", path.c_str(), name.c_str());
            return false;
        }
        const std::string field = CsvField(name);
        if (!exportAll) {
            out.Put(field);
            out.Put(",");
            out.PutInt(static_cast<int64_t>(bytes.size()));
            out.Put(",");
            out.PutInt(count);
            out.Put("\n");
            return true;
        }
        for (int32_t i = 0; i < count; ++i) {
            const LaserNode& n = nodes[static_cast<size_t>(i)];
            out.Put(field);
            const int64_t values[] = {i, n.TypeCode, n.Channel, n.Aux, n.Distance, n.Extra, n.Stamp, n.Size};
            for (int64_t v : values) {
                out.Put(",");
                out.PutInt(v);
            }
            out.Put("\n");
        }
        return true;
    };

    if (klb::IsArchivePath(path)) {
        klb::TZipReader zip;
        if (!zip.Open(path)) {
            std::fprintf(stderr, "klbtool: %s\n", zip.ErrorText().c_str());
            return kExitFile;
        }
        header();
        for (int32_t i = 0; i < zip.EntryCount(); ++i) {
            std::vector<uint8_t> bytes;
            if (!zip.ReadEntry(i, bytes)) {
                out.Flush();
                std::fprintf(stderr, "klbtool: %s: %s\n", path.c_str(), zip.ErrorText().c_str());
                return kExitFile;
            }
            if (!emit(zip.Entries()[static_cast<size_t>(i)].Name, bytes)) return kExitFile;
        }
    } else {
        std::vector<uint8_t> bytes;
        const klb::ReadFileStatus st = klb::ReadWholeFile(path, bytes);
        if (st != klb::ReadFileStatus::Ok) {
            const char* why = st == klb::ReadFileStatus::Missing      ? "file does not exist"
                              : st == klb::ReadFileStatus::NoMemory   ? "file too large to load"
                                                                      : "cannot read file";
            std::fprintf(stderr, "klbtool: %s: %s\n", path.c_str(), why);
            return kExitFile;
        }
        header();
        if (!emit(klb::ExtractFileName(path), bytes)) return kExitFile;
    }
    if (!out.Flush()) {
        std::fprintf(stderr, "klbtool: writing the output failed\n");
        return kExitFile;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        Usage();
        return kExitUsage;
    }
    const std::string command = argv[1];
    if (command != "export" && command != "info") {
        std::fprintf(stderr, "klbtool: unknown command '%s'\n", command.c_str());
        Usage();
        return kExitUsage;
    }
    std::string path;
    int32_t disMax = 30000;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dismax") {
            if (i + 1 >= argc) {
                std::fputs("klbtool: --dismax needs a number\n", stderr);
                return kExitUsage;
            }
            const std::string_view v = argv[++i];
            int32_t n = 0;
            const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
            if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size() || n < 0) {
                std::fprintf(stderr, "klbtool: --dismax: '%s' is not a number from 0 to 2147483647\n", argv[i]);
                return kExitUsage;
            }
            disMax = n;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "klbtool: unknown option '%s'\n", arg.c_str());
            return kExitUsage;
        } else if (path.empty()) {
            path = arg;
        } else {
            std::fprintf(stderr, "klbtool: more than one file given\n");
            return kExitUsage;
        }
    }
    if (path.empty()) {
        Usage();
        return kExitUsage;
    }
    return Run(command == "export", path, disMax);
}
