// The host's partner layer: named requests with a text argument (the
// start-up progress reports among them).
#pragma once

struct _wstring;

class CAndroidThirdparty {
public:
    // PartnerCall.thirdPartyInvoke(name, argument) on the host; nothing when
    // the host lacks it.
    static void thirdPartyInvoke(_wstring* name, _wstring* argument);
};

#include <string>

// Sharing of texts on social platforms (ThreePart.mps*): the init's int goes
// back to the script, the later calls take it as their handle. The first
// text may be null and is then passed as a null string.
int multiPlatformSharing_init(int a, int b, _wstring* first, _wstring* second, _wstring* third, _wstring* fourth,
                              int c);
void multiPlatformSharing_sendText(int handle, _wstring* text);
void multiPlatformSharing_uninit(int handle);
// Starts a payment for the order; the host's int (0 when it lacks the
// method). A cancelled payment comes back as VM event 20128.
int chargeUpmp(_wstring* order, int mode);

// VM events of the host's answers.
constexpr int kEventPaymentCancelled = 20128;
constexpr int kEventPartnerResult = 20144;

// On the loop thread, for the host's answers: event 20128 with parameter 0;
// and event 20144 with the permanent heap handle of [first, number, second].
void chargeUpmpCancelDeliver();
void partnerInvokeResultDeliver(const std::u16string& first, int number, const std::u16string& second);
