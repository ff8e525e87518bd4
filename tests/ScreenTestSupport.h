// Test helpers for what the screen shows: GDI+ for the test's life, a count of the process's GDI
// objects, pixel captures of DCs, windows and the screen, commands of the host system, QR decoding with
// zbarimg, a small parent window that answers messages the way the main window does, and the pixels of
// the painted layout. The general helpers (pumping, waiting, files, ports) are in TestSupport.h.
#pragma once

#include "tests/TestSupport.h"
#include "tests/LayoutProbes.h"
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
