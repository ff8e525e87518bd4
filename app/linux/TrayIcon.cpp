#include "app/linux/TrayIcon.h"

#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "app/linux/Commands.h"
#include "app/linux/MainWindow.h"
#include "ui/linux/Images.h"

#include <QAction>
#include <QIcon>
#include <QMenu>

const TrayMenuItem kTrayMenu[7] = {
    {"&Open Vantoro", IDM_OPEN},
    {"Star&t Server", IDM_START_SERVER},
    {"Sto&p Server", IDM_STOP_SERVER},
    {"Stop t&yping", IDM_STOP_TYPING},
    {nullptr, 0},
    {"&About Vantoro", IDM_ABOUT},
    {"&Quit", IDM_QUIT},
};

namespace {

// The lengths the notification structure of Win32 holds; the texts are cut alike on both systems.
constexpr int kTipLength = 127;
constexpr int kBalloonTitleLength = 63;
constexpr int kBalloonTextLength = 255;

QString Cut(const std::wstring& text, int length)
{
    return QString::fromStdWString(text.substr(0, static_cast<std::size_t>(length)));
}

} // namespace

void AddTrayIcon(MainWindow& window)
{
    CTrayIcon* tray = window.tray;
    if (tray == nullptr) {
        return;
    }
    tray->ownerWindow = &window;
    tray->icon = std::make_unique<QSystemTrayIcon>(QIcon(ResourcePath(IDI_APP_ICON)));
    tray->icon->setToolTip(QStringLiteral("Vantoro"));

    tray->menu = std::make_unique<QMenu>();
    for (const TrayMenuItem& item : kTrayMenu) {
        if (item.text == nullptr) {
            tray->menu->addSeparator();
            continue;
        }
        QAction* action = tray->menu->addAction(QString::fromUtf8(item.text));
        action->setData(item.id);
        const int id = item.id;
        // Carried out once the menu has closed, as a menu's command arrives later on Win32: "&Quit" then
        // frees the menu after it is done with its click.
        QObject::connect(
            action, &QAction::triggered, &window, [&window, id] { (void)OnCommand(window, id); },
            Qt::QueuedConnection);
    }
    QObject::connect(tray->menu.get(), &QMenu::aboutToShow, &window, [&window] { UpdateTrayMenu(window); });
    tray->icon->setContextMenu(tray->menu.get());
    QObject::connect(tray->icon.get(), &QSystemTrayIcon::activated, &window,
                     [&window](QSystemTrayIcon::ActivationReason reason) { OnTrayNotify(window, reason); });

    // Shown whether or not a notification area is there now: one that starts later (a panel started
    // after the program at login) docks the icon then, as Qt watches for it. Until one is there, no
    // tooltips or balloons are seen, and the window does not hide when minimised (InTray).
    tray->icon->show();
    tray->added = true;
}

bool InTray(const CTrayIcon& tray)
{
    return tray.added && tray.icon && tray.icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void SetTip(CTrayIcon& tray, const std::wstring& text)
{
    if (tray.icon) {
        tray.icon->setToolTip(Cut(text, kTipLength));
    }
}

bool ShowBalloon(CTrayIcon& tray, const std::wstring& title, const std::wstring& text, BalloonIcon icon)
{
    // A notification area that came after the program started docks the icon too; the balloons follow
    // it, as long as the icon is shown.
    if (!InTray(tray)) {
        return false;
    }
    tray.icon->showMessage(Cut(title, kBalloonTitleLength), Cut(text, kBalloonTextLength),
                           icon == BalloonIcon::Error ? QSystemTrayIcon::Critical : QSystemTrayIcon::NoIcon);
    return true;
}

void RemoveTrayIcon(CTrayIcon& tray)
{
    if (tray.icon) {
        tray.icon->hide();
    }
    tray.added = false;
}

void OnTrayNotify(MainWindow& window, QSystemTrayIcon::ActivationReason reason)
{
    // A single click too: StatusNotifierItem hosts (KDE, LXQt, Xfce, GNOME's AppIndicator extension)
    // report a left click as Trigger and never a double click.
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) {
        BringForward(window);
    }
}

void UpdateTrayMenu(MainWindow& window)
{
    CTrayIcon* tray = window.tray;
    if (tray == nullptr || !tray->menu) {
        return;
    }
    const bool haveServer = window.core != nullptr && window.core->readServer;
    const ServerState state = haveServer ? window.core->readServer().state : ServerState::Stopped;
    for (QAction* action : tray->menu->actions()) {
        const int id = action->data().toInt();
        bool enabled = haveServer;
        if (id == IDM_START_SERVER) {
            enabled = enabled && state != ServerState::Running;
        } else if (id == IDM_STOP_SERVER) {
            enabled = enabled && state == ServerState::Running;
        } else if (id == IDM_STOP_TYPING) {
            enabled = enabled && !g_typingStatus.empty();
        }
        action->setEnabled(enabled);
    }
}
