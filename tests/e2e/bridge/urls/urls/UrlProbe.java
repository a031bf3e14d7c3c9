package urls;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.Method;
import java.net.JarURLConnection;
import java.net.URI;
import java.net.URL;
import java.nio.file.FileSystemAlreadyExistsException;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.PathMatcher;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.jar.JarFile;
import java.util.stream.Stream;

/**
 * What applications do with the URLs of their own resources, one case per run; the output
 * must be the same whether the jar is on `java -cp` or nested in a program.
 */
public class UrlProbe {
    public static void main(String[] args) throws Exception {
        String which = args[0];
        if (which.equals("relative")) {
            System.out.println(read(new URL(resource("base.txt"), "other.txt")));
        } else if (which.equals("root")) {
            System.out.println(read(new URL(resource("sub/child.txt"), "/root.txt")));
        } else if (which.equals("parent")) {
            System.out.println(read(new URL(resource("sub/dir/inner.txt"), "../child.txt")) + " "
                    + read(new URL(resource("sub/dir/inner.txt"), "./deeper/x.txt")));
        } else if (which.equals("blank")) {
            URI uri = resource("name with blank.txt").toURI();
            System.out.println(uri.isOpaque() + " " + uri.toString().endsWith("name%20with%20blank.txt") + " "
                    + read(uri.toURL()));
        } else if (which.equals("folder")) {
            URL url = UrlProbe.class.getClassLoader().getResource("sub/dir");
            System.out.println(url != null ? "found " + url.toString().endsWith("sub/dir") : "null");
        } else if (which.equals("files")) {
            Path dir = pathOf(resource("sub/dir/").toURI());
            Path inner = dir.resolve("inner.txt");
            long count;
            try (Stream<Path> walk = Files.walk(dir)) {
                count = walk.count();
            }
            PathMatcher text = dir.getFileSystem().getPathMatcher("glob:**/{inner,x}.t?t");
            long matched;
            try (Stream<Path> walk = Files.walk(dir)) {
                matched = walk.filter(text::matches).count();
            }
            System.out.println(Files.isDirectory(dir) + " " + names(dir) + " " + Files.size(inner) + " "
                    + read(Files.newInputStream(inner)) + " walk " + count + " glob " + matched + " "
                    + Files.isRegularFile(dir.resolve("deeper/x.txt")) + " " + Files.exists(dir.resolve("none"))
                    + " " + (Files.getLastModifiedTime(inner).toMillis() > 1577836800000L));   // after 2020: a real time
        } else if (which.equals("codesource")) {
            Path jar = Paths.get(UrlProbe.class.getProtectionDomain().getCodeSource().getLocation().toURI());
            System.out.println(Files.isRegularFile(jar) + " " + Files.size(jar) + " " + jar.getFileName());
        } else if (which.equals("jarconnection")) {
            JarURLConnection connection = (JarURLConnection) resource("sub/child.txt").openConnection();
            JarFile jar = connection.getJarFile();
            System.out.println(connection.getEntryName() + " " + connection.getJarEntry().getSize() + " "
                    + connection.getManifest().getMainAttributes().getValue("Implementation-Title") + " "
                    + (jar.getEntry("sub/dir/inner.txt") != null) + " " + connection.getJarFileURL().toString()
                    .endsWith("urls.jar") + " " + leftInTemp(jar));
        } else if (which.equals("jetty")) {
            // Through reflection, so that the probe builds without Jetty's jars.
            Class<?> type = Class.forName("org.eclipse.jetty.util.resource.Resource");
            Method make = type.getMethod("newClassPathResource", String.class);
            Object webroot = make.invoke(null, "/webroot");
            Object page = webroot == null ? null : type.getMethod("addPath", String.class).invoke(webroot, "index.html");
            System.out.println(webroot == null ? "no class path resource"
                    : type.getMethod("exists").invoke(webroot) + " " + read((InputStream) type.getMethod("getInputStream")
                            .invoke(page)));
        } else if (which.equals("throw")) {
            throw new IllegalStateException("main fails");
        }
    }

    /**
     * Whether the jar's file lies in the temporary folder while open: a copy made there
     * that only deleteOnExit would remove, which Windows refuses for a file still open.
     */
    static boolean leftInTemp(JarFile jar) throws IOException {
        File file = new File(jar.getName());
        File temp = new File(System.getProperty("java.io.tmpdir"));
        return file.exists() && file.getCanonicalFile().getParentFile().equals(temp.getCanonicalFile());
    }

    static URL resource(String name) throws IOException {
        URL url = UrlProbe.class.getClassLoader().getResource(name);
        if (url == null) {
            throw new IOException("no resource " + name);
        }
        return url;
    }

    /** The path of a URI, with the file system of its scheme opened first where it needs that. */
    static Path pathOf(URI uri) throws IOException {
        try {
            FileSystems.newFileSystem(uri, Collections.<String, Object>emptyMap());
        } catch (FileSystemAlreadyExistsException e) {
            // already there
        }
        return Paths.get(uri);
    }

    static String names(Path dir) throws IOException {
        List<String> names = new ArrayList<String>();
        try (Stream<Path> list = Files.list(dir)) {
            list.forEach(p -> names.add(p.getFileName().toString().replace("/", "")));
        }
        Collections.sort(names);
        return String.join(",", names);
    }

    static String read(URL url) throws IOException {
        return read(url.openStream());
    }

    static String read(InputStream in) throws IOException {
        try {
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            byte[] buffer = new byte[4096];
            for (int n; (n = in.read(buffer)) > 0;) {
                out.write(buffer, 0, n);
            }
            return out.toString("UTF-8").trim();
        } finally {
            in.close();
        }
    }
}
