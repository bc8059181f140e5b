#pragma once
// The line a recording's side text file gets for a time the device was
// away (unplugged, the network gone): the workstation and the recording
// service write it alike, so one reader understands both.

#include "platform/LineWatch.h"

#include <cstdint>
#include <string>

namespace klb {

// "yyyy-MM-dd HH:mm:ss.zzz" in local time, of milliseconds since the epoch.
std::string LocalTimeText(int64_t utcMs);

// "COMn 断开：开始 START，结束 END，时长 S.mmm 秒", with "（设备未恢复）" when the
// device did not come back, in GBK as the side file holds its texts. Bytes
// that connections ending at once brought during the gap (a server's
// complaint, not the sensor's data) are not recorded; their count follows:
// "，其间随即断开的连接送来 N 字节，未记录".
std::string GapLine(unsigned port, int64_t startUtcMs, int64_t endUtcMs, uint32_t lengthMs, bool restored,
                    uint64_t unkeptBytes = 0);
// The same for a gap as a line watch tells it.
std::string GapLine(unsigned port, const LineGap& gap);

}  // namespace klb
