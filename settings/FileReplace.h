// Replacing a whole file so that a failed or interrupted write never leaves a damaged one. Windows:
// settings/FileReplace.cpp; Linux: settings/linux/FileReplace.cpp.
#pragma once

#include <filesystem>
#include <string>

// Writes text next to path and renames it over path, so that afterwards path holds either its old bytes
// or exactly text. An existing file that may not be written (marked read-only, access denied, not a
// regular file) is left as it is and the result is false; so is any failed step, with nothing left behind.
[[nodiscard]] bool ReplaceFileAtomically(const std::filesystem::path& path, const std::string& text);
