// klbtool export and info: the records of a raw segment or of every entry of
// a recording archive, decoded with the workstation's own reader and decoder.
//
// Entries are streamed: they are read piece by piece and decoded with the
// carry-over rule of the live acquisition cycle (only an unfinished frame or
// event line waits for the next piece), and records are printed as they come,
// so memory does not depend on an entry's size. A fault found at the end of
// an entry (its CRC) is reported after the records already printed. The
// export decodes on the caller's thread and formats and writes its lines on
// threads of their own (ExportPipeline), in the order of the records.

#include "decode/Lasernode.h"
#include "record/FilePaths.h"
#include "record/History.h"
#include "record/ZipArchive.h"
#include "tools/klbtool/Commands.h"
#include "tools/klbtool/CsvLines.h"
#include "tools/klbtool/ExportPipeline.h"
#include "tools/klbtool/RecordStream.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace klbtool {

void Out::PutInt(int64_t v)
{
    Put({});
    char num[24];
    const auto r = std::to_chars(num, num + sizeof num, v);
    buf_.append(num, r.ptr);
}

void Out::PutBlock(std::string_view s)
{
    Put({});  // what is pending goes first
    if (!buf_.empty()) Flush();
    if (!s.empty() && std::fwrite(s.data(), 1, s.size(), stdout) != s.size()) failed_ = true;
}

bool Out::Flush()
{
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), stdout) != buf_.size()) failed_ = true;
    buf_.clear();
    if (std::fflush(stdout) != 0) failed_ = true;
    return !failed_;
}

namespace {

// Decodes one entry piece by piece and prints what it finds.
class EntryPrinter {
public:
    EntryPrinter(Out& out, ExportPipeline& pipeline, bool exportAll, std::string field, int32_t disMax)
        : out_(out),
          pipeline_(pipeline),
          exportAll_(exportAll),
          field_(std::move(field)),
          pieces_(
              disMax, [this](const LaserNode*, int32_t count) { return Print(count); },
              exportAll ? RecordRoom([this](int32_t count) { return pipeline_.Room(field_, records_, count); })
                        : RecordRoom())
    {
    }

    // False once the output failed (reading can stop).
    bool Feed(const uint8_t* data, size_t count)
    {
        bytes_ += count;
        return pieces_.Feed(data, count);
    }

    // The end of the entry: what is still held is all there is.
    void Finish()
    {
        pieces_.Finish();
        if (exportAll_) {
            pipeline_.EndBatch();
            return;
        }
        out_.Put(field_);
        out_.Put(",");
        out_.PutInt(static_cast<int64_t>(bytes_));
        out_.Put(",");
        out_.PutInt(records_);
        out_.Put("\n");
    }

private:
    bool Print(int32_t k)
    {
        if (exportAll_) pipeline_.Added(k);
        records_ += k;
        return !pipeline_.Failed();
    }

    Out& out_;
    ExportPipeline& pipeline_;
    bool exportAll_;
    std::string field_;
    uint64_t bytes_ = 0;
    int64_t records_ = 0;
    PieceDecoder pieces_;
};

int Fail(Out& out, ExportPipeline& pipeline, const std::string& path, const std::string& why)
{
    pipeline.Finish();  // the records decoded so far come before the message
    out.Flush();
    std::fprintf(stderr, "klbtool: %s: %s\n", Printable(path).c_str(), Printable(why).c_str());
    return kExitFile;
}

int Run(bool exportAll, const std::string& path, int32_t disMax)
{
    Out out;
    ExportPipeline pipeline(out);
    const char* header =
        exportAll ? "entry,index,TypeCode,Channel,Aux,Distance,Extra,Stamp,Size\n" : "entry,bytes,records\n";
    try {
        if (klb::IsArchivePath(path)) {
            klb::TZipReader zip;
            if (!zip.Open(path)) {
                std::fprintf(stderr, "klbtool: %s: %s\n", Printable(path).c_str(), Printable(zip.Reason()).c_str());
                return kExitFile;
            }
            out.Put(header);
            for (int32_t i = 0; i < zip.EntryCount(); ++i) {
                const std::string& name = zip.Entries()[static_cast<size_t>(i)].Name;
                EntryPrinter printer(out, pipeline, exportAll, CsvField(Printable(name)), disMax);
                const bool ok =
                    zip.ReadEntryChunks(i, [&](const uint8_t* data, size_t n) { return printer.Feed(data, n); });
                if (pipeline.Failed()) break;  // told below
                if (!ok) return Fail(out, pipeline, path, zip.Reason());
                printer.Finish();
            }
        } else {
            // The header waits until the file has been opened.
            out.Pending(header);
            EntryPrinter printer(out, pipeline, exportAll, CsvField(Printable(klb::ExtractFileName(path))), disMax);
            int err = 0;
            const klb::ReadFileStatus st = klb::ReadFileChunks(
                path, [&](const uint8_t* data, size_t n) { return printer.Feed(data, n); }, &err);
            if (!pipeline.Failed()) {
                // Nothing but the header was printed for a file that could not be opened.
                if (st != klb::ReadFileStatus::Ok) return Fail(out, pipeline, path, RawFileReason(st, err));
                printer.Finish();
                out.Put({});
            }
        }
    } catch (const std::bad_alloc&) {
        return Fail(out, pipeline, path, kNoMemory);
    }
    const bool written = pipeline.Finish();
    if (!out.Flush() || !written) {
        std::fprintf(stderr, "klbtool: writing the output failed\n");
        return kExitFile;
    }
    return kExitOk;
}

int Parse(bool exportAll, int argc, char** argv)
{
    std::string path;
    int32_t disMax = 30000;
    bool revolutions = false;      // info --revolutions
    std::string revolution;        // export --revolution K|all
    std::string format = "csv";    // export --format
    std::string target;            // export -o
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool exportOption = arg == "--revolution" || arg == "--format" || arg == "-o";
        if (exportOption && !exportAll) {
            std::fprintf(stderr, "klbtool: %s belongs to export\n", arg.c_str());
            return kExitUsage;
        }
        if (exportOption) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "klbtool: %s needs a value\n", arg.c_str());
                return kExitUsage;
            }
            (arg == "--revolution" ? revolution : arg == "--format" ? format : target) = argv[++i];
            continue;
        }
        if (arg == "--revolutions") {
            if (exportAll) {
                std::fputs("klbtool: --revolutions belongs to info\n", stderr);
                return kExitUsage;
            }
            revolutions = true;
            continue;
        }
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
    if (revolutions) return RunRevolutionInfo(path, disMax);
    if (!revolution.empty() || !target.empty() || format != "csv") {
        if (revolution.empty() || target.empty()) {
            std::fputs("klbtool: a revolution export needs --revolution K|all and -o OUT\n", stderr);
            return kExitUsage;
        }
        if (format != "csv" && format != "pcd") {
            std::fprintf(stderr, "klbtool: --format: '%s' is not csv or pcd\n", Printable(format).c_str());
            return kExitUsage;
        }
        int64_t wanted = 0;
        if (revolution != "all") {
            const auto r = std::from_chars(revolution.data(), revolution.data() + revolution.size(), wanted);
            if (r.ec != std::errc() || r.ptr != revolution.data() + revolution.size() || wanted < 1) {
                std::fprintf(stderr, "klbtool: --revolution: '%s' is not all or a number from 1\n",
                             Printable(revolution).c_str());
                return kExitUsage;
            }
        }
        return RunRevolutionExport(path, disMax, wanted, format, target);
    }
    return Run(exportAll, path, disMax);
}

}  // namespace

int RunExport(int argc, char** argv) { return Parse(true, argc, argv); }
int RunInfo(int argc, char** argv) { return Parse(false, argc, argv); }

}  // namespace klbtool
