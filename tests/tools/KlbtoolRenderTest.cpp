// klbtool render end to end: recordings made by klbsim (a raw segment and an
// archive of it) drawn into PNG pictures, and the errors of a bad call.

#include "graph/Canvas.h"
#include "graph/DrawOps.h"
#include "record/ZipArchive.h"
#include "tools/klbsim/FrameEncoder.h"

#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Bin(const char* name)
{
    const char* dir = std::getenv("KLB_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

struct Result {
    int code = -1;
    std::string out, err;
};

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class KlbtoolRender : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char tmpl[] = "/tmp/klbtool-render-XXXXXX";
        dir_ = mkdtemp(tmpl);
        // A lane counter and a scanner in each profile, as fast as they go.
        ASSERT_EQ(Shell(Bin("klbsim") + " --lane --stdout --fast --count 300000 --seed 4 > lane.000").code, 0);
        ASSERT_EQ(Shell(Bin("klbsim") + " --scanner --stdout --fast --count 60000 --seed 4 > room.000").code, 0);
        ASSERT_EQ(
            Shell(Bin("klbsim") + " --scanner --profile road --step 8 --stdout --fast --count 100000 > road.000").code,
            0);
        std::string error;
        ASSERT_TRUE(klb::AddFileToZip(Path("lane.Zip"), Path("lane.000"), "lane.000", error)) << error;
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static std::string Path(const std::string& name) { return dir_ + "/" + name; }
    // Runs a command in the test folder; standard output (unless the
    // command sends it elsewhere) and error are kept.
    static Result Shell(const std::string& command)
    {
        const std::string out = Path("stdout.txt"), err = Path("stderr.txt");
        const bool redirected = command.find('>') != std::string::npos;
        const int status = std::system(
            ("cd '" + dir_ + "' && " + command + (redirected ? "" : " >'" + out + "'") + " 2>'" + err + "'").c_str());
        Result r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = ReadText(out);
        r.err = ReadText(err);
        return r;
    }
    static Result Render(const std::string& args) { return Shell(Bin("klbtool") + " render " + args); }

    static std::string dir_;
};

std::string KlbtoolRender::dir_;

int CountColor(const QImage& img, TColor c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) | 0xFF000000u) == c) ++n;
    return n;
}

TColor Pixel(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xFF000000u; }

template <size_t N>
void Append(std::string& bytes, const std::array<uint8_t, N>& frame)
{
    bytes.append(reinterpret_cast<const char*>(frame.data()), N);
}

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A scanner's recording made frame by frame, for what the simulator never
// sends: revolutions of a few points, numbers starting anywhere.
class ScanRecording {
public:
    explicit ScanRecording(int number = 0) : number_(number) {}
    // `count` revolutions, each its start marker, its period marker (2000 / Hz;
    // none for 0) and `points` points at `distance` cm, evenly round from
    // angle 0.
    ScanRecording& Turns(int count, int points, int distance, int period = 0)
    {
        for (int r = 0; r < count; ++r) {
            Append(bytes_, klbsim::Encode4(number_++, 5768));
            if (period > 0) Append(bytes_, klbsim::Encode4(period, 5760));
            for (int k = 0; k < points; ++k) Append(bytes_, klbsim::Encode4(distance, k * 5760 / points));
        }
        return *this;
    }
    // The bytes, the last revolution closed by the next one's start marker.
    std::string Closed() const
    {
        std::string bytes = bytes_;
        Append(bytes, klbsim::Encode4(number_, 5768));
        return bytes;
    }

private:
    int number_;
    std::string bytes_;
};

TEST_F(KlbtoolRender, PicturesOfEachFamily)
{
    struct Case {
        const char* name;
        std::string args;
        int width, height;
        TColor mustHave;  // a colour only that mode's drawing gives
    };
    const Case cases[] = {
        {"vehicle, two panels", "lane.000 --mode 130 --panels 2 --zoom 4 --from 20000 -o v.png", 1550, 803, clGreen},
        {"vehicle from the archive", "lane.Zip --mode 132 --panels 2 --zoom 5 --size 1200x700 --base 700 -o a.png",
         1200, 700, clGreen},
        {"distance trace", "lane.000 --mode 160 -o t.png", 1550, 433, clBlack},
        {"markers in the trace", "room.000 --mode 162 --zoom 2 -o m.png", 1550, 433, clGreen},
        {"polar", "room.000 --mode 161 -o p.png", 1600, 1000, clRed},
        {"sector", "road.000 --mode 164 --size 800x600 -o s.png", 800, 600, clRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Render(c.args);
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string png = c.args.substr(c.args.rfind(' ') + 1);
        EXPECT_EQ(r.out, png + "\n");
        QImage img;
        ASSERT_TRUE(img.load(QString::fromStdString(Path(png)), "PNG"));
        EXPECT_EQ(img.width(), c.width);
        EXPECT_EQ(img.height(), c.height);
        EXPECT_GT(CountColor(img, c.mustHave), 0);
    }
    // The polar picture: revolution number and count, and the rate of the
    // recording's own clock (10 Hz) once enough revolutions were drawn.
    QImage polar(QString::fromStdString(Path("p.png")));
    EXPECT_GT(CountColor(polar.copy(20, 60, 100, 20), clWhite), 0);
}

TEST_F(KlbtoolRender, EveryKRevolutionsANumberedPicture)
{
    const Result r = Render("room.000 --mode 161 --every 40 --size 400x300 -o series.png");
    ASSERT_EQ(r.code, 0) << r.err;
    // 60000 frames of 385 per revolution: 155 complete revolutions.
    EXPECT_EQ(r.out, "series-0001.png\nseries-0002.png\nseries-0003.png\n");
    for (int k = 1; k <= 3; ++k) EXPECT_TRUE(fs::is_regular_file(Path("series-000" + std::to_string(k) + ".png")));
    EXPECT_FALSE(fs::exists(Path("series-0004.png")));
    // Two pictures a revolution apart differ; the same revolution twice does not.
    ASSERT_EQ(Render("room.000 --mode 161 --from 5010 --size 400x300 -o a.png").code, 0);
    ASSERT_EQ(Render("room.000 --mode 161 --from 5100 --size 400x300 -o b.png").code, 0);
    ASSERT_EQ(Render("room.000 --mode 161 --from 5500 --size 400x300 -o c.png").code, 0);
    const QImage a(QString::fromStdString(Path("a.png"))), b(QString::fromStdString(Path("b.png"))),
        c(QString::fromStdString(Path("c.png")));
    EXPECT_EQ(a, b);  // no revolution ends between 5010 and 5100 (385 records each)
    EXPECT_NE(a, c);
}

TEST_F(KlbtoolRender, ErrorsSayWhatIsWrong)
{
    mkfifo(Path("fifo.000").c_str(), 0600);
    struct Case {
        const char* name;
        std::string args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {"bad mode", "lane.000 --mode 150 -o x.png", 2, "not a display mode"},
        {"mode not a number", "lane.000 --mode abc -o x.png", 2, "not a display mode"},
        {"bad size", "lane.000 --mode 160 --size 100x50 -o x.png", 2, "WIDTHxHEIGHT"},
        {"size without x", "lane.000 --mode 160 --size 800 -o x.png", 2, "WIDTHxHEIGHT"},
        {"no output", "lane.000 --mode 160", 2, "-o OUT.png"},
        {"every on a trace", "lane.000 --mode 130 --every 2 -o x.png", 2, "--every applies"},
        {"zoom out of range", "lane.000 --mode 130 --zoom 11 -o x.png", 2, "--zoom"},
        {"unknown language", "lane.000 --mode 130 --language fr -o x.png", 2, "--language 'fr' is not zh, en or auto"},
        {"missing file", "nothing.000 --mode 160 -o x.png", 1, "does not exist"},
        {"a FIFO", "fifo.000 --mode 160 -o x.png", 1, "not a regular file"},
        {"not an archive", "lane.000.zip --mode 160 -o x.png", 1, "lane.000.zip: not a ZIP archive"},
        {"a folder", "folder.000 --mode 160 -o x.png", 1, "folder.000: is a folder"},
        {"no revolution before --from", "room.000 --mode 161 --from 0 -o x.png", 1,
         "no revolution ends before record 0 (--from 0)"},
        {"no revolutions for the polar view", "lane.000 --mode 161 -o x.png", 1, "no complete revolution"},
        {"no markers for mode 162", "lane.000 --mode 162 -o x.png", 1, "no scan markers"},
        {"past the end", "lane.000 --mode 160 --from 2000000 -o x.png", 1, "past the last record"},
        {"too few revolutions for --every", "room.000 --mode 164 --every 1000 -o x.png", 1, "fewer than --every"},
        {"output is a FIFO", "room.000 --mode 161 -o fifo.000", 1, "not a regular file"},
        {"output is a folder", "room.000 --mode 161 -o folder.000", 1, "folder.000: is a folder"},
    };
    std::ofstream(Path("lane.000.zip")) << "not a zip";
    fs::create_directory(Path("folder.000"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Path("x.png"));
        const Result r = Render(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(Path("x.png")));
    }
    // klbtool's own words are English (the paths here are ASCII).
    for (const Case& c : cases) {
        const Result r = Render(c.args);
        EXPECT_TRUE(std::all_of(r.err.begin(), r.err.end(), [](char ch) { return uint8_t(ch) < 0x80; })) << r.err;
    }
    // The subcommand is listed by klbtool itself.
    const Result r = Shell(Bin("klbtool"));
    EXPECT_NE(r.err.find("klbtool render FILE --mode M"), std::string::npos);
}

// The texts drawn (the vehicle labels, the readouts) are in the language
// chosen, from the workstation's catalogue beside the programs; without
// --language the environment's locale chooses, as "auto" does in the
// workstation. Even where no such locale is installed.
TEST_F(KlbtoolRender, TheLanguageChosenOrTheEnvironmentsNamesTheTextsDrawn)
{
    struct Case {
        const char* name;
        const char* env;
        const char* language;
        const char* sameAs;  // the picture it must equal, "" for none
    };
    const Case cases[] = {
        {"zh", "LANG=en_US.UTF-8", "--language zh", ""},
        {"en", "LANG=zh_CN.UTF-8", "--language en", ""},
        {"zh-env", "LANG=zh_TW.UTF-8", "", "zh"},
        {"en-env", "LANG=en_GB.UTF-8", "", "en"},
        {"c-env", "LANG=C", "", "en"},
        {"auto", "LANG=zh_CN.UTF-8", "--language auto", "zh"},
    };
    const auto picture = [](const std::string& name) { return QImage(QString::fromStdString(Path(name + ".png"))); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Shell(std::string("env -u LC_ALL -u LC_MESSAGES -u LANGUAGE ") + c.env + " " + Bin("klbtool") +
                               " render lane.000 --mode 130 --panels 2 --zoom 4 --from 20000 " + c.language + " -o " +
                               c.name + ".png");
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        if (*c.sameAs) {
            EXPECT_TRUE(picture(c.name) == picture(c.sameAs));
        }
    }
    EXPECT_FALSE(picture("zh") == picture("en"));
}

// A revolution of a few points is drawn like any other: the view's rule of
// too few records concerns the records it is given, which are the
// recording's, not one revolution's. 400 x 300 pictures: a point at angle 0
// and d cm lies d pixels above the centre (200, 160) of the polar view, and
// 20 + d x 0.6 pixels down from the top in the sector view.
TEST_F(KlbtoolRender, SparseRevolutionsAreDrawn)
{
    WriteFile(Path("sparse.000"), ScanRecording().Turns(39, 6, 120).Closed());
    // Dense revolutions at 60 cm, then a last one of six points at 120 cm.
    WriteFile(Path("sparse-last.000"), ScanRecording().Turns(5, 60, 60).Turns(1, 6, 120).Closed());
    struct Case {
        const char* name;
        std::string file;
        int mode;
        int pointY;  // top row of the dot of the point at angle 0 (x 198)
        int earlierY;  // where the revolution before had its point, or -1
    };
    const Case cases[] = {
        {"39 revolutions of six points, polar", "sparse.000", 161, 38, -1},
        {"39 revolutions of six points, sector", "sparse.000", 164, 90, -1},
        {"a last revolution of six points, polar", "sparse-last.000", 161, 38, 98},
        {"a last revolution of six points, sector", "sparse-last.000", 164, 90, 54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Render(c.file + " --mode " + std::to_string(c.mode) + " --size 400x300 -o sparse.png");
        ASSERT_EQ(r.code, 0) << r.err;
        const QImage img(QString::fromStdString(Path("sparse.png")));
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(Pixel(img, 198, c.pointY), clRed);
        EXPECT_EQ(Pixel(img, 199, c.pointY + 1), clRed);
        if (c.earlierY >= 0) {
            EXPECT_NE(Pixel(img, 198, c.earlierY), clRed);
        }
    }
}

// The rate readout of the polar view shows once two computations lie
// behind it, as in the workstation, whose first computation spans the time
// since it started. 5 Hz revolutions: a computation every 21 drawn.
TEST_F(KlbtoolRender, RateReadoutShowsFromTheSecondComputation)
{
    struct Case {
        const char* name;
        int first, count;  // revolution numbers
        const char* readout;  // nullptr: none
    };
    const Case cases[] = {
        {"25 revolutions numbered from 500", 500, 25, nullptr},
        {"25 revolutions numbered from 0", 0, 25, nullptr},
        {"45 revolutions numbered from 500", 500, 45, "5.00,21,4200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Path("rate.000"), ScanRecording(c.first).Turns(c.count, 20, 100, 400).Closed());
        const Result r = Render("rate.000 --mode 161 -o rate.png");
        ASSERT_EQ(r.code, 0) << r.err;
        const QImage img = QImage(QString::fromStdString(Path("rate.png"))).convertToFormat(QImage::Format_RGB32);
        // The readout's box at (20, 40) of the picture below the 20-pixel strip.
        if (!c.readout) {
            EXPECT_EQ(CountColor(img.copy(20, 60, 200, 20), clWhite), 0);
            continue;
        }
        const QString text = QString::fromLatin1(c.readout);
        TCanvas expected(8 * static_cast<int>(text.size()), 20, clBlack);
        DrawTextBox(expected, 0, 0, text, clWhite, clBlack);
        EXPECT_EQ(img.copy(20, 60, expected.Image().width(), 20),
                  expected.Image().convertToFormat(QImage::Format_RGB32));
    }
}

// The vehicle modes draw the height profile of any recording: one without
// "#CART" lines, or a scanner's, whose angles of 128 and more they take
// for event codes as the workstation's renderer does.
TEST_F(KlbtoolRender, VehicleModesDrawRecordingsWithoutEvents)
{
    ASSERT_EQ(Shell(Bin("klbsim") + " --stdout --fast --count 20000 --seed 4 > plain.000").code, 0);
    const std::string cases[] = {
        "plain.000 --mode 128",
        "plain.000 --mode 130 --panels 2",
        "room.000 --mode 131",
    };
    for (const std::string& args : cases) {
        SCOPED_TRACE(args);
        const Result r = Render(args + " -o vehicle.png");
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "vehicle.png\n");
        const QImage img(QString::fromStdString(Path("vehicle.png")));
        ASSERT_FALSE(img.isNull());
        // Trace lines reach the bottom of the first panel (350 high at
        // (30, 20)); its frame is left out.
        EXPECT_GT(CountColor(img.copy(31, 20 + 347, 1498, 1), clBlack), 0);
    }
}

// Drawn from record I, a trace labels what it labels drawn from 0: the time
// base of the vehicle modes and the seconds count of mode 162 are taken
// from the records before the screen.
TEST_F(KlbtoolRender, FromKeepsWhatTheRecordsBeforeSet)
{
    constexpr int kSetAt = 10, kLabelAt = 151;
    std::string scan, lane;
    for (int i = 0; i < 200; ++i) {
        if (i == kSetAt) {
            Append(scan, klbsim::Encode4(70, 5769));  // seconds count 70
            lane += klbsim::CartLine(0xFE, 0, "100000", 0, 0);  // time base
        } else if (i == kLabelAt) {
            Append(scan, klbsim::Encode4(400, 5760));  // "70秒 5.0HZ"
            lane += klbsim::CartLine(0xFF, 7, "3600", 0, 0);  // "2009-07-07 04:46:40" at row 80
        } else {
            Append(scan, klbsim::Encode4(100, 800));
            Append(lane, klbsim::Encode3(0, 600));
        }
    }
    WriteFile(Path("seconds.000"), scan);
    WriteFile(Path("timebase.000"), lane);
    struct Case {
        const char* name;
        std::string file;
        int mode, row, width;  // the label's box in the panel
    };
    const Case cases[] = {
        {"seconds of mode 162", "seconds.000", 162, 60, 80},
        {"time base of mode 128", "timebase.000", 128, 80, 152},
    };
    for (const Case& c : cases) {
        const std::string mode = " --mode " + std::to_string(c.mode);
        ASSERT_EQ(Render(c.file + mode + " -o whole.png").code, 0);
        const QImage whole(QString::fromStdString(Path("whole.png")));
        // The panel lies at (30, 20) on the picture.
        const QImage label = whole.copy(30 + kLabelAt, 20 + c.row, c.width, 20);
        ASSERT_GT(CountColor(label, clBlack), 0) << c.name;
        for (const int from : {kSetAt + 1, 100, kLabelAt}) {
            SCOPED_TRACE(std::string(c.name) + ", from " + std::to_string(from));
            const Result r = Render(c.file + mode + " --from " + std::to_string(from) + " -o part.png");
            ASSERT_EQ(r.code, 0) << r.err;
            const QImage part(QString::fromStdString(Path("part.png")));
            EXPECT_EQ(part.copy(30 + kLabelAt - from, 20 + c.row, c.width, 20), label);
        }
    }
}

// The scan modes draw the last revolution that ends before record --from:
// with none before it, they say where the first one ends, and that --from
// works.
TEST_F(KlbtoolRender, ScanFromBeforeTheFirstRevolutionSaysWhereItEnds)
{
    const Result r = Render("room.000 --mode 161 --from 0 --size 400x300 -o first.png");
    EXPECT_EQ(r.code, 1);
    const std::string key = "the first one ends with record ";
    const size_t at = r.err.find(key);
    ASSERT_NE(at, std::string::npos) << r.err;
    const long end = std::strtol(r.err.c_str() + at + key.size(), nullptr, 10);
    ASSERT_GT(end, 0) << r.err;
    EXPECT_NE(r.err.find("give --from " + std::to_string(end + 1) + " or more"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("first.png")));
    const Result before = Render("room.000 --mode 164 --from " + std::to_string(end) + " --size 400x300 -o first.png");
    EXPECT_EQ(before.code, 1);
    EXPECT_NE(before.err.find("no revolution ends before record " + std::to_string(end)), std::string::npos)
        << before.err;
    const Result after =
        Render("room.000 --mode 161 --from " + std::to_string(end + 1) + " --size 400x300 -o first.png");
    EXPECT_EQ(after.code, 0) << after.err;
    EXPECT_TRUE(fs::is_regular_file(Path("first.png")));
}

// A write that fails part way (here the file size limit, which fails a
// write with EFBIG as a full disk does with ENOSPC) leaves no fragment: a
// picture the name held is kept as it was, a new name is not made, and no
// temporary file stays in the folder.
TEST_F(KlbtoolRender, FailedWriteKeepsThePictureAndLeavesNothing)
{
    fs::create_directory(Path("limit"));
    ASSERT_EQ(Render("room.000 --mode 161 --from 20000 -o limit/keep.png").code, 0);
    const std::string kept = ReadText(Path("limit/keep.png"));
    ASSERT_GT(kept.size(), 8192u);  // larger than the limit below in either shell's units
    for (const char* name : {"limit/keep.png", "limit/new.png"}) {
        SCOPED_TRACE(name);
        const Result r = Shell("ulimit -f 8 && " + Bin("klbtool") + " render room.000 --mode 161 -o " + name);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, std::string("klbtool render: ") + name + ": cannot write: File too large\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadText(Path("limit/keep.png")), kept);
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(Path("limit"))) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"keep.png"});
    }
}

// The same on a file system that really is full: a small tmpfs mounted in a
// mount namespace of its own (skipped where none can be made).
TEST_F(KlbtoolRender, FullDiskKeepsThePictureAndLeavesNothing)
{
    std::string unshare;
    for (const char* u : {"unshare -m", "unshare -rm"})
        if (Shell(std::string(u) + " sh -c 'mkdir -p full && mount -t tmpfs -o size=64k none full'").code == 0) {
            unshare = u;
            break;
        }
    if (unshare.empty()) GTEST_SKIP() << "no tmpfs can be mounted here";
    ASSERT_EQ(Render("room.000 --mode 161 --from 20000 -o full-keep.png").code, 0);
    const std::string kept = ReadText(Path("full-keep.png"));
    // The picture in place, the rest filled up but for 12 KiB.
    const std::string script =
        "mount -t tmpfs -o size=256k none full && cp full-keep.png full/p.png && "
        "{ head -c 1000000 /dev/zero > full/filler 2>/dev/null; truncate -s -12K full/filler; } && "
        "{ " +
        Bin("klbtool") +
        " render room.000 --mode 161 -o full/p.png; echo \"p $?\"; } && "
        "{ " +
        Bin("klbtool") +
        " render room.000 --mode 161 -o full/new.png; echo \"new $?\"; } && "
        "cmp -s full-keep.png full/p.png && echo kept && ls -A full";
    const Result r = Shell(unshare + " sh -c '" + script + "' > full-result.txt");
    EXPECT_EQ(ReadText(Path("full-result.txt")), "p 1\nnew 1\nkept\nfiller\np.png\n") << r.err;
    EXPECT_EQ(r.err,
              "klbtool render: full/p.png: cannot write: No space left on device\n"
              "klbtool render: full/new.png: cannot write: No space left on device\n");
}

// Stopped by a signal while the picture is being written (strace delivers
// SIGTERM at the file's sync, between the write and the rename): the
// temporary file goes, the picture that was there stays.
TEST_F(KlbtoolRender, StoppedWhileWritingLeavesNothing)
{
    if (Shell("command -v strace").code != 0) GTEST_SKIP() << "strace is not installed";
    fs::create_directory(Path("stop"));
    ASSERT_EQ(Render("room.000 --mode 161 --from 5000 --size 400x300 -o stop/p.png").code, 0);
    const std::string kept = ReadText(Path("stop/p.png"));
    const Result r = Shell("strace -f -o /dev/null -e trace=fsync -e inject=fsync:signal=SIGTERM " + Bin("klbtool") +
                           " render room.000 --mode 161 --size 400x300 -o stop/p.png");
    EXPECT_EQ(r.code, 128 + SIGTERM) << r.err;
    EXPECT_EQ(ReadText(Path("stop/p.png")), kept);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(Path("stop"))) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"p.png"});
}

// A picture written over one that was there keeps its mode, and a name that
// is a link writes the file it links to.
TEST_F(KlbtoolRender, ReplacedPictureKeepsItsModeAndLinks)
{
    ASSERT_EQ(Render("room.000 --mode 161 --from 5000 --size 400x300 -o mode.png").code, 0);
    ASSERT_EQ(::chmod(Path("mode.png").c_str(), 0640), 0);
    fs::create_symlink("mode.png", Path("mode-link.png"));
    const std::string old = ReadText(Path("mode.png"));
    const Result r = Render("room.000 --mode 161 --from 20000 --size 400x300 -o mode-link.png");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(Path("mode-link.png")));
    EXPECT_NE(ReadText(Path("mode.png")), old);
    struct stat st {};
    ASSERT_EQ(::stat(Path("mode.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The picture never replaces the recording it draws, however the name is
// spelled; with --every, a numbered picture that would is refused as it
// comes.
TEST_F(KlbtoolRender, NeverWritesOverTheRecording)
{
    fs::copy_file(Path("room.000"), Path("rec.000"), fs::copy_options::overwrite_existing);
    fs::remove(Path("rec-hard.000"));
    fs::create_hard_link(Path("rec.000"), Path("rec-hard.000"));
    fs::remove(Path("rec.lnk"));
    fs::create_symlink("rec.000", Path("rec.lnk"));
    const std::string recording = ReadText(Path("rec.000")), archive = ReadText(Path("lane.Zip"));
    const std::string cases[] = {
        "rec.000 --mode 161 -o rec.000",
        "rec.000 --mode 161 -o ./rec.000",
        "rec.000 --mode 161 -o " + Path("rec.000"),
        "rec.000 --mode 161 -o ../" + fs::path(dir_).filename().string() + "/rec.000",
        "rec.000 --mode 161 -o rec-hard.000",
        "rec.000 --mode 161 -o rec.lnk",
        "rec.lnk --mode 161 -o rec.000",
        "lane.Zip --mode 160 -o lane.Zip",
    };
    for (const std::string& args : cases) {
        SCOPED_TRACE(args);
        const Result r = Render(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("is the recording being drawn: give the picture another name"), std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(ReadText(Path("rec.000")), recording);
    EXPECT_EQ(ReadText(Path("lane.Zip")), archive);
    EXPECT_TRUE(fs::is_symlink(Path("rec.lnk")));

    fs::copy_file(Path("room.000"), Path("ser-0002.png"), fs::copy_options::overwrite_existing);
    const Result r = Render("ser-0002.png --mode 161 --every 40 --size 400x300 -o ser.png");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "ser-0001.png\n");
    EXPECT_EQ(r.err, "klbtool render: ser-0002.png: is the recording being drawn: give the picture another name\n");
    EXPECT_EQ(ReadText(Path("ser-0002.png")), recording);
    EXPECT_FALSE(fs::exists(Path("ser-0003.png")));
}

}  // namespace
