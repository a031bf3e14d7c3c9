import java.awt.image.BufferedImage;
import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import javax.imageio.ImageIO;

/**
 * Writes the splash tests' images into the folder given: each picture in the format the
 * program carries it (a 24-bit BMP for the built-in window, PNG for the runtime's splash
 * library) and as a PPM holding the exact pixels a screenshot must show, plus a file that
 * is no image at all. Every picture has its own pattern, so a test can tell which one is
 * on the screen, and no two neighbouring pixels are alike, so an offset shows.
 */
public class MakeSplashImages {
    public static void main(String[] args) throws IOException {
        File folder = new File(args[0]);
        folder.mkdirs();
        write(folder, "bitmap", "bmp", 400, 300, 0);
        write(folder, "file", "png", 320, 200, 1);
        write(folder, "resource", "png", 240, 180, 2);
        OutputStream broken = new FileOutputStream(new File(folder, "broken.png"));
        try {
            broken.write("this is not an image".getBytes("US-ASCII"));
        } finally {
            broken.close();
        }
    }

    static void write(File folder, String name, String format, int width, int height, int kind)
            throws IOException {
        BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        byte[] ppm = new byte[width * height * 3];
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                int r = (x * 3 + 17 * kind) & 255;
                int g = (y * 3 + 53 * kind) & 255;
                int b = ((x / 20 + y / 20) % 2 == 0) ? 40 + 60 * kind : 200 - 30 * kind;
                image.setRGB(x, y, (r << 16) | (g << 8) | b);
                int at = (y * width + x) * 3;
                ppm[at] = (byte) r;
                ppm[at + 1] = (byte) g;
                ppm[at + 2] = (byte) b;
            }
        }
        if (!ImageIO.write(image, format, new File(folder, name + "." + format))) {
            throw new IOException("no writer for " + format);
        }
        OutputStream out = new FileOutputStream(new File(folder, name + ".ppm"));
        try {
            out.write(("P6\n" + width + " " + height + "\n255\n").getBytes("US-ASCII"));
            out.write(ppm);
        } finally {
            out.close();
        }
    }
}
