package javax.microedition.lcdui;

import java.util.ArrayList;
import java.util.List;

/** A host form: a title and the items and commands appended to it. */
public final class Form {
    public final String title;
    public final List<String> items = new ArrayList<>();
    public final List<String> commands = new ArrayList<>();
    public final List<String> fieldTexts = new ArrayList<>();
    public final List<boolean[]> choices = new ArrayList<>();
    public boolean shown;

    public Form(String title) {
        this.title = title;
    }

    @Override
    public String toString() {
        return "form:" + title;
    }
}
