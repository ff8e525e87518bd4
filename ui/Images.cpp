/*
 * Turns PNG resources into GDI+ bitmaps and image lists held in globals. Each load copies the
 * resource into a memory stream and lets GDI+ decode it; the button and pin strips then pass
 * through a 32-bit DIB with straight alpha, while the logos stay GDI+ bitmaps. A failed load gives
 * null and frees what it had made, so the globals can be null after LoadImages. ReleaseImages
 * frees them all and has to run before GDI+ is shut down, because deleting a logo calls into it.
 */
#include "ui/Images.h"

#include "app/AppIds.h"
#include "ui/OwnerDrawRules.h"
#include "ui/GdiHelpers.h"

#include <cstring>

Gdiplus::Bitmap* g_logoLight = nullptr;
Gdiplus::Bitmap* g_logoDark = nullptr;
HIMAGELIST g_imlButtonNormal = nullptr;
HIMAGELIST g_imlButtonHover = nullptr;
HIMAGELIST g_imlButtonPressed = nullptr;
HIMAGELIST g_imlButtonDisabled = nullptr;
HIMAGELIST g_imlPin = nullptr;

namespace {

// Releases a COM stream when the scope ends.
class StreamOwner {
  public:
    explicit StreamOwner(IStream* stream) noexcept : stream_(stream) {}
    ~StreamOwner()
    {
        if (stream_ != nullptr) {
            stream_->Release();
        }
    }
    // A copy would release the same reference a second time.
    StreamOwner(const StreamOwner&) = delete;
    StreamOwner& operator=(const StreamOwner&) = delete;
    [[nodiscard]] IStream* get() const noexcept { return stream_; }

  private:
    IStream* stream_;
};

// A memory stream holding a copy of the "PNG" resource id; the stream owns its memory block.
[[nodiscard]] IStream* OpenPngResource(HINSTANCE instance, int id)
{
    HRSRC resource = FindResourceW(instance, MAKEINTRESOURCEW(id), L"PNG");
    if (resource == nullptr) {
        return nullptr;
    }
    HGLOBAL loaded = LoadResource(instance, resource);
    const DWORD size = SizeofResource(instance, resource);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr || size == 0) {
        return nullptr;
    }
    // CreateStreamOnHGlobal needs a movable block of its own, so the read-only resource bytes are
    // copied instead of being wrapped directly.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (block == nullptr) {
        return nullptr;
    }
    void* target = GlobalLock(block);
    if (target == nullptr) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(target, bytes, size);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    // TRUE hands the block to the stream, which frees it with its last reference. If the call
    // fails the block still belongs to this function, hence the GlobalFree below.
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || stream == nullptr) {
        GlobalFree(block);
        return nullptr;
    }
    return stream;
}

void DestroyImageList(HIMAGELIST& list)
{
    if (list != nullptr) {
        ImageList_Destroy(list);
        list = nullptr;
    }
}

void DeleteLogo(Gdiplus::Bitmap*& logo)
{
    delete logo;
    logo = nullptr;
}

} // namespace

// The caller owns the returned bitmap and deletes it with DeleteObject.
HBITMAP LoadPngDib(HINSTANCE instance, int id, DibAlpha alpha)
{
    StreamOwner stream(OpenPngResource(instance, id));
    if (stream.get() == nullptr) {
        return nullptr;
    }
    Gdiplus::Bitmap image(stream.get());
    if (image.GetLastStatus() != Gdiplus::Ok) {
        return nullptr;
    }
    const int width = static_cast<int>(image.GetWidth());
    const int height = static_cast<int>(image.GetHeight());

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // rows top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = nullptr;
    {
        ScopedWindowDC screen(nullptr);
        dib = CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    }
    if (dib == nullptr || bits == nullptr) {
        if (dib != nullptr) {
            DeleteObject(dib);
        }
        return nullptr;
    }

    Gdiplus::Rect area(0, 0, width, height);
    Gdiplus::BitmapData locked{};
    // GDI+ converts the pixels to this format while locking. A red of 255 at alpha 128 stays 255
    // as straight alpha and becomes 128 when premultiplied.
    const Gdiplus::PixelFormat format = alpha == DibAlpha::Straight ? PixelFormat32bppARGB : PixelFormat32bppPARGB;
    if (image.LockBits(&area, Gdiplus::ImageLockModeRead, format, &locked) != Gdiplus::Ok) {
        DeleteObject(dib);
        return nullptr;
    }
    const auto* source = static_cast<const BYTE*>(locked.Scan0);
    auto* target = static_cast<BYTE*>(bits);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (int row = 0; row < height; ++row) {
        // Rows are copied one at a time because GDI+ chooses its own stride, which may include
        // padding or be negative; the signed offset allows for both. The DIB's rows are packed at
        // 4 bytes a pixel: with a width of 3, rowBytes is 12 and row 2 starts at byte 24.
        std::memcpy(target + row * rowBytes, source + static_cast<std::ptrdiff_t>(row) * locked.Stride, rowBytes);
    }
    image.UnlockBits(&locked);
    return dib;
}

// The caller owns the bitmap; for the logo globals, DeleteLogo is what deletes it.
Gdiplus::Bitmap* LoadPngImage(HINSTANCE instance, int id)
{
    StreamOwner stream(OpenPngResource(instance, id));
    if (stream.get() == nullptr) {
        return nullptr;
    }
    // GDI+ objects come from GdipAlloc, which returns null instead of throwing.
    auto* image = new Gdiplus::Bitmap(stream.get());
    if (image == nullptr) {
        return nullptr;
    }
    // GDI+ holds its own reference to the stream for as long as it needs the data.
    if (image->GetLastStatus() != Gdiplus::Ok) {
        delete image;
        return nullptr;
    }
    return image;
}

HIMAGELIST CreateStripImageList(HINSTANCE instance, int id, int cellWidth)
{
    // Keeps zero out of the division below.
    if (cellWidth <= 0) {
        return nullptr;
    }
    // Common Controls 6 image lists multiply the colours by alpha when they draw: premultiplied pixels
    // would be multiplied twice and every half-transparent edge darkened.
    ScopedGdiObject<HBITMAP> strip(LoadPngDib(instance, id, DibAlpha::Straight));
    if (!strip) {
        return nullptr;
    }
    BITMAP size{};
    if (GetObjectW(strip.get(), sizeof(size), &size) == 0) {
        return nullptr;
    }
    // Whole cells only: a strip 250 pixels wide with 100-pixel cells gives 2, and one 90 pixels
    // wide gives 0 and is refused.
    const int cells = size.bmWidth / cellWidth;
    if (cells < 1) {
        return nullptr;
    }
    HIMAGELIST list = ImageList_Create(cellWidth, size.bmHeight, ILC_COLOR32, cells, 0);
    if (list == nullptr) {
        return nullptr;
    }
    // The list copies the pixels; the strip bitmap is deleted when this function returns.
    if (ImageList_Add(list, strip.get(), nullptr) < 0) {
        ImageList_Destroy(list);
        return nullptr;
    }
    return list;
}

// The globals are overwritten without being freed, so a second call needs ReleaseImages first. One
// failed image does not stop the others from loading.
void LoadImages(HINSTANCE instance)
{
    g_logoLight = LoadPngImage(instance, IDB_LOGO_LIGHT);
    g_imlButtonNormal = CreateStripImageList(instance, IDB_BUTTONS_NORMAL, kButtonCellWidth);
    g_imlButtonHover = CreateStripImageList(instance, IDB_BUTTONS_HOVER, kButtonCellWidth);
    g_imlButtonPressed = CreateStripImageList(instance, IDB_BUTTONS_PRESSED, kButtonCellWidth);
    g_imlButtonDisabled = CreateStripImageList(instance, IDB_BUTTONS_DISABLED, kButtonCellWidth);
    g_imlPin = CreateStripImageList(instance, IDB_PIN, kPinCellWidth);
    g_logoDark = LoadPngImage(instance, IDB_LOGO_DARK);
}

// The helpers accept null and clear each global, so this also works after a partly failed load or
// when called twice.
void ReleaseImages()
{
    DeleteLogo(g_logoLight);
    DestroyImageList(g_imlButtonNormal);
    DestroyImageList(g_imlButtonHover);
    DestroyImageList(g_imlButtonPressed);
    DestroyImageList(g_imlButtonDisabled);
    DestroyImageList(g_imlPin);
    DeleteLogo(g_logoDark);
}
