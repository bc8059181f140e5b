#include "platform/Telnet.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace klb {

using namespace telnet;

namespace {

// Options this side performs when the server asks (DO).
bool WeOffer(uint8_t option) { return option == kOptComPort || option == kOptBinary; }

// Options the server may perform (WILL).
bool WeAccept(uint8_t option) { return option == kOptBinary || option == kOptSga; }

// Counts wrap at 2^32 on purpose: a server may answer without end over a
// long connection, and only a count's growth means anything.
void CountOne(uint32_t& count) { count = static_cast<uint32_t>(count + 1u); }

const uint8_t* FindIac(const uint8_t* from, std::size_t n)
{
    return static_cast<const uint8_t*>(std::memchr(from, kIac, n));
}

}  // namespace

void TelnetClient::Start()
{
    Request(us_, kWill, kOptComPort);
    Request(us_, kWill, kOptBinary);
    Request(him_, kDo, kOptBinary);
    Request(him_, kDo, kOptSga);
}

// Asks for an option that is off; one that is on already (the server asked
// first) or asked for is left alone, so that a second Start() or a server
// faster than us does not start a loop of answers.
void TelnetClient::Request(Q (&side)[256], uint8_t command, uint8_t option)
{
    if (side[option] != Q::No) return;
    side[option] = Q::WantYes;
    Send3(kIac, command, option);
}

void TelnetClient::Receive(const uint8_t* in, std::size_t n, std::vector<uint8_t>& data)
{
    std::size_t i = 0;
    while (i < n && fault_.empty()) {
        const uint8_t b = in[i];
        switch (state_) {
        case State::Data: {
            // The line's bytes up to the next IAC go over in one piece.
            const uint8_t* iac = FindIac(in + i, n - i);
            const std::size_t end = iac ? static_cast<std::size_t>(iac - in) : n;
            data.insert(data.end(), in + i, in + end);
            EarnNegotiations(end - i);
            if (!iac) return;
            state_ = State::Iac;
            i = end;
            break;
        }
        case State::Iac:
            if (b == kIac) {
                data.push_back(kIac);
                EarnNegotiations(1);
                state_ = State::Data;
            } else {
                AfterIac(b);
            }
            break;
        case State::Command:
            state_ = State::Data;
            OnCommand(command_, b);
            break;
        case State::Sb:
            if (b == kIac) {
                state_ = State::SbIac;
            } else {
                KeepSubnegotiationByte(b);
            }
            break;
        case State::SbIac:
            if (b == kIac) {
                state_ = State::Sb;
                KeepSubnegotiationByte(kIac);
            } else if (b == kSe) {
                state_ = State::Data;
                OnSubnegotiation();
                sb_.clear();
            } else {
                // Another command inside a subnegotiation: the server broke
                // it off. What it held is dropped and the command counts.
                sb_.clear();
                AfterIac(b);
            }
            break;
        }
        ++i;
    }
}

// The byte after an IAC that is not a second IAC.
void TelnetClient::AfterIac(uint8_t command)
{
    switch (command) {
    case kDo:
    case kDont:
    case kWill:
    case kWont:
        command_ = command;
        state_ = State::Command;
        return;
    case kSb:
        sb_.clear();
        state_ = State::Sb;
        return;
    default:
        // The commands of two bytes (NOP, DM, BRK, IP, AO, AYT, EC, EL, GA)
        // mean nothing on a binary serial line; SE outside a subnegotiation
        // and bytes that are no command are dropped with their IAC too.
        state_ = State::Data;
        return;
    }
}

void TelnetClient::KeepSubnegotiationByte(uint8_t b)
{
    if (sb_.size() >= kMaxSubnegotiation) {
        SetFault(telnet::kFaultSubnegotiation);
        sb_.clear();
        return;
    }
    sb_.push_back(b);
}

// Option negotiation without loops: a request of ours that the server
// grants (WantYes to Yes) and a state that is already what the server
// names are not answered.
void TelnetClient::OnCommand(uint8_t command, uint8_t option)
{
    if (negotiations_ >= kMaxNegotiations) {
        SetFault(telnet::kFaultEndlessNegotiation);
        return;
    }
    ++negotiations_;

    switch (command) {
    case kDo: {
        if (!WeOffer(option)) {
            Answer(kWont, option);
            return;
        }
        Q& q = us_[option];
        if (q == Q::Yes) return;
        if (q == Q::No) Answer(kWill, option);
        q = Q::Yes;
        if (option == kOptComPort) {
            report_.accepted = true;
            report_.refused = false;
        }
        return;
    }
    case kDont: {
        Q& q = us_[option];
        if (q == Q::Yes) Answer(kWont, option);
        q = Q::No;
        if (option == kOptComPort) {
            report_.accepted = false;
            report_.refused = true;
        }
        return;
    }
    case kWill: {
        if (!WeAccept(option)) {
            Answer(kDont, option);
            return;
        }
        Q& q = him_[option];
        if (q == Q::Yes) return;
        if (q == Q::No) Answer(kDo, option);
        q = Q::Yes;
        return;
    }
    case kWont: {
        Q& q = him_[option];
        if (q == Q::Yes) Answer(kDont, option);
        q = Q::No;
        return;
    }
    default: return;
    }
}

void TelnetClient::EarnNegotiations(std::size_t lineBytes)
{
    // The limit is a rate: every kNegotiationBytes of the line's bytes give
    // one negotiation back, up to the whole allowance.
    earned_ += lineBytes;
    const std::size_t back = earned_ / kNegotiationBytes;
    earned_ %= kNegotiationBytes;
    negotiations_ = back >= negotiations_ ? 0 : negotiations_ - static_cast<uint32_t>(back);
}

void TelnetClient::OnSubnegotiation()
{
    if (sb_.size() < 2 || sb_[0] != kOptComPort || sb_[1] < kServerOffset) return;
    const uint8_t* value = sb_.data() + 2;
    const std::size_t n = sb_.size() - 2;
    if (n < 1) return;

    switch (static_cast<uint8_t>(sb_[1] - kServerOffset)) {
    case kSetBaudRate: {
        if (n < 4) return;
        const uint32_t baud =
            (uint32_t{value[0]} << 24) | (uint32_t{value[1]} << 16) | (uint32_t{value[2]} << 8) | uint32_t{value[3]};
        constexpr uint32_t kMaxBaud = static_cast<uint32_t>(std::numeric_limits<int>::max());
        report_.baud = static_cast<int>(baud > kMaxBaud ? kMaxBaud : baud);
        CountOne(report_.lineAnswers);
        return;
    }
    case kSetDataSize:
        report_.dataBits = value[0];
        CountOne(report_.lineAnswers);
        return;
    case kSetParity: {
        static constexpr char kParity[] = {'N', 'O', 'E', 'M', 'S'};
        if (value[0] < 1 || value[0] > sizeof kParity) return;
        report_.parity = kParity[value[0] - 1];
        CountOne(report_.lineAnswers);
        return;
    }
    case kSetStopSize:
        // 3 stands for one and a half stop bits.
        if (value[0] < 1 || value[0] > 3) return;
        report_.stopBits = value[0];
        CountOne(report_.lineAnswers);
        return;
    case kSetControl: CountOne(report_.controlAnswers); return;
    case kPurgeData: CountOne(report_.purgeAnswers); return;
    default:
        // Line and modem state notices and the rest: nothing the line uses.
        return;
    }
}

void TelnetClient::Escape(const uint8_t* in, std::size_t n, std::vector<uint8_t>& out)
{
    std::size_t i = 0;
    while (i < n) {
        const uint8_t* iac = FindIac(in + i, n - i);
        const std::size_t end = iac ? static_cast<std::size_t>(iac - in) + 1 : n;
        out.insert(out.end(), in + i, in + end);
        if (iac) out.push_back(kIac);
        i = end;
    }
}

void TelnetClient::RequestLine(const LineSettings& s)
{
    const uint32_t baud = s.baud > 0 ? static_cast<uint32_t>(s.baud) : 0;
    const uint8_t baudBytes[4] = {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16),
                                  static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)};
    SendSubnegotiation(kSetBaudRate, baudBytes, sizeof baudBytes);

    const uint8_t dataBits = s.dataBits >= 5 && s.dataBits <= 8 ? static_cast<uint8_t>(s.dataBits) : 0;
    SendSubnegotiation(kSetDataSize, &dataBits, 1);

    uint8_t parity = 0;
    switch (s.parity) {
    case 'N':
    case 'n': parity = 1; break;
    case 'O':
    case 'o': parity = 2; break;
    case 'E':
    case 'e': parity = 3; break;
    case 'M':
    case 'm': parity = 4; break;
    case 'S':
    case 's': parity = 5; break;
    default: break;
    }
    SendSubnegotiation(kSetParity, &parity, 1);

    const uint8_t stopBits = s.stopBits == 1 || s.stopBits == 2 ? static_cast<uint8_t>(s.stopBits) : 0;
    SendSubnegotiation(kSetStopSize, &stopBits, 1);
}

void TelnetClient::RequestPurge(uint8_t which) { SendSubnegotiation(kPurgeData, &which, 1); }

void TelnetClient::RequestControl(uint8_t value) { SendSubnegotiation(kSetControl, &value, 1); }

void TelnetClient::SendSubnegotiation(uint8_t command, const uint8_t* value, std::size_t n)
{
    const uint8_t head[2] = {kOptComPort, command};
    output_.push_back(kIac);
    output_.push_back(kSb);
    Escape(head, sizeof head, output_);
    Escape(value, n, output_);
    output_.push_back(kIac);
    output_.push_back(kSe);
}

// An answer to the server. Its count is bounded by kMaxNegotiations; the
// pending bound catches a caller that does not send what waits.
void TelnetClient::Answer(uint8_t command, uint8_t option)
{
    Send3(kIac, command, option);
    if (output_.size() > kMaxPendingOutput) SetFault(telnet::kFaultAnswersPileUp);
}

void TelnetClient::Send3(uint8_t a, uint8_t b, uint8_t c)
{
    output_.push_back(a);
    output_.push_back(b);
    output_.push_back(c);
}

void TelnetClient::SetFault(const char* why)
{
    // The first reason is the one that counts.
    if (fault_.empty()) fault_ = why;
}

bool LooksLikeTelnetOpening(const uint8_t* data, std::size_t n)
{
    return n >= 2 && data[0] == kIac && data[1] >= kWill && data[1] <= kDont;
}

}  // namespace klb
