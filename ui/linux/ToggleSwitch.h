// The animated on/off switch control.
#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QWidget>

#include "ui/ToggleSwitchMotion.h"

#include <functional>
#include <memory>

// The switch's record; the parent fills it in right after creating the switch.
struct ToggleSwitchState {
    bool isOn = false;
    float position = 0.0f; // 0.0 left (off) .. 1.0 right (on)
    float target = 0.0f;
    QColor backColor;
    QColor knobColor;
    QColor onColor;
};

// A rounded track with a knob that slides between its ends; a release of the left button over it flips
// it and then tells the parent through notify.
class ToggleSwitch : public QWidget {
  public:
    explicit ToggleSwitch(QWidget* parent);

    // Empty until the parent attaches one; the switch owns it from then on.
    std::unique_ptr<ToggleSwitchState> state;
    // Called after each flip, with the new state already in place (WM_COMMAND on Win32).
    std::function<void()> notify;
    // Whether the slide's timer runs.
    [[nodiscard]] bool Animating() const noexcept { return timer.isActive(); }
    // One step of the slide; the timer calls it every kToggleSwitchTimerPeriod ms.
    void Tick();
    // The left button let go over the switch: flip, start the slide, notify.
    void OnLeftButtonUp();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    QBasicTimer timer;
};

// Draws the switch into painter over a width x height area (the track, the knob at its position, and
// the mark while on), on the switch's back colour.
void PaintToggleSwitch(QPainter& painter, const ToggleSwitchState& state, int width, int height);
