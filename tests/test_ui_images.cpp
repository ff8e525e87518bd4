// PNG resources: decoding into premultiplied DIBs and GDI+ bitmaps, strip image lists, the program's
// seven pictures, and which logo the header shows.
#include "app/AppIds.h"
#include "tests/ScreenTestSupport.h"
#include "ui/ColorTheme.h"
#include "ui/Images.h"
#include "ui/MainPaint.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace test_support;

namespace {

// Asking for a null module name gives the module of the running executable, so the fixture PNGs
// and the IDB_ pictures are both looked up among the resources of the test program itself. The
// handle is not counted, so nobody has to free it.
HINSTANCE Module()
{
    return GetModuleHandleW(nullptr);
}

// GoogleTest calls TearDown before it destroys the fixture, so the images are released while the
// gdiplus member still exists. Tests can therefore store pictures in the global image variables
// and leave without cleaning them up, even after a failed ASSERT.
class UiImagesTest : public ::testing::Test {
  protected:
    void TearDown() override { ReleaseImages(); }
    GdiplusSession gdiplus;
};

// Reads one pixel straight from the bitmap's memory. GetObjectW fills a whole DIBSECTION only for
// a DIB section; a null handle or an ordinary bitmap gives another size and ends in 0xDEADBEEF,
// which is none of the values expected below. The coordinates are not checked, so they must lie
// inside the bitmap.
std::uint32_t DibPixel(HBITMAP dib, int x, int y)
{
    DIBSECTION section{};
    if (GetObjectW(dib, sizeof(section), &section) != sizeof(section)) {
        return 0xDEADBEEF;
    }
    // Rows are bmWidthBytes apart and a pixel is four bytes. In the 40 pixel wide fixture a row is
    // 160 bytes, so pixel (5, 9) is read at 9 * 160 + 5 * 4 = 1460. Little-endian BGRA bytes read
    // as one integer give 0xAARRGGBB.
    const auto* row = static_cast<const BYTE*>(section.dsBm.bmBits) + y * section.dsBm.bmWidthBytes;
    return reinterpret_cast<const std::uint32_t*>(row)[x];
}

TEST_F(UiImagesTest, PngDibIsATopDown32BitSectionWithPremultipliedAlpha)
{
    // Without a third argument the loader premultiplies. The returned bitmap belongs to the
    // caller, hence the DeleteObject at the end.
    HBITMAP dib = LoadPngDib(Module(), kPngTwoCells);
    ASSERT_NE(dib, nullptr);
    DIBSECTION section{};
    ASSERT_EQ(GetObjectW(dib, sizeof(section), &section), static_cast<int>(sizeof(section)));
    EXPECT_EQ(section.dsBm.bmWidth, 40);
    EXPECT_EQ(section.dsBm.bmHeight, 10);
    EXPECT_EQ(section.dsBm.bmBitsPixel, 32);
    // BGRA: white at alpha 128 becomes 128 in every colour; opaque pixels stay as they are. The
    // blue bottom row is last in memory: the rows are top-down.
    EXPECT_EQ(DibPixel(dib, 0, 0), 0x80808080u);
    EXPECT_EQ(DibPixel(dib, 5, 5), 0xFFFF0000u);  // red
    EXPECT_EQ(DibPixel(dib, 5, 9), 0xFF0000FFu);  // blue bottom row stays at the bottom
    EXPECT_EQ(DibPixel(dib, 25, 5), 0xFF00FF00u); // green second cell
    DeleteObject(dib);
}

// Only the half-transparent pixel tells the two alpha modes apart: scaling a colour by 255/255
// changes nothing, so the opaque red and green match the premultiplied test.
TEST_F(UiImagesTest, PngDibForImageListsKeepsStraightAlpha)
{
    HBITMAP dib = LoadPngDib(Module(), kPngTwoCells, DibAlpha::Straight);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(DibPixel(dib, 0, 0), 0x80FFFFFFu); // white at alpha 128 stays white
    EXPECT_EQ(DibPixel(dib, 5, 5), 0xFFFF0000u);
    EXPECT_EQ(DibPixel(dib, 25, 5), 0xFF00FF00u);
    DeleteObject(dib);
}

// One strip to cut. When cells is 0 the test expects a null list and does not look at cellHeight.
// The stream operator makes GoogleTest print the case name instead of the raw bytes of the struct.
struct StripCase {
    const char* name;
    int id;
    int cellWidth;
    int cells; // 0: no list
    int cellHeight;
    friend std::ostream& operator<<(std::ostream& out, const StripCase& row) { return out << row.name; }
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from UiImagesTest.
class StripList : public UiImagesTest, public ::testing::WithParamInterface<StripCase> {};

TEST_P(StripList, CutsWholeCellsOrGivesNothing)
{
    const StripCase& row = GetParam();
    // The first DIB on the screen DC brings objects of the display driver into being; count after it.
    DeleteObject(LoadPngDib(Module(), kPngTwoCells));
    const int before = CountGdiObjects();
    HIMAGELIST list = CreateStripImageList(Module(), row.id, row.cellWidth);
    if (row.cells == 0) {
        EXPECT_EQ(list, nullptr);
        // The count is compared only on this path, where nothing may be left over. A list that was
        // created would hold GDI objects of its own.
        EXPECT_EQ(CountGdiObjects(), before) << "the decoded strip is freed on failure too";
        return;
    }
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(list), row.cells);
    int width = 0;
    int height = 0;
    ASSERT_TRUE(ImageList_GetIconSize(list, &width, &height));
    EXPECT_EQ(width, row.cellWidth);
    EXPECT_EQ(height, row.cellHeight);
    ImageList_Destroy(list);
}

// The number of cells is the strip width divided by the cell width, rounded down. The 40 pixel
// fixture gives 40 / 20 = 2, 40 / 30 = 1 with 10 pixels dropped, and 40 / 41 = 0, which means no
// list. Data that cannot be decoded and a missing id must end in the same null.
INSTANTIATE_TEST_SUITE_P(UiStrips, StripList,
                         ::testing::Values(StripCase{"TwoCells", kPngTwoCells, 20, 2, 10},
                                           StripCase{"PartialCellIsDropped", kPngTwoCells, 30, 1, 10},
                                           StripCase{"CellWiderThanStrip", kPngTwoCells, 41, 0, 0},
                                           StripCase{"NarrowButtonStrip", kPngNarrow, 98, 0, 0},
                                           StripCase{"NotAPicture", kPngGarbage, 16, 0, 0},
                                           StripCase{"MissingResource", 999, 16, 0, 0},
                                           StripCase{"ButtonsNormal", IDB_BUTTONS_NORMAL, 98, 2, 44},
                                           StripCase{"ButtonsHover", IDB_BUTTONS_HOVER, 98, 2, 44},
                                           StripCase{"ButtonsPressed", IDB_BUTTONS_PRESSED, 98, 2, 44},
                                           StripCase{"ButtonsDisabled", IDB_BUTTONS_DISABLED, 98, 2, 44},
                                           StripCase{"Pins", IDB_PIN, 16, 2, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ImageCase {
    const char* name;
    int id;
    bool loads;
    friend std::ostream& operator<<(std::ostream& out, const ImageCase& row) { return out << row.name; }
};

class PngImage : public UiImagesTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(PngImage, LoadsAsA216By72BitmapWithAlphaOrNotAtAll)
{
    // The caller owns the bitmap and has to delete it before the fixture's GDI+ session ends.
    Gdiplus::Bitmap* image = LoadPngImage(Module(), GetParam().id);
    if (!GetParam().loads) {
        EXPECT_EQ(image, nullptr);
        return;
    }
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 216u);
    EXPECT_EQ(image->GetHeight(), 72u);
    EXPECT_TRUE(Gdiplus::IsAlphaPixelFormat(image->GetPixelFormat()));
    delete image;
}

INSTANTIATE_TEST_SUITE_P(UiImages, PngImage,
                         ::testing::Values(ImageCase{"LogoLight", IDB_LOGO_LIGHT, true},
                                           ImageCase{"LogoDark", IDB_LOGO_DARK, true},
                                           ImageCase{"Fixture", kPngMagenta, true},
                                           ImageCase{"NotAPicture", kPngGarbage, false},
                                           ImageCase{"MissingResource", 999, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiImagesTest, LoadImagesFillsAllSevenAndReleaseEmptiesThemWithoutLeaks)
{
    // The first round is a warm-up, so that objects created once by the first load are already in
    // the count taken after it.
    LoadImages(Module());
    ReleaseImages();
    const int before = CountGdiObjects();

    LoadImages(Module());
    ASSERT_NE(g_logoLight, nullptr);
    ASSERT_NE(g_logoDark, nullptr);
    for (HIMAGELIST list : {g_imlButtonNormal, g_imlButtonHover, g_imlButtonPressed, g_imlButtonDisabled}) {
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(ImageList_GetImageCount(list), 2);
    }
    ASSERT_NE(g_imlPin, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(g_imlPin), 2);

    // Release must also clear the pointers, because TearDown calls it once more and would
    // otherwise meet handles that are already freed.
    ReleaseImages();
    EXPECT_EQ(g_logoLight, nullptr);
    EXPECT_EQ(g_logoDark, nullptr);
    EXPECT_EQ(g_imlButtonNormal, nullptr);
    EXPECT_EQ(g_imlButtonHover, nullptr);
    EXPECT_EQ(g_imlButtonPressed, nullptr);
    EXPECT_EQ(g_imlButtonDisabled, nullptr);
    EXPECT_EQ(g_imlPin, nullptr);
    EXPECT_EQ(CountGdiObjects(), before);
}

// The header shows the logo of the theme, and none at all when either logo is missing.
struct LogoCase {
    const char* name;
    bool light; // g_logoLight present (magenta fixture)
    bool dark;  // g_logoDark present (cyan fixture)
    std::int32_t mode;
    // Zero can serve as the marker because neither fixture colour, magenta or cyan, is black.
    COLORREF expected; // 0: the header fill
    friend std::ostream& operator<<(std::ostream& out, const LogoCase& row) { return out << row.name; }
};

class HeaderLogo : public UiImagesTest, public ::testing::WithParamInterface<LogoCase> {};

TEST_P(HeaderLogo, IsDrawnOnlyWhenBothExist)
{
    const LogoCase& row = GetParam();
    // The globals are filled directly instead of through LoadImages, so each case chooses which
    // logo exists. TearDown releases them.
    g_logoLight = row.light ? LoadPngImage(Module(), kPngMagenta) : nullptr;
    g_logoDark = row.dark ? LoadPngImage(Module(), kPngCyan) : nullptr;
    CAppColorTheme theme{};
    theme.Build(row.mode);
    // The client rectangle is 540 high but only its top 100 rows are rendered, enough for the
    // logo, which ends at y 78.
    const Pixels pixels = Render(780, 100, [&](HDC dc) { PaintHeader(dc, RECT{0, 0, 780, 540}, theme); });
    const COLORREF expected = row.expected != 0 ? row.expected : theme.headerBack;
    const RECT logo{16, 6, 16 + 216, 6 + 72};
    // The right and bottom edges are exclusive, so the logo covers x 16 to 231 and y 6 to 77. All
    // 15552 pixels must match exactly, which rules out scaling or blending. The next two checks
    // look at the columns just outside, 15 and 232.
    EXPECT_EQ(pixels.Count(logo, expected), 216 * 72);
    EXPECT_EQ(pixels.At(15, 40), theme.headerBack);
    EXPECT_EQ(pixels.At(232, 40), theme.headerBack);
    theme.Release();
}

// OnlyDarkInDark and OnlyLightInLight have the very logo their theme needs and still expect the
// plain header: one missing logo suppresses both.
INSTANTIATE_TEST_SUITE_P(UiLogos, HeaderLogo,
                         ::testing::Values(LogoCase{"BothLight", true, true, ThemeLight, RGB(255, 0, 255)},
                                           LogoCase{"BothDark", true, true, ThemeDark, RGB(0, 255, 255)},
                                           LogoCase{"OnlyDarkInLight", false, true, ThemeLight, 0},
                                           LogoCase{"OnlyDarkInDark", false, true, ThemeDark, 0},
                                           LogoCase{"OnlyLightInLight", true, false, ThemeLight, 0},
                                           LogoCase{"NoneInDark", false, false, ThemeDark, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
