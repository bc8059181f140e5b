/*
 * Builds the distance export in memory and writes it through AtomicFile in chunks of about 64 KiB.
 * WriteDistanceText starts its buffer with the header bytes, appends one number per record and
 * commits only after the writes succeeded. A failure to open, write or commit ends in one error
 * text, built from the file's WriteFailure.
 */
#include "record/TextExport.h"

#include "platform/Gbk.h"
#include "platform/Translate.h"
#include "record/FilePaths.h"

#include <cerrno>
#include <charconv>
#include <cstring>

namespace klb {

std::string ExportTextPath(const std::string& chosen) { return ChangeFileExt(chosen, ".txt"); }

std::string ExportHeaderBytes(int32_t count)
{
    std::string utf8 = "\r\n\r\n";
    utf8 += kCreditProgram;
    utf8 += "\r\n";
    utf8 += kCreditReport;
    utf8 += "\r\n";
    utf8 += kCreditReportEn;
    utf8 += "\r\n\r\n\r\n";
    utf8 += "共 " + std::to_string(count) + " 条数据\r\n";
    // The value lines need no such conversion: digits and CR LF are the same bytes in GBK.
    return Utf8ToGbk(utf8);
}

std::string ExportFailureReason(const WriteFailure& f)
{
    switch (f.Fault) {
    case WriteFault::None: return {};
    case WriteFault::NotRegular: return Translate("TextExport", "不是普通文件，只能导出到普通文件");
    case WriteFault::IsInput: return Translate("TextExport", "这是正在使用的记录文件，请换一个文件名");
    default: return std::strerror(f.Error);
    }
}

bool WriteDistanceText(const std::string& path, const LaserNode* nodes, int32_t count, std::string& error,
                       const std::vector<FileIdentity>& inputs)
{
    error.clear();
    // A count of 0 or less still gives a file, with the header alone, and nodes may then be null.
    if (count < 0) count = 0;
    if (count > 0 && !nodes) {
        error = Translate("TextExport", "没有可导出的数据");
        return false;
    }
    AtomicFile file;
    constexpr size_t kChunk = 1 << 16;
    std::string buf = ExportHeaderBytes(count);
    // A line adds at most 16 + 2 bytes to a buffer below 65536, so 32 spare bytes keep it from
    // growing in the loop.
    buf.reserve(kChunk + 32);
    bool ok = file.Open(path, inputs);
    for (int32_t i = 0; i < count && ok; ++i) {
        char num[16];
        const auto r = std::to_chars(num, num + sizeof num, nodes[i].Distance);
        buf.append(num, r.ptr);
        buf.append("\r\n", 2);
        if (buf.size() >= kChunk) {
            ok = file.Write(buf.data(), buf.size());
            buf.clear();
        }
    }
    ok = ok && file.Write(buf.data(), buf.size()) && file.Commit();
    if (!ok) {
        const WriteFailure& f = file.Failure();
        const bool written = f.Fault == WriteFault::Write || f.Fault == WriteFault::Replace;
        error = FormatArgs(written ? Translate("TextExport", "写入文件失败：%1\n原因：%2")
                                   : Translate("TextExport", "无法创建文件：%1\n原因：%2"),
                           {path, ExportFailureReason(f)});
    }
    return ok;
}

}  // namespace klb
