// The Linux side of app/TextConvert.h: wide strings are UTF-32 here, converted through Qt.
#include "app/TextConvert.h"

#include <QString>

std::wstring Utf8ToWide(const std::string& text)
{
    if (text.empty()) {
        return {};
    }
    // Invalid sequences become U+FFFD.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdWString();
}

std::string WideToUtf8(const std::wstring& text)
{
    if (text.empty()) {
        return {};
    }
    return QString::fromStdWString(text).toStdString();
}

std::wstring FormatCount(std::size_t count)
{
    std::wstring digits = std::to_wstring(count);
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, 1, L',');
    }
    return digits;
}
