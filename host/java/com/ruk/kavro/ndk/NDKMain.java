package com.ruk.kavro.ndk;

/** The engine's lifecycle, input and partner-result exports. */
public final class NDKMain {
    private NDKMain() {}

    public static native void gmaininitialization(Object activity, Object assets, String privatePath,
            String imei, String uiModel, String clientVersion, String apkPath, String macAddress,
            String clientSerial);

    public static native int gmaincreate(int width, int height);

    public static native void gmaininitgl();

    public static native int gmainstart();

    public static native int gmainloop();

    public static native void gmaindestroy();

    public static native String getGlobalValue(String name);

    public static native void WndTouchEventProc(int x, int y, int action);

    public static native void MultiWndTouchEventProc(int[] ids, float[] xs, float[] ys, int action);

    public static native void WndKeyEventProc(int key, int action);

    public static native void partnerInvokeResult(String first, int number, String second);
}
