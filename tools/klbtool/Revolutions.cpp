// klbtool's revolution commands: a scanning sensor's recording cut into its
// complete revolutions (from one revolution-start marker to the next), as
// the workstation's scan views cut them.
//
//   klbtool info FILE --revolutions
//   klbtool export FILE --revolution K|all --format csv|pcd -o OUT

#include "decode/Revolutions.h"
#include "platform/AtomicFile.h"
#include "tools/klbtool/Commands.h"
#include "tools/klbtool/RecordStream.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace klbtool {

namespace {

// The revolution's own records as a revolution of their own (its start
// marker at 0).
klb::Revolution Local(const klb::Revolution& r, int64_t count) { return klb::Revolution{r.number, 0, count, r.points}; }

std::string Text(const std::string& format, const LaserNode* records, const klb::Revolution& r)
{
    const auto points = klb::RevolutionPoints(records, r);
    return format == "pcd" ? klb::RevolutionPcd(points) : klb::RevolutionCsv(points);
}

int Failed(const std::string& path, const std::string& why)
{
    std::fprintf(stderr, "klbtool: %s: %s\n", Printable(path).c_str(), Printable(why).c_str());
    return kExitFile;
}

// An archive's segments are one stream cut where the recorder started a
// new segment: a frame cut there is decoded whole and counted once.
constexpr bool kOneStream = true;

}  // namespace

int RunRevolutionInfo(const std::string& path, int32_t disMax)
{
    Out out;
    out.Pending("revolution,number,first_record,last_record,points\n");
    int64_t k = 0;
    klb::TRevolutionCollector collector([&](const klb::Revolution& r, const LaserNode*, int64_t) {
        out.PutInt(++k);
        out.Put(",");
        out.PutInt(r.number);
        out.Put(",");
        out.PutInt(r.begin);
        out.Put(",");
        out.PutInt(r.end - 1);
        out.Put(",");
        if (r.tooLong)
            out.Put("too long");
        else
            out.PutInt(r.points);
        out.Put("\n");
        return true;
    });
    const std::string why = ReadRecords(
        path, disMax, [&](const LaserNode* nodes, int32_t count) { return collector.Add(nodes, count); }, kOneStream);
    if (!why.empty()) {
        out.Flush();
        return Failed(path, why);
    }
    if (k == 0) out.Put({});  // the header alone: no complete revolution
    if (!out.Flush()) {
        std::fprintf(stderr, "klbtool: writing the output failed\n");
        return kExitFile;
    }
    return kExitOk;
}

int RunRevolutionExport(const std::string& path, int32_t disMax, int64_t wanted, const std::string& format,
                        const std::string& target)
{
    // wanted: the revolution's count from 1, or 0 for every one (into the
    // folder `target`, made when it does not exist).
    // The output never replaces the recording, whatever the names; checked
    // again for each file as it is written.
    const klb::FileIdentity input = klb::IdentifyFile(path);
    if (wanted != 0 && klb::IsSameFile(target, input)) {
        std::fprintf(stderr, "klbtool: -o '%s' %s\n", Printable(target).c_str(),
                     klb::FailureText({klb::WriteFault::IsInput, 0}).c_str());
        return kExitUsage;
    }
    if (wanted == 0 && ::mkdir(target.c_str(), 0777) != 0 && errno != EEXIST)
        return Failed(target, std::strerror(errno));
    int64_t k = 0;
    bool written = false, tooLong = false;
    std::string writeError, writeFile;
    klb::TRevolutionCollector collector([&](const klb::Revolution& r, const LaserNode* records, int64_t count) {
        ++k;
        if (wanted != 0 && k != wanted) return true;
        if (r.tooLong) {
            std::fprintf(stderr, "klbtool: %s: revolution %lld has more than %lld records: too long to export\n",
                         Printable(path).c_str(), static_cast<long long>(k),
                         static_cast<long long>(klb::TRevolutionCollector::kMostRecords));
            tooLong = true;
            return wanted == 0;
        }
        char name[48];
        std::snprintf(name, sizeof name, "revolution_%06lld.%s", static_cast<long long>(k), format.c_str());
        const std::string file = wanted == 0 ? target + "/" + name : target;
        const klb::WriteFailure f = klb::WriteWholeFile(file, Text(format, records, Local(r, count)), {input});
        if (f.Fault != klb::WriteFault::None) {
            writeFile = file;
            writeError = klb::FailureText(f);
            return false;
        }
        written = true;
        return wanted == 0;  // one revolution: stop reading once it is out
    });
    const std::string why = ReadRecords(
        path, disMax, [&](const LaserNode* nodes, int32_t count) { return collector.Add(nodes, count); }, kOneStream);
    if (!writeError.empty()) return Failed(writeFile, writeError);
    if (!why.empty()) return Failed(path, why);
    if (wanted != 0 && tooLong) return kExitFile;
    if (wanted != 0 && !written) {
        std::fprintf(stderr, "klbtool: %s: there is no revolution %lld; it has %lld complete revolutions\n",
                     Printable(path).c_str(), static_cast<long long>(wanted), static_cast<long long>(k));
        return kExitUsage;
    }
    return kExitOk;
}

}  // namespace klbtool
