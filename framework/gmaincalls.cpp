// Pause, resume and the host's user report, for the entry bridge and the
// game main object.
#include "framework/gmaincalls.h"

#include "cpci/host/thirdparty.h"
#include "cpci/threads/timer.h"
#include "lib/string.h"

void gmain_sendUserReport(int code) {
    _wstring* name = string_create4("SendUserReport");
    _wstring* argument = string_of_int(code);
    CAndroidThirdparty::thirdPartyInvoke(name, argument);
    object_free(reinterpret_cast<_object*>(name));
    object_free(reinterpret_cast<_object*>(argument));
}

void gmain_pause() { timer_pause(); }

void gmain_resume() { timer_resume(); }
