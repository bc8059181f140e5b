#pragma once
// The simulated sensor's serial line: a raw pseudo-terminal whose slave end
// the workstation opens, the name it is published under (a symbolic link,
// a port in the settings file), and taking that name back at the end.
// Shared by the streaming sensor and the boot loader.

#include <string>

namespace klbsim {

struct SimPty {
    int master = -1;
    int slave = -1;  // held open so the line stays up while the workstation reopens it
    std::string slavePath;
};

// How the simulator uses the master: the streamer polls it between paced
// writes and must never stall on a reader that went away; the boot loader
// writes whole messages and waits for each.
enum class MasterMode { Blocking, NonBlocking };

// Sets a terminal raw: bytes pass unchanged in both directions.
bool MakeRaw(int fd);

// Opens both ends of a new pseudo-terminal, raw. Returns an empty string
// on success, else the message for the operator.
std::string OpenSimPty(SimPty& p, MasterMode mode);

// Closes both ends: whoever has the slave open sees the line hang up.
void CloseSimPty(SimPty& p);

// Points `link` at `target`, creating its folder; replaces only a link left
// behind by an earlier run, never another kind of file. The link changes in
// one step: whoever opens it finds the old target or the new one.
std::string MakeLink(const std::string& link, const std::string& target);

// Removes the link only while it still points at `target`: another
// simulator may have taken the name over since.
void RemoveLink(const std::string& link, const std::string& target);

// Makes the line reachable as --link and, with --ini/--com, as a port in
// the settings file; `device` is then the name the workstation should use.
// On failure nothing stays published and the message for the operator is
// returned.
std::string PublishLine(const SimPty& p, const std::string& link, const std::string& ini, int com, std::string& device);

// The first line on standard output: the device, what it points at, the port.
std::string DeviceLine(const std::string& device, const std::string& slavePath, int com);

}  // namespace klbsim
