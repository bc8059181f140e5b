/*
 * Step drives everything here: with no transfer running it drains the device and passes each
 * package to HandleBootPackage and then ShowReceivedText; during a transfer it only sends. An "IN"
 * message reloads the chosen file into the global UpgradeImage and answers with its length and
 * check value, and "ST" arms the transfer that SendBlock then works through on later steps. The
 * image therefore has to be loaded before "ST", "GO", "ER" or "OK" have any effect. The free
 * functions above the engine hold no state between calls, apart from the CRC table built once.
 */
#include "UpgradeEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

TUpgradeImage UpgradeImage;

namespace klb {

namespace {

// Entry i is the CRC register after byte i, placed in the top eight bits, has been shifted out.
// For i = 1, seven shifts give 0x80000000 and the eighth drops that bit and XORs the polynomial,
// so v[1] is 0x04C11DB7.
struct CrcTable {
    uint32_t v[256];
    CrcTable()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i << 24;
            for (int b = 0; b < 8; ++b) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            v[i] = c;
        }
    }
};

const CrcTable& Table()
{
    static const CrcTable table;
    return table;
}

// Counts code points by skipping continuation bytes (10xxxxxx), so a name of two Chinese
// characters counts as 2 although it takes six bytes.
std::size_t Utf8Length(const std::string& s)
{
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

void PutLE32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

const char kBootHead[5] = {'#', 'B', 'O', 'O', 'T'};

}  // namespace

// Passing an earlier result as `crc` continues the sum over further bytes; a count of 0 returns
// `crc` unchanged.
uint32_t Crc32Mpeg2(const uint8_t* bytes, std::size_t count, uint32_t crc)
{
    const CrcTable& t = Table();
    for (std::size_t i = 0; i < count; ++i) crc = (crc << 8) ^ t.v[((crc >> 24) ^ bytes[i]) & 0xFFu];
    return crc;
}

bool ImageCheckValue(const uint8_t* data, uint32_t length, uint32_t& crc)
{
    // The loop writes whole groups, up to 3 bytes past `length`, hence the 4 spare bytes. With
    // length 5 it fills w[0] to w[7], and the fifth byte summed, w[4], comes from data[7].
    std::unique_ptr<uint8_t[]> w(new (std::nothrow) uint8_t[static_cast<std::size_t>(length) + 4]);
    if (!w) return false;
    for (uint32_t k = 0; k < length; k += 4) {
        w[k] = data[k + 3];
        w[k + 1] = data[k + 2];
        w[k + 2] = data[k + 1];
        w[k + 3] = data[k];
    }
    crc = Crc32Mpeg2(w.get(), length);
    return true;
}

std::array<uint8_t, kFileInfoPacketSize> FileInfoPacket(uint32_t length, uint32_t crc)
{
    std::array<uint8_t, kFileInfoPacketSize> p{0xAA, 0x55, 'B', 'O', 'O', 'T'};
    PutLE32(p.data() + 6, length);
    PutLE32(p.data() + 10, crc);
    return p;
}

// Needs all nine bytes inside one package, since nothing is carried over from the previous call.
// The two code bytes are not checked, and `code` stays untouched when -1 is returned.
int FindBootMessage(const uint8_t* bytes, int count, char code[2])
{
    for (int i = 0; i + kBootMessageSize <= count; ++i) {
        if (std::memcmp(bytes + i, kBootHead, sizeof kBootHead) == 0 && bytes[i + 7] == 0x0D && bytes[i + 8] == 0x0A) {
            code[0] = static_cast<char>(bytes[i + 5]);
            code[1] = static_cast<char>(bytes[i + 6]);
            return i;
        }
    }
    return -1;
}

std::vector<std::string> ReceivedTextLines(const uint8_t* bytes, int count)
{
    std::vector<std::string> lines;
    std::string line;
    for (int i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (b == 0x0D || b == 0x0A) {
            // A line end after fewer than two characters neither emits nor clears the line. The LF
            // of a CR LF pair thus adds no empty line, while "A", CR, "BC", CR yields the single
            // line "ABC".
            if (line.size() >= 2) {
                lines.push_back(line);
                line.clear();
            }
        } else {
            line += (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : ' ';
        }
        if (line.size() > 100) {
            lines.push_back(line);
            line.clear();
        }
    }
    if (line.size() >= 2) lines.push_back(line);
    return lines;
}

// ---------------------------------------------------------------- engine

TUpgradeEngine::TUpgradeEngine(IUpgradeView& view, IPackageDevice& device) : view_(view), dev_(device) {}

// A negative value restores the default; 0 is accepted and leaves only the line-rate floor.
void TUpgradeEngine::SetBlockIntervalMs(int ms) { blockIntervalMs_ = ms < 0 ? kDefaultBlockIntervalMs : ms; }

uint32_t TUpgradeEngine::EffectiveBlockIntervalMs(int baud) const
{
    // The widest character (start, 8 data, parity, 2 stop bits) is 12 bits.
    const uint64_t bits = static_cast<uint64_t>(kUpgradeBlockSize) * 12u * 1000u;
    // Rounded up so that a block has left the line before the next is due: at 9600 baud 600000 /
    // 9600 = 62.5 gives 63 ms, while at 115200 the floor is 6 ms and the default 10 ms wins. An
    // unknown rate (0 or less) sets no floor.
    const uint64_t floor = baud > 0 ? (bits + static_cast<uint64_t>(baud) - 1) / static_cast<uint64_t>(baud) : 0;
    return static_cast<uint32_t>(std::max<uint64_t>(floor, static_cast<uint64_t>(blockIntervalMs_)));
}

void TUpgradeEngine::Step(uint32_t nowMs)
{
    if (Sending)
        SendBlock(nowMs);
    else
        Receive();
}

void TUpgradeEngine::ShowSentCount() { view_.SetStatusPanel(2, std::to_string(SentCount)); }

void TUpgradeEngine::SendBlock(uint32_t nowMs)
{
    const uint32_t length = UpgradeImage.Length;
    // Closed (operator, port sharing, vanished device) or closed and opened
    // again since the transfer began: the rest would never arrive whole.
    if (!dev_.Active() || dev_.Session() != session_) {
        EndInterrupted();
        return;
    }
    // Unsigned subtraction keeps this right when the tick wraps: from 0xFFFFFFFA to 4 is 10 ms.
    // The first block of a transfer does not wait.
    if (blockSent_ && nowMs - lastBlockMs_ < paceMs_) return;

    uint32_t chunk = BlockSize;
    // The last block is cut to what remains: 120 bytes go out as 50, 50 and 20.
    if (SendPos + BlockSize >= length) chunk = length - SendPos;
    if (chunk > 0) {
        const int queued = dev_.WritePackage(UpgradeImage.Data + SendPos, static_cast<int>(chunk));
        if (queued == 0 && !refusalShown_) {
            view_.AppendLine(Translate("TUpgradeEngine", "发送队列已满，数据块未能发出，传感器将报告校验错误"));
            refusalShown_ = true;
        }
        // Position and count advance even for a refused block, so SentCount counts bytes offered
        // to the device. The refusal is reported once per transfer.
        SendPos += chunk;
        SentCount = Add(SentCount, chunk);
        lastBlockMs_ = nowMs;
        blockSent_ = true;
    }
    if (SendPos >= length) {
        Sending = false;
        // Reset before SetProgress below, so the bar returns to 0 when the transfer ends.
        SendPos = 0;
        view_.AppendLine(Translate("TUpgradeEngine", kTransferDone));
    }
    view_.SetProgress(length, SendPos);
    ShowSentCount();
}

void TUpgradeEngine::EndInterrupted()
{
    const uint32_t length = UpgradeImage.Length;
    // Measured from the device's line counter rather than SendPos, because queued bytes may not
    // have gone out. With a base of 14, a counter of 414 and a length of 1000, 400 were reached
    // and 600 are reported unsent. The clamp keeps that subtraction from wrapping.
    const uint64_t reached = std::min<uint64_t>(dev_.BytesToLine() - lineBase_, length);
    Sending = false;
    SendPos = 0;
    const uint64_t unsent = length - reached;
    const int plural = static_cast<int>(std::min<uint64_t>(unsent, INT_MAX));
    view_.AppendLine(
        FormatArgs(Translate("TUpgradeEngine", "传输中断：串口已关闭，还有 %1 字节未发出", nullptr, plural),
                   {std::to_string(unsent)}));
    view_.SetProgress(length, SendPos);
    ShowSentCount();
}

void TUpgradeEngine::Receive()
{
    uint8_t buf[kReadCapacity];
    for (;;) {
        const int n = dev_.ReadPackage(buf, kReadCapacity);
        if (n <= 0) break;
        HandleBootPackage(buf, n);
        ShowReceivedText(buf, n);
        RecvCount = Add(RecvCount, static_cast<uint32_t>(n));
    }
    // Step calls this only while Sending is false, so the panel is updated just in a step whose
    // packages started a transfer.
    if (Sending && RecvCount > 0) view_.SetStatusPanel(1, std::to_string(RecvCount));
}

void TUpgradeEngine::HandleBootPackage(const uint8_t* bytes, int count)
{
    if (count < kBootMessageSize) return;
    char code[2];
    if (FindBootMessage(bytes, count, code) < 0) return;
    const std::string c(code, 2);
    if (c == "IN") {
        // Reloaded on every request, so the answer describes the file as it is now. If loading
        // fails, the packet still goes out with length 0, and the check below ignores the other
        // codes.
        LoadUpgradeFile();
        view_.AppendLine(Translate("TUpgradeEngine", "收到升级请求"));
        const auto packet = FileInfoPacket(UpgradeImage.Length, UpgradeImage.Crc);
        dev_.WritePackage(packet.data(), kFileInfoPacketSize);
        SentCount = Add(SentCount, kFileInfoPacketSize);
        ShowSentCount();
        view_.AppendLine(Translate("TUpgradeEngine", "应答文件信息请求"));
    }
    if (UpgradeImage.Length == 0) return;
    if (c == "ST") {
        view_.AppendLine(Translate("TUpgradeEngine", "开始传输文件，请不要退出程序"));
        SendPos = 0;
        BlockSize = kUpgradeBlockSize;
        Sending = true;
        // Snapshots for this transfer: SendBlock compares the session to notice a reopened port,
        // EndInterrupted subtracts the line base, and the pace stays fixed even if the interval
        // setting changes meanwhile.
        session_ = dev_.Session();
        lineBase_ = dev_.BytesToLine();
        paceMs_ = EffectiveBlockIntervalMs(dev_.BaudRate());
        blockSent_ = false;
        refusalShown_ = false;
    } else if (c == "GO") {
        view_.AppendLine(Translate("TUpgradeEngine", "开始升级，请不要断电,并耐心等待..."));
    } else if (c == "ER") {
        view_.AppendLine(Translate("TUpgradeEngine", "校验错误，请重新断电测试"));
    } else if (c == "OK") {
        view_.AppendLine(Translate("TUpgradeEngine", "升级完成!"));
        // The port is closed before the ISP tool window is raised; if closing fails, the caption
        // and panel keep their text and the tool is not raised.
        if (!dev_.SetActive(false)) {
            view_.ReportDeviceError();
            return;
        }
        view_.SetComportCaption(Translate("TUpgradeEngine", "打开串口"));
        view_.SetStatusPanel(0, Translate("TUpgradeEngine", "串口关闭"));
        view_.RaiseIspToolWindow();
    }
}

void TUpgradeEngine::ShowReceivedText(const uint8_t* bytes, int count)
{
    for (const std::string& line : ReceivedTextLines(bytes, count)) view_.AppendLine(line);
}

void TUpgradeEngine::LoadUpgradeFile()
{
    TUpgradeImage& img = UpgradeImage;
    // Cleared first, so every early return below leaves no image loaded. The 0xFF fill must
    // precede the read, because ImageCheckValue reads past the end of an image whose length is not
    // a multiple of 4.
    img.Length = 0;
    img.Crc = 0;
    std::memset(img.Data, 0xFF, sizeof img.Data);

    const std::string name = view_.UpgradeFileName();
    if (Utf8Length(name) <= 2) {
        view_.AppendLine(Translate("TUpgradeEngine", "请先选择文件!"));
        return;
    }
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        view_.AppendLine(Translate("TUpgradeEngine", "文件不存在!"));
        return;
    }
    // Non-blocking, and only a regular file: a FIFO or a device under the
    // chosen name must not hang or feed the loader.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat fst {};
    // Checked again on the open descriptor, since the name may refer to something else by now than
    // it did at the stat call.
    if (fd < 0 || ::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {
        if (fd >= 0) ::close(fd);
        view_.AppendLine(Translate("TUpgradeEngine", "文件打开失败!"));
        return;
    }
    // Exactly 65536 bytes is still accepted, which stays well inside the 262144-byte buffer.
    if (fst.st_size > static_cast<off_t>(TUpgradeImage::kMaxFileSize)) {
        ::close(fd);
        view_.AppendLine(Translate("TUpgradeEngine", "文件太大!"));
        return;
    }
    const std::size_t size = static_cast<std::size_t>(fst.st_size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t r = ::read(fd, img.Data + got, size - got);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        break;  // end of file (the file shrank) or an error: keep what was read
    }
    ::close(fd);
    img.Length = static_cast<uint32_t>(got);

    uint32_t crc = 0;
    if (!ImageCheckValue(img.Data, img.Length, crc)) return;
    img.Crc = crc;
    view_.SetCrcCaption("CRC32 :" + std::to_string(img.Crc) + "    ");
}

}  // namespace klb
