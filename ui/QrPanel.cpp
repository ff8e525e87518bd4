#include "ui/QrPanel.h"

#include "app/AppGlobals.h"
#include "server/SimpleHttpServer.h"
#include "ui/ColorTheme.h"
#include "ui/GdiHelpers.h"
#include "ui/MainPaint.h"

#include <qrcodegen.hpp>

#include <algorithm>

namespace {

// The code area is a 108-pixel square inside a white plate one pixel larger on every side.
constexpr int kCodeLeft = 589;
constexpr int kCodeTop = 135;
constexpr int kCodeSide = 108;
constexpr int kQuietZone = 2; // modules
constexpr RECT kPlate{588, 134, 698, 244};
constexpr int kPlateCorner = 12;
constexpr RECT kAddressBox{527, 250, 762, 290};
constexpr RECT kHintBox{542, 137, 724, 294};
constexpr wchar_t kHint[] = L"Displays a QR code when the server is running.";

} // namespace

void DrawQrCode(HDC dc)
{
    if (g_connectionUrl.empty()) {
        return;
    }
    try {
        const qrcodegen::QrCode code =
            qrcodegen::QrCode::encodeText(g_connectionUrl.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
        const int size = code.getSize();
        const int scale = std::max(1, kCodeSide / (size + 2 * kQuietZone));
        const int offset = (kCodeSide - (size + 2 * kQuietZone) * scale) / 2;

        ScopedGdiObject<HPEN> platePen(CreatePen(PS_SOLID, 0, RGB(128, 128, 128)));
        ScopedSelect plateBrush(dc, GetStockObject(WHITE_BRUSH));
        ScopedSelect plateOutline(dc, platePen.get());
        RoundRect(dc, kPlate.left, kPlate.top, kPlate.right, kPlate.bottom, kPlateCorner, kPlateCorner);

        ScopedSelect moduleBrush(dc, GetStockObject(BLACK_BRUSH));
        ScopedSelect moduleOutline(dc, GetStockObject(BLACK_PEN));
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                if (code.getModule(x, y)) {
                    const int left = kCodeLeft + offset + (x + kQuietZone) * scale;
                    const int top = kCodeTop + offset + (y + kQuietZone) * scale;
                    Rectangle(dc, left, top, left + scale, top + scale);
                }
            }
        }
    } catch (...) {
        // Data too long for any version (or no memory): no plate and no code; the address still shows.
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
        DrawTextW(dc, kNoNetworkAddress, -1, &box, DT_WORDBREAK | DT_END_ELLIPSIS);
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
