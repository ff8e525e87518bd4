#include "settings/linux/ExecutablePath.h"

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <system_error>

std::filesystem::path ExecutablePath()
{
    std::error_code error;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", error).native();
    if (error) {
        return {};
    }
    // A file replaced while it runs (a new release unpacked over it) is named with " (deleted)" added;
    // the program's path is still the one without it, where the new file now is.
    constexpr std::string_view kDeleted = " (deleted)";
    struct stat status {};
    if (path.ends_with(kDeleted) && lstat(path.c_str(), &status) != 0) {
        path.resize(path.size() - kDeleted.size());
    }
    return path;
}

std::filesystem::path ExecutableFolder()
{
    return ExecutablePath().parent_path();
}
