// Partner requests through the host's PartnerCall class.
#include "cpci/host/thirdparty.h"

#include "cpci/hostcall/hostcall.h"

// Carries partner, sharing and payment requests to two Java host classes and brings the answers
// back to the engine. Outgoing calls look up the method, convert their texts to local Java strings
// and then call it. Answers arrive through the two deliver functions, which hand them to the
// engine's services; a partner answer is first packed into an object array.
void CAndroidThirdparty::thirdPartyInvoke(_wstring* name, _wstring* argument) {
    HostMethod m("com/ruk/zelbar/partner/PartnerCall", "thirdPartyInvoke", "(Ljava/lang/String;Ljava/lang/String;)V");
    if (!m)
        return;
    LocalString n(m.env(), name);
    LocalString a(m.env(), argument);
    m.callVoid(n.get(), a.get());
}

// ---------------------------------------------------------------- sharing and payment


#include "cpci/services/services.h"
#include "lib/log.h"
#include "lib/object.h"
#include "lib/string.h"

namespace {
constexpr const char* kThreePartClass = "com/ruk/zelbar/ThreePart";

_wstring* to_wstring(const std::u16string& s) {
    // The length is in UTF-16 units, so a character outside the basic plane counts as two.
    return string_create2(reinterpret_cast<const uint16_t*>(s.data()), static_cast<int>(s.size()));
}
}  // namespace

int multiPlatformSharing_init(int a, int b, _wstring* first, _wstring* second, _wstring* third, _wstring* fourth,
                              int c) {
    HostMethod m(kThreePartClass, "mpsInit",
                 "(IILjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;I)I");
    if (!m)
        return 0;
    // The four converted strings stay alive until the host call has returned, as they are
    // destroyed only on leaving the function.
    LocalString s1(m.env(), first);
    LocalString s2(m.env(), second);
    LocalString s3(m.env(), third);
    LocalString s4(m.env(), fourth);
    return m.callInt(static_cast<jint>(a), static_cast<jint>(b), s1.get(), s2.get(), s3.get(), s4.get(),
                     static_cast<jint>(c));
}

void multiPlatformSharing_sendText(int handle, _wstring* text) {
    HostMethod m(kThreePartClass, "mpsSendText", "(ILjava/lang/String;)V");
    if (!m)
        return;
    LocalString t(m.env(), text);
    m.callVoid(static_cast<jint>(handle), t.get());
}

void multiPlatformSharing_uninit(int handle) {
    HostMethod m(kThreePartClass, "mpsUninit", "(I)V");
    // With no text to convert, the environment is not needed and the call goes out without a check
    // of m.
    m.callVoid(static_cast<jint>(handle));
}

int chargeUpmp(_wstring* order, int mode) {
    HostMethod m(kThreePartClass, "chargeUpmp", "(Ljava/lang/String;I)I");
    if (!m)
        return 0;
    LocalString o(m.env(), order);
    return m.callInt(o.get(), static_cast<jint>(mode));
}

void chargeUpmpCancelDeliver() { KAVRO_SERVICE_DO(cpci, paymentCancelled); }

void partnerInvokeResultDeliver(const std::u16string& first, int number, const std::u16string& second) {
    _objectarr* result = objectarr_create(3);
    if (!result)
        return;
    // Slot order is what the script sees: "ok", 7 and "x" arrive as ["ok", 7, "x"].
    _object* parts[3] = {reinterpret_cast<_object*>(to_wstring(first)),
                         reinterpret_cast<_object*>(integer_create(number)),
                         reinterpret_cast<_object*>(to_wstring(second))};
    for (int i = 0; i < 3; ++i) {
        objectarr_set(result, i, parts[i]);
        // The array keeps its own reference, so the one from creation is dropped here.
        object_free(parts[i]);
    }
    const int delivered = KAVRO_SERVICE(cpci, partnerResult, 0, reinterpret_cast<_object*>(result));
    // Released whether or not delivery worked; from here only a reference taken by the receiver
    // keeps the array alive.
    object_free(reinterpret_cast<_object*>(result));
    // Without a heap slot the script could read nothing through the event.
    if (!delivered)
        KAVRO_LOGE("partner result dropped: no script heap slot");
}
