// Test helpers for what the screen shows: GDI+ for the test's life, a count of the process's GDI
// objects, pixel captures of DCs, windows and the screen, commands of the host system, QR decoding with
// zbarimg, a small parent window that answers messages the way the main window does, and the pixels of
// the painted layout. The general helpers (pumping, waiting, files, ports) are in TestSupport.h.
#pragma once

#include "tests/TestSupport.h"
#include "ui/ColorTheme.h"

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// Resource IDs of the fixtures in test_ui.rc.
constexpr int kPngTwoCells =
    901; // 40 x 10: cell 0 red (corner pixel white at alpha 128, bottom row blue), cell 1 green
constexpr int kPngNarrow = 902;  // 90 x 44 grey: narrower than one 98-pixel button cell
constexpr int kPngGarbage = 903; // not a picture
constexpr int kPngMagenta = 904; // 216 x 72 opaque magenta
constexpr int kPngCyan = 905;    // 216 x 72 opaque cyan

// A pixel of the main window's painted layout and the palette entry it must show.
struct Probe {
    const char* what;
    int x;
    int y;
    COLORREF CAppColorTheme::*color;
};

// One pixel of every band and card fill and outline, and of the background between them; none of
// them is covered by a child control.
inline const Probe kLayoutFills[] = {
    {"client fill left of the cards", 5, 300, &CAppColorTheme::windowBack},
    {"client fill between header and cards", 770, 90, &CAppColorTheme::windowBack},
    {"client fill of the bottom row", 300, 520, &CAppColorTheme::windowBack},
    {"header fill", 300, 40, &CAppColorTheme::headerBack},
    {"header top edge", 300, 1, &CAppColorTheme::headerBorder},
    {"header bottom edge", 300, 83, &CAppColorTheme::headerBorder},
    {"header left edge", 2, 40, &CAppColorTheme::headerBorder},
    {"header right edge follows the width", 777, 40, &CAppColorTheme::headerBorder},
    {"right of the header", 778, 40, &CAppColorTheme::windowBack},
    {"server card fill", 200, 120, &CAppColorTheme::serverCardBack},
    {"server card top edge", 100, 96, &CAppColorTheme::serverCardBorder},
    {"server card bottom edge", 100, 295, &CAppColorTheme::serverCardBorder},
    {"server card left edge", 16, 200, &CAppColorTheme::serverCardBorder},
    {"server card right edge", 254, 200, &CAppColorTheme::serverCardBorder},
    {"options card fill", 480, 120, &CAppColorTheme::optionsCardBack},
    {"options card top edge", 400, 96, &CAppColorTheme::optionsCardBorder},
    {"options card right edge", 509, 200, &CAppColorTheme::optionsCardBorder},
    {"qr card fill", 740, 120, &CAppColorTheme::qrCardBack},
    {"qr card top edge", 640, 96, &CAppColorTheme::qrCardBorder},
    {"qr card right edge", 763, 200, &CAppColorTheme::qrCardBorder},
    {"logs card fill", 700, 330, &CAppColorTheme::logsCardBack},
    {"logs card top edge", 400, 310, &CAppColorTheme::logsCardBorder},
    {"logs card bottom edge", 400, 501, &CAppColorTheme::logsCardBorder},
    {"below the logs card", 400, 502, &CAppColorTheme::windowBack},
    {"rounded corner outside the server card", 16, 96, &CAppColorTheme::windowBack},
};

struct Label {
    const char* what;
    RECT box;
    COLORREF CAppColorTheme::*color;
};

// Every painted text: in its box some pixels carry exactly the text colour.
inline const Label kLayoutLabels[] = {
    {"DarkMode", {640, 509, 716, 532}, &CAppColorTheme::plainText},
    {"version", {700, 52, 780, 75}, &CAppColorTheme::plainText},
    {"Server", {32, 102, 110, 130}, &CAppColorTheme::captionText},
    {"STATUS", {32, 138, 100, 160}, &CAppColorTheme::fieldLabelText},
    {"PORT", {32, 167, 100, 189}, &CAppColorTheme::fieldLabelText},
    {"ROOT", {32, 198, 100, 220}, &CAppColorTheme::fieldLabelText},
    {"Options", {287, 102, 380, 130}, &CAppColorTheme::captionText},
    {"TRANSMISSION", {287, 138, 420, 160}, &CAppColorTheme::optionText},
    {"STARTUP", {287, 216, 380, 238}, &CAppColorTheme::optionText},
    {"QR code", {542, 102, 650, 130}, &CAppColorTheme::captionText},
    {"Logs", {32, 318, 100, 346}, &CAppColorTheme::captionText},
};

class GdiplusSession {
  public:
    GdiplusSession();
    ~GdiplusSession();
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;

  private:
    ULONG_PTR token = 0;
};

// Live GDI objects of this process. GetGuiResources where it works; Wine only stubs it, so there the
// process's GDI handle table (which Wine keeps per process) is counted instead.
int CountGdiObjects();

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> bgrx; // top-down rows

    [[nodiscard]] COLORREF At(int x, int y) const;
    // How many pixels of the rectangle (right and bottom excluded) have exactly this colour.
    [[nodiscard]] int Count(const RECT& area, COLORREF color) const;
    // The smallest rectangle (right and bottom excluded) around all pixels of this colour; empty if none.
    [[nodiscard]] RECT Bounds(const RECT& area, COLORREF color) const;
};

// Draws into a 32-bit off-screen DC of the given size, first filled with background.
Pixels Render(int width, int height, const std::function<void(HDC)>& draw, COLORREF background = RGB(1, 2, 3));
// The client area of a visible window as the screen shows it.
Pixels CaptureClient(HWND window);

// Writes a 24-bit BMP.
bool WriteBmp(const std::filesystem::path& path, const Pixels& pixels);
// The host path of a Windows path (Wine's own export); empty when not under Wine.
std::string HostPath(const std::filesystem::path& path);
// Runs a command of the host system through /bin/sh when running under Wine and returns its standard
// output; nullopt on real Windows or when the command cannot be started or fails.
std::optional<std::string> RunHostCommand(const std::string& command);
// The text of the one QR code in the picture, decoded with zbarimg; nullopt when none is found.
std::optional<std::string> DecodeQr(const Pixels& pixels);
// The same for a rectangle of what the X display shows (a screenshot taken with ImageMagick's import).
std::optional<std::string> DecodeQrOnScreen(const RECT& screenArea);

// A visible top-level window at (0, 0) whose procedure sends WM_PAINT, WM_DRAWITEM, WM_MEASUREITEM and
// WM_CTLCOLORSTATIC to the rendering code and applies the theme on WM_COMMAND from IDC_DARK_MODE. It
// owns a light theme (window property "CAppColorTheme") and the two fonts.
class TestParent {
  public:
    TestParent();
    ~TestParent();
    TestParent(const TestParent&) = delete;
    TestParent& operator=(const TestParent&) = delete;

    [[nodiscard]] HWND Handle() const noexcept { return window; }
    [[nodiscard]] CAppColorTheme& Theme() noexcept { return *theme; }
    // Takes the theme property away (and puts it back), for the paths without a theme.
    void DetachTheme();
    void AttachTheme();

    // WM_COMMAND notifications received: control ID, notification code, sender, and the sender's
    // ToggleSwitchState::isOn at the moment the message arrived.
    struct Command {
        int id;
        int code;
        HWND sender;
        bool switchOn;
    };
    [[nodiscard]] const std::vector<Command>& Commands() const noexcept { return commands; }

    // A "ToggleSwitch" child at (720, 508) sized 40 x 24, with a state record as the main window makes it.
    HWND CreateSwitch(bool on);

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND window = nullptr;
    CAppColorTheme* theme = nullptr;
    std::vector<Command> commands;
};

} // namespace test_support
