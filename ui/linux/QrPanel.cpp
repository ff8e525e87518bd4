/*
 * Paints the card afresh from the server's state, g_connectionUrl and g_serverAddress, keeping
 * nothing between calls. PaintQrCard draws the caption, lets QrCardContentOf choose the content,
 * and calls DrawQrCode only when that is Code.
 */
#include "ui/linux/QrPanel.h"

#include "app/AppGlobals.h"
#include "app/Presentation.h"
#include "app/linux/MainWindow.h"
#include "ui/Layout.h"
#include "ui/PaintLayout.h"
#include "ui/QrMatrix.h"
#include "ui/linux/ColorTheme.h"
#include "ui/linux/MainPaint.h"

#include <QPainter>
#include <QPainterPath>

namespace {

void DrawHint(QPainter& painter, const wchar_t* text)
{
    painter.drawText(ToQRect(kQrHintBox), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     QString::fromWCharArray(text));
}

} // namespace

void DrawQrCode(QPainter& painter)
{
    // Nothing for no URL or one too long for any version (or no memory); the address still shows.
    const QrSquares squares = LayOutQrCode(g_connectionUrl);
    if (!squares.encoded) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    // The half-pixel inset runs the outline through pixel centres, which keeps it sharp under
    // antialiasing: edges at 10 and 110 become 10.5 and 109.5.
    plate.addRoundedRect(QRectF(ToQRect(kQrPlate)).adjusted(0.5, 0.5, -0.5, -0.5), kQrPlateCorner / 2.0,
                         kQrPlateCorner / 2.0);
    painter.fillPath(plate, Qt::white);
    // Pen width 0 is Qt's cosmetic pen, one pixel wide at any scale.
    painter.strokePath(plate, QPen(QColor(kQrPlateOutline.red, kQrPlateOutline.green, kQrPlateOutline.blue), 0));
    painter.restore();

    // Each pair is a square's top left pixel: at scale 4, (20, 30) fills columns 20 to 23 and rows
    // 30 to 33.
    for (const auto& [left, top] : squares.dark) {
        painter.fillRect(QRect(left, top, squares.scale, squares.scale), Qt::black);
    }
}

void PaintQrCard(MainWindow& window, QPainter& painter, const CAppColorTheme& theme)
{
    painter.save();
    SelectFont(painter, g_fontTitle);
    SetTextColors(painter, theme.captionText, theme.qrCardBack);
    DrawLabel(painter, kQrCaption.x, kQrCaption.y, kQrCaption.text);

    SetTextColors(painter, theme.qrCardText, theme.qrCardBack);
    // Stays empty without a core or a readServer to call, so QrCardContentOf can tell an unknown
    // state from a real one.
    std::optional<ServerState> state;
    if (window.core != nullptr && window.core->readServer) {
        state = window.core->readServer().state;
    }
    const QrCardContent content = QrCardContentOf(state, g_connectionUrl.empty());
    if (content != QrCardContent::Nothing) {
        SelectFont(painter, g_fontText);
    }
    switch (content) {
    case QrCardContent::Nothing:
        break;
    case QrCardContent::Hint:
        DrawHint(painter, kQrHint);
        break;
    case QrCardContent::NoAddress:
        DrawHint(painter, kNoNetworkAddress);
        break;
    case QrCardContent::Code:
        // DrawQrCode restores what it changes, so the address below still gets the card's text
        // colour and g_fontText.
        DrawQrCode(painter);
        painter.drawText(ToQRect(kQrAddressBox), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                         QString::fromStdWString(g_serverAddress));
        break;
    }
    painter.restore();
}
