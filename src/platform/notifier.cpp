/*
 * Hands out the installed notifier, or the NotificationManager instance while none is set; the
 * pointer is not owned.
 */
#include "platform/notifier.h"

#include "platform/notification_manager.h"

namespace {
Notifier* g_notifier = nullptr;
} // namespace

Notifier& notifier() {
    return g_notifier ? *g_notifier : NotificationManager::instance();
}

void set_notifier(Notifier* replacement) {
    g_notifier = replacement;
}
