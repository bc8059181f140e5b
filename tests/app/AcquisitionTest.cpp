// What the main window shows of the acquisition cycle (readout, panels, the
// Set page's log, boxes) and its graph handlers, driven by a scripted byte
// source in place of the serial engine. The cycle's own rules are tested
// without a window in AcquisitionCycleTest.cpp.
#include "MainWindowFixture.h"

#include "graph/Lasergraph.h"
#include "tools/klbsim/FrameEncoder.h"

#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>

TEST_F(CycleTest, ATickEndsInTimeWhateverKeepsArrivingAndShowsEachBlockWhole)
{
    // Input that never stops (a flood of text on the Set page, or of frames
    // on the Graph page): one tick takes blocks for its time budget and
    // hands control back, and the next tick goes on where it stopped.
    struct Case {
        const char* name;
        int page;
        std::vector<uint8_t> block;
    };
    std::string text;
    while (text.size() + 12 <= klb::TAcquisition::ReadBlockSize) text += "text line\r\n";
    text.resize(klb::TAcquisition::ReadBlockSize, 'x');
    const Case cases[] = {
        {"Set page, text", 1, std::vector<uint8_t>(text.begin(), text.end())},
        {"Graph page, frames", 0, Frames3(Ramp(klb::TAcquisition::ReadBlockSize / 3 + 1))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->nbMain->setCurrentIndex(c.page);
        w->pgSet->mmoLog->clear();
        w->reads.clear();
        w->pending.clear();
        constexpr int kBlocksAtMost = 500;  // where a tick that never ends is given up
        int fed = 0;
        w->beforeRead = [&] {
            clock.now += 7;  // each block takes a while to show
            if (fed++ < kBlocksAtMost) w->Feed(c.block);
        };
        w->tmrComportTimer();
        const int budgetBlocks = static_cast<int>(klb::TAcquisition::kTickBudgetMs / 7) + 1;
        EXPECT_EQ(static_cast<int>(w->reads.size()), budgetBlocks);
        w->reads.clear();
        w->tmrComportTimer();
        EXPECT_EQ(static_cast<int>(w->reads.size()), budgetBlocks) << "the next tick takes its share";
        w->beforeRead = nullptr;
        if (c.page == 1) {
            // Every block holds more lines than the log keeps, so the log
            // shows the last block's lines, all of them (the first joined
            // to the unfinished line the block before left).
            const QStringList lines = w->pgSet->mmoLog->toPlainText().split(QLatin1Char('\n'));
            EXPECT_EQ(lines.size(), QString::fromStdString(text).count(QStringLiteral("text line")));
            for (const QString& line : lines)
                ASSERT_TRUE(line.endsWith(QStringLiteral("text line"))) << line.toStdString();
        }
    }
    w->nbMain->setCurrentIndex(0);
}

TEST_F(CycleTest, ReadoutAveragesOverSumCountPlusOneRecords)
{
    const struct {
        int sumCount;
        std::vector<int> distances;
        int shown;
    } cases[] = {
        {2, {100, 0, 104}, 102},  // zeros count towards the three, not the mean
        {2, {0, 0, 0}, 0},
        {2, {100, 200}, 0},  // no output before the third record
        {3, {10, 20, 30, 40}, 25},
        {1, {100, 0}, 0},  // every record shown, a zero included
        {0, {55}, 55},
    };
    for (const auto& c : cases) {
        auto win = MakeWindow();
        win->scriptedPort = true;
        win->LiveDisplay = true;
        win->Cycle.SumCount = c.sumCount;
        win->Feed(Frames3(c.distances));
        win->tmrComportTimer();
        EXPECT_EQ(win->Cycle.AvgDistance, c.shown) << "SumCount " << c.sumCount;
        EXPECT_EQ(win->LabelGraphData->text(), QString::asprintf(" 距离：%4dcm 速率 :0.00K/S              ", c.shown));
    }
}

TEST_F(CycleTest, EnergyFormatShowsTheEnergy)
{
    w->DataFormat = 5;
    w->Cycle.SumCount = 0;
    auto f = klbsim::Encode5(0, 321, 1000);
    w->Feed(std::vector<uint8_t>(f.begin(), f.end()));
    w->tmrComportTimer();
    EXPECT_EQ(w->LabelGraphData->text(), QStringLiteral(" 距离：321cm 能量 1000 速率 :0.00K/S              "));
    EXPECT_EQ(w->statMain->PanelText(7), QStringLiteral("5"));
}

TEST_F(CycleTest, PausedBlocksAreCountedButNotDecoded)
{
    w->btnPauseDisplayClick();
    EXPECT_FALSE(w->LiveDisplay);
    EXPECT_EQ(w->btnPauseDisplay->toolTip(), QStringLiteral("显示图像"));
    EXPECT_FALSE(w->btnResetBase->isEnabled());
    w->Feed(Frames3({1, 2, 3}));
    w->tmrComportTimer();
    EXPECT_EQ(w->recorded, std::vector<int>{9});
    EXPECT_EQ(w->Records.NodeCount, 0);
    EXPECT_EQ(w->statMain->PanelText(5), QStringLiteral("9,0.00k/s "));

    // Resuming goes on with new data only.
    w->btnPauseDisplayClick();
    EXPECT_EQ(w->btnPauseDisplay->toolTip(), QStringLiteral("停止图像"));
    w->Feed(Frames3({4}));
    w->tmrComportTimer();
    ASSERT_EQ(w->Records.NodeCount, 1);
    EXPECT_EQ(w->Records.Nodes[0].Distance, 4);
}

// An event line at a block's end waits for the next block; pausing and
// closing the port are gaps that decode it, so it is shown before the pause.
TEST_F(CycleTest, AnEventLineWaitingAtABlocksEndIsShownAtPauseOrDisconnect)
{
    const std::string line = "#CARTF5,1,0x2,3,4\r\n";
    const struct {
        const char* what;
        std::function<void(ScriptedKLB&)> gap;
    } cases[] = {
        {"pause", [](ScriptedKLB& k) { k.btnPauseDisplayClick(); }},
        {"disconnect", [](ScriptedKLB& k) { k.CloseConnection(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w->LiveDisplay = true;
        w->btnResetBaseClick();
        w->Feed(std::vector<uint8_t>(line.begin(), line.end()));
        w->tmrComportTimer();
        ASSERT_EQ(w->Records.NodeCount, 0);
        c.gap(*w);
        ASSERT_EQ(w->Records.NodeCount, 1);
        EXPECT_EQ(w->Records.Nodes[0].Aux, 0xF5);
    }
}

TEST_F(CycleTest, ResetEmptiesTheArrayAndRestartsTheByteCount)
{
    w->Feed(Frames3({1, 2, 3}));
    w->tmrComportTimer();
    ASSERT_EQ(w->Records.NodeCount, 3);
    const int before = w->Cycle.AvgDistance;
    w->btnResetBaseClick();
    EXPECT_EQ(w->Records.NodeCount, 0);
    EXPECT_EQ(w->Cycle.RecvBase, 9);
    w->tmrComportTimer();
    EXPECT_EQ(w->statMain->PanelText(5), QStringLiteral("0,0.00k/s "));
    EXPECT_EQ(w->Cycle.AvgDistance, before) << "the readout state carries on";

    // On the Set page the same button clears the log instead.
    w->nbMain->setCurrentIndex(1);
    w->pgSet->mmoLog->setPlainText(QStringLiteral("line"));
    w->Feed(Frames3({5}));
    w->tmrComportTimer();
    EXPECT_EQ(w->Records.NodeCount, 0) << "Set page blocks are not decoded";
    w->btnResetBaseClick();
    EXPECT_TRUE(w->pgSet->mmoLog->toPlainText().isEmpty());
    EXPECT_EQ(w->Cycle.RecvBase, 9);
}

TEST_F(CycleTest, RatesAreRecomputedOnEvery31stTick)
{
    clock.now = 1000;
    w->tmrComportTimer();  // the first tick only counts
    for (int tick = 0; tick < 29; ++tick) w->tmrComportTimer();
    EXPECT_EQ(w->Cycle.ByteRate, 0.0f);
    w->Feed(Frames3(Ramp(1000)));  // 3000 bytes, 1000 records
    clock.now = 4000;  // 3000 ms after the period start...
    w->Cycle.PeriodStart = 1000;
    w->tmrComportTimer();  // ...and this 31st tick computes
    EXPECT_FLOAT_EQ(w->Cycle.ByteRate, 1.0f);
    EXPECT_FLOAT_EQ(w->Cycle.RecordRate, 1000.0f / 3000.0f);
    EXPECT_EQ(w->statMain->PanelText(5), QStringLiteral("3000,1.00k/s "));
    EXPECT_EQ(w->Cycle.PeriodStart, 4000u);
}

TEST_F(CycleTest, BytesTheEngineHadToDropAreReportedOncePerLoss)
{
    w->dropped = 700;  // the ring overflowed
    w->tmrComportTimer();
    w->dropped = 900;  // and is still overflowing
    w->tmrComportTimer();
    Pump();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].contains(QStringLiteral("700"))) << dialogs.messages[0].toStdString();
    w->tmrComportTimer();  // no new loss: the episode ends
    w->dropped = 1000;  // a new loss is a new message
    w->tmrComportTimer();
    Pump();
    EXPECT_EQ(dialogs.messages.size(), 2);
}

TEST_F(MainWindowTest, WithoutAPortTheCycleChangesNothing)
{
    auto w = MakeWindow();
    QStringList before;
    for (int i = 0; i < 10; ++i) before << w->statMain->PanelText(i);
    for (int i = 0; i < 40; ++i) w->tmrComportTimer();
    QStringList after;
    for (int i = 0; i < 10; ++i) after << w->statMain->PanelText(i);
    EXPECT_EQ(before, after);
    EXPECT_EQ(w->Cycle.TickCounter, 0);
}

// ---------------------------------------------------------------------------
// Graph interaction
// ---------------------------------------------------------------------------

class GraphHandlersTest : public MainWindowTest {
protected:
    std::unique_ptr<ScriptedKLB> w;
    void SetUp() override
    {
        MainWindowTest::SetUp();
        w = MakeWindow();
        ASSERT_NE(w->Graph, nullptr);
        ASSERT_GT(w->ViewWidth, 0);
    }
    // Holds `count` records as a loaded history would: paused, view at 0.
    void Hold(int count)
    {
        for (int i = 0; i < count; ++i) w->Records.Nodes[i] = LaserNode{0, 0, 7, 1000 + i % 100, 0, 0, 0};
        w->Records.NodeCount = count;
        w->ViewStart = 0;
        w->LiveDisplay = false;
        w->UpdatePauseButton();
    }
};

TEST_F(GraphHandlersTest, IndexDeltaTruncatesTheShiftedMagnitude)
{
    const struct {
        int zoom, a, b, delta;
    } cases[] = {{2, 0, 10, 40}, {2, 10, 0, -40}, {-2, 0, 10, 2},  {-2, 0, 3, 0},
                 {-2, 3, 0, 0},  {0, 5, 9, 4},    {10, 0, 1, 1024}};
    for (const auto& c : cases) {
        w->TimeZoom = c.zoom;
        EXPECT_EQ(w->IndexDelta(c.a, c.b), c.delta) << c.zoom << " " << c.a << "->" << c.b;
    }
}

TEST_F(GraphHandlersTest, DraggingMovesTheViewWithinTheScrollRange)
{
    Hold(100000);
    w->TimeZoom = 2;
    w->ViewWidth = w->Graph->SetTimeZoom(2);
    w->UpdateScrollBar();
    w->ViewStart = 5000;
    const int y = w->Graph->PanelTop[0] + 50;
    w->Image2MouseDown(Qt::LeftButton, 500, y);
    ASSERT_TRUE(w->Dragging);
    w->Image2MouseMove(510, y);  // right shows earlier records
    EXPECT_EQ(w->ViewStart, 4960);
    EXPECT_EQ(w->scrlbrHisLog->value(), 4960);
    w->Image2MouseMove(2000, y);  // off the panel ends the drag
    EXPECT_FALSE(w->Dragging);

    w->Image2MouseDown(Qt::LeftButton, 100, y);
    w->Image2MouseMove(1400, y);  // far beyond the start
    EXPECT_EQ(w->ViewStart, 0);
    w->ViewStart = w->scrlbrHisLog->maximum() - 100;
    w->Image2MouseMove(1300, y);  // and beyond the end of the scroll range
    EXPECT_EQ(w->ViewStart, w->scrlbrHisLog->maximum() - 1);
    w->Image2MouseUp();
    EXPECT_FALSE(w->Dragging);

    // When everything fits, the view stays at 0.
    Hold(100);
    w->Image2MouseDown(Qt::LeftButton, 500, y);
    w->Image2MouseMove(400, y);
    EXPECT_EQ(w->ViewStart, 0);
}

TEST_F(GraphHandlersTest, TimeZoomStopsAtItsLimits)
{
    for (int i = 0; i < 8; ++i) w->ButtonTimeZoomUpClick();
    EXPECT_EQ(w->TimeZoom, -6);
    EXPECT_FALSE(w->ButtonTimeZoomUp->isEnabled());
    EXPECT_EQ(w->ViewWidth, w->Graph->Width >> 6);
    EXPECT_EQ(w->statMain->PanelText(1), QStringLiteral("-6,0"));
    for (int i = 0; i < 20; ++i) w->ButtonTimeZoomDownClick();
    EXPECT_EQ(w->TimeZoom, 10);
    EXPECT_FALSE(w->ButtonTimeZoomDown->isEnabled());
    EXPECT_TRUE(w->ButtonTimeZoomUp->isEnabled());
    EXPECT_EQ(w->ViewWidth, w->Graph->Width << 10);
}

TEST_F(GraphHandlersTest, CornerMenuWheelAndHoverReadout)
{
    w->Image2MouseDown(Qt::RightButton, 40, 10);
    EXPECT_FALSE(w->pm1->isVisible());
    w->Image2MouseDown(Qt::RightButton, 39, 99);
    EXPECT_TRUE(w->pm1->isVisible());
    w->pm1->hide();

    const float scale = w->Graph->Scale[0];
    const QPoint onPanel = w->Image2->mapToGlobal(QPoint(400, w->Graph->PanelTop[0] + 40));
    for (int i = 0; i < 4; ++i) w->FormMouseWheelDown(onPanel);
    EXPECT_FLOAT_EQ(w->Graph->Scale[0], scale);
    w->FormMouseWheelDown(onPanel);
    EXPECT_FLOAT_EQ(w->Graph->Scale[0], scale / 0.9f);
    for (int i = 0; i < 5; ++i) w->FormMouseWheelUp(onPanel);
    EXPECT_NEAR(w->Graph->Scale[0], scale, 1e-5);

    Hold(3000);
    w->Records.Nodes[400] = LaserNode{0, 0, 7, 1234, 0, 0, 0};
    w->Image2MouseMove(w->Graph->GetXOffset() + 400, w->Graph->PanelTop[0] + 40);
    EXPECT_EQ(w->LabelGraphData->text(), QStringLiteral("距离:1234cm 强度7                    "));
}
