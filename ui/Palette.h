// The colours of the light and the dark look, the same on every platform. Each platform's
// CAppColorTheme copies one table into its colour fields, in this order: windowBack, headerBack,
// headerBorder, serverCardBack, optionsCardBack, qrCardBack, logsCardBack, serverCardBorder,
// optionsCardBorder, qrCardBorder, logsCardBorder, fieldLabelText, optionText, qrCardText, captionText,
// plainText.
#pragma once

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

constexpr std::size_t kPaletteSize = 16;
using Palette = std::array<PaletteColor, kPaletteSize>;

inline constexpr Palette kLightPalette = {{
    {245, 247, 250}, {233, 245, 250}, {187, 206, 204}, {243, 251, 244},
    {252, 249, 242}, {248, 248, 254}, {250, 251, 253}, {114, 193, 125},
    {199, 192, 177}, {162, 122, 235}, {188, 202, 215}, {44, 123, 55},
    {99, 92, 77},    {122, 72, 185},  {35, 35, 35},    {110, 115, 120},
}};

inline constexpr Palette kDarkPalette = {{
    {103, 106, 112}, {112, 114, 122}, {145, 132, 165}, {108, 86, 92},
    {84, 94, 112},   {101, 95, 115},  {88, 90, 100},   {205, 118, 132},
    {112, 150, 210}, {178, 150, 220}, {132, 128, 150}, {248, 190, 198},
    {190, 214, 248}, {236, 220, 252}, {244, 242, 248}, {205, 198, 218},
}};

// The palette of mode: 1 dark, anything else light.
[[nodiscard]] constexpr const Palette& PaletteOf(std::int32_t mode) noexcept
{
    return mode == ThemeDark ? kDarkPalette : kLightPalette;
}
