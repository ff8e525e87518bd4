#include "settings/RunAtStartup.h"

#include <windows.h>

#include <cwchar>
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

bool IsRunAtStartupRegistered()
{
    wchar_t stored[MAX_PATH] = {};
    DWORD type = 0;
    DWORD size = sizeof(stored);
    {
        ScopedKey key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) {
            return false;
        }
        if (RegQueryValueExW(key.Get(), kValueName, nullptr, &type, reinterpret_cast<BYTE*>(stored), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ) {
            return false;
        }
    }
    // The stored text need not be terminated: it ends at its first zero or at the end of the buffer.
    const std::wstring text(stored, wcsnlen(stored, MAX_PATH));
    // Exact and case-sensitive on purpose: only an entry that starts this very file, with no
    // arguments, counts as ours.
    return text == QuotedExecutablePath();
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
