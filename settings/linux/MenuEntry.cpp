/*
 * Puts the program in the user's application menu, or takes it out, by way of a desktop entry and
 * its icons under the XDG data folder; finding and writing the entry itself is left to
 * ProgramEntry.
 */
#include "settings/linux/MenuEntry.h"

#include "settings/linux/ProgramEntry.h"

namespace {

constexpr char kMenuKeys[] = "Icon=vantoro\n"
                             "Terminal=false\n"
                             "Categories=Utility;Network;\n";

std::filesystem::path IconPath(const std::filesystem::path& dataHome, int size)
{
    // Size 48 gives icons/hicolor/48x48/apps/vantoro.png; the file name without its extension must
    // match the Icon key above.
    const std::string sizes = std::to_string(size) + "x" + std::to_string(size);
    return dataHome / "icons" / "hicolor" / sizes / "apps" / "vantoro.png";
}

} // namespace

std::filesystem::path MenuEntryPath()
{
    const std::filesystem::path dataHome = XdgDataHome();
    // An empty folder is passed on as empty, since joining would give a path relative to the
    // working directory.
    return dataHome.empty() ? dataHome : dataHome / "applications" / "vantoro.desktop";
}

RunAtStartupEntry FindMenuEntry()
{
    return FindProgramEntry(MenuEntryPath());
}

bool SetMenuEntry(bool enable, const std::vector<MenuIcon>& icons)
{
    const std::filesystem::path dataHome = XdgDataHome();
    if (dataHome.empty()) {
        return false;
    }
    bool done = true;
    // One failed icon makes the result false, but the call stands left of && so that the remaining
    // icons are still written.
    for (const MenuIcon& icon : icons) {
        if (enable) {
            // The icons first: the menu shows the entry as soon as it is there.
            done = WriteFileAtomically(IconPath(dataHome, icon.size), icon.png) && done;
        } else {
            std::error_code error;
            (void)std::filesystem::remove(IconPath(dataHome, icon.size), error);
        }
    }
    return SetProgramEntry(MenuEntryPath(), enable, kMenuKeys) && done;
}

void KeepMenuEntryOnThisCopy()
{
    // None is left alone, so an entry the user removed does not come back.
    if (FindMenuEntry() == RunAtStartupEntry::OtherCopy) {
        (void)SetProgramEntry(MenuEntryPath(), true, kMenuKeys);
    }
}
