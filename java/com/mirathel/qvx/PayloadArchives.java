package com.mirathel.qvx;

import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.net.URLConnection;
import java.net.URLStreamHandler;
import java.security.CodeSource;
import java.security.cert.Certificate;
import java.util.HashMap;
import java.util.Map;
import java.util.jar.Manifest;

/**
 * What the loader knows about the payload's archives: one code source and one manifest for
 * each archive it defined classes from. Kept out of the loader class itself so that the VM,
 * verifying the loader at start-up, need not load the URL handler and the types it uses: a
 * program whose classes all come from the application class loader never loads this class.
 */
final class PayloadArchives {
    /** What the classes of one archive share. */
    static final class Archive {
        final CodeSource codeSource;
        final Manifest manifest;

        Archive(CodeSource codeSource, Manifest manifest) {
            this.codeSource = codeSource;
            this.manifest = manifest;
        }
    }

    /** By "qvx" URL text: "qvx:" for the program itself, "qvx:libs/x.jar" for a nested jar. */
    private final Map<String, Archive> archives = new HashMap<String, Archive>();
    private Handler handler;

    /** The archive of a location, made once: one code source, so one protection domain, each. */
    synchronized Archive get(String location) throws IOException {
        Archive archive = archives.get(location);
        if (archive == null) {
            if (handler == null) {
                handler = new Handler();
            }
            URL url = new URL(null, location, handler);
            // A nested jar's names follow a '!'.
            String inside = location.endsWith(":") ? location : location + "!";
            byte[] bytes = handler.loadResourceData(inside + "META-INF/MANIFEST.MF");
            Manifest manifest = null;
            if (bytes != null && bytes.length > 0) {
                try {
                    manifest = new Manifest(new ByteArrayInputStream(bytes));
                } catch (IOException e) {
                    manifest = null;   // a manifest that does not parse describes nothing
                }
            }
            archive = new Archive(new CodeSource(url, (Certificate[]) null), manifest);
            archives.put(location, archive);
        }
        return archive;
    }

    /**
     * A service file naming the payload's file system provider, for the loader to add to
     * those the VM finds: the support classes are stored without their own service files.
     */
    static URL fileSystemProviderService(String name) throws IOException {
        final byte[] text = (PayloadFileSystemProvider.class.getName() + "\n").getBytes("UTF-8");
        return new URL("qvx", "", -1, name, new URLStreamHandler() {
            @Override
            protected URLConnection openConnection(URL u) {
                return new URLConnection(u) {
                    @Override
                    public void connect() {
                    }

                    @Override
                    public InputStream getInputStream() {
                        return new ByteArrayInputStream(text);
                    }
                };
            }
        });
    }
}
