#include "SettingsLocation.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace klb {
namespace {

// A settings file is a few kilobytes; anything beyond this is not copied.
constexpr size_t kMaxSeedBytes = 1 << 20;

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p with `mode` for the folders it makes.
bool MakeFolders(const std::string& folder, mode_t mode)
{
    if (folder.empty() || IsFolder(folder)) return !folder.empty();
    const std::string parent = FolderOf(folder);
    if (parent != folder && !MakeFolders(parent, mode)) return false;
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return false;
    return IsFolder(folder);
}

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return std::string();
}

// Reads the whole of a regular file of at most kMaxSeedBytes. The file may
// be anything an operator left there, so it is opened without blocking and
// its kind is checked on the open descriptor.
bool ReadSmallFile(const std::string& path, std::string& text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= kMaxSeedBytes;
    text.clear();
    char buf[4096];
    while (ok) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > kMaxSeedBytes) ok = false;  // grew while being read
    }
    ::close(fd);
    return ok;
}

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Starts the operator's file as a copy of `source`. The copy is written to a
// sibling first and linked into place, so a file that appeared meanwhile (a
// second instance saving) is never overwritten and never seen half written.
void SeedFrom(const std::string& source, const std::string& target)
{
    std::string text;
    if (!ReadSmallFile(source, text)) return;
    std::string tmp = target + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) return;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const bool ok = WriteAll(fd, text) && ::fchmod(fd, 0666 & ~mask) == 0;
    ::close(fd);
    if (ok) (void)::link(tmp.c_str(), target.c_str());
    ::unlink(tmp.c_str());
}

}  // namespace

std::string IniPathFor(const std::string& executablePath)
{
    std::string base = executablePath;
    const size_t slash = base.rfind('/');
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
    return base + ".ini";
}

std::string ExecutableSettingsPath()
{
    char buf[PATH_MAX + 1];
    const ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return "klbws.ini";
    return IniPathFor(std::string(buf, static_cast<size_t>(n)));
}

std::string OperatorSettingsPath()
{
    // Relative values of XDG_CONFIG_HOME are to be ignored.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const std::string home = HomeFolder();
        if (home.empty()) return std::string();
        base = home + "/.config";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/klbws/klbws.ini";
}

bool SettingsFileWritable(const std::string& path)
{
    // Judged where the file really is, as the save follows a symbolic link.
    std::string target = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        // The save leaves a file without its owner's write bit alone, even
        // for a user who could write it anyway.
        return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) != 0 && ::access(target.c_str(), W_OK) == 0;
    }
    if (errno != ENOENT) return false;
    const std::string folder = FolderOf(target);
    return IsFolder(folder) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string ChooseSettingsPath(const std::string& besideExecutable)
{
    if (SettingsFileWritable(besideExecutable)) return besideExecutable;
    const std::string own = OperatorSettingsPath();
    if (own.empty() || !MakeFolders(FolderOf(own), 0700)) return besideExecutable;
    struct stat st {};
    if (::lstat(own.c_str(), &st) != 0 && errno == ENOENT && ::access(besideExecutable.c_str(), F_OK) == 0)
        SeedFrom(besideExecutable, own);
    return own;
}

std::string SettingsFilePath()
{
    static const std::string path = ChooseSettingsPath(ExecutableSettingsPath());
    return path;
}

}  // namespace klb
