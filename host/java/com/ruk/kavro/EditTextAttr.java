package com.ruk.kavro;

/** One host edit box placed over the game view. */
public final class EditTextAttr {
    public final int id;
    public final int flags;
    public String text = "";
    public int x;
    public int y;
    public int width;
    public int height;
    public boolean visible = true;
    public boolean focused;
    public int maxLength = -1;
    public int textSize;
    public boolean removed;

    EditTextAttr(int id, int flags) {
        this.id = id;
        this.flags = flags;
    }
}
