package com.ruk.host;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

/**
 * The application package the host serves files from (a ZIP file) and the
 * host's private files folder.
 */
public final class Package {
    private static volatile File packageFile;
    private static volatile File privateFolder;

    private Package() {}

    public static void use(File apk, File privateFiles) {
        packageFile = apk;
        privateFolder = privateFiles;
    }

    public static boolean contains(String name) {
        File apk = packageFile;
        if (apk == null || name == null) {
            return false;
        }
        try (ZipFile zip = new ZipFile(apk)) {
            return zip.getEntry(name) != null;
        } catch (IOException e) {
            return false;
        }
    }

    public static byte[] read(String name) {
        File apk = packageFile;
        if (apk == null || name == null) {
            return null;
        }
        try (ZipFile zip = new ZipFile(apk)) {
            ZipEntry entry = zip.getEntry(name);
            if (entry == null) {
                return null;
            }
            try (InputStream in = zip.getInputStream(entry)) {
                ByteArrayOutputStream out = new ByteArrayOutputStream();
                in.transferTo(out);
                return out.toByteArray();
            }
        } catch (IOException e) {
            return null;
        }
    }

    /** Whether the path lies inside the private files folder. */
    public static boolean isPrivate(String path) {
        File folder = privateFolder;
        if (folder == null) {
            return false;
        }
        try {
            String base = folder.getCanonicalPath() + File.separator;
            String target = new File(path).getCanonicalPath() + File.separator;
            return target.startsWith(base);
        } catch (IOException e) {
            return false;
        }
    }
}
