// A desktop entry file that starts this program: the autostart entry (run at startup) and the
// application menu's entry follow the same rule. Any entry that starts a Vantoro counts as there (an
// older release, a moved copy), and writing it points it at this copy, keeping what the user or the
// desktop added to it; only the exact Exec this copy writes is this copy's own.
#pragma once

#include "settings/RunAtStartup.h"

#include <filesystem>
#include <string>

// The XDG Base Directory folders: $XDG_CONFIG_HOME or ~/.config, $XDG_DATA_HOME or ~/.local/share; an
// empty path when neither the variable nor a home folder is known.
[[nodiscard]] std::filesystem::path XdgConfigHome();
[[nodiscard]] std::filesystem::path XdgDataHome();

// What file holds: nothing that starts a Vantoro, this copy's entry, or another Vantoro's.
[[nodiscard]] RunAtStartupEntry FindProgramEntry(const std::filesystem::path& file);
// Writes file so that it starts this copy (an entry of another program is replaced whole by
// newEntryKeys, the lines after Exec of a new entry), or removes it; true on success.
bool SetProgramEntry(const std::filesystem::path& file, bool enable, const std::string& newEntryKeys);
// Writes a file atomically (a new file renamed over it), making the missing folders, readable by the
// user alone; mode is the file's.
bool WriteFileAtomically(const std::filesystem::path& path, const std::string& bytes, unsigned int mode = 0644);
