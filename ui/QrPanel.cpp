#include "ui/QrPanel.h"

#include "app/AppGlobals.h"
#include "server/SimpleHttpServer.h"
#include "ui/ColorTheme.h"
#include "ui/GdiHelpers.h"
#include "ui/MainPaint.h"
#include "ui/QrMatrix.h"

namespace {

// The code area (ui/QrMatrix.h) lies inside a white plate one pixel larger on every side.
constexpr RECT kPlate{588, 134, 698, 244};
constexpr int kPlateCorner = 12;
constexpr RECT kAddressBox{527, 250, 762, 290};
constexpr RECT kHintBox{542, 137, 724, 294};
constexpr wchar_t kHint[] = L"Displays a QR code when the server is running.";
constexpr wchar_t kNoAddress[] = L"No network address";

} // namespace

void DrawQrCode(HDC dc)
{
    // Nothing for no URL or one too long for any version (or no memory); the address still shows.
    const QrSquares squares = LayOutQrCode(g_connectionUrl);
    if (!squares.encoded) {
        return;
    }
    ScopedGdiObject<HPEN> platePen(CreatePen(PS_SOLID, 0, RGB(128, 128, 128)));
    ScopedSelect plateBrush(dc, GetStockObject(WHITE_BRUSH));
    ScopedSelect plateOutline(dc, platePen.get());
    RoundRect(dc, kPlate.left, kPlate.top, kPlate.right, kPlate.bottom, kPlateCorner, kPlateCorner);

    ScopedSelect moduleBrush(dc, GetStockObject(BLACK_BRUSH));
    ScopedSelect moduleOutline(dc, GetStockObject(BLACK_PEN));
    for (const auto& [left, top] : squares.dark) {
        Rectangle(dc, left, top, left + squares.scale, top + squares.scale);
    }
}

void PaintQrCard(HWND window, HDC dc, const CAppColorTheme& theme)
{
    ScopedSelect titleFont(dc, g_fontTitle);
    ScopedTextColors colors(dc, theme.captionText, theme.qrCardBack);
    DrawLabel(dc, 542, 102, L"QR code");

    SetTextColor(dc, theme.qrCardText);
    const auto* server = static_cast<const CSimpleHttpServer*>(GetPropW(window, kServerProperty));
    if (server == nullptr) {
        return;
    }
    if (server->GetState() == ServerState::Running && g_connectionUrl.empty()) {
        // Running, but this PC has no address a phone could reach: say so instead of showing a code.
        ScopedSelect textFont(dc, g_fontText);
        RECT box = kHintBox;
        DrawTextW(dc, kNoAddress, -1, &box, DT_WORDBREAK | DT_END_ELLIPSIS);
    } else if (server->GetState() == ServerState::Running) {
        DrawQrCode(dc);
        ScopedSelect textFont(dc, g_fontText);
        RECT box = kAddressBox;
        DrawTextW(dc, g_serverAddress.c_str(), -1, &box, DT_CENTER | DT_SINGLELINE);
    } else {
        ScopedSelect textFont(dc, g_fontText);
        RECT box = kHintBox;
        DrawTextW(dc, kHint, -1, &box, DT_WORDBREAK | DT_END_ELLIPSIS);
    }
}
