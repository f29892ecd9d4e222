package com.ruk.host;

import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import javax.imageio.ImageIO;

/**
 * The frames a run keeps: each written as a PNG when it is read back, and
 * at the end one contact sheet of all of them side by side, scaled down,
 * each with its loop step above it.
 */
final class Frames {
    private static final int SHEET_COLUMN = 320;
    private static final int LABEL = 18;

    private final List<BufferedImage> images = new ArrayList<>();
    private final List<Long> steps = new ArrayList<>();

    /** Writes the pixels to the file, and keeps them for the sheet when asked; a line for the summary. */
    String keep(int[] argb, int w, int h, long step, File png, boolean onSheet) throws IOException {
        if (argb == null || argb.length != w * h) {
            return "no pixels at step " + step;
        }
        BufferedImage image = new BufferedImage(w, h, BufferedImage.TYPE_INT_ARGB);
        image.setRGB(0, 0, w, h, argb, 0, w);
        write(image, png);
        if (onSheet) {
            images.add(image);
            steps.add(step);
        }
        return String.format("%s (step %d, centre pixel #%08X)", png.getPath(), step, argb[(h / 2) * w + w / 2]);
    }

    int count() {
        return images.size();
    }

    /** The contact sheet, or null when no frame was kept. */
    File sheet(File png) throws IOException {
        if (images.isEmpty()) {
            return null;
        }
        BufferedImage first = images.get(0);
        int cw = Math.min(SHEET_COLUMN, first.getWidth());
        int ch = Math.max(1, first.getHeight() * cw / first.getWidth());
        BufferedImage sheet = new BufferedImage(cw * images.size(), ch + LABEL, BufferedImage.TYPE_INT_ARGB);
        Graphics2D g = sheet.createGraphics();
        try {
            g.setColor(Color.DARK_GRAY);
            g.fillRect(0, 0, sheet.getWidth(), sheet.getHeight());
            g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
            for (int i = 0; i < images.size(); i++) {
                g.drawImage(images.get(i), i * cw, LABEL, cw, ch, null);
                g.setColor(Color.WHITE);
                g.drawString("step " + steps.get(i), i * cw + 4, LABEL - 4);
            }
        } finally {
            g.dispose();
        }
        write(sheet, png);
        return png;
    }

    private static void write(BufferedImage image, File png) throws IOException {
        File parent = png.getAbsoluteFile().getParentFile();
        if (parent != null && !parent.isDirectory() && !parent.mkdirs()) {
            throw new IOException("cannot make " + parent);
        }
        ImageIO.write(image, "png", png);
    }
}
