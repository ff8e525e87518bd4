// The PNG pictures built into the program (Qt resources): the two logos and the cells of the owner-drawn
// buttons, decoded once at start-up into premultiplied-alpha images.
#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

#include <vector>

class QPainter;

// Fixed-size cells cut from a strip, left to right (an image list on Win32).
struct ImageList {
    int cellWidth = 0;
    int cellHeight = 0;
    std::vector<QImage> cells;
};

extern QImage* g_logoLight;
extern QImage* g_logoDark;
extern ImageList* g_imlButtonNormal;
extern ImageList* g_imlButtonHover;
extern ImageList* g_imlButtonPressed;
extern ImageList* g_imlButtonDisabled;
extern ImageList* g_imlPin;

// The resource path of a picture or icon ID of app/AppIds.h, or "" for an unknown ID.
[[nodiscard]] QString ResourcePath(int id);
// The picture at path in premultiplied ARGB, or null.
[[nodiscard]] QImage* LoadPngImage(const QString& path);
// Cells cellWidth wide cut from the strip at path (as many as fit, the strip's height high), or null;
// also null for a strip narrower than one cell.
[[nodiscard]] ImageList* CreateStripImageList(const QString& path, int cellWidth);
// Blends one cell over what is beneath, its top-left corner at topLeft. A missing list or cell draws
// nothing.
void DrawImageListCell(QPainter& painter, const ImageList* list, int cell, QPoint topLeft);

// Start-up: logo light, the four button lists, the pin list, logo dark.
void LoadImages();
// Shutdown: logo light, the five lists, logo dark; each global is left empty.
void ReleaseImages();
