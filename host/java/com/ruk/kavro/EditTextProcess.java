package com.ruk.kavro;

import com.ruk.host.HostLog;
import java.util.concurrent.atomic.AtomicInteger;

/** The host's native text fields. */
public final class EditTextProcess {
    private static final AtomicInteger NEXT_ID = new AtomicInteger(1);

    private EditTextProcess() {}

    public static native void txtfieldFinishInput();

    public static EditTextAttr createOneEditText2(int flags) {
        HostLog.record("EditTextProcess.createOneEditText2", flags);
        return new EditTextAttr(NEXT_ID.getAndIncrement(), flags);
    }

    public static void setText(EditTextAttr field, String text) {
        HostLog.record("EditTextProcess.setText", id(field), text);
        if (field != null) {
            field.text = text == null ? "" : text;
        }
    }

    public static void setBound(EditTextAttr field, int x, int y, int width, int height) {
        HostLog.record("EditTextProcess.setBound", id(field), x, y, width, height);
        if (field != null) {
            field.x = x;
            field.y = y;
            field.width = width;
            field.height = height;
        }
    }

    public static String getText(EditTextAttr field) {
        HostLog.record("EditTextProcess.getText", id(field));
        return field == null ? "" : field.text;
    }

    public static void requestFocus(EditTextAttr field) {
        HostLog.record("EditTextProcess.requestFocus", id(field));
        if (field != null) {
            field.focused = true;
        }
    }

    public static void releaseFocus(EditTextAttr field) {
        HostLog.record("EditTextProcess.releaseFocus", id(field));
        if (field != null) {
            field.focused = false;
        }
    }

    public static void setVisible(EditTextAttr field, boolean visible) {
        HostLog.record("EditTextProcess.setVisible", id(field), visible);
        if (field != null) {
            field.visible = visible;
        }
    }

    public static void setMaxLength(EditTextAttr field, int length) {
        HostLog.record("EditTextProcess.setMaxLength", id(field), length);
        if (field != null) {
            field.maxLength = length;
        }
    }

    public static int getEditID(EditTextAttr field) {
        HostLog.record("EditTextProcess.getEditID", id(field));
        return field == null ? 0 : field.id;
    }

    public static void removeEditText(EditTextAttr field) {
        HostLog.record("EditTextProcess.removeEditText", id(field));
        if (field != null) {
            field.removed = true;
        }
    }

    public static void setTextSize(EditTextAttr field, int size) {
        HostLog.record("EditTextProcess.setTextSize", id(field), size);
        if (field != null) {
            field.textSize = size;
        }
    }

    private static String id(EditTextAttr field) {
        return field == null ? "null" : "#" + field.id;
    }
}
