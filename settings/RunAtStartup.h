// The per-user "run at logon" registry value, and the product version of the running executable.
#pragma once

#include <string>

// Creates or replaces (enable) or removes the HKCU Run value "Vantoro"; true on success.
bool SetRunAtStartup(bool enable);
// True when the Run value "Vantoro" is a REG_SZ holding exactly the quoted path of this executable.
[[nodiscard]] bool IsRunAtStartupRegistered();
// The ProductVersion text of this executable's version resource (first translation), or "".
[[nodiscard]] std::wstring GetProductVersion();
