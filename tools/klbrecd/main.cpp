// klbrecd: records serial laser range sensors without a window, for
// unattended stations. One process records the ports of its settings file
// (or, with --port, one of them: what the systemd template unit
// klbrec@COMn passes), each with its own line thread and live tap.
//
// SIGTERM or SIGINT: every recording is finished and packed, exit 0.
// SIGHUP: the settings are read again; ports whose settings changed start
// anew (a new recording), others go on untouched.
// Under systemd (Type=notify): READY=1 once recording, watchdog pings while
// every line thread is alive, STOPPING=1 on the way out.

#include "platform/PortMap.h"
#include "tools/klbrecd/Journal.h"
#include "tools/klbrecd/PortRecorder.h"
#include "tools/klbrecd/ServiceSettings.h"

#include <systemd/sd-daemon.h>

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // nothing could be recorded
constexpr int kExitSettings = 2;  // wrong options or settings: a restart changes nothing

const char kUsage[] =
    "usage: klbrecd [--settings FILE] [--port COMn] [--check]\n"
    "  records serial laser range sensors without a window\n"
    "  --settings FILE  the settings file (default /etc/klbws/klbrecd.ini)\n"
    "  --port COMn      record this port only (its [Record.COMn] section)\n"
    "  --check          check the settings, say what is wrong, and exit\n"
    "Each port to record has a section [Record.COMn] with Baud, Folder, Name,\n"
    "Tap (ADDRESS:PORT of a read-only live tap), TapClients and MinFreeMB;\n"
    "[Ports] maps COMn to a device or a network serial port as the workstation's\n"
    "settings do. SIGTERM finishes and packs every recording; SIGHUP rereads\n"
    "the settings. See klbrecd(8).\n";

struct Options {
    std::string settings = klbrec::kDefaultSettingsPath;
    int com = 0;
    bool check = false;
};

int UsageError(const std::string& text)
{
    std::fprintf(stderr, "klbrecd: %s\n%s", text.c_str(), kUsage);
    return kExitSettings;
}

using Recorders = std::map<int, std::unique_ptr<klbrec::PortRecorder>>;

// Starts the ports of `ports` that `running` does not run with the same
// settings; stops the rest. Returns how many run afterwards.
size_t Apply(const std::vector<klbrec::PortSettings>& ports, Recorders& running)
{
    std::map<int, const klbrec::PortSettings*> wanted;
    for (const auto& p : ports) wanted[p.com] = &p;
    for (auto it = running.begin(); it != running.end();) {
        const auto w = wanted.find(it->first);
        if (w == wanted.end() || !(*w->second == it->second->Settings())) {
            it->second->Stop();
            it = running.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [com, p] : wanted) {
        if (running.count(com)) continue;
        auto recorder = std::make_unique<klbrec::PortRecorder>(*p);
        std::string error;
        if (!recorder->Start(error)) {
            klbrec::Log(LOG_ERR, error, {{"KLB_PORT", "COM" + std::to_string(com)}});
            continue;
        }
        running[com] = std::move(recorder);
    }
    return running.size();
}

std::string StatusText(const Recorders& running)
{
    std::string text = "recording";
    for (const auto& [com, r] : running) text += " COM" + std::to_string(com);
    return running.empty() ? "recording nothing" : text;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        }
        if (arg == "--check") {
            o.check = true;
            continue;
        }
        if (arg != "--settings" && arg != "--port") return UsageError("unknown option '" + arg + "'");
        if (i + 1 >= argc) return UsageError(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--settings") {
            o.settings = value;
        } else {
            o.com = klb::ComNumberOfKey(value);
            if (o.com == 0) return UsageError("--port needs a port name COM1 to COM99, not '" + value + "'");
        }
    }

    const klbrec::SettingsCheck check = klbrec::ReadServiceSettings(o.settings, o.com);
    for (const std::string& note : check.notes) klbrec::Log(LOG_WARNING, note);
    if (!check.errors.empty()) {
        // One line per problem, to the operator who started it (and, under
        // systemd, to the journal through stderr).
        for (const std::string& e : check.errors) std::fprintf(stderr, "klbrecd: %s\n", e.c_str());
        return kExitSettings;
    }
    if (o.check) {
        for (const auto& p : check.ports) {
            const bool v6 = p.tapHost.find(':') != std::string::npos;
            const std::string tap = p.tapHost.empty() ? std::string()
                                                      : ", tap " + (v6 ? "[" + p.tapHost + "]" : p.tapHost) + ":" +
                                                            std::to_string(p.tapPort);
            std::printf("COM%d: %s at %d baud into %s/%s-*%s\n", p.com, p.line.c_str(), p.baud, p.folder.c_str(),
                        p.name.c_str(), tap.c_str());
        }
        return kExitOk;
    }

    // Signals come as reads of a descriptor, in this loop only; every
    // thread started below inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    const int sfd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    if (sfd < 0) {
        std::fprintf(stderr, "klbrecd: signalfd: %s\n", std::strerror(errno));
        return kExitFailed;
    }

    Recorders running;
    size_t wanted = check.ports.size();
    if (Apply(check.ports, running) == 0) {
        klbrec::Log(LOG_ERR, "nothing is recorded: no port could start");
        return kExitFailed;
    }
    sd_notifyf(0, "READY=1\nSTATUS=%s", StatusText(running).c_str());

    uint64_t watchdogUs = 0;
    const bool watchdog = sd_watchdog_enabled(0, &watchdogUs) > 0 && watchdogUs > 0;
    const int tickMs = watchdog ? static_cast<int>(std::min<uint64_t>(watchdogUs / 2000, 1000)) : 1000;
    std::map<int, uint64_t> beats;
    for (;;) {
        pollfd p{sfd, POLLIN, 0};
        const int ready = ::poll(&p, 1, tickMs);
        if (ready > 0) {
            signalfd_siginfo info{};
            if (::read(sfd, &info, sizeof info) != sizeof info) continue;
            if (info.ssi_signo == SIGHUP) {
                const klbrec::SettingsCheck again = klbrec::ReadServiceSettings(o.settings, o.com);
                for (const std::string& note : again.notes) klbrec::Log(LOG_WARNING, note);
                if (!again.errors.empty()) {
                    for (const std::string& e : again.errors) klbrec::Log(LOG_ERR, "settings not taken: " + e);
                    continue;
                }
                wanted = again.ports.size();
                Apply(again.ports, running);
                klbrec::Log(LOG_NOTICE, "settings read again: " + StatusText(running));
                sd_notifyf(0, "STATUS=%s", StatusText(running).c_str());
                continue;
            }
            sd_notify(0, "STOPPING=1\nSTATUS=finishing the recordings");
            klbrec::Log(LOG_NOTICE, std::string("stopping (") + strsignal(static_cast<int>(info.ssi_signo)) + ")");
            for (auto& [com, r] : running) r->Stop();
            running.clear();
            return kExitOk;
        }
        if (watchdog) {
            // Pinged only while every port of the settings records and its
            // line thread goes round its loop.
            bool alive = running.size() == wanted;
            for (const auto& [com, r] : running) {
                const uint64_t beat = r->Heartbeat();
                if (beats[com] == beat) alive = false;
                beats[com] = beat;
            }
            if (alive) sd_notify(0, "WATCHDOG=1");
        }
    }
}
