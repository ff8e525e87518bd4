// The main window's own events, each handed to one handler (MainWindowProc on Win32).
#include "app/linux/MainWindow.h"

#include "app/AppGlobals.h"
#include "app/AppIds.h"
#include "app/linux/Commands.h"
#include "app/linux/LogList.h"
#include "app/linux/ServerStatus.h"
#include "app/linux/Typing.h"
#include "ui/linux/MainPaint.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QTimer>

#include <exception>

AppMessageEvent::AppMessageEvent(int message, int value) : QEvent(EventType()), message(message), value(value) {}

QEvent::Type AppMessageEvent::EventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void PostAppMessage(MainWindow* window, int message, int value)
{
    QCoreApplication::postEvent(window, new AppMessageEvent(message, value));
}

MainWindow::MainWindow()
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Vantoro"));
    setFixedSize(kClientWidth, kClientHeight);
    // The window paints its whole client area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The window takes the focus only when told (FinishStartup), so that it opens with no control
    // focused, as on Win32; a click on a button then leaves the focus (and what was typed) in the box
    // that had it.
    setFocusPolicy(Qt::NoFocus);
}

MainWindow::~MainWindow()
{
    OnShutdown(*this);
}

QWidget* MainWindow::Item(int id) const
{
    const auto found = items.find(id);
    return found != items.end() ? found->second : nullptr;
}

void MainWindow::AddItem(int id, QWidget* control)
{
    items[id] = control;
}

bool MainWindow::event(QEvent* event)
{
    if (event->type() != AppMessageEvent::EventType()) {
        return QWidget::event(event);
    }
    // No exception may unwind into Qt's dispatcher; the handlers only throw when memory runs out, and
    // then this one message is given up.
    try {
        switch (static_cast<AppMessageEvent*>(event)->Message()) {
        case WM_APP_INPUT_TEXT:
        case WM_APP_INPUT_KEY:
        case WM_APP_INPUT_POINTER:
            if (core != nullptr && core->handleInput) {
                core->handleInput(static_cast<AppMessageEvent*>(event)->Message());
            }
            break;
        case WM_APP_SERVER_STATUS:
            OnServerStateChanged(*this, static_cast<ServerState>(static_cast<AppMessageEvent*>(event)->Value()));
            break;
        case WM_APP_SERVER_LOG:
            OnServerLog(*this);
            break;
        case WM_APP_INPUT_DONE:
            OnInputDone(*this);
            break;
        case WM_APP_TYPING_PROGRESS:
            OnTypingProgress(*this);
            break;
        default:
            break;
        }
    } catch (const std::exception&) {
    }
    return true;
}

void MainWindow::paintEvent(QPaintEvent* /*event*/)
{
    PaintMainWindow(*this);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    OnShutdown(*this);
    event->accept();
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && CanHideToTray(*this)) {
        // A minimised window leaves the taskbar and lives on in the notification area. Hidden once the
        // state change is through, which the window system is still in the middle of here.
        QTimer::singleShot(0, this, [this] {
            if (isMinimized()) {
                hide();
            }
        });
    }
}

void MainWindow::timerEvent(QTimerEvent* event)
{
    if (!OnLogFlushTimer(*this, event->timerId())) {
        QWidget::timerEvent(event);
    }
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event)
{
    // "Stop typing" at hand while the window is open (in the window's system menu on Win32). Opened
    // without an event loop of its own, so the window's messages keep coming while it is open.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* stop = menu->addAction(QStringLiteral("Stop t&yping"));
    stop->setEnabled(!g_typingStatus.empty());
    QObject::connect(
        stop, &QAction::triggered, this, [this] { (void)OnCommand(*this, IDM_STOP_TYPING); },
        Qt::QueuedConnection);
    // Linux desktops find programs in their application menu; a copy unpacked anywhere adds itself
    // there on request, and its entry follows it when it moves (as the autostart entry does).
    if (core != nullptr && core->isMenuEntryAdded && core->setMenuEntry) {
        menu->addSeparator();
        QAction* inMenu = menu->addAction(QStringLiteral("Show in the application &menu"));
        inMenu->setCheckable(true);
        inMenu->setChecked(core->isMenuEntryAdded());
        QObject::connect(inMenu, &QAction::toggled, this, [this](bool add) {
            if (core != nullptr && core->setMenuEntry) {
                core->setMenuEntry(add);
            }
        });
    }
    menu->popup(event->globalPos());
}
