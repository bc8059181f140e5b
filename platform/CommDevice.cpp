/*
 * Runs a serial port as two queues of whole packages, one filled by a receiving thread and one
 * emptied by a sending thread. Opening sets up the line, resets the stop signals, takes a new
 * session number and only then starts both threads; closing signals them, joins them and closes
 * the line last. A thread that finds the device gone must not close the port itself, since closing
 * joins that very thread. It posts a notice with its session number to the GUI thread, which
 * closes the port if that session is still the open one.
 */
#include "CommDevice.h"

#include "platform/GuiHandOff.h"
#include "platform/PackageFramer.h"
#include "platform/PortMap.h"
#include "platform/Services.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMetaObject>
#include <QSpinBox>

#include <pthread.h>
#include <algorithm>
#include <chrono>
#include <cstring>

namespace klb {

namespace {

// A steady clock, so a change of the system time cannot stretch or cut short the idle gap that
// ends a package.
int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Linux takes at most 15 characters here; a longer name is refused and the result is not looked
// at.
void NameThread(std::thread& t, const char* name) { pthread_setname_np(t.native_handle(), name); }

}  // namespace

TYbCommDevice::TYbCommDevice(QObject* parent) : QObject(parent) {}

TYbCommDevice::~TYbCommDevice()
{
    // Threads end here, before QObject's destructor discards any notice
    // still posted to this object.
    Close();
}

void TYbCommDevice::SetBaud(int index)
{
    // BaudRate() indexes the table without a check, so baud_ must stay within it: 12 is taken
    // (115200), 15 is ignored.
    if (index >= 0 && index < static_cast<int>(BaudRateTable.size())) baud_ = index;
}

void TYbCommDevice::SetPackageSize(int bytes)
{
    if (bytes > 0) packageSize_ = bytes;
}

void TYbCommDevice::SetPackageInterval(int ms)
{
    if (ms > 0) packageInterval_ = ms;
}

void TYbCommDevice::SetQueueSlots(int in, int out)
{
    // At least one slot each way: with 0, every package would find its queue full. 5000 becomes
    // 4096.
    inSlots_ = std::clamp(in, 1, kMaxQueueSlots);
    outSlots_ = std::clamp(out, 1, kMaxQueueSlots);
}

bool TYbCommDevice::Fail(const QString& text)
{
    error_ = text;
    return false;
}

bool TYbCommDevice::SetActive(bool active)
{
    // Cleared even when nothing changes, so the text belongs to the latest call.
    error_.clear();
    if (active == active_) return true;
    if (!active) {
        Close();
        return true;
    }
    return Open();
}

bool TYbCommDevice::Open()
{
    // Each failure returns before active_ is set and before a thread exists, so a failed opening
    // leaves nothing for Close() to undo.
    const std::string path = DeviceForComPort(portNo_);
    if (path.empty()) return Fail(tr("串口 %1 不存在").arg(PortName()));
    dev_ = MakeSerialLine(path);
    if (!dev_->Open(path))
        return Fail(tr("无法打开串口 %1 (%2): %3")
                        .arg(PortName(), QString::fromStdString(path),
                             QString::fromLocal8Bit(klb::ErrorText(dev_->LastError()).c_str())));
    LineSettings line;
    line.baud = BaudRate();
    line.parity = parity_;
    line.dataBits = byteSize_;
    line.stopBits = stopBits_;
    if (!dev_->SetLine(line)) {
        // Kept before Close(), which could change the device's last error.
        const int e = dev_->LastError();
        dev_->Close();
        return Fail(tr("无法设置串口 %1: %2").arg(PortName(), QString::fromLocal8Bit(klb::ErrorText(e).c_str())));
    }
    // Bytes that arrived while nobody held the port belong to no package,
    // nor do packages left from a device that vanished.
    dev_->Purge();
    {
        std::lock_guard<std::mutex> lock(rxLock_);
        rxQueue_.clear();
    }
    // Still set from the last Close(); left so, it would stop the new threads at once.
    stop_.Reset();
    {
        std::lock_guard<std::mutex> lock(txLock_);
        txStop_ = false;
    }
    lostPosted_.store(false, std::memory_order_relaxed);
    // Raised before the threads start, so a notice from an earlier opening carries a different
    // number.
    ++session_;
    active_ = true;
    // The threads get copies of the settings: the setters stay GUI-thread only.
    rxThread_ = std::thread(&TYbCommDevice::ReceiveThread, this, session_, static_cast<std::size_t>(inSlots_),
                            static_cast<std::size_t>(packageSize_), packageInterval_);
    NameThread(rxThread_, "klb-pkg-rx");
    txThread_ = std::thread(&TYbCommDevice::WriteThread, this, session_);
    NameThread(txThread_, "klb-pkg-tx");
    return true;
}

void TYbCommDevice::Close(bool keepReceived)
{
    // The destructor and the settings dialog call this without asking first. On a closed port it
    // does nothing, so packages kept from a lost device survive it.
    if (!active_) return;
    // Two signals are needed: the event ends waits on the device, while txStop_ with its notify
    // wakes a writer sleeping on an empty queue.
    stop_.Set();
    {
        // Set under the lock, or the writer could test the flag, miss the change and then sleep
        // through the notify.
        std::lock_guard<std::mutex> lock(txLock_);
        txStop_ = true;
    }
    txWake_.notify_all();
    // Both threads use dev_ without a lock, so they must have ended before it is closed.
    if (rxThread_.joinable()) rxThread_.join();
    if (txThread_.joinable()) txThread_.join();
    dev_->Close();
    active_ = false;
    if (!keepReceived) {
        std::lock_guard<std::mutex> lock(rxLock_);
        rxQueue_.clear();
    }
    std::lock_guard<std::mutex> lock(txLock_);
    txQueue_.clear();
}

int TYbCommDevice::ReadPackage(uint8_t* buffer, int capacity)
{
    if (capacity <= 0 || !buffer) return 0;
    std::vector<uint8_t> package;
    {
        std::lock_guard<std::mutex> lock(rxLock_);
        if (rxQueue_.empty()) return 0;
        package = std::move(rxQueue_.front());
        rxQueue_.pop_front();
    }
    // The package has already left the queue, so what exceeds the buffer is dropped: 100 bytes
    // read with a capacity of 64 return 64.
    const int n = std::min(capacity, static_cast<int>(package.size()));
    std::memcpy(buffer, package.data(), static_cast<std::size_t>(n));
    return n;
}

int TYbCommDevice::WritePackage(const uint8_t* bytes, int count)
{
    // Returns the bytes queued, not sent; 0 means closed, bad arguments or a full queue. With a
    // package size of 4096, a call with 5000 queues the first 4096 and returns that.
    if (!active_ || count <= 0 || !bytes) return 0;
    const int n = std::min(count, packageSize_);
    {
        std::lock_guard<std::mutex> lock(txLock_);
        if (static_cast<int>(txQueue_.size()) >= outSlots_) return 0;
        txQueue_.emplace_back(bytes, bytes + n);
    }
    txWake_.notify_one();
    return n;
}

int TYbCommDevice::PackagesWaiting() const
{
    std::lock_guard<std::mutex> lock(rxLock_);
    return static_cast<int>(rxQueue_.size());
}

int TYbCommDevice::WritesWaiting() const
{
    // The package now being sent is not counted, as the writer takes it off the queue first.
    std::lock_guard<std::mutex> lock(txLock_);
    return static_cast<int>(txQueue_.size());
}

void TYbCommDevice::ReceiveThread(uint64_t session, std::size_t queueSlots, std::size_t packageSize, int intervalMs)
{
    // Widened before multiplying, as an int would overflow above 2147 ms.
    const int64_t idleNs = static_cast<int64_t>(intervalMs) * 1000000;
    PackageFramer framer(packageSize, idleNs, [this, queueSlots](const uint8_t* bytes, std::size_t count) {
        std::lock_guard<std::mutex> lock(rxLock_);
        // When full, the newcomer is dropped and the older packages stay.
        if (rxQueue_.size() >= queueSlots) {
            rxDropped_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        rxQueue_.emplace_back(bytes, bytes + count);
    });
    uint8_t buf[4096];
    bool gone = false;
    while (!gone) {
        // Without a begun package there is no deadline, so the wait has no limit.
        int timeoutMs = -1;
        if (framer.InPackage()) {
            const int64_t left = framer.DeadlineNs() - NowNs();
            // Rounded up to whole milliseconds: 19200001 ns left gives 20. Rounding down would
            // wake before the deadline and then spin on zero timeouts.
            timeoutMs = left <= 0 ? 0 : static_cast<int>((left + 999999) / 1000000);
        }
        const WakeReason why = dev_->Wait(true, &stop_, nullptr, timeoutMs);
        if (why == WakeReason::Stop) break;
        const int64_t now = NowNs();
        if (why == WakeReason::TimedOut) {
            framer.Idle(now);
            continue;
        }
        if (why != WakeReason::Port) {
            gone = true;
            break;
        }
        // Reads until nothing is left; a status other than WouldBlock ends the thread as a loss.
        for (;;) {
            std::size_t got = 0;
            const IoStatus st = dev_->Read(buf, sizeof buf, got);
            if (st == IoStatus::Done) {
                framer.Feed(buf, got, now);
                continue;
            }
            if (st != IoStatus::WouldBlock) gone = true;
            break;
        }
    }
    // Done before the loss is posted, so whatever the framer still hands over is queued when the
    // GUI thread hears of it.
    framer.Flush();
    // Added once as the thread ends, so BytesTruncated() does not move while the port is open.
    truncated_.fetch_add(framer.TruncatedBytes(), std::memory_order_relaxed);
    if (gone) PostLost(session);
}

void TYbCommDevice::WriteThread(uint64_t session)
{
    for (;;) {
        std::vector<uint8_t> package;
        {
            std::unique_lock<std::mutex> lock(txLock_);
            // The condition is tested again after each wake, which covers spurious wakes and a
            // stop set before the wait began.
            txWake_.wait(lock, [this] { return txStop_ || !txQueue_.empty(); });
            // A stop wins over waiting packages; Close() discards them.
            if (txStop_) return;
            package = std::move(txQueue_.front());
            txQueue_.pop_front();
        }
        std::size_t put = 0;
        // Sent without holding txLock_, so WritePackage() on the GUI thread never waits for a slow
        // line.
        const IoStatus st = dev_->WriteAll(package.data(), package.size(), -1, &stop_, put);
        // Counts the part that got out even when the write was aborted or failed.
        toLine_.fetch_add(put, std::memory_order_relaxed);
        if (st == IoStatus::Aborted) return;
        if (st != IoStatus::Done) {
            PostLost(session);
            return;
        }
    }
}

// Both threads may notice the same loss; only the first exchange finds false and posts.
void TYbCommDevice::PostLost(uint64_t session)
{
    // Once per opening; the GUI thread decides whether it still applies.
    if (lostPosted_.exchange(true, std::memory_order_acq_rel)) return;
    PostToGui(this, [this, session] { OnLost(session); });
}

// A loss posted in session 3 and run after a reopening as session 4 changes nothing.
void TYbCommDevice::OnLost(uint64_t session)
{
    if (!active_ || session != session_) return;  // closed or reopened meanwhile
    // What it said before it went still waits to be read.
    Close(true);
    // Emitted last, so a slot finds the port closed and may open it again.
    emit DeviceLost();
}

bool TYbCommDevice::SettingsDialog(QWidget* owner, bool openOnOk, QString* toolCaption)
{
    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("YbCommSettings"));
    dialog.setWindowTitle(tr("串口设置"));
    auto* form = new QFormLayout(&dialog);

    auto* port = new QComboBox(&dialog);
    port->setObjectName(QStringLiteral("cbbPort"));
    for (const ComPort& p : ListComPorts()) port->addItem(QStringLiteral("COM%1").arg(p.number), p.number);
    // A configured port that is absent now is still listed, so pressing OK does not switch to
    // another one unasked.
    if (port->findData(portNo_) < 0) port->addItem(PortName(), portNo_);
    port->setCurrentIndex(port->findData(portNo_));
    form->addRow(tr("串口"), port);

    auto* rate = new QComboBox(&dialog);
    rate->setObjectName(QStringLiteral("cbbBaud"));
    for (int r : BaudRateTable) rate->addItem(QString::number(r));
    // Entries follow the table's order, so the row number is the rate index, here and when read
    // back.
    rate->setCurrentIndex(baud_);
    form->addRow(tr("波特率"), rate);

    auto* parity = new QComboBox(&dialog);
    parity->setObjectName(QStringLiteral("cbbParity"));
    const char parities[] = {'N', 'O', 'E', 'M', 'S'};
    const char* parityNames[] = {QT_TR_NOOP("无 (None)"), QT_TR_NOOP("奇 (Odd)"), QT_TR_NOOP("偶 (Even)"),
                                 QT_TR_NOOP("标记 (Mark)"), QT_TR_NOOP("空格 (Space)")};
    for (int i = 0; i < 5; ++i) parity->addItem(tr(parityNames[i]), QChar(parities[i]));
    // A lower-case letter finds its entry; an unknown one falls back to the first, None.
    parity->setCurrentIndex(std::max(0, parity->findData(QChar(parity_).toUpper())));
    form->addRow(tr("校验位"), parity);

    auto* bits = new QComboBox(&dialog);
    bits->setObjectName(QStringLiteral("cbbByteSize"));
    for (int b = 5; b <= 8; ++b) bits->addItem(QString::number(b), b);
    bits->setCurrentIndex(std::max(0, bits->findData(byteSize_)));
    form->addRow(tr("数据位"), bits);

    auto* stops = new QComboBox(&dialog);
    stops->setObjectName(QStringLiteral("cbbStopBits"));
    stops->addItem(QStringLiteral("1"), 1);
    stops->addItem(QStringLiteral("2"), 2);
    stops->setCurrentIndex(stopBits_ == 2 ? 1 : 0);
    form->addRow(tr("停止位"), stops);

    // The line runs without flow control; the box says so.
    auto* flow = new QComboBox(&dialog);
    flow->setObjectName(QStringLiteral("cbbFlow"));
    flow->addItem(tr("无 (None)"));
    flow->setEnabled(false);
    form->addRow(tr("流控"), flow);

    auto* inSlots = new QSpinBox(&dialog);
    inSlots->setObjectName(QStringLiteral("spnInQueue"));
    // The range goes first: a spin box starts with 0 to 99 and would cut a value of 200 to 99.
    inSlots->setRange(1, kMaxQueueSlots);
    inSlots->setValue(inSlots_);
    form->addRow(tr("接收缓冲 (包)"), inSlots);
    auto* outSlots = new QSpinBox(&dialog);
    outSlots->setObjectName(QStringLiteral("spnOutQueue"));
    outSlots->setRange(1, kMaxQueueSlots);
    outSlots->setValue(outSlots_);
    form->addRow(tr("发送缓冲 (包)"), outSlots);

    QLineEdit* caption = nullptr;
    if (toolCaption) {
        caption = new QLineEdit(*toolCaption, &dialog);
        caption->setObjectName(QStringLiteral("edtIspToolCaption"));
        caption->setToolTip(tr("与本窗口共用串口的 ISP 下载工具的窗口标题（须完全相同）；留空则不共用"));
        form->addRow(tr("ISP 工具窗口标题"), caption);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&dialog] { dialog.done(1); });
    connect(buttons, &QDialogButtonBox::rejected, &dialog, [&dialog] { dialog.done(2); });
    form->addRow(buttons);

    // Cancel ends with 2 and closing the window with 0, so settings and port are touched only
    // after OK.
    if (Dialogs().ExecModal(&dialog) != 1) return false;
    if (caption) *toolCaption = caption->text();

    // Read before Close(), which clears active_.
    const bool wasOpen = active_;
    Close();
    error_.clear();
    portNo_ = port->currentData().toInt();
    baud_ = rate->currentIndex() >= 0 ? rate->currentIndex() : baud_;
    parity_ = parity->currentData().toChar().toLatin1();
    byteSize_ = bits->currentData().toInt();
    stopBits_ = stops->currentData().toInt();
    SetQueueSlots(inSlots->value(), outSlots->value());
    if (wasOpen || openOnOk) Open();
    return true;
}

}  // namespace klb
