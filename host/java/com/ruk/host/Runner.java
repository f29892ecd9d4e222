package com.ruk.host;

import com.ruk.kavro.ndk.NDKApplication;
import com.ruk.kavro.ndk.NDKMain;
import java.io.File;
import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicLong;
import java.util.concurrent.atomic.AtomicReference;

/**
 * The desktop host: loads the engine into this JVM, gives it a headless GL
 * surface on a GL thread of its own and drives the lifecycle the way the
 * device's host application does: initialise, create, GL set-up, start,
 * loop steps on the GL thread with scripted key and touch events from
 * another thread, destroy. Writes a frame to a PNG and prints a summary.
 *
 * With a world (--world, the sample world's package) and a game server
 * (--server-port, the loopback server run.sh starts), the world's scripts
 * connect, open the world and play; frames at a few moments are kept as
 * PNGs with a contact sheet of them.
 *
 * Usage: Runner --engine libkavro_d.so --gl libkavro_hostgl.so --out DIR
 *        [--world APK] [--server-port N] [--seconds S] [--width W]
 *        [--height H] [--png FILE] [--frame N]
 * (see USAGE). Every option is checked before the engine is loaded; a bad
 * one ends the run with one line on stderr and status 2.
 */
public final class Runner {
    /** What the world's scripts noted in their variables, read before the last shutdown. */
    private static final Map<String, String> NOTED = new ConcurrentHashMap<>();
    private static final String[] NOTES = {"sampleStage", "sampleConnected", "sampleTouches", "sampleWalks"};

    // The sample world's story, in loop steps of 40 ms: the whole of it fits
    // the default 3 seconds; a shorter run plays its beginning, a longer one
    // plays it and then idles. Places are logical (the engine's view of
    // 960 x 640 and the like) and turned into the surface's pixels with the
    // view scale, so every view size plays the same story.
    static final long STORY_STEPS = 75;
    static final long TOUCH_STEP = 25;
    static final long KEY_STEP = 50;
    // Keys 1 and 2 zoom the town in and back out before the centre key.
    static final long ZOOM_OUT_STEP = 40;
    static final long ZOOM_IN_STEP = 46;
    // A few steps after the touch's release the role's flying text is up.
    static final long SAYING_STEP = TOUCH_STEP + 6;
    static final long OUTSIDE_TAP_STEP = KEY_STEP + 8;
    // On the sample world's resource point, tile (12, 18), just above its
    // bottom corner: the outside map keeps its origin at (0, -800) of the
    // logical view, whatever the view's size.
    private static final int OUTSIDE_TAP_X = 480;
    private static final int OUTSIDE_TAP_Y = 380;

    private Runner() {}

    /**
     * The engine's logical view for a surface of w x h and its scale: below
     * 960 x 640 the view is 640 high, above 1136 x 768 it is 1136 wide, in
     * between it is the surface itself. {width, height, scale}.
     */
    static float[] logicalView(int w, int h) {
        float fw = w;
        float fh = h;
        if (fw < 960 || fh < 640) {
            return new float[] {(int) ((fw * 960 / 960) / (fh / 640)), 640, Math.min(fw / 960, fh / 640)};
        }
        if (fw > 1136 || fh > 768) {
            return new float[] {1136, (int) ((fh * 768 / 768) / (fw / 1136)), Math.max(fw / 1136, fh / 768)};
        }
        return new float[] {w, h, 1};
    }

    /** A variable the world's scripts set during the last run ("" when they did not). */
    public static String noted(String name) {
        return NOTED.getOrDefault(name, "");
    }

    static final String USAGE = String.join("\n",
            "usage: run.sh [OPTIONS]",
            "Runs the engine in the headless desktop host on the sample world against the",
            "loopback game server: start-up, loop steps with scripted touches and keys,",
            "frames written as PNGs with a contact sheet, shutdown, and a summary.",
            "",
            "  --seconds S   how long the loop runs, in seconds (0 < S <= 3600; default 3)",
            "  --width W     view width in pixels (1 to 32767; default 960)",
            "  --height H    view height in pixels (1 to 32767; default 640)",
            "  --png FILE    where the frame goes (default build/run/frame.png)",
            "  --frame N     the loop step whose frame goes to --png, from 1 (default: the last)",
            "  --window      also show the frames live in a desktop window, where a display is",
            "                present, and pass the mouse and keys to the engine (arrows, Enter or",
            "                space the centre key, Escape back); closing it ends the run",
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
        File world;
        int serverPort;
        File out = new File("build/run");
        double seconds = 3;
        int width = 960;
        int height = 640;
        File png;
        long frameStep;
        boolean help;
        boolean checkOnly;
        boolean window;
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
            if (name.equals("--window")) {
                o.window = true;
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
                case "--world": o.world = new File(value); break;
                case "--server-port": o.serverPort = (int) whole(name, value, 1, 65535); break;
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
        if (o.world != null && !o.checkOnly && !o.world.isFile()) {
            throw new UsageError("--world " + o.world + " is not a file");
        }
        if (o.png.isDirectory()) {
            throw new UsageError("--png " + o.png + " is a folder, not a file");
        }
        return o;
    }

    private static boolean isKnown(String name) {
        switch (name) {
            case "--engine": case "--gl": case "--out": case "--world": case "--server-port": case "--seconds": case "--width": case "--height":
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
        int status = play(new File(o.engine), new File(o.gl), o.out, o.world, o.serverPort, o.seconds, o.width,
                o.height, o.png, o.frameStep, o.window);
        System.exit(status);
    }

    /** Runs the engine with the default package and no server; 0 when everything ran. */
    public static int run(File engine, File gl, File out, double seconds, int width, int height, File png,
            long frameStep) throws Exception {
        return play(engine, gl, out, null, 0, seconds, width, height, png, frameStep);
    }

    /**
     * Runs the engine as described above, on the world's package (null: the
     * default one) against the game server at the port (0: none); 0 when
     * everything ran.
     */
    public static int play(File engine, File gl, File out, File world, int serverPort, double seconds, int width,
            int height, File png, long frameStep) throws Exception {
        return play(engine, gl, out, world, serverPort, seconds, width, height, png, frameStep, false);
    }

    /** As above; with window, the frames are also shown live in a desktop window that takes input. */
    public static int play(File engine, File gl, File out, File world, int serverPort, double seconds, int width,
            int height, File png, long frameStep, boolean window) throws Exception {
        NOTED.clear();
        File privateFiles = new File(out, "private");
        clearFolder(privateFiles);
        if (!privateFiles.isDirectory() && !privateFiles.mkdirs()) {
            throw new IOException("cannot make " + privateFiles);
        }
        File apk = new File(out, world != null ? "world.apk" : "kavro-default.apk");
        if (world != null) {
            WorldPackage.writeWorld(world, apk, serverPort);
        } else {
            WorldPackage.writeDefault(apk);
        }
        if (serverPort > 0) {
            WorldPackage.writeServerAddress(privateFiles, serverPort);
        }
        Package.use(apk, privateFiles);

        long loadStart = System.nanoTime();
        System.load(gl.getAbsolutePath());
        System.load(engine.getAbsolutePath());

        NDKMain.gmaininitialization(null, null, privateFiles.getAbsolutePath(), "kavro-desktop", "hd", "1.0.0",
                apk.getAbsolutePath(), "02:00:00:00:00:01", "");
        NDKMain.gmaincreate(width, height);

        AtomicInteger steps = new AtomicInteger();
        AtomicInteger exits = new AtomicInteger();
        AtomicLong loopNanos = new AtomicLong();
        AtomicLong slowestNanos = new AtomicLong();
        AtomicLong firstFrameNanos = new AtomicLong(-1);
        AtomicReference<String> frame = new AtomicReference<>("no frame");
        AtomicReference<Throwable> failure = new AtomicReference<>();
        AtomicReference<String> globals = new AtomicReference<>("");
        AtomicReference<String> scripts = new AtomicReference<>("");
        final long stepsWanted = Math.max(1, Math.round(seconds * 25));
        final int w = width;
        final int h = height;
        final File pngFile = png;
        final boolean playing = world != null;
        final Frames frames = new Frames();
        final long chosen = frameStep > 0 ? Math.min(frameStep, stepsWanted) : stepsWanted;
        // On a world the input follows the loop steps, so that each kept
        // frame shows a known moment: the map before the touch, the walk
        // before the centre key, and the outside map it switches to.
        final Set<Long> moments = new TreeSet<>();
        if (playing) {
            for (long m : new long[] {TOUCH_STEP - 1, SAYING_STEP, ZOOM_IN_STEP - 1, KEY_STEP - 1, STORY_STEPS,
                    stepsWanted}) {
                if (m <= stepsWanted) {
                    moments.add(m);
                }
            }
        } else {
            for (long q = 1; q <= 4; q++) {
                moments.add(Math.max(1, stepsWanted * q / 4));
            }
        }
        moments.add(chosen);

        final LiveWindow live = window ? LiveWindow.open(width, height, "kavro: the sample world") : null;
        Thread input = new Thread(() -> {
            if (!playing) {
                scriptInput(w, h, seconds);
            }
        }, "host-input");
        Thread glThread = new Thread(() -> {
            long surface = HeadlessGL.create(w, h);
            try {
                if (surface == 0 || !HeadlessGL.makeCurrent(surface)) {
                    throw new IllegalStateException("no GL surface: " + HeadlessGL.lastError());
                }
                NDKMain.gmaininitgl();
                for (long i = 1; i <= stepsWanted && !NDKApplication.exitRequested()
                        && (live == null || !live.closed()); i++) {
                    if (playing) {
                        worldInput(w, h, i);
                    }
                    long t0 = System.nanoTime();
                    if (NDKMain.gmainloop() == 0) {
                        exits.incrementAndGet();
                    }
                    long spent = System.nanoTime() - t0;
                    loopNanos.addAndGet(spent);
                    slowestNanos.accumulateAndGet(spent, Math::max);
                    firstFrameNanos.compareAndSet(-1, System.nanoTime() - loadStart);
                    steps.incrementAndGet();
                    // A frame is read back before it is presented; on a world
                    // every one goes to the animation.
                    int[] pixels = playing || live != null || moments.contains(i) ? HeadlessGL.readPixels(surface)
                            : null;
                    if (live != null) {
                        live.show(pixels, w, h);
                    }
                    if (playing) {
                        frames.animate(pixels, w, h);
                    }
                    if (moments.contains(i)) {
                        frames.keep(pixels, w, h, i, new File(out, String.format("frame-%03d.png", i)), true,
                                playing ? caption(i) : "");
                        if (i == chosen) {
                            frame.set(frames.keep(pixels, w, h, i, pngFile, false));
                        }
                    }
                    HeadlessGL.present(surface);
                    Thread.sleep(40);
                }
                // Input ends before the process object goes.
                input.join();
                globals.set("varModel=" + NDKMain.getGlobalValue("varModel") + ", varApn="
                        + NDKMain.getGlobalValue("varApn") + ", varJVMCode=" + NDKMain.getGlobalValue("varJVMCode"));
                StringBuilder noted = new StringBuilder();
                for (String name : NOTES) {
                    String value = NDKMain.getGlobalValue(name);
                    NOTED.put(name, value == null ? "" : value);
                    noted.append(noted.length() > 0 ? ", " : "").append(name).append('=').append(value);
                }
                scripts.set(noted.toString());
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
        if (live != null) {
            live.close();
        }
        File sheet = frames.sheet(new File(out, "contact.png"));
        File gif = frames.animation(new File(out, "run.gif"));

        List<String> reports = new ArrayList<>();
        for (String c : HostLog.callsOf("PartnerCall.thirdPartyInvoke(SendUserReport,")) {
            reports.add(c.substring(c.indexOf(',') + 1, c.length() - 1));
        }
        int failed = HostLog.callsOf("HostThreads.failed").length;
        boolean complete = reports.size() == 10 && "-1".equals(reports.get(reports.size() - 1));
        int ran = steps.get();
        double meanMs = ran > 0 ? loopNanos.get() / 1e6 / ran : 0;
        System.out.println("kavro desktop host");
        float[] view = logicalView(w, h);
        System.out.println("  surface:          " + w + "x" + h + " headless EGL pbuffer (the view the engine was given;"
                + " it lays the scene out at " + (int) view[0] + "x" + (int) view[1] + " and draws it at scale "
                + fmt(Math.round(view[2] * 1000) / 1000.0) + ")");
        System.out.println("  world:            " + (playing ? world.getPath() + " served as " + apk.getPath()
                + (serverPort > 0 ? ", game server " + WorldPackage.address(serverPort) : ", no game server")
                : "none: the default package (a configuration only)"));
        System.out.println("  start-up reports: " + String.join(" ", reports)
                + " (progress codes the engine sent while starting; -100 to -1 is a full start-up)");
        System.out.println("  loop steps:       " + ran + " ticks run on the GL thread, " + exits.get()
                + " of them carried out an exit");
        System.out.println(String.format("  tick time:        %.2f ms a tick on average (%.1f %% of the 40 ms budget),"
                + " slowest %.2f ms", meanMs, meanMs * 100 / 40, slowestNanos.get() / 1e6));
        if (firstFrameNanos.get() >= 0) {
            System.out.println(String.format("  first frame:      %.0f ms from loading the engine to the first drawn"
                    + " frame", firstFrameNanos.get() / 1e6));
        }
        if (playing) {
            System.out.println("  scripts:          " + scripts.get() + " (what the world's programs noted: sampleStage 1"
                    + " connecting, 2 world open, 3 map loaded, 4 outside map, 5 a resource point's information open;"
                    + " sampleConnected 1 = the session stands, -1 = no connection; sampleTouches = touches the world"
                    + " program got, sampleWalks = walks it set off)");
        }
        System.out.println("  globals:          " + globals.get() + " (client variables read back from the engine)");
        if (window) {
            System.out.println("  window:           " + (live != null
                    ? "the frames were shown live; the mouse and keys went to the engine"
                    : "no display here, so none was opened (the run went on headless)"));
        }
        System.out.println("  input from host:  " + failed + " touch or key deliveries the engine refused");
        System.out.println("  host calls:       " + HostLog.calls().length + " calls the engine made into the host");
        System.out.println("  frames:           " + frames.count() + " written to " + out.getPath()
                + (sheet != null ? ", contact sheet " + sheet.getPath() : ""));
        if (gif != null) {
            System.out.println("  animation:        " + gif.getPath() + " (" + frames.animated()
                    + " loop steps at 40 ms each, as they were drawn)");
        }
        System.out.println("  frame:            " + frame.get() + " (the picture of one tick)");
        if (failure.get() != null) {
            System.out.println("  failed:           " + failure.get());
        }
        String connected = playing && serverPort > 0 ? scriptValue(scripts.get(), "sampleConnected") : "1";
        String why = failure.get() != null ? "the loop failed: " + failure.get()
                : !complete ? "start-up did not complete"
                : ran == 0 ? "no loop step ran"
                : !pngFile.isFile() ? "no frame was written"
                : !"1".equals(connected) ? "the world's script did not connect to the game server (sampleConnected="
                        + connected + ")"
                : null;
        if (why == null) {
            System.out.println("host: ok: the engine started, ran " + ran + " ticks and shut down");
            return 0;
        }
        System.out.println("host: FAILED: " + why);
        return 1;
    }

    private static String scriptValue(String scripts, String name) {
        for (String part : scripts.split(", ")) {
            if (part.startsWith(name + "=")) {
                return part.substring(name.length() + 1);
            }
        }
        return "";
    }

    /** Empties a folder this runner made before (files only, one level). */
    private static void clearFolder(File folder) {
        File[] files = folder.listFiles();
        if (files == null) {
            return;
        }
        for (File f : files) {
            if (f.isFile() && !f.delete()) {
                HostLog.record("Runner.clearFolder.kept", f.getName());
            }
        }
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

    /**
     * A world's input before the loop step: a touch beside the role (the
     * view's centre) pressed, dragged and released over three steps, so its
     * release walks the role there; keys 1 and 2, which zoom the map in
     * and back out; later the centre key, pressed and
     * released, which switches the world to its outside map; then a tap
     * there, on the resource point, which opens its information.
     */
    private static void worldInput(int w, int h, long step) {
        float[] view = logicalView(w, h);
        int x = (int) view[0] / 2 + 96;
        int y = (int) view[1] / 2 + 48;
        if (step == TOUCH_STEP) {
            touchAt(view, x, y, 0);
        } else if (step == TOUCH_STEP + 1) {
            touchAt(view, x + 4, y + 2, 2);
        } else if (step == TOUCH_STEP + 2) {
            touchAt(view, x + 8, y + 4, 1);
        } else if (step == ZOOM_OUT_STEP || step == ZOOM_IN_STEP) {
            HostThreads.key(step == ZOOM_OUT_STEP ? 8 : 9, 0);
        } else if (step == ZOOM_OUT_STEP + 1 || step == ZOOM_IN_STEP + 1) {
            HostThreads.key(step == ZOOM_OUT_STEP + 1 ? 8 : 9, 1);
        } else if (step == KEY_STEP) {
            HostThreads.key(23, 0);
        } else if (step == KEY_STEP + 1) {
            HostThreads.key(23, 1);
        } else if (step == OUTSIDE_TAP_STEP) {
            touchAt(view, OUTSIDE_TAP_X, OUTSIDE_TAP_Y, 0);
        } else if (step == OUTSIDE_TAP_STEP + 1) {
            touchAt(view, OUTSIDE_TAP_X, OUTSIDE_TAP_Y, 1);
        }
    }

    /** What a kept frame of the story shows, for the contact sheet. */
    static String caption(long step) {
        if (step == TOUCH_STEP - 1) {
            return "the town before the touch";
        }
        if (step == SAYING_STEP) {
            return "a touch: the role sets off";
        }
        if (step == ZOOM_IN_STEP - 1) {
            return "key 1: the town zoomed in";
        }
        if (step == KEY_STEP - 1) {
            return "zoomed back out; a name shows";
        }
        if (step == STORY_STEPS) {
            return "outside map: a resource point";
        }
        return step < STORY_STEPS ? "a short run ends" : "after the story";
    }

    /** A touch at a logical place, in the surface's pixels (the engine divides them by the scale). */
    private static void touchAt(float[] view, int x, int y, int action) {
        HostThreads.touch(Math.round(x * view[2]), Math.round(y * view[2]), action);
    }
}
