#include "settings/RunAtStartup.h"

#include <windows.h>

#include <cwchar>
#include <optional>
#include <vector>

namespace {

constexpr wchar_t kRunKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kValueName[] = L"Vantoro";

std::wstring ExecutablePath()
{
    wchar_t path[MAX_PATH] = {};
    (void)GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A truncated path is terminated inside the buffer; never carry the terminator into the text.
    return std::wstring(path, wcsnlen(path, MAX_PATH));
}

std::wstring QuotedExecutablePath()
{
    return L"\"" + ExecutablePath() + L"\"";
}

class ScopedKey {
  public:
    ScopedKey() = default;
    ~ScopedKey()
    {
        if (key_ != nullptr) {
            (void)RegCloseKey(key_);
        }
    }
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;
    [[nodiscard]] HKEY Get() const { return key_; }
    [[nodiscard]] HKEY* Receive() { return &key_; }

  private:
    HKEY key_ = nullptr;
};

struct RunValue {
    DWORD type = 0;
    std::wstring text; // up to its first zero unit
};

// The Run value "Vantoro" of any type and length; nullopt when it or the key is absent.
std::optional<RunValue> ReadRunValue()
{
    ScopedKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    RunValue value;
    DWORD size = 0;
    if (RegQueryValueExW(key.Get(), kValueName, nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::vector<BYTE> data;
    // Asked again (a few times) when the value grew between the two calls: another program wrote it.
    for (int attempt = 0;; ++attempt) {
        data.assign(size + sizeof(wchar_t), 0);
        const LSTATUS status = RegQueryValueExW(key.Get(), kValueName, nullptr, &value.type, data.data(), &size);
        if (status == ERROR_SUCCESS) {
            break;
        }
        if (status != ERROR_MORE_DATA || attempt == 3) {
            return std::nullopt;
        }
    }
    // The stored text need not be terminated: it ends at its first zero or where the data ends.
    const auto* units = reinterpret_cast<const wchar_t*>(data.data());
    value.text.assign(units, wcsnlen(units, size / sizeof(wchar_t)));
    return value;
}

// The program a Run command starts: the text between the first pair of quotes or, unquoted, the text up
// to the first ".exe" that ends it or is followed by a space, so that an unquoted path with spaces in its
// folder names is read whole.
std::wstring ProgramOfCommand(const std::wstring& command)
{
    const size_t start = command.find_first_not_of(L' ');
    if (start == std::wstring::npos) {
        return {};
    }
    if (command[start] == L'"') {
        const size_t end = command.find(L'"', start + 1);
        return command.substr(start + 1, end == std::wstring::npos ? std::wstring::npos : end - start - 1);
    }
    for (size_t at = start; at + 4 <= command.size(); ++at) {
        if (CompareStringOrdinal(command.c_str() + at, 4, L".exe", 4, TRUE) == CSTR_EQUAL &&
            (at + 4 == command.size() || command[at + 4] == L' ')) {
            return command.substr(start, at + 4 - start);
        }
    }
    return command.substr(start);
}

std::wstring FileNameOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return path.substr(slash == std::wstring::npos ? 0 : slash + 1);
}

bool SameFileName(const std::wstring& a, const std::wstring& b)
{
    // Ordinal and case-insensitive, as the file system compares names.
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

// True for a path to Vantoro.exe, or to a file named like this executable (a renamed copy).
bool IsVantoroProgram(const std::wstring& path)
{
    const std::wstring name = FileNameOf(path);
    return SameFileName(name, L"Vantoro.exe") || SameFileName(name, FileNameOf(ExecutablePath()));
}

} // namespace

bool SetRunAtStartup(bool enable)
{
    // The Run key belongs to the system; a profile without it gets no entry rather than a new key.
    ScopedKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, KEY_SET_VALUE, key.Receive()) != ERROR_SUCCESS) {
        return false;
    }
    LSTATUS status;
    if (enable) {
        const std::wstring command = QuotedExecutablePath();
        status = RegSetValueExW(key.Get(), kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                                static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    } else {
        status = RegDeleteValueW(key.Get(), kValueName);
        if (status == ERROR_FILE_NOT_FOUND) {
            status = ERROR_SUCCESS;
        }
    }
    return status == ERROR_SUCCESS;
}

RunAtStartupEntry FindRunAtStartupEntry()
{
    const std::optional<RunValue> value = ReadRunValue();
    if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) {
        return RunAtStartupEntry::None;
    }
    // Exact and case-sensitive: only the very text SetRunAtStartup writes is this copy's entry as it
    // stands. Anything else that starts a Vantoro.exe (this one spelled another way, a copy that was
    // moved, or the folder of an older release) is still the user's wish to start Vantoro at logon;
    // the box shows it ticked, and closing rewrites it to this copy.
    if (value->type == REG_SZ && value->text == QuotedExecutablePath()) {
        return RunAtStartupEntry::ThisCopy;
    }
    return IsVantoroProgram(ProgramOfCommand(value->text)) ? RunAtStartupEntry::OtherCopy
                                                           : RunAtStartupEntry::None;
}

std::wstring GetProductVersion()
{
    const std::wstring path = ExecutablePath();
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    if (size == 0) {
        return {};
    }
    std::vector<BYTE> data(size, 0);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) {
        return {};
    }
    void* translation = nullptr;
    UINT translationSize = 0;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &translation, &translationSize) ||
        translation == nullptr || translationSize < 4) {
        return {};
    }
    // Only the first language/code-page pair is consulted, however many the resource lists.
    const auto* pair = static_cast<const WORD*>(translation);
    wchar_t subBlock[256] = {};
    swprintf(subBlock, 256, L"\\StringFileInfo\\%04x%04x\\%ls", pair[0], pair[1], L"ProductVersion");
    void* text = nullptr;
    UINT textLength = 0;
    if (!VerQueryValueW(data.data(), subBlock, &text, &textLength)) {
        return {};
    }
    if (text == nullptr) {
        return {};
    }
    // Bounded by the version data, in case a malformed resource leaves the text unterminated.
    const auto* begin = static_cast<const wchar_t*>(text);
    const auto* end = reinterpret_cast<const wchar_t*>(data.data() + data.size());
    if (begin < reinterpret_cast<const wchar_t*>(data.data()) || begin >= end) {
        return std::wstring(begin);
    }
    return std::wstring(begin, wcsnlen(begin, static_cast<size_t>(end - begin)));
}
