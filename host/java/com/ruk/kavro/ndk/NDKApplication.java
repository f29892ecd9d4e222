package com.ruk.kavro.ndk;

import com.ruk.host.HostLog;
import com.ruk.host.Package;
import java.io.File;
import java.util.TimeZone;

/**
 * The host application's device and system services: device strings,
 * address book, SMS, access point, connectivity, package files, folder
 * cleaning, the external browser and ending the application.
 */
public final class NDKApplication {
    private static volatile boolean exitRequested;

    private NDKApplication() {}

    /** Set once the engine asked the host to end the application. */
    public static boolean exitRequested() {
        return exitRequested;
    }

    public static void resetExit() {
        exitRequested = false;
    }

    /** The address book opens only when the user grants access to contacts. */
    public static int AddressBook_init() {
        HostLog.record("NDKApplication.AddressBook_init");
        if (!HostLog.granted("contacts")) {
            return 0;
        }
        return HostLog.answerInt("NDKApplication.AddressBook_init", 1);
    }

    public static void AddressBook_uninit() {
        HostLog.record("NDKApplication.AddressBook_uninit");
    }

    /**
     * A desktop has no address book: status 0 unless a test scripts one, and
     * status 0 whenever the user has not granted access to contacts.
     */
    public static String[] AddressBook_get() {
        HostLog.record("NDKApplication.AddressBook_get");
        if (!HostLog.granted("contacts")) {
            return new String[] {"0", "0"};
        }
        return (String[]) HostLog.answer("NDKApplication.AddressBook_get", new String[] {"0", "0"});
    }

    public static String[] getContactInfo() {
        HostLog.record("NDKApplication.getContactInfo");
        if (!HostLog.granted("contacts")) {
            return new String[0];
        }
        return (String[]) HostLog.answer("NDKApplication.getContactInfo", new String[0]);
    }

    public static int getTimeZoneSeconds() {
        HostLog.record("NDKApplication.getTimeZoneSeconds");
        int local = TimeZone.getDefault().getOffset(System.currentTimeMillis()) / 1000;
        return HostLog.answerInt("NDKApplication.getTimeZoneSeconds", local);
    }

    public static void forceExitGame() {
        HostLog.record("NDKApplication.forceExitGame");
        exitRequested = true;
    }

    public static int existInPackage(String name) {
        HostLog.record("NDKApplication.existInPackage", name);
        return Package.contains(name) ? 1 : 0;
    }

    public static byte[] getPackageFileData(String name) {
        HostLog.record("NDKApplication.getPackageFileData", name);
        return Package.read(name);
    }

    public static void openUrlByOuterExplorer(String url) {
        HostLog.record("NDKApplication.openUrlByOuterExplorer", url);
    }

    /** Empties the folder's files, only inside the host's own private folder. */
    public static void cleanFolder(String path) {
        HostLog.record("NDKApplication.cleanFolder", path);
        if (path == null || !Package.isPrivate(path)) {
            return;
        }
        File[] files = new File(path).listFiles();
        if (files == null) {
            return;
        }
        for (File f : files) {
            if (f.isFile() && !f.delete()) {
                HostLog.record("NDKApplication.cleanFolder.kept", f.getName());
            }
        }
    }

    public static void SendSMSMessage(String number, String text) {
        HostLog.record("NDKApplication.SendSMSMessage", number, text);
    }

    public static String getCurrentApn() {
        HostLog.record("NDKApplication.getCurrentApn");
        return HostLog.answerString("NDKApplication.getCurrentApn", "wifi");
    }

    public static String getModel() {
        HostLog.record("NDKApplication.getModel");
        return HostLog.answerString("NDKApplication.getModel", "desktop-" + System.getProperty("os.arch"));
    }

    public static int checkConnectivity() {
        HostLog.record("NDKApplication.checkConnectivity");
        return HostLog.answerInt("NDKApplication.checkConnectivity", 1);
    }
}
