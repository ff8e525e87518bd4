// The current colour theme: palette, brushes and pens of the light or dark look.
#pragma once

#include <QBrush>
#include <QColor>
#include <QPen>

#include "ui/ThemeRecord.h"

#include <cstdint>

class MainWindow;

// A plain record owned by the main window (MainWindow::theme). The pens are one-pixel outlines.
struct CAppColorTheme : ThemeRecord<QColor, QBrush, QPen> {
    // Loads the palette of mode (1 dark, anything else light) and makes the 6 brushes and 5 pens anew.
    void Build(std::int32_t mode);
    // Empties the brushes and pens (shutdown).
    void Release();
};

// Makes the theme follow the IDC_DARK_MODE switch, recolours the switch's background and the option
// controls, and repaints.
void ApplyTheme(MainWindow& window);

// The two radio buttons and two check boxes in the Options card's colours; every other control keeps the
// system's colours. (On Win32 the window answers WM_CTLCOLORSTATIC for them.)
void ColorOptionControls(MainWindow& window);
