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
#include "record/TimeIndex.h"
#include "record/ZipArchive.h"
#include "tools/klbtool/Commands.h"
#include "tools/klbtool/CsvLines.h"
#include "tools/klbtool/ExportPipeline.h"
#include "tools/klbtool/RecordStream.h"

#include <sys/mman.h>
#include <sys/stat.h>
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

// An entry's time index as klbtool read it.
struct EntryTimes {
    klb::TimeIndexStatus Status = klb::TimeIndexStatus::Absent;
    klb::TTimeIndex Index;
};

// What stderr says once about an entry's time index: a refused one always,
// a missing one when the export was asked for times.
void TellTimes(const std::string& entry, const EntryTimes& times, bool timeColumn)
{
    if (times.Status == klb::TimeIndexStatus::Damaged)
        std::fprintf(stderr, "klbtool: %s: time index ignored: %s\n", Printable(entry).c_str(),
                     Printable(times.Index.Reason()).c_str());
    else if (times.Status == klb::TimeIndexStatus::Absent && timeColumn)
        std::fprintf(stderr, "klbtool: %s: no time index; its utc_ms column is empty\n", Printable(entry).c_str());
}

// Decodes one entry piece by piece and prints what it finds.
class EntryPrinter {
public:
    EntryPrinter(Out& out, ExportPipeline& pipeline, bool exportAll, bool timeColumn, std::string field, int32_t disMax,
                 const EntryTimes& times)
        : out_(out),
          pipeline_(pipeline),
          exportAll_(exportAll),
          timeColumn_(timeColumn),
          field_(std::move(field)),
          times_(times),
          pieces_(
              disMax, [this](const LaserNode*, int32_t count, int64_t utcMs) { return Print(count, utcMs); },
              exportAll ? RecordRoom([this](int32_t count) { return pipeline_.Room(field_, records_, count); })
                        : RecordRoom())
    {
        pieces_.Start(timeColumn_ ? &times_.Index : nullptr);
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
        const std::vector<klb::TimeRow>& rows = times_.Index.Rows();
        switch (times_.Status) {
        case klb::TimeIndexStatus::Read:
            out_.Put(",yes,");
            if (!rows.empty()) {
                out_.PutInt(rows.front().UtcMs);
                out_.Put(",");
                out_.PutInt(rows.back().UtcMs);
            } else {
                out_.Put(",");
            }
            break;
        case klb::TimeIndexStatus::Absent: out_.Put(",no,,"); break;
        case klb::TimeIndexStatus::Damaged: out_.Put(",damaged,,"); break;
        }
        out_.Put("\n");
    }

private:
    bool Print(int32_t k, int64_t utcMs)
    {
        if (exportAll_) pipeline_.Added(k, LineEnd(utcMs));
        records_ += k;
        return !pipeline_.Failed();
    }

    // The end of an export line: the time column when asked for (empty
    // without a time), and the line break.
    std::string_view LineEnd(int64_t utcMs)
    {
        if (!timeColumn_) return "\n";
        if (utcMs != endTime_ || end_.empty()) {
            endTime_ = utcMs;
            end_ = ",";
            if (utcMs != klb::kNoTime) end_ += std::to_string(utcMs);
            end_ += '\n';
        }
        return end_;
    }

    Out& out_;
    ExportPipeline& pipeline_;
    bool exportAll_;
    bool timeColumn_;
    std::string field_;
    const EntryTimes& times_;
    uint64_t bytes_ = 0;
    int64_t records_ = 0;
    int64_t endTime_ = 0;
    std::string end_;
    PieceDecoder pieces_;
};

int Fail(Out& out, ExportPipeline& pipeline, const std::string& path, const std::string& why)
{
    pipeline.Finish();  // the records decoded so far come before the message
    out.Flush();
    std::fprintf(stderr, "klbtool: %s: %s\n", Printable(path).c_str(), Printable(why).c_str());
    return kExitFile;
}

// exportAll: klbtool export (else info); timeColumn: export --time.
int Run(bool exportAll, bool timeColumn, const std::string& path, int32_t disMax)
{
    Out out;
    ExportPipeline pipeline(out);
    const char* header = !exportAll   ? "entry,bytes,records,time_index,first_utc_ms,last_utc_ms\n"
                         : timeColumn ? "entry,index,TypeCode,Channel,Aux,Distance,Extra,Stamp,Size,utc_ms\n"
                                      : "entry,index,TypeCode,Channel,Aux,Distance,Extra,Stamp,Size\n";
    // Info always tells of the time index; the export reads it for --time only.
    const bool readTimes = !exportAll || timeColumn;
    // Decoding with times costs a little: info, which shows none, decodes without.
    const bool decodeTimes = exportAll && timeColumn;
    try {
        if (klb::IsArchivePath(path)) {
            klb::TZipReader zip;
            if (!zip.Open(path)) {
                std::fprintf(stderr, "klbtool: %s: %s\n", Printable(path).c_str(), Printable(zip.Reason()).c_str());
                return kExitFile;
            }
            out.Put(header);
            for (const int32_t i : klb::DataEntries(zip)) {
                const std::string& name = zip.Entries()[static_cast<size_t>(i)].Name;
                EntryTimes times;
                if (readTimes) {
                    times.Status = klb::ReadTimeIndex(zip, i, times.Index);
                    TellTimes(name, times, timeColumn);
                }
                EntryPrinter printer(out, pipeline, exportAll, decodeTimes, CsvField(Printable(name)), disMax, times);
                const bool ok =
                    zip.ReadEntryChunks(i, [&](const uint8_t* data, size_t n) { return printer.Feed(data, n); });
                if (pipeline.Failed()) break;  // told below
                if (!ok) return Fail(out, pipeline, path, zip.Reason());
                printer.Finish();
            }
        } else {
            // The header waits until the file has been opened.
            out.Pending(header);
            EntryTimes times;
            struct stat data;
            if (readTimes && ::stat(path.c_str(), &data) == 0 && S_ISREG(data.st_mode)) {
                times.Status = klb::ReadTimeIndexFile(path, static_cast<uint64_t>(data.st_size), times.Index);
                TellTimes(klb::ExtractFileName(path), times, timeColumn);
            }
            EntryPrinter printer(out, pipeline, exportAll, decodeTimes, CsvField(Printable(klb::ExtractFileName(path))),
                                 disMax, times);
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
    bool revolutions = false;  // info --revolutions
    bool timeColumn = false;  // export --time
    std::string revolution;  // export --revolution K|all
    std::string format = "csv";  // export --format
    std::string target;  // export -o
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
        if (arg == "--time") {
            if (!exportAll) {
                std::fputs("klbtool: --time belongs to export\n", stderr);
                return kExitUsage;
            }
            timeColumn = true;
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
        if (timeColumn) {
            std::fputs("klbtool: --time belongs to the record export, not to --revolution\n", stderr);
            return kExitUsage;
        }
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
    return Run(exportAll, timeColumn, path, disMax);
}

}  // namespace

int RunExport(int argc, char** argv) { return Parse(true, argc, argv); }
int RunInfo(int argc, char** argv) { return Parse(false, argc, argv); }

}  // namespace klbtool
