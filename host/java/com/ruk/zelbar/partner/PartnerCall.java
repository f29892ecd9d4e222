package com.ruk.zelbar.partner;

import com.ruk.host.HostLog;
import com.ruk.kavro.ndk.NDKMain;

/**
 * The partner layer: named requests with a text argument, among them the
 * engine's start-up progress reports ("SendUserReport").
 */
public final class PartnerCall {
    private PartnerCall() {}

    public static void thirdPartyInvoke(String name, String argument) {
        HostLog.record("PartnerCall.thirdPartyInvoke", name, argument);
        // A host may call back into the bridge from a report, as tests
        // script it: "export@argument", e.g. "gmainloop@-90".
        String reenter = HostLog.answerString("PartnerCall.reenter", null);
        if (reenter != null && reenter.endsWith("@" + argument)) {
            String export = reenter.substring(0, reenter.indexOf('@'));
            HostLog.record("PartnerCall.reentered", export, argument);
            switch (export) {
                case "gmaincreate": NDKMain.gmaincreate(16, 16); break;
                case "gmaininitgl": NDKMain.gmaininitgl(); break;
                case "gmainstart": NDKMain.gmainstart(); break;
                case "gmainloop": NDKMain.gmainloop(); break;
                case "gmaindestroy": NDKMain.gmaindestroy(); break;
                default: break;
            }
            HostLog.record("PartnerCall.returned", export, argument);
        }
    }
}
