import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.attribute.FileTime;
import java.time.LocalDateTime;
import java.time.ZoneId;
import java.util.zip.ZipEntry;
import java.util.zip.ZipOutputStream;

/** Writes the jars whose entries need what the jar tool cannot set: times, large entries. */
public class Fixtures {
    public static void main(String[] args) throws IOException {
        String out = args[0];
        try (ZipOutputStream zip = new ZipOutputStream(new FileOutputStream(out + "/time.jar"))) {
            // DOS fields 2021-03-04 05:06:08, whatever zone this runs in.
            ZipEntry stamp = new ZipEntry("stamp.txt");
            stamp.setTime(LocalDateTime.of(2021, 3, 4, 5, 6, 8).atZone(ZoneId.systemDefault()).toInstant().toEpochMilli());
            put(zip, stamp, "stamped\n".getBytes(StandardCharsets.UTF_8));
            // An extended timestamp: 1,600,000,000 s after 1970, in any zone.
            ZipEntry extended = new ZipEntry("extended.txt");
            extended.setLastModifiedTime(FileTime.fromMillis(1600000000000L));
            put(zip, extended, "extended\n".getBytes(StandardCharsets.UTF_8));
        }
        try (ZipOutputStream zip = new ZipOutputStream(new FileOutputStream(out + "/big.jar"))) {
            // 4 MiB of varied words: many deflate blocks and many raw pieces.
            ZipEntry big = new ZipEntry("big.txt");
            zip.putNextEntry(big);
            String[] words = {"class ", "void ", "return ", "int ", "{ ", "} ", "; ", "\n", "Object ", "<init> "};
            StringBuilder text = new StringBuilder();
            long x = 1;
            int written = 0;
            while (written < 4 * 1024 * 1024) {
                text.setLength(0);
                while (text.length() < 4096) {
                    x = (x * 1103515245L + 12345L) & 0x7fffffffL;
                    text.append(words[(int) (x >> 16) % words.length]).append((char) ('a' + (x >> 8) % 26));
                }
                byte[] bytes = text.substring(0, Math.min(4096, 4 * 1024 * 1024 - written)).getBytes(StandardCharsets.UTF_8);
                zip.write(bytes);
                written += bytes.length;
            }
            zip.closeEntry();
            // 48 MiB that deflate to little: more than the test VM's heap may hold at once.
            zip.putNextEntry(new ZipEntry("huge.txt"));
            byte[] line = new byte[1024];
            for (int i = 0; i < line.length; ++i) {
                line[i] = (byte) (i % 64 == 63 ? '\n' : 'a' + i % 26);
            }
            for (int i = 0; i < 48 * 1024; ++i) {
                zip.write(line);
            }
            zip.closeEntry();
        }
    }

    private static void put(ZipOutputStream zip, ZipEntry entry, byte[] data) throws IOException {
        zip.putNextEntry(entry);
        zip.write(data);
        zip.closeEntry();
    }
}
