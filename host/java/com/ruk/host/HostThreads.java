package com.ruk.host;

import com.ruk.kavro.EditTextProcess;
import com.ruk.kavro.MessageBoxProcess;
import com.ruk.kavro.ndk.NDKMain;
import com.ruk.zelbar.FormCallback;
import com.ruk.zelbar.ThreePart;

/**
 * Calls the engine's exports from a Java thread of its own, as the host's
 * input and UI threads do, and waits for that thread to finish. A failure of
 * the call (an export the library lacks) is recorded, not thrown.
 */
public final class HostThreads {
    private HostThreads() {}

    private static void inThread(String what, Runnable body) {
        Thread t = new Thread(() -> {
            try {
                body.run();
            } catch (UnsatisfiedLinkError | RuntimeException e) {
                HostLog.record("HostThreads.failed", what, e.getClass().getSimpleName());
            }
        }, "host-" + what);
        t.start();
        try {
            t.join();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    public static void touch(int x, int y, int action) {
        inThread("touch", () -> NDKMain.WndTouchEventProc(x, y, action));
    }

    public static void multiTouch(int[] ids, float[] xs, float[] ys, int action) {
        inThread("multiTouch", () -> NDKMain.MultiWndTouchEventProc(ids, xs, ys, action));
    }

    public static void key(int key, int action) {
        inThread("key", () -> NDKMain.WndKeyEventProc(key, action));
    }

    public static void confirmAnswered(int button) {
        inThread("confirm", () -> MessageBoxProcess.showSystemConfirmNotify(button));
    }

    public static void formClosed() {
        inThread("form", FormCallback::NotifyResumeUI);
    }

    public static void paymentCancelled() {
        inThread("payment", ThreePart::chargeUpmpCancel);
    }

    public static void partnerResult(String first, int number, String second) {
        inThread("partner", () -> NDKMain.partnerInvokeResult(first, number, second));
    }

    public static void textInputFinished() {
        inThread("text", EditTextProcess::txtfieldFinishInput);
    }

    public static String globalValue(String name) {
        String[] out = new String[1];
        inThread("global", () -> out[0] = NDKMain.getGlobalValue(name));
        return out[0];
    }
}
