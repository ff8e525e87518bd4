// Control, command and resource IDs and the program's window messages. Shared by the code and the
// resource script, so it holds nothing but preprocessor definitions.
#pragma once

// Window messages (none carries data in its parameters, except the tray callback).
#define WM_APP_INPUT_TEXT (0x8000 + 1)       // one more text is queued
#define WM_APP_INPUT_KEY (0x8000 + 2)        // one more key code is queued
#define WM_APP_SERVER_STATUS (0x8000 + 3)    // the server state may have changed
#define WM_APP_SERVER_LOG (0x8000 + 4)       // one more log line is queued
#define WM_APP_INPUT_POINTER (0x8000 + 5)    // one more request's pointer events are queued
#define WM_APP_INPUT_DONE (0x8000 + 10)      // a text was typed, or a held button let up (PopResult)
#define WM_APP_TYPING_PROGRESS (0x8000 + 11) // the typing progress changed (read it anew)
#define WM_APP_TRAY_NOTIFY (0x8000 + 100)    // notification-area icon callback

// Child controls of the main window.
#define IDC_PORT_EDIT 1001
#define IDC_PORT_SPIN 1002
#define IDC_WEB_ROOT_EDIT 1003
#define IDC_MODE_SENDINPUT 1004
#define IDC_MODE_CLIPBOARD 1005
#define IDC_ALWAYS_ON_TOP 1006
#define IDC_AUTO_START 1007
#define IDC_RUN_AT_STARTUP 1008
#define IDC_LOG_LIST 1009
#define IDC_DARK_MODE 1010

// Commands (menu items; START and STOP carry these as their control IDs).
#define IDM_QUIT 40001
#define IDM_START_SERVER 40003
#define IDM_STOP_SERVER 40004
#define IDM_ABOUT 40008
#define IDM_OPEN 40010
// Also an item of the window's system menu, where the low four bits of a command must stay zero.
#define IDM_STOP_TYPING 40016

// Resources.
#define IDR_TRAY_MENU 101
#define IDI_APP_ICON 102
#define IDB_LOGO_LIGHT 103
#define IDB_BUTTONS_NORMAL 104
#define IDB_BUTTONS_HOVER 105
#define IDB_BUTTONS_PRESSED 106
#define IDB_BUTTONS_DISABLED 107
#define IDB_PIN 108
#define IDB_LOGO_DARK 109
