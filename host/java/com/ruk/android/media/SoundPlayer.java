package com.ruk.android.media;

/** One host sound player: the desktop host keeps its state, it plays nothing. */
public final class SoundPlayer {
    public final String file;
    public boolean playing;
    public boolean paused;
    public boolean looping;
    public int volume = 100;

    public SoundPlayer(String file) {
        this.file = file;
    }

    @Override
    public String toString() {
        return "player:" + file;
    }
}
