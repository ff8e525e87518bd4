// The choices of the owner-drawn items, the same on every platform: which picture a button shows, which
// cell of it, and how a log line is written and placed.
#pragma once

#include "app/AppIds.h"

#include <cstddef>
#include <cwchar>
#include <string>

constexpr int kButtonCellWidth = 98;
constexpr int kPinCellWidth = 16;

constexpr std::size_t kMaxLogLineLength = 1023;
constexpr int kLogIndent = 8;
constexpr int kLogItemHeight = 22;

// The four pictures of the image buttons.
enum class ButtonPicture { Normal, Hover, Pressed, Disabled };

// Disabled wins over hover, hover over pressed: a held button under the pointer stays lit.
[[nodiscard]] constexpr ButtonPicture ButtonPictureOf(bool disabled, bool hover, bool pressed) noexcept
{
    if (disabled) {
        return ButtonPicture::Disabled;
    }
    if (hover) {
        return ButtonPicture::Hover;
    }
    return pressed ? ButtonPicture::Pressed : ButtonPicture::Normal;
}

// The list of picture among the four lists, whatever type the platform gives them.
template <typename List>
[[nodiscard]] List PictureList(ButtonPicture picture, List normal, List hover, List pressed,
                               List disabled) noexcept
{
    switch (picture) {
    case ButtonPicture::Disabled:
        return disabled;
    case ButtonPicture::Hover:
        return hover;
    case ButtonPicture::Pressed:
        return pressed;
    case ButtonPicture::Normal:
        break;
    }
    return normal;
}

// Start is the strips' left cell, Stop the right one.
[[nodiscard]] constexpr int ButtonCellOf(int id) noexcept
{
    return id == IDM_START_SERVER ? 0 : 1;
}

// The red pin while on top, the grey one otherwise.
[[nodiscard]] constexpr int PinCellOf(bool onTop) noexcept
{
    return onTop ? 0 : 1;
}

// "[YYYY/MM/DD hh:mm:ss] text", cut to kMaxLogLineLength characters.
[[nodiscard]] inline std::wstring FormatLogLineAt(int year, int month, int day, int hour, int minute, int second,
                                                  const std::wstring& text)
{
    wchar_t stamp[64];
    std::swprintf(stamp, sizeof(stamp) / sizeof(stamp[0]), L"[%04d/%02d/%02d %02d:%02d:%02d] ", year, month, day,
                  hour, minute, second);
    std::wstring line = stamp;
    line.append(text, 0, kMaxLogLineLength > line.size() ? kMaxLogLineLength - line.size() : 0);
    return line;
}
