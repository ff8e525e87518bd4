#include "ui/linux/Images.h"

#include "app/AppIds.h"
#include "ui/OwnerDrawRules.h"

#include <QFile>
#include <QPainter>

#include <memory>

QImage* g_logoLight = nullptr;
QImage* g_logoDark = nullptr;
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

QImage* LoadPngImage(const QString& path)
{
    QImage image;
    if (path.isEmpty() || !image.load(path, "PNG")) {
        return nullptr;
    }
    // Premultiplied, as the painter blends it: each edge pixel is blended once over the fill beneath.
    return new QImage(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

ImageList* CreateStripImageList(const QString& path, int cellWidth)
{
    std::unique_ptr<QImage> strip(LoadPngImage(path));
    if (!strip || cellWidth <= 0) {
        return nullptr;
    }
    const int cells = strip->width() / cellWidth;
    if (cells < 1) {
        return nullptr;
    }
    auto* list = new ImageList{cellWidth, strip->height(), {}};
    for (int i = 0; i < cells; ++i) {
        list->cells.push_back(strip->copy(i * cellWidth, 0, cellWidth, strip->height()));
    }
    return list;
}

void DrawImageListCell(QPainter& painter, const ImageList* list, int cell, QPoint topLeft)
{
    if (list == nullptr || cell < 0 || cell >= static_cast<int>(list->cells.size())) {
        return;
    }
    painter.drawImage(topLeft, list->cells[static_cast<std::size_t>(cell)]);
}

void LoadImages()
{
    g_logoLight = LoadPngImage(ResourcePath(IDB_LOGO_LIGHT));
    g_imlButtonNormal = CreateStripImageList(ResourcePath(IDB_BUTTONS_NORMAL), kButtonCellWidth);
    g_imlButtonHover = CreateStripImageList(ResourcePath(IDB_BUTTONS_HOVER), kButtonCellWidth);
    g_imlButtonPressed = CreateStripImageList(ResourcePath(IDB_BUTTONS_PRESSED), kButtonCellWidth);
    g_imlButtonDisabled = CreateStripImageList(ResourcePath(IDB_BUTTONS_DISABLED), kButtonCellWidth);
    g_imlPin = CreateStripImageList(ResourcePath(IDB_PIN), kPinCellWidth);
    g_logoDark = LoadPngImage(ResourcePath(IDB_LOGO_DARK));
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
