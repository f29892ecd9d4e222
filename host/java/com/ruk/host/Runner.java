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
 * (--frame: the loop step whose frame is written, counted from 1; the last
 * one by default).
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

    public static void main(String[] args) throws Exception {
        String engine = null;
        String gl = null;
        File out = new File("build/run");
        double seconds = 3;
        int width = 960;
        int height = 640;
        File png = null;
        long frameStep = 0;
        for (int i = 0; i + 1 < args.length; i += 2) {
            switch (args[i]) {
                case "--engine": engine = args[i + 1]; break;
                case "--gl": gl = args[i + 1]; break;
                case "--out": out = new File(args[i + 1]); break;
                case "--seconds": seconds = Double.parseDouble(args[i + 1]); break;
                case "--width": width = Integer.parseInt(args[i + 1]); break;
                case "--height": height = Integer.parseInt(args[i + 1]); break;
                case "--png": png = new File(args[i + 1]); break;
                case "--frame": frameStep = Long.parseLong(args[i + 1]); break;
                default: throw new IllegalArgumentException("unknown option " + args[i]);
            }
        }
        if (engine == null || gl == null) {
            System.err.println("usage: Runner --engine libkavro_d.so --gl libkavro_hostgl.so --out DIR");
            System.exit(2);
        }
        if (png == null) {
            png = new File(out, "frame.png");
        }
        int status = run(new File(engine), new File(gl), out, seconds, width, height, png, frameStep);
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
        System.out.println("kavro desktop host");
        System.out.println("  surface:          " + w + "x" + h + " headless EGL pbuffer");
        System.out.println("  start-up reports: " + String.join(" ", reports));
        System.out.println("  loop steps:       " + steps.get() + " on the GL thread (" + exits.get() + " carried out an exit)");
        System.out.println("  globals:          " + globals.get());
        System.out.println("  input from host:  " + HostLog.callsOf("HostThreads.failed").length + " failed deliveries");
        System.out.println("  host calls:       " + HostLog.calls().length);
        System.out.println("  frame:            " + frame.get());
        if (failure.get() != null) {
            System.out.println("  failed:           " + failure.get());
            return 1;
        }
        boolean complete = reports.size() == 10 && "-1".equals(reports.get(reports.size() - 1));
        return complete && steps.get() > 0 && pngFile.isFile() ? 0 : 1;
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
