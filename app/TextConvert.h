#pragma once

#include <cstddef>
#include <string>

// Wide strings are UTF-16 on Windows and UTF-32 on Linux (the size of wchar_t).

// UTF-8 to a wide string. Each ill-formed part of a sequence becomes one U+FFFD.
[[nodiscard]] std::wstring Utf8ToWide(const std::string& text);

// A wide string to UTF-8. A lone surrogate (or a value beyond U+10FFFF) becomes U+FFFD.
[[nodiscard]] std::string WideToUtf8(const std::wstring& text);

// A count with its thousands grouped by commas, as the window shows counts: 8000 gives "8,000".
[[nodiscard]] std::wstring FormatCount(std::size_t count);
