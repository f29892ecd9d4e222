package com.ruk.kavro;

import com.ruk.host.HostLog;
import java.awt.Font;
import java.awt.FontMetrics;
import java.awt.Graphics2D;
import java.awt.GraphicsEnvironment;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;

/**
 * Text measuring and rasterising with Java's own headless text rendering.
 * A drawn text goes back to the engine through nativeInitBitmapDC before
 * DrawTextBitmap returns: four bytes per pixel, R, G, B, A.
 */
public final class TextBitmap {
    private static String fontName;
    private static int fontHeight = 16;
    private static int bitmapWidth = 48;
    private static int bitmapHeight = 48;

    private TextBitmap() {}

    public static native void nativeInitBitmapDC(int width, int height, byte[] pixels);

    /** The CJK font when it is installed (it also covers Latin), else the logical sans-serif font. */
    private static final String DEFAULT_FAMILY = defaultFamily();

    private static String defaultFamily() {
        for (String family : GraphicsEnvironment.getLocalGraphicsEnvironment().getAvailableFontFamilyNames()) {
            if (family.equals("WenQuanYi Micro Hei")) {
                return family;
            }
        }
        return Font.SANS_SERIF;
    }

    private static synchronized Font font(int size) {
        return new Font(fontName != null ? fontName : DEFAULT_FAMILY, Font.PLAIN, Math.max(size, 1));
    }

    private static FontMetrics metrics(Font f) {
        BufferedImage scratch = new BufferedImage(1, 1, BufferedImage.TYPE_INT_ARGB);
        Graphics2D g = scratch.createGraphics();
        try {
            return g.getFontMetrics(f);
        } finally {
            g.dispose();
        }
    }

    public static synchronized void createTextBitmap(String name, int height, int a, int width, int bitmapH) {
        HostLog.record("TextBitmap.createTextBitmap", name, height, a, width, bitmapH);
        fontName = name;
        fontHeight = height;
        bitmapWidth = Math.max(width, 1);
        bitmapHeight = Math.max(bitmapH, 1);
    }

    public static synchronized int getFontHeight() {
        HostLog.record("TextBitmap.getFontHeight");
        return metrics(font(fontHeight)).getHeight();
    }

    public static synchronized void setFontHeight(int height) {
        HostLog.record("TextBitmap.setFontHeight", height);
        fontHeight = height;
    }

    public static synchronized void DrawTextBitmap(String text) {
        HostLog.record("TextBitmap.DrawTextBitmap", text);
        BufferedImage image = new BufferedImage(bitmapWidth, bitmapHeight, BufferedImage.TYPE_INT_ARGB);
        Graphics2D g = image.createGraphics();
        g.setRenderingHint(RenderingHints.KEY_TEXT_ANTIALIASING, RenderingHints.VALUE_TEXT_ANTIALIAS_ON);
        Font f = font(fontHeight);
        g.setFont(f);
        g.setColor(java.awt.Color.WHITE);
        if (text != null) {
            g.drawString(text, 0, metrics(f).getAscent());
        }
        g.dispose();
        byte[] pixels = new byte[bitmapWidth * bitmapHeight * 4];
        int i = 0;
        for (int y = 0; y < bitmapHeight; y++) {
            for (int x = 0; x < bitmapWidth; x++) {
                int argb = image.getRGB(x, y);
                pixels[i++] = (byte) (argb >> 16);
                pixels[i++] = (byte) (argb >> 8);
                pixels[i++] = (byte) argb;
                pixels[i++] = (byte) (argb >>> 24);
            }
        }
        try {
            nativeInitBitmapDC(bitmapWidth, bitmapHeight, pixels);
        } catch (UnsatisfiedLinkError e) {
            HostLog.record("TextBitmap.nativeInitBitmapDC.missing");
        }
    }

    public static synchronized int getTextWidth(String text) {
        HostLog.record("TextBitmap.getTextWidth", text);
        return text == null ? 0 : metrics(font(fontHeight)).stringWidth(text);
    }

    public static synchronized int getTextHeigth(String text) {
        HostLog.record("TextBitmap.getTextHeigth", text);
        return metrics(font(fontHeight)).getHeight();
    }

    public static synchronized String getTextSizeWithFont(String text, String name, int size) {
        HostLog.record("TextBitmap.getTextSizeWithFont", text, name, size);
        Font f = new Font(name != null ? name : DEFAULT_FAMILY, Font.PLAIN, Math.max(size, 1));
        FontMetrics m = metrics(f);
        String measured = (text == null ? 0 : m.stringWidth(text)) + "," + m.getHeight();
        return HostLog.answerString("TextBitmap.getTextSizeWithFont", measured);
    }
}
