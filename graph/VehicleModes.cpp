// Vehicle display modes 128..132: event lines and labels drawn over the
// height profile of the trace. Each event record of the "#CART" lines gets a
// vertical line from a fixed row down to the bottom of the panel and its
// texts at fixed rows, by code, mode and panel. With one panel the panel
// index is 0, so codes meant for panel 1 only are not drawn then.

#include "graph/Lasergraph.h"

#include <chrono>
#include <cstdint>
#include <ctime>

namespace {

// Date and time of day of an event time stamp: seconds since 1970-01-01
// 00:00 of UTC+8 time. The date goes through the local-time conversion of
// the stamp less eight hours; the time of day comes from the stamp itself
// (integer arithmetic on the signed value, as the sensor's clock counts).
struct EventClock {
    int year = 0, month = 0, day = 0;
    int hours = 0, minutes = 0, seconds = 0;
};

EventClock EventClockOf(int32_t stamp)
{
    EventClock c;
    const std::time_t utc = static_cast<std::time_t>(int64_t{stamp} - 28800);
    std::tm tm{};
    if (localtime_r(&utc, &tm)) {
        c.year = tm.tm_year + 1900;
        c.month = tm.tm_mon + 1;
        c.day = tm.tm_mday;
    }
    c.hours = (stamp / 3600) % 24;
    c.minutes = (stamp / 60) % 60;
    c.seconds = stamp % 60;
    return c;
}

// The time text of codes 0xF8 .. 0xFD.
QString StampedText(int code, const LaserNode& node)
{
    const EventClock c = EventClockOf(node.Stamp);
    return QString::asprintf("%02X %d:%d:%d.%d", code, c.hours, c.minutes, c.seconds, node.Size);
}

QString TwoDigits(int value) { return QString::asprintf("%02d", value); }

QString PairText(const LaserNode& node) { return QString::asprintf("%d:%d", node.Stamp, node.Size); }

// Type of a vehicle event: bits 8 .. 15 of Extra (arithmetic shift).
uint8_t TypeOf(const LaserNode& node) { return static_cast<uint8_t>((node.Extra >> 8) & 0xFF); }

}  // namespace

QString TLaserGraph::FormatEventTime(int t) const
{
    // The sum wraps like the sensor's 32-bit arithmetic instead of overflowing.
    const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(t) + static_cast<uint32_t>(TimeBase));
    using namespace std::chrono;
    const year_month_day date{sys_days{year{2009} / July / 6} + days{s / 86400}};
    return QString::asprintf("%d-%02d-%02d %02d:%02d:%02d", static_cast<int>(date.year()),
                             static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), (s % 86400) / 3600,
                             (s / 60) % 60, s % 60);
}

void TLaserGraph::EventLine(int x, TColor color, int fromY)
{
    TCanvas& bmp = *Surface;
    bmp.Pen.Color = color;
    bmp.MoveTo(x, fromY);
    bmp.LineTo(x, Height - 1);
}

void TLaserGraph::EventText(int x, int row, const QString& text)
{
    DrawTextBox(*Surface, x, row, text, clBlack, clBtnFace);
}

void TLaserGraph::DrawVehicleLabel(int x, int& row, const LaserNode& node)
{
    row = row == 120 ? 140 : 120;
    EventText(x, row,
              DrawnText(QT_TRANSLATE_NOOP("TLaserGraph", "编号 %1 高度 %2 长度 %3 类型 %4 "), node.Distance,
                        node.Size >> 16, node.Size & 0xFFFF, node.TypeCode));
}

void TLaserGraph::TakeTimeBase(int code, const LaserNode& node)
{
    // Time base of the date-time texts.
    if (code == 0xFE && node.Stamp > 0) TimeBase = node.Stamp;
}

void TLaserGraph::DrawEvent(int code, int x, int panel, LaserNode& node)
{
    if (code == 0xFE) {
        // Its tick marks where the time base came.
        TakeTimeBase(code, node);
        if (Height > 50 && panel == 0) EventLine(x, clRed, Height - 50);
        return;
    }
    switch (Mode) {
    case klb::kModeVehicle128: DrawEvents128(code, x, panel, node); break;
    case klb::kModeVehicle129: DrawEvents129(code, x, panel, node); break;
    case klb::kModeVehicle130: DrawEvents130(code, x, panel, node); break;
    case klb::kModeVehicle131: DrawEvents131(code, x, panel, node); break;
    case klb::kModeVehicle132: DrawEvents132(code, x, panel, node); break;
    default: break;
    }
}

void TLaserGraph::DrawEvents128(int code, int x, int, LaserNode& node)
{
    switch (code) {
    case 0xFF:
        EventLine(x, clRed, 20);
        EventText(x, 60, DrawnText(QT_TRANSLATE_NOOP("TLaserGraph", "编号:%1"), node.Distance));
        if (TimeBase > 0) EventText(x, 80, FormatEventTime(node.Stamp));
        break;
    case 0xF0:
        EventLine(x, clGreen, 120);
        EventText(x, 160, DrawnText(QT_TRANSLATE_NOOP("TLaserGraph", "%1,%2毫秒"), node.Distance, node.Stamp));
        break;
    default: break;
    }
}

bool TLaserGraph::DrawCountEvents(int code, int x, int panel, LaserNode& node, int& rowF4)
{
    switch (code) {
    case 0xF0:
        if (panel != 0) {
            EventLine(x, clGreen, 20);
            EventText(x, 60, PairText(node));
        }
        return true;
    case 0xF2:
        if (panel != 0) EventLine(x, clGreen, 120);
        return true;
    case 0xF3:
        if (panel != 1) {
            EventLine(x, clGreen, 120);
            EventText(x, 140, PairText(node));
        }
        return true;
    case 0xF4:
        if (panel != 1) {
            EventLine(x, clGreen, 20);
            DrawVehicleLabel(x, rowF4, node);
        }
        return true;
    case 0xF5:
        if (panel != 1) {
            const uint8_t type = TypeOf(node);
            node.TypeCode = type;
            EventLine(x, clGreen, 20);
            EventText(x, 120,
                      DrawnText(QT_TRANSLATE_NOOP("TLaserGraph", "高度 %1 长度 %2 类型 %3 "), node.Size >> 16,
                                node.Size & 0xFFFF, type));
        }
        return true;
    case 0xF1:
        if (panel != 1 && node.Size <= 1000) {
            const EventClock c = EventClockOf(node.Stamp);
            EventLine(x, clRed, 20);
            EventText(x, 60,
                      DrawnText(QT_TRANSLATE_NOOP("TLaserGraph", "台数 %1 %2-%3-%4 "), node.Distance, c.year,
                                TwoDigits(c.month), TwoDigits(c.day)));
            // The hour as the Chinese text writes it, then zero-padded for
            // a translation that wants it so.
            EventText(x, 40,
                      DrawnText(QT_TRANSLATE_NOOP("TLaserGraph", "%1:%2:%3 "), c.hours, TwoDigits(c.minutes),
                                TwoDigits(c.seconds), TwoDigits(c.hours)));
            if (node.Stamp > 0 && node.Extra > 0)
                EventText(x, 20, DrawnText(QT_TRANSLATE_NOOP("TLaserGraph", "基准值 %1 %2 "), node.Size, node.Extra));
        }
        return true;
    default: return false;
    }
}

void TLaserGraph::DrawEvents129(int code, int x, int panel, LaserNode& node)
{
    DrawCountEvents(code, x, panel, node, VehicleRowF4[0]);
}

void TLaserGraph::DrawLaneEvents(int code, int x, int panel, LaserNode& node, int& rowF4, int& rowE7)
{
    if (DrawCountEvents(code, x, panel, node, rowF4)) return;
    switch (code) {
    case 0xE0:
    case 0xE2:
        if (panel != 0) {
            EventLine(x, clGreen, 120);
            EventText(x, 160, DrawnText(QT_TRANSLATE_NOOP("TLaserGraph", "%1 后轴 %2"), node.Distance, node.Stamp));
        }
        return;
    case 0xE1:
        if (panel != 1) {
            EventLine(x, clRed, 20);
            EventText(x, 60, DrawnText(QT_TRANSLATE_NOOP("TLaserGraph", "分车")));
        }
        return;
    case 0xE3:
        if (panel != 1) EventLine(x, clRed, 120);
        return;
    case 0xE7:
        if (panel != 1) {
            const uint8_t type = TypeOf(node);
            node.TypeCode = type;
            EventLine(x, clGreen, 20);
            rowE7 = rowE7 == 60 ? 40 : 60;
            EventText(x, rowE7,
                      DrawnText(QT_TRANSLATE_NOOP("TLaserGraph", "编号 %1 高度 %2 轴  %3 , %4 类型 %5 "), node.Distance,
                                node.Size >> 16, (node.Size >> 8) & 0xFF, node.Size & 0xFF, type));
        }
        return;
    case 0xF8:
        EventLine(x, clGreen, 20);
        EventText(x, 60, StampedText(code, node));
        return;
    case 0xF9:
    case 0xFD:
        if (panel == 0) {
            EventLine(x, clRed, 20);
            EventText(x, 60, StampedText(code, node));
        }
        return;
    case 0xFA:
    case 0xFB:
        if (panel == 1) {
            EventLine(x, clRed, 20);
            EventText(x, 60, StampedText(code, node));
        }
        return;
    case 0xFC:
        if (panel == 0) {
            const EventClock c = EventClockOf(node.Stamp);
            EventLine(x, clRed, 20);
            // Each date and time value as the Chinese text writes it, then
            // zero-padded for a translation that wants it so.
            EventText(x, 20,
                      DrawnText(QT_TRANSLATE_NOOP("TLaserGraph", " %1年%2月%3日"), c.year, c.month, c.day,
                                TwoDigits(c.month), TwoDigits(c.day)));
            EventText(x, 40,
                      DrawnText(QT_TRANSLATE_NOOP("TLaserGraph", "%1 第 %2 台车 %3:%4:%5"),
                                QString::asprintf("%02X", code), node.Distance, c.hours, c.minutes, c.seconds,
                                TwoDigits(c.hours), TwoDigits(c.minutes), TwoDigits(c.seconds)));
        }
        return;
    default:
        if (code >= 160 && code <= 169 && panel != 1) EventLine(x, clYellow, 20);
        return;
    }
}

void TLaserGraph::DrawEvents130(int code, int x, int panel, LaserNode& node)
{
    DrawLaneEvents(code, x, panel, node, VehicleRowF4[1], VehicleRowE7[0]);
}

void TLaserGraph::DrawEvents131(int code, int x, int panel, LaserNode& node)
{
    DrawLaneEvents(code, x, panel, node, VehicleRowF4[2], VehicleRowE7[1]);
}

void TLaserGraph::DrawEvents132(int code, int x, int panel, LaserNode& node)
{
    switch (code) {
    case 0xF3:
        if (panel == 0) {
            EventLine(x, clGreen, 120);
            EventText(x, 140, PairText(node));
        }
        break;
    case 0xF4:
        if (panel == 0) {
            EventLine(x, clGreen, 20);
            DrawVehicleLabel(x, VehicleRowF4[3], node);
            if (TimeBase > 0) EventText(x, 40, FormatEventTime(node.Extra));
        }
        break;
    case 0xF0:
        if (panel == 1) {
            EventLine(x, clGreen, 20);
            EventText(x, 60, PairText(node));
        }
        break;
    case 0xF2:
        if (panel == 1) EventLine(x, clGreen, 120);
        break;
    case 0xF7:
        if (panel == 1) {
            EventLine(x, clRed, 40);
            EventText(x, 60, PairText(node));
        }
        break;
    case 0xF6:
        if (panel == 1) EventLine(x, clRed, 200);
        break;
    default: break;
    }
}
