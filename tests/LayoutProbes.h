// The pixels of the main window's painted layout that both platforms' tests check: one of every band and
// card fill and outline, and a box around every painted text. Written out here rather than taken from
// ui/Layout.h, so that a change of the layout has to be made twice to pass.
#pragma once

#include "app/AppIds.h"
#include "ui/Layout.h"
#include "ui/Palette.h"

namespace test_support {

// A pixel of the main window's painted layout and the palette entry it must show.
struct Probe {
    const char* what;
    int x;
    int y;
    PaletteEntry color;
};

// One pixel of every band and card fill and outline, and of the background between them; none of them
// is covered by a child control.
inline constexpr Probe kLayoutFills[] = {
    {"client fill left of the cards", 5, 300, PaletteEntry::WindowBack},
    {"client fill between header and cards", 770, 90, PaletteEntry::WindowBack},
    {"client fill of the bottom row", 300, 520, PaletteEntry::WindowBack},
    {"header fill", 300, 40, PaletteEntry::HeaderBack},
    {"header top edge", 300, 1, PaletteEntry::HeaderBorder},
    {"header bottom edge", 300, 83, PaletteEntry::HeaderBorder},
    {"header left edge", 2, 40, PaletteEntry::HeaderBorder},
    {"header right edge follows the width", 777, 40, PaletteEntry::HeaderBorder},
    {"right of the header", 778, 40, PaletteEntry::WindowBack},
    {"server card fill", 200, 120, PaletteEntry::ServerCardBack},
    {"server card top edge", 100, 96, PaletteEntry::ServerCardBorder},
    {"server card bottom edge", 100, 295, PaletteEntry::ServerCardBorder},
    {"server card left edge", 16, 200, PaletteEntry::ServerCardBorder},
    {"server card right edge", 254, 200, PaletteEntry::ServerCardBorder},
    {"options card fill", 480, 120, PaletteEntry::OptionsCardBack},
    {"options card top edge", 400, 96, PaletteEntry::OptionsCardBorder},
    {"options card right edge", 509, 200, PaletteEntry::OptionsCardBorder},
    {"qr card fill", 740, 120, PaletteEntry::QrCardBack},
    {"qr card top edge", 640, 96, PaletteEntry::QrCardBorder},
    {"qr card right edge", 763, 200, PaletteEntry::QrCardBorder},
    {"logs card fill", 700, 330, PaletteEntry::LogsCardBack},
    {"logs card top edge", 400, 310, PaletteEntry::LogsCardBorder},
    {"logs card bottom edge", 400, 501, PaletteEntry::LogsCardBorder},
    {"below the logs card", 400, 502, PaletteEntry::WindowBack},
    {"rounded corner outside the server card", 16, 96, PaletteEntry::WindowBack},
};

struct Label {
    const char* what;
    LayoutRect box;
    PaletteEntry color;
};

// Every painted text: in its box some pixels carry exactly the text colour. The version text ends near
// the header's right end, so its box reaches left to where a wide font starts it.
inline constexpr Label kLayoutLabels[] = {
    {"DarkMode", {640, 509, 716, 532}, PaletteEntry::PlainText},
    {"version", {640, 52, 780, 75}, PaletteEntry::PlainText},
    {"Server", {32, 102, 110, 130}, PaletteEntry::CaptionText},
    {"STATUS", {32, 138, 100, 160}, PaletteEntry::FieldLabelText},
    {"PORT", {32, 167, 100, 189}, PaletteEntry::FieldLabelText},
    {"ROOT", {32, 198, 100, 220}, PaletteEntry::FieldLabelText},
    {"Options", {287, 102, 380, 130}, PaletteEntry::CaptionText},
    {"TRANSMISSION", {287, 138, 420, 160}, PaletteEntry::OptionText},
    {"STARTUP", {287, 216, 380, 238}, PaletteEntry::OptionText},
    {"QR code", {542, 102, 650, 130}, PaletteEntry::CaptionText},
    {"Logs", {32, 318, 100, 346}, PaletteEntry::CaptionText},
};

// Every child control: its place in client pixels and its window text (null: none to compare).
struct ControlPlace {
    const char* name;
    int id;
    LayoutRect bounds;
    const wchar_t* text;
};

inline constexpr ControlPlace kControlPlaces[] = {
    {"DarkMode", IDC_DARK_MODE, {720, 508, 760, 532}, nullptr},
    {"Port", IDC_PORT_EDIT, {105, 165, 195, 191}, nullptr},
    {"WebRoot", IDC_WEB_ROOT_EDIT, {105, 196, 241, 222}, nullptr},
    {"Start", IDM_START_SERVER, {32, 238, 130, 282}, L"START"},
    {"Stop", IDM_STOP_SERVER, {142, 238, 240, 282}, L"STOP"},
    {"SendInput", IDC_MODE_SENDINPUT, {296, 160, 476, 184}, L"&SendInput (Default)"},
    {"Clipboard", IDC_MODE_CLIPBOARD, {296, 184, 476, 208}, L"&Clipboard (Paste)"},
    {"Pin", IDC_ALWAYS_ON_TOP, {750, 11, 766, 27}, L"&Always on Top"},
    {"AutoStart", IDC_AUTO_START, {287, 238, 508, 262}, L"&Start server automatically"},
    {"RunAtStartup", IDC_RUN_AT_STARTUP, {287, 262, 508, 286}, L"&Run Vantoro at startup"},
    {"Log", IDC_LOG_LIST, {32, 351, 748, 479}, nullptr},
};

// The radio buttons and check boxes, whose texts must fit their controls.
inline constexpr int kOptionControlIds[] = {IDC_MODE_SENDINPUT, IDC_MODE_CLIPBOARD, IDC_AUTO_START,
                                            IDC_RUN_AT_STARTUP};
// Where the Options card's outline runs on the right; the option controls end before it.
constexpr int kOptionsCardOutlineX = 509;

} // namespace test_support
