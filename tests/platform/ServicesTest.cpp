#include "platform/ScriptedServices.h"
#include "platform/Services.h"

#include <gtest/gtest.h>

namespace {

TEST(QtFilterFromPipeFilterTest, Conversions)
{
    struct Case {
        const char* pipe;
        const char* qt;
    };
    const Case cases[] = {
        {"激光数据文件 (*.Zip)|*.Zip", "激光数据文件 (*.Zip)"},
        {"激光压缩数据文件 (*.Zip)|*.Zip|激光数据文件 (*.000)|*.000",
         "激光压缩数据文件 (*.Zip);;激光数据文件 (*.000)"},
        // A label that shows the patterns keeps its spelling: Qt's dialog,
        // like Windows, matches names in any letter case.
        {"BIN File(*.bin)|*.bin|HEX File(*.Hex)|*.hex|All File(*.*)|*.*",
         "BIN File(*.bin);;HEX File(*.Hex);;All File(*.*)"},
        {"Firmware (*.BIN;*.Hex)|*.bin;*.hex", "Firmware (*.BIN *.Hex)"},
        {"Images|*.bmp;*.png", "Images (*.bmp *.png)"},
        // Qt reads blank-separated patterns from the label's last "(...)".
        {"Firmware (*.bin;*.hex)|*.bin;*.hex", "Firmware (*.bin *.hex)"},
        {"Data (raw)|*.000", "Data (raw) (*.000)"},
        {"Old (*.txt)|*.csv", "Old (*.txt) (*.csv)"},
        {"", ""},
        {"Dangling label", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(klb::QtFilterFromPipeFilter(QString::fromUtf8(c.pipe)), QString::fromUtf8(c.qt)) << c.pipe;
}

TEST(ScopedServicesTest, ReplacesGivenSeamsAndRestoresThem)
{
    // A copy by value, so replacing entries in the global set cannot change what is compared at
    // the end.
    const klb::ServiceSet before = klb::Services();
    {
        klb::ScriptedDialogs dialogs;
        klb::FakeClock clock;
        clock.now = 4242;
        // Declared after the fakes, so it is destroyed before them and the global set does not go
        // on pointing at dead objects. The null entries leave those services as they were, as the
        // shell check shows.
        klb::ScopedServices scope({&dialogs, &clock, nullptr, nullptr});
        EXPECT_EQ(klb::TickCount(), 4242u);
        klb::Dialogs().ShowMessage(nullptr, QStringLiteral("hello"));
        EXPECT_EQ(dialogs.messages, QStringList{QStringLiteral("hello")});
        EXPECT_EQ(klb::Services().shell, before.shell);  // not replaced
    }
    EXPECT_EQ(klb::Services().dialogs, before.dialogs);
    EXPECT_EQ(klb::Services().clock, before.clock);
}

}  // namespace
