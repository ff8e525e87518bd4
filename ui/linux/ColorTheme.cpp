#include "ui/linux/ColorTheme.h"

#include "app/AppIds.h"
#include "app/linux/MainWindow.h"
#include "ui/Palette.h"
#include "ui/linux/ToggleSwitch.h"

#include <QPalette>

#include <array>
#include <cstddef>

namespace {

// Palette entries in table order; a build copies one whole table into these fields.
constexpr std::array<QColor CAppColorTheme::*, kPaletteSize> kPaletteFields = {
    &CAppColorTheme::windowBack,     &CAppColorTheme::headerBack,       &CAppColorTheme::headerBorder,
    &CAppColorTheme::serverCardBack, &CAppColorTheme::optionsCardBack,  &CAppColorTheme::qrCardBack,
    &CAppColorTheme::logsCardBack,   &CAppColorTheme::serverCardBorder, &CAppColorTheme::optionsCardBorder,
    &CAppColorTheme::qrCardBorder,   &CAppColorTheme::logsCardBorder,   &CAppColorTheme::fieldLabelText,
    &CAppColorTheme::optionText,     &CAppColorTheme::qrCardText,       &CAppColorTheme::captionText,
    &CAppColorTheme::plainText,
};

struct BrushSlot {
    QBrush CAppColorTheme::*brush;
    QColor CAppColorTheme::*color;
};
struct PenSlot {
    QPen CAppColorTheme::*pen;
    QColor CAppColorTheme::*color;
};

constexpr std::array<BrushSlot, 6> kBrushSlots = {{
    {&CAppColorTheme::windowBackBrush, &CAppColorTheme::windowBack},
    {&CAppColorTheme::headerBackBrush, &CAppColorTheme::headerBack},
    {&CAppColorTheme::serverCardBackBrush, &CAppColorTheme::serverCardBack},
    {&CAppColorTheme::optionsCardBackBrush, &CAppColorTheme::optionsCardBack},
    {&CAppColorTheme::qrCardBackBrush, &CAppColorTheme::qrCardBack},
    {&CAppColorTheme::logsCardBackBrush, &CAppColorTheme::logsCardBack},
}};

constexpr std::array<PenSlot, 5> kPenSlots = {{
    {&CAppColorTheme::headerBorderPen, &CAppColorTheme::headerBorder},
    {&CAppColorTheme::serverCardBorderPen, &CAppColorTheme::serverCardBorder},
    {&CAppColorTheme::optionsCardBorderPen, &CAppColorTheme::optionsCardBorder},
    {&CAppColorTheme::qrCardBorderPen, &CAppColorTheme::qrCardBorder},
    {&CAppColorTheme::logsCardBorderPen, &CAppColorTheme::logsCardBorder},
}};

constexpr int kOptionControls[] = {IDC_MODE_SENDINPUT, IDC_MODE_CLIPBOARD, IDC_AUTO_START, IDC_RUN_AT_STARTUP};

} // namespace

void CAppColorTheme::Build(std::int32_t mode)
{
    themeMode = mode;
    const Palette& palette = PaletteOf(mode);
    for (std::size_t i = 0; i < kPaletteSize; ++i) {
        this->*kPaletteFields[i] = QColor(palette[i].red, palette[i].green, palette[i].blue);
    }
    Release();
    for (const BrushSlot& slot : kBrushSlots) {
        this->*slot.brush = QBrush(this->*slot.color);
    }
    for (const PenSlot& slot : kPenSlots) {
        // Width 0 is Qt's cosmetic pen: one pixel whatever the scale, as the outlines are drawn on Win32.
        this->*slot.pen = QPen(this->*slot.color, 0);
    }
}

void CAppColorTheme::Release()
{
    for (const BrushSlot& slot : kBrushSlots) {
        this->*slot.brush = QBrush();
    }
    for (const PenSlot& slot : kPenSlots) {
        this->*slot.pen = QPen(Qt::NoPen);
    }
}

void ColorOptionControls(MainWindow& window)
{
    const CAppColorTheme* theme = window.theme;
    if (theme == nullptr) {
        return;
    }
    for (int id : kOptionControls) {
        if (QWidget* control = window.Item(id)) {
            QPalette palette = control->palette();
            palette.setColor(QPalette::WindowText, theme->optionText);
            palette.setColor(QPalette::Window, theme->optionsCardBack);
            control->setPalette(palette);
            // Buttons fill with their Button colour by default, which the indicators use too.
            control->setBackgroundRole(QPalette::Window);
            control->setAutoFillBackground(true);
        }
    }
}

void ApplyTheme(MainWindow& window)
{
    CAppColorTheme* theme = window.theme;
    if (theme == nullptr) {
        return;
    }
    auto* darkSwitch = window.ItemAs<ToggleSwitch>(IDC_DARK_MODE);
    if (darkSwitch == nullptr) {
        return;
    }
    ToggleSwitchState* state = darkSwitch->state.get();
    const bool on = state != nullptr && state->isOn;
    if (on && theme->themeMode == ThemeLight) {
        theme->Build(ThemeDark);
    } else if (!on && theme->themeMode == ThemeDark) {
        theme->Build(ThemeLight);
    }
    if (state != nullptr) {
        state->backColor = theme->windowBack;
        darkSwitch->update();
    }
    ColorOptionControls(window);
    window.update();
}
