#pragma once
// One recorded port: a thread that keeps the line open (reopening it after
// an unplug or a network drop), hands every block it reads to the recorder
// (the workstation's own, so the files are the same: segments, archives in a
// ring of 20, the side text file with a line for every gap) and to the live
// tap, and tells the log book what happens.

#include "decode/Lasernode.h"
#include "decode/PieceDecoder.h"
#include "platform/LineWatch.h"
#include "platform/SerialLine.h"
#include "tools/klbrecd/ServiceSettings.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class TLogFile;

namespace klbrec {

class LiveTap;

class PortRecorder {
public:
    explicit PortRecorder(const PortSettings& settings);
    ~PortRecorder();
    PortRecorder(const PortRecorder&) = delete;
    PortRecorder& operator=(const PortRecorder&) = delete;

    // Whether the folder takes the files of a recording of these settings:
    // 0, or the error (errno) of making a file of the longest name the
    // recording will write there.
    static int TryFolder(const PortSettings& settings);

    // Starts the recording (a new base name: Name-YYYYMMDD-HHMMSS), the tap
    // and the line's thread. False, with the reason in `error`, when the
    // recording cannot be made; a line that is not there yet is no reason:
    // it is waited for, and neither is a tap that cannot listen: it is tried
    // again while the port records.
    bool Start(std::string& error);
    // Ends the thread, finishes and packs the recording, logs the totals.
    void Stop();

    const PortSettings& Settings() const { return settings_; }
    // Advances at least once a second while the line's thread lives.
    uint64_t Heartbeat() const { return heartbeat_.load(); }
    // The recording's archive path (BASE.Zip) and the tap's port.
    const std::string& RecordingPath() const { return zipPath_; }
    uint16_t TapPort() const;

    // Free bytes where the recordings go; a seam for tests.
    static void SetFreeSpaceProbe(uint64_t (*probe)(const std::string& folder));

private:
    void Run();
    bool OpenLine();
    // An open that failed, or a line that ended on trial: told once, until
    // a line proves itself.
    void TellOpenFailed(const std::string& why);
    // The line on trial has proven itself: it counts as open from when it
    // opened, and what it brought meanwhile is delivered.
    void LineProven();
    // Bytes read from the line: held back while it is on trial, else delivered.
    void Take(const uint8_t* data, size_t n);
    void Deliver(const uint8_t* data, size_t n);
    void LineGone(const std::string& why);
    void CheckDisk();
    // Writes what the recorder has to tell to the journal, a line each.
    void TellRecorderEvents();
    // Tells a time of `held` without a read while bytes waited on the line.
    void TellHeld(std::chrono::steady_clock::duration held);
    // The line's overruns since the last call (0 where the driver counts none).
    uint64_t CountOverruns();
    void Status(const char* what);

    const PortSettings settings_;
    const std::string name_;  // "COM7"
    std::unique_ptr<TLogFile> recorder_;
    std::unique_ptr<LiveTap> tap_;
    std::unique_ptr<klb::SerialLine> line_;
    klb::WakeEvent stop_;
    std::thread thread_;
    std::atomic<uint64_t> heartbeat_{0};
    std::string zipPath_;

    // The line's thread's own.
    TLaserDecode decoder_{3};
    TPieceDecoder pieces_;
    std::vector<LaserNode> scratch_;
    uint64_t bytes_ = 0, records_ = 0;
    uint64_t lostSeen_ = 0;
    bool openFailing_ = false;  // an open failure told, until a line proves itself
    // Pace of the attempts, the line on trial and the gap being waited out.
    klb::LineWatch watch_;
    std::vector<uint8_t> held_;  // what the line on trial brought so far
    bool diskLow_ = false;
    int32_t segmentSeen_ = -1, archiveSeen_ = -1;
    std::chrono::steady_clock::time_point lastStatus_{};
    std::chrono::steady_clock::time_point readAt_{};  // the last read, or a wait that found nothing
    uint32_t overrunsSeen_ = 0;
    std::chrono::steady_clock::time_point fileChecked_{};
};

}  // namespace klbrec
