// The colours of the light and the dark look, and of the server's status and the log lines, the same on
// every platform. Each platform's CAppColorTheme copies one table into its colour fields, in table order.
#pragma once

#include "app/Presentation.h"
#include "server/ServerState.h"

#include <array>
#include <cstddef>
#include <cstdint>

constexpr std::int32_t ThemeLight = 0;
constexpr std::int32_t ThemeDark = 1;

struct PaletteColor {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// The palette's entries, in table order.
enum class PaletteEntry : std::size_t {
    WindowBack,
    HeaderBack,
    HeaderBorder,
    ServerCardBack,
    OptionsCardBack,
    QrCardBack,
    LogsCardBack,
    ServerCardBorder,
    OptionsCardBorder,
    QrCardBorder,
    LogsCardBorder,
    FieldLabelText,
    OptionText,
    QrCardText,
    CaptionText,
    PlainText,
};

constexpr std::size_t kPaletteSize = 16;
using Palette = std::array<PaletteColor, kPaletteSize>;

inline constexpr Palette kLightPalette = {{
    {245, 247, 250}, // windowBack
    {233, 245, 250}, // headerBack
    {187, 206, 204}, // headerBorder
    {243, 251, 244}, // serverCardBack
    {252, 249, 242}, // optionsCardBack
    {248, 248, 254}, // qrCardBack
    {250, 251, 253}, // logsCardBack
    {114, 193, 125}, // serverCardBorder
    {199, 192, 177}, // optionsCardBorder
    {162, 122, 235}, // qrCardBorder
    {188, 202, 215}, // logsCardBorder
    {44, 123, 55},   // fieldLabelText
    {99, 92, 77},    // optionText
    {122, 72, 185},  // qrCardText
    {35, 35, 35},    // captionText
    {110, 115, 120}, // plainText
}};

inline constexpr Palette kDarkPalette = {{
    {103, 106, 112}, // windowBack
    {112, 114, 122}, // headerBack
    {145, 132, 165}, // headerBorder
    {108, 86, 92},   // serverCardBack
    {84, 94, 112},   // optionsCardBack
    {101, 95, 115},  // qrCardBack
    {88, 90, 100},   // logsCardBack
    {205, 118, 132}, // serverCardBorder
    {112, 150, 210}, // optionsCardBorder
    {178, 150, 220}, // qrCardBorder
    {132, 128, 150}, // logsCardBorder
    {248, 190, 198}, // fieldLabelText
    {190, 214, 248}, // optionText
    {236, 220, 252}, // qrCardText
    {244, 242, 248}, // captionText
    {205, 198, 218}, // plainText
}};

// The palette of mode: 1 dark, anything else light.
[[nodiscard]] constexpr const Palette& PaletteOf(std::int32_t mode) noexcept
{
    return mode == ThemeDark ? kDarkPalette : kLightPalette;
}

// The Server card's status value for a state: a symbol, a space and the state's name, in a colour that
// does not follow the theme.
struct StatusWords {
    const wchar_t* text;
    PaletteColor color;
};
[[nodiscard]] constexpr StatusWords StatusWordsOf(ServerState state) noexcept
{
    constexpr PaletteColor kRed{220, 10, 10};
    constexpr PaletteColor kGreen{7, 207, 1};
    switch (state) {
    case ServerState::Stopped:
        return {L"\u25A0 Stopped", kRed};
    case ServerState::Starting:
        return {L"\u25CF Starting", kGreen};
    case ServerState::Running:
        return {L"\u25CF Running", kGreen};
    case ServerState::Stopping:
        return {L"\u25A0 Stopping", kRed};
    case ServerState::Error:
        return {L"\u25B2 Error", PaletteColor{250, 1, 1}};
    }
    return {L"", kRed};
}

// The colour of a log line of each kind (LogKind), the same in both looks.
[[nodiscard]] constexpr PaletteColor LogKindColor(std::int32_t kind) noexcept
{
    switch (kind) {
    case LogStatus:
        return {10, 70, 240};
    case LogInput:
        return {10, 150, 10};
    case LogError:
        return {220, 50, 50};
    default:
        return {80, 80, 80};
    }
}
