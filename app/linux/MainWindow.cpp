/*
 * Builds the main window, starts it up and takes it down again. CreateMainWindow calls OnCreate,
 * which makes the theme, settings record and tray object, lets the core attach, loads the settings
 * and then creates the controls from the kMainControls table. FinishStartup runs afterwards and
 * carries out what the settings ask for through OnCommand, as if the user had clicked. While the
 * window lives the controls hold the current values; OnShutdown copies them back into the record,
 * saves it, stops the server and frees what OnCreate made, in an order that matters.
 */
#include "app/linux/MainWindow.h"

#include "VantoroVersion.h"
#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "app/linux/Commands.h"
#include "app/linux/LogList.h"
#include "app/linux/ServerStatus.h"
#include "app/linux/TrayIcon.h"
#include "app/linux/Typing.h"
#include "settings/linux/ExecutablePath.h"
#include "ui/Layout.h"
#include "ui/linux/ColorTheme.h"
#include "ui/linux/Images.h"
#include "ui/linux/MainPaint.h"
#include "ui/linux/OwnerDraw.h"
#include "ui/linux/ToggleSwitch.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QListView>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>

#include <algorithm>
#include <exception>
#include <filesystem>

// Empty until FinishStartup fills it.
std::wstring g_versionText;
std::string g_connectionUrl;
std::wstring g_serverAddress;

namespace {

// Makes a widget as a child of the window, which therefore deletes it, and registers it under the
// row's ID so that Item and ItemAs can find it later.
template <typename Control> Control* CreateChild(MainWindow& window, const ControlRow& row)
{
    auto* control = new Control(&window);
    control->setGeometry(ToQRect(row.bounds));
    window.AddItem(row.id, control);
    return control;
}

void SetTextFont(QWidget* control)
{
    // Without the font the control keeps Qt's default one.
    if (g_fontText != nullptr) {
        control->setFont(*g_fontText);
    }
}

void CreateDarkModeSwitch(MainWindow& window, const CVantoroConfig& config, const CAppColorTheme& theme)
{
    auto* toggle = CreateChild<ToggleSwitch>(window, kDarkModeSwitch);
    // The state has to exist before InitToggleSwitch fills it; SaveWindowState later reads isOn
    // from it to store the theme.
    toggle->state = std::make_unique<ToggleSwitchState>();
    InitToggleSwitch(*toggle->state, config.theme == 1, theme.windowBack, QColor(255, 255, 255),
                     QColor(70, 160, 230));
    toggle->notify = [&window] { (void)OnCommand(window, IDC_DARK_MODE); };
    ApplyTheme(window);
}

OwnerDrawButton* CreateOwnerDrawButton(MainWindow& window, const ControlRow& row)
{
    const int id = row.id;
    auto* button = new OwnerDrawButton(window, id, QString::fromWCharArray(row.label));
    button->setGeometry(ToQRect(row.bounds));
    window.AddItem(id, button);
    // The button and the lambda need no knowledge of the action: the ID is captured by value and
    // OnCommand picks what to do. A new button in the table therefore also needs a case there.
    QObject::connect(button, &QAbstractButton::clicked, &window, [&window, id] { (void)OnCommand(window, id); });
    return button;
}

template <typename Box> Box* CreateOptionBox(MainWindow& window, const ControlRow& row)
{
    auto* box = CreateChild<Box>(window, row);
    box->setText(QString::fromWCharArray(row.label));
    // Takes the focus by mouse click only, so the Tab key passes the box by.
    box->setFocusPolicy(Qt::ClickFocus);
    return box;
}

QListView* CreateLogList(MainWindow& window, const ControlRow& row)
{
    auto* log = CreateChild<QListView>(window, row);
    // setModel does not take ownership, so the list is made the model's parent and deletes it.
    log->setModel(new LogListModel(log));
    log->setItemDelegate(new LogItemDelegate(window, log));
    log->setSelectionMode(QAbstractItemView::NoSelection);
    // Lets Qt measure one row and use its height for all of them, which holds only as long as
    // every log line is drawn equally high.
    log->setUniformItemSizes(true);
    log->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log->setFrameStyle((row.style & StyleSunken) != 0 ? QFrame::StyledPanel | QFrame::Sunken : QFrame::NoFrame);
    return log;
}

// The widget of each kind of control; the number box carries its own arrows, so the up-down control has
// none.
QWidget* CreateControl(MainWindow& window, const ControlRow& row)
{
    QWidget* control = nullptr;
    switch (row.kind) {
    // No widget comes from these rows. The dark-mode switch is built by CreateDarkModeSwitch from
    // its own row, and SetUpControl copes with the null because its casts then give null too.
    case ControlKind::ToggleSwitch:
    case ControlKind::UpDown:
        return nullptr;
    case ControlKind::NumberBox: {
        auto* box = CreateChild<QSpinBox>(window, row);
        if ((row.style & StyleCentered) != 0) {
            box->setAlignment(Qt::AlignCenter);
        }
        control = box;
        break;
    }
    case ControlKind::TextBox: {
        auto* box = CreateChild<QLineEdit>(window, row);
        box->setMaxLength(row.textLimit);
        control = box;
        break;
    }
    case ControlKind::ImageButton:
    case ControlKind::PinButton:
        control = CreateOwnerDrawButton(window, row);
        break;
    case ControlKind::RadioButton:
        control = CreateOptionBox<QRadioButton>(window, row);
        break;
    case ControlKind::CheckBox:
        control = CreateOptionBox<QCheckBox>(window, row);
        break;
    case ControlKind::LogList:
        control = CreateLogList(window, row);
        break;
    }
    if (TakesTextFont(row.kind)) {
        SetTextFont(control);
    }
    if ((row.style & StyleDisabled) != 0) {
        control->setEnabled(false);
    }
    return control;
}

// What a control starts with beyond the table: the settings' values, the pictures' tracking.
// In red: where the session starts autostart entries through systemd, this copy will not start at login.
void LogRunAtStartupNotice(MainWindow& window)
{
    if (window.core != nullptr && window.core->runAtStartupNotice) {
        if (const std::wstring notice = window.core->runAtStartupNotice(); !notice.empty()) {
            AppendLogLine(window, LogError, notice);
        }
    }
}

void SetUpControl(MainWindow& window, const ControlRow& row, QWidget* control, const CVantoroConfig& config)
{
    switch (row.id) {
    case IDC_PORT_EDIT:
        // The casts in this switch give null when the table's kind and ID do not match; the
        // control then simply keeps its defaults.
        if (auto* port = dynamic_cast<QSpinBox*>(control)) {
            port->setRange(1, 65535);
            // Stepping up from 65535 goes to 1, and down from 1 to 65535.
            port->setWrapping(true);
            port->setValue(10000);
            // A port outside the range in the settings file is pulled to the nearest end: 0
            // becomes 1, 70000 becomes 65535.
            port->setValue(std::clamp(config.port, 1, 65535));
        }
        break;
    case IDC_WEB_ROOT_EDIT:
        if (auto* webRoot = dynamic_cast<QLineEdit*>(control)) {
            webRoot->setText(QString::fromStdWString(config.web_root));
            webRoot->setCursorPosition(0); // a long path shows its beginning
        }
        break;
    case IDM_START_SERVER:
    case IDM_STOP_SERVER:
        SubclassImageButton(dynamic_cast<OwnerDrawButton*>(control));
        break;
    case IDC_MODE_CLIPBOARD:
        // Sets the choice for both radio buttons, which exclude each other as children of one
        // parent. The button for SendInput must already exist here when mode is 0, so its row has
        // to come before this one, or neither is checked.
        if (auto* checked =
                window.ItemAs<QRadioButton>(config.mode != 0 ? IDC_MODE_CLIPBOARD : IDC_MODE_SENDINPUT)) {
            checked->setChecked(true);
        }
        break;
    case IDC_ALWAYS_ON_TOP:
        if (auto* pin = dynamic_cast<OwnerDrawButton*>(control)) {
            pin->userData = 0;
        }
        break;
    case IDC_AUTO_START:
        if (auto* autoStart = dynamic_cast<QCheckBox*>(control)) {
            autoStart->setChecked(config.auto_start);
        }
        break;
    case IDC_RUN_AT_STARTUP:
        if (auto* runAtStartup = dynamic_cast<QCheckBox*>(control)) {
            const CoreLink* core = window.core;
            // Shows the entry that is really registered, not a value from the settings record;
            // without a core the box stays clear.
            runAtStartup->setChecked(core != nullptr && core->isRunAtStartupRegistered &&
                                     core->isRunAtStartupRegistered());
            // Told when it is ticked, while the user is still at the window, not at the next login.
            QObject::connect(runAtStartup, &QAbstractButton::clicked, &window, [&window](bool checked) {
                if (checked) {
                    LogRunAtStartupNotice(window);
                }
            });
        }
        // Controls of later rows do not exist yet at this point, so this call cannot reach them.
        ColorOptionControls(window);
        break;
    default:
        break;
    }
}

void CreateControls(MainWindow& window, const CVantoroConfig& config)
{
    // The table's order is the order of creation, and some cases of SetUpControl look up controls
    // made by earlier rows.
    for (const ControlRow& row : kMainControls) {
        SetUpControl(window, row, CreateControl(window, row), config);
    }
}

bool IsChecked(const QAbstractButton* box)
{
    return box != nullptr && box->isChecked();
}

// Copies the controls into the record, writes the run-at-startup entry and saves the file. A control
// that does not exist tells nothing: its setting keeps the value that was loaded.
void SaveWindowState(MainWindow& window, CVantoroConfig& config)
{
    if (window.Item(IDC_PORT_EDIT) != nullptr) {
        // The box is tested first because ReadPortBox gives 0 for a missing box as well as an
        // empty one. An empty box is saved as port 1.
        config.port = static_cast<std::int32_t>(std::clamp(ReadPortBox(window), 1u, 65535u));
    }
    if (const auto* webRoot = window.ItemAs<QLineEdit>(IDC_WEB_ROOT_EDIT)) {
        config.web_root = webRoot->text().toStdWString();
    }
    if (const auto* clipboard = window.ItemAs<QAbstractButton>(IDC_MODE_CLIPBOARD)) {
        config.mode = IsChecked(clipboard) ? 1 : 0;
    }
    if (const auto* pin = window.ItemAs<OwnerDrawButton>(IDC_ALWAYS_ON_TOP)) {
        config.always_on_top = pin->userData != 0;
    }
    if (const auto* autoStart = window.ItemAs<QAbstractButton>(IDC_AUTO_START)) {
        config.auto_start = IsChecked(autoStart);
    }
    const CoreLink* core = window.core;
    if (const auto* runAtStartup = window.ItemAs<QAbstractButton>(IDC_RUN_AT_STARTUP)) {
        if (core != nullptr && core->setRunAtStartup) {
            // Applied here, at closing, and not when the box is ticked.
            core->setRunAtStartup(IsChecked(runAtStartup));
        }
    }
    if (const auto* toggle = window.ItemAs<ToggleSwitch>(IDC_DARK_MODE)) {
        if (toggle->state) {
            config.theme = toggle->state->isOn ? 1 : 0;
        }
    }
    if (core != nullptr && core->saveSettings) {
        core->saveSettings(config);
    }
}

} // namespace

MainWindow* CreateMainWindow(const CoreLink* core)
{
    auto* window = new MainWindow();
    window->core = core;
    window->setWindowIcon(QIcon(ResourcePath(IDI_APP_ICON)));
    OnCreate(*window);
    // At the bottom-right of the primary screen's work area.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Adding the area's own origin keeps the window clear of panels at the left or top. An
        // area of 1920 x 1040 at (0, 0) and a window of 400 x 600 give the corner (1520, 440).
        window->move(area.x() + area.width() - window->frameGeometry().width(),
                     area.y() + area.height() - window->frameGeometry().height());
    }
    return window;
}

void OnCreate(MainWindow& window)
{
    auto* theme = new CAppColorTheme{};
    theme->Build(ThemeLight);
    // Theme, record and tray object are in place before the core attaches, because from then on
    // its threads may post to the window. OnShutdown frees all three.
    window.theme = theme;
    auto* config = new CVantoroConfig();
    window.config = config;
    window.tray = new CTrayIcon{};
    if (window.core != nullptr && window.core->attachWindow) {
        window.core->attachWindow(window);
    }

    // The settings live next to the executable.
    if (window.core != nullptr && window.core->loadSettings) {
        window.core->loadSettings(*config, ExecutableFolder() / "vantoro.toml"); // on failure the defaults stay
    }

    CreateDarkModeSwitch(window, *config, *theme);
    LoadImages();
    // Comes before CreateControls, since SetTextFont reads the font while each control is made.
    CreateFonts();
    CreateControls(window, *config);
}

void FinishStartup(MainWindow& window)
{
    g_versionText = L"ver " + QString::fromLatin1(VANTORO_VERSION_TEXT).toStdWString();
    AppendLogLine(window, LogInfo, L"Vantoro started.");
    // Needed before the auto-start branch below, where CanHideToTray asks whether the icon is
    // there.
    AddTrayIcon(window);
    if (window.core != nullptr && window.core->sessionNotice) {
        const bool problem = !window.core->sessionNoticeIsProblem || window.core->sessionNoticeIsProblem();
        ShowSessionNotice(window, window.core->sessionNotice(), problem);
    }
    if (window.core != nullptr && window.core->settingsNotice) {
        if (const std::wstring notice = window.core->settingsNotice(); !notice.empty()) {
            AppendLogLine(window, LogError, notice);
        }
    }
    // Setting the box in SetUpControl emits no clicked signal, so a box that was already ticked is
    // reported here.
    if (IsChecked(window.ItemAs<QAbstractButton>(IDC_RUN_AT_STARTUP))) {
        LogRunAtStartupNotice(window);
    }
    if (const CVantoroConfig* config = window.config) {
        // The command toggles, and SetUpControl left the pin at 0, so one call turns it on. Done
        // before the window is shown, so it is made with the flag.
        if (config->always_on_top) {
            (void)OnCommand(window, IDC_ALWAYS_ON_TOP);
        }
        if (config->auto_start) {
            (void)OnCommand(window, IDM_START_SERVER);
            // Starts in the notification area only; without one, minimised where the user finds it.
            if (!CanHideToTray(window)) {
                window.showMinimized();
            }
        } else {
            window.setFocus();
            window.show();
        }
    }
}

void OnShutdown(MainWindow& window)
{
    // Several paths lead here, such as an end signal and the end of the session; the first one
    // does the work and later calls return at once.
    if (window.destroyed) {
        return;
    }
    window.destroyed = true;
    const CoreLink* core = window.core;
    // Typing ends first and at once, whatever is queued; the rest of the shutdown may take a while.
    if (core != nullptr && core->endInput) {
        core->endInput();
    }
    // Settings first, so they are on disk even when stopping the server takes time.
    if (CVantoroConfig* config = window.config) {
        // Needs the controls and window.core, both still in place here. The record is detached
        // before it is deleted, so code that checks window.config finds null and not a freed
        // object.
        SaveWindowState(window, *config);
        window.config = nullptr;
        delete config;
    }
    if (core != nullptr && core->keepMenuEntry) {
        core->keepMenuEntry(); // an entry of a copy moved away now starts this one
    }
    RestoreImageButton(window.ItemAs<OwnerDrawButton>(IDM_START_SERVER));
    RestoreImageButton(window.ItemAs<OwnerDrawButton>(IDM_STOP_SERVER));
    if (core != nullptr) {
        // Cleared before the server stops, so that a handler running on the window from now on
        // finds no core and skips its work. The local pointer still serves for the stop itself.
        window.core = nullptr;
        if (core->stopServer) {
            core->stopServer(); // returns once the server has stopped
        }
    }
    if (CAppColorTheme* theme = window.theme) {
        window.theme = nullptr;
        theme->Release();
        delete theme;
    }
    // Also cancels the flush timer and drops waiting lines, so no batch reaches the list
    // afterwards.
    ClearLogList(window);
    if (CTrayIcon* tray = window.tray) {
        window.tray = nullptr;
        RemoveTrayIcon(*tray);
        delete tray;
    }
    ReleaseImages();
    DeleteFonts();
    window.hide();
    // Ends the event loop explicitly, because closing the last window does not.
    QCoreApplication::exit(0);
}

void BringForward(MainWindow& window)
{
    if (window.destroyed) {
        return;
    }
    // Clears only the minimized bit, so a maximized window comes back maximized.
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
}

void ShowSessionNotice(MainWindow& window, const std::wstring& notice, bool problem)
{
    if (notice.empty()) {
        return;
    }
    // Stored before update(), which only schedules a paint for later.
    window.sessionNotice = notice;
    window.sessionNoticeIsProblem = problem;
    AppendLogLine(window, problem ? LogError : LogStatus, notice);
    window.update(kSessionNoticeArea);
}

int CurrentTransmissionMode(const MainWindow& window)
{
    // The same numbers as the mode setting: 1 for the clipboard, 0 for SendInput, and 0 too when
    // the radio button is missing.
    return IsChecked(window.ItemAs<QAbstractButton>(IDC_MODE_CLIPBOARD)) ? 1 : 0;
}

bool CanHideToTray(const MainWindow& window)
{
    // Also false during shutdown, once the tray object has been detached.
    return window.tray != nullptr && InTray(*window.tray);
}
