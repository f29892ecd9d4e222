// The host notification queue and its dispatch on the loop thread.
#include "cpci/host/hostnotify.h"


#include <utility>
#include <vector>

#include "cpci/host/hostdialog.h"
#include "cpci/host/hostform.h"
#include "cpci/host/hosttextfield.h"
#include "cpci/threads/monitor.h"
#include "cpci/threads/thread.h"
#include "cpci/host/thirdparty.h"
#include "lib/log.h"

namespace {

// Guarded by the monitor keyed by the queue itself.
std::vector<HostNotification> queue;

void carry_out(const HostNotification& n) {
    switch (n.kind) {
    case kHostFormClosed:
        Form::NotifyResumeUI();
        break;
    case kHostConfirmAnswered:
        showSystemConfirmAnswered(n.number);
        break;
    case kHostInputFinished:
        CAndroidTextField::FinishInput();
        break;
    case kHostPartnerResult:
        partnerInvokeResultDeliver(n.first, n.number, n.second);
        break;
    case kHostPaymentCancelled:
        chargeUpmpCancelDeliver();
        break;
    }
}

}  // namespace

bool host_notify_post(HostNotification notification) {
    // The host's threads meet the engine here: each takes the signal stack
    // the crash handler needs.
    thread_prepare_signal_stack();
    _synchronized* monitor = synchronized_global();
    if (!monitor) {
        KAVRO_LOGE("host notification %d dropped: the engine is not running", static_cast<int>(notification.kind));
        return false;
    }
    {
        MonitorGuard guard(monitor, &queue);
        queue.push_back(std::move(notification));
    }
    return true;
}

void host_notify_dispatch() {
    _synchronized* monitor = synchronized_global();
    if (!monitor)
        return;
    std::vector<HostNotification> taken;
    {
        MonitorGuard guard(monitor, &queue);
        taken.swap(queue);
    }
    // Outside the lock: resuming a script or unregistering a widget may post
    // again (that waits for the next step).
    for (const HostNotification& n : taken)
        carry_out(n);
}

int host_notify_pending() {
    _synchronized* monitor = synchronized_global();
    if (!monitor)
        return 0;
    MonitorGuard guard(monitor, &queue);
    return static_cast<int>(queue.size());
}

void host_services_shutdown() {
    host_notify_clear();
    Form::setWaitingVM(nullptr);
    Form::Form_resgisterFunc(nullptr, nullptr);
    showSystemConfirmRelease();
}

void host_notify_clear() {
    _synchronized* monitor = synchronized_global();
    MonitorGuard guard(monitor, &queue);
    queue.clear();
}
