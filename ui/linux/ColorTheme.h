// The current colour theme: palette, brushes and pens of the light or dark look.
#pragma once

#include <QBrush>
#include <QColor>
#include <QPen>

#include "ui/Palette.h"

#include <cstdint>

class MainWindow;

// A plain record owned by the main window (MainWindow::theme).
struct CAppColorTheme {
    std::int32_t themeMode = ThemeLight;

    QColor windowBack;
    QColor headerBack;
    QColor headerBorder;
    QColor serverCardBack;
    QColor optionsCardBack;
    QColor qrCardBack;
    QColor logsCardBack;
    QColor serverCardBorder;
    QColor optionsCardBorder;
    QColor qrCardBorder;
    QColor logsCardBorder;
    QColor fieldLabelText;
    QColor optionText;
    QColor qrCardText;
    QColor captionText;
    QColor plainText;

    QBrush windowBackBrush;
    QBrush headerBackBrush;
    QBrush serverCardBackBrush;
    QBrush optionsCardBackBrush;
    QBrush qrCardBackBrush;
    QBrush logsCardBackBrush;

    // One-pixel outlines.
    QPen headerBorderPen;
    QPen serverCardBorderPen;
    QPen optionsCardBorderPen;
    QPen qrCardBorderPen;
    QPen logsCardBorderPen;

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
