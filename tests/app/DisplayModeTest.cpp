// The display-mode window: its settings and their checks, revolution
// stepping over a live record array (across halvings), exports read back,
// and its pictures against `klbtool render` of the same bytes received from
// the simulated scanner and lane over a pseudo-terminal.
#include "MainWindowFixture.h"

#include "app/DisplayModeDlg.h"
#include "app/DisplayModeSettings.h"
#include "app/RecordArray.h"
#include "decode/Revolutions.h"
#include "graph/DisplayModes.h"
#include "graph/Lasergraph.h"
#include "platform/Language.h"
#include "tests/support/Language.h"
#include "tests/support/SimProcess.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QToolButton>
#include <QTranslator>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace {

// One revolution of a scanner: its start marker, a period marker, `points`
// angles spread over the circle (every third without an echo) and an I/O
// word. Distances depend on the revolution, so revolutions differ.
void AppendRevolution(std::vector<LaserNode>& out, int number, int points)
{
    auto node = [](int aux, int distance) {
        LaserNode n{};
        n.Aux = static_cast<int16_t>(aux);
        n.Distance = distance;
        return n;
    };
    out.push_back(node(klb::kRevolutionMarker, number));
    out.push_back(node(klb::kScanPeriodMarker, 200));
    for (int i = 0; i < points; ++i) {
        const int angle = i * 5760 / points;
        out.push_back(node(angle, i % 3 == 2 ? 0 : 150 + (number * 37 + i * 11) % 300));
    }
    out.push_back(node(klb::kScanIoWord, number & 0x3FF));
}

std::vector<LaserNode> ScanStream(int revolutions, int points, int firstNumber = 1)
{
    std::vector<LaserNode> out(1);  // a record before the first marker
    out[0].Aux = 7;
    out[0].Distance = 100;
    for (int k = 0; k < revolutions; ++k) AppendRevolution(out, (firstNumber + k) % 2048, points);
    return out;
}

QImage Rgb(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

bool Until(const std::function<bool()>& done, int seconds = 30)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string ReadAll(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

TEST(DisplayModeSettings, BadValuesAreRefusedWithAMessageAndChangeNothing)
{
    using F = klb::DisplayField;
    const struct {
        F field;
        const char* text;
        const char* named;  // what the message must name
    } bad[] = {
        {F::InstallHeight, "-5", "安装高度"},
        {F::InstallHeight, "0", "安装高度"},
        {F::Scale, "0", "距离比例"},
        {F::Scale, "-1", "距离比例"},
        {F::Scale, "nan", "距离比例"},
        {F::Scale, "9", "距离比例"},
        {F::Scale, "1e999", "距离比例"},
        {F::HalfAngle, "90", "半角"},
        {F::HalfAngle, "4.5", "半角"},
        {F::Base1, "abc", "基准值"},
        {F::Base4, "-1", "基准值"},
        {F::Panels, "5", "通道数"},
        {F::Mode, "163", "显示模式"},
        {F::Mode, "", "显示模式"},
        {F::InstallHeight, "99999999999", "安装高度"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(std::string(klb::DisplayFieldKey(c.field)) + "=" + c.text);
        klb::DisplayModeSettings s;
        const std::string before = klb::DisplayFieldText(s, c.field);
        const std::string why = klb::SetDisplayField(s, c.field, c.text);
        EXPECT_NE(why.find(c.named), std::string::npos) << why;
        EXPECT_EQ(klb::DisplayFieldText(s, c.field), before);
    }
    const struct {
        F field;
        const char* text;
        const char* shown;
    } good[] = {
        {F::InstallHeight, " 650 ", "650"}, {F::Scale, "0.5", "0.5"}, {F::Scale, "8.2252", "8.2252"},
        {F::HalfAngle, "+30", "30"},        {F::Base2, "0", "0"},     {F::Mode, "130", "130"},
    };
    for (const auto& c : good) {
        klb::DisplayModeSettings s;
        EXPECT_EQ(klb::SetDisplayField(s, c.field, c.text), "") << c.text;
        EXPECT_EQ(klb::DisplayFieldText(s, c.field), c.shown);
    }
}

TEST(DisplayModeSettings, KeptInTheirSectionAndBadFileValuesFallBackToDefaults)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("klbws.ini").toStdString();
    {
        std::ofstream f(path);
        f << "[Main]\r\nBandRate=921600\r\n[DisplayMode]\r\nInstallHeight=-3\r\nScale=0\r\nHalfAngle=60\r\n";
    }
    klb::IniFile ini(path);
    std::vector<std::string> problems;
    klb::DisplayModeSettings s = klb::ReadDisplayModeSettings(ini, &problems);
    EXPECT_EQ(s.InstallHeight, 400);
    EXPECT_EQ(s.Scale, 1.0f);
    EXPECT_EQ(s.HalfAngle, 60);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].rfind("Scale：", 0), 0u);

    s.Mode = 164;
    s.Panels = 3;
    s.Base = {500, 600, 650, 700};
    s.Scale = 0.25f;
    s.Width = 1234;
    s.Open = true;
    ASSERT_TRUE(klb::WriteDisplayModeSettings(ini, s));
    klb::IniFile again(path);
    const klb::DisplayModeSettings t = klb::ReadDisplayModeSettings(again);
    EXPECT_EQ(t.Mode, 164);
    EXPECT_EQ(t.Panels, 3);
    EXPECT_EQ(t.Base, s.Base);
    EXPECT_EQ(t.Scale, 0.25f);
    EXPECT_EQ(t.Width, 1234);
    EXPECT_TRUE(t.Open);
    EXPECT_EQ(again.ReadInteger("Main", "BandRate", 0), 921600);  // the rest of the file stays
}

// ---------------------------------------------------------------------------
// The window over an array of its own
// ---------------------------------------------------------------------------

class DisplayModeWindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    klb::ScriptedDialogs dialogs;
    klb::FakeClock clock;  // still: the revolution rate readout never shows
    std::unique_ptr<klb::ScopedServices> services;
    std::unique_ptr<klb::TRecordArray> records;
    std::unique_ptr<TfrmDisplayMode> w;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        services = std::make_unique<klb::ScopedServices>(klb::ServiceSet{&dialogs, &clock, nullptr, nullptr});
    }
    void TearDown() override
    {
        w.reset();
        services.reset();
    }
    QString IniPath() const { return dir.filePath(QStringLiteral("klbws.ini")); }

    void Open(int capacity, int mode)
    {
        records = std::make_unique<klb::TRecordArray>(capacity);
        ASSERT_NE(records->Nodes, nullptr);
        klb::IniFile ini(IniPath().toStdString());
        ini.WriteInteger(klb::kDisplayModeSection, "Mode", mode);
        w = std::make_unique<TfrmDisplayMode>(*records, IniPath());
        w->resize(900, 700);
        w->show();
        QCoreApplication::processEvents();
    }
    // Records arrive as the acquisition cycle stores them (halving a full
    // array first) and the main window hands its live view over.
    void Arrive(const std::vector<LaserNode>& nodes, size_t from, size_t to)
    {
        for (size_t i = from; i < to; ++i) {
            records->MakeRoom();
            records->Nodes[records->NodeCount++] = nodes[i];
        }
        w->FollowView(std::max(0, records->NodeCount - 1000), std::min(records->NodeCount, 1000), 0, true);
    }
};

TEST_F(DisplayModeWindowTest, ASteppedRevolutionLooksAsItDidWhenItWasTheNewest)
{
    for (const int mode : {klb::kModePolar, klb::kModeSector}) {
        SCOPED_TRACE(mode);
        Open(100000, mode);
        const std::vector<LaserNode> stream = ScanStream(12, 720);
        const auto markers = klb::FindRevolutions(stream.data(), static_cast<int32_t>(stream.size()));
        // Live: each revolution arrives with a few records of the next.
        std::map<int, QImage> live;
        size_t done = 0;
        for (const klb::Revolution& r : markers) {
            const size_t upTo = static_cast<size_t>(r.end) + 3;
            Arrive(stream, done, upTo);
            done = upTo;
            ASSERT_GE(w->ShownRevolution, 0);
            EXPECT_EQ(w->RevolutionAt(w->ShownRevolution).number, r.number);
            live[r.number] = Rgb(w->ViewImage());
        }
        ASSERT_EQ(w->RevolutionCount(), static_cast<int>(markers.size()));
        // Stepped back, forth and by the slider: each looks as it did live.
        for (const int k : {3, 0, 10, 4, 5}) {
            if (k == 4) {
                w->trkRevolution->setValue(k + 1);
            } else if (k == 5) {
                w->btnNextRev->click();
            } else {
                w->StepTo(k);
            }
            const int number = w->RevolutionAt(w->ShownRevolution).number;
            EXPECT_EQ(w->ShownRevolution, k);
            EXPECT_TRUE(w->Holding);
            EXPECT_TRUE(Rgb(w->ViewImage()) == live[number]) << "revolution " << number;
        }
        // Held while more arrives; the newest again when let go.
        Arrive(stream, done, stream.size());
        EXPECT_EQ(w->ShownRevolution, 5);
        EXPECT_TRUE(Rgb(w->ViewImage()) == live[w->RevolutionAt(5).number]);
        w->btnHoldRev->click();
        EXPECT_FALSE(w->Holding);
        EXPECT_EQ(w->ShownRevolution, w->RevolutionCount() - 1);
        EXPECT_TRUE(Rgb(w->ViewImage()) == live[markers.back().number]);
        w.reset();
    }
}

// A revolution stepped to shows the rate readout it had when it was the
// newest (none when it had none), however long the operator takes over it,
// and stepping leaves the live readout's measure alone.
TEST_F(DisplayModeWindowTest, ASteppedRevolutionShowsTheRateReadoutItHadLive)
{
    Open(100000, klb::kModePolar);
    const std::vector<LaserNode> stream = ScanStream(70, 100);
    const auto markers = klb::FindRevolutions(stream.data(), static_cast<int32_t>(stream.size()));
    std::map<int, QImage> live;
    size_t done = 0;
    for (const klb::Revolution& r : markers) {
        clock.now += 17;  // a scanner turning at about 59 revolutions a second
        const size_t upTo = static_cast<size_t>(r.end) + 3;
        Arrive(stream, done, upTo);
        done = upTo;
        live[r.number] = Rgb(w->ViewImage());
    }
    const TLaserGraph::RevolutionRate before = w->Graph->Rate();
    ASSERT_GT(before.Ms, 10u);
    const int count = w->RevolutionCount();
    for (int i = 0; i < 60; ++i) {
        clock.now += 1000;  // the operator looks a while at each
        const int k = (i * 37) % count;
        if (i % 3 == 0) {
            w->StepTo(k);
        } else {
            w->btnPrevRev->click();
        }
        const int number = w->RevolutionAt(w->ShownRevolution).number;
        ASSERT_TRUE(Rgb(w->ViewImage()) == live[number]) << "revolution " << number << " at step " << i;
    }
    const TLaserGraph::RevolutionRate after = w->Graph->Rate();
    EXPECT_EQ(after.Hz, before.Hz);
    EXPECT_EQ(after.Revolutions, before.Revolutions);
    EXPECT_EQ(after.Ms, before.Ms);
}

TEST_F(DisplayModeWindowTest, AHeldRevolutionStaysHeldAcrossHalvingsUntilItIsDropped)
{
    Open(6000, klb::kModePolar);  // halves every 3000 records: every 8 revolutions or so
    const std::vector<LaserNode> stream = ScanStream(60, 360);
    auto steppable = [&] {
        // What a full search of the array finds, less a revolution that
        // begins at the array's first record (the view cannot show it).
        auto all = klb::FindRevolutions(records->Nodes, records->NodeCount);
        if (!all.empty() && all.front().begin == 0) all.erase(all.begin());
        return all;
    };
    size_t done = 0;
    auto arrive = [&](size_t n) {
        const size_t upTo = std::min(stream.size(), done + n);
        Arrive(stream, done, upTo);
        done = upTo;
    };
    arrive(2000);
    ASSERT_GE(w->RevolutionCount(), 3);
    w->StepTo(2);
    const int held = w->RevolutionAt(2).number;
    const QImage heldPicture = Rgb(w->ViewImage());
    int halvings = 0;
    int64_t dropped = records->Dropped;
    while (done < stream.size()) {
        arrive(337);  // pieces that do not line up with revolutions
        const auto expected = steppable();
        ASSERT_EQ(w->RevolutionCount(), static_cast<int>(expected.size())) << "after " << done;
        for (int k = 0; k < w->RevolutionCount(); ++k) {
            const klb::Revolution r = w->RevolutionAt(k);
            ASSERT_EQ(r.begin, expected[static_cast<size_t>(k)].begin);
            ASSERT_EQ(r.end, expected[static_cast<size_t>(k)].end);
        }
        if (records->Dropped != dropped) ++halvings;
        dropped = records->Dropped;
        const bool stillHeld =
            std::any_of(expected.begin(), expected.end(), [&](const klb::Revolution& r) { return r.number == held; });
        ASSERT_TRUE(w->Holding);
        if (stillHeld) {
            EXPECT_EQ(w->RevolutionAt(w->ShownRevolution).number, held);
            EXPECT_TRUE(Rgb(w->ViewImage()) == heldPicture);
        } else {
            // Gone with the older half: the oldest left is held instead.
            EXPECT_EQ(w->ShownRevolution, 0);
            EXPECT_EQ(w->RevolutionAt(0).number, expected.front().number);
        }
    }
    EXPECT_GE(halvings, 5);
    // The array emptied (a new reception base): nothing to step to.
    records->Clear();
    w->FollowView(0, 0, 0, true);
    EXPECT_EQ(w->RevolutionCount(), 0);
    EXPECT_EQ(w->ShownRevolution, -1);
    EXPECT_FALSE(w->btnSaveCsv->isEnabled());
}

TEST_F(DisplayModeWindowTest, ExportsReadBackAsTheRevolutionAndThePicture)
{
    Open(100000, klb::kModePolar);
    const std::vector<LaserNode> stream = ScanStream(4, 500);
    Arrive(stream, 0, stream.size());
    w->StepTo(1);
    const klb::Revolution r = w->RevolutionAt(1);
    std::vector<const LaserNode*> points;
    for (int64_t i = r.begin + 1; i < r.end; ++i)
        if (records->Nodes[i].Aux < klb::kScanPeriodMarker && records->Nodes[i].Distance > 0)
            points.push_back(&records->Nodes[i]);
    ASSERT_GT(points.size(), 300u);

    // CSV, named without an extension: one header line, then a row per point.
    const QString csv = dir.filePath("rev");
    dialogs.savePaths.push_back(csv);
    w->btnSaveCsv->click();
    std::istringstream text(ReadAll(csv + ".csv"));
    std::string line;
    ASSERT_TRUE(std::getline(text, line));
    EXPECT_NE(line.find("angle_deg,distance_cm,x_cm,y_cm"), std::string::npos) << line;
    size_t row = 0;
    while (std::getline(text, line)) {
        ASSERT_LT(row, points.size());
        double angle = 0, distance = 0, x = 0, y = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf", &angle, &distance, &x, &y), 4) << line;
        const LaserNode& n = *points[row++];
        EXPECT_NEAR(angle, n.Aux / 16.0, 1e-9);
        EXPECT_EQ(distance, n.Distance);
        EXPECT_NEAR(x, n.Distance * std::sin(n.Aux / 16.0 * M_PI / 180), 1e-3);
        EXPECT_NEAR(y, n.Distance * std::cos(n.Aux / 16.0 * M_PI / 180), 1e-3);
    }
    EXPECT_EQ(row, points.size());

    // PCD over an existing file, read by a reader of its own: the header
    // fields it needs, then x y z in metres.
    const QString pcd = dir.filePath("rev.pcd");
    {
        QFile old(pcd);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents, longer than nothing");
    }
    dialogs.savePaths.push_back(pcd);
    w->btnSavePcd->click();
    std::istringstream cloud(ReadAll(pcd));
    std::map<std::string, std::string> header;
    while (std::getline(cloud, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto space = line.find(' ');
        header[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
        if (line.rfind("DATA", 0) == 0) break;
    }
    EXPECT_EQ(header["VERSION"], "0.7");
    EXPECT_EQ(header["FIELDS"], "x y z");
    EXPECT_EQ(header["DATA"], "ascii");
    EXPECT_EQ(header["POINTS"], std::to_string(points.size()));
    EXPECT_EQ(header["WIDTH"], std::to_string(points.size()));
    EXPECT_EQ(header["HEIGHT"], "1");
    size_t read = 0;
    double x = 0, y = 0, z = 0;
    while (cloud >> x >> y >> z) {
        ASSERT_LT(read, points.size());
        const LaserNode& n = *points[read++];
        EXPECT_NEAR(x, n.Distance * std::sin(n.Aux / 16.0 * M_PI / 180) / 100, 1e-5);
        EXPECT_NEAR(y, n.Distance * std::cos(n.Aux / 16.0 * M_PI / 180) / 100, 1e-5);
        EXPECT_EQ(z, 0);
    }
    EXPECT_EQ(read, points.size());

    // The picture as shown; a cancelled dialog writes nothing.
    const QString png = dir.filePath("view.png");
    dialogs.savePaths.push_back(png);
    w->btnSavePng->click();
    EXPECT_TRUE(Rgb(QImage(png)) == Rgb(w->ViewImage()));
    dialogs.savePaths.push_back(std::nullopt);
    w->btnSavePng->click();
    EXPECT_FALSE(QFile::exists(dir.filePath("view.png.png")));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(" | ").toStdString();

    // A folder that cannot take the file: told, nothing left behind.
    dialogs.savePaths.push_back(dir.filePath("missing/rev.csv"));
    w->btnSaveCsv->click();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].startsWith("无法保存文件")) << dialogs.messages[0].toStdString();

    // A trace mode has no revolution to save.
    w->cbbMode->setCurrentIndex(w->cbbMode->findData(klb::kModeTrace));
    emit w->cbbMode->activated(w->cbbMode->currentIndex());
    EXPECT_FALSE(w->btnSaveCsv->isEnabled());
    EXPECT_FALSE(w->trkRevolution->isEnabled());
}

// A save that fails part way (here the file size limit, which fails a write
// with EFBIG as a full disk does with ENOSPC) or that would replace the
// recording being shown keeps the file the name held, leaves nothing beside
// it, and a box names the reason.
TEST_F(DisplayModeWindowTest, AFailedSaveKeepsTheOldFileAndSaysWhy)
{
    Open(100000, klb::kModePolar);
    const std::vector<LaserNode> stream = ScanStream(4, 500);
    Arrive(stream, 0, stream.size());
    w->StepTo(1);
    QDir(dir.path()).mkdir("out");
    const std::string old = "old contents\n";
    const std::string recording = dir.filePath("out/room.000").toStdString();
    const struct {
        const char* file;
        QPushButton* TfrmDisplayMode::*button;
        bool limited;  // under the file size limit; else the file is the recording shown
        const char* why;
    } cases[] = {
        {"rev.csv", &TfrmDisplayMode::btnSaveCsv, true, "File too large"},
        {"rev.pcd", &TfrmDisplayMode::btnSavePcd, true, "File too large"},
        {"view.png", &TfrmDisplayMode::btnSavePng, true, "File too large"},
        {"room.000", &TfrmDisplayMode::btnSaveCsv, false, "这是正在使用的记录文件，请换一个文件名"},
        {"link.csv", &TfrmDisplayMode::btnSaveCsv, false, "这是正在使用的记录文件，请换一个文件名"},
    };
    std::ofstream(recording, std::ios::binary) << old;
    ASSERT_EQ(::symlink("room.000", dir.filePath("out/link.csv").toLocal8Bit().constData()), 0);
    w->FilesInUse = [&] { return std::vector<std::string>{dir.filePath("elsewhere.000").toStdString(), recording}; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(QStringLiteral("out/") + c.file);
        if (c.limited) std::ofstream(path.toStdString(), std::ios::binary) << old;
        const QStringList before =
            QDir(dir.filePath("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        dialogs.messages.clear();
        dialogs.savePaths.push_back(path);
        struct rlimit saved {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = saved;
        limit.rlim_cur = 4096;
        if (c.limited) {
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        (w.get()->*c.button)->click();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, oldHandler);
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(dialogs.messages[0].startsWith("无法保存文件")) << dialogs.messages[0].toStdString();
        EXPECT_TRUE(dialogs.messages[0].contains(QString::fromUtf8(c.why))) << dialogs.messages[0].toStdString();
        EXPECT_EQ(ReadAll(path), old);
        EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }
    // Without the limit the same saves are larger than it and succeed.
    dialogs.messages.clear();
    dialogs.savePaths.push_back(dir.filePath("out/rev.csv"));
    w->btnSaveCsv->click();
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_GT(QFileInfo(dir.filePath("out/rev.csv")).size(), 4096);
}

// The window and the picture it draws on are never larger than the
// screen's free area, whatever size the settings file asks for or the
// window is dragged to, and the picture shrinks with the window.
TEST_F(DisplayModeWindowTest, ThePictureIsBoundedByTheScreenAndShrinksWithTheWindow)
{
    {
        klb::IniFile ini(IniPath().toStdString());
        ini.WriteInteger(klb::kDisplayModeSection, "Width", 4000);  // larger than the test screen
        ini.WriteInteger(klb::kDisplayModeSection, "Height", 3000);
    }
    records = std::make_unique<klb::TRecordArray>(100000);
    w = std::make_unique<TfrmDisplayMode>(*records, IniPath());
    w->show();
    QCoreApplication::processEvents();
    // The screen's free area, or the least bound on a screen smaller than
    // that (the test's screen is 800 x 600).
    const QSize room = w->screen()->availableGeometry().size().expandedTo(TfrmDisplayMode::kLeastBound);
    ASSERT_LT(room.width(), 4000);
    ASSERT_LT(room.height(), 3000);
    const std::vector<LaserNode> stream = ScanStream(3, 360);
    auto picture = [&] { return QSize(w->imgMode->Canvas()->Width(), w->imgMode->Canvas()->Height()); };
    const struct {
        const char* what;
        QSize asked;  // by hand; empty: the size from the file
    } steps[] = {
        {"the size from the file", QSize()},
        {"dragged huge", QSize(8000, 8000)},
        {"shrunk", QSize(420, 330)},
        {"grown again within the screen", QSize(600, 500)},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.asked.isValid()) w->resize(step.asked);
        QCoreApplication::processEvents();
        Arrive(stream, 0, stream.size());
        EXPECT_LE(w->width(), room.width());
        EXPECT_LE(w->height(), room.height());
        // The picture is the widget's size: no larger than the screen,
        // nothing kept from a larger window.
        EXPECT_EQ(picture(), w->imgMode->size());
        if (step.asked.isValid()) {
            EXPECT_LE(picture().width(), std::max(step.asked.width(), w->minimumSizeHint().width()));
            EXPECT_LE(picture().height(), step.asked.height());
        }
        records->Clear();
    }
}

TEST_F(DisplayModeWindowTest, TypedValuesAreCheckedAndKeptInTheSettingsFile)
{
    Open(1000, klb::kModeSector);
    const struct {
        QLineEdit* TfrmDisplayMode::*edit;
        const char* typed;
        const char* shownAfter;
        bool refused;
    } cases[] = {
        {&TfrmDisplayMode::edtInstallHeight, "-20", "400", true},
        {&TfrmDisplayMode::edtScale, "0", "1", true},
        {&TfrmDisplayMode::edtHalfAngle, "90", "45", true},
        {&TfrmDisplayMode::edtInstallHeight, "650", "650", false},
        {&TfrmDisplayMode::edtScale, "0.5", "0.5", false},
        {&TfrmDisplayMode::edtHalfAngle, "30", "30", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        dialogs.messages.clear();
        const std::string before = ReadAll(IniPath());
        QLineEdit* e = (*w).*c.edit;
        e->setText(QString::fromUtf8(c.typed));
        emit e->editingFinished();
        emit e->editingFinished();  // focus moving to the box ends the edit again
        EXPECT_EQ(e->text(), QString::fromUtf8(c.shownAfter));
        EXPECT_EQ(dialogs.messages.size(), c.refused ? 1 : 0);
        if (c.refused) {
            EXPECT_EQ(ReadAll(IniPath()), before);
        }
    }
    EXPECT_EQ(w->Graph->InstallHeight, 650);
    EXPECT_EQ(w->Graph->HalfAngle, 30);
    EXPECT_EQ(w->Graph->Scale[0], 0.5f);
    // A second window (the next start) finds them.
    TfrmDisplayMode again(*records, IniPath());
    EXPECT_EQ(again.edtInstallHeight->text(), "650");
    EXPECT_EQ(again.Settings.Mode, klb::kModeSector);
    EXPECT_EQ(again.Settings.Scale, 0.5f);
}

TEST_F(DisplayModeWindowTest, TheChosenLanguageNamesTheWindowItsModesAndItsMessages)
{
    struct Case {
        const char* language;
        const char* title;
        const char* polarMode;
        const char* laneMode2;
        const char* fileProblem;  // told on opening, for Scale=0 in the file
        const char* refusal;  // for a half angle of 90 typed
    };
    const Case cases[] = {
        {"zh", "显示模式", "扫描极坐标图 (161)", "车辆事件：车道与轴，第二组 (131)",
         "显示模式的设置有误，以下各项使用默认值：\n"
         "Scale：距离比例“0”无效：必须是 0.0097 到 8.2252 之间的数（每厘米的像素数）",
         "半角“90”无效：必须是 1 到 89 之间的整数（度）"},
        {"en", "Display mode", "Scan polar plot (161)", "Vehicle events: lane/axles, set 2 (131)",
         "The display mode settings have errors; these take their default values:\n"
         "Scale: Distance scale \"0\" is not valid: it must be a number from 0.0097 to 8.2252 (pixels per "
         "centimetre)",
         "Half angle \"90\" is not valid: it must be a whole number from 1 to 89 (degrees)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        dialogs.messages.clear();
        {
            klb::IniFile ini(IniPath().toStdString());
            ini.WriteString("Main", "Language", c.language);
            ini.WriteString(klb::kDisplayModeSection, "Scale", "0");
        }
        QTranslator translator;
        ASSERT_TRUE(klbtest::InstallBuiltLanguage(IniPath().toStdString(), translator));
        Open(1000, klb::kModeSector);
        EXPECT_EQ(w->windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(w->cbbMode->itemText(w->cbbMode->findData(klb::kModePolar)), QString::fromUtf8(c.polarMode));
        EXPECT_EQ(w->cbbMode->itemText(w->cbbMode->findData(klb::kModeVehicle131)), QString::fromUtf8(c.laneMode2));
        w->edtHalfAngle->setText(QStringLiteral("90"));
        emit w->edtHalfAngle->editingFinished();
        EXPECT_EQ(dialogs.messages, QStringList({QString::fromUtf8(c.fileProblem), QString::fromUtf8(c.refusal)}));
        // The longer texts still leave the window its default width.
        EXPECT_LE(w->minimumSizeHint().width(), klb::DisplayModeSettings().Width);
        w.reset();
        // The translator leaves the application with this case.
    }
}

// ---------------------------------------------------------------------------
// With the main window, against the simulated sensors over a pseudo-terminal
// ---------------------------------------------------------------------------

class DisplayModeEndToEnd : public MainWindowTest {
protected:
    // The main window connected to `klbsim ARGS` on COM7.
    std::unique_ptr<ScriptedKLB> Connect(const std::vector<std::string>& args,
                                         std::unique_ptr<klbtest::SimProcess>& sim)
    {
        std::vector<std::string> all{"--ini", IniPath().toStdString(), "--com", "7", "--seconds", "300"};
        all.insert(all.end(), args.begin(), args.end());
        sim = std::make_unique<klbtest::SimProcess>(all);
        if (!sim->Running()) return nullptr;
        if (!Until([&] { return !klb::IniFile(IniPath().toStdString()).ReadString("Ports", "COM7", "").empty(); }))
            return nullptr;
        AnswerPortDialog(7, 921600);
        return MakeWindow();
    }
    // What the window received, as a recording klbtool can read.
    std::string SaveReceived(const ScriptedKLB& w)
    {
        const std::string path = dir.filePath("received.000").toStdString();
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(w.recordedBytes.data()),
                static_cast<std::streamsize>(w.recordedBytes.size()));
        return path;
    }
    static QImage Render(const std::string& file, const std::string& options, const QString& out)
    {
        const char* build = std::getenv("KLB_BUILD_DIR");
        const std::string command = std::string(build ? build : ".") + "/klbtool render " + file + " " + options +
                                    " -o " + out.toStdString() + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return Rgb(QImage(out));
    }
};

TEST_F(DisplayModeEndToEnd, TheScannerTurnsLiveAndASteppedRevolutionEqualsKlbtoolRender)
{
    std::unique_ptr<klbtest::SimProcess> sim;
    auto w = Connect({"--scanner", "--step", "8", "--baud", "921600"}, sim);
    ASSERT_TRUE(w && w->Port) << dialogs.messages.join(" | ").toStdString();
    // The item follows the text export in the graph's menu.
    const QList<QAction*> items = w->pm1->actions();
    ASSERT_EQ(items.indexOf(w->mniDisplayMode), items.indexOf(w->mniN3) + 1);
    w->mniDisplayMode->trigger();
    TfrmDisplayMode* m = w->frmDisplayMode;
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->isVisible());
    ASSERT_EQ(m->Settings.Mode, klb::kModePolar);

    // Live: the newest revolution follows the stream.
    ASSERT_TRUE(Until([&] { return m->RevolutionCount() >= 14; })) << m->RevolutionCount();
    EXPECT_FALSE(m->Holding);
    EXPECT_GE(m->ShownRevolution, 12);

    // Closed, it follows nothing; opened again, it has everything.
    m->close();
    const int closedAt = m->RevolutionCount();
    ASSERT_TRUE(Until([&] { return w->Records.NodeCount > 20000; }));
    EXPECT_EQ(m->RevolutionCount(), closedAt);
    w->btnPauseDisplayClick();  // no more records: the array is what was received
    ASSERT_FALSE(w->LiveDisplay);
    w->mniDisplayMode->trigger();
    const QImage main = Rgb(w->Image2->Canvas()->Image());
    const auto all = klb::FindRevolutions(w->Records.Nodes, w->Records.NodeCount);
    ASSERT_GT(m->RevolutionCount(), closedAt);
    EXPECT_EQ(m->RevolutionCount(), static_cast<int>(all.size()) - (all.front().begin == 0 ? 1 : 0));

    const std::string file = SaveReceived(*w);
    const QString size = QStringLiteral("%1x%2").arg(m->imgMode->width()).arg(m->imgMode->height());
    for (const int mode : {klb::kModePolar, klb::kModeSector}) {
        SCOPED_TRACE(mode);
        m->cbbMode->setCurrentIndex(m->cbbMode->findData(mode));
        emit m->cbbMode->activated(m->cbbMode->currentIndex());
        for (const int k : {2, 9}) {  // early enough that klbtool's rate readout does not show yet
            m->StepTo(k);
            const klb::Revolution r = m->RevolutionAt(k);
            const QImage drawn = Rgb(m->ViewImage());
            const QImage rendered = Render(file,
                                           "--mode " + std::to_string(mode) + " --size " + size.toStdString() +
                                               " --from " + std::to_string(r.end + 1),
                                           dir.filePath("render.png"));
            EXPECT_TRUE(drawn == rendered) << "revolution " << k << " (number " << r.number << ")";
        }
    }
    // The main window's own picture is its own.
    EXPECT_TRUE(Rgb(w->Image2->Canvas()->Image()) == main);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(" | ").toStdString();
}

TEST_F(DisplayModeEndToEnd, TheLaneShowsItsVehicleLabelsAsKlbtoolRenderDrawsThem)
{
    {
        klb::IniFile ini(IniPath().toStdString());
        ini.WriteInteger(klb::kDisplayModeSection, "Mode", klb::kModeVehicle130);
        ini.WriteInteger(klb::kDisplayModeSection, "Panels", 2);
    }
    // The lane's scene runs at the pace of its 115200 baud, a vehicle every
    // few seconds; sent as fast as the port takes it, 39 s of it arrive at
    // once, and a screen at time zoom 6 (64 records a column) holds several.
    std::unique_ptr<klbtest::SimProcess> sim;
    auto w = Connect({"--lane", "--fast", "--count", "150000"}, sim);
    ASSERT_TRUE(w && w->Port) << dialogs.messages.join(" | ").toStdString();
    for (int i = 0; i < 6; ++i) w->ButtonTimeZoomDownClick();
    ASSERT_EQ(w->TimeZoom, 6);
    auto labels = [&](int32_t n) {
        int count = 0;
        for (int32_t i = 0; i < std::min(n, w->Records.NodeCount); ++i)
            if (w->Records.Nodes[i].Aux == 0xF4 || w->Records.Nodes[i].Aux == 0xE7) ++count;
        return count;
    };
    ASSERT_TRUE(Until([&] { return !sim->Running(); }, 60));
    int32_t held = -1;
    ASSERT_TRUE(Until([&] {
        const bool still = held == w->Records.NodeCount;
        held = w->Records.NodeCount;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return still;
    }));
    ASSERT_GE(labels(w->ViewWidth), 3);
    if (w->LiveDisplay) w->btnPauseDisplayClick();  // the port has gone with the simulator, or goes now
    w->ViewStart = 0;
    w->RedrawView();

    w->mniDisplayMode->trigger();
    TfrmDisplayMode* m = w->frmDisplayMode;
    ASSERT_NE(m, nullptr);
    const QImage drawn = Rgb(m->ViewImage());
    const QImage rendered = Render(SaveReceived(*w),
                                   "--mode 130 --panels 2 --zoom 6 --from 0 --size " +
                                       std::to_string(m->imgMode->width()) + "x" + std::to_string(m->imgMode->height()),
                                   dir.filePath("lane.png"));
    EXPECT_TRUE(drawn == rendered);
    if (drawn != rendered && std::getenv("KLB_KEEP")) {
        drawn.save("/tmp/lane-drawn.png");
        rendered.save("/tmp/lane-rendered.png");
    }
    // Browsing the history moves the window with the main window's view.
    w->ViewStart = w->ViewWidth;
    w->RedrawView();
    EXPECT_FALSE(Rgb(m->ViewImage()) == drawn);
}
