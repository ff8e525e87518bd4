// START/STOP image buttons, the pin button and the log list items, drawn by the main window's code.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QColor>
#include <QRect>

#include <cstdint>
#include <string>

class MainWindow;
class QPainter;
struct LogEntry;

// A push button that the main window draws (BS_OWNERDRAW on Win32): the image buttons and the pin.
class OwnerDrawButton : public QAbstractButton {
  public:
    OwnerDrawButton(MainWindow& owner, int id, const QString& text);

    const int id;
    // The image buttons' hover flag (0 or 1), the pin's on-top state (0 or 1).
    std::intptr_t userData = 0;
    // Set by SubclassImageButton: the pointer's moves and leaving light the button up and down.
    bool tracksHover = false;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    MainWindow& owner;
};

// What the window needs to draw one item (DRAWITEMSTRUCT on Win32).
struct DrawItem {
    int controlId = 0;
    bool disabled = false;
    bool selected = false;           // pushed down
    std::intptr_t userData = 0;      // the button's userData
    const LogEntry* entry = nullptr; // a log item's entry
    QPainter* painter = nullptr;
    QRect rect;
};

// The pointer moved over an image button (moved true) or left it: the hover picture follows.
void ImageButtonProc(OwnerDrawButton& button, bool moved);
// Lets the button track the pointer for its hover picture, starting unlit.
void SubclassImageButton(OwnerDrawButton* button);
// Ends the tracking (shutdown).
void RestoreImageButton(OwnerDrawButton* button);

// Draws one owner-drawn item by its control ID; 1 when a log item was drawn, else 0 (as on Win32).
int OnDrawItem(MainWindow& window, const DrawItem& item);
// The height of the items of an owner-drawn list: 22 for IDC_LOG_LIST; false for any other control.
bool OnMeasureItem(int controlId, int& itemHeight);

// "[YYYY/MM/DD hh:mm:ss] text", cut to 1023 characters.
[[nodiscard]] std::wstring FormatLogLine(const LogEntry& entry);
// Text colour of a log line by its kind (the same in both themes).
[[nodiscard]] QColor LogLineColor(std::int32_t kind) noexcept;

// Has the log list's items drawn by OnDrawItem, 22 pixels high.
class LogItemDelegate : public QAbstractItemDelegate {
  public:
    LogItemDelegate(MainWindow& owner, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    MainWindow& owner;
};
