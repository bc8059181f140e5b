#pragma once
// Telnet as a client of a network serial server speaks it: RFC 854/855 with
// the COM-PORT-OPTION of RFC 2217, as a codec without I/O. The line that owns
// the socket feeds it what the server sent and sends what it asks to be
// sent; the codec returns the serial line's own bytes, answers the server's
// option negotiation and keeps what the server reported about the far line.
//
// A hostile or broken server (endless option negotiation, a subnegotiation
// without end) costs bounded memory and CPU: the codec stops and says why
// in Fault(), and the line gives up with that text.

#include "platform/SerialDevice.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace klb {

namespace telnet {
constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kOptBinary = 0;
constexpr uint8_t kOptSga = 3;
constexpr uint8_t kOptComPort = 44;
// RFC 2217 commands, client to server; the server answers with the same
// command plus 100.
constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kPurgeData = 12;
constexpr uint8_t kServerOffset = 100;
// Why the codec gives up (Fault()), in English; the workstation shows
// each in the operator's language.
constexpr char kFaultSubnegotiation[] = "subnegotiation without end";
constexpr char kFaultEndlessNegotiation[] = "endless option negotiation";
constexpr char kFaultAnswersPileUp[] = "negotiation answers pile up unsent";
}  // namespace telnet

// What the server has said about the far serial line so far. An answer the
// codec cannot read (too short, an unknown parity or stop code) changes
// nothing, not even a count. A baud rate above INT32_MAX is kept as
// INT32_MAX, so that it shows as not the rate asked for. The counts wrap at
// 2^32 like any unsigned count; only their growth means anything.
struct ComPortReport {
    bool accepted = false;  // DO COM-PORT-OPTION: the server takes line commands
    bool refused = false;  // DONT COM-PORT-OPTION
    int baud = 0;  // the last SET-BAUDRATE answer (0: none yet)
    int dataBits = 0;  // the last SET-DATASIZE answer (0: none yet)
    char parity = 0;  // the last SET-PARITY answer: 'N', 'O', 'E', 'M', 'S' (0: none yet)
    int stopBits = 0;  // the last SET-STOPSIZE answer: 1, 2, or 3 for 1.5 (0: none yet)
    uint32_t lineAnswers = 0;  // SET-BAUDRATE/-DATASIZE/-PARITY/-STOPSIZE answers seen
    uint32_t controlAnswers = 0;  // SET-CONTROL answers seen (a server may never send one)
    uint32_t purgeAnswers = 0;  // PURGE-DATA answers seen
};

class TelnetClient {
public:
    // Bytes kept of one subnegotiation (IAC SB ... IAC SE); a longer one is
    // a fault. Line answers take a few bytes; a server's signature text
    // (RFC 2217 SIGNATURE) may take some hundred, which must not end a line.
    static constexpr std::size_t kMaxSubnegotiation = 1024;
    // Option commands (DO, DONT, WILL, WONT) a connection may receive in a
    // burst; a server that negotiates more is at fault. Each
    // kNegotiationBytes of the line's own bytes give one back, so the limit
    // bounds the rate against the line's bytes, not the connection's life
    // (a server may repeat an agreed option now and then for hours).
    static constexpr uint32_t kMaxNegotiations = 1000;
    static constexpr std::size_t kNegotiationBytes = 1024;
    // Negotiation bytes that may wait in Output(); more is a fault.
    static constexpr std::size_t kMaxPendingOutput = 4096;

    // The client's opening: WILL COM-PORT-OPTION, WILL BINARY, DO BINARY,
    // DO SUPPRESS-GO-AHEAD (into Output()).
    void Start();
    // Decodes bytes the server sent: the serial line's bytes are appended to
    // `data` (IAC IAC gives one 0xFF), negotiation is answered into Output()
    // and COM-PORT answers update Report(). A state that ends a call in the
    // middle of a command carries over to the next call. Once Fault() is
    // set, nothing more is decoded.
    void Receive(const uint8_t* in, std::size_t n, std::vector<uint8_t>& data);
    // The serial line's bytes as they go to the server: every 0xFF doubled,
    // appended to `out`.
    static void Escape(const uint8_t* in, std::size_t n, std::vector<uint8_t>& out);
    // RFC 2217 requests into Output(): SET-BAUDRATE, SET-DATASIZE,
    // SET-PARITY and SET-STOPSIZE for `s`; PURGE-DATA (1 receive buffer,
    // 2 transmit buffer, 3 both); SET-CONTROL with `value`. A field of `s`
    // out of range (baud <= 0, data bits outside 5..8, an unknown parity,
    // stop bits other than 1 or 2) goes as 0, which asks the server for the
    // line's current value instead of setting one.
    void RequestLine(const LineSettings& s);
    void RequestPurge(uint8_t which);
    void RequestControl(uint8_t value);

    // Bytes to send to the server; the caller sends them and clears it.
    std::vector<uint8_t>& Output() { return output_; }
    const ComPortReport& Report() const { return report_; }
    // Empty while the server behaves; otherwise why the line must give up,
    // one of telnet::kFault*.
    const std::string& Fault() const { return fault_; }

private:
    // Where the decoder stands between two bytes; it carries over from one
    // Receive() to the next. Command: DO/DONT/WILL/WONT (in command_) waits
    // for its option byte. SbIac: an IAC inside a subnegotiation.
    enum class State { Data, Iac, Command, Sb, SbIac };
    // Each side's state of an option. This side never asks to turn an option
    // off, so the states of switching off are not needed: No, Yes, and
    // WantYes (asked for, the answer not yet here; the answer that agrees is
    // not answered again).
    enum class Q : uint8_t { No, Yes, WantYes };
    void AfterIac(uint8_t command);
    void OnCommand(uint8_t command, uint8_t option);
    void EarnNegotiations(std::size_t lineBytes);
    void KeepSubnegotiationByte(uint8_t b);
    void OnSubnegotiation();
    void Answer(uint8_t command, uint8_t option);
    void Request(Q (&side)[256], uint8_t command, uint8_t option);
    void SendSubnegotiation(uint8_t command, const uint8_t* value, std::size_t n);
    void Send3(uint8_t a, uint8_t b, uint8_t c);
    void SetFault(const char* why);

    State state_ = State::Data;
    uint8_t command_ = 0;
    std::vector<uint8_t> sb_;  // the subnegotiation's content so far, at most kMaxSubnegotiation bytes
    Q us_[256] = {};  // options this side performs (WILL)
    Q him_[256] = {};  // options the server performs (DO)
    uint32_t negotiations_ = 0;  // of the allowance, spent
    std::size_t earned_ = 0;  // line bytes towards the next one back
    std::vector<uint8_t> output_;
    ComPortReport report_;
    std::string fault_;
};

// Whether the first bytes a raw TCP port delivered are a telnet server's
// opening (IAC followed by WILL, WONT, DO or DONT), which a raw client must
// not pass on as the sensor's bytes.
bool LooksLikeTelnetOpening(const uint8_t* data, std::size_t n);

}  // namespace klb
