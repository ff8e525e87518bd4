/*
 * Runs an animated on/off switch as a Win32 window class painted with GDI+. Each switch's state
 * record hangs on its window, where the handlers reach it through StateOf. A button release flips
 * the record and starts a timer, each tick moves the knob one step, and both invalidate the window
 * so that WM_PAINT redraws it. The class must be registered before a switch is created, and GDI+
 * started before the first paint.
 */
#include "ui/ToggleSwitch.h"

#include "ui/GdiHelpers.h"

#include <objidl.h>
#include <gdiplus.h>

namespace {

constexpr wchar_t kToggleSwitchClass[] = L"ToggleSwitch";

Gdiplus::Color ColorOf(SwitchColor color)
{
    return Gdiplus::Color(color.alpha, color.red, color.green, color.blue);
}

// Null until the parent has attached the record and again after WM_DESTROY, so handlers must cope
// with null.
ToggleSwitchState* StateOf(HWND window)
{
    return reinterpret_cast<ToggleSwitchState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

Gdiplus::Color Opaque(COLORREF color)
{
    return Gdiplus::Color(255, GetRValue(color), GetGValue(color), GetBValue(color));
}

void DrawSwitch(HDC dc, const ToggleSwitchState& state, int width, int height)
{
    Gdiplus::Graphics graphics(dc);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);

    const auto w = static_cast<Gdiplus::REAL>(width);
    const auto h = static_cast<Gdiplus::REAL>(height);

    // Capsule: left half-circle, top edge, right half-circle, bottom edge.
    Gdiplus::SolidBrush trackBrush(state.isOn ? Opaque(state.onColor) : ColorOf(kOffTrackColor));
    Gdiplus::GraphicsPath track(Gdiplus::FillModeAlternate);
    // Angles run clockwise from the right, so this arc goes from the bottom over the left to the
    // top; the next one starts at the top, and the path joins the two by itself.
    track.AddArc(0.5f, 0.5f, h - 1, h - 1, 90, 180);
    track.AddArc(w - h + 0.5f, 0.5f, h - 1, h - 1, 270, 180);
    track.CloseFigure();
    graphics.FillPath(&trackBrush, &track);

    // For a 50 x 24 switch this runs from 2 (off) to 26 (on).
    const Gdiplus::REAL knobX = KnobLeft<Gdiplus::REAL>(w, h, state.position);

    Gdiplus::SolidBrush shadowBrush(ColorOf(kKnobShadowColor));
    graphics.FillEllipse(&shadowBrush, knobX + 1, 2.0f, h - 2, h - 2);

    Gdiplus::SolidBrush knobBrush(Opaque(state.knobColor));
    graphics.FillEllipse(&knobBrush, knobX + 0.5f, 1.5f, h - 3, h - 3);

    // Mark and track colour follow isOn, not position, so they change at the click while the knob
    // is still sliding.
    if (state.isOn) {
        Gdiplus::Pen markPen(ColorOf(kOnMarkColor), 1.5f);
        graphics.DrawLine(&markPen, 11.0f, 9.0f, 11.0f, h - 9);
    }
    // The graphics object is destroyed here, which flushes it before the caller copies the bitmap.
}

void OnLeftButtonUp(HWND window)
{
    if (ToggleSwitchState* state = StateOf(window)) {
        FlipToggleSwitch(*state);
        // Setting a timer ID already in use replaces that timer, so a click during a slide adds no
        // second one. A full slide takes ten ticks.
        SetTimer(window, kToggleSwitchTimerId, kToggleSwitchTimerPeriod, nullptr);
        InvalidateRect(window, nullptr, FALSE);
    }
    // Sent after the flip, so the parent already sees the new state.
    SendMessageW(GetParent(window), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), BN_CLICKED),
                 reinterpret_cast<LPARAM>(window));
}

void OnTimer(HWND window)
{
    ToggleSwitchState* state = StateOf(window);
    if (state == nullptr) {
        return;
    }
    const bool arrived = StepToggleSwitch(*state);
    // Needed on the last tick too, or the knob's final position would not be drawn.
    InvalidateRect(window, nullptr, FALSE);
    if (arrived) {
        KillTimer(window, kToggleSwitchTimerId);
    }
}

void OnDestroy(HWND window)
{
    KillTimer(window, kToggleSwitchTimerId);
    // The record must come from plain new, and the parent must not free it as well.
    delete StateOf(window);
    // Messages that still arrive after WM_DESTROY then find null instead of the freed record.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
}

} // namespace

bool RegisterToggleSwitchClass(HINSTANCE instance)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = 0;
    windowClass.lpfnWndProc = ToggleSwitchProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_HAND);
    windowClass.lpszClassName = kToggleSwitchClass;
    if (RegisterClassExW(&windowClass) != 0) {
        return true;
    }
    // A second main window in the same process (tests) finds the class already there: same procedure.
    return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void PaintToggleSwitch(HWND window)
{
    PAINTSTRUCT paint;
    // Runs even without a record, as BeginPaint validates the window; otherwise WM_PAINT would
    // keep coming.
    HDC dc = BeginPaint(window, &paint);
    const ToggleSwitchState* state = StateOf(window);
    if (state != nullptr && dc != nullptr) {
        RECT client;
        GetClientRect(window, &client);
        const int width = client.right;
        const int height = client.bottom;
        MemoryDC buffer(dc, width, height);
        if (buffer.valid()) {
            ScopedGdiObject<HBRUSH> backBrush(CreateSolidBrush(state->backColor));
            FillRect(buffer.get(), &client, backBrush.get());
            DrawSwitch(buffer.get(), *state, width, height);
            BitBlt(dc, 0, 0, width, height, buffer.get(), 0, 0, SRCCOPY);
        }
    }
    EndPaint(window, &paint);
}

LRESULT CALLBACK ToggleSwitchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return 0; // the parent attaches the state record after creation
    case WM_DESTROY:
        OnDestroy(window);
        return 0;
    case WM_PAINT:
        PaintToggleSwitch(window);
        return 0;
    case WM_ERASEBKGND:
        // Claims the erase as done: painting covers the whole client area, so erasing first would
        // only flicker.
        return 1;
    case WM_TIMER:
        OnTimer(window);
        return 0;
    case WM_LBUTTONUP:
        OnLeftButtonUp(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}
