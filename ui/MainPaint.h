// Painting of the main window: header band, the four cards, captions, labels and status value.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

struct CAppColorTheme;
enum class ServerState : std::int32_t;

extern HFONT g_fontTitle;
extern HFONT g_fontText;

// "Segoe UI" 14 pt bold and 11 pt normal, sized with the window's LOGPIXELSY.
void CreateFonts(HWND window);
void DeleteFonts();

// WM_PAINT of the main window; double-buffered. Returns 0.
LRESULT PaintMainWindow(HWND window);
// Everything PaintMainWindow draws, into dc (the off-screen buffer) over the whole client rectangle.
void RenderMainWindow(HWND window, HDC dc, const RECT& client, const CAppColorTheme& theme);
// One line of text with the font and colours selected into dc.
void DrawLabel(HDC dc, int x, int y, const std::wstring& text);
void PaintHeader(HDC dc, const RECT& client, const CAppColorTheme& theme);
void PaintServerCard(HWND window, HDC dc, const CAppColorTheme& theme);

// The Server card's status value for a state: a symbol, a space and the state's name, in a colour that
// does not follow the theme.
struct StatusLook {
    const wchar_t* text;
    COLORREF color;
};
[[nodiscard]] StatusLook StatusLookOf(ServerState state) noexcept;
