/*
 * Draws the image buttons, the pin and the log rows when the main window gets WM_DRAWITEM, with
 * OnDrawItem choosing the painter by control ID. The painters read the theme from the main
 * window's property and draw nothing without it. Hover travels through the button's user data:
 * ImageButtonProc sets or clears it and invalidates the button, and the repaint that follows reads
 * it in DrawImageButton. That works only after SubclassImageButton has put the procedure in place;
 * RestoreImageButton undoes it.
 */
#include "ui/OwnerDraw.h"

#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "app/LogList.h"
#include "ui/ColorTheme.h"
#include "ui/Palette.h"
#include "ui/GdiHelpers.h"
#include "ui/Images.h"
#include "ui/MainPaint.h"
#include "ui/OwnerDrawRules.h"

#include <cwchar>

namespace {

constexpr wchar_t kOldButtonProcProperty[] = L"OldButtonProc";

HIMAGELIST ListOf(ButtonPicture picture)
{
    return PictureList<HIMAGELIST>(picture, g_imlButtonNormal, g_imlButtonHover, g_imlButtonPressed,
                                   g_imlButtonDisabled);
}

const CAppColorTheme* ThemeOf(HWND window)
{
    return static_cast<const CAppColorTheme*>(GetPropW(window, kThemeProperty));
}

LRESULT DrawImageButton(HWND window, const DRAWITEMSTRUCT& item)
{
    const CAppColorTheme* theme = ThemeOf(window);
    if (theme == nullptr) {
        return 0;
    }
    // The picture is drawn transparently, so the card colour goes down first, or the previous
    // picture would show through.
    FillRect(item.hDC, &item.rcItem, theme->serverCardBackBrush);
    const bool hover = GetWindowLongPtrW(item.hwndItem, GWLP_USERDATA) != 0;
    // With the space bar held and the pointer elsewhere, the flags are false, false, true and the
    // pressed list is chosen; Start then takes cell 0 and Stop cell 1.
    HIMAGELIST list =
        ListOf(ButtonPictureOf((item.itemState & ODS_DISABLED) != 0, hover, (item.itemState & ODS_SELECTED) != 0));
    if (list != nullptr) {
        ImageList_Draw(list, ButtonCellOf(static_cast<int>(item.CtlID)), item.hDC, item.rcItem.left,
                       item.rcItem.top, ILD_TRANSPARENT);
    }
    return 0;
}

LRESULT DrawPinButton(HWND window, const DRAWITEMSTRUCT& item)
{
    const CAppColorTheme* theme = ThemeOf(window);
    if (theme == nullptr) {
        return 0;
    }
    FillRect(item.hDC, &item.rcItem, theme->headerBackBrush);
    if (g_imlPin != nullptr) {
        // In the pin the user data means "on top", not hover. Do not subclass the pin with
        // ImageButtonProc, which would overwrite that flag.
        const bool onTop = GetWindowLongPtrW(item.hwndItem, GWLP_USERDATA) != 0;
        ImageList_Draw(g_imlPin, PinCellOf(onTop), item.hDC, item.rcItem.left, item.rcItem.top, ILD_TRANSPARENT);
    }
    return 0;
}

LRESULT DrawLogItem(HWND window, const DRAWITEMSTRUCT& item)
{
    // The row's item data is a pointer to its LogEntry, so the entry must live as long as the row.
    const auto* entry = reinterpret_cast<const LogEntry*>(item.itemData);
    // An empty list box still asks for a focus item with ID -1; there is nothing to draw for it.
    if (ThemeOf(window) == nullptr || entry == nullptr || item.itemID == static_cast<UINT>(-1)) {
        return 0;
    }
    // Formatting can throw, so it comes before any change to the device context.
    const std::wstring line = FormatLogLine(*entry);
    HDC dc = item.hDC;
    // The list box redraws an item alone when the focus moves (ODA_FOCUS), without erasing it first:
    // anti-aliased text drawn over itself would turn bold.
    FillRect(dc, &item.rcItem, GetSysColorBrush(COLOR_WINDOW));
    const int previousMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF previousColor = SetTextColor(dc, LogLineColor(entry->kind));
    {
        ScopedSelect font(dc, g_fontText);
        RECT box = item.rcItem;
        box.left += kLogIndent;
        // DT_NOPREFIX keeps an ampersand in the log text from turning into an underline.
        DrawTextW(dc, line.c_str(), static_cast<int>(line.size()), &box, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    // The context belongs to the list box, so its colour and mode are put back for whatever is
    // drawn next.
    SetTextColor(dc, previousColor);
    SetBkMode(dc, previousMode);
    return 1;
}

} // namespace

std::wstring FormatLogLine(const LogEntry& entry)
{
    const SYSTEMTIME& t = entry.time;
    // With a four-digit year the stamp takes 22 characters, which leaves 1001 of the 1023 for the
    // text.
    return FormatLogLineAt(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, entry.text);
}

COLORREF LogLineColor(std::int32_t kind) noexcept
{
    const PaletteColor color = LogKindColor(kind);
    return RGB(color.red, color.green, color.blue);
}

LRESULT CALLBACK ImageButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_MOUSEMOVE:
        // Only the first move after entering gets in. Leave tracking ends once WM_MOUSELEAVE is
        // delivered, so clearing the flag there lets the next entry ask for it again.
        if (GetWindowLongPtrW(button, GWLP_USERDATA) == 0) {
            SetWindowLongPtrW(button, GWLP_USERDATA, 1);
            TRACKMOUSEEVENT track{};
            track.cbSize = sizeof(track);
            track.dwFlags = TME_LEAVE;
            track.hwndTrack = button;
            track.dwHoverTime = 0;
            (void)TrackMouseEvent(&track);
            InvalidateRect(button, nullptr, TRUE);
        }
        break;
    case WM_MOUSELEAVE:
        SetWindowLongPtrW(button, GWLP_USERDATA, 0);
        InvalidateRect(button, nullptr, TRUE);
        break;
    default:
        break;
    }
    // Mouse messages come here too, so the button keeps its normal click behaviour.
    auto previous = reinterpret_cast<WNDPROC>(GetPropW(button, kOldButtonProcProperty));
    if (previous == nullptr) {
        return DefWindowProcW(button, message, wParam, lParam);
    }
    return CallWindowProcW(previous, button, message, wParam, lParam);
}

// Call this once per button: a second call would store ImageButtonProc as its own predecessor, and
// forwarding would never end.
void SubclassImageButton(HWND button)
{
    if (button == nullptr) {
        return;
    }
    // The old procedure is stored before the new one is installed, so no message can find it missing.
    auto previous = reinterpret_cast<HANDLE>(GetWindowLongPtrW(button, GWLP_WNDPROC));
    SetPropW(button, kOldButtonProcProperty, previous);
    SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ImageButtonProc));
    SetWindowLongPtrW(button, GWLP_USERDATA, 0);
}

void RestoreImageButton(HWND button)
{
    if (button == nullptr) {
        return;
    }
    // A button that was never subclassed has no stored procedure and is left as it is.
    if (HANDLE previous = GetPropW(button, kOldButtonProcProperty)) {
        SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    }
}

LRESULT OnDrawItem(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    if (item != nullptr) {
        switch (item->CtlID) {
        case IDC_ALWAYS_ON_TOP:
            return DrawPinButton(window, *item);
        case IDC_LOG_LIST:
            // An exception must not escape through the system code that called the window
            // procedure.
            try {
                return DrawLogItem(window, *item);
            } catch (...) {
                return 0; // formatting ran out of memory: the item stays blank
            }
        case IDM_START_SERVER:
        case IDM_STOP_SERVER:
            return DrawImageButton(window, *item);
        default:
            break;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT OnMeasureItem(HWND /*window*/, LPARAM lParam)
{
    auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    if (item == nullptr || item->CtlID != IDC_LOG_LIST) {
        return FALSE;
    }
    // A fixed pixel height, not derived from the font; DrawLogItem centres the line within it.
    item->itemHeight = kLogItemHeight;
    return TRUE;
}
