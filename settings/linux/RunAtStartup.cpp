// Run at startup on a Linux desktop: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/vantoro.desktop,
// whose Exec names this executable. The rule is the one of the Windows Run value: the box is ticked
// for an entry that starts any Vantoro, and only the exact Exec this copy writes counts as this copy's.
#include "settings/RunAtStartup.h"

#include "VantoroVersion.h"
#include "settings/linux/ProgramEntry.h"

namespace {

std::filesystem::path EntryPath()
{
    const std::filesystem::path configHome = XdgConfigHome();
    return configHome.empty() ? configHome : configHome / "autostart" / "vantoro.desktop";
}

} // namespace

bool SetRunAtStartup(bool enable)
{
    return SetProgramEntry(EntryPath(), enable, "Terminal=false\n");
}

RunAtStartupEntry FindRunAtStartupEntry()
{
    return FindProgramEntry(EntryPath());
}

std::wstring GetProductVersion()
{
    const std::string version = VANTORO_VERSION_TEXT;
    return std::wstring(version.begin(), version.end());
}
