#include "SettingsLocation.h"

#include "platform/IniFile.h"
#include "platform/RegularFile.h"
#include "platform/Translate.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace klb {
namespace {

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

// mkdir -p with `mode` for the folders it makes. On failure `failed` is the
// folder that could not be made, or the file standing where it should be
// (errno ENOTDIR), and errno says why.
bool MakeFolders(const std::string& folder, mode_t mode, std::string& failed)
{
    if (IsFolder(folder)) return true;
    const std::string parent = FolderOf(folder);
    if (parent != folder && !MakeFolders(parent, mode, failed)) return false;
    if (::mkdir(folder.c_str(), mode) == 0) return true;
    if (errno == EEXIST) {
        if (IsFolder(folder)) return true;  // made meanwhile by someone else
        errno = ENOTDIR;
    }
    failed = folder;
    return false;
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
    int err = 0;
    if (ReadRegularFile(source, IniFile::kMaxFileBytes, text, err) != OpenStatus::Ok) return;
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
        // for a user who could write it anyway, and one it refuses to read.
        return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) != 0 && ::access(target.c_str(), W_OK) == 0 &&
               !IniFile(target).Refused();
    }
    if (errno != ENOENT) return false;
    const std::string folder = FolderOf(target);
    return IsFolder(folder) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

SettingsChoice ChooseSettings(const std::string& besideExecutable)
{
    SettingsChoice choice;
    choice.path = besideExecutable;
    if (SettingsFileWritable(besideExecutable)) return choice;
    const std::string own = OperatorSettingsPath();
    if (own.empty()) {
        choice.fallbackProblem = Translate("SettingsLocation", "找不到个人设置文件夹：没有主文件夹（HOME）");
        return choice;
    }
    std::string failed;
    if (!MakeFolders(FolderOf(own), 0700, failed)) {
        const int err = errno;
        choice.fallbackProblem =
            Translate("SettingsLocation", "个人设置文件夹无法创建：") + FolderOf(own) + "\n" + WithReason(failed, err);
        return choice;
    }
    const IniFile beside(besideExecutable);
    if (beside.Refused()) {
        choice.refusedPath = besideExecutable;
        choice.refusedWhy = beside.RefusalText();
    }
    struct stat st {};
    if (::lstat(own.c_str(), &st) != 0 && errno == ENOENT && ::access(besideExecutable.c_str(), F_OK) == 0)
        SeedFrom(besideExecutable, own);
    choice.path = own;
    return choice;
}

std::string ChooseSettingsPath(const std::string& besideExecutable) { return ChooseSettings(besideExecutable).path; }

const SettingsChoice& ProcessSettings()
{
    static const SettingsChoice choice = ChooseSettings(ExecutableSettingsPath());
    return choice;
}

std::string SettingsFilePath() { return ProcessSettings().path; }

}  // namespace klb
