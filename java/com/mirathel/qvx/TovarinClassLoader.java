package com.mirathel.qvx;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Enumeration;
import java.util.List;

/**
 * The launcher's class loader. Parent-first like any URLClassLoader over the launcher
 * class path ("qvx.class.path"), but classes and resources the parents cannot supply come
 * from the program's own payload, nested jars included, through natives of the executable.
 */
public class TovarinClassLoader extends URLClassLoader {
    /** Made when the first class comes from the payload; see PayloadArchives. */
    private PayloadArchives archives;
    private final Object archivesLock = new Object();

    /**
     * Binds the natives of a support class. The launcher binds this class's own natives as
     * soon as the VM has created it, and each other support class with natives calls this
     * from its static initialiser. Nothing is loaded as a library from Java: recent runtimes
     * warn about that unless a VM option grants native access.
     */
    static native void bindNatives(Class<?> supportClass);

    public TovarinClassLoader() {
        super(getQvxClassPath());
    }

    public TovarinClassLoader(ClassLoader parent) {
        super(getQvxClassPath(), parent);
    }

    protected static URL[] getQvxClassPath() {
        String path = System.getProperty("qvx.class.path", "");
        List<URL> urls = new ArrayList<URL>();
        // Split by hand: String.split with a quoted pattern pulls in the regex engine and
        // the lambda machinery behind it, a few milliseconds of every start.
        char separator = File.pathSeparatorChar;
        for (int start = 0, end; start < path.length(); start = end + 1) {
            end = path.indexOf(separator, start);
            if (end < 0) {
                end = path.length();
            }
            String element = path.substring(start, end);
            if (element.length() == 0) {
                continue;
            }
            try {
                urls.add(new File(element).toURI().toURL());
            } catch (IOException e) {
                // An element that is no valid URL cannot be searched anyway. (Caught as
                // the URL exception's superclass, which the VM has at hand at start-up.)
            }
        }
        return urls.toArray(new URL[urls.size()]);
    }

    @Override
    protected Class<?> findClass(String name) throws ClassNotFoundException {
        Class<?> found;
        try {
            found = defineClass(name);
        } catch (Throwable t) {
            throw new ClassNotFoundException(name, t);
        }
        return found != null ? found : super.findClass(name);
    }

    /**
     * Called by the native defineClass with the class bytes and the "qvx" URL text of the
     * archive they come from ("qvx:" for the program, "qvx:libs/x.jar" for a nested jar):
     * the class gets that archive's code source and its package that archive's manifest.
     */
    final Class<?> defineFromArchive(String name, byte[] bytes, String location) throws IOException {
        PayloadArchives known;
        synchronized (archivesLock) {
            if (archives == null) {
                archives = new PayloadArchives();
            }
            known = archives;
        }
        PayloadArchives.Archive archive = known.get(location);
        int dot = name.lastIndexOf('.');
        if (dot > 0) {
            String pkg = name.substring(0, dot);
            if (getPackage(pkg) == null) {
                try {
                    if (archive.manifest != null) {
                        definePackage(pkg, archive.manifest, archive.codeSource.getLocation());
                    } else {
                        definePackage(pkg, null, null, null, null, null, null, null);
                    }
                } catch (IllegalArgumentException e) {
                    // Another thread defined the package meanwhile.
                }
            }
        }
        return defineClass(name, bytes, 0, bytes.length, archive.codeSource);
    }

    /**
     * A payload resource's stream, straight from its connection: URLClassLoader would ask a
     * jar connection for its JarFile, to close it with the loader, and so make a copy on
     * disk of every nested jar a program reads a resource from.
     */
    @Override
    public InputStream getResourceAsStream(String name) {
        URL url = getResource(name);
        if (url == null || !"qvx".equals(url.getProtocol())) {
            return url == null ? null : super.getResourceAsStream(name);
        }
        try {
            return url.openStream();
        } catch (IOException e) {
            return null;
        }
    }

    /** The file systems the JDK finds through the system class loader's service files. */
    private static final String PROVIDERS = "META-INF/services/java.nio.file.spi.FileSystemProvider";

    /**
     * Adds the payload's file system provider to the providers the VM looks for, so that
     * Paths.get of a "qvx" URI works; the support classes lie in the program file, beside
     * the application's own service files.
     */
    @Override
    public Enumeration<URL> getResources(String name) throws IOException {
        Enumeration<URL> found = super.getResources(name);
        if (!PROVIDERS.equals(name)) {
            return found;
        }
        List<URL> all = Collections.list(found);
        all.add(PayloadArchives.fileSystemProviderService(PROVIDERS));
        return Collections.enumeration(all);
    }

    protected native Class<?> defineClass(String name);

    @Override
    public native URL findResource(String name);

    @Override
    public native Enumeration<URL> findResources(String name) throws IOException;
}
