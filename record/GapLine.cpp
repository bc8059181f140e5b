/*
 * Builds the text line describing a gap in a device's connection. The LineGap form unpacks its
 * fields into the longer form, which has LocalTimeText write both ends, assembles the line in
 * UTF-8 and converts it to GBK as the last step.
 */
#include "record/GapLine.h"

#include "platform/Gbk.h"

#include <cstdio>
#include <ctime>

namespace klb {

std::string LocalTimeText(int64_t utcMs)
{
    // Floor division: a time before the epoch keeps its milliseconds positive.
    int64_t seconds = utcMs / 1000;
    int64_t millis = utcMs % 1000;
    // For -1 ms the division gives 0 and -1, corrected here to second -1 and 999 ms.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return "?";
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(millis));
    return text;
}

std::string GapLine(unsigned port, int64_t startUtcMs, int64_t endUtcMs, uint32_t lengthMs, bool restored,
                    uint64_t unkeptBytes)
{
    char length[32];
    // The length is the caller's own figure, not the difference of the two times: 65250 gives
    // "65.250".
    std::snprintf(length, sizeof length, "%u.%03u", lengthMs / 1000, lengthMs % 1000);
    std::string line = "COM" + std::to_string(port) + " 断开：开始 " + LocalTimeText(startUtcMs) + "，结束 " +
                       LocalTimeText(endUtcMs) + "，时长 " + length + " 秒";
    if (unkeptBytes > 0) line += "，其间随即断开的连接送来 " + std::to_string(unkeptBytes) + " 字节，未记录";
    if (!restored) line += "（设备未恢复）";
    return Utf8ToGbk(line);
}

std::string GapLine(unsigned port, const LineGap& gap)
{
    return GapLine(port, gap.startUtcMs, gap.endUtcMs, gap.lengthMs, gap.restored, gap.unkeptBytes);
}

}  // namespace klb
