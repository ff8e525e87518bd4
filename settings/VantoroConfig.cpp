#include "settings/VantoroConfig.h"

#include "app/TextConvert.h"

#include <windows.h>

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
                                      {"auto_start", config.auto_start}});
    root.insert("input", toml::table{{"mode", config.mode == 1 ? "clipboard" : "sendinput"}});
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

class ScopedHandle {
  public:
    explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
    ~ScopedHandle() { Close(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    [[nodiscard]] bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    [[nodiscard]] HANDLE Get() const { return handle_; }
    bool Close()
    {
        const bool closed = !Valid() || CloseHandle(handle_) != FALSE;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

  private:
    HANDLE handle_;
};

// An existing settings file that may not be written (read-only attribute, denied access) stays as it
// is: renaming over it could succeed where writing it would not. The attribute is checked by itself
// because Wine, run as root, lets such a file be opened for writing.
bool ExistingFileIsWritable(const std::filesystem::path& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND;
    }
    if ((attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        return false;
    }
    ScopedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.Valid();
}

bool WriteWholeFile(const std::filesystem::path& path, const std::string& text)
{
    ScopedHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        return false;
    }
    DWORD written = 0;
    if (!WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size()) {
        return false;
    }
    // The rename must not reach the disk before the bytes it publishes.
    if (!FlushFileBuffers(file.Get())) {
        return false;
    }
    return file.Close();
}

// Writes the text next to the settings file and renames it over the old one, so that a failed or
// interrupted save leaves either the old file or the new one, never a damaged mix.
bool ReplaceFileAtomically(const std::filesystem::path& path, const std::string& text)
{
    if (!ExistingFileIsWritable(path)) {
        return false;
    }
    std::filesystem::path temporary = path;
    temporary += L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    if (!WriteWholeFile(temporary, text) ||
        !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        (void)DeleteFileW(temporary.c_str()); // may not exist; nothing else to do about a failure
        return false;
    }
    return true;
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
        if (!stream.is_open()) {
            return false;
        }
        const toml::table root = toml::parse(stream, WideToUtf8(g_settingsPath.wstring()));

        if (const toml::table* server = root["server"].as_table()) {
            port = ReadPort(*server);
            web_root = Utf8ToWide((*server)["web_root"].value_or(std::string("./webroot")));
            auto_start = ReadFlag(*server, "auto_start");
        }
        if (const toml::table* input = root["input"].as_table()) {
            mode = LowerAscii((*input)["mode"].value_or(std::string("sendinput"))) == "clipboard" ? 1 : 0;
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
