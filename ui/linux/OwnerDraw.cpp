/*
 * Two routes lead to one drawing switch: a button's paintEvent and the log delegate's paint each
 * fill a DrawItem and pass it to OnDrawItem, which picks a routine by control ID. Pointer events
 * only change the button's userData and ask for a repaint, so the picture is chosen from stored
 * state at paint time. SubclassImageButton has to run before hovering has an effect, since the
 * mouse handlers skip ImageButtonProc while tracksHover is false.
 */
#include "ui/linux/OwnerDraw.h"

#include "app/AppIds.h"
#include "app/linux/LogList.h"
#include "app/linux/MainWindow.h"
#include "ui/Palette.h"
#include "ui/linux/ColorTheme.h"
#include "ui/linux/Images.h"
#include "ui/linux/MainPaint.h"
#include "ui/OwnerDrawRules.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionViewItem>

#include <cwchar>
#include <exception>

namespace {

const ImageList* ListOf(ButtonPicture picture)
{
    return PictureList<const ImageList*>(picture, g_imlButtonNormal, g_imlButtonHover, g_imlButtonPressed,
                                         g_imlButtonDisabled);
}

int DrawImageButton(MainWindow& window, const DrawItem& item)
{
    const CAppColorTheme* theme = window.theme;
    if (theme == nullptr) {
        return 0;
    }
    item.painter->fillRect(item.rect, theme->serverCardBackBrush);
    // Nonzero userData means hovered here, while DrawPinButton reads the same field as the on-top
    // state.
    const ImageList* list = ListOf(ButtonPictureOf(item.disabled, item.userData != 0, item.selected));
    DrawImageListCell(*item.painter, list, ButtonCellOf(item.controlId), item.rect.topLeft());
    return 0;
}

int DrawPinButton(MainWindow& window, const DrawItem& item)
{
    const CAppColorTheme* theme = window.theme;
    if (theme == nullptr) {
        return 0;
    }
    item.painter->fillRect(item.rect, theme->headerBackBrush);
    DrawImageListCell(*item.painter, g_imlPin, PinCellOf(item.userData != 0), item.rect.topLeft());
    return 0;
}

int DrawLogItem(MainWindow& window, const DrawItem& item)
{
    if (window.theme == nullptr || item.entry == nullptr) {
        return 0;
    }
    // Formatted before save(): if this throws, OnDrawItem catches it and no saved painter state is
    // left behind.
    const QString line = QString::fromStdWString(FormatLogLine(*item.entry));
    QPainter& painter = *item.painter;
    // The view passes one painter for all its rows, so the pen and font set here must not leak
    // into the next.
    painter.save();
    painter.setPen(LogLineColor(item.entry->kind));
    SelectFont(painter, g_fontText);
    // Drawn as it is: an ampersand is shown, not taken as a mnemonic.
    painter.drawText(item.rect.adjusted(kLogIndent, 0, 0, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
    painter.restore();
    return 1;
}

} // namespace

OwnerDrawButton::OwnerDrawButton(MainWindow& owner, int id, const QString& text)
    : QAbstractButton(&owner), id(id), owner(owner)
{
    setText(text);
    // Clicks do not take the keyboard focus: the port box keeps what is typed in it.
    setFocusPolicy(Qt::NoFocus);
    // Every move over the button counts, as WM_MOUSEMOVE does for the hover picture.
    setMouseTracking(true);
}

void OwnerDrawButton::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    DrawItem item;
    item.controlId = id;
    item.disabled = !isEnabled();
    item.selected = isDown();
    item.userData = userData;
    item.painter = &painter;
    item.rect = rect();
    (void)OnDrawItem(owner, item);
}

void OwnerDrawButton::mouseMoveEvent(QMouseEvent* event)
{
    if (tracksHover) {
        ImageButtonProc(*this, true);
    }
    // The base class still needs the move: it raises or lowers a held button as the pointer
    // crosses its edge.
    QAbstractButton::mouseMoveEvent(event);
}

void OwnerDrawButton::leaveEvent(QEvent* event)
{
    if (tracksHover) {
        ImageButtonProc(*this, false);
    }
    QAbstractButton::leaveEvent(event);
}

void ImageButtonProc(OwnerDrawButton& button, bool moved)
{
    // With tracking on, moves arrive in a stream; only the first sets 0 to 1 and repaints, and
    // later ones find 1 and do nothing.
    if (moved && button.userData == 0) {
        button.userData = 1;
        button.update();
    } else if (!moved) {
        button.userData = 0;
        button.update();
    }
}

void SubclassImageButton(OwnerDrawButton* button)
{
    if (button != nullptr) {
        button->tracksHover = true;
        button->userData = 0;
    }
}

void RestoreImageButton(OwnerDrawButton* button)
{
    if (button != nullptr) {
        // Both mouse handlers now skip ImageButtonProc; userData keeps its last value.
        button->tracksHover = false;
    }
}

std::wstring FormatLogLine(const LogEntry& entry)
{
    const std::tm& t = entry.time;
    // std::tm counts years from 1900 and months from 0, so tm_year 100 with tm_mon 0 becomes 2000
    // and 1.
    return FormatLogLineAt(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, entry.text);
}

QColor LogLineColor(std::int32_t kind) noexcept
{
    const PaletteColor color = LogKindColor(kind);
    return QColor(color.red, color.green, color.blue);
}

int OnDrawItem(MainWindow& window, const DrawItem& item)
{
    // The one check of the painter: the routines below dereference it without testing.
    if (item.painter == nullptr) {
        return 0;
    }
    switch (item.controlId) {
    case IDC_ALWAYS_ON_TOP:
        return DrawPinButton(window, item);
    case IDC_LOG_LIST:
        try {
            return DrawLogItem(window, item);
        } catch (const std::exception&) {
            return 0; // formatting ran out of memory: the item stays blank
        }
    case IDM_START_SERVER:
    case IDM_STOP_SERVER:
        return DrawImageButton(window, item);
    default:
        return 0;
    }
}

bool OnMeasureItem(int controlId, int& itemHeight)
{
    if (controlId != IDC_LOG_LIST) {
        return false;
    }
    // Written only for the log list; for other controls the caller's value stays as it was.
    itemHeight = kLogItemHeight;
    return true;
}

LogItemDelegate::LogItemDelegate(MainWindow& owner, QObject* parent) : QAbstractItemDelegate(parent), owner(owner)
{
}

void LogItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // disabled, selected and userData keep their defaults and option.state is not read, so a
    // selected row looks like any other.
    DrawItem item;
    item.controlId = IDC_LOG_LIST;
    item.entry = LogEntryAt(index);
    item.painter = painter;
    item.rect = option.rect;
    (void)OnDrawItem(owner, item);
}

QSize LogItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& /*index*/) const
{
    int height = 0;
    (void)OnMeasureItem(IDC_LOG_LIST, height);
    return QSize(option.rect.width(), height);
}
