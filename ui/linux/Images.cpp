#include "ui/linux/Images.h"

#include "app/AppIds.h"
#include "ui/OwnerDrawRules.h"

#include <QFile>
#include <QPainter>

#include <memory>
#include <utility>

Picture* g_logoLight = nullptr;
Picture* g_logoDark = nullptr;
ImageList* g_imlButtonNormal = nullptr;
ImageList* g_imlButtonHover = nullptr;
ImageList* g_imlButtonPressed = nullptr;
ImageList* g_imlButtonDisabled = nullptr;
ImageList* g_imlPin = nullptr;

namespace {

struct ResourceFile {
    int id;
    const char* path;
};

// The same files the Win32 resource script builds into the exe.
constexpr ResourceFile kResourceFiles[] = {
    {IDI_APP_ICON, ":/vantoro/vantoro.ico"},
    {IDB_LOGO_LIGHT, ":/vantoro/logo_light.png"},
    {IDB_BUTTONS_NORMAL, ":/vantoro/buttons_normal.png"},
    {IDB_BUTTONS_HOVER, ":/vantoro/buttons_hover.png"},
    {IDB_BUTTONS_PRESSED, ":/vantoro/buttons_pressed.png"},
    {IDB_BUTTONS_DISABLED, ":/vantoro/buttons_disabled.png"},
    {IDB_PIN, ":/vantoro/pin.png"},
    {IDB_LOGO_DARK, ":/vantoro/logo_dark.png"},
};

// The HiDPI copies have two device pixels per layout pixel in each direction.
constexpr int kDoubled = 2;

template <typename T> void Delete(T*& object)
{
    delete object;
    object = nullptr;
}

} // namespace

// A static library's resources register themselves only when something names them; once is enough.
static void RegisterResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(vantoro);
        return true;
    }();
    (void)registered;
}

QString ResourcePath(int id)
{
    RegisterResources();
    for (const ResourceFile& file : kResourceFiles) {
        if (file.id == id) {
            return QString::fromLatin1(file.path);
        }
    }
    return {};
}

QString DoubledPath(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (path.isEmpty() || dot <= slash) {
        return path.isEmpty() ? QString() : path + QStringLiteral("@2x");
    }
    return path.left(dot) + QStringLiteral("@2x") + path.mid(dot);
}

namespace {

// Premultiplied, as the painter blends it: each edge pixel is blended once over the fill beneath. Null
// when the file cannot be read.
QImage ReadPremultiplied(const QString& path)
{
    QImage image;
    if (path.isEmpty() || !image.load(path, "PNG")) {
        return {};
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The HiDPI copy of the picture at path, which is size large; null when there is none or it is not twice
// that size, as it would then be drawn at a size other than the layout's.
QImage ReadDoubled(const QString& path, QSize size)
{
    QImage doubled = ReadPremultiplied(DoubledPath(path));
    if (doubled.isNull() || doubled.size() != size * kDoubled) {
        return {};
    }
    // Qt reads the ratio from the "@2x" in the name too, unless QT_HIGHDPI_DISABLE_2X_IMAGE_LOADING is set.
    doubled.setDevicePixelRatio(kDoubled);
    return doubled;
}

} // namespace

QImage* LoadPngImage(const QString& path)
{
    QImage image = ReadPremultiplied(path);
    return image.isNull() ? nullptr : new QImage(std::move(image));
}

Picture* LoadPicture(const QString& path)
{
    QImage image = ReadPremultiplied(path);
    if (image.isNull()) {
        return nullptr;
    }
    QImage doubled = ReadDoubled(path, image.size());
    return new Picture{std::move(image), std::move(doubled)};
}

ImageList* CreateStripImageList(const QString& path, int cellWidth)
{
    std::unique_ptr<Picture> strip(LoadPicture(path));
    if (!strip || cellWidth <= 0) {
        return nullptr;
    }
    const int height = strip->image.height();
    const int cells = strip->image.width() / cellWidth;
    if (cells < 1) {
        return nullptr;
    }
    auto* list = new ImageList{cellWidth, height, {}};
    for (int i = 0; i < cells; ++i) {
        Picture cell{strip->image.copy(i * cellWidth, 0, cellWidth, height), {}};
        if (!strip->doubled.isNull()) {
            cell.doubled =
                strip->doubled.copy(i * cellWidth * kDoubled, 0, cellWidth * kDoubled, height * kDoubled);
            cell.doubled.setDevicePixelRatio(kDoubled);
        }
        list->cells.push_back(std::move(cell));
    }
    return list;
}

void DrawPicture(QPainter& painter, const Picture& picture, QPoint topLeft)
{
    const QPaintDevice* device = painter.device();
    const qreal ratio = device != nullptr ? device->devicePixelRatio() : 1.0;
    if (ratio <= 1.0 || picture.doubled.isNull()) {
        painter.drawImage(topLeft, picture.image);
        return;
    }
    // At a ratio of 2 each pixel of the copy lands on one device pixel; at others (1.5, 3) the copy is
    // resampled, which a smooth filter keeps free of jagged edges.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(topLeft, picture.doubled);
    painter.restore();
}

void DrawImageListCell(QPainter& painter, const ImageList* list, int cell, QPoint topLeft)
{
    if (list == nullptr || cell < 0 || cell >= static_cast<int>(list->cells.size())) {
        return;
    }
    DrawPicture(painter, list->cells[static_cast<std::size_t>(cell)], topLeft);
}

void LoadImages()
{
    g_logoLight = LoadPicture(ResourcePath(IDB_LOGO_LIGHT));
    g_imlButtonNormal = CreateStripImageList(ResourcePath(IDB_BUTTONS_NORMAL), kButtonCellWidth);
    g_imlButtonHover = CreateStripImageList(ResourcePath(IDB_BUTTONS_HOVER), kButtonCellWidth);
    g_imlButtonPressed = CreateStripImageList(ResourcePath(IDB_BUTTONS_PRESSED), kButtonCellWidth);
    g_imlButtonDisabled = CreateStripImageList(ResourcePath(IDB_BUTTONS_DISABLED), kButtonCellWidth);
    g_imlPin = CreateStripImageList(ResourcePath(IDB_PIN), kPinCellWidth);
    g_logoDark = LoadPicture(ResourcePath(IDB_LOGO_DARK));
}

void ReleaseImages()
{
    Delete(g_logoLight);
    Delete(g_imlButtonNormal);
    Delete(g_imlButtonHover);
    Delete(g_imlButtonPressed);
    Delete(g_imlButtonDisabled);
    Delete(g_imlPin);
    Delete(g_logoDark);
}
