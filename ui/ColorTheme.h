// The current colour theme: palette, brushes and pens of the light or dark look.
#pragma once

#include <windows.h>

#include "ui/ThemeRecord.h"

#include <cstdint>

// A plain record owned by the main window (window property "CAppColorTheme"); allocated zero-filled.
struct CAppColorTheme : ThemeRecord<COLORREF, HBRUSH, HPEN> {
    // Loads the palette of mode (1 dark, anything else light) and recreates the 11 GDI objects.
    void Build(std::int32_t mode);
    // Deletes the 11 GDI objects (shutdown).
    void Release();
};

// Makes the theme follow the IDC_DARK_MODE switch, recolours the switch's background and repaints.
void ApplyTheme(HWND window);

// WM_CTLCOLORSTATIC of the main window: theme colours for the two radio buttons and two check boxes.
LRESULT OnCtlColorStatic(HWND window, WPARAM wParam, LPARAM lParam);
