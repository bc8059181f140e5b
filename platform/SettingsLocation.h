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
// them: an existing regular file that is writable (its folder need not be),
// or no file yet in a folder this user may create files in.
bool SettingsFileWritable(const std::string& path);

// Decides for a settings file `besideExecutable`: that path when it can be
// written there; otherwise the operator's file, whose folder is created
// (mode 0700) when missing. When the operator's file does not exist yet but
// the file beside the executable does, it starts as a copy of that file, so
// settings and [Ports] entries placed there are not lost. When the operator's
// folder cannot be made either, `besideExecutable` stays (its save then fails
// and says so).
std::string ChooseSettingsPath(const std::string& besideExecutable);

// The settings file of this process: ChooseSettingsPath for the executable,
// decided once at the first call.
std::string SettingsFilePath();

}  // namespace klb
