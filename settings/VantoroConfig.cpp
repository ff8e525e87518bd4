#include "settings/VantoroConfig.h"

#include "app/TextConvert.h"
#include "settings/FileReplace.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <toml++/toml.h>

std::filesystem::path g_settingsPath;

namespace {

constexpr std::int64_t kDefaultPort = 10000;

// Booleans accept an integer too (non-zero is true); a float or a string is not a boolean.
bool ReadFlag(const toml::table& table, std::string_view key)
{
    return table[key].value_or(false);
}

std::string LowerAscii(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::int32_t ReadPort(const toml::table& server)
{
    // value_or also takes whole finite floats and booleans; only the low 32 bits count, as a signed
    // number, so 2^32 + 8080 is port 8080.
    const std::int64_t wide = server["port"].value_or(kDefaultPort);
    const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
    return std::clamp<std::int32_t>(low, 1, 65535);
}

toml::table BuildRoot(const CVantoroConfig& config)
{
    toml::table root;
    root.insert("server", toml::table{{"port", static_cast<std::int64_t>(config.port)},
                                      {"web_root", WideToUtf8(config.web_root)},
                                      {"auto_start", config.auto_start},
                                      {"plain_requests", config.plain_requests}});
    toml::table input{{"mode", config.mode == 1 ? "clipboard" : "sendinput"}};
    if (!config.portal_restore_token.empty()) {
        input.insert("portal_restore_token", config.portal_restore_token);
    }
    root.insert("input", std::move(input));
    root.insert("window",
                toml::table{{"always_on_top", config.always_on_top}, {"start_minimized", config.start_minimized}});
    root.insert("appearance", toml::table{{"theme", config.theme == 1 ? "dark" : "light"}});
    return root;
}

bool ReadsBackAs(const std::string& text, const toml::table& root)
{
    try {
        return toml::parse(text) == root;
    } catch (const toml::parse_error&) {
        return false;
    }
}

std::string FormatRoot(const toml::table& root)
{
    std::ostringstream out;
    out << root;
    std::string text = out.str();
    if (!ReadsBackAs(text, root)) {
        // toml++'s formatter writes a web root with a line break as a literal string that either
        // loses a leading line break or does not parse at all (the next load would then drop every
        // setting). Plain double-quoted strings with escapes always read back.
        std::ostringstream plain;
        plain << toml::toml_formatter{
            root, toml::toml_formatter::default_flags &
                      ~(toml::format_flags::allow_literal_strings | toml::format_flags::allow_multi_line_strings)};
        text = plain.str();
    }
    // The file has no line feed after its last line (which is always "start_minimized = ...").
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

} // namespace

void CVantoroConfig::ResetToDefaults()
{
    *this = CVantoroConfig{};
}

bool CVantoroConfig::LoadSettings()
{
    ResetToDefaults();
    try {
        std::ifstream stream(g_settingsPath, std::ios::in | std::ios::binary);
        // A folder opens as a stream on Linux and reads as empty: it is no settings file all the same.
        std::error_code ignored;
        if (!stream.is_open() || std::filesystem::is_directory(g_settingsPath, ignored)) {
            return false;
        }
        const toml::table root = toml::parse(stream, std::string_view("vantoro.toml"));

        if (const toml::table* server = root["server"].as_table()) {
            port = ReadPort(*server);
            web_root = Utf8ToWide((*server)["web_root"].value_or(std::string("./webroot")));
            auto_start = ReadFlag(*server, "auto_start");
            plain_requests = ReadFlag(*server, "plain_requests");
        }
        if (const toml::table* input = root["input"].as_table()) {
            mode = LowerAscii((*input)["mode"].value_or(std::string("sendinput"))) == "clipboard" ? 1 : 0;
            portal_restore_token = (*input)["portal_restore_token"].value_or(std::string());
        }
        if (const toml::table* window = root["window"].as_table()) {
            always_on_top = ReadFlag(*window, "always_on_top");
            start_minimized = ReadFlag(*window, "start_minimized");
        }
        if (const toml::table* appearance = root["appearance"].as_table()) {
            theme = LowerAscii((*appearance)["theme"].value_or(std::string("light"))) == "dark" ? 1 : 0;
        }
        return true;
    } catch (...) {
        // A file that does not parse counts as no file at all: values read before the error go too.
        ResetToDefaults();
        return false;
    }
}

bool CVantoroConfig::SaveSettings() const
{
    try {
        const std::string text = FormatRoot(BuildRoot(*this));
        if (g_settingsPath.has_parent_path()) {
            std::filesystem::create_directories(g_settingsPath.parent_path());
        }
        return ReplaceFileAtomically(g_settingsPath, text);
    } catch (...) {
        return false;
    }
}
