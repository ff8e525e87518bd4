/*
 * Supplies the GDI half of the theme: colours, solid brushes and pens are made and deleted through
 * callbacks handed to the shared record's BuildWith and ReleaseWith. The window functions find the
 * theme in the window property kThemeProperty. Without it, ApplyTheme does nothing and
 * OnCtlColorStatic leaves the painting to the system.
 */
#include "ui/ColorTheme.h"

#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "ui/Layout.h"
#include "ui/ToggleSwitch.h"

namespace {

template <typename Handle> void DeleteHandle(Handle& handle)
{
    if (handle != nullptr) {
        (void)DeleteObject(handle);
        handle = nullptr;
    }
}

} // namespace

void CAppColorTheme::Build(std::int32_t mode)
{
    BuildWith(
        mode, [](PaletteColor color) { return RGB(color.red, color.green, color.blue); }, [this] { Release(); },
        [](COLORREF color) { return CreateSolidBrush(color); },
        [](COLORREF color) { return CreatePen(PS_SOLID, 0, color); });
}

void CAppColorTheme::Release()
{
    ReleaseWith(DeleteHandle<HBRUSH>, DeleteHandle<HPEN>);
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
    // A switch without state counts as off when the mode is chosen.
    auto* state = reinterpret_cast<ToggleSwitchState*>(GetWindowLongPtrW(darkSwitch, GWLP_USERDATA));
    if (const auto mode = ThemeModeToBuild(state != nullptr && state->isOn, theme->themeMode)) {
        theme->Build(*mode);
    }
    if (state != nullptr) {
        // The switch keeps its own copy of the colour, so it is refreshed after Build has set
        // windowBack.
        state->backColor = theme->windowBack;
        InvalidateRect(darkSwitch, nullptr, FALSE);
    }
    InvalidateRect(window, nullptr, TRUE);
}

LRESULT OnCtlColorStatic(HWND window, WPARAM wParam, LPARAM lParam)
{
    const auto* theme = static_cast<const CAppColorTheme*>(GetPropW(window, kThemeProperty));
    if (!IsOptionControl(GetDlgCtrlID(reinterpret_cast<HWND>(lParam))) || theme == nullptr) {
        return DefWindowProcW(window, WM_CTLCOLORSTATIC, wParam, lParam);
    }
    HDC dc = reinterpret_cast<HDC>(wParam);
    SetTextColor(dc, theme->optionText);
    SetBkColor(dc, theme->optionsCardBack);
    // The system does not delete a brush returned here; it stays the theme's until Release.
    return reinterpret_cast<LRESULT>(theme->optionsCardBackBrush);
}
