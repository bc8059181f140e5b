#pragma once
// The boot loader upgrade engine: answers the sensor boot loader's "#BOOT"
// messages with the image's length and check value, streams the image in
// 50-byte blocks when the boot loader says start, and reports every step as
// a line for the operator. It is driven by one timer step at a time on the
// GUI thread and talks to the window only through IUpgradeView, so it runs
// without Qt (tests, fuzzing).
//
// Wire formats:
//   boot loader -> host, 9 bytes: "#BOOT", two code letters, CR, LF
//   host -> boot loader, 14 bytes: AA 55 42 4F 4F 54, length (u32 LE),
//                                  check value (u32 LE)
//   host -> boot loader: the image, raw, in blocks of 50 bytes
//
// Pacing: one block per timer step at most, and no closer than the block
// interval (10 ms by default, never below what the line rate carries): the
// boot loaders were only ever fed at that pace, and a block the serial
// component refuses is never sent again.

#include "platform/PackageDevice.h"
#include "platform/Translate.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The image of the last load; one for the whole program run (a window
// opened later starts with it until the next upgrade request replaces it).
struct TUpgradeImage {
    static constexpr uint32_t kCapacity = 262144;
    static constexpr uint32_t kMaxFileSize = 65536;
    uint8_t Data[kCapacity];
    uint32_t Length = 0;  // 0: no image loaded
    uint32_t Crc = 0;
};
extern TUpgradeImage UpgradeImage;

namespace klb {

inline constexpr int kBootMessageSize = 9;
inline constexpr int kFileInfoPacketSize = 14;
inline constexpr uint32_t kUpgradeBlockSize = 50;
inline constexpr int kDefaultBlockIntervalMs = 10;

// CRC-32/MPEG-2 (polynomial 0x04C11DB7, MSB first, no reflection, no final XOR).
uint32_t Crc32Mpeg2(const uint8_t* bytes, std::size_t count, uint32_t crc = 0xFFFFFFFFu);

// The image check value: the image is read in groups of four bytes, each
// group reversed, and the first `length` bytes of that stream are summed
// with CRC-32/MPEG-2. The last group reaches past the image into the bytes
// that follow it (the 0xFF fill of the image buffer): `data` must hold
// `length` rounded up to a multiple of 4. False when the working copy cannot
// be allocated.
bool ImageCheckValue(const uint8_t* data, uint32_t length, uint32_t& crc);

std::array<uint8_t, kFileInfoPacketSize> FileInfoPacket(uint32_t length, uint32_t crc);

// The first boot loader message in a package: its offset, or -1. `code`
// receives its two code letters.
int FindBootMessage(const uint8_t* bytes, int count, char code[2]);

// The printable text of a received package, as lines (see ShowReceivedText).
std::vector<std::string> ReceivedTextLines(const uint8_t* bytes, int count);

// What the engine shows and asks of its window. Texts are UTF-8.
class IUpgradeView {
public:
    virtual ~IUpgradeView() = default;
    virtual void AppendLine(const std::string& text) = 0;  // message list
    virtual std::string UpgradeFileName() = 0;  // the file name box
    virtual void SetCrcCaption(const std::string& text) = 0;
    virtual void SetProgress(uint32_t maximum, uint32_t position) = 0;
    virtual void SetStatusPanel(int index, const std::string& text) = 0;
    virtual void SetComportCaption(const std::string& text) = 0;
    // The serial component failed to close the port; its error is shown.
    virtual void ReportDeviceError() = 0;
    virtual void RaiseIspToolWindow() = 0;
};

class TUpgradeEngine {
public:
    static constexpr int kReadCapacity = 4096;

    TUpgradeEngine(IUpgradeView& view, IPackageDevice& device);

    // One timer step: sends one block while a transfer runs, otherwise
    // reads and handles every waiting package. `nowMs`: a millisecond tick.
    void Step(uint32_t nowMs);
    void HandleBootPackage(const uint8_t* bytes, int count);
    void ShowReceivedText(const uint8_t* bytes, int count);
    void LoadUpgradeFile();

    // Shortest time between two blocks, before the line-rate floor.
    void SetBlockIntervalMs(int ms);
    int BlockIntervalMs() const { return blockIntervalMs_; }
    // The interval a transfer at `baud` uses.
    uint32_t EffectiveBlockIntervalMs(int baud) const;

    // Engine state (zero when the window is created).
    bool Sending = false;
    uint32_t SendPos = 0;
    uint32_t BlockSize = 0;
    int32_t SentCount = 0;
    int32_t RecvCount = 0;

    static constexpr const char* kTransferDone = KLB_TRANSLATE_NOOP("TUpgradeEngine", "传输文件完成");

private:
    void SendBlock(uint32_t nowMs);
    void Receive();
    void EndInterrupted();
    void ShowSentCount();
    static int32_t Add(int32_t counter, uint32_t n) { return static_cast<int32_t>(static_cast<uint32_t>(counter) + n); }

    IUpgradeView& view_;
    IPackageDevice& dev_;
    int blockIntervalMs_ = kDefaultBlockIntervalMs;
    // The transfer in progress.
    uint64_t session_ = 0;
    uint64_t lineBase_ = 0;
    uint32_t paceMs_ = 0;
    uint32_t lastBlockMs_ = 0;
    bool blockSent_ = false;
    bool refusalShown_ = false;
};

}  // namespace klb
