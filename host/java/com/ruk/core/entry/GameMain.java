package com.ruk.core.entry;

/** The host's memory report to the engine. */
public final class GameMain {
    private GameMain() {}

    public static native void aviableMemory(int available);
}
