#include "ui/linux/QrPanel.h"

#include "app/AppGlobals.h"
#include "app/linux/MainWindow.h"
#include "ui/linux/ColorTheme.h"
#include "ui/linux/MainPaint.h"

#include <QPainter>
#include <QPainterPath>

#include <qrcodegen.hpp>

#include <algorithm>
#include <exception>

namespace {

// The code area is a 108-pixel square inside a white plate one pixel larger on every side.
constexpr int kCodeLeft = 589;
constexpr int kCodeTop = 135;
constexpr int kCodeSide = 108;
constexpr int kQuietZone = 2; // modules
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
    if (g_connectionUrl.empty()) {
        return;
    }
    try {
        const qrcodegen::QrCode code =
            qrcodegen::QrCode::encodeText(g_connectionUrl.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
        const int size = code.getSize();
        const int scale = std::max(1, kCodeSide / (size + 2 * kQuietZone));
        const int offset = (kCodeSide - (size + 2 * kQuietZone) * scale) / 2;

        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(kPlate).adjusted(0.5, 0.5, -0.5, -0.5), kPlateCorner / 2.0,
                             kPlateCorner / 2.0);
        painter.fillPath(plate, Qt::white);
        painter.strokePath(plate, QPen(kPlateOutline, 0));
        painter.restore();

        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                if (code.getModule(x, y)) {
                    const int left = kCodeLeft + offset + (x + kQuietZone) * scale;
                    const int top = kCodeTop + offset + (y + kQuietZone) * scale;
                    painter.fillRect(QRect(left, top, scale, scale), Qt::black);
                }
            }
        }
    } catch (const std::exception&) {
        // Data too long for any version (or no memory): no plate and no code; the address still shows.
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
