// The QR code card: the connection URL as a QR code and the address under it, or a hint.
#pragma once

#include <windows.h>

struct CAppColorTheme;

void PaintQrCard(HWND window, HDC dc, const CAppColorTheme& theme);
void DrawQrCode(HDC dc);
