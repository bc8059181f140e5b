/*
 * Turns bytes from the workstation into changes of the sensor's parameters and queued reply text.
 * Receive gathers bytes into lines and passes each finished line to Execute, which matches the
 * command word, checks its numbers and only then stores the result. Settings reports collect in
 * reply_ until TakeReply hands them over.
 */
#include "tools/klbsim/SensorCommands.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

namespace klbsim {

namespace {

constexpr long kRates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

void SkipSpaces(std::string_view& s)
{
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
}

// The numbers after a command word: "n" or "a,b", spaces allowed around
// them. False when the count differs or anything else is there.
bool ReadNumbers(std::string_view rest, std::size_t count, int32_t* out)
{
    // With a count of 0 the loop is skipped and the call only checks that nothing but spaces
    // follows the command word.
    for (std::size_t i = 0; i < count; ++i) {
        SkipSpaces(rest);
        if (i > 0) {
            if (rest.empty() || rest.front() != ',') return false;
            rest.remove_prefix(1);
            SkipSpaces(rest);
        }
        // from_chars does not skip leading spaces, hence the SkipSpaces calls before it; a number
        // too large for int32_t sets ec and is refused.
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), out[i], 10);
        if (ec != std::errc()) return false;
        rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    }
    SkipSpaces(rest);
    return rest.empty();
}

void AddLine(std::string& out, const char* key, int32_t a)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "#RS%s,%d\r\n", key, a);
    out += buf;
}

void AddLine(std::string& out, const char* key, int32_t a, int32_t b)
{
    char buf[80];
    std::snprintf(buf, sizeof buf, "#RS%s,%d,%d\r\n", key, a, b);
    out += buf;
}

}  // namespace

SensorParameters StartParameters(StreamFormat format, long baud)
{
    SensorParameters p;
    p.baud = baud;
    // Mix reports 3, the same as plain 3-byte frames.
    p.outputType = format == StreamFormat::Frame4 ? 4 : format == StreamFormat::Frame5 ? 5 : 3;
    return p;
}

std::string SettingsReply(const SensorParameters& p)
{
    std::string out;
    AddLine(out, "BA", static_cast<int32_t>(p.baud));
    AddLine(out, "AV", p.average);
    AddLine(out, "OT", p.outputType);
    AddLine(out, "DT", p.pulseTime);
    AddLine(out, "DIS", p.nearest, p.farthest);
    AddLine(out, "DO1", p.intervalStart, p.intervalEnd);
    AddLine(out, "DO2", p.do1Mode, p.do2Mode);
    return out;
}

void SensorCommands::Receive(const uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\r' || c == '\n') {
            // With CR LF the CR runs the command and the LF then finds an empty line, so nothing
            // runs twice.
            if (!overlong_ && !line_.empty()) Execute(line_);
            line_.clear();
            overlong_ = false;
        } else if (line_.size() < kLineMax) {
            line_ += c;
        } else {
            // The flag lasts until the next line end, so the kept first 128 characters are never
            // run as a command.
            overlong_ = true;
        }
    }
}

void SensorCommands::Execute(std::string_view line)
{
    // A match also removes the word, leaving only the arguments in line; a mismatch leaves line
    // whole for the next test.
    auto command = [&line](std::string_view word) {
        if (line.substr(0, word.size()) != word) return false;
        line.remove_prefix(word.size());
        return true;
    };
    int32_t v[2] = {0, 0};
    // Changes go into a copy, so an early return leaves both the parameters and the command count
    // as they were.
    SensorParameters p = params_;
    if (command("#RS")) {
        if (!ReadNumbers(line, 0, v)) return;
        reply_ += SettingsReply(params_);
    } else if (command("#SU")) {
        // Changes nothing, but still reaches the end and is counted.
        if (!ReadNumbers(line, 0, v)) return;
    } else if (command("#BR")) {
        if (!ReadNumbers(line, 1, v) || std::find(std::begin(kRates), std::end(kRates), v[0]) == std::end(kRates))
            return;
        p.baud = v[0];
    } else if (command("#PO")) {
        if (!ReadNumbers(line, 1, v) || v[0] < 0) return;
        p.average = v[0];
    } else if (command("#D12")) {
        if (!ReadNumbers(line, 2, v)) return;
        p.nearest = v[0];
        p.farthest = v[1];
    } else if (command("#D34")) {
        if (!ReadNumbers(line, 2, v)) return;
        p.intervalStart = v[0];
        p.intervalEnd = v[1];
    } else if (command("#D56")) {
        if (!ReadNumbers(line, 2, v) || v[0] < 0 || v[0] > 3 || v[1] < 0 || v[1] > 3) return;
        p.do1Mode = v[0];
        p.do2Mode = v[1];
    } else if (command("#DT")) {
        if (!ReadNumbers(line, 1, v) || v[0] < 10 || v[0] > 2000) return;
        p.pulseTime = v[0];
    } else {
        return;
    }
    params_ = p;
    ++commands_;
}

std::string SensorCommands::TakeReply()
{
    std::string r;
    r.swap(reply_);
    return r;
}

}  // namespace klbsim
