package com.ruk.zelbar;

import com.ruk.host.HostLog;

/**
 * Sharing and payment; a cancelled payment comes back through the export.
 * Payment asks the user first (HostLog.granted).
 */
public final class ThreePart {
    private static int nextHandle = 1;

    private ThreePart() {}

    public static native void chargeUpmpCancel();

    public static synchronized int mpsInit(int a, int b, String first, String second, String third,
            String fourth, int c) {
        HostLog.record("ThreePart.mpsInit", a, b, first, second, third, fourth, c);
        return HostLog.answerInt("ThreePart.mpsInit", nextHandle++);
    }

    public static void mpsSendText(int handle, String text) {
        HostLog.record("ThreePart.mpsSendText", handle, text);
    }

    public static void mpsUninit(int handle) {
        HostLog.record("ThreePart.mpsUninit", handle);
    }

    /** A payment starts only when the user grants it; a refused one answers 0. */
    public static int chargeUpmp(String order, int mode) {
        HostLog.record("ThreePart.chargeUpmp", order, mode);
        if (!HostLog.granted("payment")) {
            return 0;
        }
        return HostLog.answerInt("ThreePart.chargeUpmp", 0);
    }
}
