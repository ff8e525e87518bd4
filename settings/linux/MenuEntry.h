// Vantoro in the desktop's application menu: a desktop entry of the user's own,
// $XDG_DATA_HOME/applications/vantoro.desktop, whose Exec names this executable, with the icon in the
// user's hicolor theme. The rule is that of the autostart entry (settings/linux/ProgramEntry.h).
#pragma once

#include "settings/RunAtStartup.h"

#include <filesystem>
#include <string>
#include <vector>

[[nodiscard]] std::filesystem::path MenuEntryPath();
[[nodiscard]] RunAtStartupEntry FindMenuEntry();
// Adds the entry and the icons (one PNG per hicolor size: {size, bytes}), or removes them; true on
// success.
struct MenuIcon {
    int size = 0;
    std::string png;
};
bool SetMenuEntry(bool enable, const std::vector<MenuIcon>& icons);
// An entry of another copy is pointed at this one (at closing); none is added.
void KeepMenuEntryOnThisCopy();
