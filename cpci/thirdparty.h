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
