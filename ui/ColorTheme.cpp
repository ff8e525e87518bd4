#include "ui/ColorTheme.h"

#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "ui/ToggleSwitch.h"

#include <array>
#include <cstddef>

namespace {

constexpr std::size_t kPaletteSize = 16;
using Palette = std::array<COLORREF, kPaletteSize>;

// Palette entries in table order; a build copies one whole table into these fields.
constexpr std::array<COLORREF CAppColorTheme::*, kPaletteSize> kPaletteFields = {
    &CAppColorTheme::windowBack,     &CAppColorTheme::headerBack,       &CAppColorTheme::headerBorder,
    &CAppColorTheme::serverCardBack, &CAppColorTheme::optionsCardBack,  &CAppColorTheme::qrCardBack,
    &CAppColorTheme::logsCardBack,   &CAppColorTheme::serverCardBorder, &CAppColorTheme::optionsCardBorder,
    &CAppColorTheme::qrCardBorder,   &CAppColorTheme::logsCardBorder,   &CAppColorTheme::fieldLabelText,
    &CAppColorTheme::optionText,     &CAppColorTheme::qrCardText,       &CAppColorTheme::captionText,
    &CAppColorTheme::plainText,
};

constexpr Palette kLightPalette = {
    RGB(245, 247, 250), RGB(233, 245, 250), RGB(187, 206, 204), RGB(243, 251, 244),
    RGB(252, 249, 242), RGB(248, 248, 254), RGB(250, 251, 253), RGB(114, 193, 125),
    RGB(199, 192, 177), RGB(162, 122, 235), RGB(188, 202, 215), RGB(44, 123, 55),
    RGB(99, 92, 77),    RGB(122, 72, 185),  RGB(35, 35, 35),    RGB(110, 115, 120),
};

constexpr Palette kDarkPalette = {
    RGB(103, 106, 112), RGB(112, 114, 122), RGB(145, 132, 165), RGB(108, 86, 92),
    RGB(84, 94, 112),   RGB(101, 95, 115),  RGB(88, 90, 100),   RGB(205, 118, 132),
    RGB(112, 150, 210), RGB(178, 150, 220), RGB(132, 128, 150), RGB(248, 190, 198),
    RGB(190, 214, 248), RGB(236, 220, 252), RGB(244, 242, 248), RGB(205, 198, 218),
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
    const Palette& palette = mode == ThemeDark ? kDarkPalette : kLightPalette;
    for (std::size_t i = 0; i < kPaletteSize; ++i) {
        this->*kPaletteFields[i] = palette[i];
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
