// Run at startup on a Linux desktop: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/vantoro.desktop,
// whose Exec names this executable. The rule is the one of the Windows Run value: the box is ticked
// for an entry that starts any Vantoro, and only the exact Exec this copy writes counts as this copy's.
#include "settings/RunAtStartup.h"

#include "VantoroVersion.h"
#include "settings/linux/DesktopEntry.h"
#include "settings/linux/ExecutablePath.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace {

constexpr char kEntryFileName[] = "vantoro.desktop";

// The XDG Base Directory rule: XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::filesystem::path ConfigHome()
{
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
        return config;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".config";
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return std::filesystem::path(found->pw_dir) / ".config";
    }
    return {};
}

std::filesystem::path EntryPath()
{
    const std::filesystem::path configHome = ConfigHome();
    return configHome.empty() ? configHome : configHome / "autostart" / kEntryFileName;
}

std::optional<std::string> ReadTextFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Missing folders are made readable by the user alone, as the XDG Base Directory rules ask.
bool MakeFolders(const std::filesystem::path& folder)
{
    std::filesystem::path path;
    for (const std::filesystem::path& part : folder) {
        path /= part;
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    std::error_code error;
    return std::filesystem::is_directory(folder, error);
}

// A new file beside the entry, renamed over it once it is complete: a session that starts (or a
// program that reads the entry) meanwhile sees the old entry or the new one, never a part.
bool WriteAtomically(const std::filesystem::path& path, const std::string& text)
{
    if (!MakeFolders(path.parent_path())) {
        return false;
    }
    std::string temporary = (path.parent_path() / ("." + path.filename().native() + ".XXXXXX")).native();
    const int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    bool written = true;
    for (std::size_t offset = 0; written && offset < text.size();) {
        const ssize_t count = write(descriptor, text.data() + offset, text.size() - offset);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        written = count > 0;
        offset += written ? static_cast<std::size_t>(count) : 0;
    }
    written = written && fchmod(descriptor, 0644) == 0 && fsync(descriptor) == 0;
    written = close(descriptor) == 0 && written;
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        (void)unlink(temporary.c_str());
        return false;
    }
    return true;
}

// True for a program named like Vantoro's executable, or like this one (a renamed copy).
bool IsVantoroProgram(const std::string& program)
{
    const std::string name = std::filesystem::path(program).filename().native();
    const std::string ownName = ExecutablePath().filename().native();
    return name == "vantoro" || name == "Vantoro" || (!ownName.empty() && name == ownName);
}

bool StartsVantoro(const CDesktopEntry& entry)
{
    const std::optional<std::string> exec = entry.Get("Exec");
    const std::optional<std::string> program = exec ? DesktopExecProgram(*exec) : std::nullopt;
    return program && IsVantoroProgram(*program);
}

std::string NewEntry(const std::string& exec)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vantoro\n"
           "Comment=Lets a phone type into this PC\n"
           "Exec=" +
           exec +
           "\n"
           "Terminal=false\n";
}

} // namespace

bool SetRunAtStartup(bool enable)
{
    const std::filesystem::path path = EntryPath();
    if (path.empty()) {
        return false;
    }
    if (!enable) {
        std::error_code error;
        (void)std::filesystem::remove(path, error); // false, without an error, when there is no entry
        return !error;
    }
    const std::filesystem::path executable = ExecutablePath();
    const std::optional<std::string> exec =
        executable.empty() ? std::nullopt : DesktopExecValue(executable.native());
    if (!exec) {
        return false;
    }
    // An entry that starts a Vantoro keeps what the user or the session's startup settings added to it
    // (a delay, the desktops it runs on, translations of its name): it is written at every close with
    // the box ticked, and would otherwise lose them each time. It is switched on again and points at
    // this copy; an entry that starts another program is replaced whole.
    const std::optional<std::string> existing = ReadTextFile(path);
    std::string text;
    if (existing && StartsVantoro(CDesktopEntry(*existing))) {
        CDesktopEntry entry(*existing);
        entry.Set("Type", "Application");
        if (!entry.Get("Name")) {
            entry.Set("Name", "Vantoro");
        }
        entry.Set("Exec", *exec);
        entry.Remove("TryExec"); // it may name the copy that was moved away
        entry.Remove("Hidden");
        entry.Remove("X-GNOME-Autostart-enabled");
        text = entry.Text();
    } else {
        text = NewEntry(*exec);
    }
    if (existing == text) {
        return true; // already so: the file is left alone
    }
    return WriteAtomically(path, text);
}

RunAtStartupEntry FindRunAtStartupEntry()
{
    const std::optional<std::string> text = ReadTextFile(EntryPath());
    if (!text) {
        return RunAtStartupEntry::None;
    }
    const CDesktopEntry entry(*text);
    // What the session would not start: not an application, deleted (Hidden), or switched off in the
    // session's startup settings.
    if (entry.Get("Type") != "Application" || entry.Get("Hidden") == "true" ||
        entry.Get("X-GNOME-Autostart-enabled") == "false") {
        return RunAtStartupEntry::None;
    }
    const std::optional<std::string> exec = entry.Get("Exec");
    if (!exec) {
        return RunAtStartupEntry::None;
    }
    // Exact and case-sensitive: only the very value SetRunAtStartup writes is this copy's entry as it
    // stands. Anything else that starts a Vantoro (this one written another way, a moved copy, an older
    // release elsewhere) still ticks the box, and closing rewrites it for this copy.
    const std::filesystem::path executable = ExecutablePath();
    if (!executable.empty() && DesktopExecValue(executable.native()) == *exec) {
        return RunAtStartupEntry::ThisCopy;
    }
    return StartsVantoro(entry) ? RunAtStartupEntry::OtherCopy : RunAtStartupEntry::None;
}

std::wstring GetProductVersion()
{
    const std::string version = VANTORO_VERSION_TEXT;
    return std::wstring(version.begin(), version.end());
}
