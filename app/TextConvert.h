#pragma once

#include <cstddef>
#include <string>

// UTF-8 to UTF-16. Invalid sequences become U+FFFD; an empty input or a failed conversion gives "".
[[nodiscard]] std::wstring Utf8ToWide(const std::string& text);

// UTF-16 to UTF-8; an empty input or a failed conversion gives "".
[[nodiscard]] std::string WideToUtf8(const std::wstring& text);

// A count with its thousands grouped by commas, as the window shows counts: 8000 gives "8,000".
[[nodiscard]] std::wstring FormatCount(std::size_t count);
