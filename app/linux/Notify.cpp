// The Linux side of app/Notify.h: a Qt event posted to the main window.
#include "app/Notify.h"

#include "app/linux/MainWindow.h"

void PostNotification(NotifyTarget target, unsigned message, int value)
{
    if (target != nullptr) {
        PostAppMessage(target, static_cast<int>(message), value);
    }
}
