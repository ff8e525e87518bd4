// The current colour theme: palette, brushes and pens of the light or dark look.
#pragma once

#include <windows.h>

#include "ui/Palette.h"

#include <cstdint>

// A plain record owned by the main window (window property "CAppColorTheme"); allocated zero-filled.
struct CAppColorTheme {
    std::int32_t themeMode;

    COLORREF windowBack;
    COLORREF headerBack;
    COLORREF headerBorder;
    COLORREF serverCardBack;
    COLORREF optionsCardBack;
    COLORREF qrCardBack;
    COLORREF logsCardBack;
    COLORREF serverCardBorder;
    COLORREF optionsCardBorder;
    COLORREF qrCardBorder;
    COLORREF logsCardBorder;
    COLORREF fieldLabelText;
    COLORREF optionText;
    COLORREF qrCardText;
    COLORREF captionText;
    COLORREF plainText;

    HBRUSH windowBackBrush;
    HBRUSH headerBackBrush;
    HBRUSH serverCardBackBrush;
    HBRUSH optionsCardBackBrush;
    HBRUSH qrCardBackBrush;
    HBRUSH logsCardBackBrush;

    HPEN headerBorderPen;
    HPEN serverCardBorderPen;
    HPEN optionsCardBorderPen;
    HPEN qrCardBorderPen;
    HPEN logsCardBorderPen;

    // Loads the palette of mode (1 dark, anything else light) and recreates the 11 GDI objects.
    void Build(std::int32_t mode);
    // Deletes the 11 GDI objects (shutdown).
    void Release();
};

// Makes the theme follow the IDC_DARK_MODE switch, recolours the switch's background and repaints.
void ApplyTheme(HWND window);

// WM_CTLCOLORSTATIC of the main window: theme colours for the two radio buttons and two check boxes.
LRESULT OnCtlColorStatic(HWND window, WPARAM wParam, LPARAM lParam);
