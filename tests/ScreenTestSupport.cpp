/*
 * Gives the Windows screen tests their pixels and the means to judge them. Render runs a drawing
 * callback on an off-screen bitmap and copies the result into Pixels, which CaptureClient fills
 * from a window and WriteBmp turns into a picture file. Under Wine, RunHostCommand passes such
 * pictures to programs of the host, which is how the two QR decoders get their text; elsewhere
 * they return no value. TestParent is a bare window that hands painting messages to the program's
 * own handlers and records the commands its controls send. GDI handles are counted through the
 * system call, with a walk of the handle table as fallback.
 */
#include "tests/ScreenTestSupport.h"

#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "ui/ColorTheme.h"
#include "ui/MainPaint.h"
#include "ui/OwnerDraw.h"
#include "ui/ToggleSwitch.h"

#include <winternl.h>
#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace test_support {

GdiplusSession::GdiplusSession()
{
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) {
        // Zero marks a failed start, and the destructor then skips GdiplusShutdown, which needs
        // the token of a successful start.
        token = 0;
    }
}

GdiplusSession::~GdiplusSession()
{
    if (token != 0) {
        Gdiplus::GdiplusShutdown(token);
    }
}

namespace {

// One slot of the GDI handle table that the PEB points to (the documented GDICELL layout of 64-bit
// Windows, which Wine keeps too): a slot is live when its type byte is not zero.
struct GdiHandleEntry {
    std::uint64_t object;
    std::uint32_t owner;
    std::uint16_t unique;
    std::uint8_t type;
    std::uint8_t flags;
    std::uint64_t user;
};
// The table is walked as a plain array, so a wrong size would shift each slot after the first: 8 +
// 4 + 2 + 1 + 1 + 8 = 24 bytes, with no padding.
static_assert(sizeof(GdiHandleEntry) == 24);
constexpr std::size_t kGdiHandleTableSize = 0x10000;
constexpr std::size_t kPebGdiSharedHandleTableOffset = 0xF8;

// Looks NtQueryInformationProcess up at run time, so nothing has to link against ntdll. Null when
// the function is absent or reports a status other than 0.
const BYTE* ProcessEnvironmentBlock()
{
    using Query = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION basic{};
    if (query == nullptr ||
        query(GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof(basic), nullptr) != 0) {
        return nullptr;
    }
    return reinterpret_cast<const BYTE*>(basic.PebBaseAddress);
}

// Counts the slots with a non-zero type byte; -1 means that the table could not be reached, as
// distinct from a table with no live slot.
int CountGdiHandleTable()
{
    const BYTE* peb = ProcessEnvironmentBlock();
    if (peb == nullptr) {
        return -1;
    }
    // The field in the PEB holds the table's address, not the table itself, hence the extra
    // dereference after adding the offset.
    const auto* table = *reinterpret_cast<const GdiHandleEntry* const*>(peb + kPebGdiSharedHandleTableOffset);
    if (table == nullptr) {
        return -1;
    }
    int live = 0;
    for (std::size_t i = 0; i < kGdiHandleTableSize; ++i) {
        live += table[i].type != 0 ? 1 : 0;
    }
    return live;
}

// Wine's ntdll exports wine_get_version and that of Windows does not, so the presence of the
// export decides.
bool RunningUnderWine()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// With 0 as its unique number GetTempFileNameW also creates the file, which reserves the name.
// Callers derive names with other extensions from it and so have to remove this empty file as well
// as their own.
std::filesystem::path TempFile(const wchar_t* prefix)
{
    wchar_t folder[MAX_PATH] = {};
    wchar_t file[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, prefix, 0, file);
    return file;
}

} // namespace

// The host's name for a Windows path, or an empty string where the Wine-only export is missing or
// the conversion fails. Callers test for empty before they build a command from it.
std::string HostPath(const std::filesystem::path& path)
{
    using UnixName = char*(CDECL*)(const wchar_t*);
    auto convert = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (convert == nullptr) {
        return {};
    }
    char* name = convert(path.c_str());
    if (name == nullptr) {
        return {};
    }
    std::string result = name;
    // The name was allocated on the process heap and belongs to the caller, so it is freed here,
    // after the copy into result.
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// GetGuiResources returns 0 on failure too, so a zero is checked against the handle table; the
// result can therefore be -1.
int CountGdiObjects()
{
    const DWORD count = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    return count != 0 ? static_cast<int>(count) : CountGdiHandleTable();
}

// Turns a stored 0x00RRGGBB value into a COLORREF, which has red in the low byte: 0x00112233
// becomes RGB(0x11, 0x22, 0x33), that is 0x00332211. Only the combined index is checked, so x must
// be below width: in a picture 780 wide, x = 780 in row 0 names the first pixel of row 1.
COLORREF Pixels::At(int x, int y) const
{
    const std::uint32_t value = bgrx.at(static_cast<std::size_t>(y) * width + x);
    return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

// The right and bottom edges of area are exclusive, as usual for a RECT. The area is clipped to
// the picture first, so it may reach beyond it.
int Pixels::Count(const RECT& area, COLORREF color) const
{
    int count = 0;
    for (int y = std::max(0L, area.top); y < std::min<LONG>(height, area.bottom); ++y) {
        for (int x = std::max(0L, area.left); x < std::min<LONG>(width, area.right); ++x) {
            count += At(x, y) == color ? 1 : 0;
        }
    }
    return count;
}

RECT Pixels::Bounds(const RECT& area, COLORREF color) const
{
    // Starts inside out, so that the first match sets all four edges. The + 1 below keeps right
    // and bottom exclusive: a single match at (5, 7) gives {5, 7, 6, 8}. With no match left is
    // still LONG_MAX, and an all-zero RECT is returned.
    RECT bounds{LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN};
    for (int y = std::max(0L, area.top); y < std::min<LONG>(height, area.bottom); ++y) {
        for (int x = std::max(0L, area.left); x < std::min<LONG>(width, area.right); ++x) {
            if (At(x, y) == color) {
                bounds.left = std::min<LONG>(bounds.left, x);
                bounds.top = std::min<LONG>(bounds.top, y);
                bounds.right = std::max<LONG>(bounds.right, x + 1);
                bounds.bottom = std::max<LONG>(bounds.bottom, y + 1);
            }
        }
    }
    return bounds.left == LONG_MAX ? RECT{} : bounds;
}

Pixels Render(int width, int height, const std::function<void(HDC)>& draw, COLORREF background)
{
    Pixels pixels;
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the bitmap top-down: row 0 comes first in memory, as the index y *
    // width + x in Pixels::At expects.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a pixel the rows need no padding, so the whole picture can be copied as one block
    // of width * height values.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dc == nullptr || bitmap == nullptr) {
        if (dc != nullptr) {
            DeleteDC(dc);
        }
        return pixels;
    }
    HGDIOBJ previous = SelectObject(dc, bitmap);
    HBRUSH fill = CreateSolidBrush(background);
    RECT all{0, 0, width, height};
    FillRect(dc, &all, fill);
    DeleteObject(fill);
    draw(dc);
    // GDI may batch drawing calls; they must have reached the bitmap before its memory is read
    // directly.
    GdiFlush();
    pixels.width = width;
    pixels.height = height;
    const auto* source = static_cast<const std::uint32_t*>(bits);
    // The memory behind bits belongs to the bitmap and goes with it, so the copy has to come
    // before DeleteObject.
    pixels.bgrx.assign(source, source + static_cast<std::size_t>(width) * height);
    // A bitmap cannot be deleted while it is selected into a device context, so the previous one
    // goes back first.
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixels;
}

// Copies what the window's client area shows at this moment and does not ask for a repaint, so the
// window must have been painted before the call.
Pixels CaptureClient(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    HDC windowDc = GetDC(window);
    Pixels pixels = Render(client.right, client.bottom, [&](HDC dc) {
        BitBlt(dc, 0, 0, client.right, client.bottom, windowDc, 0, 0, SRCCOPY);
    });
    ReleaseDC(window, windowDc);
    return pixels;
}

bool WriteBmp(const std::filesystem::path& path, const Pixels& pixels)
{
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and give (15 + 3) & ~3
    // = 16, while 4 pixels take 12 and stay at 12.
    const int rowBytes = (pixels.width * 3 + 3) & ~3;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = pixels.width;
    info.biHeight = pixels.height; // bottom-up
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(rowBytes * pixels.height);
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + info.biSizeImage;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&info), sizeof(info));
    // One buffer serves each row in turn; the padding at its end is never written and stays zero.
    std::vector<char> row(static_cast<std::size_t>(rowBytes), 0);
    // The positive height in the header promises bottom-up rows, so the last row is written first.
    for (int y = pixels.height - 1; y >= 0; --y) {
        for (int x = 0; x < pixels.width; ++x) {
            const COLORREF color = pixels.At(x, y);
            row[x * 3 + 0] = static_cast<char>(GetBValue(color));
            row[x * 3 + 1] = static_cast<char>(GetGValue(color));
            row[x * 3 + 2] = static_cast<char>(GetRValue(color));
        }
        out.write(row.data(), rowBytes);
    }
    // A failed open or write leaves the stream in a failed state, so this one check covers the
    // steps above.
    return static_cast<bool>(out);
}

// Runs a shell command on the host and returns its standard output, or no value outside Wine, when
// the shell does not start, after the time-out or for an exit status other than 0. The command
// must hold no double quote, which would end the quoted script. In a chain such as "a && b" the
// redirection catches only b's output, but the status is that of the whole chain.
std::optional<std::string> RunHostCommand(const std::string& command)
{
    if (!RunningUnderWine()) {
        return std::nullopt;
    }
    // Wine starts host programs from CreateProcess but its process handle does not follow the host
    // process to its end, so the script reports its exit status in a file that appears (by rename)
    // only when the command is done.
    const std::filesystem::path base = TempFile(L"cmd");
    std::filesystem::path output = base;
    output += L".out";
    std::filesystem::path status = base;
    status += L".rc";
    const std::string hostOutput = HostPath(output);
    const std::string hostStatus = HostPath(status);
    std::optional<std::string> result;
    if (!hostOutput.empty() && !hostStatus.empty()) {
        // Single quotes only, so that the Windows command-line parsing leaves the script whole.
        const std::string script = command + " > '" + hostOutput + "' 2>/dev/null; echo $? > '" + hostStatus +
                                   ".part' && mv '" + hostStatus + ".part' '" + hostStatus + "'";
        std::wstring line = L"/bin/sh -c \"";
        line.append(script.begin(), script.end());
        line += L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        // CreateProcessW may write to its command line, so it gets the string's own buffer rather
        // than a constant.
        if (CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &process)) {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            (void)WaitUntil([&] { return std::filesystem::exists(status); }, std::chrono::seconds(120));
            std::istringstream statusText(ReadFile(status));
            // After a time-out there is no status file: ReadFile gives an empty string, the
            // extraction leaves -1 in place, and the result stays without a value.
            int exitCode = -1;
            statusText >> exitCode;
            if (exitCode == 0) {
                result = ReadFile(output);
            }
        }
    }
    std::error_code ignored;
    // Some of these files may not exist, depending on how far the command came; the error_code
    // overload keeps their removal from throwing.
    for (const auto& file : {base, output, status}) {
        std::filesystem::remove(file, ignored);
    }
    return result;
}

// Goes through a temporary BMP, because zbarimg reads files. No value means that the picture could
// not be written or the command did not succeed.
std::optional<std::string> DecodeQr(const Pixels& pixels)
{
    const std::filesystem::path base = TempFile(L"qr");
    std::filesystem::path picture = base;
    picture += L".bmp";
    std::optional<std::string> text;
    if (WriteBmp(picture, pixels)) {
        text = RunHostCommand("zbarimg --quiet --raw '" + HostPath(picture) + "'");
    }
    std::error_code ignored;
    std::filesystem::remove(picture, ignored);
    std::filesystem::remove(base, ignored);
    if (text && !text->empty() && text->back() == '\n') {
        text->pop_back(); // zbarimg ends each symbol with a line feed
    }
    return text;
}

// Unlike DecodeQr this reads the host's root window, so it tests what really reached the screen.
// The area is in screen coordinates.
std::optional<std::string> DecodeQrOnScreen(const RECT& area)
{
    const std::filesystem::path base = TempFile(L"shot");
    std::filesystem::path picture = base;
    picture += L".png";
    const std::string hostPicture = HostPath(picture);
    std::optional<std::string> text;
    if (!hostPicture.empty()) {
        // Width, height and offset in the form the import tool takes: an area of {100, 50, 300,
        // 250} becomes 200x200+100+50.
        const std::string crop = std::to_string(area.right - area.left) + "x" +
                                 std::to_string(area.bottom - area.top) + "+" + std::to_string(area.left) + "+" +
                                 std::to_string(area.top);
        text = RunHostCommand("import -window root -crop " + crop + " '" + hostPicture +
                              "' && zbarimg --quiet --raw '" + hostPicture + "'");
    }
    std::error_code ignored;
    std::filesystem::remove(picture, ignored);
    std::filesystem::remove(base, ignored);
    if (text && !text->empty() && text->back() == '\n') {
        text->pop_back();
    }
    return text;
}

namespace {
constexpr wchar_t kTestParentClass[] = L"VantoroUiTestParent";
}

TestParent::TestParent()
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kTestParentClass;
    RegisterClassExW(&windowClass); // a second parent in the same process finds it registered

    // A popup without border or caption has a client area as large as the window, so layout
    // coordinates for 780 by 540 apply to it unchanged.
    window = CreateWindowExW(0, kTestParentClass, L"rendering test", WS_POPUP | WS_VISIBLE, 0, 0, 780, 540,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Messages sent during CreateWindowExW arrive before this pointer is set, which is why
    // WindowProc checks self for null.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    theme = new CAppColorTheme{};
    theme->Build(ThemeLight);
    AttachTheme();
    CreateFonts(window);
}

TestParent::~TestParent()
{
    // The window goes first, while the fonts and the theme it paints with still exist; messages
    // left in the queue are then dispatched before either is released.
    DestroyWindow(window);
    PumpPending();
    DeleteFonts();
    theme->Release();
    delete theme;
}

// Takes only the property off the window. The theme object stays with TestParent, so AttachTheme
// can put it back.
void TestParent::DetachTheme()
{
    RemovePropW(window, kThemeProperty);
}

void TestParent::AttachTheme()
{
    SetPropW(window, kThemeProperty, theme);
}

// Places the switch where kControlPlaces expects DarkMode, from (720, 508) to (760, 532). Null
// when the class cannot be registered or the window cannot be created; theme must exist, since its
// background colour is copied.
HWND TestParent::CreateSwitch(bool on)
{
    if (!RegisterToggleSwitchClass(GetModuleHandleW(nullptr))) {
        return nullptr;
    }
    HWND toggle = CreateWindowExW(0, L"ToggleSwitch", nullptr, WS_CHILD | WS_VISIBLE, 720, 508, 40, 24, window,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_DARK_MODE)),
                                  GetModuleHandleW(nullptr), nullptr);
    if (toggle != nullptr) {
        auto* state = new ToggleSwitchState{};
        state->isOn = on;
        state->position = on ? 1.0f : 0.0f;
        // With target equal to position the switch starts at rest in its end position, so a
        // picture taken at once shows the final state.
        state->target = state->position;
        state->backColor = theme->windowBack;
        state->knobColor = RGB(255, 255, 255);
        state->onColor = RGB(70, 160, 230);
        SetWindowLongPtrW(toggle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    }
    return toggle;
}

LRESULT CALLBACK TestParent::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<TestParent*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_PAINT:
        return PaintMainWindow(window);
    case WM_ERASEBKGND:
        // Reports the background as erased without drawing, which leaves the whole client area to
        // WM_PAINT.
        return 1;
    case WM_DRAWITEM:
        return OnDrawItem(window, message, wParam, lParam);
    case WM_MEASUREITEM:
        return OnMeasureItem(window, lParam);
    case WM_CTLCOLORSTATIC:
        return OnCtlColorStatic(window, wParam, lParam);
    case WM_COMMAND:
        if (self != nullptr) {
            const auto sender = reinterpret_cast<HWND>(lParam);
            // Only the dark mode switch is known to keep a ToggleSwitchState in its user data, so
            // the pointer is read for that id alone; for other senders the recorded state is
            // false.
            const auto* state =
                LOWORD(wParam) == IDC_DARK_MODE && sender != nullptr
                    ? reinterpret_cast<const ToggleSwitchState*>(GetWindowLongPtrW(sender, GWLP_USERDATA))
                    : nullptr;
            // Recorded before ApplyTheme runs, so the entry holds the switch's state as it was
            // when the command arrived.
            self->commands.push_back({LOWORD(wParam), HIWORD(wParam), sender, state != nullptr && state->isOn});
            if (LOWORD(wParam) == IDC_DARK_MODE) {
                ApplyTheme(window);
            }
        }
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace test_support
