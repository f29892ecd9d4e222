// Partner requests through the host's PartnerCall class.
#include "cpci/thirdparty.h"

#include "jni/hostcall.h"

// Looks up the host's Java method and passes it both texts as local strings, returning quietly
// when the look-up fails.
void CAndroidThirdparty::thirdPartyInvoke(_wstring* name, _wstring* argument) {
    HostMethod m("com/ruk/zelbar/partner/PartnerCall", "thirdPartyInvoke", "(Ljava/lang/String;Ljava/lang/String;)V");
    if (!m)
        return;
    LocalString n(m.env(), name);
    LocalString a(m.env(), argument);
    m.callVoid(n.get(), a.get());
}
