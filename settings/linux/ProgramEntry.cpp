#include "settings/linux/ProgramEntry.h"

#include "settings/linux/DesktopEntry.h"
#include "settings/linux/ExecutablePath.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace {

std::filesystem::path HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return {};
}

// The XDG Base Directory rule: the variable when it is an absolute path, else the folder in home.
std::filesystem::path BaseFolder(const char* variable, const char* inHome)
{
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
        return value;
    }
    const std::filesystem::path home = HomeFolder();
    return home.empty() ? home : home / inHome;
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

} // namespace

std::filesystem::path XdgConfigHome()
{
    return BaseFolder("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path XdgDataHome()
{
    return BaseFolder("XDG_DATA_HOME", ".local/share");
}

// A new file beside the old one, renamed over it once it is complete: a session that starts (or a
// program that reads the file) meanwhile sees the old file or the new one, never a part.
bool WriteFileAtomically(const std::filesystem::path& path, const std::string& bytes, unsigned int mode)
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
    for (std::size_t offset = 0; written && offset < bytes.size();) {
        const ssize_t count = write(descriptor, bytes.data() + offset, bytes.size() - offset);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        written = count > 0;
        offset += written ? static_cast<std::size_t>(count) : 0;
    }
    written = written && fchmod(descriptor, static_cast<mode_t>(mode)) == 0 && fsync(descriptor) == 0;
    written = close(descriptor) == 0 && written;
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        (void)unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool SetProgramEntry(const std::filesystem::path& file, bool enable, const std::string& newEntryKeys)
{
    if (file.empty()) {
        return false;
    }
    if (!enable) {
        std::error_code error;
        (void)std::filesystem::remove(file, error); // false, without an error, when there is no entry
        return !error;
    }
    const std::filesystem::path executable = ExecutablePath();
    const std::optional<std::string> exec =
        executable.empty() ? std::nullopt : DesktopExecValue(executable.native());
    if (!exec) {
        return false;
    }
    // An entry that starts a Vantoro keeps what the user or the desktop's settings added to it (a delay,
    // the desktops it runs on, translations of its name): it is written at every close, and would
    // otherwise lose them each time. It is switched on again and points at this copy; an entry that
    // starts another program is replaced whole.
    const std::optional<std::string> existing = ReadTextFile(file);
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
        text = "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Vantoro\n"
               "Comment=Lets a phone type into this PC\n"
               "Exec=" +
               *exec + "\n" + newEntryKeys;
    }
    if (existing == text) {
        return true; // already so: the file is left alone
    }
    return WriteFileAtomically(file, text);
}

RunAtStartupEntry FindProgramEntry(const std::filesystem::path& file)
{
    const std::optional<std::string> text = ReadTextFile(file);
    if (!text) {
        return RunAtStartupEntry::None;
    }
    const CDesktopEntry entry(*text);
    // What the desktop would not show or start: not an application, deleted (Hidden), or switched off
    // in the session's startup settings.
    if (entry.Get("Type") != "Application" || entry.Get("Hidden") == "true" ||
        entry.Get("X-GNOME-Autostart-enabled") == "false") {
        return RunAtStartupEntry::None;
    }
    const std::optional<std::string> exec = entry.Get("Exec");
    if (!exec) {
        return RunAtStartupEntry::None;
    }
    // Exact and case-sensitive: only the very value SetProgramEntry writes is this copy's entry as it
    // stands. Anything else that starts a Vantoro (this one written another way, a moved copy, an older
    // release elsewhere) still counts, and closing rewrites it for this copy.
    const std::filesystem::path executable = ExecutablePath();
    if (!executable.empty() && DesktopExecValue(executable.native()) == *exec) {
        return RunAtStartupEntry::ThisCopy;
    }
    return StartsVantoro(entry) ? RunAtStartupEntry::OtherCopy : RunAtStartupEntry::None;
}
