#pragma once
// The workstation's serial port engine.
//
// One engine per connection. A monitor thread waits on the port and on two
// wake events (stop, send), reads whatever the port delivers in small chunks
// into a large receive ring and performs the one pending send request. The
// GUI thread drains the ring every acquisition cycle.
//
// The ring has exactly one writer (the monitor thread) and one reader (the GUI
// thread); its indexes are published with release stores and read with
// acquire loads, so no lock is taken per byte or per block.
//
// Nothing the monitor thread does may wait for the GUI thread except an error
// report: notifications and "device lost" are posted to the GUI thread, so a
// busy GUI never stalls reception while the kernel's small tty buffer fills.
// Posted callbacks are guarded by shared state: no owner callback runs once
// ClosePort() has begun (the reports it serves while waiting for the thread
// are boxes, never owner calls) or after the engine was destroyed.

#include "platform/LineOpening.h"
#include "platform/SerialDevice.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QObject;
class QString;

// Receives the engine's notifications, always on the GUI thread.
class ISerialPortOwner {
public:
    virtual ~ISerialPortOwner() = default;
    // message: 1025 break, 1026 clear-to-send, 1028 line error, 1029 ring,
    // 1032 event character; port: the COM number.
    virtual void PortNotification(int /*message*/, unsigned /*port*/) {}
    // The device disappeared (unplugged); the monitor thread has ended.
    virtual void PortLost(unsigned /*port*/) {}
    // An owner that ignores the notifications says so, and none are posted:
    // with a stream coming in, they would wake the GUI thread on every port
    // event for nothing. Asked once, when the port is opened.
    virtual bool WantsPortNotifications() const { return true; }
    // An owner that tells the operator of a lost device itself (without a
    // box) says so, and the engine shows no box for the loss. Asked once,
    // when the port is opened.
    virtual bool TellsDeviceLoss() const { return false; }
};

class TSerialPort {
public:
    // Port event mask bits.
    static constexpr uint32_t EV_RXCHAR = 0x0001;
    static constexpr uint32_t EV_RXFLAG = 0x0002;
    static constexpr uint32_t EV_CTS = 0x0008;
    static constexpr uint32_t EV_BREAK = 0x0040;
    static constexpr uint32_t EV_ERR = 0x0080;
    static constexpr uint32_t EV_RING = 0x0100;

    // Notification message numbers.
    static constexpr int kMsgBreak = 1025;
    static constexpr int kMsgCts = 1026;
    static constexpr int kMsgLineError = 1028;
    static constexpr int kMsgRing = 1029;
    static constexpr int kMsgEventChar = 1032;

    static constexpr int32_t kRingSize = 2000001;  // holds at most kRingSize - 1 bytes
    static constexpr int kChunkSize = 18;  // bytes per ring hand-over
    static constexpr int kStagingSize = 4096;  // bytes per read of the port
    static constexpr int kGatherMsMax = 20;  // longest pause after a pass that emptied the port
    static constexpr int kGatherBytes = 2048;  // what a pause lets gather at most, at the line's rate
    static constexpr int32_t kPassLimitMs = 500;  // longest drain of the port per event
    static constexpr int kWriteTimeoutMs = 1000;  // plus one millisecond per byte

    TSerialPort();
    virtual ~TSerialPort();
    TSerialPort(const TSerialPort&) = delete;
    TSerialPort& operator=(const TSerialPort&) = delete;

    // Opens COM `portnr` (1..99; the device path comes from the port map) and
    // configures it. False, silently, when the number is out of range, there
    // is no owner, the number maps to no device or the device cannot be
    // opened (absent, held, no access). Configuration failures of a local
    // device are reported in a box and still return true; a network line
    // whose set-up fails (protocol fault, connection ended) is closed and
    // OpenPort returns false, with the reason in OpenError and no box.
    bool OpenPort(ISerialPortOwner* pPortOwner, unsigned portnr, int baud, char parity, int databits, int stopbits,
                  uint32_t dwCommEvents, int writebuffersize);
    // As OpenPort, on a line opened elsewhere (klb::LineOpening, off the
    // GUI thread): the engine runs on that very line. False, with its
    // reason in OpenError, when it did not open.
    bool AttachLine(ISerialPortOwner* pPortOwner, unsigned portnr, klb::OpenedLine opened, uint32_t dwCommEvents,
                    int writebuffersize);
    bool StartMonitor();
    // Queues a request for the monitor thread (one slot: a request not yet
    // taken is replaced). Ignored without an open port, for a negative count
    // or for more bytes than the send buffer holds.
    void SendBytes(const uint8_t* pBytes, int nCount);
    void SendBytes(const char* pBytes, int nCount) { SendBytes(reinterpret_cast<const uint8_t*>(pBytes), nCount); }
    // Takes up to nCount bytes out of the receive ring; returns how many.
    int ReadBytes(uint8_t* pDest, int nCount);
    int ReadBytes(char* pDest, int nCount) { return ReadBytes(reinterpret_cast<uint8_t*>(pDest), nCount); }
    // Empties the receive ring; returns how many bytes it held.
    int32_t DiscardReceived();
    // Bytes read from the port since the engine was created (dropped ones included).
    int32_t BytesReceived() const { return m_nRecvTotal.load(std::memory_order_relaxed); }
    // Bytes received that found the ring full and were dropped (counted in
    // BytesReceived too), so that the loss can be shown instead of passing
    // unnoticed.
    int64_t BytesDropped() const { return m_nRingDropped.load(std::memory_order_relaxed); }
    void ClosePort();

    // Opens this device path instead of the one the port map gives for the
    // number, from the next OpenPort on (a reconnect reopens the very device
    // that was lost, under the number the operator knows). Empty: the map.
    void SetDevicePath(const std::string& path) { m_sDeviceOverride = path; }
    // The device the last OpenPort opened or tried; empty when the number
    // mapped to none.
    const std::string& DevicePath() const { return m_sDevicePath; }
    // Why the last OpenPort failed: the errno of the open (EBUSY held,
    // EACCES no permission, ENOENT gone, ...), ENOENT when the number maps
    // to no device, EINVAL for a bad number or owner; 0 after a success.
    int OpenError() const { return m_nOpenError; }
    // What the line says of its settings (a network port's server may keep
    // its own), and the rate the far end reported; for after OpenPort.
    klb::LineNote SettingsNote() const { return m_hComm->SettingsNote(); }
    int ReportedBaud() const { return m_hComm->ReportedBaud(); }

    // The driver's line error counters, read by the acquisition cycle on
    // the GUI thread. False where the driver keeps none (a pseudo-terminal;
    // asked once per connection) or no port is open.
    bool ReadLineErrors(klb::LineErrorCounts& out);

    unsigned PortNumber() const { return m_nPortNr; }
    bool IsMonitorAlive() const { return m_bMonitorAlive.load(std::memory_order_acquire); }
    // Whether the monitor thread has been told to end.
    bool StopRequested() const { return m_hStopEvent.IsSet(); }

    // Whether a report from the monitor thread is waiting to be shown.
    bool ReportPending() const;
    // Whether a "device lost" notice has been posted and not yet handled
    // (delivered or dropped) on the GUI thread.
    bool LostNoticePending() const;

    // What the operator is told when the connection of a network port
    // ends (its own reason, in the operator's language; a local device's
    // loss keeps the system's report).
    static QString NetworkLossText(unsigned port, const std::string& address, int error, const std::string& detail);

    // Test seam, process-wide: runs on a monitor thread right after it has
    // posted "device lost" and before it ends, so a test can hold the thread
    // in that gap while the GUI thread closes the engine. Set it while no
    // engine runs.
    static void SetLostPostedHook(std::function<void(const TSerialPort&)> hook);

private:
    friend struct TSerialPortTestPeer;
    struct Shared;

    bool PrepareOpen(ISerialPortOwner* pPortOwner, unsigned portnr, uint32_t dwCommEvents, int writebuffersize);
    bool TakeLine(klb::OpenedLine opened);
    void MonitorThread();
    // Returns false when the device has gone (already reported and posted).
    bool ReceiveData();
    bool SendPending();
    // Hands bytes staged from the port to the ring, 18 at a time.
    void HandOverStaged(int32_t nMax);
    int32_t RingPut(const uint8_t* pBytes, int32_t nCount);
    // bWait: the monitor thread waits until the box has been closed (a
    // thread that ends right after the report does not).
    void ReportError(const char* szCall, int nError, bool bWait = true);
    void ReportText(const QString& text, bool bWait);
    void PostNotification(int message);
    void DeviceGone(const char* szCall, int nError);
    void StopMonitorThread(bool bServeGui);

    int32_t m_nSendCount = 0;
    // The line: a local device, or a network port ([Ports] address).
    std::unique_ptr<klb::SerialLine> m_hComm = std::make_unique<klb::SerialDevice>();
    std::atomic<int32_t> m_nRecvTotal{0};
    std::atomic<int64_t> m_nRingDropped{0};
    // Bytes read from the port and not yet handed to the ring (monitor thread only).
    uint8_t m_Staging[kStagingSize] = {};
    int32_t m_nStagedAt = 0;
    int32_t m_nStagedEnd = 0;
    int32_t m_nPassBytes = 0;  // bytes read from the port by the last pass
    bool m_bPassDrained = false;  // the last pass's last read found the port empty
    // How long the thread lets input gather after a pass, at `baud`.
    static int GatherMs(int baud);
    unsigned m_nPortNr = 0;
    std::thread m_hMonitorThread;
    std::mutex m_csLock;
    std::atomic<bool> m_bMonitorAlive{false};
    klb::WakeEvent m_hSendEvent;
    klb::WakeEvent m_hStopEvent;
    klb::LineSettings m_dcb;
    ISerialPortOwner* m_pOwner = nullptr;
    std::unique_ptr<uint8_t[]> m_pSendBuffer;
    std::unique_ptr<uint8_t[]> m_pRecvRing;
    std::atomic<int32_t> m_nRingRead{0};
    std::atomic<int32_t> m_nRingWrite{0};
    uint32_t m_dwEventMask = 0;
    int32_t m_nSendBufferSize = 0;
    std::string m_sDeviceOverride;
    std::string m_sDevicePath;
    int m_nOpenError = 0;
    bool m_bNoErrorCounts = false;  // the driver keeps no line error counters

    // Hand-over to the GUI thread: the context object lives there; the
    // shared state outlives the engine for callbacks already posted.
    QObject* m_pGuiContext = nullptr;
    std::shared_ptr<Shared> m_pShared;
};
