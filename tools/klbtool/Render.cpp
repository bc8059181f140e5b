// klbtool render: draws a recording with the workstation's renderer, canvas
// layer and decoder into an off-screen picture and writes it as PNG.
//
// Trace modes (128..132 vehicle events, 160 distances, 162 with scan
// markers, 163): one screen of records from --from on, at the time zoom
// --zoom, in --panels panels. The screen starts with what the records
// before it set, as if the operator had scrolled there: the time base of
// the last 0xFE event in a vehicle mode, the seconds count of the last
// seconds marker in mode 162. The vehicle modes draw any recording:
// without event lines they show its height profile, and in a scanner's
// they take angles of 128 and more for event codes, as the workstation's
// renderer does.
//
// Scan modes (161 polar, 164 sector): the complete revolutions up to --from
// are drawn in turn, as the live display would, and the picture of the last
// one is written (the last 42 are drawn, enough for the rate readout); with
// --every K every revolution is drawn and one numbered picture written per K
// revolutions. Each revolution is drawn as the live display draws it: the
// view is given the newest records of the recording up to the marker that
// closes the revolution, not the revolution alone. The rate readout runs on
// the recording's own clock: each revolution lasts what its period marker
// says (value / 2 ms).

#include "tools/klbtool/Render.h"

#include "graph/Lasergraph.h"
#include "platform/AtomicFile.h"
#include "platform/Language.h"
#include "platform/Services.h"
#include "record/FilePaths.h"
#include "tools/klbtool/Commands.h"
#include "tools/klbtool/RecordStream.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QLocale>
#include <QTranslator>

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace klbtool {

namespace {

const char kIsRecording[] = "is the recording being drawn: give the picture another name";

const char kRenderUsage[] =
    "usage: klbtool render FILE --mode M -o OUT.png [options]\n"
    "  draws a recording (archive or raw segment) in a display mode and writes a PNG\n"
    "  --mode M       128..132 vehicle events, 160 distances, 162 with scan markers, 163,\n"
    "                 161 polar view, 164 sector view\n"
    "  -o OUT.png     the picture (with --every: OUT-0001.png, OUT-0002.png, ...)\n"
    "  --size WxH     picture size (default 1550x(63 + 370 x panels), 1600x1000 for 161, 164)\n"
    "  --from I       trace modes: first record shown (default 0);\n"
    "                 161, 164: the last revolution complete before record I (default: the end)\n"
    "  --zoom Z       time zoom, -6 to 10 (2^Z records per pixel column; default 0)\n"
    "  --panels N     panels, 1 to 4; with more than one, panel p shows channel p (default 1)\n"
    "  --base B       base value in cm of the vehicle modes (default 700)\n"
    "  --scale S      distance scale in pixels per cm (default 1.0)\n"
    "  --every K      161, 164: a picture every K revolutions\n"
    "  --dismax N     distance limit of the decoder in cm (default 30000)\n"
    "  --language L   the language of the texts drawn: zh, en, or auto (default: the\n"
    "                 environment's locale, Chinese for zh_*, English for any other)\n";

constexpr const char* kNoRecords = "no records: nothing in the file decodes as a frame or an event line";

constexpr int kScanWindow = TLaserGraph::kScanRecords;
// Revolutions drawn before one picture: the rate readout computes on every
// 21st, so the last of 42 shows the rate over the 21 before it.
constexpr size_t kRateWarmUp = 42;
// Where the recording's clock starts: the workstation's tick count is its
// computer's uptime in ms, here an hour. The rate readout's first
// computation measures from tick 0 and so spans that hour, which the
// readout does not show, as in the workstation; it shows from the second
// computation on.
constexpr uint32_t kClockStart = 3600000;

struct RenderOptions {
    std::string path, out;
    int mode = -1;
    int64_t from = -1;
    int zoom = 0;
    int panels = 1;
    int width = 0, height = 0;
    int base = -1;
    double scale = 0;
    int every = 0;
    int32_t disMax = 30000;
    std::string language = "auto";
    klb::FileIdentity input;  // the recording's file, for refusing to write over it
};

template <class T>
bool ParseNumber(std::string_view s, T lo, T hi, T& v)
{
    T n{};
    const auto r = std::from_chars(s.data(), s.data() + s.size(), n);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || n < lo || n > hi) return false;
    v = n;
    return true;
}

int UsageError(const std::string& text)
{
    std::fprintf(stderr, "klbtool render: %s\n(klbtool render --help lists the options)\n", Printable(text).c_str());
    return kExitUsage;
}

// Returns -1 when the options are fine, else the exit code (after printing).
int ParseOptions(int argc, char** argv, RenderOptions& o)
{
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kRenderUsage, stdout);
            return kExitOk;
        }
        const bool takesValue = arg == "--mode" || arg == "-o" || arg == "--size" || arg == "--from" ||
                                arg == "--zoom" || arg == "--panels" || arg == "--base" || arg == "--scale" ||
                                arg == "--every" || arg == "--dismax" || arg == "--language";
        if (!takesValue) {
            if (arg.size() > 1 && arg[0] == '-') return UsageError("unknown option '" + arg + "'");
            if (!o.path.empty()) return UsageError("more than one file given");
            o.path = arg;
            continue;
        }
        if (i + 1 >= argc) return UsageError(arg + " needs a value");
        const std::string v = argv[++i];
        if (arg == "--mode") {
            if (!ParseNumber(v, 0, 999, o.mode) || !klb::IsDisplayMode(o.mode))
                return UsageError("--mode '" + v + "' is not a display mode (128 to 132, 160 to 164)");
        } else if (arg == "-o") {
            if (v.empty()) return UsageError("-o needs a file name");
            o.out = v;
        } else if (arg == "--size") {
            const size_t x = v.find_first_of("xX");
            if (x == std::string::npos || !ParseNumber(std::string_view(v).substr(0, x), 200, 8000, o.width) ||
                !ParseNumber(std::string_view(v).substr(x + 1), 120, 8000, o.height))
                return UsageError("--size '" + v + "' is not WIDTHxHEIGHT from 200x120 to 8000x8000");
        } else if (arg == "--from") {
            if (!ParseNumber<int64_t>(v, 0, INT32_MAX, o.from))
                return UsageError("--from '" + v + "' is not a record index from 0 to 2147483647");
        } else if (arg == "--zoom") {
            if (!ParseNumber(v, -6, 10, o.zoom)) return UsageError("--zoom '" + v + "' is not from -6 to 10");
        } else if (arg == "--panels") {
            if (!ParseNumber(v, 1, TLaserGraph::kPanelSlots, o.panels))
                return UsageError("--panels '" + v + "' is not from 1 to 4");
        } else if (arg == "--base") {
            if (!ParseNumber(v, 0, 1000000, o.base))
                return UsageError("--base '" + v + "' is not from 0 to 1000000 cm");
        } else if (arg == "--scale") {
            char* end = nullptr;
            o.scale = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' ||
                !(o.scale >= TLaserGraph::kScaleMinSet && o.scale <= TLaserGraph::kScaleMaxSet))
                return UsageError("--scale '" + v + "' is not from 0.0097 to 8.2 pixels per cm");
        } else if (arg == "--every") {
            if (!ParseNumber(v, 1, INT32_MAX, o.every)) return UsageError("--every '" + v + "' is not a count above 0");
        } else if (arg == "--language") {
            if (v != "zh" && v != "en" && v != "auto")
                return UsageError("--language '" + v + "' is not zh, en or auto");
            o.language = v;
        } else if (arg == "--dismax") {
            if (!ParseNumber<int32_t>(v, 0, INT32_MAX, o.disMax))
                return UsageError("--dismax '" + v + "' is not from 0 to 2147483647");
        }
    }
    if (o.path.empty()) return UsageError("no file given");
    if (o.mode < 0) return UsageError("no --mode given");
    if (o.out.empty()) return UsageError("no output picture given (-o OUT.png)");
    if (o.every > 0 && !klb::IsScanView(o.mode)) return UsageError("--every applies to the scan modes 161 and 164");
    if (o.width == 0) {
        o.width = klb::IsScanView(o.mode) ? 1600 : 1550;
        o.height = klb::IsScanView(o.mode) ? 1000 : 63 + 370 * o.panels;
    }
    return -1;
}

// Writes the picture as PNG through AtomicFile; "" or why it could not be
// written. Never over the recording being drawn.
std::string WritePng(const QImage& image, const std::string& path, const RenderOptions& o)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return "cannot encode the picture";
    const klb::WriteFailure f =
        klb::WriteWholeFile(path, std::string_view(png.constData(), static_cast<size_t>(png.size())), {o.input});
    if (f.Fault == klb::WriteFault::IsInput) return kIsRecording;
    return klb::FailureText(f);
}

// "OUT.png" -> "OUT-0007.png".
std::string SeriesName(const std::string& out, int64_t number)
{
    std::string stem = out;
    if (stem.size() > 4) {
        std::string ext = stem.substr(stem.size() - 4);
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".png") stem.resize(stem.size() - 4);
    }
    char num[32];
    std::snprintf(num, sizeof num, "-%04lld.png", static_cast<long long>(number));
    return stem + num;
}

// The tick clock of the rate readout: the recording's own time.
class RecordingClock final : public klb::IClock {
public:
    uint32_t now = kClockStart;
    uint32_t TickCount() override { return now; }
};

// The records the scan views are drawn from: the recording read so far,
// behind one placeholder that stands for what the sensor sent before the
// recording began (the views never take their first record for a
// revolution start, and a recording may begin with one). Records are
// numbered by position, the placeholder 0; only those a window may still
// need are kept.
class ScanHistory {
public:
    ScanHistory() : records_(1, LaserNode{}) {}
    void Add(const LaserNode& r) { records_.push_back(r); }
    // Position of the newest record.
    int64_t Last() const { return base_ + static_cast<int64_t>(records_.size()) - 1; }
    // The newest kScanWindow records up to the one at `end` (none before
    // the placeholder); their number in `n`.
    LaserNode* Window(int64_t end, int& n)
    {
        const int64_t from = std::max(base_, end + 1 - kScanWindow);
        n = static_cast<int>(end + 1 - from);
        return records_.data() + (from - base_);
    }
    // No window will reach back before the record at `keep`.
    void KeepFrom(int64_t keep)
    {
        const int64_t unused = keep - base_;
        // Dropped in large steps, so each record is moved a few times at most.
        if (unused < kScanWindow || unused < static_cast<int64_t>(records_.size() / 2)) return;
        records_.erase(records_.begin(), records_.begin() + unused);
        base_ = keep;
    }

private:
    std::vector<LaserNode> records_;
    int64_t base_ = 0;  // position of records_[0]
};

int Fail(const RenderOptions& o, const std::string& why)
{
    std::fprintf(stderr, "klbtool render: %s: %s\n", Printable(o.path).c_str(), Printable(why).c_str());
    return kExitFile;
}

int Save(const QImage& image, const std::string& path, const RenderOptions& o)
{
    if (const std::string why = WritePng(image, path, o); !why.empty()) {
        std::fprintf(stderr, "klbtool render: %s: %s\n", Printable(path).c_str(), why.c_str());
        return kExitFile;
    }
    std::printf("%s\n", path.c_str());
    return kExitOk;
}

int RenderTrace(const RenderOptions& o, TLaserGraph& graph, TCanvas& target)
{
    const int64_t from = o.from < 0 ? 0 : o.from;
    const int64_t visible = graph.GetVisibleCount();
    std::vector<LaserNode> screen;
    int64_t index = 0, markers = 0;
    const std::string error = ReadRecords(o.path, o.disMax, [&](const LaserNode* nodes, int32_t count) {
        // The records before the screen leave what they would have left had
        // they been drawn (the time base, the seconds count).
        if (index < from) graph.PassOver(nodes, static_cast<int>(std::min<int64_t>(count, from - index)));
        for (int32_t k = 0; k < count; ++k, ++index) {
            const LaserNode& r = nodes[k];
            if (r.Aux >= 5760) ++markers;
            if (index >= from && index - from < visible) screen.push_back(r);
        }
        // Once the screen is full and the mode is known to have what it
        // needs, the rest changes nothing.
        return !(index - from >= visible && (o.mode != klb::kModeTraceMarks || markers > 0));
    });
    if (!error.empty()) return Fail(o, error);
    if (index == 0) return Fail(o, kNoRecords);
    if (o.mode == klb::kModeTraceMarks && markers == 0)
        return Fail(o, "no scan markers (4-byte frames with angles of 5760 and more): mode 162 draws them");
    if (screen.empty())
        return Fail(
            o, "--from " + std::to_string(from) + " is past the last record (" + std::to_string(index) + " records)");
    graph.Redraw(screen.data(), static_cast<int>(from), static_cast<int>(screen.size()));
    return Save(target.Image(), o.out, o);
}

int RenderScans(const RenderOptions& o, TLaserGraph& graph, TCanvas& target)
{
    RecordingClock clock;
    klb::ServiceSet services = klb::Services();
    services.clock = &clock;
    const klb::ScopedServices useClock(services);

    ScanHistory history;
    int64_t revolutionStart = 0;  // position of the start marker of the revolution being read
    bool started = false;
    int64_t index = 0, complete = 0, pictures = 0;
    // Past --from without a complete revolution before it, the recording is
    // read on only to tell where its first revolution ends (record firstEnd).
    bool pastFrom = false;
    int64_t firstEnd = -1;
    double periodMs = 0, lastPeriodMs = 0, elapsedMs = 0;
    int result = kExitOk;
    // The view as the live display would show it when the record at
    // position `end` (a revolution's closing marker) had come.
    auto draw = [&](int64_t end, uint32_t now) {
        clock.now = now;
        int n = 0;
        LaserNode* window = history.Window(end, n);
        graph.Redraw(window, 0, n);
    };
    // One picture: the closing markers and times of the last revolutions.
    std::deque<std::pair<int64_t, uint32_t>> recent;
    const std::string error = ReadRecords(o.path, o.disMax, [&](const LaserNode* nodes, int32_t count) {
        for (int32_t k = 0; k < count; ++k, ++index) {
            if (o.from >= 0 && index >= o.from && !pastFrom) {
                if (complete > 0) return false;
                pastFrom = true;
            }
            const LaserNode& r = nodes[k];
            history.Add(r);
            if (r.Aux == 5768) {
                if (started && pastFrom) {
                    firstEnd = index;
                    return false;
                }
                if (started) {
                    ++complete;
                    if (periodMs > 0) lastPeriodMs = periodMs;
                    elapsedMs += lastPeriodMs;
                    // The tick count wraps at 32 bits, as the workstation's does.
                    const auto now =
                        static_cast<uint32_t>(kClockStart + static_cast<uint64_t>(std::llround(elapsedMs)));
                    if (o.every > 0) {
                        draw(history.Last(), now);
                        if (complete % o.every == 0) {
                            result = Save(target.Image(), SeriesName(o.out, ++pictures), o);
                            if (result != kExitOk) return false;
                        }
                    } else {
                        // Only the last few matter for one picture.
                        recent.emplace_back(history.Last(), now);
                        if (recent.size() > kRateWarmUp) recent.pop_front();
                    }
                }
                started = true;
                revolutionStart = history.Last();
                periodMs = 0;
            } else if (started) {
                if (r.Aux == 5760 && r.Distance > 0) periodMs = r.Distance / 2.0;
                // The window that ends with the closing marker must still
                // hold the record before the start marker: a longer
                // revolution never shows complete in the view.
                if (history.Last() + 1 - revolutionStart >= kScanWindow - 1) started = false;
            }
            history.KeepFrom((recent.empty() ? history.Last() : recent.front().first) + 1 - kScanWindow);
        }
        return true;
    });
    if (!error.empty()) return Fail(o, error);
    if (result != kExitOk) return result;
    if (index == 0) return Fail(o, kNoRecords);
    // --from I draws the last revolution that ends before record I, as the
    // display showed it when record I came: none ends before the first.
    if (complete == 0 && firstEnd >= 0)
        return Fail(o, "no revolution ends before record " + std::to_string(o.from) + " (--from " +
                           std::to_string(o.from) +
                           "): modes 161 and 164 draw the last revolution that ends before "
                           "record --from, and the first one ends with record " +
                           std::to_string(firstEnd) + "; give --from " + std::to_string(firstEnd + 1) +
                           " or more, or leave --from out to draw the last revolution");
    if (complete == 0)
        return Fail(o, "no complete revolution: mode " + std::to_string(o.mode) +
                           " needs 4-byte scan frames between two revolution-start markers (angle 5768)");
    for (const auto& [end, now] : recent) draw(end, now);
    if (o.every > 0) {
        if (pictures == 0)
            return Fail(
                o, std::to_string(complete) + " complete revolutions, fewer than --every " + std::to_string(o.every));
        return kExitOk;
    }
    return Save(target.Image(), o.out, o);
}

}  // namespace

int RunRender(int argc, char** argv)
{
    RenderOptions o;
    if (const int rc = ParseOptions(argc, argv, o); rc >= 0) return rc;
    // The picture never replaces the recording, whatever the names (a link,
    // another spelling of the path): the same file is the same device and
    // inode. Checked again for each picture as it is written.
    o.input = klb::IdentifyFile(o.path);
    if (o.every == 0 && klb::IsSameFile(o.out, o.input)) return UsageError("-o '" + o.out + "' " + kIsRecording);
    klb::RemoveNewFilesOnStop();

    // Drawing needs fonts, never a display. Qt's own notes (such as a
    // missing runtime folder) are no concern of the operator's; its errors are.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "klbtool render: %s\n", qPrintable(text));
    });
    int qtArgc = 1;
    char qtName[] = "klbtool";
    char* qtArgv[] = {qtName, nullptr};
    const QGuiApplication app(qtArgc, qtArgv);
    // The texts drawn follow the language chosen, from the workstation's
    // catalogue (beside this program, or where it is installed).
    QTranslator translator;
    const klb::UiLanguage language = klb::ChooseLanguage(QString::fromStdString(o.language), QLocale::system().name());
    if (!klb::InstallLanguage(language, QCoreApplication::applicationDirPath(), translator))
        std::fprintf(stderr, "klbtool render: the catalogue %s was not found; the texts drawn stay Chinese\n",
                     qPrintable(klb::MissingCatalogue()));
    // Qt took the locale from the environment; the system's error texts
    // stay English like every other message.
    std::setlocale(LC_MESSAGES, "C");

    TCanvas target(o.width, o.height, clBtnFace);
    if (target.IsEmpty()) return Fail(o, "no memory for a picture of that size");
    TLaserGraph graph(&target, TLaserGraph::kPanelSlots, o.mode);
    graph.SetLayout(o.mode, o.panels, o.width, o.height);
    graph.SetTimeZoom(o.zoom);
    for (int p = 0; p < TLaserGraph::kPanelSlots; ++p) {
        if (o.base >= 0) graph.Baseline[p] = o.base;
        if (o.scale > 0) graph.Scale[p] = static_cast<float>(o.scale);
    }
    return klb::IsScanView(o.mode) ? RenderScans(o, graph, target) : RenderTrace(o, graph, target);
}

}  // namespace klbtool
