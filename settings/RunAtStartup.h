// The per-user "run at logon" registry value, and the product version of the running executable.
#pragma once

#include <string>

// What the HKCU Run value "Vantoro" starts, as far as this copy of the program is concerned.
enum class RunAtStartupEntry {
    None,      // no value, or one that starts no Vantoro.exe
    ThisCopy,  // a REG_SZ of exactly the quoted path of this executable, as SetRunAtStartup writes it
    OtherCopy, // a Vantoro.exe elsewhere (a moved or upgraded copy), or this one written another way
};

// Creates or replaces (enable) or removes the HKCU Run value "Vantoro"; true on success.
bool SetRunAtStartup(bool enable);
[[nodiscard]] RunAtStartupEntry FindRunAtStartupEntry();
// The ProductVersion text of this executable's version resource (first translation), or "".
[[nodiscard]] std::wstring GetProductVersion();
