// The main window's picture, the same on every platform: its child controls (ID, kind, label, place and
// style), the bands and cards with their colours, the painted texts and the QR code card's places. The
// Win32 and the Linux shells build the window from these tables; only the drawing types are their own.
#pragma once

#include "app/AppIds.h"
#include "ui/Palette.h"

#include <cstddef>

// A rectangle in client pixels: left and top included, right and bottom excluded (GDI's RECT).
struct LayoutRect {
    int left;
    int top;
    int right;
    int bottom;
    [[nodiscard]] constexpr int Width() const noexcept { return right - left; }
    [[nodiscard]] constexpr int Height() const noexcept { return bottom - top; }
};

// What a child control is; each shell has its own widget for each kind.
enum class ControlKind {
    ToggleSwitch, // the dark-mode switch
    NumberBox,    // the port box
    UpDown,       // arrows attached to the port box (the Linux number box carries its own)
    TextBox,      // the web-root box
    ImageButton,  // START and STOP, drawn by the window
    PinButton,    // always on top, drawn by the window
    RadioButton,
    CheckBox,
    LogList, // drawn item by item by the window
};

// Styles beyond the kind's own, as bits.
enum ControlStyle : unsigned {
    StyleNone = 0,
    StyleDisabled = 1u << 0,   // starts disabled
    StyleGroupStart = 1u << 1, // first of a group of radio buttons
    StyleCentered = 1u << 2,   // text centred
    StyleDigitsOnly = 1u << 3, // accepts digits only
    StyleSunken = 1u << 4,     // a sunken client edge
};

struct ControlRow {
    int id;
    ControlKind kind;
    const wchar_t* label; // the window text; null for none (the web-root box takes the setting)
    LayoutRect bounds;    // (0, 0, 0, 0) for the up-down control, which its buddy places
    unsigned style;       // ControlStyle bits
    int textLimit;        // characters; 0 for no limit of the program's own
};

[[nodiscard]] constexpr LayoutRect RectOf(int x, int y, int width, int height) noexcept
{
    return {x, y, x + width, y + height};
}

// The dark-mode switch, made first: the theme follows it before any other control exists.
inline constexpr ControlRow kDarkModeSwitch = {
    IDC_DARK_MODE, ControlKind::ToggleSwitch, nullptr, RectOf(720, 508, 40, 24), StyleNone, 0};

// The other child controls, in the order they are made. The check boxes start under "STARTUP" and reach
// to just inside the Options card's outline, so that "Start server automatically" fits also in the wider
// sans-serif fonts that stand in for Segoe UI on Linux desktops (DejaVu Sans needs 221 pixels for it,
// box included).
inline constexpr ControlRow kMainControls[] = {
    {IDC_PORT_EDIT, ControlKind::NumberBox, L"10000", RectOf(105, 165, 90, 26),
     StyleDigitsOnly | StyleCentered | StyleSunken, 5},
    {IDC_PORT_SPIN, ControlKind::UpDown, nullptr, RectOf(0, 0, 0, 0), StyleNone, 0},
    {IDC_WEB_ROOT_EDIT, ControlKind::TextBox, nullptr, RectOf(105, 196, 136, 26), StyleSunken, 260},
    {IDM_START_SERVER, ControlKind::ImageButton, L"START", RectOf(32, 238, 98, 44), StyleNone, 0},
    {IDM_STOP_SERVER, ControlKind::ImageButton, L"STOP", RectOf(142, 238, 98, 44), StyleDisabled, 0},
    {IDC_MODE_SENDINPUT, ControlKind::RadioButton, L"&SendInput (Default)", RectOf(296, 160, 180, 24),
     StyleGroupStart, 0},
    {IDC_MODE_CLIPBOARD, ControlKind::RadioButton, L"&Clipboard (Paste)", RectOf(296, 184, 180, 24), StyleNone, 0},
    {IDC_ALWAYS_ON_TOP, ControlKind::PinButton, L"&Always on Top", RectOf(750, 11, 16, 16), StyleNone, 0},
    {IDC_AUTO_START, ControlKind::CheckBox, L"&Start server automatically", RectOf(287, 238, 221, 24), StyleNone,
     0},
    {IDC_RUN_AT_STARTUP, ControlKind::CheckBox, L"&Run Vantoro at startup", RectOf(287, 262, 221, 24), StyleNone,
     0},
    {IDC_LOG_LIST, ControlKind::LogList, nullptr, RectOf(32, 351, 716, 128), StyleSunken, 0},
};

// The controls that show their text in g_fontText; the buttons drawn by the window carry pictures.
[[nodiscard]] constexpr bool TakesTextFont(ControlKind kind) noexcept
{
    return kind == ControlKind::NumberBox || kind == ControlKind::TextBox || kind == ControlKind::RadioButton ||
           kind == ControlKind::CheckBox;
}

// The radio buttons and check boxes, which take the Options card's colours.
[[nodiscard]] constexpr bool IsOptionControl(int id) noexcept
{
    return id == IDC_MODE_SENDINPUT || id == IDC_MODE_CLIPBOARD || id == IDC_AUTO_START ||
           id == IDC_RUN_AT_STARTUP;
}

// ---- the painted layout ----

// The band and the cards: each has a fill and a one-pixel outline of its own.
enum class Surface { Header, ServerCard, OptionsCard, QrCard, LogsCard };

struct SurfaceColors {
    PaletteEntry back;
    PaletteEntry border;
};

[[nodiscard]] constexpr SurfaceColors ColorsOf(Surface surface) noexcept
{
    switch (surface) {
    case Surface::Header:
        return {PaletteEntry::HeaderBack, PaletteEntry::HeaderBorder};
    case Surface::ServerCard:
        return {PaletteEntry::ServerCardBack, PaletteEntry::ServerCardBorder};
    case Surface::OptionsCard:
        return {PaletteEntry::OptionsCardBack, PaletteEntry::OptionsCardBorder};
    case Surface::QrCard:
        return {PaletteEntry::QrCardBack, PaletteEntry::QrCardBorder};
    case Surface::LogsCard:
        break;
    }
    return {PaletteEntry::LogsCardBack, PaletteEntry::LogsCardBorder};
}

struct CardRow {
    Surface surface;
    LayoutRect bounds;
};

constexpr int kHeaderCorner = 4;
constexpr int kCardCorner = 18;

// The header band runs across the window: its right end follows the client width.
[[nodiscard]] constexpr CardRow HeaderBand(int clientWidth) noexcept
{
    return {Surface::Header, {2, 1, clientWidth - 2, 84}};
}

// The cards, in painting order.
inline constexpr CardRow kCards[] = {
    {Surface::ServerCard, {16, 96, 255, 296}},
    {Surface::OptionsCard, {271, 96, 510, 296}},
    {Surface::QrCard, {526, 96, 764, 296}},
    {Surface::LogsCard, {16, 310, 764, 502}},
};

enum class TextFont { Title, Text };

// One painted line of text: at (x, y), in its font and colour, on a box of its card's fill.
struct LabelRow {
    const wchar_t* text;
    int x;
    int y;
    TextFont font;
    PaletteEntry color;
    PaletteEntry back;
};

inline constexpr LabelRow kDarkModeLabel = {
    L"DarkMode", 640, 509, TextFont::Text, PaletteEntry::PlainText, PaletteEntry::WindowBack};
inline constexpr LabelRow kServerCaption = {
    L"Server", 32, 102, TextFont::Title, PaletteEntry::CaptionText, PaletteEntry::ServerCardBack};
inline constexpr LabelRow kServerFields[] = {
    {L"STATUS", 32, 138, TextFont::Text, PaletteEntry::FieldLabelText, PaletteEntry::ServerCardBack},
    {L"PORT", 32, 167, TextFont::Text, PaletteEntry::FieldLabelText, PaletteEntry::ServerCardBack},
    {L"ROOT", 32, 198, TextFont::Text, PaletteEntry::FieldLabelText, PaletteEntry::ServerCardBack},
};
// The status value (or the typing progress) beside "STATUS", in a colour of its own.
constexpr int kStatusValueX = 106;
constexpr int kStatusValueY = 138;
inline constexpr LabelRow kOptionsLabels[] = {
    {L"Options", 287, 102, TextFont::Title, PaletteEntry::CaptionText, PaletteEntry::OptionsCardBack},
    {L"TRANSMISSION", 287, 138, TextFont::Text, PaletteEntry::OptionText, PaletteEntry::OptionsCardBack},
    {L"STARTUP", 287, 216, TextFont::Text, PaletteEntry::OptionText, PaletteEntry::OptionsCardBack},
};
inline constexpr LabelRow kQrCaption = {
    L"QR code", 542, 102, TextFont::Title, PaletteEntry::CaptionText, PaletteEntry::QrCardBack};
inline constexpr LabelRow kLogsCaption = {
    L"Logs", 32, 318, TextFont::Title, PaletteEntry::CaptionText, PaletteEntry::LogsCardBack};

// The logo's top-left corner in the header band; it is drawn in its own size.
constexpr int kLogoX = 16;
constexpr int kLogoY = 6;

// The version text ends this far left of the header band's right end, so that it fits whatever the
// font's width; it starts at kVersionMaxX at the latest.
constexpr int kVersionY = 52;
constexpr int kVersionMaxX = 700;
constexpr int kVersionRightMargin = 10;
// Where the version text starts, for a text textWidth pixels wide in a window clientWidth wide.
[[nodiscard]] constexpr int VersionTextX(int clientWidth, int textWidth) noexcept
{
    const int x = HeaderBand(clientWidth).bounds.right - kVersionRightMargin - textWidth;
    return x < kVersionMaxX ? x : kVersionMaxX;
}

// ---- the QR code card ----

// The code area (ui/QrMatrix.h) lies inside a white plate one pixel larger on every side.
inline constexpr LayoutRect kQrPlate = {588, 134, 698, 244};
constexpr int kQrPlateCorner = 12;
inline constexpr PaletteColor kQrPlateOutline = {128, 128, 128};
// The address under the code, centred on one line.
inline constexpr LayoutRect kQrAddressBox = {527, 250, 762, 290};
// The hint (or the missing address) in words, wrapped.
inline constexpr LayoutRect kQrHintBox = {542, 137, 724, 294};
inline constexpr wchar_t kQrHint[] = L"Displays a QR code when the server is running.";

// ---- what a change of the server's state repaints ----

// The lower Server card: status value, fields and buttons.
inline constexpr LayoutRect kServerCardStatusArea = {19, 115, 230, 296};
inline constexpr LayoutRect kQrCardArea = {526, 96, 764, 296};
