package com.ruk.host;

import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import javax.imageio.IIOImage;
import javax.imageio.ImageIO;
import javax.imageio.ImageTypeSpecifier;
import javax.imageio.ImageWriter;
import javax.imageio.metadata.IIOMetadata;
import javax.imageio.metadata.IIOMetadataNode;
import javax.imageio.stream.ImageOutputStream;

/**
 * The frames a run keeps: each written as a PNG when it is read back, at
 * the end one contact sheet of all of them, scaled down, each with its loop
 * step and what happened then above it, and an animated GIF of every loop
 * step at the tick's pace.
 */
final class Frames {
    private static final int SHEET_COLUMN = 320;
    private static final int SHEET_COLUMNS = 4;
    private static final int LABEL = 18;
    private static final int ANIMATION_WIDTH = 480;
    // GIF delays are in hundredths of a second: one loop step is 40 ms.
    private static final int TICK_HUNDREDTHS = 4;

    private final List<BufferedImage> images = new ArrayList<>();
    private final List<Long> steps = new ArrayList<>();
    private final List<String> captions = new ArrayList<>();
    private final List<BufferedImage> animation = new ArrayList<>();

    /** Writes the pixels to the file, and keeps them for the sheet when asked; a line for the summary. */
    String keep(int[] argb, int w, int h, long step, File png, boolean onSheet) throws IOException {
        return keep(argb, w, h, step, png, onSheet, "");
    }

    /** As above, with what happened at that moment for the sheet. */
    String keep(int[] argb, int w, int h, long step, File png, boolean onSheet, String caption) throws IOException {
        if (argb == null || argb.length != w * h) {
            return "no pixels at step " + step;
        }
        BufferedImage image = new BufferedImage(w, h, BufferedImage.TYPE_INT_ARGB);
        image.setRGB(0, 0, w, h, argb, 0, w);
        write(image, png);
        if (onSheet) {
            images.add(image);
            steps.add(step);
            captions.add(caption);
        }
        return String.format("%s (step %d, centre pixel #%08X)", png.getPath(), step, argb[(h / 2) * w + w / 2]);
    }

    int count() {
        return images.size();
    }

    /** Keeps one loop step's pixels, scaled down, for the animation. */
    void animate(int[] argb, int w, int h) {
        if (argb == null || argb.length != w * h) {
            return;
        }
        BufferedImage full = new BufferedImage(w, h, BufferedImage.TYPE_INT_RGB);
        full.setRGB(0, 0, w, h, argb, 0, w);
        int aw = Math.min(ANIMATION_WIDTH, w);
        int ah = Math.max(1, h * aw / w);
        BufferedImage small = new BufferedImage(aw, ah, BufferedImage.TYPE_INT_RGB);
        Graphics2D g = small.createGraphics();
        try {
            g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
            g.drawImage(full, 0, 0, aw, ah, null);
        } finally {
            g.dispose();
        }
        animation.add(small);
    }

    int animated() {
        return animation.size();
    }

    /** The animated GIF of every loop step kept, looping; null when none was. */
    File animation(File gif) throws IOException {
        if (animation.isEmpty()) {
            return null;
        }
        ImageWriter writer = ImageIO.getImageWritersByFormatName("gif").next();
        File parent = gif.getAbsoluteFile().getParentFile();
        if (parent != null && !parent.isDirectory() && !parent.mkdirs()) {
            throw new IOException("cannot make " + parent);
        }
        if (gif.exists() && !gif.delete()) {
            throw new IOException("cannot replace " + gif);
        }
        try (ImageOutputStream out = ImageIO.createImageOutputStream(gif)) {
            writer.setOutput(out);
            writer.prepareWriteSequence(null);
            for (int i = 0; i < animation.size(); i++) {
                BufferedImage frame = animation.get(i);
                IIOMetadata meta = writer.getDefaultImageMetadata(ImageTypeSpecifier.createFromRenderedImage(frame),
                        null);
                String format = meta.getNativeMetadataFormatName();
                IIOMetadataNode root = (IIOMetadataNode) meta.getAsTree(format);
                IIOMetadataNode control = child(root, "GraphicControlExtension");
                control.setAttribute("disposalMethod", "none");
                control.setAttribute("userInputFlag", "FALSE");
                control.setAttribute("transparentColorFlag", "FALSE");
                control.setAttribute("delayTime", Integer.toString(TICK_HUNDREDTHS));
                control.setAttribute("transparentColorIndex", "0");
                if (i == 0) {
                    IIOMetadataNode apps = child(root, "ApplicationExtensions");
                    IIOMetadataNode app = new IIOMetadataNode("ApplicationExtension");
                    app.setAttribute("applicationID", "NETSCAPE");
                    app.setAttribute("authenticationCode", "2.0");
                    app.setUserObject(new byte[] {1, 0, 0});
                    apps.appendChild(app);
                }
                meta.setFromTree(format, root);
                writer.writeToSequence(new IIOImage(frame, null, meta), null);
            }
            writer.endWriteSequence();
        } finally {
            writer.dispose();
        }
        return gif;
    }

    private static IIOMetadataNode child(IIOMetadataNode root, String name) {
        for (int i = 0; i < root.getLength(); i++) {
            if (root.item(i).getNodeName().equals(name)) {
                return (IIOMetadataNode) root.item(i);
            }
        }
        IIOMetadataNode node = new IIOMetadataNode(name);
        root.appendChild(node);
        return node;
    }

    /**
     * The contact sheet, or null when no frame was kept: the frames in rows
     * of four, each under its step and caption.
     */
    File sheet(File png) throws IOException {
        if (images.isEmpty()) {
            return null;
        }
        BufferedImage first = images.get(0);
        int cw = Math.min(SHEET_COLUMN, first.getWidth());
        int ch = Math.max(1, first.getHeight() * cw / first.getWidth());
        int columns = Math.min(SHEET_COLUMNS, images.size());
        int rows = (images.size() + columns - 1) / columns;
        BufferedImage sheet = new BufferedImage(cw * columns, (ch + LABEL) * rows, BufferedImage.TYPE_INT_ARGB);
        Graphics2D g = sheet.createGraphics();
        try {
            g.setColor(Color.DARK_GRAY);
            g.fillRect(0, 0, sheet.getWidth(), sheet.getHeight());
            g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
            g.setRenderingHint(RenderingHints.KEY_TEXT_ANTIALIASING, RenderingHints.VALUE_TEXT_ANTIALIAS_ON);
            for (int i = 0; i < images.size(); i++) {
                int x = (i % columns) * cw;
                int y = (i / columns) * (ch + LABEL);
                g.drawImage(images.get(i), x, y + LABEL, cw, ch, null);
                g.setColor(Color.WHITE);
                String caption = captions.get(i);
                g.drawString("step " + steps.get(i) + (caption.isEmpty() ? "" : ": " + caption), x + 4, y + LABEL - 4);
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
