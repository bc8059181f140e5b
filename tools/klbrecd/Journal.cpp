/*
 * Writes each log entry to one of two places, chosen once per process by comparing stderr with the
 * stream systemd announced. Log builds either a list of KEY=VALUE items for the journal or a
 * single text line for stderr, where a mutex keeps entries whole.
 */
#include "tools/klbrecd/Journal.h"

#include <systemd/sd-journal.h>

#include <sys/stat.h>
#include <sys/uio.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace klbrec {

namespace {

// systemd names the journal's stream in JOURNAL_STREAM ("device:inode");
// stderr is connected to it when they match.
bool StderrIsJournal()
{
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream) return false;
    unsigned long long dev = 0, ino = 0;
    if (std::sscanf(stream, "%llu:%llu", &dev, &ino) != 2) return false;
    // The variable is inherited by child processes, so its presence alone proves nothing; a stderr
    // redirected to a file has another device and inode and gets the plain lines.
    struct stat st {};
    return ::fstat(2, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

std::mutex g_stderr;

}  // namespace

bool LogsToJournal()
{
    static const bool journal = StderrIsJournal();
    return journal;
}

void Log(int priority, const std::string& message, const Fields& fields)
{
    if (LogsToJournal()) {
        std::vector<std::string> items;
        items.reserve(fields.size() + 3);
        items.push_back("MESSAGE=" + message);
        items.push_back("PRIORITY=" + std::to_string(priority));
        items.push_back("SYSLOG_IDENTIFIER=klbrecd");
        for (const auto& [key, value] : fields) items.push_back(key + "=" + value);
        // The iovecs point into the strings, so they are filled only once items is complete: a
        // later push_back could move the strings and leave the pointers dangling.
        std::vector<iovec> iov(items.size());
        for (size_t i = 0; i < items.size(); ++i) iov[i] = {items[i].data(), items[i].size()};
        sd_journal_sendv(iov.data(), static_cast<int>(iov.size()));
        return;
    }
    std::string line = "klbrecd: " + message;
    if (!fields.empty()) {
        line += " [";
        for (size_t i = 0; i < fields.size(); ++i) line += (i ? " " : "") + fields[i].first + "=" + fields[i].second;
        line += "]";
    }
    line += "\n";
    const std::lock_guard<std::mutex> lock(g_stderr);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace klbrec
