// The colour theme: both palettes, its eleven GDI objects, the option controls' colours and ApplyTheme.
#include "app/AppIds.h"
#include "tests/ScreenTestSupport.h"
#include "ui/ColorTheme.h"
#include "ui/ToggleSwitch.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

using namespace test_support;

namespace {

using Palette = std::array<COLORREF, 16>;

// Written out from the design, in palette order.
constexpr Palette kLight = {
    RGB(245, 247, 250), RGB(233, 245, 250), RGB(187, 206, 204), RGB(243, 251, 244),
    RGB(252, 249, 242), RGB(248, 248, 254), RGB(250, 251, 253), RGB(114, 193, 125),
    RGB(199, 192, 177), RGB(162, 122, 235), RGB(188, 202, 215), RGB(44, 123, 55),
    RGB(99, 92, 77),    RGB(122, 72, 185),  RGB(35, 35, 35),    RGB(110, 115, 120),
};
// The entries stand in the same order as in kLight and PaletteOf, since the tests compare by
// index. Entry 0, the window background, is also what ApplyTheme must put into the switch's back
// colour.
constexpr Palette kDark = {
    RGB(103, 106, 112), RGB(112, 114, 122), RGB(145, 132, 165), RGB(108, 86, 92),
    RGB(84, 94, 112),   RGB(101, 95, 115),  RGB(88, 90, 100),   RGB(205, 118, 132),
    RGB(112, 150, 210), RGB(178, 150, 220), RGB(132, 128, 150), RGB(248, 190, 198),
    RGB(190, 214, 248), RGB(236, 220, 252), RGB(244, 242, 248), RGB(205, 198, 218),
};

// Fixes the order that the tables and the entry numbers in these tests rely on. Moving a field
// here means moving its colour in both palettes and changing the indices used for brushes and
// pens.
Palette PaletteOf(const CAppColorTheme& t)
{
    return {t.windowBack,        t.headerBack,   t.headerBorder,   t.serverCardBack,
            t.optionsCardBack,   t.qrCardBack,   t.logsCardBack,   t.serverCardBorder,
            t.optionsCardBorder, t.qrCardBorder, t.logsCardBorder, t.fieldLabelText,
            t.optionText,        t.qrCardText,   t.captionText,    t.plainText};
}

// Gives the colour of a solid brush. CLR_INVALID has a nonzero top byte, which no RGB value has,
// so a null handle or a patterned brush cannot match a palette entry by chance.
COLORREF BrushColor(HBRUSH brush)
{
    LOGBRUSH info{};
    if (GetObjectW(brush, sizeof(info), &info) != sizeof(info) || info.lbStyle != BS_SOLID) {
        return CLR_INVALID;
    }
    return info.lbColor;
}

struct PenInfo {
    UINT style;
    LONG width;
    COLORREF color;
};
// Reads a pen back from GDI. On failure it returns values that no expected pen has. The width is a
// POINT of which GDI uses only x.
PenInfo PenOf(HPEN pen)
{
    LOGPEN info{};
    if (GetObjectW(pen, sizeof(info), &info) != sizeof(info)) {
        return {~0u, -1, CLR_INVALID};
    }
    return {info.lopnStyle, info.lopnWidth.x, info.lopnColor};
}

// Puts the handles into one array, six brushes and then five pens, so that two snapshots can be
// compared with == to see whether the theme still holds the same objects.
std::array<HGDIOBJ, 11> ObjectsOf(const CAppColorTheme& t)
{
    return {t.windowBackBrush,      t.headerBackBrush,   t.serverCardBackBrush, t.optionsCardBackBrush,
            t.qrCardBackBrush,      t.logsCardBackBrush, t.headerBorderPen,     t.serverCardBorderPen,
            t.optionsCardBorderPen, t.qrCardBorderPen,   t.logsCardBorderPen};
}

// One mode and the palette it must load. The pointer refers to a table with static lifetime, so it
// stays valid although GoogleTest copies the case.
struct BuildCase {
    const char* name;
    std::int32_t mode;
    const Palette* palette;
    friend std::ostream& operator<<(std::ostream& out, const BuildCase& row) { return out << row.name; }
};

class ThemeBuild : public ::testing::TestWithParam<BuildCase> {};

TEST_P(ThemeBuild, LoadsTheWholePaletteAndMakesItsObjectsFromIt)
{
    const BuildCase& row = GetParam();
    // The braces zero the handles. Build also serves for rebuilding, where it gets rid of the
    // previous objects, so it must not find random values on the first call.
    CAppColorTheme theme{};
    theme.Build(row.mode);
    // The mode is stored as given: 7 loads the light palette but stays 7.
    EXPECT_EQ(theme.themeMode, row.mode);
    const Palette palette = PaletteOf(theme);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        EXPECT_EQ(palette[i], (*row.palette)[i]) << "entry " << i;
    }
    // Brushes from entries 0, 1, 3, 4, 5, 6; one-pixel solid pens from entries 2, 7, 8, 9, 10.
    EXPECT_EQ(BrushColor(theme.windowBackBrush), palette[0]);
    // The brushes and pens are compared with the colours read from the theme, which the loop above
    // has already checked against the expected table. A failure here therefore points at the
    // object and not at the palette.
    EXPECT_EQ(BrushColor(theme.headerBackBrush), palette[1]);
    EXPECT_EQ(BrushColor(theme.serverCardBackBrush), palette[3]);
    EXPECT_EQ(BrushColor(theme.optionsCardBackBrush), palette[4]);
    EXPECT_EQ(BrushColor(theme.qrCardBackBrush), palette[5]);
    EXPECT_EQ(BrushColor(theme.logsCardBackBrush), palette[6]);
    const std::array<std::pair<HPEN, int>, 5> pens = {{{theme.headerBorderPen, 2},
                                                       {theme.serverCardBorderPen, 7},
                                                       {theme.optionsCardBorderPen, 8},
                                                       {theme.qrCardBorderPen, 9},
                                                       {theme.logsCardBorderPen, 10}}};
    for (const auto& [pen, entry] : pens) {
        const PenInfo info = PenOf(pen);
        EXPECT_EQ(info.style, static_cast<UINT>(PS_SOLID)) << "pen of entry " << entry;
        // A GDI pen of width 0 is drawn one pixel wide whatever the mapping mode or transform of
        // the DC.
        EXPECT_EQ(info.width, 0) << "pen of entry " << entry;
        EXPECT_EQ(info.color, palette[entry]) << "pen of entry " << entry;
    }
    theme.Release();
}

// Only ThemeDark selects the dark palette. The values 7 and -1 stand for the rest and must fall
// back to light instead of failing.
INSTANTIATE_TEST_SUITE_P(UiModes, ThemeBuild,
                         ::testing::Values(BuildCase{"Light", ThemeLight, &kLight},
                                           BuildCase{"Dark", ThemeDark, &kDark},
                                           BuildCase{"AnyOtherModeIsLight", 7, &kLight},
                                           BuildCase{"NegativeModeIsLight", -1, &kLight}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UiTheme, RebuildingKeepsElevenLiveObjectsAndReleaseFreesThemAll)
{
    // The first DC and brush of a process bring stock objects into being; count after them.
    {
        // The inner scope keeps this theme apart from the measured one; its objects are released
        // before the count is taken.
        CAppColorTheme warmUp{};
        warmUp.Build(ThemeLight);
        warmUp.Release();
    }
    const int before = CountGdiObjects();
    // The checks below are differences from this number, so a count of zero would make them
    // meaningless.
    ASSERT_GT(before, 0);

    CAppColorTheme theme{};
    theme.Build(ThemeLight);
    EXPECT_EQ(CountGdiObjects(), before + 11);

    // Remembers the handles of the first build so the test can ask GDI about them after they
    // should be gone.
    const auto first = ObjectsOf(theme);
    for (int i = 0; i < 200; ++i) {
        // The first build was light and i = 0 is dark, so each pass changes the mode and cannot be
        // skipped as already up to date. If the old objects were kept, 200 passes would add 200 *
        // 11 = 2200 to the count.
        theme.Build(i % 2 == 0 ? ThemeDark : ThemeLight);
    }
    EXPECT_EQ(CountGdiObjects(), before + 11);
    for (HGDIOBJ old : first) {
        // GetObjectType returns 0 for a handle that no longer names a GDI object.
        EXPECT_EQ(GetObjectType(old), 0u) << "an object of the first build is still alive";
    }

    theme.Release();
    EXPECT_EQ(CountGdiObjects(), before);
    for (HGDIOBJ slot : ObjectsOf(theme)) {
        // Released slots must be null, not just freed, so that a later Build or Release does not
        // delete a stale handle.
        EXPECT_EQ(slot, nullptr);
    }
}

// WM_CTLCOLORSTATIC: the four option controls get the Options card's colours; nothing else does.
struct ColorCase {
    const char* name;
    int id;
    bool themed;
    friend std::ostream& operator<<(std::ostream& out, const ColorCase& row) { return out << row.name; }
};

class CtlColorStatic : public ::testing::TestWithParam<ColorCase> {};

TEST_P(CtlColorStatic, ColoursOnlyTheFourOptionControls)
{
    const ColorCase& row = GetParam();
    TestParent parent;
    // The same button class is used for every id, even the edit controls', because the colours are
    // chosen by control id. For a child window the menu argument carries that id. The control
    // stays hidden, since the test sends the colour message itself.
    HWND control =
        CreateWindowExW(0, L"BUTTON", L"x", WS_CHILD | BS_AUTOCHECKBOX, 296, 238, 200, 24, parent.Handle(),
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.id)), GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(control, nullptr);
    // Rebuilding for each mode replaces the brushes, so an answer that still held on to the
    // earlier theme's brush would fail on the second pass.
    for (std::int32_t mode : {ThemeLight, ThemeDark}) {
        parent.Theme().Build(mode);
        HDC dc = CreateCompatibleDC(nullptr);
        // These two near-black colours are in neither palette, so a match with the theme below
        // must have been written by the message handler.
        SetTextColor(dc, RGB(1, 1, 1));
        SetBkColor(dc, RGB(2, 2, 2));
        // The message carries the DC in wParam and the control's handle in lParam, and its result
        // is the background brush. That brush still belongs to the theme, so the test does not
        // delete it.
        const LRESULT result = SendMessageW(parent.Handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                            reinterpret_cast<LPARAM>(control));
        const CAppColorTheme& theme = parent.Theme();
        if (row.themed) {
            EXPECT_EQ(reinterpret_cast<HBRUSH>(result), theme.optionsCardBackBrush) << "mode " << mode;
            EXPECT_EQ(GetTextColor(dc), theme.optionText) << "mode " << mode;
            EXPECT_EQ(GetBkColor(dc), theme.optionsCardBack) << "mode " << mode;
        } else {
            EXPECT_NE(reinterpret_cast<HBRUSH>(result), theme.optionsCardBackBrush) << "mode " << mode;
            EXPECT_NE(GetTextColor(dc), theme.optionText) << "mode " << mode;
        }
        DeleteDC(dc);
    }
}

// The first four rows are the themed controls. The others, among them an id that no control uses,
// must be left to the default colours.
INSTANTIATE_TEST_SUITE_P(UiControls, CtlColorStatic,
                         ::testing::Values(ColorCase{"SendInputRadio", IDC_MODE_SENDINPUT, true},
                                           ColorCase{"ClipboardRadio", IDC_MODE_CLIPBOARD, true},
                                           ColorCase{"AutoStartCheck", IDC_AUTO_START, true},
                                           ColorCase{"RunAtStartupCheck", IDC_RUN_AT_STARTUP, true},
                                           ColorCase{"PortEdit", IDC_PORT_EDIT, false},
                                           ColorCase{"WebRootEdit", IDC_WEB_ROOT_EDIT, false},
                                           ColorCase{"PinButton", IDC_ALWAYS_ON_TOP, false},
                                           ColorCase{"UnknownControl", 4242, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UiCtlColorStaticWithoutTheme, GivesTheDefaultColours)
{
    TestParent parent;
    HWND control =
        CreateWindowExW(0, L"BUTTON", L"x", WS_CHILD | BS_AUTORADIOBUTTON, 296, 160, 180, 24, parent.Handle(),
                        reinterpret_cast<HMENU>(IDC_MODE_SENDINPUT), GetModuleHandleW(nullptr), nullptr);
    // Detaching takes the theme away from the window while the theme object itself stays alive, so
    // its brush and colours can still be compared below.
    parent.DetachTheme();
    // A new memory DC starts with black text, which differs from the theme's option text colour,
    // so the last check fails only if somebody sets that colour.
    HDC dc = CreateCompatibleDC(nullptr);
    const LRESULT result = SendMessageW(parent.Handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                        reinterpret_cast<LPARAM>(control));
    EXPECT_NE(reinterpret_cast<HBRUSH>(result), parent.Theme().optionsCardBackBrush);
    EXPECT_NE(GetTextColor(dc), parent.Theme().optionText);
    DeleteDC(dc);
    // Puts the link back before the parent is destroyed at the end of the scope.
    parent.AttachTheme();
}

TEST(UiCtlColorStaticOnScreen, RadioButtonAndCheckBoxShowTheOptionsCardBehindTheirText)
{
    TestParent parent;
    // Real visible controls this time: the button class asks its parent for colours while
    // painting, so the whole path from message to screen is covered. The ids matter, because they
    // decide whether a control is themed.
    HWND radio = CreateWindowExW(0, L"BUTTON", L"&SendInput (Default)", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON,
                                 296, 160, 180, 24, parent.Handle(), reinterpret_cast<HMENU>(IDC_MODE_SENDINPUT),
                                 GetModuleHandleW(nullptr), nullptr);
    HWND check = CreateWindowExW(0, L"BUTTON", L"&Start", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 296, 238, 200,
                                 24, parent.Handle(), reinterpret_cast<HMENU>(IDC_AUTO_START),
                                 GetModuleHandleW(nullptr), nullptr);
    for (std::int32_t mode : {ThemeLight, ThemeDark}) {
        parent.Theme().Build(mode);
        // RDW_ALLCHILDREN is needed because the controls are windows of their own and would
        // otherwise keep the previous mode's colours. RDW_UPDATENOW paints before the call
        // returns.
        RedrawWindow(parent.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        PumpPending();
        const Pixels screen = CaptureClient(parent.Handle());
        // Right ends of the controls, past their short texts.
        EXPECT_EQ(screen.At(296 + 170, 160 + 12), parent.Theme().optionsCardBack) << "radio, mode " << mode;
        // The check box spans x 296 to 495 and y 238 to 261, so the point (486, 250) is near its
        // right end at half height. The radio button is sampled the same way at (466, 172).
        EXPECT_EQ(screen.At(296 + 190, 238 + 12), parent.Theme().optionsCardBack) << "check box, mode " << mode;
    }
    DestroyWindow(radio);
    DestroyWindow(check);
}

// ApplyTheme makes the theme follow the switch, resets the switch's back colour and repaints.
TEST(UiApplyTheme, FollowsTheSwitchAndRepaintsInTheNewColours)
{
    TestParent parent;
    // The parent starts with the light theme, so a switch that is already on gives ApplyTheme a
    // mismatch to resolve.
    HWND toggle = parent.CreateSwitch(true);
    ASSERT_NE(toggle, nullptr);
    auto* state = reinterpret_cast<ToggleSwitchState*>(GetWindowLongPtrW(toggle, GWLP_USERDATA));
    ApplyTheme(parent.Handle());
    EXPECT_EQ(parent.Theme().themeMode, ThemeDark);
    EXPECT_EQ(state->backColor, kDark[0]);
    RECT update{};
    // ApplyTheme only marks the windows as invalid. The switch is checked separately because a
    // child window has an update region of its own.
    EXPECT_TRUE(GetUpdateRect(parent.Handle(), &update, FALSE));
    EXPECT_TRUE(GetUpdateRect(toggle, &update, FALSE));
    // Carries out the pending paint, so the sampled background point shows the new colour.
    UpdateWindow(parent.Handle());
    EXPECT_EQ(CaptureClient(parent.Handle()).At(5, 300), kDark[0]);

    // Setting the flag directly, with no click, shows that ApplyTheme reads the state itself and
    // does not depend on a notification.
    state->isOn = false;
    ApplyTheme(parent.Handle());
    EXPECT_EQ(parent.Theme().themeMode, ThemeLight);
    EXPECT_EQ(state->backColor, kLight[0]);
}

TEST(UiApplyTheme, WhenTheThemeAlreadyMatchesKeepsItsObjectsButStillResetsAndRepaints)
{
    TestParent parent;
    HWND toggle = parent.CreateSwitch(false);
    auto* state = reinterpret_cast<ToggleSwitchState*>(GetWindowLongPtrW(toggle, GWLP_USERDATA));
    // A colour from neither palette, so the test can see that the back colour is written again
    // even when the mode has not changed.
    state->backColor = RGB(9, 9, 9);
    const auto objects = ObjectsOf(parent.Theme());
    // Paints both windows to empty their update regions. Any region found after ApplyTheme must
    // then come from that call.
    UpdateWindow(parent.Handle());
    UpdateWindow(toggle);

    ApplyTheme(parent.Handle());
    // Equal handles show that the theme was not rebuilt, since a rebuild would have replaced all
    // eleven.
    EXPECT_EQ(ObjectsOf(parent.Theme()), objects);
    EXPECT_EQ(parent.Theme().themeMode, ThemeLight);
    EXPECT_EQ(state->backColor, kLight[0]);
    RECT update{};
    EXPECT_TRUE(GetUpdateRect(parent.Handle(), &update, FALSE));
    EXPECT_TRUE(GetUpdateRect(toggle, &update, FALSE));
}

TEST(UiApplyTheme, WithoutSwitchOrThemeChangesNothing)
{
    TestParent parent;
    const auto objects = ObjectsOf(parent.Theme());
    UpdateWindow(parent.Handle());
    ApplyTheme(parent.Handle()); // no switch
    EXPECT_EQ(ObjectsOf(parent.Theme()), objects);
    RECT update{};
    // With no switch there is no mode to follow, so not even a repaint is requested.
    EXPECT_FALSE(GetUpdateRect(parent.Handle(), &update, FALSE));

    // This switch is on and so asks for the dark theme. The theme staying light and the marker
    // colour surviving together show that ApplyTheme gave up before changing anything.
    HWND toggle = parent.CreateSwitch(true);
    auto* state = reinterpret_cast<ToggleSwitchState*>(GetWindowLongPtrW(toggle, GWLP_USERDATA));
    state->backColor = RGB(9, 9, 9);
    parent.DetachTheme();
    ApplyTheme(parent.Handle()); // no theme
    parent.AttachTheme();
    EXPECT_EQ(parent.Theme().themeMode, ThemeLight);
    EXPECT_EQ(state->backColor, RGB(9, 9, 9));
}

} // namespace
