/*
 * Creates the raw pseudo-terminal pair for the simulated line and publishes its slave end under a
 * link or a port entry. OpenSimPty comes first, as PublishLine needs the slave path it fills in.
 * The steps that can fail return a message, empty on success. If opening fails part way, the
 * descriptors opened so far stay in the struct, where CloseSimPty can close them.
 */
#include "tools/klbsim/SimPty.h"

#include "platform/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace klbsim {

bool MakeRaw(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

std::string OpenSimPty(SimPty& p, MasterMode mode)
{
    p.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (p.master < 0) return std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    // The slave end cannot be opened until the master has been granted and unlocked.
    if (grantpt(p.master) != 0 || unlockpt(p.master) != 0)
        return std::string("cannot unlock the pseudo-terminal: ") + std::strerror(errno);
    char name[128];
    if (ptsname_r(p.master, name, sizeof name) != 0)
        return std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
    p.slavePath = name;
    if (!MakeRaw(p.master)) return std::string("cannot set the pseudo-terminal raw: ") + std::strerror(errno);
    p.slave = open(name, O_RDWR | O_NOCTTY);
    if (p.slave < 0) return "cannot open " + p.slavePath + ": " + std::strerror(errno);
    if (!MakeRaw(p.slave)) return "cannot set " + p.slavePath + " raw: " + std::strerror(errno);
    if (mode == MasterMode::NonBlocking) {
        // The present flags are read first so that adding O_NONBLOCK keeps the others.
        const int fl = fcntl(p.master, F_GETFL);
        if (fl < 0 || fcntl(p.master, F_SETFL, fl | O_NONBLOCK) != 0)
            return std::string("cannot make the pseudo-terminal non-blocking: ") + std::strerror(errno);
    }
    return {};
}

void CloseSimPty(SimPty& p)
{
    if (p.slave >= 0) close(p.slave);
    if (p.master >= 0) close(p.master);
    // With both set to -1, a second call does nothing.
    p.slave = p.master = -1;
}

std::string MakeLink(const std::string& link, const std::string& target)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path path(link);
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) return "cannot create the folder of " + link + ": " + ec.message();
    }
    // lstat looks at the link itself, so a link whose target is gone still counts as a link and
    // may be replaced.
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        return link + " exists and is not a symbolic link; not replacing it";
    // symlink cannot overwrite an existing name, but rename can, in one step; the temporary name
    // sits in the same folder, so both are on one file system.
    const std::string temp = link + ".new" + std::to_string(getpid());
    unlink(temp.c_str());  // left behind by a run that died here
    if (symlink(target.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), link.c_str()) != 0) {
        // Saved because unlink may change errno before the message is built.
        const int e = errno;
        unlink(temp.c_str());
        return "cannot create the link " + link + ": " + std::strerror(e);
    }
    return {};
}

void RemoveLink(const std::string& link, const std::string& target)
{
    if (link.empty()) return;
    char buf[4096];
    // readlink adds no terminating zero, so one byte of the buffer is kept for it.
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n < 0) return;
    buf[n] = '\0';
    if (target == buf) unlink(link.c_str());
}

std::string PublishLine(const SimPty& p, const std::string& link, const std::string& ini, int com, std::string& device)
{
    device = p.slavePath;
    if (!link.empty()) {
        if (std::string e = MakeLink(link, p.slavePath); !e.empty()) return e;
        device = link;
    }
    // The link already exists here, so a failed write has to take it back.
    if (!ini.empty() && !klb::IniFile(ini).WriteString("Ports", "COM" + std::to_string(com), device)) {
        RemoveLink(link, p.slavePath);
        return "cannot write the settings file " + ini;
    }
    return {};
}

std::string DeviceLine(const std::string& device, const std::string& slavePath, int com)
{
    std::string line = "klbsim: " + device;
    // The arrow appears only when a link is used, as in "klbsim: mylink -> /dev/pts/5 COM3"; com 0
    // means no port is named.
    if (device != slavePath) line += " -> " + slavePath;
    if (com != 0) line += " COM" + std::to_string(com);
    return line;
}

}  // namespace klbsim
