package com.ruk.host;

import com.ruk.kavro.ndk.NDKApplication;
import com.ruk.kavro.ndk.NDKMain;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;
import java.util.zip.ZipEntry;
import java.util.zip.ZipOutputStream;
import javax.imageio.ImageIO;

/**
 * The desktop host: loads the engine into this JVM, gives it a headless GL
 * surface on a GL thread of its own and drives the lifecycle the way the
 * device's host application does: initialise, create, GL set-up, start,
 * loop steps on the GL thread with scripted key and touch events from
 * another thread, destroy. Writes a frame to a PNG and prints a summary.
 *
 * Usage: Runner --engine libkavro_d.so --gl libkavro_hostgl.so --out DIR
 *        [--seconds S] [--width W] [--height H] [--png FILE] [--frame N]
 * (see USAGE). Every option is checked before the engine is loaded; a bad
 * one ends the run with one line on stderr and status 2.
 */
public final class Runner {
    private static final String DEFAULT_CONFIG = String.join("\n",
            "# The desktop host's default configuration (no server needed).",
            "serverIP=127.0.0.1",
            "serverPort=7000",
            "uiModel=hd",
            "channel=desktop",
            "");

    private Runner() {}

    static final String USAGE = String.join("\n",
            "usage: run.sh [OPTIONS]",
            "Runs the engine in the headless desktop host: start-up, loop steps with",
            "scripted touches and keys, one frame written as a PNG, shutdown.",
            "",
            "  --seconds S   how long the loop runs, in seconds (0 < S <= 3600; default 3)",
            "  --width W     view width in pixels (1 to 32767; default 960)",
            "  --height H    view height in pixels (1 to 32767; default 640)",
            "  --png FILE    where the frame goes (default build/run/frame.png)",
            "  --frame N     the loop step whose frame is written, from 1 (default: the last)",
            "  --help        this text",
            "");

    /** A bad command line: its one-line message. */
    static final class UsageError extends Exception {
        private static final long serialVersionUID = 1L;

        UsageError(String message) {
            super(message);
        }
    }

    /** The parsed command line; every value checked. */
    static final class Options {
        String engine;
        String gl;
        File out = new File("build/run");
        double seconds = 3;
        int width = 960;
        int height = 640;
        File png;
        long frameStep;
        boolean help;
        boolean checkOnly;
    }

    static Options parse(String[] args) throws UsageError {
        Options o = new Options();
        for (int i = 0; i < args.length; i++) {
            String name = args[i];
            if (name.equals("--help") || name.equals("-h")) {
                o.help = true;
                continue;
            }
            // run.sh checks the user's options this way before it builds.
            if (name.equals("--check")) {
                o.checkOnly = true;
                continue;
            }
            if (!name.startsWith("--") || !isKnown(name)) {
                throw new UsageError("unknown option '" + name + "' (see --help)");
            }
            if (i + 1 >= args.length || args[i + 1].startsWith("--")) {
                throw new UsageError(name + " needs a value (see --help)");
            }
            String value = args[++i];
            switch (name) {
                case "--engine": o.engine = value; break;
                case "--gl": o.gl = value; break;
                case "--out": o.out = new File(value); break;
                case "--seconds": o.seconds = number(name, value, 0, 3600, true); break;
                case "--width": o.width = (int) whole(name, value, 1, 32767); break;
                case "--height": o.height = (int) whole(name, value, 1, 32767); break;
                case "--png": o.png = new File(value); break;
                case "--frame": o.frameStep = whole(name, value, 1, Long.MAX_VALUE); break;
                default: throw new UsageError("unknown option '" + name + "' (see --help)");
            }
        }
        if (!o.help && !o.checkOnly && (o.engine == null || o.gl == null)) {
            throw new UsageError("--engine and --gl are required (run.sh gives them)");
        }
        if (o.png == null) {
            o.png = new File(o.out, "frame.png");
        }
        if (o.png.isDirectory()) {
            throw new UsageError("--png " + o.png + " is a folder, not a file");
        }
        return o;
    }

    private static boolean isKnown(String name) {
        switch (name) {
            case "--engine": case "--gl": case "--out": case "--seconds": case "--width": case "--height":
            case "--png": case "--frame":
                return true;
            default:
                return false;
        }
    }

    private static double number(String name, String value, double above, double atMost, boolean open)
            throws UsageError {
        double v;
        try {
            v = Double.parseDouble(value);
        } catch (NumberFormatException e) {
            throw new UsageError(name + " wants a number, not '" + value + "'");
        }
        if (Double.isNaN(v) || v <= above || v > atMost) {
            throw new UsageError(name + " " + value + " is out of range (more than " + fmt(above) + ", at most "
                    + fmt(atMost) + ")");
        }
        return v;
    }

    private static long whole(String name, String value, long min, long max) throws UsageError {
        long v;
        try {
            v = Long.parseLong(value);
        } catch (NumberFormatException e) {
            throw new UsageError(name + " wants a whole number, not '" + value + "'");
        }
        if (v < min || v > max) {
            throw new UsageError(name + " " + value + " is out of range (" + min + " to " + max + ")");
        }
        return v;
    }

    private static String fmt(double v) {
        return v == Math.rint(v) ? Long.toString((long) v) : Double.toString(v);
    }

    public static void main(String[] args) throws Exception {
        Options o;
        try {
            o = parse(args);
        } catch (UsageError e) {
            System.err.println("run: " + e.getMessage());
            System.exit(2);
            return;
        }
        if (o.checkOnly) {
            System.exit(0);
            return;
        }
        if (o.help) {
            System.out.print(USAGE);
            System.exit(0);
            return;
        }
        int status = run(new File(o.engine), new File(o.gl), o.out, o.seconds, o.width, o.height, o.png, o.frameStep);
        System.exit(status);
    }

    /** Runs the engine as described above; 0 when everything ran. */
    public static int run(File engine, File gl, File out, double seconds, int width, int height, File png,
            long frameStep) throws Exception {
        File privateFiles = new File(out, "private");
        if (!privateFiles.isDirectory() && !privateFiles.mkdirs()) {
            throw new IOException("cannot make " + privateFiles);
        }
        File apk = new File(out, "kavro-default.apk");
        writeDefaultPackage(apk);
        Package.use(apk, privateFiles);

        System.load(gl.getAbsolutePath());
        System.load(engine.getAbsolutePath());

        NDKMain.gmaininitialization(null, null, privateFiles.getAbsolutePath(), "kavro-desktop", "hd", "1.0.0",
                apk.getAbsolutePath(), "02:00:00:00:00:01", "");
        NDKMain.gmaincreate(width, height);

        AtomicInteger steps = new AtomicInteger();
        AtomicInteger exits = new AtomicInteger();
        AtomicReference<String> frame = new AtomicReference<>("no frame");
        AtomicReference<Throwable> failure = new AtomicReference<>();
        AtomicReference<String> globals = new AtomicReference<>("");
        final long stepsWanted = Math.max(1, Math.round(seconds * 25));
        final int w = width;
        final int h = height;
        final File pngFile = png;

        Thread input = new Thread(() -> scriptInput(w, h, seconds), "host-input");
        Thread glThread = new Thread(() -> {
            long surface = HeadlessGL.create(w, h);
            try {
                if (surface == 0 || !HeadlessGL.makeCurrent(surface)) {
                    throw new IllegalStateException("no GL surface: " + HeadlessGL.lastError());
                }
                NDKMain.gmaininitgl();
                long last = frameStep > 0 ? Math.min(frameStep, stepsWanted) : stepsWanted;
                for (long i = 1; i <= stepsWanted && !NDKApplication.exitRequested(); i++) {
                    if (NDKMain.gmainloop() == 0) {
                        exits.incrementAndGet();
                    }
                    steps.incrementAndGet();
                    // A frame is read back before it is presented.
                    if (i == last) {
                        frame.set(writePng(HeadlessGL.readPixels(surface), w, h, pngFile) + ", step " + i);
                    }
                    HeadlessGL.present(surface);
                    Thread.sleep(40);
                }
                // Input ends before the process object goes.
                input.join();
                globals.set("varModel=" + NDKMain.getGlobalValue("varModel") + ", varApn="
                        + NDKMain.getGlobalValue("varApn") + ", varJVMCode=" + NDKMain.getGlobalValue("varJVMCode"));
                NDKMain.gmaindestroy();
            } catch (Throwable t) {
                failure.set(t);
                try {
                    input.join();
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
                NDKMain.gmaindestroy();
            } finally {
                if (surface != 0) {
                    HeadlessGL.destroy(surface);
                }
            }
        }, "GLThread");
        glThread.start();
        NDKMain.gmainstart();
        input.start();
        glThread.join();

        List<String> reports = new ArrayList<>();
        for (String c : HostLog.callsOf("PartnerCall.thirdPartyInvoke(SendUserReport,")) {
            reports.add(c.substring(c.indexOf(',') + 1, c.length() - 1));
        }
        int failed = HostLog.callsOf("HostThreads.failed").length;
        boolean complete = reports.size() == 10 && "-1".equals(reports.get(reports.size() - 1));
        System.out.println("kavro desktop host");
        System.out.println("  surface:          " + w + "x" + h + " headless EGL pbuffer (the view the engine was given)");
        System.out.println("  start-up reports: " + String.join(" ", reports)
                + " (progress codes the engine sent while starting; -100 to -1 is a full start-up)");
        System.out.println("  loop steps:       " + steps.get() + " ticks run on the GL thread, " + exits.get()
                + " of them carried out an exit");
        System.out.println("  globals:          " + globals.get() + " (client variables read back from the engine)");
        System.out.println("  input from host:  " + failed + " touch or key deliveries the engine refused");
        System.out.println("  host calls:       " + HostLog.calls().length + " calls the engine made into the host");
        System.out.println("  frame:            " + frame.get() + " (the picture of one tick)");
        if (failure.get() != null) {
            System.out.println("  failed:           " + failure.get());
        }
        String why = failure.get() != null ? "the loop failed: " + failure.get()
                : !complete ? "start-up did not complete"
                : steps.get() == 0 ? "no loop step ran"
                : !pngFile.isFile() ? "no frame was written"
                : null;
        if (why == null) {
            System.out.println("run: success: the engine started, ran " + steps.get() + " ticks and shut down");
            return 0;
        }
        System.out.println("run: FAILED: " + why);
        return 1;
    }

    /** Touches and keys from a host thread while the loop runs. */
    private static void scriptInput(int w, int h, double seconds) {
        try {
            Thread.sleep((long) (seconds * 250));
            HostThreads.touch(w / 2, h / 2, 0);
            HostThreads.touch(w / 2 + 40, h / 2, 2);
            HostThreads.touch(w / 2 + 40, h / 2, 1);
            HostThreads.multiTouch(new int[] {1}, new float[] {10f}, new float[] {20f}, 0);
            HostThreads.multiTouch(new int[] {1}, new float[] {10f}, new float[] {20f}, 1);
            HostThreads.key(23, 0);
            HostThreads.key(23, 1);
            HostThreads.key(4, 0);
            HostThreads.key(4, 1);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    private static String writePng(int[] argb, int w, int h, File png) throws IOException {
        if (argb == null || argb.length != w * h) {
            return "no pixels";
        }
        BufferedImage image = new BufferedImage(w, h, BufferedImage.TYPE_INT_ARGB);
        image.setRGB(0, 0, w, h, argb, 0, w);
        File parent = png.getAbsoluteFile().getParentFile();
        if (parent != null && !parent.isDirectory() && !parent.mkdirs()) {
            throw new IOException("cannot make " + parent);
        }
        ImageIO.write(image, "png", png);
        return String.format("%s (%dx%d, centre pixel #%08X)", png.getPath(), w, h, argb[(h / 2) * w + w / 2]);
    }

    private static void writeDefaultPackage(File apk) throws IOException {
        File parent = apk.getAbsoluteFile().getParentFile();
        if (parent != null && !parent.isDirectory() && !parent.mkdirs()) {
            throw new IOException("cannot make " + parent);
        }
        try (ZipOutputStream zip = new ZipOutputStream(new FileOutputStream(apk))) {
            zip.putNextEntry(new ZipEntry("config.txt"));
            zip.write(DEFAULT_CONFIG.getBytes(StandardCharsets.UTF_8));
            zip.closeEntry();
        }
    }
}
