#include "ui/linux/MainPaint.h"

#include "app/AppGlobals.h"
#include "app/linux/MainWindow.h"
#include "ui/Palette.h"
#include "ui/linux/ColorTheme.h"
#include "ui/linux/Images.h"
#include "ui/linux/OwnerDraw.h"
#include "ui/linux/QrPanel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <exception>

QFont* g_fontTitle = nullptr;
QFont* g_fontText = nullptr;

namespace {

struct Card {
    QRect bounds;
    QBrush CAppColorTheme::*brush;
    QPen CAppColorTheme::*pen;
};

constexpr int kCardCorner = 18;
constexpr int kHeaderCorner = 4;

// Left, top, right and bottom as on Win32; each covers right - left by bottom - top pixels.
const Card kCards[] = {
    {QRect(QPoint(16, 96), QPoint(254, 295)), &CAppColorTheme::serverCardBackBrush,
     &CAppColorTheme::serverCardBorderPen},
    {QRect(QPoint(271, 96), QPoint(509, 295)), &CAppColorTheme::optionsCardBackBrush,
     &CAppColorTheme::optionsCardBorderPen},
    {QRect(QPoint(526, 96), QPoint(763, 295)), &CAppColorTheme::qrCardBackBrush, &CAppColorTheme::qrCardBorderPen},
    {QRect(QPoint(16, 310), QPoint(763, 501)), &CAppColorTheme::logsCardBackBrush,
     &CAppColorTheme::logsCardBorderPen},
};

QFont MakeFont(int pixels, int weight)
{
    QFont font;
    // fontconfig turns Segoe UI into the system's sans-serif where it is missing; DejaVu Sans is the one
    // the program's packages install.
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// A band or card: filled, with a one-pixel outline, over box with elliptic corners corner x corner.
void DrawRoundedBox(QPainter& painter, const QRect& box, int corner, const QBrush& brush, const QPen& pen)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Through the pixels' centres, so the outline covers the box's edge pixels exactly.
    path.addRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), corner / 2.0, corner / 2.0);
    painter.fillPath(path, brush);
    painter.strokePath(path, pen);
    painter.restore();
}

void PaintOptionsCard(QPainter& painter, const CAppColorTheme& theme)
{
    painter.save();
    SelectFont(painter, g_fontTitle);
    SetTextColors(painter, theme.captionText, theme.optionsCardBack);
    DrawLabel(painter, 287, 102, L"Options");
    SetTextColors(painter, theme.optionText, theme.optionsCardBack);
    SelectFont(painter, g_fontText);
    DrawLabel(painter, 287, 138, L"TRANSMISSION");
    DrawLabel(painter, 287, 216, L"STARTUP");
    painter.restore();
}

void PaintLogsCaption(QPainter& painter, const CAppColorTheme& theme)
{
    painter.save();
    SelectFont(painter, g_fontTitle);
    SetTextColors(painter, theme.captionText, theme.logsCardBack);
    DrawLabel(painter, 32, 318, L"Logs");
    painter.restore();
}

// The platform layer's notice: red like an error line of the log when it tells a problem, else in the
// colour of a status line; on a white strip so that it reads in both themes, cut to the strip's width.
void PaintSessionNotice(MainWindow& window, QPainter& painter)
{
    if (window.sessionNotice.empty()) {
        return;
    }
    const QColor color = LogLineColor(window.sessionNoticeIsProblem ? 3 : 1);
    DrawRoundedBox(painter, kSessionNoticeArea, 8, QBrush(Qt::white), QPen(color, 0));
    painter.save();
    SelectFont(painter, g_fontText);
    painter.setPen(color);
    const QRect textArea = kSessionNoticeArea.adjusted(8, 0, -8, 0);
    const QString mark = window.sessionNoticeIsProblem ? QStringLiteral("\u25B2 ") : QStringLiteral("\u2713 ");
    const QString text = mark + QString::fromStdWString(window.sessionNotice);
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(text, Qt::ElideRight, textArea.width()));
    painter.restore();
}

} // namespace

void CreateFonts()
{
    g_fontTitle = new QFont(MakeFont(19, 700));
    g_fontText = new QFont(MakeFont(15, 400));
}

void DeleteFonts()
{
    delete g_fontTitle;
    g_fontTitle = nullptr;
    delete g_fontText;
    g_fontText = nullptr;
}

StatusLook StatusLookOf(ServerState state) noexcept
{
    const StatusWords words = StatusWordsOf(state);
    return {words.text, QColor(words.color.red, words.color.green, words.color.blue)};
}

void SelectFont(QPainter& painter, const QFont* font)
{
    if (font != nullptr) {
        painter.setFont(*font);
    }
}

void SetTextColors(QPainter& painter, const QColor& text, const QColor& back)
{
    painter.setPen(text);
    painter.setBackground(back);
}

void DrawLabel(QPainter& painter, int x, int y, const std::wstring& text)
{
    const QString line = QString::fromStdWString(text);
    const QFontMetrics metrics = painter.fontMetrics();
    const int width = metrics.horizontalAdvance(line);
    // Each text stands on a box of its background colour, as text drawn opaque does on Win32.
    painter.fillRect(QRect(x, y, width, metrics.height()), painter.background());
    painter.drawText(QRect(x, y, width + 4, metrics.height() + 4),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
}

void PaintHeader(QPainter& painter, const QRect& client, const CAppColorTheme& theme)
{
    DrawRoundedBox(painter, QRect(QPoint(2, 1), QPoint(client.right() - 2, 83)), kHeaderCorner,
                   theme.headerBackBrush, theme.headerBorderPen);

    // A theme without its own logo would look broken, so one missing logo means no logo at all.
    if (g_logoLight != nullptr && g_logoDark != nullptr) {
        const QImage* logo = theme.themeMode == ThemeDark ? g_logoDark : g_logoLight;
        painter.drawImage(QPoint(16, 6), *logo);
    }

    painter.save();
    SelectFont(painter, g_fontText);
    SetTextColors(painter, theme.plainText, theme.headerBack);
    DrawLabel(painter, 700, 52, g_versionText);
    painter.restore();
}

void PaintServerCard(MainWindow& window, QPainter& painter, const CAppColorTheme& theme)
{
    painter.save();
    SelectFont(painter, g_fontTitle);
    SetTextColors(painter, theme.captionText, theme.serverCardBack);
    DrawLabel(painter, 32, 102, L"Server");

    StatusLook status{L"", theme.plainText};
    if (window.core != nullptr && window.core->readServer) {
        status = StatusLookOf(window.core->readServer().state);
    }

    SetTextColors(painter, theme.fieldLabelText, theme.serverCardBack);
    SelectFont(painter, g_fontText);
    DrawLabel(painter, 32, 138, L"STATUS");
    DrawLabel(painter, 32, 167, L"PORT");
    DrawLabel(painter, 32, 198, L"ROOT");
    // While texts are typed the status tells how far, so the user sees why the PC is busy.
    if (!g_typingStatus.empty()) {
        SetTextColors(painter, StatusLookOf(ServerState::Running).color, theme.serverCardBack);
        DrawLabel(painter, 106, 138, g_typingStatus);
    } else {
        SetTextColors(painter, status.color, theme.serverCardBack);
        DrawLabel(painter, 106, 138, status.text);
    }
    painter.restore();
}

void RenderMainWindow(MainWindow& window, QPainter& painter, const QRect& client, const CAppColorTheme& theme)
{
    painter.fillRect(client, theme.windowBackBrush);
    painter.save();
    SelectFont(painter, g_fontText);
    SetTextColors(painter, theme.plainText, theme.windowBack);
    DrawLabel(painter, 640, 509, L"DarkMode");
    painter.restore();
    PaintHeader(painter, client, theme);
    for (const Card& card : kCards) {
        DrawRoundedBox(painter, card.bounds, kCardCorner, theme.*card.brush, theme.*card.pen);
    }
    PaintServerCard(window, painter, theme);
    PaintOptionsCard(painter, theme);
    PaintQrCard(window, painter, theme);
    PaintLogsCaption(painter, theme);
    PaintSessionNotice(window, painter);
}

void PaintMainWindow(MainWindow& window)
{
    const CAppColorTheme* theme = window.theme;
    if (theme == nullptr) {
        return;
    }
    QPainter painter(&window);
    try {
        RenderMainWindow(window, painter, window.rect(), *theme);
    } catch (const std::exception&) {
        // Only a failed string allocation can get here; what was drawn stays.
    }
}
