#include "app/Notify.h"

void PostNotification(NotifyTarget target, unsigned message)
{
    if (target != nullptr) {
        (void)PostMessageW(target, message, 0, 0);
    }
}
