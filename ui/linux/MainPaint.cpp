#include "ui/linux/MainPaint.h"

#include "app/AppGlobals.h"
#include "app/linux/MainWindow.h"
#include "ui/PaintLayout.h"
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

const QFont* FontOf(TextFont font)
{
    return font == TextFont::Title ? g_fontTitle : g_fontText;
}

// The layout's drawing interface (ui/PaintLayout.h) over a QPainter.
class QtCanvas {
  public:
    QtCanvas(MainWindow& window, QPainter& painter, const QRect& client, const CAppColorTheme& theme)
        : window_(window), painter_(painter), client_(client), theme_(theme)
    {
    }

    [[nodiscard]] QColor Ink(PaletteEntry entry) const { return theme_.ColorOf(entry); }
    [[nodiscard]] static QColor Ink(PaletteColor color) { return QColor(color.red, color.green, color.blue); }

    void FillWindow() { painter_.fillRect(client_, theme_.windowBackBrush); }

    void RoundedBox(const LayoutRect& box, int corner, Surface surface)
    {
        DrawRoundedBox(painter_, ToQRect(box), corner, theme_.BrushOf(surface), theme_.PenOf(surface));
    }

    void Logo(int x, int y)
    {
        // A theme without its own logo would look broken, so one missing logo means no logo at all.
        if (g_logoLight != nullptr && g_logoDark != nullptr) {
            const Picture* logo = theme_.themeMode == ThemeDark ? g_logoDark : g_logoLight;
            DrawPicture(painter_, *logo, QPoint(x, y));
        }
    }

    [[nodiscard]] int TextWidth(const std::wstring& text, TextFont font) const
    {
        const QFont* selected = FontOf(font);
        const QFontMetrics metrics = selected != nullptr ? QFontMetrics(*selected) : painter_.fontMetrics();
        return metrics.horizontalAdvance(QString::fromStdWString(text));
    }

    void Text(int x, int y, const std::wstring& text, TextFont font, const QColor& color, const QColor& back)
    {
        painter_.save();
        SelectFont(painter_, FontOf(font));
        SetTextColors(painter_, color, back);
        DrawLabel(painter_, x, y, text);
        painter_.restore();
    }

    [[nodiscard]] std::optional<ServerState> State() const
    {
        if (window_.core != nullptr && window_.core->readServer) {
            return window_.core->readServer().state;
        }
        return std::nullopt;
    }

    void QrCard() { PaintQrCard(window_, painter_, theme_); }

  private:
    MainWindow& window_;
    QPainter& painter_;
    QRect client_;
    const CAppColorTheme& theme_;
};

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

void PaintServerCard(MainWindow& window, QPainter& painter, const CAppColorTheme& theme)
{
    QtCanvas canvas(window, painter, window.rect(), theme);
    PaintServerCard(canvas, g_typingStatus);
}

void RenderMainWindow(MainWindow& window, QPainter& painter, const QRect& client, const CAppColorTheme& theme)
{
    QtCanvas canvas(window, painter, client, theme);
    PaintMainLayout(canvas, client.width(), g_versionText, g_typingStatus);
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
