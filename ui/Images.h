// PNG resources decoded with GDI+: the two logos and the image lists of the owner-drawn buttons.
#pragma once

#include <windows.h>
#include <commctrl.h>
// gdiplus.h needs IStream and the COM property types, which WIN32_LEAN_AND_MEAN leaves out.
#include <objidl.h>
#include <gdiplus.h>

extern Gdiplus::Bitmap* g_logoLight;
extern Gdiplus::Bitmap* g_logoDark;
extern HIMAGELIST g_imlButtonNormal;
extern HIMAGELIST g_imlButtonHover;
extern HIMAGELIST g_imlButtonPressed;
extern HIMAGELIST g_imlButtonDisabled;
extern HIMAGELIST g_imlPin;

// How a DIB holds its alpha: GDI's AlphaBlend wants premultiplied colours; image lists take straight
// alpha and multiply it themselves.
enum class DibAlpha { Premultiplied, Straight };

// A 32-bit top-down DIB section of PNG resource id, or null.
[[nodiscard]] HBITMAP LoadPngDib(HINSTANCE instance, int id, DibAlpha alpha = DibAlpha::Premultiplied);
// A GDI+ bitmap of PNG resource id, or null.
[[nodiscard]] Gdiplus::Bitmap* LoadPngImage(HINSTANCE instance, int id);
// An image list of cells cellWidth wide cut from PNG strip id, or null (also for a strip narrower
// than one cell).
[[nodiscard]] HIMAGELIST CreateStripImageList(HINSTANCE instance, int id, int cellWidth);

// Start-up: logo light, the four button lists, the pin list, logo dark (GDI+ must be running).
void LoadImages(HINSTANCE instance);
// Shutdown: logo light, the five lists, logo dark; each global is left empty.
void ReleaseImages();
