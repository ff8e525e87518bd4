// The settings record and its TOML file "vantoro.toml" next to the executable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// The settings file: the executable's folder joined with "vantoro.toml" (set by the main window).
extern std::filesystem::path g_settingsPath;

struct CVantoroConfig {
    std::int32_t port = 10000;
    std::wstring web_root = L"./webroot";
    bool auto_start = false;
    std::int32_t mode = 0; // 0 SendInput, 1 clipboard
    bool always_on_top = false;
    bool start_minimized = false;
    std::int32_t theme = 0; // 0 light, 1 dark
    // [server] plain_requests: the input routes also take fields in the clear, as scripts and curl send
    // them. Off by default: anyone who can read the network could then type with the token of a page load.
    bool plain_requests = false;

    // Linux on GNOME or KDE: the desktop portal's restore token, so that the desktop does not ask again
    // to allow remote control ([input] portal_restore_token, written only when there is one).
    std::string portal_restore_token;

    void ResetToDefaults();
    // Fills the record from g_settingsPath; on any failure every field holds its default and the
    // result is false.
    bool LoadSettings();
    // Replaces g_settingsPath with the whole record; a failed save leaves the old file untouched.
    bool SaveSettings() const;
};
