// The animated on/off switch control (window class "ToggleSwitch").
#pragma once

#include <windows.h>

#include "ui/ToggleSwitchMotion.h"

// Attached to the switch window as its GWLP_USERDATA; freed by the switch on WM_DESTROY.
struct ToggleSwitchState {
    bool isOn;
    float position; // 0.0 left (off) .. 1.0 right (on)
    float target;
    COLORREF backColor;
    COLORREF knobColor;
    COLORREF onColor;
};

constexpr UINT_PTR kToggleSwitchTimerId = 1;

// Registers the "ToggleSwitch" window class; false when registration fails.
bool RegisterToggleSwitchClass(HINSTANCE instance);
LRESULT CALLBACK ToggleSwitchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PaintToggleSwitch(HWND window);
