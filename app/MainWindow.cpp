/*
 * Builds the main window, routes its messages and takes it apart again. CreateMainWindow registers
 * the class and creates the window, which runs OnCreate before CreateWindowExW returns;
 * FinishStartup comes after that, since it reads the settings OnCreate stored. The long-lived
 * objects hang on the window as properties, so handlers look them up by name and can get null.
 * Dispatch routes the messages, and OnShutdown saves the settings while the controls still exist,
 * frees the objects and destroys the window, whose WM_DESTROY posts the quit message.
 */
#include "app/MainWindow.h"

#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "app/Commands.h"
#include "app/LogList.h"
#include "app/ServerStatus.h"
#include "app/TrayIcon.h"
#include "app/Typing.h"
#include "input/InputExecutor.h"
#include "input/KeyInjection.h"
#include "input/PointerInjection.h"
#include "input/TextInjection.h"
#include "server/SimpleHttpServer.h"
#include "settings/RunAtStartup.h"
#include "settings/VantoroConfig.h"
#include "ui/ColorTheme.h"
#include "ui/Images.h"
#include "ui/Layout.h"
#include "ui/MainPaint.h"
#include "ui/OwnerDraw.h"
#include "ui/ToggleSwitch.h"

#include <commctrl.h>
// gdiplus.h needs the COM property types that WIN32_LEAN_AND_MEAN leaves out.
#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <filesystem>

std::wstring g_versionText;
std::string g_connectionUrl;
std::wstring g_serverAddress;

namespace {

// Zero means GDI+ is not running; OnShutdown shuts it down only for another value.
ULONG_PTR g_gdiplusToken = 0;

// The property holds an untyped pointer, so T must be the very type OnCreate stored under that
// name. Gives null before the property is set and after OnShutdown has removed it.
template <typename T> T* PropertyOf(HWND window, const wchar_t* name)
{
    return static_cast<T*>(GetPropW(window, name));
}

std::filesystem::path ExecutablePath()
{
    wchar_t path[260] = {};
    GetModuleFileNameW(nullptr, path, 260);
    return std::filesystem::path(path);
}

HWND CreateChild(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style, DWORD exStyle,
                 const LayoutRect& bounds, int id)
{
    // For a child window the menu argument of CreateWindowExW is the control ID, the number
    // GetDlgItem and WM_COMMAND use later.
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE));
    return CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, bounds.left, bounds.top,
                           bounds.Width(), bounds.Height(), parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

// The window class and the styles of each kind of control.
struct Win32Control {
    const wchar_t* className;
    DWORD style;
};

Win32Control Win32ControlOf(ControlKind kind)
{
    switch (kind) {
    case ControlKind::ToggleSwitch:
        return {L"ToggleSwitch", 0};
    case ControlKind::NumberBox:
    case ControlKind::TextBox:
        return {L"EDIT", 0};
    case ControlKind::UpDown:
        return {UPDOWN_CLASSW,
                UDS_WRAP | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS | UDS_HOTTRACK};
    case ControlKind::ImageButton:
    case ControlKind::PinButton:
        return {L"BUTTON", BS_OWNERDRAW};
    case ControlKind::RadioButton:
        return {L"BUTTON", BS_AUTORADIOBUTTON};
    case ControlKind::CheckBox:
        return {L"BUTTON", BS_AUTOCHECKBOX};
    case ControlKind::LogList:
        break;
    }
    // Leaving out LBS_HASSTRINGS makes the list keep the LogEntry pointer itself as the item's
    // data, which the log code relies on when it draws and frees entries. LBS_NOINTEGRALHEIGHT
    // keeps the height the layout asked for instead of rounding it down to whole rows.
    return {L"LISTBOX", WS_VSCROLL | LBS_NOSEL | LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWFIXED};
}

HWND CreateControl(HWND window, const ControlRow& row, const wchar_t* text)
{
    const Win32Control control = Win32ControlOf(row.kind);
    DWORD style = control.style;
    style |= (row.style & StyleDisabled) != 0 ? WS_DISABLED : 0;
    style |= (row.style & StyleGroupStart) != 0 ? WS_GROUP : 0;
    style |= (row.style & StyleDigitsOnly) != 0 ? ES_NUMBER : 0;
    style |= (row.style & StyleCentered) != 0 ? ES_CENTER : 0;
    const DWORD exStyle = (row.style & StyleSunken) != 0 ? WS_EX_CLIENTEDGE : 0;
    HWND child = CreateChild(window, control.className, text, style, exStyle, row.bounds, row.id);
    if (child != nullptr && TakesTextFont(row.kind)) {
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(g_fontText), TRUE);
    }
    if (child != nullptr && row.textLimit > 0) {
        SendMessageW(child, EM_LIMITTEXT, static_cast<WPARAM>(row.textLimit), 0);
    }
    return child;
}

void CreateDarkModeSwitch(HWND window, HINSTANCE instance, const CVantoroConfig& config,
                          const CAppColorTheme& theme)
{
    if (!RegisterToggleSwitchClass(instance)) {
        return; // no switch: the window stays light
    }
    HWND toggle = CreateControl(window, kDarkModeSwitch, nullptr);
    if (toggle == nullptr) {
        return;
    }
    auto* state = new ToggleSwitchState{};
    InitToggleSwitch(*state, config.theme == 1, theme.windowBack, RGB(255, 255, 255), RGB(70, 160, 230));
    // From here on the state is reached through the switch's user data; SaveWindowState reads isOn
    // from there.
    SetWindowLongPtrW(toggle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    ApplyTheme(window);
}

// What a control starts with beyond the table: the settings' values, the pictures' tracking.
void SetUpControl(HWND window, const ControlRow& row, HWND control, const CVantoroConfig& config)
{
    switch (row.id) {
    case IDC_PORT_SPIN:
        // The edit box must exist by now, so its row has to come before the spin control's in
        // kMainControls.
        SendMessageW(control, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(window, IDC_PORT_EDIT)), 0);
        SendMessageW(control, UDM_SETRANGE32, 1, 65535);
        // Through UDS_SETBUDDYINT this writes 10000 into the edit box, so the configured port has
        // to be written after it. In the reverse order the box would show 10000 whatever the
        // settings say.
        SendMessageW(control, UDM_SETPOS32, 0, 10000);
        SetDlgItemInt(window, IDC_PORT_EDIT, static_cast<UINT>(config.port), FALSE);
        break;
    case IDM_START_SERVER:
    case IDM_STOP_SERVER:
        SubclassImageButton(control);
        break;
    case IDC_MODE_CLIPBOARD:
        // Sets the whole radio group in one go, at the clipboard button's row, so the other button
        // must already have been created to receive its tick. Any mode other than 0 selects the
        // clipboard.
        CheckRadioButton(window, IDC_MODE_SENDINPUT, IDC_MODE_CLIPBOARD,
                         config.mode != 0 ? IDC_MODE_CLIPBOARD : IDC_MODE_SENDINPUT);
        break;
    case IDC_ALWAYS_ON_TOP:
        // Starts off even when the settings say on top: FinishStartup then sends the pin's
        // command, which toggles. Starting at 1 here would make that command switch it off.
        SetWindowLongPtrW(control, GWLP_USERDATA, 0);
        break;
    case IDC_AUTO_START:
        SendMessageW(control, BM_SETCHECK, config.auto_start ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
    case IDC_RUN_AT_STARTUP:
        // Ticked for a copy that was moved or unpacked anew too: the entry names another Vantoro.exe, and
        // closing with the box ticked points it at this one. Only unticking the box turns startup off.
        SendMessageW(control, BM_SETCHECK,
                     FindRunAtStartupEntry() != RunAtStartupEntry::None ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
    default:
        break;
    }
}

void CreateControls(HWND window, const CVantoroConfig& config)
{
    for (const ControlRow& row : kMainControls) {
        // The web root is the one text that comes from the settings; the other controls take their
        // label from the table.
        const wchar_t* text = row.id == IDC_WEB_ROOT_EDIT ? config.web_root.c_str() : row.label;
        SetUpControl(window, row, CreateControl(window, row, text), config);
    }
}

bool IsChecked(HWND control)
{
    return SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Copies the controls into the record, writes the run-at-startup value and saves the file. A control
// that does not exist (the window was made without its controls) tells nothing: its setting keeps the
// value that was loaded, and without the run-at-startup box the registry is left alone.
void SaveWindowState(HWND window, CVantoroConfig& config)
{
    if (GetDlgItem(window, IDC_PORT_EDIT) != nullptr) {
        const UINT port = GetDlgItemInt(window, IDC_PORT_EDIT, nullptr, FALSE);
        // An empty or unreadable box reads as 0 and is saved as 1, and 70000 is saved as 65535, so
        // the file always gets a port in range.
        config.port = static_cast<std::int32_t>(std::clamp<UINT>(port, 1, 65535));
    }
    if (GetDlgItem(window, IDC_WEB_ROOT_EDIT) != nullptr) {
        wchar_t webRoot[260] = {};
        const UINT length = GetDlgItemTextW(window, IDC_WEB_ROOT_EDIT, webRoot, 260);
        // An emptied box is saved as an empty text; StartServer is what turns that into ./web.
        config.web_root.assign(webRoot, length);
    }
    if (HWND clipboard = GetDlgItem(window, IDC_MODE_CLIPBOARD)) {
        config.mode = IsChecked(clipboard) ? 1 : 0;
    }
    if (HWND pin = GetDlgItem(window, IDC_ALWAYS_ON_TOP)) {
        config.always_on_top = GetWindowLongPtrW(pin, GWLP_USERDATA) != 0;
    }
    if (HWND autoStart = GetDlgItem(window, IDC_AUTO_START)) {
        config.auto_start = IsChecked(autoStart);
    }
    if (HWND runAtStartup = GetDlgItem(window, IDC_RUN_AT_STARTUP)) {
        // The check box state of the last run wins; failures are not reported.
        (void)SetRunAtStartup(IsChecked(runAtStartup));
    }
    if (HWND toggle = GetDlgItem(window, IDC_DARK_MODE)) {
        if (const auto* state =
                reinterpret_cast<const ToggleSwitchState*>(GetWindowLongPtrW(toggle, GWLP_USERDATA))) {
            config.theme = state->isOn ? 1 : 0;
        }
    }
    (void)config.SaveSettings();
}

} // namespace

// Runs inside CreateWindowExW, on WM_CREATE. The return value is 0 on both paths, because -1 would
// cancel the window.
LRESULT OnCreate(HWND window)
{
    // The common control classes must be registered before CreateControls makes the up-down
    // control.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), 0xFF};
    InitCommonControlsEx(&controls);
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));

    // The objects are attached before any control is made, so code that runs during creation, such
    // as ApplyTheme, can already find them on the window.
    SetPropW(window, kServerProperty, new CSimpleHttpServer());
    auto* theme = new CAppColorTheme{};
    theme->Build(ThemeLight);
    SetPropW(window, kThemeProperty, theme);
    auto* config = new CVantoroConfig();
    SetPropW(window, kConfigProperty, config);
    SetPropW(window, kTrayProperty, new CTrayIcon{});
    SetPropW(window, kExecutorProperty, new CInputExecutor(window));

    // The settings lie beside the program, whatever the current directory is: C:\Apps\Vantoro.exe
    // gives C:\Apps\vantoro.toml.
    g_settingsPath = ExecutablePath().parent_path() / L"vantoro.toml";
    (void)config->LoadSettings(); // on failure the defaults stay

    Gdiplus::GdiplusStartupInput gdiplusInput;
    if (Gdiplus::GdiplusStartup(&g_gdiplusToken, &gdiplusInput, nullptr) != Gdiplus::Ok) {
        g_gdiplusToken = 0;
        // Returning here leaves the window without its controls, which is why SaveWindowState
        // checks that each one exists before reading it.
        return 0; // no controls, images or fonts; painting still draws the cards
    }
    CreateDarkModeSwitch(window, instance, *config, *theme);
    LoadImages(instance);
    // Fonts come before the controls, because CreateControl hands g_fontText to each control that
    // takes it at the moment it is made.
    CreateFonts(window);
    CreateControls(window, *config);
    // "Stop typing" in the window's own menu too, where it is at hand while the window is open.
    if (HMENU systemMenu = GetSystemMenu(window, FALSE)) {
        AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(systemMenu, MF_STRING, IDM_STOP_TYPING, L"Stop t&yping");
    }
    return 0;
}

// Needs a window whose OnCreate has run: the commands sent below read the controls and properties
// it set up.
void FinishStartup(HWND window, int showCommand)
{
    g_versionText = L"ver " + GetProductVersion();
    AppendLogLine(window, LogInfo, L"Vantoro started.");
    AddTrayIcon(window);
    if (const auto* config = PropertyOf<CVantoroConfig>(window, kConfigProperty)) {
        if (config->always_on_top) {
            // Sent as a command so that the pin, its picture and the window's place change
            // together, just as on a click. The pin is still at 0, so this one toggle turns it on.
            SendMessageW(window, WM_COMMAND, IDC_ALWAYS_ON_TOP, 0);
        }
        if (config->auto_start) {
            // Starts in the notification area only.
            SendMessageW(window, WM_COMMAND, IDM_START_SERVER, 0);
        } else {
            ShowWindow(window, showCommand);
            UpdateWindow(window);
        }
    }
}

// Takes the window apart in an order that matters. Each property is removed before its object is
// deleted, so a message handled in between finds null and not a freed pointer. If it runs again,
// those blocks find nothing and are skipped.
LRESULT OnShutdown(HWND window)
{
    // Typing ends first and at once, whatever is queued; the rest of the shutdown may take a while.
    if (auto* executor = PropertyOf<CInputExecutor>(window, kExecutorProperty)) {
        RemovePropW(window, kExecutorProperty);
        delete executor;
    }
    // Settings first, so they are on disk even when stopping the server takes time.
    if (auto* config = PropertyOf<CVantoroConfig>(window, kConfigProperty)) {
        // Reads the child controls, so it has to run before DestroyWindow takes them away.
        SaveWindowState(window, *config);
        RemovePropW(window, kConfigProperty);
        delete config;
    }
    // The image buttons were subclassed in SetUpControl; this is done while they still exist.
    RestoreImageButton(GetDlgItem(window, IDM_START_SERVER));
    RestoreImageButton(GetDlgItem(window, IDM_STOP_SERVER));
    if (auto* server = PropertyOf<CSimpleHttpServer>(window, kServerProperty)) {
        RemovePropW(window, kServerProperty);
        delete server; // its Stop joins the listening thread
    }
    if (auto* theme = PropertyOf<CAppColorTheme>(window, kThemeProperty)) {
        RemovePropW(window, kThemeProperty);
        theme->Release();
        delete theme;
    }
    // Comes after the server is gone, since OnServerLog queues nothing without one. It must also
    // come before DestroyWindow: the list box would drop its items without freeing the entries
    // they point to.
    ClearLogList(window);
    if (auto* tray = PropertyOf<CTrayIcon>(window, kTrayProperty)) {
        RemovePropW(window, kTrayProperty);
        // The icon leaves the notification area before its handle is destroyed, so the shell is
        // not left showing a destroyed icon.
        RemoveTrayIcon(*tray);
        if (tray->icon != nullptr) {
            DestroyIcon(tray->icon);
        }
        delete tray;
    }
    // GDI+ objects must be released while GDI+ is still running, so the pictures go before
    // GdiplusShutdown.
    ReleaseImages();
    DeleteFonts();
    if (g_gdiplusToken != 0) {
        Gdiplus::GdiplusShutdown(g_gdiplusToken);
        g_gdiplusToken = 0;
    }
    // Comes last because the steps above need the window and its children. It sends WM_DESTROY
    // before it returns, and Dispatch answers that by posting the quit message.
    DestroyWindow(window);
    return 0;
}

namespace {

LRESULT Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return OnCreate(window);
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        if (wParam == SIZE_MINIMIZED) {
            // A minimised window leaves the taskbar and lives on in the notification area.
            ShowWindow(window, SW_HIDE);
            return 0;
        }
        // Other size changes, restoring included, take the default path.
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_PAINT:
        return PaintMainWindow(window);
    case WM_CLOSE:
    case WM_ENDSESSION:
        return OnShutdown(window);
    case WM_ERASEBKGND:
        return 1; // painting covers the whole client area
    case WM_DRAWITEM:
        return OnDrawItem(window, message, wParam, lParam);
    case WM_MEASUREITEM:
        return OnMeasureItem(window, lParam);
    case WM_COMMAND:
        return OnCommand(window, message, wParam, lParam);
    case WM_CTLCOLORSTATIC:
        return OnCtlColorStatic(window, wParam, lParam);
    case WM_APP_INPUT_TEXT:
        return OnInputText(window);
    case WM_APP_INPUT_KEY:
        return OnInputKey(window);
    case WM_APP_INPUT_POINTER:
        return OnInputPointer(window);
    case WM_APP_SERVER_STATUS:
        return OnServerStateChanged(window, static_cast<ServerState>(wParam));
    case WM_APP_SERVER_LOG:
        return OnServerLog(window);
    case WM_APP_INPUT_DONE:
        return OnInputDone(window);
    case WM_APP_TYPING_PROGRESS:
        return OnTypingProgress(window);
    case WM_TIMER:
        if (wParam == kLogFlushTimer) {
            return OnLogFlushTimer(window);
        }
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_SYSCOMMAND:
        // The system uses the low four bits of this wParam for itself, so they are masked off
        // before comparing. IDM_STOP_TYPING is 40016, or 0x9C50, whose low four bits are zero; a
        // wParam of 0x9C53 still matches it.
        if ((wParam & 0xFFF0) == IDM_STOP_TYPING) {
            StopTyping(window, false);
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_APP_TRAY_NOTIFY:
        return OnTrayNotify(window, lParam);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // No exception may unwind into the system's dispatcher; the handlers only throw when memory runs
    // out, and then this one message is given up.
    try {
        return Dispatch(window, message, wParam, lParam);
    } catch (...) {
        // For WM_CREATE a 0 lets creation go on with whatever OnCreate had set up by then, so
        // later handlers may find properties or controls absent.
        return 0;
    }
}

// Returns null after telling the user when the class or the window cannot be made. The style has
// no WS_VISIBLE, so the window starts hidden and FinishStartup decides whether to show it.
HWND CreateMainWindow(HINSTANCE instance)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(WNDCLASSEXW);
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon =
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_APP_ICON), IMAGE_ICON, 32, 32, LR_SHARED));
    windowClass.hIconSm =
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_APP_ICON), IMAGE_ICON, 16, 16, LR_SHARED));
    windowClass.hCursor = static_cast<HCURSOR>(
        LoadImageW(nullptr, MAKEINTRESOURCEW(32512), IMAGE_CURSOR, 0, 0, LR_SHARED | LR_DEFAULTSIZE));
    windowClass.lpszClassName = kMainWindowClass;
    if (RegisterClassExW(&windowClass) == 0) {
        MessageBoxW(nullptr, L"Error RegisterClassEx", L"Vantoro", MB_ICONERROR | MB_SYSTEMMODAL);
        return nullptr;
    }

    // No sizing border and no maximise box: the controls sit at fixed places, so the client area
    // keeps its size.
    constexpr DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    // Sized as if it had a menu bar: the bottom row of the layout lives in that extra band.
    RECT outer{0, 0, kClientWidth, kClientHeight};
    // The rectangle grows outwards, with left and top going negative, so the window's size is the
    // difference of the edges and not simply right and bottom.
    AdjustWindowRectEx(&outer, style, TRUE, 0);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    // Puts the window in the bottom right corner of the primary screen: with 1920 available and a
    // width of 500, x is 1420.
    const int x = GetSystemMetrics(SM_CXFULLSCREEN) - width;
    const int y = GetSystemMetrics(SM_CYFULLSCREEN) - height;

    // OnCreate has finished by the time this returns, so the caller gets a window with its
    // properties already attached.
    HWND window = CreateWindowExW(0, kMainWindowClass, L"Vantoro", style, x, y, width, height, nullptr, nullptr,
                                  instance, nullptr);
    if (window == nullptr) {
        MessageBoxW(nullptr, L"Error CreateWindowEx", L"Vantoro", MB_ICONERROR | MB_SYSTEMMODAL);
    }
    return window;
}
