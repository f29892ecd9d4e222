package com.ruk.host;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * The desktop host's record of every call the engine made into it, and the
 * answers tests script for those calls. Each host method records itself as
 * "Class.method(arg,arg)" and then answers what a scripted answer says, or
 * its own default.
 */
public final class HostLog {
    private static final List<String> CALLS = new ArrayList<>();
    private static final Map<String, Object> ANSWERS = new HashMap<>();
    private static final Map<String, Integer> THROWS = new HashMap<>();

    private HostLog() {}

    /** Records a call; throws when a test asked this method to throw. */
    public static synchronized void record(String method, Object... args) {
        StringBuilder b = new StringBuilder(method).append('(');
        for (int i = 0; i < args.length; i++) {
            if (i > 0) {
                b.append(',');
            }
            b.append(describe(args[i]));
        }
        CALLS.add(b.append(')').toString());
        Integer left = THROWS.get(method);
        if (left != null && left > 0) {
            THROWS.put(method, left - 1);
            throw new IllegalStateException("scripted failure of " + method);
        }
    }

    /** The scripted answer of a method, or the fallback. */
    public static synchronized Object answer(String method, Object fallback) {
        return ANSWERS.containsKey(method) ? ANSWERS.get(method) : fallback;
    }

    public static int answerInt(String method, int fallback) {
        Object a = answer(method, fallback);
        return a instanceof Number ? ((Number) a).intValue() : fallback;
    }

    public static boolean answerBoolean(String method, boolean fallback) {
        Object a = answer(method, fallback);
        return a instanceof Boolean ? (Boolean) a : fallback;
    }

    public static String answerString(String method, String fallback) {
        Object a = answer(method, fallback);
        return a == null ? null : a.toString();
    }

    /** Scripts the answer of a method ("Class.method"). */
    public static synchronized void script(String method, Object answer) {
        ANSWERS.put(method, answer);
    }

    public static void scriptInt(String method, int answer) {
        script(method, answer);
    }

    public static void scriptStrings(String method, String[] answer) {
        script(method, answer);
    }

    /**
     * Asks the user whether a service that reaches money or personal data may
     * go on ("payment", "contacts"): the question is recorded as
     * "Consent.ask(service)", and only an explicit "granted" answer, given by
     * grant(service), lets it. A desktop has nobody to answer, so it refuses.
     */
    public static boolean granted(String service) {
        record("Consent.ask", service);
        return "granted".equals(answerString("Consent." + service, null));
    }

    /** The user's explicit "granted" answer for a service. */
    public static synchronized void grant(String service) {
        ANSWERS.put("Consent." + service, "granted");
    }

    /** The method throws on its next count calls. */
    public static synchronized void scriptThrow(String method, int count) {
        THROWS.put(method, count);
    }

    public static synchronized String[] calls() {
        return CALLS.toArray(new String[0]);
    }

    /** The calls whose text starts with the prefix, in order. */
    public static synchronized String[] callsOf(String prefix) {
        List<String> out = new ArrayList<>();
        for (String c : CALLS) {
            if (c.startsWith(prefix)) {
                out.add(c);
            }
        }
        return out.toArray(new String[0]);
    }

    public static synchronized void clear() {
        CALLS.clear();
        ANSWERS.clear();
        THROWS.clear();
    }

    private static String describe(Object o) {
        if (o == null) {
            return "null";
        }
        if (o instanceof String[]) {
            return "[" + String.join(",", (String[]) o) + "]";
        }
        if (o instanceof boolean[]) {
            StringBuilder b = new StringBuilder("[");
            for (boolean v : (boolean[]) o) {
                b.append(b.length() > 1 ? "," : "").append(v);
            }
            return b.append(']').toString();
        }
        return o.toString();
    }
}
