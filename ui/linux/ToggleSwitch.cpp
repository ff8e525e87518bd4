#include "ui/linux/ToggleSwitch.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>

namespace {

QColor ColorOf(SwitchColor color)
{
    return QColor(color.red, color.green, color.blue, color.alpha);
}

QColor Opaque(const QColor& color)
{
    QColor opaque = color;
    opaque.setAlpha(255);
    return opaque;
}

} // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Every pixel is painted here, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void PaintToggleSwitch(QPainter& painter, const ToggleSwitchState& state, int width, int height)
{
    painter.fillRect(QRect(0, 0, width, height), state.backColor);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    const auto w = static_cast<qreal>(width);
    const auto h = static_cast<qreal>(height);

    // Capsule: half-circles at both ends joined by straight edges.
    QPainterPath track;
    track.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), (h - 1) / 2, (h - 1) / 2);
    painter.fillPath(track, state.isOn ? Opaque(state.onColor) : ColorOf(kOffTrackColor));

    const qreal knobX = KnobLeft<qreal>(w, h, state.position);
    painter.setBrush(ColorOf(kKnobShadowColor));
    painter.drawEllipse(QRectF(knobX + 1, 2, h - 2, h - 2));
    painter.setBrush(Opaque(state.knobColor));
    painter.drawEllipse(QRectF(knobX + 0.5, 1.5, h - 3, h - 3));

    if (state.isOn) {
        painter.setPen(QPen(ColorOf(kOnMarkColor), 1.5));
        painter.drawLine(QPointF(11, 9), QPointF(11, h - 9));
    }
}

void ToggleSwitch::paintEvent(QPaintEvent* /*event*/)
{
    if (!state) {
        return; // nothing attached: nothing to draw
    }
    QPainter painter(this);
    PaintToggleSwitch(painter, *state, width(), height());
}

void ToggleSwitch::OnLeftButtonUp()
{
    if (state) {
        FlipToggleSwitch(*state);
        timer.start(kToggleSwitchTimerPeriod, this);
        update();
    }
    // After the flip, so the parent already sees the new state.
    if (notify) {
        notify();
    }
}

void ToggleSwitch::mouseReleaseEvent(QMouseEvent* event)
{
    // The button's release over the switch is what counts; a press that ends elsewhere does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        OnLeftButtonUp();
    }
}

void ToggleSwitch::Tick()
{
    if (!state) {
        return;
    }
    const bool arrived = StepToggleSwitch(*state);
    update();
    if (arrived) {
        timer.stop();
    }
}

void ToggleSwitch::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == timer.timerId()) {
        Tick();
    } else {
        QWidget::timerEvent(event);
    }
}
