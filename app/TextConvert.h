#pragma once

#include <string>

// UTF-8 to UTF-16. Invalid sequences become U+FFFD; an empty input or a failed conversion gives "".
[[nodiscard]] std::wstring Utf8ToWide(const std::string& text);

// UTF-16 to UTF-8; an empty input or a failed conversion gives "".
[[nodiscard]] std::string WideToUtf8(const std::wstring& text);
