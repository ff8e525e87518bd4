// The PNG pictures built into the program (Qt resources): the two logos and the cells of the owner-drawn
// buttons, decoded once at start-up into premultiplied-alpha images, each with its HiDPI copy.
#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

#include <vector>

class QPainter;

// One picture in the sizes the program carries: as laid out (one pixel per pixel of the 96-DPI layout) and,
// where there is one, its HiDPI copy drawn at twice the size (devicePixelRatio 2), for screens that Qt
// scales. Either image may be null.
struct Picture {
    QImage image;
    QImage doubled;
};

// Fixed-size cells cut from a strip, left to right (an image list on Win32); a cell's doubled image is cut
// from the strip's HiDPI copy.
struct ImageList {
    int cellWidth = 0;
    int cellHeight = 0;
    std::vector<Picture> cells;
};

extern Picture* g_logoLight;
extern Picture* g_logoDark;
extern ImageList* g_imlButtonNormal;
extern ImageList* g_imlButtonHover;
extern ImageList* g_imlButtonPressed;
extern ImageList* g_imlButtonDisabled;
extern ImageList* g_imlPin;

// The resource path of a picture or icon ID of app/AppIds.h, or "" for an unknown ID.
[[nodiscard]] QString ResourcePath(int id);
// Where the HiDPI copy of the picture at path is, by Qt's convention: "logo.png" -> "logo@2x.png".
[[nodiscard]] QString DoubledPath(const QString& path);
// The picture at path in premultiplied ARGB, or null.
[[nodiscard]] QImage* LoadPngImage(const QString& path);
// The picture at path with its HiDPI copy beside it (left out when missing or not twice the size), or null
// when the picture itself cannot be read.
[[nodiscard]] Picture* LoadPicture(const QString& path);
// Cells cellWidth wide cut from the strip at path (as many as fit, the strip's height high), or null;
// also null for a strip narrower than one cell.
[[nodiscard]] ImageList* CreateStripImageList(const QString& path, int cellWidth);
// Blends the picture over what is beneath, its top-left corner at topLeft, in its laid-out size: from the
// HiDPI copy where the painter's device has more than one pixel per layout pixel.
void DrawPicture(QPainter& painter, const Picture& picture, QPoint topLeft);
// Blends one cell as DrawPicture does. A missing list or cell draws nothing.
void DrawImageListCell(QPainter& painter, const ImageList* list, int cell, QPoint topLeft);

// Start-up: logo light, the four button lists, the pin list, logo dark.
void LoadImages();
// Shutdown: logo light, the five lists, logo dark; each global is left empty.
void ReleaseImages();
