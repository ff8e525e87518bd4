// The Linux side of settings/FileReplace.h: a new file beside the old one, synced, then rename(2).
#include "settings/FileReplace.h"
#include "settings/linux/SettingsWritable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;

// An existing settings file that may not be written stays as it is: renaming over it could succeed
// where writing it would not. The mode is checked by itself because root may open any file for writing.
// mode: that of the old file, kept by the new one; 0 when there is no old file.
bool ExistingFileIsWritable(const std::filesystem::path& path, mode_t& mode)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        mode = 0;
        return errno == ENOENT;
    }
    if (!S_ISREG(status.st_mode) || (status.st_mode & kAnyWrite) == 0) {
        return false;
    }
    mode = status.st_mode & 07777;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    (void)::close(fd);
    return true;
}

bool WriteWholeFile(const std::filesystem::path& path, const std::string& text, mode_t mode)
{
    // A first file gets 0644 less the umask, as any new file of the user.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode != 0 ? mode : 0644);
    if (fd < 0) {
        return false;
    }
    bool written = true;
    for (std::size_t done = 0; written && done < text.size();) {
        const ssize_t count = ::write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        written = count > 0;
        done += written ? static_cast<std::size_t>(count) : 0;
    }
    // The same mode as the old file, whatever the umask made of it. The rename must not reach the disk
    // before the bytes it publishes.
    written = written && (mode == 0 || ::fchmod(fd, mode) == 0) && ::fsync(fd) == 0;
    return ::close(fd) == 0 && written;
}

} // namespace

bool ReplaceFileAtomically(const std::filesystem::path& path, const std::string& text)
{
    mode_t mode = 0;
    if (path.empty() || !ExistingFileIsWritable(path, mode)) {
        return false;
    }
    std::string suffix = "."; // appended piece by piece: GCC 12 warns wrongly on literal + temporary string
    suffix += std::to_string(::getpid());
    suffix += ".tmp";
    std::filesystem::path temporary = path;
    temporary += suffix;
    (void)::unlink(temporary.c_str()); // left by an earlier copy with this process id that was cut short
    if (!WriteWholeFile(temporary, text, mode) || ::rename(temporary.c_str(), path.c_str()) != 0) {
        (void)::unlink(temporary.c_str()); // may not exist; nothing else to do about a failure
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        (void)::fsync(directory);
        (void)::close(directory);
    }
    return true;
}

bool CanReplaceFile(const std::filesystem::path& path)
{
    mode_t mode = 0;
    if (path.empty() || !ExistingFileIsWritable(path, mode)) {
        return false;
    }
    // access(2) would not see a read-only mount or what root may do; a real file does.
    std::string suffix = "."; // piece by piece, as above
    suffix += std::to_string(::getpid());
    suffix += ".probe";
    std::filesystem::path probe = path;
    probe += suffix;
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    (void)::close(fd);
    (void)::unlink(probe.c_str());
    return true;
}
