// Whether the settings file can be saved where it lives, asked once at start so that the user learns
// of it while the settings can still be moved, not after they were lost at closing.
#pragma once

#include <filesystem>

// True when ReplaceFileAtomically(path, ...) would be allowed: an existing file there may be written
// and its folder takes a new file (tried with a file that is removed at once).
[[nodiscard]] bool CanReplaceFile(const std::filesystem::path& path);
