#pragma once
// Where the settings file lives.
//
// The program keeps its settings beside its executable: the executable's
// path with the extension replaced by ".ini" (build/klbws.ini, or a portable
// copy's own folder). An installed program cannot write there, so wherever
// that file cannot be written the settings go to klbws.ini in the operator's
// configuration folder instead ($XDG_CONFIG_HOME/klbws/, else
// ~/.config/klbws/), much as Windows redirects the writes of a program in a
// protected folder. The main window, the upgrade window and the COM port map
// all ask SettingsFilePath(), so they always share one file.

#include <string>

namespace klb {

// The executable's path with its extension (from the last dot of the file
// name on) replaced by ".ini".
std::string IniPathFor(const std::string& executablePath);

// The settings file beside this process's executable.
std::string ExecutableSettingsPath();

// klbws.ini in the operator's configuration folder ($XDG_CONFIG_HOME when it
// is an absolute path, else $HOME/.config, else the account's home folder);
// empty when no home folder is known. Nothing is created.
std::string OperatorSettingsPath();

// Whether the settings could be saved to `path` as the settings file saves
// them: an existing regular file that is writable (its folder need not be)
// and that the settings file reads (IniFile refuses none of it), or no file
// yet in a folder this user may create files in.
bool SettingsFileWritable(const std::string& path);

// Where the settings are kept, and what the operator is to be told about it
// (texts for the operator, UTF-8; empty when there is nothing to tell).
struct SettingsChoice {
    std::string path;
    // A settings file passed over because it cannot be one (a FIFO, a
    // device, a file larger than IniFile::kMaxFileBytes, an unreadable
    // file), and why.
    std::string refusedPath;
    std::string refusedWhy;
    // Why the operator's own file could not take the settings, when they
    // stay in `path` although that cannot be saved: the folder that could
    // not be made and the reason.
    std::string fallbackProblem;
};

// Decides for a settings file `besideExecutable`: that path when it can be
// written there; otherwise the operator's file, whose folder is created
// (mode 0700) when missing. When the operator's file does not exist yet but
// the file beside the executable does, it starts as a copy of that file, so
// settings and [Ports] entries placed there are not lost. When the operator's
// folder cannot be made either, `besideExecutable` stays (its save then fails
// and says so, with `fallbackProblem`).
SettingsChoice ChooseSettings(const std::string& besideExecutable);
std::string ChooseSettingsPath(const std::string& besideExecutable);

// The settings of this process: ChooseSettings for the executable, decided
// once at the first call.
const SettingsChoice& ProcessSettings();
std::string SettingsFilePath();

}  // namespace klb
