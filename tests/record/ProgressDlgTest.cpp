// The file progress window, run for real under the offscreen platform with a
// scripted clock.

#include "record/progressDlg.h"

#include "platform/ScriptedServices.h"

#include "RecordTestUtil.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

namespace {
const QString kCaption = QString::fromUtf8("正在加载文件，请耐心等待...");

// Members are built in declaration order and destroyed in reverse, so the guard goes first, while
// the clock and the service set it was given still exist. Keep guard last.
struct ClockFixture : ::testing::Test {
    klb::FakeClock clock;
    // Starts from a copy of the current services and swaps only the clock, so everything else
    // stays as it was.
    klb::ServiceSet set = [this] {
        klb::ServiceSet s = klb::Services();
        s.clock = &clock;
        return s;
    }();
    klb::ScopedServices guard{set};
};
using FileProcess = ClockFixture;
}  // namespace

TEST_F(FileProcess, FormLayout)
{
    TfrmFileProcess dlg;
    EXPECT_EQ(dlg.objectName(), "frmFileProcess");
    EXPECT_EQ(dlg.size(), QSize(576, 88));
    EXPECT_EQ(dlg.windowTitle(), kCaption);
    EXPECT_EQ(dlg.RememberedCaption(), kCaption);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowMinMaxButtonsHint);
    EXPECT_EQ(dlg.font().pixelSize(), 11);
    EXPECT_EQ(dlg.Label1->pos(), QPoint(48, 24));
    EXPECT_EQ(dlg.Label1->text(), "Label1");
    EXPECT_EQ(dlg.Label1->font().family(), "Tahoma");
    EXPECT_EQ(dlg.Label1->font().pixelSize(), 16);
    // The bar spans the full 576 width and ends at 56 + 32 = 88, flush with the bottom of the
    // window.
    EXPECT_EQ(dlg.ProgressBar1->geometry(), QRect(0, 56, 576, 32));
    EXPECT_EQ(dlg.Timer1->interval(), 100);
    EXPECT_FALSE(dlg.Timer1->isActive());  // runs while the window is shown
}

TEST_F(FileProcess, ElapsedText)
{
    // Tenths are cut off, not rounded: 99 ms stays at 0.0, and 59999 ms gives 59.9 rather than
    // 60.0.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "  共耗时 :0.0 秒"}, {99, "  共耗时 :0.0 秒"}, {12345, "  共耗时 :12.3 秒"}, {59999, "  共耗时 :59.9 秒"}};
    for (const auto& [ms, text] : cases) EXPECT_EQ(TfrmFileProcess::ElapsedText(ms), QString::fromUtf8(text)) << ms;
}

TEST_F(FileProcess, ShowCentresAndStartsTheClockCloseStopsTheTimer)
{
    TfrmFileProcess dlg;
    // Set before show, which takes the start time. This value is 4096 ms short of the 32-bit wrap,
    // so adding 12345 lands on 8249, and only an unsigned 32-bit difference still yields 12345.
    clock.now = 0xFFFFF000u;  // the tick count wraps during the load
    dlg.show();
    EXPECT_TRUE(dlg.Timer1->isActive());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(dlg.pos(), QPoint((screen.width() - 576) / 2, (screen.height() - 88) / 2));

    clock.now += 12345;
    // Calling the handler directly avoids waiting for a real 100 ms tick.
    dlg.Timer1Timer();
    EXPECT_EQ(dlg.windowTitle(), kCaption + QString::fromUtf8("  共耗时 :12.3 秒"));
    dlg.close();
    EXPECT_FALSE(dlg.Timer1->isActive());

    dlg.show();  // hidden without a close (Escape): stopped too
    EXPECT_TRUE(dlg.Timer1->isActive());
    dlg.reject();
    EXPECT_FALSE(dlg.Timer1->isActive());
}

TEST_F(FileProcess, SetProgressShowsAndLetsEventsRun)
{
    TfrmFileProcess dlg;
    dlg.show();
    clock.now += 2500;
    bool ran = false;
    // A zero-delay shot fires only when events are processed. The test runs no event loop of its
    // own before the check, so the flag proves that SetProgress does.
    QTimer::singleShot(0, [&] { ran = true; });
    dlg.SetProgress(QString::fromUtf8("解析数据文件..."), 5, 128);
    EXPECT_TRUE(ran);
    EXPECT_EQ(dlg.Label1->text(), QString::fromUtf8("解析数据文件..."));
    EXPECT_EQ(dlg.ProgressBar1->maximum(), 128);
    EXPECT_EQ(dlg.ProgressBar1->value(), 5);
    EXPECT_EQ(dlg.windowTitle(), kCaption + QString::fromUtf8("  共耗时 :2.5 秒"));
}

TEST_F(FileProcess, DecoderReportsThroughTheWindow)
{
    rt::Bytes data;
    while (data.size() < (1u << 20)) rt::AppendFrame3(data, static_cast<int>(data.size() % 30000));
    // One node more than the number of three-byte frames, so the buffer is never exactly full.
    std::vector<LaserNode> nodes(data.size() / 3 + 1);
    TfrmFileProcess dlg;
    const TLaserDecode decoder(3);
    const int32_t n = decoder.DecodeStream(nodes.data(), static_cast<int32_t>(nodes.size()), data.data(),
                                           static_cast<int32_t>(data.size()), 30000, &dlg);
    EXPECT_EQ(n, static_cast<int32_t>(data.size() / 3));
    EXPECT_EQ(dlg.Label1->text(), QString::fromUtf8("解析数据文件..."));
    // The last report leaves the bar at 3 of 4, one step short of its maximum, even though the
    // whole stream was decoded.
    EXPECT_EQ(dlg.ProgressBar1->maximum(), 4);
    EXPECT_EQ(dlg.ProgressBar1->value(), 3);
}
