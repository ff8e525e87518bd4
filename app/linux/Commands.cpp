/*
 * Turns a command ID into its action, whichever control or menu it came from. OnCommand does the
 * dispatch: the pin and START have helpers here, while theme, typing and window commands go to
 * other modules. Starting the server reads the port and web root from the controls at that moment,
 * not from the settings record, and hands them to the core through window.core.
 */
#include "app/linux/Commands.h"

#include "app/AppIds.h"
#include "app/linux/MainWindow.h"
#include "app/linux/Typing.h"
#include "ui/linux/ColorTheme.h"
#include "ui/linux/OwnerDraw.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QWindow>

#include <string>

namespace {

void ToggleAlwaysOnTop(MainWindow& window)
{
    auto* pin = window.ItemAs<OwnerDrawButton>(IDC_ALWAYS_ON_TOP);
    if (pin == nullptr) {
        return;
    }
    // userData holds the pin's state, 0 or 1, and SaveWindowState stores it at closing. Since this
    // flips it, a caller that wants the pin on must know that it is off.
    pin->userData = pin->userData == 0 ? 1 : 0;
    const Qt::WindowFlags flags = window.windowFlags();
    const Qt::WindowFlags wanted =
        pin->userData != 0 ? flags | Qt::WindowStaysOnTopHint : flags & ~Qt::WindowStaysOnTopHint;
    // Told to the window system without hiding the window, which setWindowFlags would do; a hidden
    // window stays hidden, and is made with the flag when it is shown.
    window.overrideWindowFlags(wanted);
    if (QWindow* handle = window.windowHandle()) {
        handle->setFlags(wanted);
    }
    pin->update();
}

void StartServer(MainWindow& window)
{
    const unsigned port = ReadPortBox(window);
    // ReadPortBox gives 0 for an empty or missing box, so this test refuses those as well.
    if (port == 0 || port > 65535) {
        QMessageBox::warning(&window, QStringLiteral("Vantoro"),
                             QStringLiteral("Enter a port number from 1 to 65535"));
        return;
    }
    const auto* webRootBox = window.ItemAs<QLineEdit>(IDC_WEB_ROOT_EDIT);
    const std::wstring typed = webRootBox != nullptr ? webRootBox->text().toStdWString() : std::wstring();
    const std::wstring webRoot = typed.empty() ? std::wstring(L"./web") : typed;
    if (window.core != nullptr && window.core->startServer) {
        // Refused while a server is active; every visible effect arrives as WM_APP_SERVER_STATUS.
        // No control shows plain_requests: it comes from the settings file as loaded.
        window.core->startServer(static_cast<int>(port), webRoot,
                                 window.config != nullptr && window.config->plain_requests);
    }
}

} // namespace

unsigned ReadPortBox(const MainWindow& window)
{
    const auto* box = window.ItemAs<QSpinBox>(IDC_PORT_EDIT);
    if (box == nullptr) {
        return 0;
    }
    unsigned value = 0;
    // Builds the number digit by digit and stops at the first character that is no digit: "8080"
    // goes 8, 80, 808, 8080. Without a leading digit the value stays 0.
    for (QChar digit : box->cleanText()) {
        if (!digit.isDigit()) {
            break;
        }
        value = value * 10 + static_cast<unsigned>(digit.digitValue());
    }
    return value;
}

bool OnCommand(MainWindow& window, int id)
{
    switch (id) {
    case IDC_ALWAYS_ON_TOP:
        ToggleAlwaysOnTop(window);
        return true;
    case IDC_DARK_MODE:
        ApplyTheme(window);
        return true;
    case IDM_QUIT:
        window.close();
        return true;
    case IDM_START_SERVER:
        StartServer(window);
        return true;
    case IDM_STOP_SERVER:
        // Both stop commands drop the typing; the flag alone decides whether the server is stopped
        // too.
        StopTyping(window, true);
        return true;
    case IDM_STOP_TYPING:
        StopTyping(window, false);
        return true;
    case IDM_ABOUT:
        QMessageBox::information(&window, QStringLiteral("About Vantoro"),
                                 QStringLiteral("Vantoro\nMade by the Vantoro Project"));
        return true;
    case IDM_OPEN:
        BringForward(window);
        return true;
    default:
        return false;
    }
}
