package com.ruk.host;

/**
 * The host's GL surface: a headless EGL pbuffer with an OpenGL ES 2.0
 * context (native helper libkavro_hostgl.so), current on the thread that
 * calls makeCurrent.
 */
public final class HeadlessGL {
    private HeadlessGL() {}

    /** A surface handle, or 0 (see lastError). */
    public static native long create(int width, int height);

    public static native boolean makeCurrent(long surface);

    public static native void present(long surface);

    /** The current frame as ARGB pixels, top row first. */
    public static native int[] readPixels(long surface);

    public static native String glVersion();

    public static native String lastError();

    public static native void destroy(long surface);
}
