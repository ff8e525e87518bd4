// UTF-8 and the platform's wide strings: UTF-16 where wchar_t has 16 bits (Windows), UTF-32 where it has
// 32 (Linux). Invalid input becomes U+FFFD, one for each maximal part of an ill-formed sequence, as the
// Unicode standard recommends and the Windows conversion functions do.
#include "app/TextConvert.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One code point from text at index (which moves past what was read); U+FFFD for an ill-formed part.
char32_t DecodeUtf8(const std::string& text, std::size_t& index)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(index++);
    if (lead < 0x80) {
        return lead;
    }
    int trailing = 0;
    char32_t value = 0;
    // The range of the first trailing byte, which rules out overlong forms, surrogates and values beyond
    // U+10FFFF; every later one is 0x80..0xBF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        value = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        value = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return kReplacement;
    }
    for (int i = 0; i < trailing; ++i) {
        if (index >= text.size()) {
            return kReplacement;
        }
        const unsigned char next = byte(index);
        if (next < low || next > high) {
            return kReplacement; // the byte that does not fit starts the next sequence
        }
        low = 0x80;
        high = 0xBF;
        value = (value << 6) | (next & 0x3F);
        ++index;
    }
    return value;
}

void AppendWide(std::wstring& out, char32_t code)
{
    if constexpr (sizeof(wchar_t) == 2) {
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
            return;
        }
    }
    out.push_back(static_cast<wchar_t>(code));
}

void AppendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool IsSurrogate(char32_t code) noexcept
{
    return code >= 0xD800 && code <= 0xDFFF;
}

} // namespace

std::wstring Utf8ToWide(const std::string& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (std::size_t index = 0; index < text.size();) {
        AppendWide(wide, DecodeUtf8(text, index));
    }
    return wide;
}

std::string WideToUtf8(const std::wstring& text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        char32_t code = static_cast<char32_t>(text[index]);
        if constexpr (sizeof(wchar_t) == 2) {
            code &= 0xFFFF;
            if (code >= 0xD800 && code <= 0xDBFF && index + 1 < text.size()) {
                const char32_t next = static_cast<char32_t>(text[index + 1]) & 0xFFFF;
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
                    ++index;
                }
            }
        }
        // A lone surrogate, or a value no code point has, cannot be written as UTF-8.
        AppendUtf8(narrow, IsSurrogate(code) || code > 0x10FFFF ? kReplacement : code);
    }
    return narrow;
}

std::wstring FormatCount(std::size_t count)
{
    std::wstring digits = std::to_wstring(count);
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, 1, L',');
    }
    return digits;
}
