package com.ruk.kavro;

import com.ruk.host.HostLog;

/** Message and confirm boxes; the answer comes back through the export. */
public final class MessageBoxProcess {
    private MessageBoxProcess() {}

    public static native void showSystemConfirmNotify(int button);

    public static void showSystemMessageBox(String title, String text) {
        HostLog.record("MessageBoxProcess.showSystemMessageBox", title, text);
    }

    public static void showSystemConfirm(String title, String text, String[] buttons) {
        HostLog.record("MessageBoxProcess.showSystemConfirm", title, text, buttons);
    }
}
