package com.ruk.android;

import com.ruk.host.HostLog;

/** The platform's GL version text. */
public final class Platform {
    private Platform() {}

    public static String getGLVersion() {
        HostLog.record("Platform.getGLVersion");
        return HostLog.answerString("Platform.getGLVersion", "OpenGL ES 2.0");
    }
}
