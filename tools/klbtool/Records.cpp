// klbtool export and info: the records of a raw segment or of every entry of
// a recording archive, decoded with the workstation's own reader and decoder.
//
// Entries are streamed: they are read piece by piece and decoded with the
// carry-over rule of the live acquisition cycle (only an unfinished frame or
// event line waits for the next piece), and records are printed as they come,
// so memory does not depend on an entry's size. A fault found at the end of
// an entry (its CRC) is reported after the records already printed.

#include "decode/Lasernode.h"
#include "record/FilePaths.h"
#include "record/History.h"
#include "record/ZipArchive.h"
#include "tools/klbtool/Commands.h"
#include "tools/klbtool/RecordStream.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace klbtool {

void Out::PutInt(int64_t v)
{
    Put({});
    char num[24];
    const auto r = std::to_chars(num, num + sizeof num, v);
    buf_.append(num, r.ptr);
}

bool Out::Flush()
{
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), stdout) != buf_.size()) failed_ = true;
    buf_.clear();
    if (std::fflush(stdout) != 0) failed_ = true;
    return !failed_;
}

std::string Printable(std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    auto escape = [&](unsigned char c) {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            if (c == '\\') out += '\\';
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A whole, shortest-form UTF-8 sequence of a character from U+00A0 on.
        size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        uint32_t cp = len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
        for (size_t k = 1; k < len; ++k) {
            const auto d = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
            if ((d & 0xC0) != 0x80) {
                len = 0;
                break;
            }
            cp = (cp << 6) | (d & 0x3Fu);
        }
        const bool ok = len > 0 && cp >= 0xA0 && !(len == 3 && cp < 0x800) && !(len == 4 && cp < 0x10000) &&
                        !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF;
        if (!ok) {
            escape(c);
            ++i;
            continue;
        }
        out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

namespace {

// CSV field: quoted when it holds a separator, a quote or a line break
// (after Printable, only a separator or a quote can remain).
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

// Decodes one entry piece by piece and prints what it finds.
class EntryPrinter {
public:
    EntryPrinter(Out& out, bool exportAll, std::string field, int32_t disMax)
        : out_(out),
          exportAll_(exportAll),
          field_(std::move(field)),
          pieces_(disMax, [this](const LaserNode* nodes, int32_t count) { return Print(nodes, count); })
    {
    }

    void Feed(const uint8_t* data, size_t count)
    {
        bytes_ += count;
        pieces_.Feed(data, count);
    }

    // The end of the entry: what is still held is all there is.
    void Finish()
    {
        pieces_.Finish();
        if (exportAll_) return;
        out_.Put(field_);
        out_.Put(",");
        out_.PutInt(static_cast<int64_t>(bytes_));
        out_.Put(",");
        out_.PutInt(records_);
        out_.Put("\n");
    }

private:
    bool Print(const LaserNode* nodes, int32_t k)
    {
        if (exportAll_) {
            for (int32_t i = 0; i < k; ++i) {
                const LaserNode& n = nodes[i];
                out_.Put(field_);
                const int64_t values[] = {records_ + i, n.TypeCode, n.Channel, n.Aux, n.Distance, n.Extra, n.Stamp,
                                          n.Size};
                for (int64_t v : values) {
                    out_.Put(",");
                    out_.PutInt(v);
                }
                out_.Put("\n");
            }
        }
        records_ += k;
        return true;
    }

    Out& out_;
    bool exportAll_;
    std::string field_;
    PieceDecoder pieces_;
    uint64_t bytes_ = 0;
    int64_t records_ = 0;
};

int Fail(Out& out, const std::string& path, const std::string& why)
{
    out.Flush();
    std::fprintf(stderr, "klbtool: %s: %s\n", Printable(path).c_str(), Printable(why).c_str());
    return kExitFile;
}

int Run(bool exportAll, const std::string& path, int32_t disMax)
{
    Out out;
    const char* header = exportAll ? "entry,index,TypeCode,Channel,Aux,Distance,Extra,Stamp,Size\n"
                                   : "entry,bytes,records\n";
    try {
        if (klb::IsArchivePath(path)) {
            klb::TZipReader zip;
            if (!zip.Open(path)) {
                std::fprintf(stderr, "klbtool: %s\n", Printable(zip.ErrorText()).c_str());
                return kExitFile;
            }
            out.Put(header);
            for (int32_t i = 0; i < zip.EntryCount(); ++i) {
                const std::string& name = zip.Entries()[static_cast<size_t>(i)].Name;
                EntryPrinter printer(out, exportAll, CsvField(Printable(name)), disMax);
                const bool ok = zip.ReadEntryChunks(i, [&](const uint8_t* data, size_t n) {
                    printer.Feed(data, n);
                    return true;
                });
                if (!ok) return Fail(out, path, zip.ErrorText());
                printer.Finish();
            }
        } else {
            // The header waits until the file has been opened.
            out.Pending(header);
            EntryPrinter printer(out, exportAll, CsvField(Printable(klb::ExtractFileName(path))), disMax);
            const klb::ReadFileStatus st = klb::ReadFileChunks(path, [&](const uint8_t* data, size_t n) {
                printer.Feed(data, n);
                return true;
            });
            if (st != klb::ReadFileStatus::Ok) {
                // Nothing but the header was printed for a file that could not be opened.
                const char* why = st == klb::ReadFileStatus::Missing      ? "file does not exist"
                                  : st == klb::ReadFileStatus::NotRegular ? "not a regular file (only regular files are read)"
                                  : st == klb::ReadFileStatus::NoMemory   ? klb::kMsgFileNoMemory
                                                                          : "cannot read file";
                return Fail(out, path, why);
            }
            printer.Finish();
            out.Put({});
        }
    } catch (const std::bad_alloc&) {
        return Fail(out, path, klb::kMsgFileNoMemory);
    }
    if (!out.Flush()) {
        std::fprintf(stderr, "klbtool: writing the output failed\n");
        return kExitFile;
    }
    return kExitOk;
}

int Parse(bool exportAll, int argc, char** argv)
{
    std::string path;
    int32_t disMax = 30000;
    for (int i = 0; i < argc; ++i) {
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
                std::fprintf(stderr, "klbtool: --dismax: '%s' is not a number from 0 to 2147483647\n",
                             Printable(argv[i]).c_str());
                return kExitUsage;
            }
            disMax = n;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "klbtool: unknown option '%s'\n", Printable(arg).c_str());
            return kExitUsage;
        } else if (path.empty()) {
            path = arg;
        } else {
            std::fputs("klbtool: more than one file given\n", stderr);
            return kExitUsage;
        }
    }
    if (path.empty()) {
        std::fputs("klbtool: no file given\n", stderr);
        return kExitUsage;
    }
    return Run(exportAll, path, disMax);
}

}  // namespace

int RunExport(int argc, char** argv) { return Parse(true, argc, argv); }
int RunInfo(int argc, char** argv) { return Parse(false, argc, argv); }

}  // namespace klbtool
