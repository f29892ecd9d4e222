package com.ruk.host;

import java.awt.Dimension;
import java.awt.Graphics;
import java.awt.GraphicsEnvironment;
import java.awt.event.KeyAdapter;
import java.awt.event.KeyEvent;
import java.awt.event.MouseAdapter;
import java.awt.event.MouseEvent;
import java.awt.image.BufferedImage;
import java.lang.reflect.InvocationTargetException;
import javax.swing.JFrame;
import javax.swing.JPanel;
import javax.swing.SwingUtilities;
import javax.swing.WindowConstants;

/**
 * The host's desktop window (--window): shows each frame the engine drew
 * into its GL surface as it is read back, and passes the mouse and the keys
 * to the engine as the device's host passes touches and keys.
 */
final class LiveWindow {
    private final JFrame frame;
    private final Picture picture;

    /** The picture of the last frame, its size the surface's. */
    private static final class Picture extends JPanel {
        private static final long serialVersionUID = 1L;
        private transient volatile BufferedImage image;

        Picture(int w, int h) {
            setPreferredSize(new Dimension(w, h));
            setFocusable(true);
        }

        @Override
        protected void paintComponent(Graphics g) {
            super.paintComponent(g);
            BufferedImage shown = image;
            if (shown != null) {
                g.drawImage(shown, 0, 0, null);
            }
        }
    }

    private LiveWindow(JFrame frame, Picture picture) {
        this.frame = frame;
        this.picture = picture;
    }

    /** A window of the surface's size, or null where there is no display. */
    static LiveWindow open(int w, int h, String title) {
        if (GraphicsEnvironment.isHeadless()) {
            return null;
        }
        LiveWindow[] made = new LiveWindow[1];
        try {
            SwingUtilities.invokeAndWait(() -> {
                JFrame f = new JFrame(title);
                Picture p = new Picture(w, h);
                MouseAdapter mouse = new MouseAdapter() {
                    @Override
                    public void mousePressed(MouseEvent e) {
                        p.requestFocusInWindow();
                        HostThreads.touch(e.getX(), e.getY(), 0);
                    }

                    @Override
                    public void mouseReleased(MouseEvent e) {
                        HostThreads.touch(e.getX(), e.getY(), 1);
                    }

                    @Override
                    public void mouseDragged(MouseEvent e) {
                        HostThreads.touch(e.getX(), e.getY(), 2);
                    }
                };
                p.addMouseListener(mouse);
                p.addMouseMotionListener(mouse);
                p.addKeyListener(new KeyAdapter() {
                    @Override
                    public void keyPressed(KeyEvent e) {
                        key(e, 0);
                    }

                    @Override
                    public void keyReleased(KeyEvent e) {
                        key(e, 1);
                    }
                });
                f.setDefaultCloseOperation(WindowConstants.DISPOSE_ON_CLOSE);
                f.setResizable(false);
                f.add(p);
                f.pack();
                f.setLocation(0, 0);
                f.setVisible(true);
                p.requestFocusInWindow();
                made[0] = new LiveWindow(f, p);
            });
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return null;
        } catch (InvocationTargetException e) {
            HostLog.record("LiveWindow.open.failed", e.getCause());
            return null;
        }
        return made[0];
    }

    /**
     * The device's key codes for the desktop's keys: the arrows are the
     * directions, Enter and space the centre key, Escape and Backspace back,
     * the digits themselves.
     */
    static int deviceKey(int desktopKey) {
        switch (desktopKey) {
            case KeyEvent.VK_UP: return 19;
            case KeyEvent.VK_DOWN: return 20;
            case KeyEvent.VK_LEFT: return 21;
            case KeyEvent.VK_RIGHT: return 22;
            case KeyEvent.VK_ENTER: case KeyEvent.VK_SPACE: return 23;
            case KeyEvent.VK_ESCAPE: case KeyEvent.VK_BACK_SPACE: return 4;
            default:
                if (desktopKey >= KeyEvent.VK_0 && desktopKey <= KeyEvent.VK_9) {
                    return 7 + desktopKey - KeyEvent.VK_0;
                }
                return -1;
        }
    }

    private static void key(KeyEvent e, int action) {
        int code = deviceKey(e.getKeyCode());
        if (code >= 0) {
            HostThreads.key(code, action);
        }
    }

    /** Shows a frame read back from the surface (ARGB, top row first). */
    void show(int[] argb, int w, int h) {
        if (argb == null || argb.length != w * h) {
            return;
        }
        BufferedImage image = new BufferedImage(w, h, BufferedImage.TYPE_INT_RGB);
        image.setRGB(0, 0, w, h, argb, 0, w);
        picture.image = image;
        picture.repaint();
    }

    boolean closed() {
        return !frame.isDisplayable();
    }

    void close() {
        SwingUtilities.invokeLater(frame::dispose);
    }
}
