// Painting of the main window: header band, the four cards, captions, labels and status value.
#pragma once

#include "app/linux/CoreLink.h"
#include "ui/Layout.h"

#include <QColor>
#include <QFont>
#include <QRect>

#include <string>

class MainWindow;
class QPainter;
struct CAppColorTheme;

extern QFont* g_fontTitle;
extern QFont* g_fontText;

// Segoe UI where it is installed, else the nearest sans-serif: 19 pixels bold and 15 pixels normal, the
// sizes 14 pt and 11 pt have at 96 DPI (Qt scales them with the screen as it scales the layout).
void CreateFonts();
void DeleteFonts();

// The main window's paint event; Qt's backing store makes it double-buffered.
void PaintMainWindow(MainWindow& window);
// Everything PaintMainWindow draws, over the whole client rectangle.
void RenderMainWindow(MainWindow& window, QPainter& painter, const QRect& client, const CAppColorTheme& theme);
// Draws the painter's texts in font; a font that was never made leaves the painter's own.
void SelectFont(QPainter& painter, const QFont* font);
// Sets the colours DrawLabel uses: the text's and the box's behind it.
void SetTextColors(QPainter& painter, const QColor& text, const QColor& back);
// One line of text with its top-left corner at (x, y), in the painter's font and colours.
void DrawLabel(QPainter& painter, int x, int y, const std::wstring& text);
void PaintServerCard(MainWindow& window, QPainter& painter, const CAppColorTheme& theme);

// A layout rectangle (right and bottom excluded) as Qt's.
[[nodiscard]] constexpr QRect ToQRect(const LayoutRect& box) noexcept
{
    return QRect(box.left, box.top, box.Width(), box.Height());
}

// The Server card's status value for a state: a symbol, a space and the state's name, in a colour that
// does not follow the theme.
struct StatusLook {
    const wchar_t* text;
    QColor color;
};
[[nodiscard]] StatusLook StatusLookOf(ServerState state) noexcept;

// Where the platform layer's session notice is drawn: the bottom band, from the Logs card's left edge to
// the "DarkMode" label.
constexpr QRect kSessionNoticeArea{16, 507, 612, 26};
