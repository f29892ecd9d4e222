// Host notifications: answers that the Java host reports on its own threads
// (a form closed, a confirm box answered, text input finished, a partner
// result, a cancelled payment) wait in one queue under the engine-wide
// monitor and take effect on the loop thread at the start of its next step,
// so scripts, widgets and the script heap are only touched by the loop.
#pragma once

#include <string>

enum HostNotificationKind {
    kHostFormClosed,
    kHostConfirmAnswered,  // number: the button
    kHostInputFinished,
    kHostPartnerResult,    // first, number, second
    kHostPaymentCancelled,
};

struct HostNotification {
    HostNotificationKind kind;
    int number = 0;
    std::u16string first;
    std::u16string second;
};

// Queues a notification from any thread. Without a running engine (no
// monitor) there is nothing to notify: it is dropped, logged, and false.
bool host_notify_post(HostNotification notification);
// On the loop thread: carries out every notification queued so far, in
// arrival order; those that arrive meanwhile wait for the next step.
void host_notify_dispatch();
// Number of queued notifications (for tests).
int host_notify_pending();
// Drops every queued notification.
void host_notify_clear();
// At shutdown, before the script heap goes: drops the queued notifications
// and lets go of every waiting script (form and confirm box) and of the
// form's return function, so nothing held reaches a later engine.
void host_services_shutdown();
