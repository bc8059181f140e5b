#pragma once
// The package-mode serial component used by the firmware-upgrade window.
//
// It opens a COM port (numbers through the same port map and [Ports]
// section as the main window) at one of the fifteen classic rates, 8N1
// unless its settings dialog says otherwise, no flow control, and works in
// whole packages:
//  - a receive thread cuts the incoming bytes into packages at PackageInterval
//    milliseconds of line idle (a run longer than PackageSize keeps its first
//    PackageSize bytes) and queues them; a package that finds the queue full
//    is lost (counted);
//  - WritePackage queues one package of at most PackageSize bytes; a writer
//    thread of its own hands the packages to the line in order.
// Both queues hold 16 packages unless the settings dialog changes that.
//
// ReadPackage and WritePackage are called from the GUI thread; the threads
// meet the GUI thread only in the two queues (each under its own lock) and
// in atomic counters. When the device disappears, the component closes
// itself on the GUI thread and then emits DeviceLost(); the packages it had
// received stay readable until the next opening (a port the program closes
// keeps none). Nothing is posted by a closed or destroyed component, and a
// notice from an earlier opening is dropped.

#include "platform/PackageDevice.h"
#include "platform/SerialDevice.h"

#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QWidget;

namespace klb {

// The rates behind the component's rate index (Baud), 0 to 14.
inline constexpr std::array<int, 15> BaudRateTable{110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                                   19200, 38400, 56000, 57600, 115200, 128000, 256000};
inline constexpr int br115200 = 12;

class TYbCommDevice : public QObject, public IPackageDevice {
    Q_OBJECT

public:
    static constexpr int kDefaultPackageSize = 4096;
    static constexpr int kDefaultQueueSlots = 16;
    static constexpr int kMaxQueueSlots = 4096;

    explicit TYbCommDevice(QObject* parent = nullptr);
    ~TYbCommDevice() override;

    // Settings; they take effect at the next opening.
    int PortNo() const { return portNo_; }
    void SetPortNo(int port) { portNo_ = port; }
    QString PortName() const { return QStringLiteral("COM%1").arg(portNo_); }
    int Baud() const { return baud_; }
    // Indexes outside 0..14 are ignored.
    void SetBaud(int index);
    char Parity() const { return parity_; }
    void SetParity(char parity) { parity_ = parity; }
    int ByteSize() const { return byteSize_; }
    void SetByteSize(int bits) { byteSize_ = bits; }
    int StopBits() const { return stopBits_; }
    void SetStopBits(int bits) { stopBits_ = bits; }
    int PackageSize() const { return packageSize_; }
    void SetPackageSize(int bytes);
    int PackageInterval() const { return packageInterval_; }
    void SetPackageInterval(int ms);
    int InQueueSlots() const { return inSlots_; }
    int OutQueueSlots() const { return outSlots_; }
    void SetQueueSlots(int in, int out);

    // IPackageDevice.
    bool Active() const override { return active_; }
    bool SetActive(bool active) override;
    std::string ErrorText() const override { return error_.toStdString(); }
    int ReadPackage(uint8_t* buffer, int capacity) override;
    int WritePackage(const uint8_t* bytes, int count) override;
    int BaudRate() const override { return BaudRateTable[static_cast<std::size_t>(baud_)]; }
    uint64_t Session() const override { return session_; }
    uint64_t BytesToLine() const override { return toLine_.load(std::memory_order_relaxed); }

    QString ErrorMessage() const { return error_; }

    // The component's own modal dialog (port, rate, parity, data bits, stop
    // bits, flow control, queue sizes), shown through the dialog seam. On OK
    // the choice is applied (an open port is reopened with it) and, with
    // `openOnOk`, the port is opened; true on OK. When that opening fails the
    // port stays closed and ErrorMessage() says why. With `toolCaption`, the
    // dialog also offers the title of the outside ISP tool's window with
    // which the port is shared (a text of the caller's), set on OK.
    bool SettingsDialog(QWidget* owner, bool openOnOk, QString* toolCaption = nullptr);

    // Counters for tests and benchmarks.
    int PackagesWaiting() const;
    int WritesWaiting() const;
    uint64_t PackagesDropped() const { return rxDropped_.load(std::memory_order_relaxed); }
    uint64_t BytesTruncated() const { return truncated_.load(std::memory_order_relaxed); }

signals:
    // The device went away; the port is already closed.
    void DeviceLost();

private:
    bool Open();
    // `keepReceived`: the waiting packages stay readable (the device vanished).
    void Close(bool keepReceived = false);
    bool Fail(const QString& text);
    void ReceiveThread(uint64_t session, std::size_t queueSlots, std::size_t packageSize, int intervalMs);
    void WriteThread(uint64_t session);
    void PostLost(uint64_t session);
    void OnLost(uint64_t session);

    int portNo_ = 1;
    int baud_ = br115200;
    char parity_ = 'N';
    int byteSize_ = 8;
    int stopBits_ = 1;
    int packageSize_ = kDefaultPackageSize;
    int packageInterval_ = 20;
    int inSlots_ = kDefaultQueueSlots;
    int outSlots_ = kDefaultQueueSlots;

    bool active_ = false;  // GUI thread only
    uint64_t session_ = 0;  // GUI thread only; copied into the threads
    QString error_;

    std::unique_ptr<SerialLine> dev_ = std::make_unique<SerialDevice>();
    WakeEvent stop_;
    std::thread rxThread_;
    std::thread txThread_;

    mutable std::mutex rxLock_;
    std::deque<std::vector<uint8_t>> rxQueue_;

    mutable std::mutex txLock_;
    std::condition_variable txWake_;
    std::deque<std::vector<uint8_t>> txQueue_;
    bool txStop_ = false;

    std::atomic<bool> lostPosted_{false};
    std::atomic<uint64_t> toLine_{0};
    std::atomic<uint64_t> rxDropped_{0};
    std::atomic<uint64_t> truncated_{0};
};

}  // namespace klb
