// The upgrade engine step by step, against a scripted package device, a
// recording view and a millisecond tick the test moves.

#include "platform/Translate.h"
#include "tests/upgrade/UpgradeTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace upgradetest;
using klb::TUpgradeEngine;

// Both messages are nine bytes: five for "#BOOT", two for the code, then CR LF. Byte counts such
// as 9 and 18 in the tests below come from this.
const Bytes kIn = B("#BOOTIN\r\n");
const Bytes kSt = B("#BOOTST\r\n");

// A check value computed the slow way, bit by bit, from the rule: the
// polynomial 0x04C11DB7 fed most significant bit first from 0xFFFFFFFF.
uint32_t BitwiseCrc(const Bytes& stream)
{
    // No final XOR follows the loop, so an empty stream gives back the start value 0xFFFFFFFF,
    // which the empty-file test expects.
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : stream) {
        // The byte goes into the top eight bits, so the eight shifts below push it out most
        // significant bit first.
        crc ^= static_cast<uint32_t>(b) << 24;
        for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Reads four bytes, lowest first: 78 00 00 00 gives 120. The caller must make sure that at + 3
// lies inside b.
uint32_t LE32(const Bytes& b, std::size_t at)
{
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Couples the engine to a fake device and a fake view. A test queues packages in dev.incoming,
// moves the clock through Step, then reads dev.written, view and the engine's counters. The loaded
// image sits outside the fixture in UpgradeImage, so it outlives a single test.
class EngineTest : public ::testing::Test {
protected:
    ScriptedDevice dev;
    RecordingView view;
    // Must stay below dev and view: members are initialised in declaration order, and the engine
    // is built from both.
    TUpgradeEngine engine{view, dev};
    TempDir dir;
    uint32_t now = 1000;

    // With the default of 0 the engine runs again at the same tick, so a package can be handled
    // without bringing the next block any closer.
    void Step(uint32_t advanceMs = 0)
    {
        now += advanceMs;
        engine.Step(now);
    }
    // Queues one package and runs one step. While a transfer runs the package stays in the queue,
    // so a test that needs it handled must finish the transfer first.
    void Receive(const Bytes& package)
    {
        dev.incoming.push_back(package);
        Step();
    }
    // Writes the file and gives the view its name, no more. The image is loaded later, by an IN
    // request or by a direct LoadUpgradeFile call.
    void UseFile(const Bytes& bytes) { view.fileName = dir.Write("image.bin", bytes); }
    // The last file information packet written: {length, check value}.
    std::pair<uint32_t, uint32_t> LastInfo() const
    {
        // Needs at least one write, and the last one must be the answer to IN: six header bytes,
        // the length at offset 6 and the check value at offset 10, 14 bytes in all.
        const Bytes& p = dev.written.back();
        EXPECT_EQ(p.size(), 14u);
        EXPECT_EQ(Bytes(p.begin(), p.begin() + 6), (Bytes{0xAA, 0x55, 'B', 'O', 'O', 'T'}));
        return {LE32(p, 6), LE32(p, 10)};
    }
    // A length of 0 means no image. Without this, an image left by an earlier test would let ST,
    // GO, ER and OK act where a test expects them to be ignored.
    void SetUp() override { UpgradeImage.Length = 0; }
};

TEST_F(EngineTest, BootMessagesAreFoundOnlyWhereTheRulesSay)
{
    struct Case {
        const char* name;
        Bytes package;
        bool answered;
    };
    // The shortest message is nine bytes, so "#BOOTIN" with a lone CR falls one short. The last
    // case holds a valid request after the unknown code, which shows that the search does not go
    // on to a second "#BOOT".
    const Case cases[] = {
        {"exactly nine bytes", kIn, true},
        {"eight bytes holding #BOOT", B("#BOOTIN\r"), false},
        {"leading bytes skipped", B("\x01zz junk#BOOTIN\r\n"), true},
        {"trailing bytes ignored", B("#BOOTIN\r\nmore"), true},
        {"LF before CR", B("#BOOTIN\n\r"), false},
        {"lower case", B("#bootIN\r\n"), false},
        {"an unknown code ends the search", B("#BOOTXY\r\n#BOOTIN\r\n"), false},
    };
    UseFile(RandomBytes(100, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dev.written.clear();
        // Calls the handler directly, past the device queue, so the number of writes depends on
        // this package alone.
        engine.HandleBootPackage(c.package.data(), static_cast<int>(c.package.size()));
        EXPECT_EQ(dev.written.size(), c.answered ? 1u : 0u);
    }
}

TEST_F(EngineTest, OneMessagePerPackageAndItsTextFollowsTheReaction)
{
    UseFile(RandomBytes(100, 2));
    Receive(B("#BOOTIN\r\n#BOOTIN\r\n"));
    EXPECT_EQ(dev.written.size(), 1u);
    // The package holds two requests. One is answered, giving the first two lines and a single
    // 14-byte packet, while both appear as text and all 18 bytes count as received.
    EXPECT_EQ(view.lines, (std::vector<std::string>{"收到升级请求", "应答文件信息请求", "#BOOTIN", "#BOOTIN"}));
    EXPECT_EQ(engine.SentCount, 14);
    EXPECT_EQ(view.panels[2], "14");
    EXPECT_EQ(engine.RecvCount, 18);
    EXPECT_EQ(view.panel1Writes, 0) << "panel 1 changes only when a transfer starts";
}

TEST_F(EngineTest, LoadMessagesAndTheirAnswer)
{
    // Opening a FIFO for reading normally blocks until a writer appears, so an engine that tried
    // it would hang this test.
    const std::string fifo = dir.File("fifo.bin");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string file;
        const char* message;
    };
    // The two Chinese characters take six bytes in UTF-8 yet are refused like "ab", so the name's
    // length is judged in characters. The last file is one byte over the 65536 limit.
    const Case cases[] = {
        {"no name", "", "请先选择文件!"},
        {"two characters", "ab", "请先选择文件!"},
        {"two Chinese characters", "文件", "请先选择文件!"},
        {"missing", dir.File("absent.bin"), "文件不存在!"},
        {"a folder", dir.Path(), "文件不存在!"},
        {"a FIFO is not opened for reading", fifo, "文件打开失败!"},
        {"65537 bytes", dir.Write("big.bin", RandomBytes(65537, 3)), "文件太大!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.lines.clear();
        // Plants values other than zero, so that the zeros in the answer prove the failed load
        // cleared them and did not just leave them alone.
        UpgradeImage.Length = 7;
        UpgradeImage.Crc = 7;
        view.fileName = c.file;
        Receive(kIn);
        ASSERT_GE(view.lines.size(), 3u);
        // The load runs before the request is reported, so its message comes first. The loader
        // still gets an answer, with length 0 and check value 0.
        EXPECT_EQ(view.lines[0], c.message);
        EXPECT_EQ(view.lines[1], "收到升级请求");
        EXPECT_EQ(LastInfo(), std::make_pair(0u, 0u));
        // Without an image the later codes do nothing.
        view.lines.clear();
        Receive(kSt);
        EXPECT_FALSE(engine.Sending);
        EXPECT_EQ(view.lines, std::vector<std::string>{"#BOOTST"});
    }
}

TEST_F(EngineTest, AFileOf65536BytesLoads)
{
    const Bytes image = RandomBytes(65536, 4);
    UseFile(image);
    Receive(kIn);
    EXPECT_EQ(UpgradeImage.Length, 65536u);
    EXPECT_EQ(LastInfo().first, 65536u);
    EXPECT_EQ(std::equal(image.begin(), image.end(), UpgradeImage.Data), true);
    // The byte just past the largest image must exist and hold the 0xFF fill.
    EXPECT_EQ(UpgradeImage.Data[65536], 0xFF);
}

TEST_F(EngineTest, AnEmptyFileLoadsWithTheInitialCheckValueAndIgnoresStart)
{
    UseFile({});
    Receive(kIn);
    EXPECT_EQ(UpgradeImage.Length, 0u);
    EXPECT_EQ(UpgradeImage.Crc, 4294967295u);
    EXPECT_EQ(view.crcCaption, "CRC32 :4294967295    ");
    // An empty file differs from a failed load in its check value: no bytes were summed, so it
    // stays at 0xFFFFFFFF, whereas a failed load answers 0. ST is ignored either way because the
    // length is 0.
    EXPECT_EQ(LastInfo(), std::make_pair(0u, 0xFFFFFFFFu));
    Receive(kSt);
    EXPECT_FALSE(engine.Sending);
}

TEST_F(EngineTest, CheckValuesForEveryLengthModuloFour)
{
    EXPECT_EQ(klb::Crc32Mpeg2(B("123456789").data(), 9), 0x0376E6E7u) << "the standard check of the CRC";
    // The stream the rule sums: groups of four reversed, the last group
    // reaching into the 0xFF fill, cut to the image's length.
    struct Case {
        std::string image;
        Bytes stream;
    };
    // For "ABCDEFGHIJK" the last group is I J K FF. Reversed it is FF K J I, and the cut to 11
    // bytes leaves FF K J. With nine bytes the last group I FF FF FF turns into FF FF FF I, of
    // which one FF remains.
    const Case cases[] = {
        {"ABCDEFGH", B("DCBAHGFE")},
        {"ABCDEFGHI", {'D', 'C', 'B', 'A', 'H', 'G', 'F', 'E', 0xFF}},
        {"ABCDEFGHIJ", {'D', 'C', 'B', 'A', 'H', 'G', 'F', 'E', 0xFF, 0xFF}},
        {"ABCDEFGHIJK", {'D', 'C', 'B', 'A', 'H', 'G', 'F', 'E', 0xFF, 'K', 'J'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        UseFile(B(c.image));
        engine.LoadUpgradeFile();
        EXPECT_EQ(UpgradeImage.Length, c.image.size());
        // The expected value comes from the separate bit-by-bit routine, so an error in the
        // engine's own CRC or in its byte order shows up here.
        EXPECT_EQ(UpgradeImage.Crc, BitwiseCrc(c.stream));
        EXPECT_EQ(view.crcCaption, "CRC32 :" + std::to_string(BitwiseCrc(c.stream)) + "    ");
    }
}

TEST_F(EngineTest, A120ByteImageLeavesAs50And50And20)
{
    const Bytes image = RandomBytes(120, 5);
    UseFile(image);
    Receive(kIn);
    // Drops the answer to IN, so that dev.written holds image blocks alone and can be joined and
    // compared with the file.
    dev.written.clear();
    Receive(kSt);
    EXPECT_TRUE(engine.Sending);
    EXPECT_TRUE(dev.written.empty()) << "the first block leaves on the next step";

    Step(10);
    EXPECT_EQ(view.progressPos, 50u);
    EXPECT_EQ(view.progressMax, 120u);
    Step(10);
    EXPECT_EQ(view.progressPos, 100u);
    // At 100 of 120 bytes the transfer is still open. The done line, the progress reset and the
    // end of Sending all belong to the step that sends the final 20 bytes.
    EXPECT_NE(view.lines.back(), TUpgradeEngine::kTransferDone);
    Step(10);
    ASSERT_EQ(dev.written.size(), 3u);
    EXPECT_EQ(dev.written[0].size(), 50u);
    EXPECT_EQ(dev.written[1].size(), 50u);
    EXPECT_EQ(dev.written[2].size(), 20u);
    Bytes joined;
    for (const Bytes& b : dev.written) joined.insert(joined.end(), b.begin(), b.end());
    EXPECT_EQ(joined, image);
    EXPECT_EQ(view.lines.back(), TUpgradeEngine::kTransferDone);
    EXPECT_EQ(view.progressPos, 0u);
    EXPECT_FALSE(engine.Sending);
    EXPECT_EQ(engine.SendPos, 0u);
    EXPECT_EQ(engine.SentCount, 14 + 120);
    EXPECT_EQ(view.panels[2], "134");
}

TEST_F(EngineTest, BlocksKeepTheirPaceWhateverTheTimerDoes)
{
    struct Case {
        int configured;
        int baud;
        uint32_t expectedMs;
    };
    // The wait is the larger of the configured time and the line time, rounded up. Fifty
    // characters of 12 bits are 600 bits: 5.2 ms at 115200 baud gives 6, and 62.5 ms at 9600 gives
    // 63, which overrides the configured 2.
    const Case cases[] = {
        {10, 115200, 10},  // the default
        {0, 115200, 6},  // never faster than 50 twelve-bit characters at the rate
        {2, 9600, 63},
        {25, 115200, 25},
    };
    UseFile(RandomBytes(1000, 6));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured);
        engine.SetBlockIntervalMs(c.configured);
        dev.baud = c.baud;
        Receive(kIn);
        Receive(kSt);
        dev.written.clear();
        Step(2);  // the first block leaves at once
        ASSERT_EQ(dev.written.size(), 1u);
        // Steps every millisecond: the next block waits for the interval.
        const uint32_t first = now;
        while (dev.written.size() == 1 && now - first < 1000) Step(1);
        // The loop above gives up after 1000 ms, so a block that never leaves fails here instead
        // of hanging the test.
        EXPECT_EQ(now - first, c.expectedMs);
        while (engine.Sending) Step(100);
    }
}

TEST_F(EngineTest, BootLoaderVerdicts)
{
    // Without an image nothing happens, not even the port closing.
    Receive(B("#BOOTOK\r\n"));
    EXPECT_TRUE(dev.active);
    EXPECT_EQ(view.lines, std::vector<std::string>{"#BOOTOK"});
    EXPECT_EQ(view.raises, 0);

    UseFile(RandomBytes(64, 7));
    // Loads the image with no request and no transfer, which is enough for GO, ER and OK to act.
    engine.LoadUpgradeFile();
    view.lines.clear();
    Receive(B("#BOOTGO\r\n"));
    Receive(B("#BOOTER\r\n"));
    EXPECT_EQ(view.lines, (std::vector<std::string>{"开始升级，请不要断电,并耐心等待...", "#BOOTGO",
                                                    "校验错误，请重新断电测试", "#BOOTER"}));
    // "OK" closes the port even when no transfer ran in this window.
    view.lines.clear();
    Receive(B("#BOOTOK\r\n"));
    EXPECT_FALSE(dev.active);
    EXPECT_EQ(view.lines, (std::vector<std::string>{"升级完成!", "#BOOTOK"}));
    EXPECT_EQ(view.comportCaption, "打开串口");
    EXPECT_EQ(view.panels[0], "串口关闭");
    EXPECT_EQ(view.raises, 1);
}

TEST_F(EngineTest, AFailedCloseShowsTheComponentErrorAndStops)
{
    UseFile(RandomBytes(64, 8));
    engine.LoadUpgradeFile();
    dev.closeFails = true;
    Receive(B("#BOOTOK\r\n"));
    EXPECT_EQ(view.deviceErrors, 1);
    // After a successful close the button reads "打开串口"; here it must still offer to close the
    // port.
    EXPECT_EQ(view.comportCaption, "关闭串口");
    EXPECT_EQ(view.raises, 0);
}

TEST_F(EngineTest, PanelOneShowsTheReceivedCountFromTheStepATransferStarts)
{
    UseFile(RandomBytes(200, 9));
    // Both packages are taken in a single step. The received count is then 9 + 7 = 16, but panel 1
    // is not written because no transfer has started.
    dev.incoming = {kIn, B("hello\r\n")};
    Step();
    EXPECT_EQ(view.panel1Writes, 0);
    dev.incoming = {B("xx"), kSt};
    Step();
    EXPECT_EQ(view.panel1Writes, 1);
    // The ST package's own nine bytes are already in the count when the panel is written: 9 + 7 +
    // 2 + 9 = 27.
    EXPECT_EQ(view.panels[1], std::to_string(9 + 7 + 2 + 9));
}

TEST_F(EngineTest, NothingIsReadWhileATransferRuns)
{
    UseFile(RandomBytes(100, 10));
    Receive(kIn);
    Receive(kSt);
    dev.incoming.push_back(B("#BOOTGO\r\n"));
    Step(10);
    // The 100-byte image needs two blocks. After the first, the package must still be in the
    // device's queue, neither read nor dropped.
    EXPECT_EQ(dev.incoming.size(), 1u);
    Step(10);  // last block
    Step(10);  // now the waiting package is read
    EXPECT_TRUE(dev.incoming.empty());
    EXPECT_EQ(view.lines.back(), "#BOOTGO");
}

TEST_F(EngineTest, ReceivedTextRules)
{
    struct Case {
        const char* name;
        Bytes package;
        std::vector<std::string> lines;
    };
    const std::string s101(101, 'x');
    const std::string s250(250, 'y');
    // A line end puts out the gathered text once it has two or more characters. A lone "A"
    // therefore stays and joins "BC", the LF after a CR adds no empty line, and a lone "C" at the
    // end of the package is never shown.
    const Case cases[] = {
        {"a one-character line continues", B("A\rBC\r"), {"ABC"}},
        {"101 printable bytes", B(s101), {s101}},
        {"250 bytes cut after every 101",
         B(s250),
         {std::string(101, 'y'), std::string(101, 'y'), std::string(48, 'y')}},
        {"a single character at the end is lost", B("AB\rC"), {"AB"}},
        {"line ends in a row", B("AB\r\n\r\nCD\n"), {"AB", "CD"}},
        {"other bytes become spaces", Bytes{'A', 0x01, 0x7F, 0x80, 0xFF, 'Z'}, {"A    Z"}},
        {"nothing printable", Bytes{0x0D, 0x0A}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.lines.clear();
        engine.ShowReceivedText(c.package.data(), static_cast<int>(c.package.size()));
        EXPECT_EQ(view.lines, c.lines);
    }
}

// A port that closes during a transfer must not end in "transfer complete".
TEST_F(EngineTest, AnInterruptedTransferSaysSoAndHowMuchIsMissing)
{
    struct Case {
        const char* name;
        std::function<void(ScriptedDevice&)> interrupt;
        klb::TranslateHook hook;
        const char* line;
    };
    const auto close = [](ScriptedDevice& d) { d.active = false; };
    // In the second case the port stays active and only its session number changes, so checking
    // active alone would miss that it was closed and opened again.
    const Case cases[] = {
        {"closed", close, nullptr, "传输中断：串口已关闭，还有 400 字节未发出"},
        {"closed and opened again", [](ScriptedDevice& d) { ++d.session; }, nullptr,
         "传输中断：串口已关闭，还有 400 字节未发出"},
        // The count reaches the catalogue, which picks its plural form by it.
        {"the count for the plural form", close,
         [](const char*, const char* source, const char*, int n) {
             return std::string(source) + " [n=" + std::to_string(n) + "]";
         },
         "传输中断：串口已关闭，还有 400 字节未发出 [n=400]"},
    };
    UseFile(RandomBytes(500, 11));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left the port closed.
        dev.active = true;
        Receive(kIn);
        Receive(kSt);
        Step(10);
        Step(10);
        view.lines.clear();
        // The hook is global, so it is set just around the step that reports the interruption and
        // cleared before the checks. Two blocks of 50 have gone by then, which leaves 400 of 500
        // bytes.
        klb::SetTranslateHook(c.hook);
        c.interrupt(dev);
        Step(10);
        klb::SetTranslateHook(nullptr);
        EXPECT_FALSE(engine.Sending);
        EXPECT_EQ(view.lines, std::vector<std::string>{c.line});
        EXPECT_EQ(view.progressPos, 0u);
    }
}

TEST_F(EngineTest, ARefusedBlockIsToldOncePerTransferAndStillCounted)
{
    UseFile(RandomBytes(300, 12));
    // The second round shows that the notice is armed again for a new transfer.
    for (int transfer = 0; transfer < 2; ++transfer) {
        Receive(kIn);
        Receive(kSt);
        view.lines.clear();
        // Taken after the answer to IN, so its 14 bytes stay out of the difference.
        const int32_t before = engine.SentCount;
        dev.queueFull = true;
        Step(10);
        Step(10);
        dev.queueFull = false;
        while (engine.Sending) Step(10);
        // Two blocks are refused but the notice appears once. The transfer still runs to its done
        // line, and the refused 100 bytes are part of the 300 counted.
        EXPECT_EQ(view.lines, (std::vector<std::string>{"发送队列已满，数据块未能发出，传感器将报告校验错误",
                                                        TUpgradeEngine::kTransferDone}));
        EXPECT_EQ(engine.SentCount - before, 300);
    }
}

TEST_F(EngineTest, CountersWrapWithoutOverflow)
{
    engine.SentCount = INT32_MAX;
    UseFile(RandomBytes(8, 13));
    Receive(kIn);
    // The answer adds 14 to INT32_MAX: the first step wraps to INT32_MIN and 13 remain. Plain
    // signed addition would be undefined behaviour in C++, so the engine's counter has to wrap by
    // other means.
    EXPECT_EQ(engine.SentCount, INT32_MIN + 13);
    EXPECT_EQ(view.panels[2], std::to_string(INT32_MIN + 13));
}

}  // namespace
