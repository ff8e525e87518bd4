/*
 * Posts value as wParam, skipping null, which PostMessageW would deliver to the calling thread's
 * own queue.
 */
#include "app/Notify.h"

void PostNotification(NotifyTarget target, unsigned message, int value)
{
    if (target != nullptr) {
        (void)PostMessageW(target, message, static_cast<WPARAM>(value), 0);
    }
}
