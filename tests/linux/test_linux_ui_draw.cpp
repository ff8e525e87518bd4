// Owner-drawn buttons and log items, the painted layout of the main window and the QR code card of the
// Linux window, checked pixel by pixel in off-screen renderings and on the X display.
#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "app/linux/LogList.h"
#include "app/linux/MainWindow.h"
#include "tests/linux/test_linux_ui_support.h"
#include "ui/linux/ColorTheme.h"
#include "ui/linux/Images.h"
#include "ui/linux/MainPaint.h"
#include "ui/linux/OwnerDraw.h"
#include "ui/linux/QrPanel.h"

#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>

using namespace test_support;

namespace {

// A count of this colour equal to the whole area, such as 700 * 22, proves that nothing was drawn,
// and a count of 0 proves that the area was covered. Tests that look for dark ink on white pass
// Qt::white to Render instead.
const QColor kUntouched(1, 2, 3); // what Render fills with before drawing

// ---- log items ----

struct FormatCase {
    const char* name;
    std::wstring text;
    std::wstring expected;
    // GoogleTest prints a parameter through this operator, so a failing row is reported by its
    // name rather than by a dump of its bytes. The case structs below have the same operator for
    // the same reason.
    friend std::ostream& operator<<(std::ostream& out, const FormatCase& row) { return out << row.name; }
};

class LogLineFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(LogLineFormat, StampsTheLocalTimeAndCutsAt1023Characters)
{
    LogEntry entry{LogInfo, {}, GetParam().text};
    // struct tm counts years from 1900 and months from 0, so the fields hold 125 and 2 for March
    // 2025. Fixed values keep the expected line independent of the clock and the time zone. The
    // one-digit day, hour, minute and second show that the stamp pads with zeros.
    entry.time.tm_year = 2025 - 1900;
    entry.time.tm_mon = 3 - 1;
    entry.time.tm_mday = 7;
    entry.time.tm_hour = 9;
    entry.time.tm_min = 5;
    entry.time.tm_sec = 2;
    EXPECT_EQ(FormatLogLine(entry), GetParam().expected);
}

// The stamp is 22 characters long, counting the brackets and the trailing space. The lengths of
// the long rows below depend on that number.
const std::wstring kStamp = L"[2025/03/07 09:05:02] ";

// The limit of 1023 covers the stamp as well as the text: 22 + 1001 = 1023, so 1001 characters
// just fit, and 5000 are cut to the same 1001. An empty text still gives the stamp with its
// trailing space, and an ampersand is neither doubled nor dropped.
INSTANTIATE_TEST_SUITE_P(
    LinuxUiLines, LogLineFormat,
    ::testing::Values(FormatCase{"Plain", L"Vantoro started.", kStamp + L"Vantoro started."},
                      FormatCase{"Empty", L"", kStamp},
                      FormatCase{"AmpersandKept", L"Tom & Jerry", kStamp + L"Tom & Jerry"},
                      FormatCase{"FitsExactly", std::wstring(1001, L'x'), kStamp + std::wstring(1001, L'x')},
                      FormatCase{"LongTextIsCut", std::wstring(5000, L'y'), kStamp + std::wstring(1001, L'y')}),
    [](const auto& info) { return std::string(info.param.name); });

// A main window without its start-up work, for the drawing code that looks up its theme and fonts.
class DrawingTest : public ::testing::Test {
  protected:
    // Declared before the window because the window's constructor is given it. Members are
    // destroyed in reverse order, so the core also outlives the window.
    FakeCore core;
    TestWindow window{core, false};

    // Dereferences the pointer at the time of the call, so it must not be used while a test has
    // set window->theme to nullptr.
    CAppColorTheme& Theme() { return *window->theme; }
};

// The entry carries the current local time, so the drawn stamp differs from run to run. Tests that
// use it check colours and positions, never the exact glyphs.
LogEntry EntryOf(std::int32_t kind, const std::wstring& text)
{
    LogEntry entry{kind, {}, text};
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &entry.time);
    return entry;
}

// The item only points to the painter and the entry, so both must outlive the OnDrawItem call. The
// rectangle fills the 700 x 22 picture the tests render, and 22 is the row height OnMeasureItem
// reports.
DrawItem LogItem(QPainter& painter, const LogEntry* entry)
{
    DrawItem item;
    item.controlId = IDC_LOG_LIST;
    item.entry = entry;
    item.painter = &painter;
    item.rect = QRect(0, 0, 700, 22);
    return item;
}

struct ColorCase {
    const char* name;
    std::int32_t kind;
    QRgb color;
    friend std::ostream& operator<<(std::ostream& out, const ColorCase& row) { return out << row.name; }
};

class LogItemColour : public DrawingTest, public ::testing::WithParamInterface<ColorCase> {};

TEST_P(LogItemColour, IsDrawnInTheColourOfItsKindIndentedAndCentred)
{
    const LogEntry entry = EntryOf(GetParam().kind, L"HTTP Server Running");
    int result = 0;
    const Pixels pixels = Render(
        700, 22, [&](QPainter& painter) { result = OnDrawItem(*window, LogItem(painter, &entry)); }, Qt::white);
    // A drawn log item answers 1, whereas the image buttons further down answer 0 even when they
    // are drawn.
    EXPECT_EQ(result, 1);
    EXPECT_GT(pixels.Count(QRect(0, 0, 700, 22), QColor::fromRgb(GetParam().color)), 20);
    // The ink: every pixel that is not the list's white.
    QRect ink;
    // Unites the one-pixel rectangles of all inked pixels. The first one replaces the null
    // rectangle, so ink ends as the tight bounds of the text, including softened edge pixels that
    // do not have the exact colour of the kind.
    for (int y = 0; y < 22; ++y) {
        for (int x = 0; x < 700; ++x) {
            if (pixels.At(x, y) != 0xFFFFFF) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    EXPECT_GE(ink.left(), 8) << "8-pixel indent";
    // The few pixels above 8 leave room for the blank margin inside the first glyph, the stamp's
    // bracket.
    EXPECT_LE(ink.left(), 12);
    // bottom() is the last inked row itself, so 1 is added to get the edge below it. Ink in rows 4
    // to 17 gives (4 + 17 + 1) / 2 = 11, the exact middle of the row.
    EXPECT_NEAR((ink.top() + ink.bottom() + 1) / 2.0, 11.0, 3.0) << "vertically centred in the 22-pixel row";
}

// The kind 17 matches none of the named ones and falls back to the grey of Info.
INSTANTIATE_TEST_SUITE_P(LinuxUiKinds, LogItemColour,
                         ::testing::Values(ColorCase{"Info", LogInfo, RgbOf(80, 80, 80)},
                                           ColorCase{"Status", LogStatus, RgbOf(10, 70, 240)},
                                           ColorCase{"Input", LogInput, RgbOf(10, 150, 10)},
                                           ColorCase{"Error", LogError, RgbOf(220, 50, 50)},
                                           ColorCase{"UnknownKind", 17, RgbOf(80, 80, 80)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrawingTest, LogItemAmpersandsAreShownNotTakenAsMnemonics)
{
    // Gives the rightmost pixel in the exact colour of LogInput. Both measured texts start with
    // the same x, so the difference of two results is the width that the ampersands add.
    auto inkRight = [&](const std::wstring& text) {
        const LogEntry entry = EntryOf(LogInput, text);
        const Pixels pixels = Render(
            700, 22, [&](QPainter& painter) { (void)OnDrawItem(*window, LogItem(painter, &entry)); }, Qt::white);
        return pixels.Bounds(QRect(0, 0, 700, 22), QColor(10, 150, 10)).right();
    };
    const int ampersands = QFontMetrics(*g_fontText).horizontalAdvance(QStringLiteral("&&&&&&&&&&&&"));
    // Taken as mnemonics, twelve ampersands would shrink to six.
    EXPECT_GE(inkRight(L"x&&&&&&&&&&&&") - inkRight(L"x"), ampersands * 9 / 10);
}

TEST_F(DrawingTest, LogItemIsNotDrawnWithoutThemeOrEntry)
{
    const LogEntry entry = EntryOf(LogInfo, L"text");
    // Each pass takes away one thing: the first has an entry but no theme, the second has the
    // theme but a null entry.
    for (bool withTheme : {false, true}) {
        CAppColorTheme* theme = window->theme;
        if (!withTheme) {
            window->theme = nullptr;
        }
        // Starts at 1, the answer for a drawn item, so the 0 expected below can only come from the
        // call.
        int result = 1;
        const Pixels pixels = Render(700, 22, [&](QPainter& painter) {
            result = OnDrawItem(*window, LogItem(painter, withTheme ? nullptr : &entry));
        });
        // The theme is put back before the expectations, because the second pass needs it and the
        // window should get its pointer back before the fixture is torn down.
        window->theme = theme;
        EXPECT_EQ(result, 0);
        EXPECT_EQ(pixels.Count(QRect(0, 0, 700, 22), kUntouched), 700 * 22);
    }
}

TEST(LinuxUiMeasureItem, LogItemsAre22PixelsHighAndOtherControlsAreNotAnswered)
{
    int height = 13;
    EXPECT_TRUE(OnMeasureItem(IDC_LOG_LIST, height));
    EXPECT_EQ(height, 22);
    // 13 is set again so that the last check can show that a control which is not answered leaves
    // the caller's height as it was.
    height = 13;
    EXPECT_FALSE(OnMeasureItem(IDC_ALWAYS_ON_TOP, height));
    EXPECT_EQ(height, 13);
}

// ---- image buttons and the pin ----

DrawItem ButtonItem(QPainter& painter, int id, bool disabled, bool selected, std::intptr_t userData, int width,
                    int height)
{
    DrawItem item;
    item.controlId = id;
    item.disabled = disabled;
    item.selected = selected;
    // The meaning depends on the control: for Start and Stop a nonzero value is the hover flag,
    // for the pin it is the on-top state.
    item.userData = userData;
    item.painter = &painter;
    item.rect = QRect(0, 0, width, height);
    return item;
}

struct PictureCase {
    const char* name;
    int id;
    bool hover;
    bool disabled;
    bool selected;
    QRgb fill; // the picture's dominant fill, seen at (10, 22)
    friend std::ostream& operator<<(std::ostream& out, const PictureCase& row) { return out << row.name; }
};

class ImageButtonPicture : public DrawingTest, public ::testing::WithParamInterface<PictureCase> {};

// The first flag that applies picks the picture, in the order of the test's name. Both themes must
// show the same picture colour, while the transparent corners change with the card's fill.
TEST_P(ImageButtonPicture, FollowsDisabledThenHoverThenPressedThenNormal)
{
    const PictureCase& row = GetParam();
    for (std::int32_t mode : {ThemeLight, ThemeDark}) {
        Theme().Build(mode);
        const Pixels pixels = Render(98, 44, [&](QPainter& painter) {
            // The answer is 0 although the button is drawn, the same as when there is no theme.
            // Only the pixels tell the two cases apart.
            EXPECT_EQ(
                OnDrawItem(*window, ButtonItem(painter, row.id, row.disabled, row.selected, row.hover, 98, 44)),
                0);
        });
        EXPECT_EQ(pixels.At(10, 22), row.fill) << "mode " << mode;
        // The rounded corners are transparent: the card's fill shows there.
        EXPECT_EQ(pixels.At(0, 0), RgbOf(Theme().serverCardBack)) << "mode " << mode;
        EXPECT_EQ(pixels.At(97, 43), RgbOf(Theme().serverCardBack)) << "mode " << mode;
    }
}

// Rows with several flags pin down the order: hover with pressed must give the hover green, and
// disabled with both others must give the grey. Start and Stop share that grey when disabled.
INSTANTIATE_TEST_SUITE_P(
    LinuxUiStates, ImageButtonPicture,
    ::testing::Values(
        PictureCase{"StartNormal", IDM_START_SERVER, false, false, false, RgbOf(40, 191, 98)},
        PictureCase{"StartHover", IDM_START_SERVER, true, false, false, RgbOf(18, 206, 91)},
        PictureCase{"StartPressed", IDM_START_SERVER, false, false, true, RgbOf(62, 173, 107)},
        PictureCase{"StartHoverWinsOverPressed", IDM_START_SERVER, true, false, true, RgbOf(18, 206, 91)},
        PictureCase{"StartDisabled", IDM_START_SERVER, false, true, false, RgbOf(123, 123, 123)},
        PictureCase{"StartDisabledWinsOverHover", IDM_START_SERVER, true, true, true, RgbOf(123, 123, 123)},
        PictureCase{"StopNormal", IDM_STOP_SERVER, false, false, false, RgbOf(245, 61, 60)},
        PictureCase{"StopHover", IDM_STOP_SERVER, true, false, false, RgbOf(255, 44, 43)},
        PictureCase{"StopPressed", IDM_STOP_SERVER, false, false, true, RgbOf(216, 77, 77)},
        PictureCase{"StopDisabled", IDM_STOP_SERVER, false, true, false, RgbOf(123, 123, 123)}),
    [](const auto& info) { return std::string(info.param.name); });

// Half-transparent edge pixels of the pictures blend once over the fill beneath, as straight alpha:
// colour = (picture x alpha + fill x (255 - alpha)) / 255.
struct BlendCase {
    const char* name;
    int id;       // control
    int resource; // PNG strip
    int cell;
    int width;
    int height;
    bool disabled;
    bool selected;
    std::intptr_t userData; // the pin's on-top state
    friend std::ostream& operator<<(std::ostream& out, const BlendCase& row) { return out << row.name; }
};

class EdgeBlend : public DrawingTest, public ::testing::WithParamInterface<BlendCase> {};

// Computes the expected colour of each edge pixel from the PNG itself. With alpha 128, a picture
// value of 40 over a fill of 255 gives (40 x 128 + 255 x 127) / 255 = 147. Blending a second time
// would give about 93, far outside the tolerance of 2, which is there for rounding.
TEST_P(EdgeBlend, HalfTransparentPixelsBlendOnceOverTheFill)
{
    const BlendCase& row = GetParam();
    QImage picture(ResourcePath(row.resource));
    ASSERT_FALSE(picture.isNull());
    picture = picture.convertToFormat(QImage::Format_ARGB32); // straight alpha, as stored in the file
    for (std::int32_t mode : {ThemeLight, ThemeDark}) {
        Theme().Build(mode);
        // The pin lies on the header band and the two buttons on the server card, so each blends
        // with a different fill.
        const QColor fill = row.id == IDC_ALWAYS_ON_TOP ? Theme().headerBack : Theme().serverCardBack;
        const Pixels pixels = Render(row.width, row.height, [&](QPainter& painter) {
            (void)OnDrawItem(*window, ButtonItem(painter, row.id, row.disabled, row.selected, row.userData,
                                                 row.width, row.height));
        });
        int edges = 0;
        for (int y = 0; y < row.height; ++y) {
            for (int x = 0; x < row.width; ++x) {
                // The cells lie side by side in the strip, so column x of cell 1 in a 98-pixel
                // strip is read at 98 + x.
                const QRgb source = picture.pixel(row.cell * row.width + x, y);
                const int alpha = qAlpha(source);
                // Nearly transparent and nearly opaque pixels are skipped, since there the result
                // is almost the pure fill or the pure picture and a wrong blend would hardly show.
                if (alpha < 32 || alpha > 224) {
                    continue;
                }
                ++edges;
                auto blend = [&](int picture, int back) {
                    return (picture * alpha + back * (255 - alpha)) / 255.0;
                };
                const QRgb drawn = pixels.At(x, y);
                EXPECT_NEAR(qRed(drawn), blend(qRed(source), fill.red()), 2.0)
                    << x << "," << y << " mode " << mode;
                EXPECT_NEAR(qGreen(drawn), blend(qGreen(source), fill.green()), 2.0)
                    << x << "," << y << " mode " << mode;
                EXPECT_NEAR(qBlue(drawn), blend(qBlue(source), fill.blue()), 2.0)
                    << x << "," << y << " mode " << mode;
            }
        }
        // Without this the test would also pass for a picture with no soft edges, where the loop
        // compares nothing.
        EXPECT_GT(edges, 4) << "the picture has half-transparent edges";
    }
}

// Both the 1x and the HiDPI suite run over these rows. In the button strips cell 0 is Start and
// cell 1 is Stop; in the pin strip cell 0 is the on-top picture, so the pin's userData of 1 goes
// with cell 0 and 0 with cell 1.
const BlendCase kBlendCases[] = {
    {"StartNormal", IDM_START_SERVER, IDB_BUTTONS_NORMAL, 0, 98, 44, false, false, 0},
    {"StopNormal", IDM_STOP_SERVER, IDB_BUTTONS_NORMAL, 1, 98, 44, false, false, 0},
    {"StopPressed", IDM_STOP_SERVER, IDB_BUTTONS_PRESSED, 1, 98, 44, false, true, 0},
    {"StartDisabled", IDM_START_SERVER, IDB_BUTTONS_DISABLED, 0, 98, 44, true, false, 0},
    {"PinOnTop", IDC_ALWAYS_ON_TOP, IDB_PIN, 0, 16, 16, false, false, 1},
    {"PinNotOnTop", IDC_ALWAYS_ON_TOP, IDB_PIN, 1, 16, 16, false, false, 0},
};

INSTANTIATE_TEST_SUITE_P(LinuxUiPictures, EdgeBlend, ::testing::ValuesIn(kBlendCases),
                         [](const auto& info) { return std::string(info.param.name); });

// On a HiDPI screen (two device pixels per pixel) a cell comes from its picture at twice the size: every
// device pixel is the doubled picture's over the fill, where drawing the 1x cell would repeat each of its
// pixels 2 x 2.
class HiDpiCell : public DrawingTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(HiDpiCell, EveryDevicePixelIsTheDoubledPictureOverTheFill)
{
    const BlendCase& row = GetParam();
    const QString path = ResourcePath(row.resource);
    // All four numbers are in pixels of the doubled file: for Stop, cell 1, the part starts at x =
    // 196 and measures 196 x 88.
    const QImage doubled =
        QImage(DoubledPath(path)).copy(row.cell * row.width * 2, 0, row.width * 2, row.height * 2);
    const QImage normal = QImage(path).copy(row.cell * row.width, 0, row.width, row.height);
    // A picture that could not be loaded has an empty size and stops the test here, before any
    // comparison.
    ASSERT_EQ(doubled.size(), QSize(row.width, row.height) * 2);
    // The fast transformation takes the nearest pixel without smoothing, which gives exactly the 2
    // x 2 repetition that a scaled-up 1x cell would show.
    const QImage repeated = normal.scaled(normal.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    for (std::int32_t mode : {ThemeLight, ThemeDark}) {
        Theme().Build(mode);
        const QColor fill = row.id == IDC_ALWAYS_ON_TOP ? Theme().headerBack : Theme().serverCardBack;
        const Pixels pixels = Render(
            row.width, row.height,
            [&](QPainter& painter) {
                (void)OnDrawItem(*window, ButtonItem(painter, row.id, row.disabled, row.selected, row.userData,
                                                     row.width, row.height));
            },
            kUntouched, 2);
        ASSERT_EQ(QSize(pixels.Width(), pixels.Height()), doubled.size());
        EXPECT_EQ(CountBlendMismatches(pixels, QPoint(0, 0), doubled, fill), 0) << "mode " << mode;
        // The counter-check: the repeated 1x picture must differ clearly, or the match above would
        // not show which of the two was drawn. For a button the bound is 98 * 44 / 4 = 1078 of
        // 17248 device pixels, for the pin 64 of 1024.
        EXPECT_GT(CountBlendMismatches(pixels, QPoint(0, 0), repeated, fill), row.width * row.height / 4)
            << "mode " << mode << ": the doubled picture is more than the 1x one repeated";
    }
}

INSTANTIATE_TEST_SUITE_P(LinuxUiPictures, HiDpiCell, ::testing::ValuesIn(kBlendCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrawingTest, WithoutItsListTheButtonIsItsFillOnly)
{
    // A strip narrower than one cell gives no list.
    QTemporaryDir folder;
    const QString narrow = folder.filePath(QStringLiteral("narrow.png"));
    QImage strip(90, 44, QImage::Format_ARGB32);
    strip.fill(QColor(128, 128, 128));
    ASSERT_TRUE(strip.save(narrow, "PNG"));
    // The old list is deleted first because the next line overwrites the only pointer used here to
    // reach it. CreateStripImageList hands over a raw pointer that the caller has to delete.
    delete g_imlButtonNormal;
    // 90 pixels hold no whole cell of 98, so the result is nullptr and not a list without cells.
    // The drawing code must then cope with a null global.
    g_imlButtonNormal = CreateStripImageList(narrow, 98);
    ASSERT_EQ(g_imlButtonNormal, nullptr);
    const Pixels pixels = Render(98, 44, [&](QPainter& painter) {
        (void)OnDrawItem(*window, ButtonItem(painter, IDM_START_SERVER, false, false, 0, 98, 44));
    });
    // The fill covers the button to its corners, and nothing of the grey strip shows.
    EXPECT_EQ(pixels.Count(QRect(0, 0, 98, 44), Theme().serverCardBack), 98 * 44);
}

TEST(LinuxUiImages, StripsAreCutIntoCellsOfTheirWidth)
{
    // This test has no window fixture, so it has to make sure of the Qt application itself.
    EnsureApplication();
    struct Row {
        int resource;
        int cellWidth;
        int cells;
        int height;
    };
    for (const Row& row :
         {Row{IDB_BUTTONS_NORMAL, 98, 2, 44}, Row{IDB_BUTTONS_HOVER, 98, 2, 44},
          Row{IDB_BUTTONS_PRESSED, 98, 2, 44}, Row{IDB_BUTTONS_DISABLED, 98, 2, 44}, Row{IDB_PIN, 16, 2, 16}}) {
        std::unique_ptr<ImageList> list(CreateStripImageList(ResourcePath(row.resource), row.cellWidth));
        ASSERT_NE(list, nullptr) << row.resource;
        EXPECT_EQ(static_cast<int>(list->cells.size()), row.cells) << row.resource;
        EXPECT_EQ(list->cellHeight, row.height) << row.resource;
        EXPECT_EQ(list->cells[1].image.size(), QSize(row.cellWidth, row.height)) << row.resource;
    }
    // A file that cannot be loaded and an empty path both end in a null pointer, which callers
    // have to check before use.
    EXPECT_EQ(CreateStripImageList(QStringLiteral(":/vantoro/missing.png"), 98), nullptr);
    EXPECT_EQ(LoadPngImage(QString()), nullptr);
    std::unique_ptr<QImage> logo(LoadPngImage(ResourcePath(IDB_LOGO_DARK)));
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->size(), QSize(216, 72));
}

// Every picture the window shows has its copy at twice the size, cut into the same cells.
TEST(LinuxUiImages, EveryPictureCarriesItsCopyAtTwiceTheSize)
{
    EnsureApplication();
    for (int resource : {IDB_LOGO_LIGHT, IDB_LOGO_DARK}) {
        std::unique_ptr<Picture> logo(LoadPicture(ResourcePath(resource)));
        ASSERT_NE(logo, nullptr) << resource;
        EXPECT_EQ(logo->image.size(), QSize(216, 72)) << resource;
        EXPECT_EQ(logo->image.devicePixelRatio(), 1.0) << resource;
        EXPECT_EQ(logo->doubled.size(), QSize(432, 144)) << resource;
        // size() counts real pixels whatever the ratio is. With a ratio of 2 the 432 x 144 picture
        // takes up 216 x 72 when painted, the same room as the 1x one.
        EXPECT_EQ(logo->doubled.devicePixelRatio(), 2.0) << resource;
    }
    struct Row {
        int resource;
        int cellWidth;
        int height;
    };
    for (const Row& row :
         {Row{IDB_BUTTONS_NORMAL, 98, 44}, Row{IDB_BUTTONS_HOVER, 98, 44}, Row{IDB_BUTTONS_PRESSED, 98, 44},
          Row{IDB_BUTTONS_DISABLED, 98, 44}, Row{IDB_PIN, 16, 16}}) {
        std::unique_ptr<ImageList> list(CreateStripImageList(ResourcePath(row.resource), row.cellWidth));
        ASSERT_NE(list, nullptr) << row.resource;
        ASSERT_EQ(list->cells.size(), 2u) << row.resource;
        for (const Picture& cell : list->cells) {
            EXPECT_EQ(cell.doubled.size(), QSize(row.cellWidth, row.height) * 2) << row.resource;
            EXPECT_EQ(cell.doubled.devicePixelRatio(), 2.0) << row.resource;
        }
        // The second cell is the right half of the doubled strip.
        const QImage strip =
            QImage(DoubledPath(ResourcePath(row.resource))).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Works on a copy of the cell's picture and resets its ratio to 1, so that it is compared
        // with the plain strip pixel for pixel. The strip was converted to premultiplied ARGB
        // because comparing two QImages takes their format into account.
        QImage second = list->cells[1].doubled;
        second.setDevicePixelRatio(1);
        EXPECT_EQ(second, strip.copy(row.cellWidth * 2, 0, row.cellWidth * 2, row.height * 2)) << row.resource;
    }
}

TEST(LinuxUiImages, ACopyThatIsMissingOrNotTwiceTheSizeIsLeftOut)
{
    EnsureApplication();
    QTemporaryDir folder;
    // ASSERT_TRUE leaves a function by a plain return, so this lambda must return nothing.
    const auto save = [&](const QString& name, QSize size) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(QColor(10, 20, 30, 200));
        ASSERT_TRUE(image.save(folder.filePath(name), "PNG"));
    };
    save(QStringLiteral("alone.png"), QSize(20, 10));
    save(QStringLiteral("odd.png"), QSize(20, 10));
    save(QStringLiteral("odd@2x.png"), QSize(30, 15));
    save(QStringLiteral("pair.png"), QSize(20, 10));
    save(QStringLiteral("pair@2x.png"), QSize(40, 20));
    // An empty size stands for a copy that must be left out. For odd.png the copy is 30 x 15, one
    // and a half times 20 x 10, so it is ignored while the picture itself still loads; 40 x 20 is
    // accepted for pair.png.
    for (const auto& [name, doubled] :
         {std::pair{"alone.png", QSize()}, std::pair{"odd.png", QSize()}, std::pair{"pair.png", QSize(40, 20)}}) {
        std::unique_ptr<Picture> picture(LoadPicture(folder.filePath(QString::fromLatin1(name))));
        ASSERT_NE(picture, nullptr) << name;
        EXPECT_EQ(picture->image.size(), QSize(20, 10)) << name;
        EXPECT_EQ(picture->doubled.isNull(), doubled.isEmpty()) << name;
        if (!doubled.isEmpty()) {
            EXPECT_EQ(picture->doubled.size(), doubled) << name;
        }
        // Cut at 10, the 20-pixel strip gives two cells. The second one's doubled part is 20 x 20,
        // twice 10 in both directions, and it is null when the strip has no usable copy.
        std::unique_ptr<ImageList> list(CreateStripImageList(folder.filePath(QString::fromLatin1(name)), 10));
        ASSERT_NE(list, nullptr) << name;
        ASSERT_EQ(list->cells.size(), 2u) << name;
        EXPECT_EQ(list->cells[1].doubled.isNull(), doubled.isEmpty()) << name;
        if (!doubled.isEmpty()) {
            EXPECT_EQ(list->cells[1].doubled.size(), QSize(20, 20)) << name;
        }
    }
    // Without the picture itself, its copy alone is not used.
    EXPECT_EQ(LoadPicture(folder.filePath(QStringLiteral("pair@2x@2x.png"))), nullptr);
    QFile::remove(folder.filePath(QStringLiteral("pair.png")));
    EXPECT_EQ(LoadPicture(folder.filePath(QStringLiteral("pair.png"))), nullptr);
}

// The mark goes before the last dot of the file name. Dots in a folder name do not count, so
// /opt/a.b/logo gets it at its end, and an empty path stays empty.
TEST(LinuxUiImages, TheCopyIsNamedAsQtNamesHiDpiPictures)
{
    EXPECT_EQ(DoubledPath(QStringLiteral(":/vantoro/pin.png")), QStringLiteral(":/vantoro/pin@2x.png"));
    EXPECT_EQ(DoubledPath(QStringLiteral("/opt/a.b/logo.dark.png")), QStringLiteral("/opt/a.b/logo.dark@2x.png"));
    EXPECT_EQ(DoubledPath(QStringLiteral("/opt/a.b/logo")), QStringLiteral("/opt/a.b/logo@2x"));
    EXPECT_EQ(DoubledPath(QString()), QString());
}

// Without a theme even the fill is left out, unlike a button that merely lacks its image list.
TEST_F(DrawingTest, WithoutThemeNoButtonIsDrawn)
{
    CAppColorTheme* theme = window->theme;
    window->theme = nullptr;
    int result = -1;
    const Pixels pixels = Render(98, 44, [&](QPainter& painter) {
        result = OnDrawItem(*window, ButtonItem(painter, IDM_START_SERVER, false, false, 0, 98, 44));
    });
    window->theme = theme;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(pixels.Count(QRect(0, 0, 98, 44), kUntouched), 98 * 44);
}

struct PinCase {
    const char* name;
    std::intptr_t onTop;
    QRgb centre;
    friend std::ostream& operator<<(std::ostream& out, const PinCase& row) { return out << row.name; }
};

class PinPicture : public DrawingTest, public ::testing::WithParamInterface<PinCase> {};

TEST_P(PinPicture, IsRedOnTopAndGreyOtherwiseOnTheHeaderFill)
{
    for (std::int32_t mode : {ThemeLight, ThemeDark}) {
        Theme().Build(mode);
        const Pixels pixels = Render(16, 16, [&](QPainter& painter) {
            (void)OnDrawItem(*window,
                             ButtonItem(painter, IDC_ALWAYS_ON_TOP, false, false, GetParam().onTop, 16, 16));
        });
        EXPECT_EQ(pixels.At(8, 8), GetParam().centre) << "mode " << mode;
        EXPECT_EQ(pixels.At(0, 0), RgbOf(Theme().headerBack)) << "mode " << mode;
    }
    // The global is set to null after the delete so that the drawing code finds no list instead of
    // a freed one. The theme is still the dark one from the last pass of the loop, and its header
    // fill must cover the whole pin.
    delete g_imlPin;
    g_imlPin = nullptr;
    const Pixels bare = Render(16, 16, [&](QPainter& painter) {
        (void)OnDrawItem(*window, ButtonItem(painter, IDC_ALWAYS_ON_TOP, false, false, GetParam().onTop, 16, 16));
    });
    EXPECT_EQ(bare.Count(QRect(0, 0, 16, 16), Theme().headerBack), 16 * 16);
}

INSTANTIATE_TEST_SUITE_P(LinuxUiStates, PinPicture,
                         ::testing::Values(PinCase{"OnTop", 1, RgbOf(189, 29, 35)},
                                           PinCase{"NotOnTop", 0, RgbOf(143, 145, 152)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrawingTest, RealPointerLightsTheButtonAndLeavingDimsIt)
{
    window->show();
    ASSERT_TRUE(PumpUntil([&] { return window->isVisible(); }));
    auto* start = window->ItemAs<OwnerDrawButton>(IDM_START_SERVER);
    ASSERT_NE(start, nullptr);
    // The middle of the 98 x 44 button, in the screen coordinates that the pointer is moved in.
    const QPoint inside = start->mapToGlobal(QPoint(49, 22));
    // The pointer may already rest on the button, so it is first moved well away. The next move
    // then really crosses into the button.
    MovePointer(inside.x() - 200, inside.y() - 200);
    PumpFor(std::chrono::milliseconds(50));
    MovePointer(inside.x(), inside.y());
    ASSERT_TRUE(PumpUntil([&] { return start->userData == 1; }));
    // The sampled point and the two colours are those of the StartHover and StartNormal rows, this
    // time read from the X display.
    EXPECT_EQ(CaptureOnScreen(*start).At(10, 22), RgbOf(18, 206, 91));

    MovePointer(inside.x() + 300, inside.y() + 150);
    ASSERT_TRUE(PumpUntil([&] { return start->userData == 0; }));
    EXPECT_EQ(CaptureOnScreen(*start).At(10, 22), RgbOf(40, 191, 98));

    // Once the tracking ends (shutdown), the pointer no longer changes the picture.
    RestoreImageButton(start);
    MovePointer(inside.x(), inside.y());
    // Nothing is expected to happen, so there is no condition to wait for. The fixed wait gives a
    // late hover event time to arrive and fail the test.
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(start->userData, 0);
}

// ---- the painted layout ----

class MainLayout : public DrawingTest, public ::testing::WithParamInterface<std::int32_t> {
  protected:
    // Runs after the fixture's members are built, so the window and its theme exist. The version
    // text is a global and is fixed here so that its label has known content.
    void SetUp() override
    {
        g_versionText = L"ver 0.4.3.0";
        Theme().Build(GetParam());
    }
    // Calls the painting function directly, so the child controls are not part of the picture and
    // the pixels beneath them can be checked too.
    Pixels RenderAll()
    {
        return Render(780, 540, [&](QPainter& painter) {
            RenderMainWindow(*window, painter, QRect(0, 0, 780, 540), Theme());
        });
    }
};

TEST_P(MainLayout, BandsAndCardsHaveTheirFillsAndOutlines)
{
    const Pixels pixels = RenderAll();
    for (const Probe& probe : kLayoutFills) {
        EXPECT_EQ(pixels.At(probe.x, probe.y), RgbOf(Theme().ColorOf(probe.color))) << probe.what;
    }
    EXPECT_EQ(pixels.Count(QRect(0, 0, 780, 540), kUntouched), 0) << "the whole client area is painted";
}

TEST_P(MainLayout, EveryTextHasItsColourOnItsCard)
{
    const Pixels pixels = RenderAll();
    for (const Label& label : kLayoutLabels) {
        EXPECT_GT(pixels.Count(ToQRect(label.box), Theme().ColorOf(label.color)), 10) << label.what;
    }
    // Nothing of another colour leaks left of or above the texts' positions.
    EXPECT_EQ(pixels.At(31, 110), RgbOf(Theme().serverCardBack));
}

TEST_P(MainLayout, WithoutServerTheStatusAndTheQrCardStayEmpty)
{
    window->core = nullptr;
    const Pixels pixels = RenderAll();
    // A QRect made from two points includes both corners: 100 to 249 is 150 columns and 136 to 161
    // is 26 rows. The QR area is counted the same way, as 230 x 158.
    EXPECT_EQ(pixels.Count(QRect(QPoint(100, 136), QPoint(249, 161)), Theme().serverCardBack), 150 * 26);
    EXPECT_EQ(pixels.Count(QRect(QPoint(530, 134), QPoint(759, 291)), Theme().qrCardBack), 230 * 158)
        << "only the caption";
}

TEST_P(MainLayout, StoppedServerShowsTheRedSquareAndTheHint)
{
    const Pixels pixels = RenderAll();
    EXPECT_GT(pixels.Count(QRect(QPoint(106, 138), QPoint(219, 161)), QColor(220, 10, 10)), 40);
    const QRect hint(QPoint(542, 137), QPoint(723, 293));
    EXPECT_GT(pixels.Count(hint, Theme().qrCardText), 30);
    // These corners are those of the code's 110 x 110 white plate in the QR tests below, where
    // black is the colour of the modules.
    EXPECT_EQ(pixels.Count(QRect(QPoint(588, 134), QPoint(697, 243)), Qt::black), 0) << "no code while stopped";
    // The hint is wrapped inside its rectangle: nothing right of it.
    EXPECT_EQ(pixels.Count(QRect(QPoint(724, 137), QPoint(761, 293)), Theme().qrCardText), 0);
}

TEST_P(MainLayout, TypingProgressTakesThePlaceOfTheStatusInGreen)
{
    core.server.state = ServerState::Stopped;
    g_typingStatus = L"Typing 1,200 / 8,000";
    const Pixels typing = RenderAll();
    // Cleared before the second rendering, so the two pictures differ only in the typing text. The
    // text is a global and would otherwise stay set for later tests.
    g_typingStatus.clear();
    const Pixels stopped = RenderAll();
    const QRect status(QPoint(106, 138), QPoint(253, 161));
    EXPECT_GT(typing.Count(status, QColor(7, 207, 1)), 40);
    EXPECT_EQ(typing.Count(status, QColor(220, 10, 10)), 0) << "no \u25A0 Stopped under it";
    // Wider than "\u25A0 Stopped": the green reaches further right than the red did.
    EXPECT_GT(typing.Bounds(status, QColor(7, 207, 1)).right(),
              stopped.Bounds(status, QColor(220, 10, 10)).right() + 40);
}

TEST_P(MainLayout, SessionNoticeIsRedOnAWhiteStripInTheBottomBand)
{
    window->sessionNotice = L"Wayland session without X11";
    const Pixels pixels = RenderAll();
    // The second rendering, without the notice, is the reference for both the missing red and the
    // untouched area on the right.
    window->sessionNotice.clear();
    const Pixels without = RenderAll();
    EXPECT_GT(pixels.Count(kSessionNoticeArea, QColor(220, 50, 50)), 60) << "outline and text";
    EXPECT_EQ(pixels.At(300, 512), 0xFFFFFF) << "the strip";
    EXPECT_EQ(pixels.At(300, 507), RgbOf(220, 50, 50)) << "its outline";
    EXPECT_EQ(without.Count(kSessionNoticeArea, QColor(220, 50, 50)), 0);
    // The label and the switch's place beside it are left alone.
    for (int y = 500; y < 540; ++y) {
        for (int x = 632; x < 780; ++x) {
            // ASSERT stops at the first differing pixel. EXPECT could report up to 148 x 40 = 5920
            // failures for a single shift.
            ASSERT_EQ(pixels.At(x, y), without.At(x, y)) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LinuxUiThemes, MainLayout, ::testing::Values(ThemeLight, ThemeDark),
                         [](const auto& info) { return info.param == ThemeDark ? "Dark" : "Light"; });

struct StatusCase {
    const char* name;
    ServerState state;
    const wchar_t* text;
    QRgb color;
    friend std::ostream& operator<<(std::ostream& out, const StatusCase& row) { return out << row.name; }
};

class StatusValue : public ::testing::TestWithParam<StatusCase> {};

// The look is derived from the state alone, so these colours are the same in both themes. The
// texts are compared by content, not by pointer.
TEST_P(StatusValue, HasItsSymbolTextAndFixedColour)
{
    const StatusLook look = StatusLookOf(GetParam().state);
    EXPECT_STREQ(look.text, GetParam().text);
    EXPECT_EQ(RgbOf(look.color), GetParam().color);
}

INSTANTIATE_TEST_SUITE_P(
    LinuxUiStates, StatusValue,
    ::testing::Values(StatusCase{"Stopped", ServerState::Stopped, L"\u25A0 Stopped", RgbOf(220, 10, 10)},
                      StatusCase{"Starting", ServerState::Starting, L"\u25CF Starting", RgbOf(7, 207, 1)},
                      StatusCase{"Running", ServerState::Running, L"\u25CF Running", RgbOf(7, 207, 1)},
                      StatusCase{"Stopping", ServerState::Stopping, L"\u25A0 Stopping", RgbOf(220, 10, 10)},
                      StatusCase{"Error", ServerState::Error, L"\u25B2 Error", RgbOf(250, 1, 1)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrawingTest, TheScreenShowsExactlyTheOffScreenPicture)
{
    g_versionText = L"ver 0.4.3.0";
    window->show();
    ASSERT_TRUE(PumpUntil([&] { return window->isVisible(); }));
    const Pixels screen = CaptureOnScreen(*window);
    const Pixels expected = Render(
        780, 540, [&](QPainter& painter) { RenderMainWindow(*window, painter, QRect(0, 0, 780, 540), Theme()); });
    ASSERT_EQ(screen.Width(), 780);
    ASSERT_EQ(screen.Height(), 540);
    // Everywhere the window paints itself, that is outside its child controls.
    int different = 0;
    for (int y = 0; y < 540; ++y) {
        for (int x = 0; x < 780; ++x) {
            // The off-screen picture comes from RenderMainWindow and holds no child controls,
            // while the capture does. Points covered by a child are therefore skipped.
            const QWidget* child = window->childAt(x, y);
            if (child == nullptr) {
                // Differences are added up and checked once, so a mismatch gives one failure with
                // its size instead of one for each pixel.
                different += screen.At(x, y) != expected.At(x, y) ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(different, 0);
}

TEST_F(DrawingTest, WithoutThemeTheWindowPaintsNothing)
{
    CAppColorTheme* theme = window->theme;
    window->theme = nullptr;
    // Goes through the widget's own painting, because RenderMainWindow takes a theme by reference
    // and cannot be called without one.
    const Pixels pixels = Render(780, 540, [&](QPainter& painter) { window->render(&painter); });
    window->theme = theme;
    // The child controls still draw themselves; the painted cards do not appear.
    EXPECT_EQ(pixels.At(200, 120), RgbOf(kUntouched));
    EXPECT_EQ(pixels.At(300, 40), RgbOf(kUntouched));
}

// ---- the QR code ----

// The connection URL's shape cut or stretched to length: the token's hexadecimal digits, then the key's
// fragment in base64url (mixed case, so the code is in byte mode as the real one). A real URL is 81
// ("http://1.1.1.1:1/...") to 93 bytes ("http://255.255.255.255:65535/...").
std::string UrlOfLength(std::size_t length)
{
    std::string url = "http://192.168.1.20:10000/?token=";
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
    QRect modules;
    friend std::ostream& operator<<(std::ostream& out, const QrCase& row) { return out << row.name; }
};

class QrCode : public ::testing::TestWithParam<QrCase> {
  protected:
    // The URL is a global that DrawQrCode reads, so it is emptied to keep a code from showing up
    // in other tests.
    void TearDown() override { g_connectionUrl.clear(); }
};

TEST_P(QrCode, ModulesSitAtTheirPlaceOnTheWhitePlateAndDecodeToTheUrl)
{
    g_connectionUrl = UrlOfLength(GetParam().length);
    const Pixels pixels = Render(780, 300, [](QPainter& painter) { DrawQrCode(painter); });

    // A QR symbol has finder patterns in three corners, so the bounds of its black pixels are
    // exactly the symbol's square.
    EXPECT_EQ(pixels.Bounds(QRect(0, 0, 780, 300), Qt::black), GetParam().modules);
    // The plate: white inside (the quiet zone), a grey one-pixel outline, rounded corners.
    EXPECT_EQ(pixels.At(592, 190), 0xFFFFFFu);
    EXPECT_EQ(pixels.At(640, 134), RgbOf(128, 128, 128));
    EXPECT_EQ(pixels.At(640, 243), RgbOf(128, 128, 128));
    EXPECT_EQ(pixels.At(588, 190), RgbOf(128, 128, 128));
    EXPECT_EQ(pixels.At(697, 190), RgbOf(128, 128, 128));
    // The plate covers 588 to 697 across and 134 to 243 down. Its rounded corner pixel and the
    // pixels just past its right and bottom edges must not be painted.
    EXPECT_EQ(pixels.At(588, 134), RgbOf(kUntouched));
    EXPECT_EQ(pixels.At(698, 190), RgbOf(kUntouched));
    EXPECT_EQ(pixels.At(640, 244), RgbOf(kUntouched));

    const std::optional<std::string> decoded = DecodeQr(pixels);
    ASSERT_TRUE(decoded.has_value()) << "zbarimg found no code";
    // The position checks alone would accept a wrong pattern of modules. Reading the code back
    // proves that the drawn picture carries the whole URL.
    EXPECT_EQ(*decoded, g_connectionUrl);
}

// Each module is 2 pixels wide. Version 5 has 37 modules, so 74 pixels, and leaves (110 - 74) / 2
// = 18 on each side of the plate: 588 + 18 = 606. Version 6 has 41 modules, so 82 pixels, and
// starts at 588 + 14 = 602. The step between them falls between 84 and 85 bytes.
INSTANTIATE_TEST_SUITE_P(
    LinuxUiLengths, QrCode,
    ::testing::Values(QrCase{"Version5Shortest", 74, QRect(QPoint(606, 152), QPoint(679, 225))},
                      QrCase{"Version5Longest", 84, QRect(QPoint(606, 152), QPoint(679, 225))},
                      QrCase{"Version6Shortest", 85, QRect(QPoint(602, 148), QPoint(683, 229))},
                      QrCase{"Version6Longest", 93, QRect(QPoint(602, 148), QPoint(683, 229))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinuxUiQrCodeFailures, EmptyOrUnencodableUrlDrawsNothing)
{
    // The second URL has 3002 bytes, more than the 2953 that the largest QR code can hold in byte
    // mode. In both cases not even the white plate may appear.
    for (const std::string& url : {std::string(), std::string(3000, 'x') + "\xC3\xA9"}) {
        g_connectionUrl = url;
        const Pixels pixels = Render(780, 300, [](QPainter& painter) { DrawQrCode(painter); });
        EXPECT_EQ(pixels.Count(QRect(0, 0, 780, 300), kUntouched), 780 * 300)
            << "url of " << url.size() << " bytes";
    }
    // There is no fixture here to do it, so the global is emptied by hand for the tests that
    // follow.
    g_connectionUrl.clear();
}

} // namespace
