/*
 * Lets tests drive the upgrade engine without hardware or a window. A test fills the scripted
 * device's incoming queue and sets its switches, passes device and view to the engine, steps it,
 * then checks what the two collected: packages written, lines shown, captions, counters. The state
 * is kept in public fields without a lock, so a test can change it between steps. Test data comes
 * from a seeded generator, which makes a failing run repeatable.
 */
#pragma once
// Shared pieces of the upgrade tests: a scripted package device, a view
// that records what the engine shows, a temporary folder and test data.

#include "platform/PackageDevice.h"
#include "tests/support/TempDir.h"
#include "upgrade/UpgradeEngine.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace upgradetest {

using Bytes = std::vector<uint8_t>;

inline Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

class ScriptedDevice final : public klb::IPackageDevice {
public:
    std::deque<Bytes> incoming;  // packages ReadPackage hands out, oldest first
    std::vector<Bytes> written;  // packages WritePackage accepted
    bool active = true;
    bool queueFull = false;  // WritePackage refuses while set
    bool closeFails = false;
    uint64_t session = 1;
    uint64_t toLine = 0;  // grows by every accepted package
    int baud = 115200;
    int closeCalls = 0;

    bool Active() const override { return active; }
    // A close is counted even when closeFails turns it down, and then the device stays active. The
    // session number grows only on a change from closed to open: opening an open device leaves it
    // alone, while a close and reopen takes it from 1 to 2.
    bool SetActive(bool a) override
    {
        if (!a) {
            ++closeCalls;
            if (closeFails) return false;
        } else if (!active) {
            ++session;
        }
        active = a;
        return true;
    }
    std::string ErrorText() const override { return "scripted failure"; }
    // Each call takes one whole package off the queue. One longer than capacity is cut and its
    // tail lost, not kept for the next call: 60 bytes read with a capacity of 50 return 50.
    int ReadPackage(uint8_t* buffer, int capacity) override
    {
        if (!active || incoming.empty()) return 0;
        Bytes p = incoming.front();
        incoming.pop_front();
        const int n = std::min(capacity, static_cast<int>(p.size()));
        std::copy(p.begin(), p.begin() + n, buffer);
        return n;
    }
    int WritePackage(const uint8_t* bytes, int count) override
    {
        // A package is taken whole or not at all, so a refusal leaves both written and toLine
        // unchanged.
        if (!active || queueFull || count <= 0) return 0;
        written.emplace_back(bytes, bytes + count);
        toLine += static_cast<uint64_t>(count);
        return count;
    }
    int BaudRate() const override { return baud; }
    uint64_t Session() const override { return session; }
    uint64_t BytesToLine() const override { return toLine; }
};

class RecordingView final : public klb::IUpgradeView {
public:
    std::vector<std::string> lines;
    std::string fileName;
    std::string crcCaption = "CRC32:0000000        ";
    uint32_t progressMax = 100, progressPos = 0;
    std::array<std::string, 5> panels{"", "0", "0", "0", ""};
    int panel1Writes = 0;
    std::string comportCaption = "关闭串口";
    int deviceErrors = 0;
    int raises = 0;

    void AppendLine(const std::string& text) override { lines.push_back(text); }
    std::string UpgradeFileName() override { return fileName; }
    void SetCrcCaption(const std::string& text) override { crcCaption = text; }
    void SetProgress(uint32_t maximum, uint32_t position) override
    {
        progressMax = maximum;
        progressPos = position;
    }
    // The index must be 0 to 4; it is not checked against the array.
    void SetStatusPanel(int index, const std::string& text) override
    {
        if (index == 1) ++panel1Writes;
        panels[static_cast<std::size_t>(index)] = text;
    }
    void SetComportCaption(const std::string& text) override { comportCaption = text; }
    void ReportDeviceError() override { ++deviceErrors; }
    void RaiseIspToolWindow() override { ++raises; }
};

using TempDir = klbtest::TempDir;

// A xorshift generator: the same n and seed give the same bytes. The 1 added keeps seed 0 from
// starting at x = 0, a state the shifts would never leave. Seed 0 starts at 1, the first round
// makes 270369, and its top byte, 0, is the first byte out.
inline Bytes RandomBytes(std::size_t n, uint32_t seed)
{
    Bytes v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return v;
}

}  // namespace upgradetest
