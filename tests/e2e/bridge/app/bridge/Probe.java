package bridge;

import java.io.ByteArrayOutputStream;
import java.io.FileNotFoundException;
import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.Field;
import java.net.URL;
import java.net.URLConnection;
import java.util.Enumeration;
import java.util.Map;
import java.util.zip.CRC32;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

/** Answers one question per argument pair about classes and resources, one line each. */
public class Probe {
    public static void main(String[] args) throws Exception {
        for (int i = 0; i + 1 < args.length; i += 2) {
            System.out.println(answer(args[i], args[i + 1]));
        }
    }

    static String answer(String what, String name) throws Exception {
        ClassLoader loader = Probe.class.getClassLoader();
        if (what.equals("class")) {
            try {
                Class<?> c = Class.forName(name, true, loader);
                return "class " + name + " from " + c.getMethod("where").invoke(null);
            } catch (ClassNotFoundException e) {
                return "class " + name + " not found, cause " + (e.getCause() == null ? "none" : e.getCause().getClass().getName());
            }
        }
        if (what.equals("source")) {
            java.security.CodeSource source = Class.forName(name, true, loader).getProtectionDomain().getCodeSource();
            return "source " + name + " " + (source == null ? "none" : source.getLocation());
        }
        if (what.equals("package")) {
            Package p = Class.forName(name, true, loader).getPackage();
            return "package " + p.getName() + " title=" + p.getImplementationTitle() + " version="
                    + p.getImplementationVersion() + " spec=" + p.getSpecificationTitle();
        }
        if (what.equals("resource")) {
            URL url = loader.getResource(name);
            return "resource " + name + " " + (url == null ? "none" : url + " " + read(url.openStream()));
        }
        if (what.equals("resources")) {
            StringBuilder out = new StringBuilder("resources " + name);
            for (Enumeration<URL> e = loader.getResources(name); e.hasMoreElements();) {
                out.append(' ').append(e.nextElement());
            }
            return out.toString();
        }
        if (what.equals("url")) {
            try {
                InputStream in = new URL(name).openStream();
                return "url " + name + " " + (in == null ? "no stream" : read(in));
            } catch (FileNotFoundException e) {
                URLConnection connection = new URL(name).openConnection();
                return "url " + name + " FileNotFoundException, length " + connection.getContentLengthLong()
                        + ", modified " + connection.getLastModified();
            }
        }
        if (what.equals("connection")) {
            // name: resource|jar on disk that holds it; the JDK's own answer beside ours.
            String[] parts = name.split("\\|");
            URLConnection c = loader.getResource(parts[0]).openConnection();
            ZipEntry entry;
            try (ZipFile jar = new ZipFile(parts[1])) {
                entry = jar.getEntry(parts[0]);
            }
            return "connection " + parts[0] + " length=" + c.getContentLengthLong() + "/" + c.getContentLength() + "/"
                    + c.getHeaderField("content-length") + " modified=" + c.getLastModified() + " date=" + c.getDate()
                    + " header-date=" + c.getHeaderFieldDate("last-modified", -1) + " jdk-time="
                    + (entry.getTime() == c.getLastModified() ? "same" : Long.toString(entry.getTime()))
                    + " jdk-size=" + (entry.getSize() == c.getContentLengthLong() ? "same" : Long.toString(entry.getSize()))
                    + " type=" + c.getContentType();
        }
        if (what.equals("stream")) {
            // name: resource|jar on disk|piece size. The bytes read in pieces against the jar's CRC.
            String[] parts = name.split("\\|");
            byte[] piece = new byte[Integer.parseInt(parts[2])];
            CRC32 crc = new CRC32();
            long total = 0;
            int available;
            try (InputStream in = loader.getResource(parts[0]).openStream()) {
                available = in.available();
                for (int n; (n = in.read(piece)) > 0;) {
                    crc.update(piece, 0, n);
                    total += n;
                }
            }
            ZipEntry entry;
            try (ZipFile jar = new ZipFile(parts[1])) {
                entry = jar.getEntry(parts[0]);
            }
            return "stream " + parts[0] + " bytes=" + total + " available=" + available + " "
                    + (total == entry.getSize() && crc.getValue() == entry.getCrc() ? "same as the jar" : "differs");
        }
        if (what.equals("cache")) {
            URL url = loader.getResource(name);
            Field field = Class.forName("com.mirathel.qvx.Handler").getDeclaredField("loadedData");
            field.setAccessible(true);
            Map<?, ?> cache = (Map<?, ?>) field.get(null);
            URLConnection off = url.openConnection();
            off.setUseCaches(false);
            read(off.getInputStream());
            boolean cachedWithout = cache.containsKey(url.toString());
            read(url.openConnection().getInputStream());
            return "cache " + name + " without=" + cachedWithout + " with=" + cache.containsKey(url.toString());
        }
        if (what.equals("codesource")) {
            Class<?> c = Class.forName(name, true, loader);
            return "codesource " + name + " " + c.getProtectionDomain().getCodeSource().getLocation();
        }
        if (what.equals("domains")) {
            // name: two classes; whether they share one protection domain.
            String[] parts = name.split(",");
            Object a = Class.forName(parts[0], true, loader).getProtectionDomain();
            Object b = Class.forName(parts[1], true, loader).getProtectionDomain();
            return "domains " + name + " " + (a == b ? "shared" : "separate");
        }
        if (what.equals("chars")) {
            // The UTF-16 units of a property (name "property:x") or of the name itself.
            String text = name.startsWith("property:") ? System.getProperty(name.substring(9)) : name;
            StringBuilder out = new StringBuilder("chars");
            for (int i = 0; text != null && i < text.length(); i = text.offsetByCodePoints(i, 1)) {
                out.append(' ').append(Integer.toHexString(text.codePointAt(i)));
            }
            return out.toString();
        }
        if (what.equals("type")) {
            URLConnection connection = loader.getResource(name).openConnection();
            return "type " + name + " " + connection.getContentType();
        }
        if (what.equals("property")) {
            return "property " + name + "=" + System.getProperty(name);
        }
        return "unknown question " + what;
    }

    static String read(InputStream in) throws IOException {
        if (in == null) {
            return "<null stream>";
        }
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        byte[] buffer = new byte[4096];
        for (int n; (n = in.read(buffer)) > 0;) {
            bytes.write(buffer, 0, n);
        }
        in.close();
        byte[] data = bytes.toByteArray();
        for (byte b : data) {
            if (b >= 0 && b < 9) {
                return "[" + data.length + "] binary";
            }
        }
        return "[" + data.length + "]" + (data.length > 0 ? " " + new String(data, "UTF-8").trim() : "");
    }
}
