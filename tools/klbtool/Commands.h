#pragma once
// klbtool's subcommands and what they share. A subcommand is a function
// taking the arguments after its name and returning the exit code; main.cpp
// lists them in one table.

#include <cstdint>
#include <string>
#include <string_view>

namespace klbtool {

constexpr int kExitOk = 0;
constexpr int kExitFile = 1;  // a file could not be read, or is damaged
constexpr int kExitUsage = 2;  // bad arguments

int RunExport(int argc, char** argv);
int RunInfo(int argc, char** argv);
// A scanning sensor's revolutions (Revolutions.cpp): listed, or exported one
// (`wanted` counts them from 1) or all (0) as CSV or PCD.
int RunRevolutionInfo(const std::string& path, int32_t disMax);
int RunRevolutionExport(const std::string& path, int32_t disMax, int64_t wanted, const std::string& format,
                        const std::string& target);

// Text from a file (an entry name) made safe for a terminal: control bytes,
// C1 controls and bytes that are not UTF-8 become \xNN, and "\" becomes
// "\\", so no escape sequence from a crafted archive reaches the terminal.
std::string Printable(std::string_view text);

// Buffered standard output; a failed write is reported by Flush.
class Out {
public:
    ~Out() { Flush(); }
    // Text printed before the first output, and only if there is any.
    void Pending(std::string_view s) { pending_ = s; }
    void Put(std::string_view s)
    {
        if (!pending_.empty()) {
            buf_.append(pending_);
            pending_.clear();
        }
        buf_.append(s);
        if (buf_.size() >= (1u << 16)) Flush();
    }
    void PutInt(int64_t v);
    // A large block of text, written straight through (after what is buffered).
    void PutBlock(std::string_view s);
    bool Flush();

private:
    std::string buf_, pending_;
    bool failed_ = false;
};

}  // namespace klbtool
