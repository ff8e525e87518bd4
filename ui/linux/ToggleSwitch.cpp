#include "ui/linux/ToggleSwitch.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>

namespace {

// Fixed colours of the switch; they do not follow the theme.
const QColor kOffTrackColor(180, 180, 180, 255);
const QColor kKnobShadowColor(0, 0, 0, 45);
const QColor kOnMarkColor(255, 255, 255, 220);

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
    painter.fillPath(track, state.isOn ? Opaque(state.onColor) : kOffTrackColor);

    const qreal knobX = 2 + (w - h - 2) * state.position;
    painter.setBrush(kKnobShadowColor);
    painter.drawEllipse(QRectF(knobX + 1, 2, h - 2, h - 2));
    painter.setBrush(Opaque(state.knobColor));
    painter.drawEllipse(QRectF(knobX + 0.5, 1.5, h - 3, h - 3));

    if (state.isOn) {
        painter.setPen(QPen(kOnMarkColor, 1.5));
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
        state->isOn = !state->isOn;
        state->target = state->isOn ? 1.0f : 0.0f;
        // The knob starts from where it is, so a click during a slide reverses it.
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
    if (state->target > state->position) {
        state->position += kToggleSwitchStep;
        if (state->position >= state->target) {
            state->position = state->target;
        }
    } else if (state->target < state->position) {
        state->position -= kToggleSwitchStep;
        if (state->position <= state->target) {
            state->position = state->target;
        }
    }
    update();
    if (state->position == state->target) {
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
