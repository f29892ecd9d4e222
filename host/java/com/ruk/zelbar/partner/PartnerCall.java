package com.ruk.zelbar.partner;

import com.ruk.host.HostLog;

/**
 * The partner layer: named requests with a text argument, among them the
 * engine's start-up progress reports ("SendUserReport").
 */
public final class PartnerCall {
    private PartnerCall() {}

    public static void thirdPartyInvoke(String name, String argument) {
        HostLog.record("PartnerCall.thirdPartyInvoke", name, argument);
    }
}
