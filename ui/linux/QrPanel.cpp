#include "ui/linux/QrPanel.h"

#include "app/AppGlobals.h"
#include "app/linux/MainWindow.h"
#include "ui/linux/ColorTheme.h"
#include "ui/linux/MainPaint.h"
#include "ui/QrMatrix.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// The code area (ui/QrMatrix.h) lies inside a white plate one pixel larger on every side.
const QRect kPlate(QPoint(588, 134), QPoint(697, 243));
constexpr int kPlateCorner = 12;
const QRect kAddressBox(QPoint(527, 250), QPoint(761, 289));
const QRect kHintBox(QPoint(542, 137), QPoint(723, 293));
const QColor kPlateOutline(128, 128, 128);
constexpr wchar_t kHint[] = L"Displays a QR code when the server is running.";
constexpr wchar_t kNoAddress[] = L"No network address";

void DrawHint(QPainter& painter, const wchar_t* text)
{
    painter.drawText(kHintBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QString::fromWCharArray(text));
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
    plate.addRoundedRect(QRectF(kPlate).adjusted(0.5, 0.5, -0.5, -0.5), kPlateCorner / 2.0, kPlateCorner / 2.0);
    painter.fillPath(plate, Qt::white);
    painter.strokePath(plate, QPen(kPlateOutline, 0));
    painter.restore();

    for (const auto& [left, top] : squares.dark) {
        painter.fillRect(QRect(left, top, squares.scale, squares.scale), Qt::black);
    }
}

void PaintQrCard(MainWindow& window, QPainter& painter, const CAppColorTheme& theme)
{
    painter.save();
    SelectFont(painter, g_fontTitle);
    SetTextColors(painter, theme.captionText, theme.qrCardBack);
    DrawLabel(painter, 542, 102, L"QR code");

    SetTextColors(painter, theme.qrCardText, theme.qrCardBack);
    if (window.core != nullptr && window.core->readServer) {
        const bool running = window.core->readServer().state == ServerState::Running;
        SelectFont(painter, g_fontText);
        if (running && g_connectionUrl.empty()) {
            // Running, but this PC has no address a phone could reach: say so instead of showing a code.
            DrawHint(painter, kNoAddress);
        } else if (running) {
            DrawQrCode(painter);
            painter.drawText(kAddressBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                             QString::fromStdWString(g_serverAddress));
        } else {
            DrawHint(painter, kHint);
        }
    }
    painter.restore();
}
