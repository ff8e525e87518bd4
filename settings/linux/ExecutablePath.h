// Where the running program lives: its file, named in the autostart entry, and its folder, which holds
// vantoro.toml.
#pragma once

#include <filesystem>

// The running executable's full path (/proc/self/exe), or an empty path when it cannot be read.
[[nodiscard]] std::filesystem::path ExecutablePath();
// The folder of ExecutablePath, or an empty path.
[[nodiscard]] std::filesystem::path ExecutableFolder();
