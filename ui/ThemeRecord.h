// The colour theme's record and its building, the same on every platform over the platform's colour,
// brush and pen types: 16 palette colours, 6 fills and 5 one-pixel outlines, and the rule by which the
// theme follows the dark-mode switch.
#pragma once

#include "ui/Layout.h"
#include "ui/Palette.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// Fields in this order: the mode, the palette in table order, the brushes, the pens. Each platform's
// CAppColorTheme derives from it and says how a colour, a brush and a pen are made and let go.
template <typename Color, typename Brush, typename Pen> struct ThemeRecord {
    std::int32_t themeMode = ThemeLight;

    Color windowBack;
    Color headerBack;
    Color headerBorder;
    Color serverCardBack;
    Color optionsCardBack;
    Color qrCardBack;
    Color logsCardBack;
    Color serverCardBorder;
    Color optionsCardBorder;
    Color qrCardBorder;
    Color logsCardBorder;
    Color fieldLabelText;
    Color optionText;
    Color qrCardText;
    Color captionText;
    Color plainText;

    Brush windowBackBrush;
    Brush headerBackBrush;
    Brush serverCardBackBrush;
    Brush optionsCardBackBrush;
    Brush qrCardBackBrush;
    Brush logsCardBackBrush;

    Pen headerBorderPen;
    Pen serverCardBorderPen;
    Pen optionsCardBorderPen;
    Pen qrCardBorderPen;
    Pen logsCardBorderPen;

    using ColorField = Color ThemeRecord::*;
    using BrushField = Brush ThemeRecord::*;
    using PenField = Pen ThemeRecord::*;

    // Palette entries in table order; a build copies one whole table into these fields.
    static constexpr std::array<ColorField, kPaletteSize> kPaletteFields = {
        &ThemeRecord::windowBack,     &ThemeRecord::headerBack,       &ThemeRecord::headerBorder,
        &ThemeRecord::serverCardBack, &ThemeRecord::optionsCardBack,  &ThemeRecord::qrCardBack,
        &ThemeRecord::logsCardBack,   &ThemeRecord::serverCardBorder, &ThemeRecord::optionsCardBorder,
        &ThemeRecord::qrCardBorder,   &ThemeRecord::logsCardBorder,   &ThemeRecord::fieldLabelText,
        &ThemeRecord::optionText,     &ThemeRecord::qrCardText,       &ThemeRecord::captionText,
        &ThemeRecord::plainText,
    };

    struct BrushSlot {
        BrushField brush;
        PaletteEntry color;
    };
    struct PenSlot {
        PenField pen;
        PaletteEntry color;
    };
    // Made in this order from these entries.
    static constexpr std::array<BrushSlot, 6> kBrushSlots = {{
        {&ThemeRecord::windowBackBrush, PaletteEntry::WindowBack},
        {&ThemeRecord::headerBackBrush, PaletteEntry::HeaderBack},
        {&ThemeRecord::serverCardBackBrush, PaletteEntry::ServerCardBack},
        {&ThemeRecord::optionsCardBackBrush, PaletteEntry::OptionsCardBack},
        {&ThemeRecord::qrCardBackBrush, PaletteEntry::QrCardBack},
        {&ThemeRecord::logsCardBackBrush, PaletteEntry::LogsCardBack},
    }};
    static constexpr std::array<PenSlot, 5> kPenSlots = {{
        {&ThemeRecord::headerBorderPen, PaletteEntry::HeaderBorder},
        {&ThemeRecord::serverCardBorderPen, PaletteEntry::ServerCardBorder},
        {&ThemeRecord::optionsCardBorderPen, PaletteEntry::OptionsCardBorder},
        {&ThemeRecord::qrCardBorderPen, PaletteEntry::QrCardBorder},
        {&ThemeRecord::logsCardBorderPen, PaletteEntry::LogsCardBorder},
    }};

    [[nodiscard]] const Color& ColorOf(PaletteEntry entry) const noexcept
    {
        return this->*kPaletteFields[static_cast<std::size_t>(entry)];
    }
    // The fill and the outline of a band or card.
    [[nodiscard]] const Brush& BrushOf(Surface surface) const noexcept
    {
        return this->*BrushSlotOf(ColorsOf(surface).back).brush;
    }
    [[nodiscard]] const Pen& PenOf(Surface surface) const noexcept
    {
        return this->*PenSlotOf(ColorsOf(surface).border).pen;
    }

  protected:
    // Stores mode, copies its palette through makeColor(PaletteColor), lets the old objects go through
    // release() before the new ones are made with makeBrush(Color) and makePen(Color), so that a theme
    // never holds more than its 11 objects.
    template <typename MakeColor, typename Release, typename MakeBrush, typename MakePen>
    void BuildWith(std::int32_t mode, MakeColor makeColor, Release release, MakeBrush makeBrush, MakePen makePen)
    {
        themeMode = mode;
        const Palette& palette = PaletteOf(mode);
        for (std::size_t i = 0; i < kPaletteSize; ++i) {
            this->*kPaletteFields[i] = makeColor(palette[i]);
        }
        release();
        for (const BrushSlot& slot : kBrushSlots) {
            this->*slot.brush = makeBrush(ColorOf(slot.color));
        }
        for (const PenSlot& slot : kPenSlots) {
            this->*slot.pen = makePen(ColorOf(slot.color));
        }
    }
    // Hands each brush and each pen to releaseBrush(Brush&) and releasePen(Pen&).
    template <typename ReleaseBrush, typename ReleasePen>
    void ReleaseWith(ReleaseBrush releaseBrush, ReleasePen releasePen)
    {
        for (const BrushSlot& slot : kBrushSlots) {
            releaseBrush(this->*slot.brush);
        }
        for (const PenSlot& slot : kPenSlots) {
            releasePen(this->*slot.pen);
        }
    }

  private:
    static constexpr const BrushSlot& BrushSlotOf(PaletteEntry entry) noexcept
    {
        for (const BrushSlot& slot : kBrushSlots) {
            if (slot.color == entry) {
                return slot;
            }
        }
        return kBrushSlots[0];
    }
    static constexpr const PenSlot& PenSlotOf(PaletteEntry entry) noexcept
    {
        for (const PenSlot& slot : kPenSlots) {
            if (slot.color == entry) {
                return slot;
            }
        }
        return kPenSlots[0];
    }
};

// The mode the theme must be built in for the switch's state, or nothing when it already matches: the
// switch on wants dark, off wants light.
[[nodiscard]] constexpr std::optional<std::int32_t> ThemeModeToBuild(bool switchOn,
                                                                     std::int32_t themeMode) noexcept
{
    if (switchOn && themeMode == ThemeLight) {
        return ThemeDark;
    }
    if (!switchOn && themeMode == ThemeDark) {
        return ThemeLight;
    }
    return std::nullopt;
}
