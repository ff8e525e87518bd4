#include "ui/ColorTheme.h"

#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "ui/Palette.h"
#include "ui/ToggleSwitch.h"

#include <array>
#include <cstddef>

namespace {

// Palette entries in table order; a build copies one whole table into these fields.
constexpr std::array<COLORREF CAppColorTheme::*, kPaletteSize> kPaletteFields = {
    &CAppColorTheme::windowBack,     &CAppColorTheme::headerBack,       &CAppColorTheme::headerBorder,
    &CAppColorTheme::serverCardBack, &CAppColorTheme::optionsCardBack,  &CAppColorTheme::qrCardBack,
    &CAppColorTheme::logsCardBack,   &CAppColorTheme::serverCardBorder, &CAppColorTheme::optionsCardBorder,
    &CAppColorTheme::qrCardBorder,   &CAppColorTheme::logsCardBorder,   &CAppColorTheme::fieldLabelText,
    &CAppColorTheme::optionText,     &CAppColorTheme::qrCardText,       &CAppColorTheme::captionText,
    &CAppColorTheme::plainText,
};

struct BrushSlot {
    HBRUSH CAppColorTheme::*brush;
    COLORREF CAppColorTheme::*color;
};
struct PenSlot {
    HPEN CAppColorTheme::*pen;
    COLORREF CAppColorTheme::*color;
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

} // namespace

void CAppColorTheme::Build(std::int32_t mode)
{
    themeMode = mode;
    const Palette& palette = PaletteOf(mode);
    for (std::size_t i = 0; i < kPaletteSize; ++i) {
        this->*kPaletteFields[i] = RGB(palette[i].red, palette[i].green, palette[i].blue);
    }

    // The old objects go first, so a theme never holds more than its 11 objects.
    Release();
    for (const BrushSlot& slot : kBrushSlots) {
        this->*slot.brush = CreateSolidBrush(this->*slot.color);
    }
    for (const PenSlot& slot : kPenSlots) {
        this->*slot.pen = CreatePen(PS_SOLID, 0, this->*slot.color);
    }
}

void CAppColorTheme::Release()
{
    for (const BrushSlot& slot : kBrushSlots) {
        if (this->*slot.brush != nullptr) {
            (void)DeleteObject(this->*slot.brush);
            this->*slot.brush = nullptr;
        }
    }
    for (const PenSlot& slot : kPenSlots) {
        if (this->*slot.pen != nullptr) {
            (void)DeleteObject(this->*slot.pen);
            this->*slot.pen = nullptr;
        }
    }
}

void ApplyTheme(HWND window)
{
    auto* theme = static_cast<CAppColorTheme*>(GetPropW(window, kThemeProperty));
    if (theme == nullptr) {
        return;
    }
    HWND darkSwitch = GetDlgItem(window, IDC_DARK_MODE);
    if (darkSwitch == nullptr) {
        return;
    }
    auto* state = reinterpret_cast<ToggleSwitchState*>(GetWindowLongPtrW(darkSwitch, GWLP_USERDATA));
    const bool on = state != nullptr && state->isOn;
    if (on && theme->themeMode == ThemeLight) {
        theme->Build(ThemeDark);
    } else if (!on && theme->themeMode == ThemeDark) {
        theme->Build(ThemeLight);
    }
    if (state != nullptr) {
        state->backColor = theme->windowBack;
        InvalidateRect(darkSwitch, nullptr, FALSE);
    }
    InvalidateRect(window, nullptr, TRUE);
}

LRESULT OnCtlColorStatic(HWND window, WPARAM wParam, LPARAM lParam)
{
    const auto* theme = static_cast<const CAppColorTheme*>(GetPropW(window, kThemeProperty));
    const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
    const bool themed =
        id == IDC_MODE_SENDINPUT || id == IDC_MODE_CLIPBOARD || id == IDC_AUTO_START || id == IDC_RUN_AT_STARTUP;
    if (!themed || theme == nullptr) {
        return DefWindowProcW(window, WM_CTLCOLORSTATIC, wParam, lParam);
    }
    HDC dc = reinterpret_cast<HDC>(wParam);
    SetTextColor(dc, theme->optionText);
    SetBkColor(dc, theme->optionsCardBack);
    return reinterpret_cast<LRESULT>(theme->optionsCardBackBrush);
}
