#pragma once
// Shared helpers of the recording tests: a scratch folder, sensor frames,
// archive read-back (ours and independent tools) and child processes for
// faults that need process-wide settings (file size limits, SIGKILL).

#include "record/TimeIndex.h"
#include "record/ZipArchive.h"
#include "tests/support/TempDir.h"
#include "tools/klbsim/FrameEncoder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace rt {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using TempDir = klbtest::TempDir;

inline Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(gen());
    return b;
}

// A valid 3-byte single-point frame.
inline void AppendFrame3(Bytes& out, int distance, int channel = 0)
{
    const auto f = klbsim::Encode3(channel, distance);
    out.insert(out.end(), f.begin(), f.end());
}

// Entries of an archive, in order, read back with our reader.
inline std::vector<std::pair<std::string, Bytes>> ZipContents(const std::string& path)
{
    std::vector<std::pair<std::string, Bytes>> out;
    klb::TZipReader zip;
    EXPECT_TRUE(zip.Open(path)) << zip.ErrorText();
    for (int32_t i = 0; i < zip.EntryCount(); ++i) {
        Bytes b;
        EXPECT_TRUE(zip.ReadEntry(i, b)) << zip.ErrorText();
        out.emplace_back(zip.Entries()[static_cast<size_t>(i)].Name, std::move(b));
    }
    return out;
}

inline std::vector<std::string> ZipNames(const std::string& path)
{
    std::vector<std::string> names;
    for (auto& e : ZipContents(path)) names.push_back(e.first);
    return names;
}

// The entries of an archive that hold data: all but the time indexes the
// recorder packs beside its segments (the time index tests read those).
inline std::vector<std::pair<std::string, Bytes>> DataContents(const std::string& path)
{
    auto all = ZipContents(path);
    std::erase_if(all, [](const auto& e) { return klb::IsTimeIndexName(e.first); });
    return all;
}

// The names of a recorder's archive holding these data entries: each
// segment's time index right after it (the side text file has none).
inline std::vector<std::string> WithIndexes(const std::vector<std::string>& dataNames)
{
    std::vector<std::string> names;
    for (const auto& n : dataNames) {
        names.push_back(n);
        if (n.size() < 4 || n.compare(n.size() - 4, 4, ".txt") != 0) names.push_back(n + klb::kTimeIndexSuffix);
    }
    return names;
}

inline int Shell(const std::string& command) { return std::system(command.c_str()); }

// Checked by two independent readers: Info-ZIP's unzip and Python's zipfile
// (every entry's CRC, and the same entry names in the same order).
inline bool ExternalZipOk(const std::string& path, const std::vector<std::string>& names)
{
    if (Shell("unzip -tqq '" + path + "' >/dev/null 2>&1") != 0) return false;
    std::string list;
    for (const auto& n : names) list += n + "\n";
    const std::string script =
        (fs::temp_directory_path() / ("klbzipcheck" + std::to_string(::getpid()) + ".py")).string();
    {
        std::ofstream py(script, std::ios::trunc);
        py << "import sys,zipfile\n"
              "z=zipfile.ZipFile(sys.argv[1])\n"
              "if z.testzip() is not None: sys.exit(1)\n"
              "sys.exit(0 if ''.join(n+'\\n' for n in z.namelist())==sys.argv[2] else 2)\n";
    }
    const int rc = Shell("python3 '" + script + "' '" + path + "' '" + list + "'");
    std::remove(script.c_str());
    return rc == 0;
}

// Runs `body` in a forked child (for process-wide settings such as file size
// limits). The child's returned text is "" on success, otherwise the reason;
// the result is that text, or a note about how the child ended.
inline std::string InChild(const std::function<std::string()>& body)
{
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const std::string why = body();
        (void)!::write(fds[1], why.data(), why.size());
        ::close(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child ended abnormally: " + text;
    return text;
}

// Sets the soft file size limit of this process (in a child only).
inline void FileSizeLimit(rlim_t bytes)
{
    struct rlimit r;
    ::getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &r);
}

}  // namespace rt
