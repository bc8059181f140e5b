#include "SerialPort.h"

#include "platform/GuiHandOff.h"
#include "platform/PortAddress.h"
#include "platform/PortMap.h"
#include "platform/Services.h"
#include "platform/Telnet.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThread>

#include <pthread.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <system_error>

namespace {

// Notification kinds in the order the monitor thread dispatches them, plus
// "device lost". Each kind has at most one callback waiting at any time.
enum Kind { kKindCts, kKindBreak, kKindErr, kKindRing, kKindRxFlag, kKindLost, kKindCount };

// Owner callbacks running on this thread right now (the engine's context
// object must not be deleted under a running callback).
thread_local int t_dispatchDepth = 0;

std::function<void(const TSerialPort&)>& LostPostedHook()
{
    static std::function<void(const TSerialPort&)> hook;
    return hook;
}

using klb::PostToGui;

struct DispatchScope {
    DispatchScope() { ++t_dispatchDepth; }
    ~DispatchScope() { --t_dispatchDepth; }
};

}  // namespace

// State shared with callbacks posted to the GUI thread. A fresh one is made by
// every OpenPort, so callbacks of an earlier connection stay dead.
struct TSerialPort::Shared {
    Shared(ISerialPortOwner* o, unsigned p)
        : owner(o), port(p), notify(o->WantsPortNotifications()), quietLoss(o->TellsDeviceLoss())
    {
    }

    ISerialPortOwner* const owner;
    const unsigned port;
    const bool notify;  // the owner wants the event notifications
    const bool quietLoss;  // the owner tells a lost device itself: no box
    std::atomic<bool> live{true};  // false: callbacks do nothing
    std::atomic<bool> pending[kKindCount] = {};

    // Error reports handed over by the monitor thread.
    std::mutex reportLock;
    std::condition_variable reportDone;
    uint64_t reportsPosted = 0;
    uint64_t reportsShown = 0;
    bool abandoned = false;  // the engine is going away: stop waiting, show nothing
};

namespace {

bool OnThreadOf(const QObject* context) { return QThread::currentThread() == context->thread(); }

}  // namespace

TSerialPort::TSerialPort() : m_pGuiContext(new QObject) {}

TSerialPort::~TSerialPort()
{
    if (m_pShared) m_pShared->live.store(false, std::memory_order_release);
    // No GUI service here: a report still waiting is dropped so the thread
    // can end (ClosePort, which serves it, normally ran before).
    if (m_pShared) {
        std::lock_guard<std::mutex> lock(m_pShared->reportLock);
        m_pShared->abandoned = true;
        m_pShared->reportDone.notify_all();
    }
    StopMonitorThread(false);
    if (m_pShared) m_pShared->live.store(false, std::memory_order_release);
    m_hComm->Close();
    // Deleting the context also discards the callbacks still posted to it.
    if (t_dispatchDepth > 0 && OnThreadOf(m_pGuiContext))
        m_pGuiContext->deleteLater();  // one of our callbacks may be running
    else
        delete m_pGuiContext;
}

bool TSerialPort::PrepareOpen(ISerialPortOwner* pPortOwner, unsigned portnr, uint32_t dwCommEvents, int writebuffersize)
{
    m_nOpenError = EINVAL;
    if (portnr == 0 || portnr > 99 || pPortOwner == nullptr) return false;
    if (!m_hSendEvent.Valid() || !m_hStopEvent.Valid()) return false;

    StopMonitorThread(true);
    m_hSendEvent.Reset();
    m_hStopEvent.Reset();

    if (m_pShared) m_pShared->live.store(false, std::memory_order_release);
    m_pShared = std::make_shared<Shared>(pPortOwner, portnr);
    m_pOwner = pPortOwner;
    if (writebuffersize < 0) writebuffersize = 0;
    m_pSendBuffer.reset(new uint8_t[static_cast<size_t>(std::max(writebuffersize, 1))]);
    m_nSendCount = 0;
    if (!m_pRecvRing) m_pRecvRing.reset(new uint8_t[kRingSize]);
    m_nRingRead.store(0, std::memory_order_relaxed);
    m_nRingWrite.store(0, std::memory_order_relaxed);
    m_nStagedAt = m_nStagedEnd = 0;
    m_nPortNr = portnr;
    m_nSendBufferSize = writebuffersize;
    m_dwEventMask = dwCommEvents;
    m_bNoErrorCounts = false;
    return true;
}

bool TSerialPort::OpenPort(ISerialPortOwner* pPortOwner, unsigned portnr, int baud, char parity, int databits,
                           int stopbits, uint32_t dwCommEvents, int writebuffersize)
{
    if (!PrepareOpen(pPortOwner, portnr, dwCommEvents, writebuffersize)) return false;
    {
        std::lock_guard<std::mutex> lock(m_csLock);
        m_hComm->Close();
    }
    m_sDevicePath = m_sDeviceOverride.empty() ? klb::DeviceForComPort(static_cast<int>(portnr)) : m_sDeviceOverride;
    if (m_sDevicePath.empty()) {
        m_nOpenError = ENOENT;
        return false;
    }
    return TakeLine(klb::OpenLine(m_sDevicePath, klb::LineSetUp{{baud, parity, databits, stopbits}}));
}

bool TSerialPort::AttachLine(ISerialPortOwner* pPortOwner, unsigned portnr, klb::OpenedLine opened,
                             uint32_t dwCommEvents, int writebuffersize)
{
    m_sDevicePath = opened.address;
    if (!PrepareOpen(pPortOwner, portnr, dwCommEvents, writebuffersize)) return false;
    {
        std::lock_guard<std::mutex> lock(m_csLock);
        m_hComm->Close();
    }
    return TakeLine(std::move(opened));
}

bool TSerialPort::TakeLine(klb::OpenedLine opened)
{
    {
        std::lock_guard<std::mutex> lock(m_csLock);
        m_sDevicePath = opened.address;
        if (!opened.Opened()) {
            m_nOpenError = opened.error;
            return false;
        }
        m_nOpenError = 0;
        m_hComm = std::move(opened.line);
        m_dcb = opened.applied;
    }
    // A local device stays open with a failed set-up told in a box (a
    // network line whose set-up failed was not opened at all).
    if (opened.failedCall) ReportError(opened.failedCall, opened.failure);
    return true;
}

bool TSerialPort::StartMonitor()
{
    if (m_bMonitorAlive.load(std::memory_order_acquire)) return true;  // one writer to the ring only
    if (m_hMonitorThread.joinable()) m_hMonitorThread.join();
    // Monitoring starts from an empty port. Purging here rather than in the
    // new thread means every byte that arrives after this call is kept.
    if (m_hComm->IsOpen()) {
        std::lock_guard<std::mutex> lock(m_csLock);
        (void)m_hComm->Purge();
    }
    // Alive from before the thread runs, so a ClosePort right after this
    // call cannot close the port under a thread that is just starting.
    m_bMonitorAlive.store(true, std::memory_order_release);
    try {
        m_hMonitorThread = std::thread(&TSerialPort::MonitorThread, this);
    } catch (const std::system_error& e) {
        m_bMonitorAlive.store(false, std::memory_order_release);
        ReportError("Create Thread Error", e.code().value());
        return false;
    }
    return true;
}

void TSerialPort::SendBytes(const uint8_t* pBytes, int nCount)
{
    if (!m_hComm->IsOpen() || !m_pSendBuffer) return;
    if (nCount < 0 || nCount > m_nSendBufferSize || (nCount > 0 && pBytes == nullptr)) return;
    {
        std::lock_guard<std::mutex> lock(m_csLock);
        if (nCount > 0) std::memcpy(m_pSendBuffer.get(), pBytes, static_cast<size_t>(nCount));
        m_nSendCount = nCount;
    }
    m_hSendEvent.Set();
}

int TSerialPort::ReadBytes(uint8_t* pDest, int nCount)
{
    if (!m_pRecvRing || pDest == nullptr || nCount <= 0) return 0;
    const int32_t r = m_nRingRead.load(std::memory_order_relaxed);
    const int32_t w = m_nRingWrite.load(std::memory_order_acquire);
    const int32_t avail = (w - r + kRingSize) % kRingSize;
    const int32_t n = std::min<int32_t>(nCount, avail);
    if (n == 0) return 0;
    const int32_t first = std::min<int32_t>(n, kRingSize - r);
    std::memcpy(pDest, m_pRecvRing.get() + r, static_cast<size_t>(first));
    if (n > first) std::memcpy(pDest + first, m_pRecvRing.get(), static_cast<size_t>(n - first));
    m_nRingRead.store((r + n) % kRingSize, std::memory_order_release);
    return n;
}

int32_t TSerialPort::DiscardReceived()
{
    if (!m_pRecvRing) return 0;
    const int32_t r = m_nRingRead.load(std::memory_order_relaxed);
    const int32_t w = m_nRingWrite.load(std::memory_order_acquire);
    m_nRingRead.store(w, std::memory_order_release);
    return (w - r + kRingSize) % kRingSize;
}

int32_t TSerialPort::RingPut(const uint8_t* pBytes, int32_t nCount)
{
    if (!m_pRecvRing || nCount <= 0) return 0;
    const int32_t w = m_nRingWrite.load(std::memory_order_relaxed);
    const int32_t r = m_nRingRead.load(std::memory_order_acquire);
    // Full when the write index sits just behind the read index.
    const int32_t room = (r - w - 1 + kRingSize) % kRingSize;
    const int32_t n = std::min(nCount, room);  // the rest of the chunk is dropped
    if (n == 0) return 0;
    const int32_t first = std::min<int32_t>(n, kRingSize - w);
    std::memcpy(m_pRecvRing.get() + w, pBytes, static_cast<size_t>(first));
    if (n > first) std::memcpy(m_pRecvRing.get(), pBytes + first, static_cast<size_t>(n - first));
    m_nRingWrite.store((w + n) % kRingSize, std::memory_order_release);
    return n;
}

bool TSerialPort::ReadLineErrors(klb::LineErrorCounts& out)
{
    // The GUI thread alone opens and closes the port, so the descriptor
    // cannot go away under this call; the ioctl needs no lock.
    if (m_bNoErrorCounts || !m_hComm->IsOpen()) return false;
    if (m_hComm->GetErrorCounts(out)) return true;
    const int error = m_hComm->LastError();
    if (error == EINVAL || error == ENOTTY) m_bNoErrorCounts = true;
    return false;
}

void TSerialPort::ClosePort()
{
    // Closing starts here for the owner: what the thread posted from now on,
    // or posted before and is served below, must not call back into an
    // owner that is tearing the connection down (its callback could close
    // and delete this engine under our feet).
    if (m_pShared) m_pShared->live.store(false, std::memory_order_release);
    StopMonitorThread(true);
    {
        std::lock_guard<std::mutex> lock(m_csLock);
        m_hComm->Close();
    }
    m_hStopEvent.Reset();
    m_hSendEvent.Reset();
}

void TSerialPort::StopMonitorThread(bool bServeGui)
{
    const bool serve = bServeGui && QCoreApplication::instance() != nullptr && OnThreadOf(m_pGuiContext);
    if (!serve && m_pShared) {
        // Nobody will show a pending report: let the thread go on.
        std::lock_guard<std::mutex> lock(m_pShared->reportLock);
        m_pShared->abandoned = true;
        m_pShared->reportDone.notify_all();
    }
    while (m_bMonitorAlive.load(std::memory_order_acquire)) {
        m_hStopEvent.Set();
        // Serve what the thread hands over (a report it waits for, posted
        // notifications) and nothing else: no timers, no user input.
        if (serve) QCoreApplication::sendPostedEvents(m_pGuiContext, QEvent::MetaCall);
        if (m_bMonitorAlive.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (m_hMonitorThread.joinable()) m_hMonitorThread.join();
}

void TSerialPort::MonitorThread()
{
    pthread_setname_np(pthread_self(), "klb-monitor");  // tells it apart in top and /proc
    m_bMonitorAlive.store(true, std::memory_order_release);
    const bool watchInput = (m_dwEventMask & EV_RXCHAR) != 0;
    bool running = true;
    // After a pass that emptied the port the thread lets input gather before
    // it reads again (stop and send are still served at once): waking for
    // every small burst the line delivers cost more CPU than the reading
    // itself. The pause aims at kGatherBytes a pass, half of the kernel's
    // 4 KiB input buffer of a serial line, which must not fill up while the
    // thread waits (a USB adapter is then throttled and its own small buffer
    // overflows): it starts at what the line's rate allows and halves
    // whenever a pass finds more, down to none while input comes faster than
    // the rate says (a pseudo-terminal has no rate); it doubles back, up to
    // the line's limit, when a pass finds less than half. When the pause
    // ends the port is read at once.
    const int gatherLimitMs = GatherMs(m_dcb.baud);
    int gatherMs = gatherLimitMs;
    bool gather = false;
    while (running) {
        bool afterPause = false;
        // Bytes a pass left staged (it ran into its time limit) are invisible
        // to the wait on the port: look at stop and send without waiting,
        // then go on handing them over.
        const bool staged = m_nStagedAt != m_nStagedEnd;
        klb::WakeReason reason;
        if (staged) {
            reason = m_hComm->Wait(false, &m_hStopEvent, &m_hSendEvent, 0);
            if (reason == klb::WakeReason::TimedOut) reason = klb::WakeReason::Port;
        } else if (gather) {
            reason = m_hComm->Wait(false, &m_hStopEvent, &m_hSendEvent, gatherMs);
            if (reason == klb::WakeReason::TimedOut) reason = klb::WakeReason::Port;
            afterPause = true;
        } else {
            reason = m_hComm->Wait(watchInput, &m_hStopEvent, &m_hSendEvent, -1);
        }
        gather = false;
        switch (reason) {
        case klb::WakeReason::Stop: running = false; break;
        case klb::WakeReason::Send: running = SendPending(); break;
        case klb::WakeReason::Port:
            // The monitored set, not the set that occurred, is dispatched.
            m_nPassBytes = 0;
            m_bPassDrained = false;
            if (m_dwEventMask & EV_RXCHAR) running = ReceiveData();
            if (!running) break;
            // A pass that found nothing (the line went quiet, or input is not
            // watched) goes back to waiting on the port itself; after a pause
            // it was no port event either.
            if (m_nPassBytes > kGatherBytes || !m_bPassDrained)
                gatherMs /= 2;
            else if (m_nPassBytes > 0 && m_nPassBytes < kGatherBytes / 2)
                gatherMs = std::min(gatherLimitMs, std::max(1, gatherMs * 2));
            gather = gatherMs > 0 && m_nPassBytes > 0 && m_bPassDrained && m_nStagedAt == m_nStagedEnd;
            if (afterPause && m_nPassBytes == 0) break;
            if (m_dwEventMask & EV_CTS) PostNotification(kMsgCts);
            if (m_dwEventMask & EV_BREAK) PostNotification(kMsgBreak);
            if (m_dwEventMask & EV_ERR) PostNotification(kMsgLineError);
            if (m_dwEventMask & EV_RING) PostNotification(kMsgRing);
            if (m_dwEventMask & EV_RXFLAG) PostNotification(kMsgEventChar);
            break;
        case klb::WakeReason::PortGone:
            DeviceGone("ReadFile()", EIO);
            running = false;
            break;
        case klb::WakeReason::Failed: ReportError("WaitCommEvent()", m_hComm->LastError()); break;
        case klb::WakeReason::TimedOut: break;
        }
    }
    // Bytes already taken from the port are kept when the thread is told to
    // stop: the owner drains the ring after the thread has ended.
    HandOverStaged(m_nStagedEnd - m_nStagedAt);
    m_bMonitorAlive.store(false, std::memory_order_release);
}

int TSerialPort::GatherMs(int baud)
{
    // Ten bit times per byte (start, eight data bits, stop) is the fastest
    // the line can deliver.
    if (baud <= 0) return kGatherMsMax;
    const int64_t ms = int64_t{kGatherBytes} * 10 * 1000 / baud;
    return static_cast<int>(std::clamp<int64_t>(ms, 1, kGatherMsMax));
}

bool TSerialPort::ReceiveData()
{
    const uint32_t start = klb::TickCount();
    for (;;) {
        if (m_hStopEvent.IsSet()) return true;
        // A read that did not fill the staging area took all the port held:
        // the pass is over without asking the port again.
        if (m_nStagedAt == m_nStagedEnd && m_bPassDrained) return true;
        // Leave the rest for the next pass so stop and send are served.
        if (static_cast<int32_t>(klb::TickCount() - start) > kPassLimitMs) return true;
        if (m_nStagedAt == m_nStagedEnd) {
            // One system call takes what is waiting (up to the staging size);
            // the bytes still go to the ring 18 at a time below, with the
            // stop check before each chunk. Reading the port 18 bytes per
            // call, or asking it first how much it holds, cost a system call
            // each, which at high line rates was most of this thread's time.
            size_t got = 0;
            klb::IoStatus status;
            int error = 0;
            {
                std::lock_guard<std::mutex> lock(m_csLock);
                status = m_hComm->Read(m_Staging, kStagingSize, got);
                error = m_hComm->LastError();
            }
            if (status == klb::IoStatus::Gone || status == klb::IoStatus::Failed) {
                // Retrying a read that fails would only spin; the port is
                // unusable (EIO after hang-up: the device has gone).
                DeviceGone("ReadFile()", error);
                return false;
            }
            if (status == klb::IoStatus::WouldBlock) {
                m_bPassDrained = true;
                return true;  // back to waiting on the port
            }
            m_bPassDrained = got < static_cast<size_t>(kStagingSize);
            m_nPassBytes += static_cast<int32_t>(got);
            m_nStagedAt = 0;
            m_nStagedEnd = static_cast<int32_t>(got);
            continue;
        }
        HandOverStaged(kChunkSize);
    }
}

void TSerialPort::HandOverStaged(int32_t nMax)
{
    while (nMax > 0 && m_nStagedAt != m_nStagedEnd) {
        const int32_t n = std::min<int32_t>({kChunkSize, nMax, m_nStagedEnd - m_nStagedAt});
        // Ring first, count second: whoever sees the count can read the bytes.
        const int32_t stored = RingPut(m_Staging + m_nStagedAt, n);
        if (stored < n) m_nRingDropped.fetch_add(n - stored, std::memory_order_relaxed);
        m_nStagedAt += n;
        nMax -= n;
        m_nRecvTotal.fetch_add(n, std::memory_order_release);
    }
}

bool TSerialPort::SendPending()
{
    m_hSendEvent.Reset();
    klb::IoStatus status = klb::IoStatus::Done;
    int error = 0;
    {
        std::lock_guard<std::mutex> lock(m_csLock);
        if (m_nSendCount > 0) {
            // Whatever the port holds is dropped: the reply to this command
            // must not be mixed with older bytes. Bytes taken from the port
            // but not yet in the ring count as held by the port. The output
            // queue is left alone: all it can hold is an earlier command of
            // ours still on its way, which the operator has seen as sent.
            (void)m_hComm->PurgeInput();
            m_nStagedAt = m_nStagedEnd = 0;
            size_t put = 0;
            status = m_hComm->WriteAll(m_pSendBuffer.get(), static_cast<size_t>(m_nSendCount),
                                       kWriteTimeoutMs + m_nSendCount, &m_hStopEvent, put);
            error = m_hComm->LastError();
            // The request has been taken; a stray wake-up must not send it twice.
            m_nSendCount = 0;
        }
    }
    if (status == klb::IoStatus::Gone) {
        DeviceGone("WriteFile()", error);
        return false;
    }
    if (status == klb::IoStatus::Failed) ReportError("WriteFile()", error);
    // A write cut short by the time limit or by stopping is not reported.
    return true;
}

void TSerialPort::DeviceGone(const char* szCall, int nError)
{
    // The thread ends after this: it posts the report without waiting for
    // the box, so the owner learns of the loss while the box is still up
    // (an unattended window can then wait for the device to return).
    std::shared_ptr<Shared> s = m_pShared;
    if (!s || !s->quietLoss) {
        if (m_hComm->IsNetwork())
            ReportText(NetworkLossText(m_nPortNr, m_sDevicePath, nError, m_hComm->FaultDetail()), false);
        else
            ReportError(szCall, nError, false);
    }
    if (!s || QCoreApplication::instance() == nullptr) return;
    if (s->pending[kKindLost].exchange(true)) return;
    PostToGui(m_pGuiContext, [s] {
        s->pending[kKindLost].store(false);
        if (!s->live.load(std::memory_order_acquire)) return;
        DispatchScope scope;
        s->owner->PortLost(s->port);
    });
    if (LostPostedHook()) LostPostedHook()(*this);
}

void TSerialPort::PostNotification(int message)
{
    int kind;
    switch (message) {
    case kMsgCts: kind = kKindCts; break;
    case kMsgBreak: kind = kKindBreak; break;
    case kMsgLineError: kind = kKindErr; break;
    case kMsgRing: kind = kKindRing; break;
    default: kind = kKindRxFlag; break;
    }
    std::shared_ptr<Shared> s = m_pShared;
    if (!s || !s->notify || QCoreApplication::instance() == nullptr) return;
    // One waiting callback per kind is enough: the owner learns "it happened".
    if (s->pending[kind].exchange(true)) return;
    PostToGui(m_pGuiContext, [s, kind, message] {
        s->pending[kind].store(false);
        if (!s->live.load(std::memory_order_acquire)) return;
        DispatchScope scope;
        s->owner->PortNotification(message, s->port);
    });
}

bool TSerialPort::LostNoticePending() const { return m_pShared && m_pShared->pending[kKindLost].load(); }

void TSerialPort::SetLostPostedHook(std::function<void(const TSerialPort&)> hook)
{
    LostPostedHook() = std::move(hook);
}

bool TSerialPort::ReportPending() const
{
    if (!m_pShared) return false;
    std::lock_guard<std::mutex> lock(m_pShared->reportLock);
    return m_pShared->reportsPosted > m_pShared->reportsShown && !m_pShared->abandoned;
}

QString TSerialPort::NetworkLossText(unsigned port, const std::string& address, int error, const std::string& detail)
{
    QString reason;
    switch (error) {
    case klb::kErrClosedByPeer: reason = QCoreApplication::translate("TSerialPort", "服务器关闭了连接"); break;
    case ECONNRESET: reason = QCoreApplication::translate("TSerialPort", "服务器重置了连接"); break;
    case ETIMEDOUT: reason = QCoreApplication::translate("TSerialPort", "服务器不再应答"); break;
    case klb::kErrServerFault: {
        // The codec's reason, in the operator's language too.
        static const struct {
            const char* fault;
            const char* text;
        } kFaults[] = {
            {klb::telnet::kFaultSubnegotiation, QT_TRANSLATE_NOOP("TSerialPort", "子协商没有结束")},
            {klb::telnet::kFaultEndlessNegotiation, QT_TRANSLATE_NOOP("TSerialPort", "选项协商无休无止")},
            {klb::telnet::kFaultAnswersPileUp, QT_TRANSLATE_NOOP("TSerialPort", "协商应答积压，无法发出")},
        };
        QString why = QString::fromStdString(detail);
        for (const auto& f : kFaults)
            if (detail == f.fault) why = QCoreApplication::translate("TSerialPort", f.text);
        reason = QCoreApplication::translate("TSerialPort", "服务器违反了 telnet 协议：%1").arg(why);
        break;
    }
    default: reason = QString::fromLocal8Bit(klb::ErrorText(error).c_str()); break;
    }
    return QCoreApplication::translate("TSerialPort", "COM%1：与网络串口 %2 的连接已断开：%3")
        .arg(QString::number(port), QString::fromStdString(address), reason);
}

void TSerialPort::ReportError(const char* szCall, int nError, bool bWait)
{
    ReportText(QStringLiteral("WARNING:  %1 Failed with the following error: \n%2\nPort: %3\n")
                   .arg(QString::fromLatin1(szCall), QString::fromLocal8Bit(klb::ErrorText(nError).c_str()),
                        QString::number(m_nPortNr)),
               bWait);
}

void TSerialPort::ReportText(const QString& text, bool bWait)
{
    std::shared_ptr<Shared> s = m_pShared;
    if (QCoreApplication::instance() == nullptr || OnThreadOf(m_pGuiContext) || !s) {
        klb::Dialogs().ShowMessage(nullptr, text);
        return;
    }
    // From the monitor thread: the GUI thread shows the box; wait until it
    // has been closed (never while holding m_csLock).
    uint64_t seq;
    {
        std::lock_guard<std::mutex> lock(s->reportLock);
        if (s->abandoned) return;
        seq = ++s->reportsPosted;
    }
    PostToGui(m_pGuiContext, [s, seq, text] {
        bool show;
        {
            std::lock_guard<std::mutex> lock(s->reportLock);
            show = !s->abandoned;
        }
        if (show) {
            DispatchScope scope;
            klb::Dialogs().ShowMessage(nullptr, text);
        }
        std::lock_guard<std::mutex> lock(s->reportLock);
        s->reportsShown = std::max(s->reportsShown, seq);
        s->reportDone.notify_all();
    });
    if (!bWait) return;
    std::unique_lock<std::mutex> lock(s->reportLock);
    s->reportDone.wait(lock, [&] { return s->reportsShown >= seq || s->abandoned; });
}
