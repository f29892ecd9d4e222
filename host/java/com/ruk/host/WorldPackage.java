package com.ruk.host;

import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.Enumeration;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import java.util.zip.ZipOutputStream;

/**
 * The application package a run serves: the built-in default (a
 * configuration and nothing else), or a copy of a world's package whose
 * configuration names the game server the host was given. The server's
 * connect address also goes into the private folder as the data file
 * "server.dat", where the world's connecting script reads it.
 */
final class WorldPackage {
    private static final String DEFAULT_CONFIG = String.join("\n",
            "# The desktop host's default configuration (no server needed).",
            "serverIP=127.0.0.1",
            "serverPort=7000",
            "uiModel=hd",
            "channel=desktop",
            "");

    private WorldPackage() {}

    static void writeDefault(File apk) throws IOException {
        makeParent(apk);
        try (ZipOutputStream zip = new ZipOutputStream(new FileOutputStream(apk))) {
            zip.putNextEntry(new ZipEntry("config.txt"));
            zip.write(DEFAULT_CONFIG.getBytes(StandardCharsets.UTF_8));
            zip.closeEntry();
        }
    }

    /** Copies the world's package with serverIP and serverPort set to the server's. */
    static void writeWorld(File world, File apk, int serverPort) throws IOException {
        makeParent(apk);
        try (ZipFile in = new ZipFile(world); ZipOutputStream out = new ZipOutputStream(new FileOutputStream(apk))) {
            Enumeration<? extends ZipEntry> entries = in.entries();
            while (entries.hasMoreElements()) {
                ZipEntry e = entries.nextElement();
                byte[] bytes;
                try (InputStream s = in.getInputStream(e)) {
                    bytes = s.readAllBytes();
                }
                if (e.getName().equals("config.txt") && serverPort > 0) {
                    bytes = withServer(new String(bytes, StandardCharsets.UTF_8), serverPort)
                            .getBytes(StandardCharsets.UTF_8);
                }
                out.putNextEntry(new ZipEntry(e.getName()));
                out.write(bytes);
                out.closeEntry();
            }
        }
    }

    static void writeServerAddress(File privateFiles, int serverPort) throws IOException {
        Files.write(new File(privateFiles, "server.dat").toPath(),
                address(serverPort).getBytes(StandardCharsets.UTF_8));
    }

    static String address(int serverPort) {
        return "socket://127.0.0.1:" + serverPort;
    }

    private static String withServer(String config, int port) {
        StringBuilder b = new StringBuilder();
        for (String line : config.split("\n", -1)) {
            String key = line.contains("=") ? line.substring(0, line.indexOf('=')).trim() : "";
            if (key.equals("serverIP") || key.equals("serverPort")) {
                continue;
            }
            if (b.length() > 0) {
                b.append('\n');
            }
            b.append(line);
        }
        if (b.length() > 0 && b.charAt(b.length() - 1) != '\n') {
            b.append('\n');
        }
        return b.append("serverIP=127.0.0.1\nserverPort=").append(port).append('\n').toString();
    }

    private static void makeParent(File file) throws IOException {
        File parent = file.getAbsoluteFile().getParentFile();
        if (parent != null && !parent.isDirectory() && !parent.mkdirs()) {
            throw new IOException("cannot make " + parent);
        }
    }
}
