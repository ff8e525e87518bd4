/*
 * Draws the content of the QR card onto a box the layout has already painted. PaintQrCard writes
 * the caption, then lets the server's state and the presence of a URL choose between a hint, a
 * message, or the code with its address. DrawInBox relies on the text colours PaintQrCard has set.
 */
#include "ui/QrPanel.h"

#include "app/AppGlobals.h"
#include "app/Presentation.h"
#include "server/SimpleHttpServer.h"
#include "ui/ColorTheme.h"
#include "ui/GdiHelpers.h"
#include "ui/Layout.h"
#include "ui/MainPaint.h"
#include "ui/PaintLayout.h"
#include "ui/QrMatrix.h"

namespace {

void DrawInBox(HDC dc, const wchar_t* text, const LayoutRect& bounds, UINT format)
{
    ScopedSelect textFont(dc, g_fontText);
    RECT box = ToRect(bounds);
    DrawTextW(dc, text, -1, &box, format);
}

} // namespace

void DrawQrCode(HDC dc)
{
    // Nothing for no URL or one too long for any version (or no memory); the address still shows.
    const QrSquares squares = LayOutQrCode(g_connectionUrl);
    if (!squares.encoded) {
        return;
    }
    // Declared before the selection that uses it, so it is destroyed after it: GDI cannot delete a
    // pen that is still selected.
    ScopedGdiObject<HPEN> platePen(
        CreatePen(PS_SOLID, 0, RGB(kQrPlateOutline.red, kQrPlateOutline.green, kQrPlateOutline.blue)));
    ScopedSelect plateBrush(dc, GetStockObject(WHITE_BRUSH));
    ScopedSelect plateOutline(dc, platePen.get());
    RoundRect(dc, kQrPlate.left, kQrPlate.top, kQrPlate.right, kQrPlate.bottom, kQrPlateCorner, kQrPlateCorner);

    ScopedSelect moduleBrush(dc, GetStockObject(BLACK_BRUSH));
    ScopedSelect moduleOutline(dc, GetStockObject(BLACK_PEN));
    for (const auto& [left, top] : squares.dark) {
        // Rectangle leaves out its right and bottom edges, so neighbours meet without overlap:
        // left 600 with scale 3 covers pixels 600 to 602.
        Rectangle(dc, left, top, left + squares.scale, top + squares.scale);
    }
}

void PaintQrCard(HWND window, HDC dc, const CAppColorTheme& theme)
{
    ScopedSelect titleFont(dc, g_fontTitle);
    ScopedTextColors colors(dc, theme.captionText, theme.qrCardBack);
    DrawLabel(dc, kQrCaption.x, kQrCaption.y, kQrCaption.text);

    SetTextColor(dc, theme.qrCardText);
    // Stays empty without a server, and then the card shows only its caption.
    std::optional<ServerState> state;
    if (const auto* server = static_cast<const CSimpleHttpServer*>(GetPropW(window, kServerProperty))) {
        state = server->GetState();
    }
    switch (QrCardContentOf(state, g_connectionUrl.empty())) {
    case QrCardContent::Nothing:
        break;
    case QrCardContent::Hint:
        DrawInBox(dc, kQrHint, kQrHintBox, DT_WORDBREAK | DT_END_ELLIPSIS);
        break;
    case QrCardContent::NoAddress:
        DrawInBox(dc, kNoNetworkAddress, kQrHintBox, DT_WORDBREAK | DT_END_ELLIPSIS);
        break;
    case QrCardContent::Code:
        DrawQrCode(dc);
        DrawInBox(dc, g_serverAddress.c_str(), kQrAddressBox, DT_CENTER | DT_SINGLELINE);
        break;
    }
}
