// klbtool render end to end: recordings made by klbsim (a raw segment and an
// archive of it) drawn into PNG pictures, and the errors of a bad call.

#include "graph/Canvas.h"
#include "record/ZipArchive.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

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
        ASSERT_EQ(Shell(Bin("klbsim") + " --scanner --profile road --step 8 --stdout --fast --count 100000 > road.000")
                      .code,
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
        {"missing file", "nothing.000 --mode 160 -o x.png", 1, "does not exist"},
        {"a FIFO", "fifo.000 --mode 160 -o x.png", 1, "not a regular file"},
        {"not an archive", "lane.000.zip --mode 160 -o x.png", 1, ""},
        {"no events for a vehicle mode", "room.000 --mode 130 -o x.png", 1, "no vehicle event records"},
        {"no revolutions for the polar view", "lane.000 --mode 161 -o x.png", 1, "no complete revolution"},
        {"no markers for mode 162", "lane.000 --mode 162 -o x.png", 1, "no scan markers"},
        {"past the end", "lane.000 --mode 160 --from 2000000 -o x.png", 1, "past the last record"},
        {"too few revolutions for --every", "room.000 --mode 164 --every 1000 -o x.png", 1, "fewer than --every"},
        {"output is a FIFO", "room.000 --mode 161 -o fifo.000", 1, "not a regular file"},
    };
    std::ofstream(Path("lane.000.zip")) << "not a zip";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Path("x.png"));
        const Result r = Render(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(Path("x.png")));
    }
    // The subcommand is listed by klbtool itself.
    const Result r = Shell(Bin("klbtool"));
    EXPECT_NE(r.err.find("klbtool render FILE --mode M"), std::string::npos);
}

}  // namespace
