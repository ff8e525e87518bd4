/*
 * Paints the main window with GDI by lending a GdiCanvas to the layout templates, which choose
 * what is drawn, where and in what order. A WM_PAINT runs from PaintMainWindow through
 * RenderMainWindow into PaintMainLayout, and reaches the screen as one copy of an off-screen
 * buffer. Theme and server are looked up as window properties, so a paint copes with either being
 * absent. The two font globals are shared with the log list and the QR card, and CreateFonts has
 * to fill them before text shows in the intended type.
 */
#include "ui/MainPaint.h"

#include "app/AppGlobals.h"
#include "server/SimpleHttpServer.h"
#include "ui/ColorTheme.h"
#include "ui/GdiHelpers.h"
#include "ui/Images.h"
#include "ui/PaintLayout.h"
#include "ui/Palette.h"
#include "ui/QrPanel.h"

HFONT g_fontTitle = nullptr;
HFONT g_fontText = nullptr;

namespace {

HFONT CreateSegoeFont(int points, int logPixelsY, int weight)
{
    // The minus sign asks for a character height rather than a cell height. At 96 pixels per inch,
    // 14 points become -19 and 11 points -15.
    return CreateFontW(-MulDiv(points, logPixelsY, 72), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_NATURAL_QUALITY, 0, L"Segoe UI");
}

void DeleteFont(HFONT& font)
{
    if (font != nullptr) {
        (void)DeleteObject(font);
        // Cleared so that a repeated DeleteFonts skips a handle that is already gone.
        font = nullptr;
    }
}

HFONT FontOf(TextFont font)
{
    return font == TextFont::Title ? g_fontTitle : g_fontText;
}

// The layout's drawing interface (ui/PaintLayout.h) over a GDI device context.
class GdiCanvas {
  public:
    // The theme is kept by reference and must outlive the canvas.
    GdiCanvas(HWND window, HDC dc, const RECT& client, const CAppColorTheme& theme)
        : window_(window), dc_(dc), client_(client), theme_(theme)
    {
    }

    [[nodiscard]] COLORREF Ink(PaletteEntry entry) const { return theme_.ColorOf(entry); }
    [[nodiscard]] static COLORREF Ink(PaletteColor color) { return RGB(color.red, color.green, color.blue); }

    void FillWindow() { FillRect(dc_, &client_, theme_.windowBackBrush); }

    void RoundedBox(const LayoutRect& box, int corner, Surface surface)
    {
        ScopedSelect brush(dc_, theme_.BrushOf(surface));
        ScopedSelect pen(dc_, theme_.PenOf(surface));
        RoundRect(dc_, box.left, box.top, box.right, box.bottom, corner, corner);
    }

    void Logo(int x, int y)
    {
        // A theme without its own logo would look broken, so one missing logo means no logo at all.
        if (g_logoLight != nullptr && g_logoDark != nullptr) {
            Gdiplus::Bitmap* logo = theme_.themeMode == ThemeDark ? g_logoDark : g_logoLight;
            Gdiplus::Graphics graphics(dc_);
            // The size is passed in pixels because GDI+ would otherwise scale the logo by the
            // resolution stored in the image.
            graphics.DrawImage(logo, x, y, static_cast<INT>(logo->GetWidth()),
                               static_cast<INT>(logo->GetHeight()));
        }
    }

    [[nodiscard]] int TextWidth(const std::wstring& text, TextFont font)
    {
        // Must be the font later given to Text, since the header works out the version text's x
        // from this width.
        ScopedSelect selected(dc_, FontOf(font));
        SIZE extent{};
        (void)GetTextExtentPoint32W(dc_, text.c_str(), static_cast<int>(text.size()), &extent);
        return extent.cx;
    }

    void Text(int x, int y, const std::wstring& text, TextFont font, COLORREF color, COLORREF back)
    {
        ScopedSelect selected(dc_, FontOf(font));
        ScopedTextColors colors(dc_, color, back);
        DrawLabel(dc_, x, y, text);
    }

    [[nodiscard]] std::optional<ServerState> State() const
    {
        if (const auto* server = static_cast<const CSimpleHttpServer*>(GetPropW(window_, kServerProperty))) {
            return server->GetState();
        }
        return std::nullopt;
    }

    void QrCard() { PaintQrCard(window_, dc_, theme_); }

  private:
    HWND window_;
    HDC dc_;
    RECT client_;
    const CAppColorTheme& theme_;
};

} // namespace

void CreateFonts(HWND window)
{
    // Used when no window DC can be had.
    int logPixelsY = 96;
    {
        ScopedWindowDC dc(window);
        if (dc.get() != nullptr) {
            logPixelsY = GetDeviceCaps(dc.get(), LOGPIXELSY);
        }
    }
    // Both handles are simply overwritten, so call DeleteFonts before creating them again.
    g_fontTitle = CreateSegoeFont(14, logPixelsY, FW_BOLD);
    g_fontText = CreateSegoeFont(11, logPixelsY, FW_NORMAL);
}

void DeleteFonts()
{
    DeleteFont(g_fontTitle);
    DeleteFont(g_fontText);
}

StatusLook StatusLookOf(ServerState state) noexcept
{
    // The text points to a string literal, so the caller has nothing to free.
    const StatusWords words = StatusWordsOf(state);
    return {words.text, GdiCanvas::Ink(words.color)};
}

void DrawLabel(HDC dc, int x, int y, const std::wstring& text)
{
    SIZE extent{};
    (void)GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    // Four spare pixels each way keep the end ellipsis from cutting a line that fits: text
    // measuring 60 by 15 at (10, 20) gets the box 10, 20, 74, 39.
    RECT box{x, y, x + extent.cx + 4, y + extent.cy + 4};
    DrawTextW(dc, text.c_str(), -1, &box, DT_SINGLELINE | DT_END_ELLIPSIS);
}

void PaintHeader(HDC dc, const RECT& client, const CAppColorTheme& theme)
{
    // No window is needed here, because only State and QrCard read it and the header calls
    // neither.
    GdiCanvas canvas(nullptr, dc, client, theme);
    PaintHeader(canvas, static_cast<int>(client.right), g_versionText);
}

void PaintServerCard(HWND window, HDC dc, const CAppColorTheme& theme)
{
    RECT client{};
    GetClientRect(window, &client);
    // Only the card's texts are drawn; its box comes from PaintMainLayout.
    GdiCanvas canvas(window, dc, client, theme);
    PaintServerCard(canvas, g_typingStatus);
}

void RenderMainWindow(HWND window, HDC dc, const RECT& client, const CAppColorTheme& theme)
{
    GdiCanvas canvas(window, dc, client, theme);
    PaintMainLayout(canvas, static_cast<int>(client.right), g_versionText, g_typingStatus);
}

LRESULT PaintMainWindow(HWND window)
{
    PAINTSTRUCT paint;
    // BeginPaint and EndPaint run even without a theme, since they mark the window as painted and
    // Windows would otherwise keep sending WM_PAINT.
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    const auto* theme = static_cast<const CAppColorTheme*>(GetPropW(window, kThemeProperty));
    if (theme != nullptr && dc != nullptr) {
        MemoryDC buffer(dc, client.right, client.bottom);
        if (buffer.valid()) {
            try {
                RenderMainWindow(window, buffer.get(), client, *theme);
            } catch (...) {
                // Only a failed string allocation can get here; the buffer still holds what was drawn.
            }
            // Outside the try block, so a drawing cut short still appears as far as it got.
            BitBlt(dc, 0, 0, client.right, client.bottom, buffer.get(), 0, 0, SRCCOPY);
        }
    }
    EndPaint(window, &paint);
    return 0;
}
