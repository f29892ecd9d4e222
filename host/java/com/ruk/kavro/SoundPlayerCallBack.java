package com.ruk.kavro;

import com.ruk.android.media.SoundPlayer;
import com.ruk.host.HostLog;
import java.util.ArrayList;
import java.util.List;

/** The host's sound players. A null player is accepted by stop and close. */
public final class SoundPlayerCallBack {
    private static final List<SoundPlayer> PLAYERS = new ArrayList<>();

    private SoundPlayerCallBack() {}

    public static synchronized SoundPlayer createSoundPlayer2(String file) {
        HostLog.record("SoundPlayerCallBack.createSoundPlayer2", file);
        SoundPlayer p = new SoundPlayer(file);
        PLAYERS.add(p);
        return p;
    }

    public static synchronized boolean SoundPlaySync(SoundPlayer p, int first, boolean loop, int x, int y) {
        HostLog.record("SoundPlayerCallBack.SoundPlaySync", p, first, loop, x, y);
        if (p == null) {
            return false;
        }
        p.playing = true;
        p.paused = false;
        p.looping = loop;
        return HostLog.answerBoolean("SoundPlayerCallBack.SoundPlaySync", true);
    }

    public static synchronized boolean SoundStopSync(SoundPlayer p) {
        HostLog.record("SoundPlayerCallBack.SoundStopSync", p);
        if (p == null) {
            return false;
        }
        p.playing = false;
        return true;
    }

    public static synchronized boolean SoundPauseSync(SoundPlayer p) {
        HostLog.record("SoundPlayerCallBack.SoundPauseSync", p);
        if (p == null || !p.playing) {
            return false;
        }
        p.paused = true;
        return true;
    }

    public static synchronized boolean SoundResumeSync(SoundPlayer p) {
        HostLog.record("SoundPlayerCallBack.SoundResumeSync", p);
        if (p == null || !p.paused) {
            return false;
        }
        p.paused = false;
        return true;
    }

    public static synchronized void SoundClose(SoundPlayer p) {
        HostLog.record("SoundPlayerCallBack.SoundClose", p);
        if (p != null) {
            p.playing = false;
            PLAYERS.remove(p);
        }
    }

    public static synchronized void SoundSetVolume(SoundPlayer p, int volume, int a, int b, int c) {
        HostLog.record("SoundPlayerCallBack.SoundSetVolume", p, volume, a, b, c);
        if (p != null) {
            p.volume = volume;
        }
    }

    public static synchronized int SoundGetVolume(SoundPlayer p) {
        HostLog.record("SoundPlayerCallBack.SoundGetVolume", p);
        return p == null ? 0 : p.volume;
    }

    public static synchronized boolean SoundIsLooping(SoundPlayer p) {
        HostLog.record("SoundPlayerCallBack.SoundIsLooping", p);
        return p != null && p.looping;
    }

    public static synchronized boolean SoundIsPlaying(SoundPlayer p) {
        HostLog.record("SoundPlayerCallBack.SoundIsPlaying", p);
        return p != null && p.playing && !p.paused;
    }

    public static synchronized void SoundStopAll() {
        HostLog.record("SoundPlayerCallBack.SoundStopAll");
        for (SoundPlayer p : PLAYERS) {
            p.playing = false;
        }
    }
}
