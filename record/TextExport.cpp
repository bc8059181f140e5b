#include "record/TextExport.h"

#include "platform/Gbk.h"
#include "platform/Translate.h"
#include "record/FilePaths.h"

#include <fcntl.h>
#include <unistd.h>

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
    return Utf8ToGbk(utf8);
}

namespace {
bool WriteAll(int fd, const char* data, size_t len)
{
    while (len > 0) {
        const ssize_t n = ::write(fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

bool WriteDistanceText(const std::string& path, const LaserNode* nodes, int32_t count, std::string& error)
{
    error.clear();
    if (count < 0) count = 0;
    if (count > 0 && !nodes) {
        error = Translate("TextExport", "没有可导出的数据");
        return false;
    }
    // Only a regular file is written: a FIFO would hold the window until a
    // reader came, and a device is no export file.
    OpenStatus status;
    int err = 0;
    const int fd = CreateRegularFile(path, status, err);
    if (fd < 0) {
        if (status == OpenStatus::NotRegular)
            error =
                FormatArgs(Translate("TextExport", "无法创建文件：%1\n原因：不是普通文件，只能导出到普通文件"), {path});
        else
            error = FormatArgs(Translate("TextExport", "无法创建文件：%1\n原因：%2"),
                               {path, std::strerror(status == OpenStatus::Folder ? EISDIR : err)});
        return false;
    }

    constexpr size_t kChunk = 1 << 16;
    std::string buf = ExportHeaderBytes(count);
    buf.reserve(kChunk + 32);
    bool ok = true;
    for (int32_t i = 0; i < count && ok; ++i) {
        char num[16];
        const auto r = std::to_chars(num, num + sizeof num, nodes[i].Distance);
        buf.append(num, r.ptr);
        buf.append("\r\n", 2);
        if (buf.size() >= kChunk) {
            ok = WriteAll(fd, buf.data(), buf.size());
            buf.clear();
        }
    }
    if (ok) ok = WriteAll(fd, buf.data(), buf.size());
    const int writeErr = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = FormatArgs(Translate("TextExport", "写入文件失败：%1\n原因：%2"), {path, std::strerror(errno)});
    } else if (!ok) {
        error = FormatArgs(Translate("TextExport", "写入文件失败：%1\n原因：%2"), {path, std::strerror(writeErr)});
    }
    return ok;
}

}  // namespace klb
