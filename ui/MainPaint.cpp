#include "ui/MainPaint.h"

#include "app/AppGlobals.h"
#include "server/SimpleHttpServer.h"
#include "ui/ColorTheme.h"
#include "ui/Palette.h"
#include "ui/GdiHelpers.h"
#include "ui/Images.h"
#include "ui/QrPanel.h"

HFONT g_fontTitle = nullptr;
HFONT g_fontText = nullptr;

namespace {

struct Card {
    RECT bounds;
    HBRUSH CAppColorTheme::*brush;
    HPEN CAppColorTheme::*pen;
};

constexpr int kCardCorner = 18;
constexpr int kHeaderCorner = 4;

const Card kCards[] = {
    {{16, 96, 255, 296}, &CAppColorTheme::serverCardBackBrush, &CAppColorTheme::serverCardBorderPen},
    {{271, 96, 510, 296}, &CAppColorTheme::optionsCardBackBrush, &CAppColorTheme::optionsCardBorderPen},
    {{526, 96, 764, 296}, &CAppColorTheme::qrCardBackBrush, &CAppColorTheme::qrCardBorderPen},
    {{16, 310, 764, 502}, &CAppColorTheme::logsCardBackBrush, &CAppColorTheme::logsCardBorderPen},
};

HFONT CreateSegoeFont(int points, int logPixelsY, int weight)
{
    return CreateFontW(-MulDiv(points, logPixelsY, 72), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_NATURAL_QUALITY, 0, L"Segoe UI");
}

void DeleteFont(HFONT& font)
{
    if (font != nullptr) {
        (void)DeleteObject(font);
        font = nullptr;
    }
}

void DrawRoundedBox(HDC dc, const RECT& box, int corner, HBRUSH brush, HPEN pen)
{
    ScopedSelect brushSelection(dc, brush);
    ScopedSelect penSelection(dc, pen);
    RoundRect(dc, box.left, box.top, box.right, box.bottom, corner, corner);
}

void PaintOptionsCard(HDC dc, const CAppColorTheme& theme)
{
    ScopedSelect titleFont(dc, g_fontTitle);
    ScopedTextColors colors(dc, theme.captionText, theme.optionsCardBack);
    DrawLabel(dc, 287, 102, L"Options");
    SetTextColor(dc, theme.optionText);
    ScopedSelect textFont(dc, g_fontText);
    DrawLabel(dc, 287, 138, L"TRANSMISSION");
    DrawLabel(dc, 287, 216, L"STARTUP");
}

void PaintLogsCaption(HDC dc, const CAppColorTheme& theme)
{
    ScopedSelect titleFont(dc, g_fontTitle);
    ScopedTextColors colors(dc, theme.captionText, theme.logsCardBack);
    DrawLabel(dc, 32, 318, L"Logs");
}

} // namespace

void CreateFonts(HWND window)
{
    int logPixelsY = 96;
    {
        ScopedWindowDC dc(window);
        if (dc.get() != nullptr) {
            logPixelsY = GetDeviceCaps(dc.get(), LOGPIXELSY);
        }
    }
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
    const StatusWords words = StatusWordsOf(state);
    return {words.text, RGB(words.color.red, words.color.green, words.color.blue)};
}

void DrawLabel(HDC dc, int x, int y, const std::wstring& text)
{
    SIZE extent{};
    (void)GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    RECT box{x, y, x + extent.cx + 4, y + extent.cy + 4};
    DrawTextW(dc, text.c_str(), -1, &box, DT_SINGLELINE | DT_END_ELLIPSIS);
}

void PaintHeader(HDC dc, const RECT& client, const CAppColorTheme& theme)
{
    DrawRoundedBox(dc, RECT{2, 1, client.right - 2, 84}, kHeaderCorner, theme.headerBackBrush,
                   theme.headerBorderPen);

    // A theme without its own logo would look broken, so one missing logo means no logo at all.
    if (g_logoLight != nullptr && g_logoDark != nullptr) {
        Gdiplus::Bitmap* logo = theme.themeMode == ThemeDark ? g_logoDark : g_logoLight;
        Gdiplus::Graphics graphics(dc);
        graphics.DrawImage(logo, 16, 6, static_cast<INT>(logo->GetWidth()), static_cast<INT>(logo->GetHeight()));
    }

    ScopedSelect font(dc, g_fontText);
    ScopedTextColors colors(dc, theme.plainText, theme.headerBack);
    DrawLabel(dc, 700, 52, g_versionText);
}

void PaintServerCard(HWND window, HDC dc, const CAppColorTheme& theme)
{
    ScopedSelect titleFont(dc, g_fontTitle);
    ScopedTextColors colors(dc, theme.captionText, theme.serverCardBack);
    DrawLabel(dc, 32, 102, L"Server");

    StatusLook status{L"", theme.plainText};
    if (const auto* server = static_cast<const CSimpleHttpServer*>(GetPropW(window, kServerProperty))) {
        status = StatusLookOf(server->GetState());
    }

    SetTextColor(dc, theme.fieldLabelText);
    ScopedSelect textFont(dc, g_fontText);
    DrawLabel(dc, 32, 138, L"STATUS");
    DrawLabel(dc, 32, 167, L"PORT");
    DrawLabel(dc, 32, 198, L"ROOT");
    // While texts are typed the status tells how far, so the user sees why the PC is busy.
    if (!g_typingStatus.empty()) {
        SetTextColor(dc, StatusLookOf(ServerState::Running).color);
        DrawLabel(dc, 106, 138, g_typingStatus);
        return;
    }
    SetTextColor(dc, status.color);
    DrawLabel(dc, 106, 138, status.text);
}

void RenderMainWindow(HWND window, HDC dc, const RECT& client, const CAppColorTheme& theme)
{
    FillRect(dc, &client, theme.windowBackBrush);
    {
        ScopedSelect font(dc, g_fontText);
        ScopedTextColors colors(dc, theme.plainText, theme.windowBack);
        DrawLabel(dc, 640, 509, L"DarkMode");
        PaintHeader(dc, client, theme);
    }
    for (const Card& card : kCards) {
        DrawRoundedBox(dc, card.bounds, kCardCorner, theme.*card.brush, theme.*card.pen);
    }
    PaintServerCard(window, dc, theme);
    PaintOptionsCard(dc, theme);
    PaintQrCard(window, dc, theme);
    PaintLogsCaption(dc, theme);
}

LRESULT PaintMainWindow(HWND window)
{
    PAINTSTRUCT paint;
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
            BitBlt(dc, 0, 0, client.right, client.bottom, buffer.get(), 0, 0, SRCCOPY);
        }
    }
    EndPaint(window, &paint);
    return 0;
}
