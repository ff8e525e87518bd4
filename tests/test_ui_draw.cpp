// Owner-drawn buttons and log items, the painted layout of the main window and the QR code panel,
// checked pixel by pixel in off-screen renderings and on the test window.
#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "app/LogList.h"
#include "server/SimpleHttpServer.h"
#include "tests/ScreenTestSupport.h"
#include "ui/ColorTheme.h"
#include "ui/GdiHelpers.h"
#include "ui/Images.h"
#include "ui/MainPaint.h"
#include "ui/OwnerDraw.h"
#include "ui/QrPanel.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace test_support;

namespace {

// A near-black that the colours expected in these tests do not use, so a pixel still holding it
// was not drawn on.
constexpr COLORREF kUntouched = RGB(1, 2, 3); // what Render fills with before drawing

// The null name gives the module of the running test program, so pictures are loaded from the
// resources linked into that program.
HINSTANCE Module()
{
    return GetModuleHandleW(nullptr);
}

// ---- log items ----

struct FormatCase {
    const char* name;
    std::wstring text;
    std::wstring expected;
    // Without this operator googletest would print a failing parameter as raw bytes. The other
    // case structs below have one for the same reason.
    friend std::ostream& operator<<(std::ostream& out, const FormatCase& row) { return out << row.name; }
};

class LogLineFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(LogLineFormat, StampsTheLocalTimeAndCutsAt1023Characters)
{
    // The time starts as all zeros and the weekday and milliseconds stay so, since the expected
    // stamp shows neither.
    LogEntry entry{LogInfo, {}, GetParam().text};
    entry.time.wYear = 2025;
    entry.time.wMonth = 3;
    entry.time.wDay = 7;
    entry.time.wHour = 9;
    entry.time.wMinute = 5;
    entry.time.wSecond = 2;
    EXPECT_EQ(FormatLogLine(entry), GetParam().expected);
}

// The stamp is 22 characters long with its trailing space, which leaves 1023 - 22 = 1001
// characters for the text.
const std::wstring kStamp = L"[2025/03/07 09:05:02] ";

// The limit applies to stamp and text together: 22 + 1001 = 1023 still fits whole, while 5000
// characters are cut to the same 1001. An empty text keeps the stamp and its trailing space.
INSTANTIATE_TEST_SUITE_P(
    UiLines, LogLineFormat,
    ::testing::Values(FormatCase{"Plain", L"Vantoro started.", kStamp + L"Vantoro started."},
                      FormatCase{"Empty", L"", kStamp},
                      FormatCase{"AmpersandKept", L"Tom & Jerry", kStamp + L"Tom & Jerry"},
                      FormatCase{"FitsExactly", std::wstring(1001, L'x'), kStamp + std::wstring(1001, L'x')},
                      FormatCase{"LongTextIsCut", std::wstring(5000, L'y'), kStamp + std::wstring(1001, L'y')}),
    [](const auto& info) { return std::string(info.param.name); });

struct ColorCase {
    const char* name;
    // A plain integer and not an enumeration, so that a kind outside the known ones can be passed
    // too.
    std::int32_t kind;
    COLORREF color;
    friend std::ostream& operator<<(std::ostream& out, const ColorCase& row) { return out << row.name; }
};

class LogItem : public ::testing::TestWithParam<ColorCase> {};

// Builds what a list box sends for its first row. The item carries only the address of the entry,
// so the entry must outlive the drawing; a null entry stands for an item without data.
DRAWITEMSTRUCT LogItemStruct(HDC dc, const LogEntry* entry)
{
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_LISTBOX;
    item.CtlID = IDC_LOG_LIST;
    item.itemID = 0;
    item.itemAction = ODA_DRAWENTIRE;
    item.hDC = dc;
    item.rcItem = RECT{0, 0, 700, 22};
    item.itemData = reinterpret_cast<ULONG_PTR>(entry);
    return item;
}

// The ink of a rendered item: every pixel that is not the untouched background.
RECT Ink(const Pixels& pixels)
{
    // The box starts inside out, so the first ink pixel sets all four sides. Right and bottom are
    // excluded, hence the + 1 below. A rendering without ink returns the inverted box, so callers
    // need at least the stamp to be drawn.
    RECT ink{LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN};
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            // Two colours count as background: the fill of Render where nothing was drawn, and the
            // list's own window colour where the item was filled.
            if (pixels.At(x, y) != kUntouched && pixels.At(x, y) != GetSysColor(COLOR_WINDOW)) {
                ink = RECT{std::min<LONG>(ink.left, x), std::min<LONG>(ink.top, y),
                           std::max<LONG>(ink.right, x + 1), std::max<LONG>(ink.bottom, y + 1)};
            }
        }
    }
    return ink;
}

TEST_P(LogItem, IsDrawnInTheColourOfItsKindIndentedOnTheListBackground)
{
    TestParent parent;
    LogEntry entry{GetParam().kind, {}, L"HTTP Server Running"};
    GetLocalTime(&entry.time);
    LRESULT result = 0;
    const Pixels pixels = Render(700, 22, [&](HDC dc) {
        DRAWITEMSTRUCT item = LogItemStruct(dc, &entry);
        // The message goes through the parent's window procedure, unlike the direct OnDrawItem
        // calls further down, so its routing and its return value are checked as well.
        result = SendMessageW(parent.Handle(), WM_DRAWITEM, IDC_LOG_LIST, reinterpret_cast<LPARAM>(&item));
    });
    EXPECT_EQ(result, 1);
    // Only pixels of the exact text colour count. Smoothed glyph edges may have mixed colours, so
    // the check asks for a modest minimum and not for an exact number.
    EXPECT_GT(pixels.Count(RECT{0, 0, 700, 22}, GetParam().color), 20);
    const RECT ink = Ink(pixels);
    EXPECT_GE(ink.left, 8) << "8-pixel indent";
    EXPECT_LE(ink.left, 12);
    EXPECT_EQ(pixels.At(0, 0), GetSysColor(COLOR_WINDOW)) << "the item is filled with the list's background";
    EXPECT_EQ(pixels.At(699, 21), GetSysColor(COLOR_WINDOW));
    // Vertically centred in the 22-pixel row.
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 11.0, 3.0);
}

// Kind 17 is none of the named kinds and must fall back to the grey of Info.
INSTANTIATE_TEST_SUITE_P(UiKinds, LogItem,
                         ::testing::Values(ColorCase{"Info", LogInfo, RGB(80, 80, 80)},
                                           ColorCase{"Status", LogStatus, RGB(10, 70, 240)},
                                           ColorCase{"Input", LogInput, RGB(10, 150, 10)},
                                           ColorCase{"Error", LogError, RGB(220, 50, 50)},
                                           ColorCase{"UnknownKind", 17, RGB(80, 80, 80)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UiLogItemText, AmpersandsAreShownNotTakenAsPrefixes)
{
    TestParent parent;
    // Gives the right end of the ink, not its width. The stamp and the indent are the same for
    // both texts compared below, so they cancel out in the difference.
    auto inkWidth = [&](const std::wstring& text) {
        LogEntry entry{LogInput, {}, text};
        const Pixels pixels = Render(700, 22, [&](HDC dc) {
            DRAWITEMSTRUCT item = LogItemStruct(dc, &entry);
            OnDrawItem(parent.Handle(), WM_DRAWITEM, IDC_LOG_LIST, reinterpret_cast<LPARAM>(&item));
        });
        return Ink(pixels).right;
    };
    SIZE ampersands{};
    HDC screen = GetDC(nullptr);
    // The width is measured in the font of the log text. The old font is selected back before the
    // screen's device context is released.
    HGDIOBJ old = SelectObject(screen, g_fontText);
    GetTextExtentPoint32W(screen, L"&&&&&&&&&&&&", 12, &ampersands);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    // With prefix processing twelve ampersands would shrink to six.
    EXPECT_GE(inkWidth(L"&&&&&&&&&&&&") - inkWidth(L""), ampersands.cx * 9 / 10);
}

// Two passes, each with one thing absent: first a valid entry without the theme, then the theme
// with a null entry.
TEST(UiLogItemText, NothingIsDrawnWithoutThemeOrEntry)
{
    TestParent parent;
    LogEntry entry{LogInfo, {}, L"text"};
    for (bool withTheme : {false, true}) {
        if (!withTheme) {
            parent.DetachTheme();
        }
        // Starts at 1, the answer for a drawn item, so the 0 expected below can only come from the
        // call.
        LRESULT result = 1;
        const Pixels pixels = Render(700, 22, [&](HDC dc) {
            DRAWITEMSTRUCT item = LogItemStruct(dc, withTheme ? nullptr : &entry);
            result = OnDrawItem(parent.Handle(), WM_DRAWITEM, IDC_LOG_LIST, reinterpret_cast<LPARAM>(&item));
        });
        // Puts the theme back before the checks, so the second pass has it and lacks only the
        // entry.
        parent.AttachTheme();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(pixels.Count(RECT{0, 0, 700, 22}, kUntouched), 700 * 22);
    }
}

// Both structures start with a height of 13. The log list's becomes 22, while the button's must
// keep 13, which shows that an unanswered request is left unchanged. The window handle is null
// because the answer depends on the control alone.
TEST(UiMeasureItem, LogItemsAre22PixelsHighAndOtherControlsAreNotAnswered)
{
    MEASUREITEMSTRUCT log{ODT_LISTBOX, IDC_LOG_LIST, 0, 0, 13, 0};
    EXPECT_EQ(OnMeasureItem(nullptr, reinterpret_cast<LPARAM>(&log)), TRUE);
    EXPECT_EQ(log.itemHeight, 22u);
    MEASUREITEMSTRUCT other{ODT_BUTTON, IDC_ALWAYS_ON_TOP, 0, 0, 13, 0};
    EXPECT_EQ(OnMeasureItem(nullptr, reinterpret_cast<LPARAM>(&other)), FALSE);
    EXPECT_EQ(other.itemHeight, 13u);
}

// ---- image buttons and the pin ----

class UiButtonsTest : public ::testing::Test {
  protected:
    // Googletest calls SetUp after the members are constructed and TearDown before they are
    // destroyed, so the pictures are loaded and released while the GDI+ session exists.
    void SetUp() override { LoadImages(Module()); }
    void TearDown() override { ReleaseImages(); }

    // The meaning of userData depends on the control: for the start and stop buttons 1 is hovered,
    // for the pin 1 is on top. For a child window the menu argument carries the control id. The
    // caller destroys the button.
    HWND MakeButton(int id, const wchar_t* text, LONG_PTR userData)
    {
        HWND button =
            CreateWindowExW(0, L"BUTTON", text, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 32, 238, 98, 44,
                            parent.Handle(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Module(), nullptr);
        SetWindowLongPtrW(button, GWLP_USERDATA, userData);
        return button;
    }

    // Calls the drawing code directly with a hand-made item, so states such as pressed or disabled
    // need no real input. The rectangle starts at 0, 0 because the target is a bitmap of the
    // button's size, not the parent. The handler's answer is stored only if the caller passes a
    // result.
    Pixels DrawButton(int id, HWND button, UINT itemState, int width, int height, LRESULT* result = nullptr)
    {
        return Render(width, height, [&](HDC dc) {
            DRAWITEMSTRUCT item{};
            item.CtlType = ODT_BUTTON;
            item.CtlID = static_cast<UINT>(id);
            item.itemAction = ODA_DRAWENTIRE;
            item.itemState = itemState;
            item.hwndItem = button;
            item.hDC = dc;
            item.rcItem = RECT{0, 0, width, height};
            const LRESULT r =
                OnDrawItem(parent.Handle(), WM_DRAWITEM, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&item));
            if (result != nullptr) {
                *result = r;
            }
        });
    }

    // Declared before the parent, so it is constructed first and destroyed last.
    GdiplusSession gdiplus;
    TestParent parent;
};

struct PictureCase {
    const char* name;
    int id;
    bool hover;
    // The ODS_ flags as Windows would pass them. Hover is not among them and travels in the
    // button's user data.
    UINT itemState;
    COLORREF fill; // the picture's dominant fill, seen at (10, 22)
    friend std::ostream& operator<<(std::ostream& out, const PictureCase& row) { return out << row.name; }
};

// The fixture already derives from googletest's Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class ImageButtonPicture : public UiButtonsTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(ImageButtonPicture, FollowsDisabledThenHoverThenPressedThenNormal)
{
    const PictureCase& row = GetParam();
    HWND button = MakeButton(row.id, L"", row.hover ? 1 : 0);
    // The picture must look the same in both themes, while the card's fill in the transparent
    // corners must follow the theme just built.
    for (std::int32_t mode : {ThemeLight, ThemeDark}) {
        parent.Theme().Build(mode);
        LRESULT result = -1;
        const Pixels pixels = DrawButton(row.id, button, row.itemState, 98, 44, &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(pixels.At(10, 22), row.fill) << "mode " << mode;
        // The rounded corners are transparent: the card's fill shows there.
        EXPECT_EQ(pixels.At(0, 0), parent.Theme().serverCardBack) << "mode " << mode;
        EXPECT_EQ(pixels.At(97, 43), parent.Theme().serverCardBack) << "mode " << mode;
    }
    DestroyWindow(button);
}

// Combined states fix the precedence: hover with ODS_SELECTED still gives the hover green, and
// ODS_DISABLED gives grey even when hover and ODS_SELECTED are set too.
INSTANTIATE_TEST_SUITE_P(
    UiStates, ImageButtonPicture,
    ::testing::Values(PictureCase{"StartNormal", IDM_START_SERVER, false, 0, RGB(40, 191, 98)},
                      PictureCase{"StartHover", IDM_START_SERVER, true, 0, RGB(18, 206, 91)},
                      PictureCase{"StartPressed", IDM_START_SERVER, false, ODS_SELECTED, RGB(62, 173, 107)},
                      PictureCase{"StartHoverWinsOverPressed", IDM_START_SERVER, true, ODS_SELECTED,
                                  RGB(18, 206, 91)},
                      PictureCase{"StartDisabled", IDM_START_SERVER, false, ODS_DISABLED, RGB(123, 123, 123)},
                      PictureCase{"StartDisabledWinsOverHover", IDM_START_SERVER, true,
                                  ODS_DISABLED | ODS_SELECTED, RGB(123, 123, 123)},
                      PictureCase{"StopNormal", IDM_STOP_SERVER, false, 0, RGB(245, 61, 60)},
                      PictureCase{"StopHover", IDM_STOP_SERVER, true, 0, RGB(255, 44, 43)},
                      PictureCase{"StopPressed", IDM_STOP_SERVER, false, ODS_SELECTED, RGB(216, 77, 77)},
                      PictureCase{"StopDisabled", IDM_STOP_SERVER, false, ODS_DISABLED, RGB(123, 123, 123)}),
    [](const auto& info) { return std::string(info.param.name); });

// Half-transparent edge pixels of the pictures blend once over the fill beneath, as straight alpha:
// colour = (picture x alpha + fill x (255 - alpha)) / 255.
struct BlendCase {
    const char* name;
    int id;       // control
    int resource; // PNG strip
    // Index of the picture within the strip. With cells 98 pixels wide, cell 1 covers the columns
    // 98 to 195.
    int cell;
    int width;
    int height;
    UINT itemState;
    LONG_PTR userData; // the pin's on-top state
    friend std::ostream& operator<<(std::ostream& out, const BlendCase& row) { return out << row.name; }
};

class EdgeBlend : public UiButtonsTest, public ::testing::WithParamInterface<BlendCase> {};

// Reads each pixel's colour and alpha from the PNG itself, computes the blend over the theme's
// fill and compares it with what the button really drew.
TEST_P(EdgeBlend, HalfTransparentPixelsBlendOnceOverTheFill)
{
    const BlendCase& row = GetParam();
    // The caller owns this bitmap and deletes it at the end. It is only the reference; the button
    // draws from the image lists loaded in SetUp.
    Gdiplus::Bitmap* picture = LoadPngImage(Module(), row.resource);
    ASSERT_NE(picture, nullptr);
    HWND button = MakeButton(row.id, L"", row.userData);
    for (std::int32_t mode : {ThemeLight, ThemeDark}) {
        parent.Theme().Build(mode);
        // The pin lies on the header band and the start and stop buttons on the server card, so
        // the colour beneath differs.
        const COLORREF fill =
            row.id == IDC_ALWAYS_ON_TOP ? parent.Theme().headerBack : parent.Theme().serverCardBack;
        const Pixels pixels = DrawButton(row.id, button, row.itemState, row.width, row.height);
        int edges = 0;
        for (int y = 0; y < row.height; ++y) {
            for (int x = 0; x < row.width; ++x) {
                Gdiplus::Color source;
                ASSERT_EQ(picture->GetPixel(row.cell * row.width + x, y, &source), Gdiplus::Ok);
                const int alpha = source.GetA();
                // Nearly clear or nearly opaque pixels look almost the same whether blended once
                // or twice, so only the middle range can reveal a wrong blend.
                if (alpha < 32 || alpha > 224) {
                    continue;
                }
                ++edges;
                // Example: picture 40 at alpha 128 over 255 gives (40 x 128 + 255 x 127) / 255,
                // about 147. Blending the picture a second time over that would give about 93, far
                // outside the tolerance of 2, which only absorbs rounding.
                auto blend = [&](int picture, int back) {
                    return (picture * alpha + back * (255 - alpha)) / 255.0;
                };
                const COLORREF drawn = pixels.At(x, y);
                EXPECT_NEAR(GetRValue(drawn), blend(source.GetR(), GetRValue(fill)), 2.0)
                    << x << "," << y << " mode " << mode;
                EXPECT_NEAR(GetGValue(drawn), blend(source.GetG(), GetGValue(fill)), 2.0)
                    << x << "," << y << " mode " << mode;
                EXPECT_NEAR(GetBValue(drawn), blend(source.GetB(), GetBValue(fill)), 2.0)
                    << x << "," << y << " mode " << mode;
            }
        }
        // Guards against an empty check: if no pixel fell into the alpha range, the loops above
        // would compare nothing and still pass.
        EXPECT_GT(edges, 4) << "the picture has half-transparent edges";
    }
    DestroyWindow(button);
    delete picture;
}

// The resource and cell must match the picture the state selects: start is cell 0 and stop cell 1
// of each button strip, and in the pin strip cell 0 is on top and cell 1 is not.
INSTANTIATE_TEST_SUITE_P(
    UiPictures, EdgeBlend,
    ::testing::Values(BlendCase{"StartNormal", IDM_START_SERVER, IDB_BUTTONS_NORMAL, 0, 98, 44, 0, 0},
                      BlendCase{"StopNormal", IDM_STOP_SERVER, IDB_BUTTONS_NORMAL, 1, 98, 44, 0, 0},
                      BlendCase{"StopPressed", IDM_STOP_SERVER, IDB_BUTTONS_PRESSED, 1, 98, 44, ODS_SELECTED, 0},
                      BlendCase{"StartDisabled", IDM_START_SERVER, IDB_BUTTONS_DISABLED, 0, 98, 44, ODS_DISABLED,
                                0},
                      BlendCase{"PinOnTop", IDC_ALWAYS_ON_TOP, IDB_PIN, 0, 16, 16, 0, 1},
                      BlendCase{"PinNotOnTop", IDC_ALWAYS_ON_TOP, IDB_PIN, 1, 16, 16, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiButtonsTest, WithoutItsListTheButtonIsItsFillOnly)
{
    // A strip narrower than one cell gives no list.
    ImageList_Destroy(g_imlButtonNormal);
    // Takes the place of the list just destroyed, so the global holds null and not a dead handle
    // when the button is drawn and when TearDown runs.
    g_imlButtonNormal = CreateStripImageList(Module(), kPngNarrow, 98);
    ASSERT_EQ(g_imlButtonNormal, nullptr);
    HWND button = MakeButton(IDM_START_SERVER, L"START", 0);
    const Pixels pixels = DrawButton(IDM_START_SERVER, button, 0, 98, 44);
    // All 98 x 44 = 4312 pixels have the card's colour, so the button's caption is not drawn as a
    // substitute for the picture either.
    EXPECT_EQ(pixels.Count(RECT{0, 0, 98, 44}, parent.Theme().serverCardBack), 98 * 44);
    DestroyWindow(button);
}

// The result starts at -1 to show that the handler really answered 0, and the bitmap must keep its
// first fill throughout: without a theme there is not even a background.
TEST_F(UiButtonsTest, WithoutThemeNothingIsDrawn)
{
    HWND button = MakeButton(IDM_START_SERVER, L"START", 0);
    parent.DetachTheme();
    LRESULT result = -1;
    const Pixels pixels = DrawButton(IDM_START_SERVER, button, 0, 98, 44, &result);
    parent.AttachTheme();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(pixels.Count(RECT{0, 0, 98, 44}, kUntouched), 98 * 44);
    DestroyWindow(button);
}

struct PinCase {
    const char* name;
    // Stored in the control's user data, where the drawing code reads which of the two pin
    // pictures to use.
    LONG_PTR onTop;
    COLORREF centre;
    friend std::ostream& operator<<(std::ostream& out, const PinCase& row) { return out << row.name; }
};

class PinPicture : public UiButtonsTest, public ::testing::WithParamInterface<PinCase> {};

TEST_P(PinPicture, IsRedOnTopAndGreyOtherwiseOnTheHeaderFill)
{
    HWND pin = MakeButton(IDC_ALWAYS_ON_TOP, L"&Always on Top", GetParam().onTop);
    for (std::int32_t mode : {ThemeLight, ThemeDark}) {
        parent.Theme().Build(mode);
        const Pixels pixels = DrawButton(IDC_ALWAYS_ON_TOP, pin, 0, 16, 16);
        // The middle of the 16 x 16 picture lies on the pin itself, while the corner at 0, 0 is
        // transparent and shows the header.
        EXPECT_EQ(pixels.At(8, 8), GetParam().centre) << "mode " << mode;
        EXPECT_EQ(pixels.At(0, 0), parent.Theme().headerBack) << "mode " << mode;
    }
    ImageList_Destroy(g_imlPin);
    // Cleared so that the next drawing finds no list instead of a destroyed handle. The pin is
    // then only its header fill, in the dark theme left by the loop.
    g_imlPin = nullptr;
    const Pixels bare = DrawButton(IDC_ALWAYS_ON_TOP, pin, 0, 16, 16);
    EXPECT_EQ(bare.Count(RECT{0, 0, 16, 16}, parent.Theme().headerBack), 16 * 16);
    DestroyWindow(pin);
}

INSTANTIATE_TEST_SUITE_P(UiStates, PinPicture,
                         ::testing::Values(PinCase{"OnTop", 1, RGB(189, 29, 35)},
                                           PinCase{"NotOnTop", 0, RGB(143, 145, 152)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiButtonsTest, SubclassTracksHoverAndPassesEveryMessageOn)
{
    // The user data starts at 7, so the 0 expected after subclassing proves that the hover state
    // is reset and not just found at zero.
    HWND button = MakeButton(IDM_START_SERVER, L"START", 7);
    const LONG_PTR original = GetWindowLongPtrW(button, GWLP_WNDPROC);
    SubclassImageButton(button);
    EXPECT_EQ(GetWindowLongPtrW(button, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(ImageButtonProc));
    // The previous procedure is kept as a window property, from which it can be called for other
    // messages and put back later.
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(GetPropW(button, L"OldButtonProc")), original);
    EXPECT_EQ(GetWindowLongPtrW(button, GWLP_USERDATA), 0);

    UpdateWindow(parent.Handle());
    // SendMessageW calls the procedure directly within this thread, so the hover state can be
    // checked at once without pumping messages.
    SendMessageW(button, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(GetWindowLongPtrW(button, GWLP_USERDATA), 1);
    RECT update{};
    // A pending update area means that the change of hover state asked for a repaint.
    EXPECT_TRUE(GetUpdateRect(button, &update, FALSE));
    // Paints what the move left pending. Otherwise the update area found after WM_MOUSELEAVE could
    // still be the one from WM_MOUSEMOVE.
    UpdateWindow(button);
    SendMessageW(button, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(GetWindowLongPtrW(button, GWLP_USERDATA), 0);
    EXPECT_TRUE(GetUpdateRect(button, &update, FALSE));

    wchar_t text[16] = {};
    EXPECT_EQ(GetWindowTextW(button, text, 16), 5); // answered by the button's own procedure
    EXPECT_STREQ(text, L"START");

    RestoreImageButton(button);
    EXPECT_EQ(GetWindowLongPtrW(button, GWLP_WNDPROC), original);
    DestroyWindow(button);
}

// The counterpart of the test above with the real cursor, so entering and leaving must be noticed
// through messages from Windows. It moves the pointer of the desktop session and needs the button
// to be visible there.
TEST_F(UiButtonsTest, RealPointerLightsTheButtonAndLeavingDimsIt)
{
    HWND button = MakeButton(IDM_START_SERVER, L"START", 0);
    SubclassImageButton(button);
    UpdateWindow(parent.Handle());
    POINT inside{49, 22};
    ClientToScreen(button, &inside);
    // Starts well outside the button, so that moving to its centre is a real entry even if the
    // pointer happened to be there already.
    SetCursorPos(inside.x - 200, inside.y - 200);
    PumpPending();
    SetCursorPos(inside.x, inside.y);
    // The mouse messages arrive through the queue some time after the cursor moves, so the test
    // pumps until the state changes instead of checking once.
    ASSERT_TRUE(PumpUntil([&] { return GetWindowLongPtrW(button, GWLP_USERDATA) == 1; }));
    UpdateWindow(button);
    // Converts the button's corner to the parent's client area, which is what gets captured. With
    // the button at 32, 238 the probe is at 42, 260, the same spot of the picture that PictureCase
    // uses.
    POINT origin{0, 0};
    MapWindowPoints(button, parent.Handle(), &origin, 1);
    EXPECT_EQ(CaptureClient(parent.Handle()).At(origin.x + 10, origin.y + 22), RGB(18, 206, 91));

    SetCursorPos(inside.x + 300, inside.y + 150);
    ASSERT_TRUE(PumpUntil([&] { return GetWindowLongPtrW(button, GWLP_USERDATA) == 0; }));
    UpdateWindow(button);
    EXPECT_EQ(CaptureClient(parent.Handle()).At(origin.x + 10, origin.y + 22), RGB(40, 191, 98));
    RestoreImageButton(button);
    DestroyWindow(button);
}

// ---- the painted layout ----

class MainLayout : public ::testing::TestWithParam<std::int32_t> {
  protected:
    // Fixes the version text so the painted label does not depend on the build, and builds the
    // theme given by the parameter.
    void SetUp() override
    {
        g_versionText = L"ver 0.4.3.0";
        parent.Theme().Build(GetParam());
    }
    // Paints the whole 780 x 540 client area into a bitmap, so neither other windows nor child
    // controls can cover the layout.
    Pixels RenderAll()
    {
        return Render(780, 540, [&](HDC dc) {
            RenderMainWindow(parent.Handle(), dc, RECT{0, 0, 780, 540}, parent.Theme());
        });
    }
    GdiplusSession gdiplus;
    TestParent parent;
};

TEST_P(MainLayout, BandsAndCardsHaveTheirFillsAndOutlines)
{
    const Pixels pixels = RenderAll();
    const CAppColorTheme& theme = parent.Theme();
    // The table names theme colours and not fixed values, so the same probes serve both themes.
    for (const Probe& probe : kLayoutFills) {
        EXPECT_EQ(pixels.At(probe.x, probe.y), theme.ColorOf(probe.color)) << probe.what;
    }
    EXPECT_EQ(pixels.Count(RECT{0, 0, 780, 540}, kUntouched), 0) << "the whole client area is painted";
}

TEST_P(MainLayout, EveryTextHasItsColourOnItsCard)
{
    const Pixels pixels = RenderAll();
    const CAppColorTheme& theme = parent.Theme();
    for (const Label& label : kLayoutLabels) {
        EXPECT_GT(pixels.Count(ToRect(label.box), theme.ColorOf(label.color)), 10) << label.what;
    }
    // Nothing of another colour leaks left of or above the texts' positions.
    EXPECT_EQ(pixels.At(31, 110), theme.serverCardBack);
}

TEST_P(MainLayout, WithoutServerObjectTheStatusAndTheQrCardStayEmpty)
{
    const Pixels pixels = RenderAll();
    const CAppColorTheme& theme = parent.Theme();
    // The parent has no server property here, so the place of the status value must be bare card:
    // 150 x 26 pixels without any symbol or text.
    EXPECT_EQ(pixels.Count(RECT{100, 136, 250, 162}, theme.serverCardBack), 150 * 26);
    EXPECT_EQ(pixels.Count(RECT{530, 134, 760, 292}, theme.qrCardBack), 230 * 158) << "only the caption";
}

TEST_P(MainLayout, StoppedServerShowsTheRedSquareAndTheHint)
{
    CSimpleHttpServer server;
    // The painting code finds the server through this window property. The object was never
    // started, so it reports the stopped state.
    SetPropW(parent.Handle(), kServerProperty, &server);
    const Pixels pixels = RenderAll();
    // The server is a local object and the parent outlives it, so the property must go before the
    // pointer becomes invalid.
    RemovePropW(parent.Handle(), kServerProperty);
    const CAppColorTheme& theme = parent.Theme();
    EXPECT_GT(pixels.Count(RECT{106, 138, 220, 162}, RGB(220, 10, 10)), 40);
    const RECT hint{542, 137, 724, 294};
    EXPECT_GT(pixels.Count(hint, theme.qrCardText), 30);
    // This rectangle is the place of the QR code's plate, as the tests of DrawQrCode further down
    // confirm.
    EXPECT_EQ(pixels.Count(RECT{588, 134, 698, 244}, RGB(0, 0, 0)), 0) << "no code while stopped";
    // The hint is wrapped inside its rectangle: nothing right of it.
    EXPECT_EQ(pixels.Count(RECT{724, 137, 762, 294}, theme.qrCardText), 0);
}

INSTANTIATE_TEST_SUITE_P(UiThemes, MainLayout, ::testing::Values(ThemeLight, ThemeDark),
                         [](const auto& info) { return info.param == ThemeDark ? "Dark" : "Light"; });

struct StatusCase {
    const char* name;
    ServerState state;
    const wchar_t* text;
    COLORREF color;
    friend std::ostream& operator<<(std::ostream& out, const StatusCase& row) { return out << row.name; }
};

class StatusValue : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusValue, HasItsSymbolTextAndFixedColour)
{
    const StatusLook look = StatusLookOf(GetParam().state);
    EXPECT_STREQ(look.text, GetParam().text);
    EXPECT_EQ(look.color, GetParam().color);
}

// Starting shares its look with Running, and Stopping with Stopped, apart from the word. Error has
// a triangle and a red of its own.
INSTANTIATE_TEST_SUITE_P(
    UiStates, StatusValue,
    ::testing::Values(StatusCase{"Stopped", ServerState::Stopped, L"\u25A0 Stopped", RGB(220, 10, 10)},
                      StatusCase{"Starting", ServerState::Starting, L"\u25CF Starting", RGB(7, 207, 1)},
                      StatusCase{"Running", ServerState::Running, L"\u25CF Running", RGB(7, 207, 1)},
                      StatusCase{"Stopping", ServerState::Stopping, L"\u25A0 Stopping", RGB(220, 10, 10)},
                      StatusCase{"Error", ServerState::Error, L"\u25B2 Error", RGB(250, 1, 1)}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares a real WM_PAINT result with a direct rendering, then repaints in alternating themes and
// watches the number of GDI objects.
TEST(UiMainPaint, TheScreenShowsExactlyTheOffScreenPictureAndRepaintsLeakNothing)
{
    GdiplusSession gdiplus;
    LoadImages(Module());
    TestParent parent;
    g_versionText = L"ver 0.4.3.0";
    RedrawWindow(parent.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const Pixels expected = Render(780, 540, [&](HDC dc) {
        RenderMainWindow(parent.Handle(), dc, RECT{0, 0, 780, 540}, parent.Theme());
    });
    const Pixels screen = CaptureClient(parent.Handle());
    ASSERT_EQ(screen.width, 780);
    ASSERT_EQ(screen.height, 540);
    int different = 0;
    for (std::size_t i = 0; i < expected.bgrx.size(); ++i) {
        // The mask drops the fourth byte, which is not part of the colour and may differ between
        // the two bitmaps.
        different += (expected.bgrx[i] & 0xFFFFFF) != (screen.bgrx[i] & 0xFFFFFF) ? 1 : 0;
    }
    EXPECT_EQ(different, 0);

    // Counted after the first paint, so objects created once and kept are already included. One
    // object lost per round would show as 50.
    const int before = CountGdiObjects();
    for (int i = 0; i < 50; ++i) {
        parent.Theme().Build(i % 2 == 0 ? ThemeDark : ThemeLight);
        RedrawWindow(parent.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
    EXPECT_EQ(CountGdiObjects(), before);
    ReleaseImages();
}

TEST(UiMainPaint, WithoutThemeTheWindowIsOnlyValidated)
{
    TestParent parent;
    // Finishes earlier painting first, so the update area checked below comes only from the
    // InvalidateRect call.
    UpdateWindow(parent.Handle());
    parent.DetachTheme();
    InvalidateRect(parent.Handle(), nullptr, FALSE);
    EXPECT_EQ(SendMessageW(parent.Handle(), WM_PAINT, 0, 0), 0);
    RECT update{};
    // The update area must be gone although nothing was painted, because Windows keeps sending
    // WM_PAINT as long as one remains.
    EXPECT_FALSE(GetUpdateRect(parent.Handle(), &update, FALSE));
    parent.AttachTheme();
}

// ---- the QR code ----

// The connection URL's shape cut or stretched to length: the token's hexadecimal digits, then the key's
// fragment in base64url (mixed case, so the code is in byte mode as the real one). A real URL is 81
// ("http://1.1.1.1:1/...") to 93 bytes ("http://255.255.255.255:65535/...").
std::string UrlOfLength(std::size_t length)
{
    std::string url = "http://192.168.1.20:10000/?token=";
    // The fixed start is 33 characters long and 32 digits follow, so the token ends at 65 and the
    // key begins at 68 after its three-character prefix. A length of 74 thus holds 6 characters of
    // key.
    while (url.size() < 33 + 32) {
        url += "0123456789abcdef"[url.size() % 16];
    }
    url += "#k=";
    while (url.size() < length) {
        url += "AbCdEfGhIjKlMnOpQrSt-_"[url.size() % 22];
    }
    return url.substr(0, length);
}

struct QrCase {
    const char* name;
    std::size_t length;
    // Two pixels per module: version 5 has 37 modules and spans 606 to 680, which is 74 pixels;
    // version 6 has 41 and spans 602 to 684, which is 82. Both are centred on 643, 189, the middle
    // of the plate.
    RECT modules; // right and bottom excluded
    friend std::ostream& operator<<(std::ostream& out, const QrCase& row) { return out << row.name; }
};

class QrCode : public ::testing::TestWithParam<QrCase> {
  protected:
    // The URL is a global, so it is emptied to keep later tests from seeing a code.
    void TearDown() override { g_connectionUrl.clear(); }
};

TEST_P(QrCode, ModulesSitAtTheirPlaceOnTheWhitePlateAndDecodeToTheUrl)
{
    g_connectionUrl = UrlOfLength(GetParam().length);
    const int before = CountGdiObjects();
    const Pixels pixels = Render(780, 300, [](HDC dc) { DrawQrCode(dc); });
    EXPECT_EQ(CountGdiObjects(), before) << "the plate's pen is deleted";

    // The bounds of black show the full extent of the code, because the finder patterns in three
    // of its corners reach all four sides.
    const RECT modules = pixels.Bounds(RECT{0, 0, 780, 300}, RGB(0, 0, 0));
    EXPECT_EQ(modules.left, GetParam().modules.left);
    EXPECT_EQ(modules.top, GetParam().modules.top);
    EXPECT_EQ(modules.right, GetParam().modules.right);
    EXPECT_EQ(modules.bottom, GetParam().modules.bottom);
    // The plate: white inside (the quiet zone), a grey one-pixel outline, rounded corners.
    EXPECT_EQ(pixels.At(592, 190), RGB(255, 255, 255));
    EXPECT_EQ(pixels.At(640, 134), RGB(128, 128, 128));
    EXPECT_EQ(pixels.At(640, 243), RGB(128, 128, 128));
    EXPECT_EQ(pixels.At(588, 190), RGB(128, 128, 128));
    EXPECT_EQ(pixels.At(697, 190), RGB(128, 128, 128));
    // The corner of the plate's rectangle stays undrawn because of the rounding. The next two
    // probes lie one pixel beyond the right and bottom outlines and fix the size at 110 x 110.
    EXPECT_EQ(pixels.At(588, 134), kUntouched);
    EXPECT_EQ(pixels.At(698, 190), kUntouched);
    EXPECT_EQ(pixels.At(640, 244), kUntouched);

    // Reading the code back proves that the modules are right and not only their bounds.
    const std::optional<std::string> decoded = DecodeQr(pixels);
    ASSERT_TRUE(decoded.has_value()) << "zbarimg found no code";
    EXPECT_EQ(*decoded, g_connectionUrl);
}

// The lengths 84 and 85 lie on either side of the step from version 5 to version 6, where the code
// grows by four modules.
INSTANTIATE_TEST_SUITE_P(UiLengths, QrCode,
                         ::testing::Values(QrCase{"Version5Shortest", 74, {606, 152, 680, 226}},
                                           QrCase{"Version5Longest", 84, {606, 152, 680, 226}},
                                           QrCase{"Version6Shortest", 85, {602, 148, 684, 230}},
                                           QrCase{"Version6Longest", 93, {602, 148, 684, 230}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UiQrCodeFailures, EmptyOrUnencodableUrlDrawsNothing)
{
    // The second URL has 3002 bytes, the accented letter taking two in UTF-8. The largest QR code
    // holds 2953 bytes in byte mode, so encoding must fail, and then not even the white plate may
    // appear.
    for (const std::string& url : {std::string(), std::string(3000, 'x') + "\xC3\xA9"}) {
        g_connectionUrl = url;
        const Pixels pixels = Render(780, 300, [](HDC dc) { DrawQrCode(dc); });
        EXPECT_EQ(pixels.Count(RECT{0, 0, 780, 300}, kUntouched), 780 * 300)
            << "url of " << url.size() << " bytes";
    }
    // This test has no fixture to empty the global URL, so it does so itself.
    g_connectionUrl.clear();
}

} // namespace
