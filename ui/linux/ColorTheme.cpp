/*
 * Builds the Qt colours, brushes and pens of the theme and hands them to the widgets. ApplyTheme
 * reads the dark mode switch, rebuilds the theme if needed, and only then passes its colours on,
 * so that nothing picks up those of the previous mode.
 */
#include "ui/linux/ColorTheme.h"

#include "app/AppIds.h"
#include "app/linux/MainWindow.h"
#include "ui/Layout.h"
#include "ui/linux/ToggleSwitch.h"

#include <QPalette>

void CAppColorTheme::Build(std::int32_t mode)
{
    BuildWith(
        mode, [](PaletteColor color) { return QColor(color.red, color.green, color.blue); }, [this] { Release(); },
        [](const QColor& color) { return QBrush(color); },
        // Width 0 is Qt's cosmetic pen: one pixel whatever the scale, as the outlines are drawn on Win32.
        [](const QColor& color) { return QPen(color, 0); });
}

void CAppColorTheme::Release()
{
    // A default QPen draws a solid black line, so an emptied pen has to be NoPen.
    ReleaseWith([](QBrush& brush) { brush = QBrush(); }, [](QPen& pen) { pen = QPen(Qt::NoPen); });
}

void ColorOptionControls(MainWindow& window)
{
    const CAppColorTheme* theme = window.theme;
    if (theme == nullptr) {
        return;
    }
    for (const ControlRow& row : kMainControls) {
        QWidget* control = IsOptionControl(row.id) ? window.Item(row.id) : nullptr;
        if (control != nullptr) {
            // Changes a copy of the control's own palette, so its other colour roles stay as they
            // were.
            QPalette palette = control->palette();
            palette.setColor(QPalette::WindowText, theme->optionText);
            palette.setColor(QPalette::Window, theme->optionsCardBack);
            control->setPalette(palette);
            // Buttons fill with their Button colour by default, which the indicators use too.
            control->setBackgroundRole(QPalette::Window);
            // Without this, Qt does not fill a child widget with its background role.
            control->setAutoFillBackground(true);
        }
    }
}

void ApplyTheme(MainWindow& window)
{
    CAppColorTheme* theme = window.theme;
    if (theme == nullptr) {
        return;
    }
    auto* darkSwitch = window.ItemAs<ToggleSwitch>(IDC_DARK_MODE);
    if (darkSwitch == nullptr) {
        return;
    }
    ToggleSwitchState* state = darkSwitch->state.get();
    // A switch without a record counts as off. An empty result keeps the present theme, but the
    // recolouring below still runs.
    if (const auto mode = ThemeModeToBuild(state != nullptr && state->isOn, theme->themeMode)) {
        theme->Build(*mode);
    }
    if (state != nullptr) {
        state->backColor = theme->windowBack;
        darkSwitch->update();
    }
    ColorOptionControls(window);
    window.update();
}
