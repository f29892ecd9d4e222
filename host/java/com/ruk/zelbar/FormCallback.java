package com.ruk.zelbar;

import com.ruk.host.HostLog;
import javax.microedition.lcdui.Form;

/** J2ME-style forms; a closed form comes back through the export. */
public final class FormCallback {
    private static String lastSelection = "";

    private FormCallback() {}

    public static native void NotifyResumeUI();

    /** What the user chose last (a test sets it before closing a form). */
    public static synchronized void select(String label) {
        lastSelection = label;
    }

    public static Form Form_Create(String title) {
        HostLog.record("FormCallback.Form_Create", title);
        return new Form(title);
    }

    public static void Form_Show(Form f) {
        HostLog.record("FormCallback.Form_Show", f);
        if (f != null) {
            f.shown = true;
        }
    }

    public static void Form_AddCommand(Form f, String label, int a, int b) {
        HostLog.record("FormCallback.Form_AddCommand", f, label, a, b);
        if (f != null) {
            f.commands.add(label);
        }
    }

    public static void Form_AppendWappageWithMessage(Form f, String url, String message) {
        HostLog.record("FormCallback.Form_AppendWappageWithMessage", f, url, message);
        if (f != null) {
            f.items.add("page:" + url);
        }
    }

    public static synchronized String Form_GetLastSelection() {
        HostLog.record("FormCallback.Form_GetLastSelection");
        return lastSelection;
    }

    public static void Form_AppendWappage(Form f, String url) {
        HostLog.record("FormCallback.Form_AppendWappage", f, url);
        if (f != null) {
            f.items.add("page:" + url);
        }
    }

    public static void Form_AppendTextField(Form f, String label, String text, int a, int b) {
        HostLog.record("FormCallback.Form_AppendTextField", f, label, text, a, b);
        if (f != null) {
            f.items.add("field:" + label);
            f.fieldTexts.add(text);
        }
    }

    public static void Form_AppendTextFieldWithBtn(Form f, String label, String text, int a, int b,
            boolean withButton, String button) {
        HostLog.record("FormCallback.Form_AppendTextFieldWithBtn", f, label, text, a, b, withButton, button);
        if (f != null) {
            f.items.add("field:" + label);
            f.fieldTexts.add(text);
        }
    }

    public static void Form_AppendChoiceGroup(Form f, String label, int kind, String[] choices) {
        HostLog.record("FormCallback.Form_AppendChoiceGroup", f, label, kind, choices);
        if (f != null) {
            f.items.add("choice:" + label);
            f.choices.add(new boolean[choices == null ? 0 : choices.length]);
        }
    }

    public static void Form_InsertStringItem(Form f, int index, String label, String text) {
        HostLog.record("FormCallback.Form_InsertStringItem", f, index, label, text);
        if (f != null && index >= 0 && index <= f.items.size()) {
            f.items.add(index, "text:" + label);
        }
    }

    public static void Form_SetTextField(Form f, int index, String text) {
        HostLog.record("FormCallback.Form_SetTextField", f, index, text);
        if (f != null && index >= 0 && index < f.fieldTexts.size()) {
            f.fieldTexts.set(index, text);
        }
    }

    public static String Form_GetFieldText(Form f, int index) {
        HostLog.record("FormCallback.Form_GetFieldText", f, index);
        if (f == null || index < 0 || index >= f.fieldTexts.size()) {
            return "";
        }
        return f.fieldTexts.get(index);
    }

    public static void Form_SetChoiceSelection(Form f, int index, boolean[] selection) {
        HostLog.record("FormCallback.Form_SetChoiceSelection", f, index, selection);
        if (f != null && index >= 0 && index < f.choices.size() && selection != null) {
            f.choices.set(index, selection.clone());
        }
    }

    public static boolean[] Form_GetChoiceSelection(Form f, int index) {
        HostLog.record("FormCallback.Form_GetChoiceSelection", f, index);
        if (f == null || index < 0 || index >= f.choices.size()) {
            return new boolean[0];
        }
        return f.choices.get(index).clone();
    }
}
