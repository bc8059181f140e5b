#include "tools/klbrecd/PortRecorder.h"

#include "platform/LineErrors.h"
#include "platform/LineOpening.h"
#include "record/FilePaths.h"
#include "record/GapLine.h"
#include "record/Logfile.h"
#include "tools/klbrecd/Journal.h"
#include "tools/klbrecd/LiveTap.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace klbrec {

namespace {

constexpr size_t kReadBytes = 65536;
constexpr int kWaitMs = 1000;  // the heartbeat's pace while nothing comes
// Bytes of a line on trial held back at most; a line that brings more has
// proven itself.
constexpr size_t kMostHeldBytes = 4u << 20;
constexpr auto kStatusEvery = std::chrono::minutes(10);
// Longer than this without a read while bytes waited is told: the line's
// buffer may have overflowed meanwhile.
constexpr auto kHeldTold = std::chrono::seconds(1);
constexpr auto kFileCheckEvery = std::chrono::seconds(1);

int64_t UtcMs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// The pace's millisecond tick (it wraps at 2^32; only differences count).
uint32_t Tick()
{
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

klb::Moment Now() { return {Tick(), UtcMs()}; }

uint64_t RealFreeSpace(const std::string& folder)
{
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) != 0) return UINT64_MAX;  // unknown: nothing to tell
    return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}
uint64_t (*g_freeSpace)(const std::string&) = RealFreeSpace;

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Name-YYYYMMDD-HHMMSS, with -2, -3 ... when a start in the same second
// left that name taken: a restart never writes over a recording.
constexpr int kSameSecondStarts = 99;
constexpr char kLongestStamp[] = "YYYYMMDD-HHMMSS-99";

std::string NewBase(const PortSettings& s)
{
    const std::string base = s.folder + "/" + s.name + "-" + klb::NameStamp(UtcMs());
    for (int k = 1; k < kSameSecondStarts; ++k) {
        const std::string candidate = k == 1 ? base : base + "-" + std::to_string(k);
        if (!Exists(candidate + ".Zip") && !Exists(candidate + ".000") && !Exists(candidate + ".txt")) return candidate;
    }
    return base + "-" + std::to_string(kSameSecondStarts);
}

std::string MiB(uint64_t bytes) { return std::to_string(bytes >> 20); }

}  // namespace

void PortRecorder::SetFreeSpaceProbe(uint64_t (*probe)(const std::string&))
{
    g_freeSpace = probe ? probe : RealFreeSpace;
}

PortRecorder::PortRecorder(const PortSettings& settings)
    : settings_(settings), name_("COM" + std::to_string(settings.com)), pieces_(static_cast<int32_t>(kReadBytes))
{
    scratch_.resize(static_cast<size_t>(TPieceDecoder::MostRecords(static_cast<int32_t>(kReadBytes))));
}

PortRecorder::~PortRecorder() { Stop(); }

uint16_t PortRecorder::TapPort() const { return tap_ ? tap_->Port() : 0; }

int PortRecorder::TryFolder(const PortSettings& settings)
{
    // A file of the longest name the recording will write, made and removed
    // again: a name too long for the file system, or a folder that takes no
    // files (/proc, /sys), shows here instead of losing every byte later.
    const std::string probe = TLogFile::LongestPath(
        settings.folder + "/" + settings.name + "-" + kLongestStamp + ".Zip", klb::kRecorderArchiveRing);
    const int fd =
        ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno == EEXIST ? 0 : errno;  // one left by an earlier try: such a name can be made
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return 0;
}

bool PortRecorder::Start(std::string& error)
{
    const std::string base = NewBase(settings_);
    zipPath_ = base + ".Zip";
    // The recorder opens its files as it is made.
    recorder_ = std::make_unique<TLogFile>(zipPath_, klb::kRecorderBufferBytes, klb::kRecorderSegmentBytes,
                                           klb::kRecorderArchiveRing);
    if (!recorder_->IsOpen()) {
        error = name_ + ": the recording " + zipPath_ + " cannot be made (no memory for its buffer)";
        recorder_.reset();
        return false;
    }
    // The tap is a convenience: one that cannot listen (yet) is told and
    // tried again on its own thread, and the port records regardless.
    if (!settings_.tapHost.empty()) {
        tap_ = std::make_unique<LiveTap>(name_, settings_.tapClients);
        tap_->Start(settings_.tapHost, settings_.tapPort);
    }
    Log(LOG_INFO,
        name_ + ": recording " + settings_.line + " at " + std::to_string(settings_.baud) + " baud into " + zipPath_,
        {{"KLB_PORT", name_}, {"KLB_LINE", settings_.line}, {"KLB_RECORDING", zipPath_}});
    CheckDisk();
    lastStatus_ = std::chrono::steady_clock::now();
    thread_ = std::thread([this] {
        // Named for top and the soak's CPU per port ("rec COM7").
        pthread_setname_np(pthread_self(), ("rec " + name_).substr(0, 15).c_str());
        Run();
    });
    return true;
}

void PortRecorder::Stop()
{
    if (!recorder_) return;
    stop_.Set();
    if (thread_.joinable()) thread_.join();
    if (line_ && watch_.OnTrial()) {
        // Stopped while the line was on trial: it had not failed.
        watch_.Proven();
        LineProven();
    }
    if (const uint64_t unkept = watch_.UnkeptSinceProof())
        Log(LOG_WARNING,
            name_ + ": " + std::to_string(unkept) + " bytes from connections that ended at once not recorded",
            {{"KLB_PORT", name_}, {"KLB_UNKEPT_BYTES", std::to_string(unkept)}});
    if (const auto gap = watch_.GapSoFar(Now()))
        recorder_->WriteTextLine(klb::GapLine(static_cast<unsigned>(settings_.com), *gap));
    line_.reset();
    tap_.reset();
    recorder_->Close();
    TellRecorderEvents();
    const uint64_t lost = recorder_->LostBytes();
    Log(lost ? LOG_WARNING : LOG_INFO,
        name_ + ": recording ended, " + std::to_string(bytes_) + " bytes, " + std::to_string(records_) + " records" +
            (lost ? ", " + std::to_string(lost) + " bytes could not be stored" : std::string()),
        {{"KLB_PORT", name_},
         {"KLB_BYTES", std::to_string(bytes_)},
         {"KLB_RECORDS", std::to_string(records_)},
         {"KLB_RECONNECTS", std::to_string(watch_.Reconnects())},
         {"KLB_LOST_BYTES", std::to_string(lost)},
         {"KLB_RECORDING", zipPath_}});
    recorder_.reset();
}

bool PortRecorder::OpenLine()
{
    klb::LineSetUp setUp;
    setUp.settings.baud = settings_.baud;
    setUp.rtsAndPurge = false;  // what waits on the line is the recording's
    setUp.keepDeviceOnSetUpFault = false;
    klb::OpenedLine opened = klb::OpenLine(settings_.line, setUp);
    if (!opened.Opened()) {
        watch_.OpenFailed(Tick());
        TellOpenFailed(opened.setUpFailed ? "line settings refused: " + klb::ErrorText(opened.error)
                                          : klb::OpenFailureReason({static_cast<unsigned>(settings_.com),
                                                                    settings_.line, opened.error, opened.addressError},
                                                                   klb::Wording::English));
        return false;
    }
    // A network line is on trial: what it brings is held back until it has
    // lasted a moment.
    line_ = std::move(opened.line);
    watch_.Opened(Now(), settings_.line);
    held_.clear();
    pieces_.Reset();  // nothing is joined across a gap
    if (!watch_.OnTrial()) LineProven();
    return true;
}

void PortRecorder::TellOpenFailed(const std::string& why)
{
    if (!openFailing_)
        Log(LOG_WARNING, name_ + ": " + settings_.line + " cannot be opened (" + why + "); trying again",
            {{"KLB_PORT", name_}, {"KLB_LINE", settings_.line}});
    openFailing_ = true;
}

void PortRecorder::LineProven()
{
    openFailing_ = false;
    const klb::LineWatch::Proof proof = watch_.TakeProof();
    const std::string unkept = proof.unkeptBytes ? "; " + std::to_string(proof.unkeptBytes) +
                                                       " bytes from connections that ended at once not recorded"
                                                 : std::string();
    if (proof.gap) {
        const uint32_t lengthMs = proof.gap->lengthMs;
        recorder_->WriteTextLine(klb::GapLine(static_cast<unsigned>(settings_.com), *proof.gap));
        Log(LOG_NOTICE,
            name_ + ": line back after " + std::to_string(lengthMs / 1000) + "." +
                std::to_string(1000 + lengthMs % 1000).substr(1) + " s; recording goes on" + unkept,
            {{"KLB_PORT", name_},
             {"KLB_GAP_MS", std::to_string(lengthMs)},
             {"KLB_RECONNECTS", std::to_string(watch_.Reconnects())},
             {"KLB_BYTES", std::to_string(bytes_)},
             {"KLB_UNKEPT_BYTES", std::to_string(proof.unkeptBytes)}});
    } else {
        Log(LOG_INFO, name_ + ": " + settings_.line + " open" + unkept,
            {{"KLB_PORT", name_},
             {"KLB_LINE", settings_.line},
             {"KLB_UNKEPT_BYTES", std::to_string(proof.unkeptBytes)}});
    }
    std::vector<uint8_t> held;
    held.swap(held_);
    if (!held.empty()) Deliver(held.data(), held.size());
}

void PortRecorder::Take(const uint8_t* data, size_t n)
{
    if (watch_.OnTrial() && held_.size() + n > kMostHeldBytes) {
        watch_.Proven();
        LineProven();
    }
    if (!watch_.OnTrial()) {
        Deliver(data, n);
        return;
    }
    held_.insert(held_.end(), data, data + n);
}

void PortRecorder::LineGone(const std::string& why)
{
    line_.reset();
    if (watch_.ProvesItself(Tick())) LineProven();
    if (watch_.OnTrial()) {
        // It ended before it proved itself: an attempt that failed, and what
        // it brought (a server's complaint, most likely) is no sensor data.
        const size_t held = held_.size();
        held_.clear();
        watch_.LineEnded(Now(), held);
        TellOpenFailed("the connection ended within a second of opening: " + why +
                       (held ? ", " + std::to_string(held) + " bytes it sent not recorded" : std::string()));
        return;
    }
    watch_.LineEnded(Now(), 0);
    Log(LOG_WARNING, name_ + ": line lost (" + why + "); waiting for it to come back",
        {{"KLB_PORT", name_}, {"KLB_BYTES", std::to_string(bytes_)}});
}

void PortRecorder::Run()
{
    std::vector<uint8_t> buffer(kReadBytes);
    while (!stop_.IsSet()) {
        ++heartbeat_;
        // A recording file deleted under the service is told within a
        // second even while no bytes come.
        if (std::chrono::steady_clock::now() - fileChecked_ >= kFileCheckEvery) {
            fileChecked_ = std::chrono::steady_clock::now();
            recorder_->CheckSegment();
            TellRecorderEvents();
        }
        if (!line_) {
            // Not there yet, or gone: the next attempt when the pace allows.
            const uint32_t wait = watch_.MsToTry(Tick());
            if (wait == 0 && OpenLine()) {
                readAt_ = std::chrono::steady_clock::now();
                CountOverruns();
                continue;
            }
            pollfd p{stop_.Fd(), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<uint32_t>(wait == 0 ? watch_.MsToTry(Tick()) : wait, kWaitMs)));
            continue;
        }
        if (watch_.ProvesItself(Tick())) LineProven();
        const int waitMs =
            watch_.OnTrial() ? static_cast<int>(std::min<uint32_t>(watch_.MsToProof(Tick()) + 1, kWaitMs)) : kWaitMs;
        const auto waitFrom = std::chrono::steady_clock::now();
        const klb::WakeReason reason = line_->Wait(true, &stop_, nullptr, waitMs);
        const auto woken = std::chrono::steady_clock::now();
        if (reason == klb::WakeReason::Stop) break;
        if (reason == klb::WakeReason::TimedOut) readAt_ = woken;  // nothing waited
        if (reason == klb::WakeReason::Port) {
            // Bytes may have waited from the last read on (the buffer is
            // read dry then, or was full): through the work after it, until
            // the wait began, and for what the wait took beyond its bound
            // (a wait is only that long when the process was held).
            const auto overlong = (woken - waitFrom) - std::chrono::milliseconds(waitMs);
            auto held = (waitFrom - readAt_) + (overlong > overlong.zero() ? overlong : overlong.zero());
            for (;;) {
                if (held > kHeldTold) TellHeld(held);
                size_t got = 0;
                const klb::IoStatus s = line_->Read(buffer.data(), buffer.size(), got);
                readAt_ = std::chrono::steady_clock::now();
                if (s == klb::IoStatus::Done && got > 0) {
                    Take(buffer.data(), got);
                    if (got < buffer.size()) break;
                    held = std::chrono::steady_clock::now() - readAt_;  // a full read: more was waiting
                    continue;
                }
                if (s == klb::IoStatus::Gone || s == klb::IoStatus::Failed)
                    LineGone(s == klb::IoStatus::Gone ? "the device hung up" : klb::ErrorText(line_->LastError()));
                break;
            }
        } else if (reason == klb::WakeReason::PortGone) {
            LineGone("the device hung up");
        } else if (reason == klb::WakeReason::Failed) {
            LineGone(klb::ErrorText(line_->LastError()));
        }
        if (std::chrono::steady_clock::now() - lastStatus_ >= kStatusEvery) Status("recording");
    }
}

void PortRecorder::Deliver(const uint8_t* data, size_t n)
{
    recorder_->Write(data, static_cast<uint32_t>(n));
    TellRecorderEvents();
    if (tap_) tap_->Send(data, n);
    bytes_ += n;
    records_ += static_cast<uint64_t>(pieces_.Decode(decoder_, data, static_cast<int32_t>(n), scratch_.data(),
                                                     static_cast<int32_t>(scratch_.size()), 30000));
    if (recorder_->GetSegmentIndex() != segmentSeen_ || recorder_->GetZipIndex() != archiveSeen_) CheckDisk();
}

uint64_t PortRecorder::CountOverruns()
{
    // The driver's counters wrap at 2^32: only their growth counts.
    klb::LineErrorCounts c;
    if (!line_ || !line_->GetErrorCounts(c)) return 0;
    const uint32_t now = c.overrun + c.bufOverrun;
    const uint32_t grown = now - overrunsSeen_;
    overrunsSeen_ = now;
    return grown;
}

void PortRecorder::TellHeld(std::chrono::steady_clock::duration held)
{
    // What waited in the line's buffer when reading began again: the
    // kernel's count of unread bytes, and the driver's overruns where it
    // counts them.
    int waiting = 0;
    if (::ioctl(line_->Fd(), FIONREAD, &waiting) != 0 || waiting < 0) waiting = 0;
    const uint64_t overruns = CountOverruns();
    if (waiting == 0 && overruns == 0) return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(held).count();
    Fields fields{{"KLB_PORT", name_},
                  {"KLB_HELD_MS", std::to_string(ms)},
                  {"KLB_WAITING_BYTES", std::to_string(waiting)},
                  {"KLB_BYTES", std::to_string(bytes_)}};
    if (overruns) fields.push_back({"KLB_LINE_OVERRUNS", std::to_string(overruns)});
    Log(LOG_WARNING,
        name_ + ": the line was not read for at least " + std::to_string(ms / 1000) + "." +
            std::to_string(1000 + ms % 1000).substr(1) + " s while " + std::to_string(waiting) + " bytes waited" +
            (overruns ? " and the driver counted " + std::to_string(overruns) + " overruns" : "") +
            "; bytes beyond the line's buffer are lost",
        fields);
}

void PortRecorder::TellRecorderEvents()
{
    // One line for each: a loss episode is told when it begins and when it
    // ends, never per block.
    using Kind = RecorderEvent::Kind;
    RecorderEvent e;
    while (recorder_->TakeEvent(e)) {
        const std::string total = std::to_string(e.LostSoFar);
        const std::string bytes = std::to_string(e.Bytes);
        const std::string why = e.ReasonEnglish.empty() ? std::string() : " (" + e.ReasonEnglish + ")";
        switch (e.What) {
        case Kind::StoringFailed:
            Log(LOG_ERR, name_ + ": storing fails, " + bytes + " bytes could not be stored in " + e.File + why,
                {{"KLB_PORT", name_}, {"KLB_FILE", e.File}, {"KLB_LOST_BYTES", total}});
            break;
        case Kind::StoringResumed:
            Log(LOG_NOTICE, name_ + ": storing works again, " + bytes + " bytes were lost meanwhile",
                {{"KLB_PORT", name_},
                 {"KLB_FILE", e.File},
                 {"KLB_EPISODE_LOST_BYTES", bytes},
                 {"KLB_LOST_BYTES", total}});
            break;
        case Kind::SegmentRemoved:
            Log(LOG_ERR, name_ + ": " + e.File + " was deleted while recording, its " + bytes + " bytes are lost",
                {{"KLB_PORT", name_}, {"KLB_FILE", e.File}, {"KLB_FILE_LOST_BYTES", bytes}, {"KLB_LOST_BYTES", total}});
            break;
        case Kind::FolderMade:
            Log(LOG_WARNING, name_ + ": the folder " + e.File + " was gone and is made again",
                {{"KLB_PORT", name_}, {"KLB_FOLDER", e.File}});
            break;
        case Kind::SegmentNotPacked:
        case Kind::TimeIndexNotPacked:
        case Kind::SideFileNotPacked:
            Log(LOG_ERR, name_ + ": " + e.File + " could not be packed into " + e.Zip + why + "; it stays as a file",
                {{"KLB_PORT", name_}, {"KLB_FILE", e.File}, {"KLB_ARCHIVE", e.Zip}});
            break;
        case Kind::TimeIndexNotWritten:
            Log(LOG_ERR, name_ + ": the time index " + e.File + " could not be written" + why,
                {{"KLB_PORT", name_}, {"KLB_FILE", e.File}});
            break;
        }
    }
}

void PortRecorder::CheckDisk()
{
    // At the start of every segment: space for it, or a word in the log
    // (once, until there is space again). The ring of archives bounds what
    // a recording takes; a disk that fills anyway loses bytes, which are
    // counted and told, and every archive already written stays whole.
    segmentSeen_ = recorder_->GetSegmentIndex();
    archiveSeen_ = recorder_->GetZipIndex();
    const uint64_t free = g_freeSpace(settings_.folder);
    const bool low = free < settings_.minFreeBytes;
    if (low && !diskLow_)
        Log(LOG_WARNING,
            name_ + ": only " + MiB(free) + " MiB free in " + settings_.folder + " (MinFreeMB " +
                MiB(settings_.minFreeBytes) + "); recording goes on in its ring of archives",
            {{"KLB_PORT", name_}, {"KLB_DISK_FREE_MB", MiB(free)}});
    else if (!low && diskLow_)
        Log(LOG_NOTICE, name_ + ": " + MiB(free) + " MiB free in " + settings_.folder + " again",
            {{"KLB_PORT", name_}, {"KLB_DISK_FREE_MB", MiB(free)}});
    diskLow_ = low;
}

void PortRecorder::Status(const char* what)
{
    lastStatus_ = std::chrono::steady_clock::now();
    klb::LineErrorCounts errors;
    const bool counted = line_ && line_->GetErrorCounts(errors);
    const uint64_t free = g_freeSpace(settings_.folder);
    Log(LOG_INFO,
        name_ + ": " + what + ", " + std::to_string(bytes_) + " bytes, " + std::to_string(records_) + " records",
        {{"KLB_PORT", name_},
         {"KLB_BYTES", std::to_string(bytes_)},
         {"KLB_RECORDS", std::to_string(records_)},
         {"KLB_LINE_ERRORS",
          counted ? std::to_string(uint64_t{errors.overrun} + errors.bufOverrun + errors.frame + errors.parity)
                  : std::string("none counted")},
         {"KLB_RECONNECTS", std::to_string(watch_.Reconnects())},
         {"KLB_DISK_FREE_MB", free == UINT64_MAX ? std::string("?") : MiB(free)}});
}

}  // namespace klbrec
